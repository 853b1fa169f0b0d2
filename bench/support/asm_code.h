// Code records made from assembly text for benchmarks (kept for the whole run).
#pragma once
#include <cstdio>
#include <string>
#include "asm.h"
#include "core/code.h"
#include "script/vm.h"

inline CCode* Bench_MakeCode(const std::string& text, const char* name, const AsmOptions& options = {}, int32_t locals = 0)
{
    auto* result = new AsmResult(Asm_Assemble(text, options));
    if (!result->ok()) {
        fprintf(stderr, "%s: %s\n", name, result->errors[0].c_str());
        return nullptr;
    }
    auto* code = new CCode(-1, false);
    code->words = new VMBuffer(result->words.data(), result->sizeBytes(), false);
    code->name = name;
    code->localsCount = locals;
    return code;
}

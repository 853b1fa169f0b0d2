// The bytecode assembler: text in, instruction words, a line table and a string table out.
//
// One instruction per line; ';' starts a comment; "name:" defines a label. The mnemonic and its
// type suffixes are those the disassembler prints (push.d, add.i.d, push.l.v, push.i.e, call.i,
// popz.v, b ...), so a listing's instruction column assembles back to the same words. Types 8 to
// 14, which the disassembler prints as nothing, are written ".t8" to ".t14". A two-type
// instruction written with one type (neg.i) takes it for both.
//
// Operands by first data type: .d/.f a number, .i/.l an integer, .b true/false, .s/.ds a quoted
// text (entered into the string table), .e an immediate; call.i a built-in name or a function id
// and the argument count; branches a label, "+N"/"-N" words, or "0xHEX" (the absolute target the
// disassembler prints). Variable references: SCOPE.NAME or SCOPE.#ID, with "[]" when an array
// index lies on the stack; SCOPE is self, other, all, noone, global, builtin, local, a number,
// or "stack" (the target lies on the stack). Modifiers after the operand: "mode=N" (bits 8-11),
// "unsigned" (shr), a comparison name for set (lt le eq ne ge gt js_lt js_gt js_le js_ge in
// js_eq js_ne js_seq js_sne), "noconfig" (pop), "single"/"swap E F" (dup), "exit" (popenv),
// "object" (pushenv), "types=0xHH" (bits 16-23 as given).
// A line of the disassembler's listing ("%08x : HEX mnemonic ...") assembles to its hex bytes,
// which must agree with its mnemonic column; so a listing assembles back to the same words.
// Directives: ".line N" adds a line-table entry {offset of the next instruction, N}.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AsmLineEntry {
    int32_t codeOffset;
    int32_t sourcePosition;
};

struct AsmResult {
    std::vector<uint32_t> words;
    std::vector<AsmLineEntry> lines;
    std::vector<std::string> errors;   // "line N: message"
    bool ok() const { return errors.empty(); }
    int32_t sizeBytes() const { return int32_t(words.size() * 4); }
};

struct AsmOptions {
    // Name of a built-in or script function -> id. Default: the built-in registry.
    std::function<bool(const std::string& name, int32_t& id)> resolveFunction;
    // Variable name -> variable id (built-ins below 10000, user variables 100000 + slot).
    // Default: the built-in variable registry, registered in full on first use.
    std::function<bool(const std::string& name, int32_t& id)> resolveVariable;
    // The same with the reference's scope as written ("global", "self", "local", "stack", a
    // number...), for tables that hold one name in several scopes; used instead when set.
    std::function<bool(const std::string& scope, const std::string& name, int32_t& id)> resolveScopedVariable;
    // The string table that .s operands index; texts are appended when new. Null: a private one.
    std::vector<std::string>* strings = nullptr;
    // The remote debugger's string table for .ds operands.
    std::vector<std::string>* debugStrings = nullptr;
};

AsmResult Asm_Assemble(const std::string& text, const AsmOptions& options = {});

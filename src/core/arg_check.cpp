/*
 * Tests arguments by kind alone, before a built-in reads them; no value is converted, and a
 * mismatch ends in one non-fatal report and a false result.
 */
#include "core/arg_check.h"
#include <cstring>
#include <string>
#include "script/errors.h"

bool Arg_IsNumber(const RValue& v)
{
    uint32_t k = Value_Kind(v);
    return k == VALUE_REAL || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64;
}

double Arg_NumberOrZero(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: return v.real;
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return double(v.v64);
    default: return 0.0;
    }
}

bool Args_Checked(int argc, const RValue* args, const char* kinds, const char* prefix)
{
    int count = int(strlen(kinds));
    const char* problem = nullptr;
    // The count is settled first, so the loop below cannot read past argc, and it stops at the
    // first misfit so that one call reports at most one problem.
    if (argc != count) {
        problem = "Illegal argument count";
    } else {
        for (int i = 0; i < count && !problem; ++i) {
            bool fits = kinds[i] == '*' || (kinds[i] == 'r' && Arg_IsNumber(args[i])) ||
                        (kinds[i] == 's' && Value_Kind(args[i]) == VALUE_STRING);
            if (!fits) problem = "Illegal argument type";
        }
    }
    if (problem) Error_Report((std::string(prefix) + problem).c_str(), false);
    return !problem;
}

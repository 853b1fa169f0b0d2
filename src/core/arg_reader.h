// Argument reading by position for the built-in families' wrappers: F float, I 32-bit integer,
// C colour, B bool (above 0.5), P real above 0. Missing arguments read as undefined.
#pragma once
#include "core/args.h"
#include "core/maths_builtins.h"

struct ArgReader {
    ArgsAtLeast pad;
    ArgReader(RValue* args, int argc, int need) : pad(args, argc, need) {}
    float F(int i) { return Arg_GetFloat(pad.args, i); }
    int32_t I(int i) { return Arg_GetInt32(pad.args, i); }
    uint32_t C(int i) { return uint32_t(Arg_GetInt32(pad.args, i)); }
    bool B(int i) { return Arg_GetBool(pad.args, i); }
    bool P(int i) { return Arg_GetReal(pad.args, i) > 0; }
};

// The bytecode virtual machine's entry: runs one code object for a self and an other.
#pragma once
#include "core/value.h"

struct CCode;
struct ZLObjectBase;

// Flags bit 0: self becomes the global scope for the run.
void VM_Execute(CCode* code, ZLObjectBase* self, ZLObjectBase* other, RValue* result,
                ZLObjectBase* locals, int argc, RValue* args, int flags, ZLObjectBase* argumentsObject);

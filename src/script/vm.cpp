#include "script/vm.h"

// not built yet: the interpreter's run loops replace this body.
void VM_Execute(CCode*, ZLObjectBase*, ZLObjectBase*, RValue*, ZLObjectBase*, int, RValue*, int, ZLObjectBase*) {}

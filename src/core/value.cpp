#include "core/value.h"

// not built yet: strings, arrays and the operators replace these bodies.
void Value_Free(RValue&) {}
void Array_AddRef(RValue&, RefCountedArray*) {}

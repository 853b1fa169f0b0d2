// Every built-in family's registration, in the engine's fixed order.
#include "core/builtins.h"
#include "core/builtin_families.h"

void Builtins_RegisterAll()
{
    // Families add their call on their own line; keep a blank line between entries.

    // Keep last: fills in the random built-ins only where the maths registrar has not.
    Random_RegisterBuiltins();
}

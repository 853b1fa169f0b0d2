// The registration function of each built-in family (one per family file).
#pragma once

// Random built-ins not yet registered by the maths registrar (random, irandom, choose, ...).
void Random_RegisterBuiltins();

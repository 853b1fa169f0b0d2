// The registration function of each built-in family (one per family file).
#pragma once

// Random built-ins not yet registered by the maths registrar (random, irandom, choose, ...).
void Random_RegisterBuiltins();

// The ds_* built-ins (lists, maps, grids, stacks, queues, priority queues).
void DataStructures_RegisterBuiltins();

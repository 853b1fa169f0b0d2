#include "world/game_step.h"

// not built yet: the event phases of the game step replace this body.
void Step_Game() {}

// The game step: one step of every event phase of the running room.
#pragma once

void Step_Game();

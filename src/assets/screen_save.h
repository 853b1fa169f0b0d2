// Saving the whole back buffer as a PNG file (screen_save and the snapshot action share it).
#pragma once

void Command_SaveScreen(const char* fileName);

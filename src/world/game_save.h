// Saving the whole running game to a file and loading it back.
#pragma once

void Game_SaveToFile(const char* fileName);
void Game_LoadFromFile(const char* fileName);

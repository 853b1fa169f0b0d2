// The start-up splash: "splash.png" beside the game, shown for a few frames while the game starts.
#pragma once

// True when the bundle holds "splash.png".
bool Splash_Available();
// Draws the splash fitted into the window for the given frame (0 to 4) of the start-up; a
// negative frame releases the image.
void Splash_Draw(int frame);
// The start-up step: five presented frames of the splash, unless headless or there is none.
void Splash_Show();

// The runtime error reporter: every runtime error ends in Error_Report.
#pragma once

// Builds the report (where the error happened, the code position, the script call stack) and
// shows it; a fatal error ends the game.
void Error_Report(const char* text, bool fatal);

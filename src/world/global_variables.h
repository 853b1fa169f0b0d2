// The built-in global variables: the current room and its properties, score, lives, health,
// captions, time, the event being run and a few constants.
#pragma once

// Registers the global built-in variables (after the instance ones).
void Variable_RegisterGlobalBuiltIns();
// Empties the built-in variable table and registers the instance, then the global variables.
void Variable_InitBuiltIns();
// Registers the whole table unless it is already complete; tools and tests that resolve
// built-in variables by name call it first.
void Variable_EnsureBuiltIns();
// True for a name of the global-variable name table (exact, case-sensitive).
bool Variable_IsGlobalBuiltIn(const char* name);
// The game file's folder, set once from the game file path.
void WorkingDirectory_Init(const char* gameFile);
const char* WorkingDirectory_Get();
void WorkingDirectory_Reset();

// Shortest (or correctly rounded) decimal text of a double, with the engine's own switch
// between plain and exponent notation.
#pragma once
#include <cstddef>

// digits <= 0: the shortest digit string that reads back as the same double; otherwise at
// most that many significant digits, correctly rounded (trailing zeros dropped).
// Returns the terminating zero written into buffer, or null when bufferSize is too small
// (below digits + 10 before any work, or too small for the text).
char* Number_FormatShortest(char* buffer, double value, int digits, size_t bufferSize);

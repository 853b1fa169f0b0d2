// Message boxes over SDL. With no display they fail quietly; callers then go on as if
// the box had been dismissed.
#pragma once
#include <string>

enum class MessageBoxKind { Error, Warning, Information };

// Shows a modal box with one OK button; false when no box could be shown.
bool Platform_MessageBox(const char* caption, const char* text, MessageBoxKind kind);

// Shows a modal box with the given buttons (ids are returned as the result); -1 when no box
// could be shown. The first button is the default for Enter, the last for Escape.
struct MessageBoxButton {
    int id;
    const char* text;
};
int Platform_MessageBoxButtons(const char* caption, const char* text, MessageBoxKind kind,
                               const MessageBoxButton* buttons, int count);

// The text as a box shows it: the box breaks lines only at "\n", so a carriage return (the
// "#" of game texts) or a "\r\n" pair becomes one "\n".
std::string Platform_MessageBoxText(const char* text);

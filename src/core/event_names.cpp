/*
 * Turns numeric event types, sub-numbers and key codes into readable text. Fixed names sit in
 * small number-to-text tables that one linear search reads, while digits, letters, keypad digits
 * and function keys are formatted from their code ranges. Event_GetDescription picks a sentence by
 * event type and fills it with a name from the matching table or from the installed object namer.
 * Formatted texts live in static buffers, one in Event_KeyName and another in
 * Event_GetDescription, so the caller frees nothing but must copy a text it wants to keep.
 */
#include "core/event_names.h"
#include <cstdio>

namespace {

// One table row; name points to a string literal, so a looked-up name stays valid for the whole
// run.
struct NamedNumber {
    int32_t number;
    const char* name;
};

// Scans from the front, so the first row wins if a number is entered twice. N is deduced from the
// array, so a new row needs no count changed, and rows need not be sorted.
template <size_t N> const char* Lookup(const NamedNumber (&table)[N], int32_t number)
{
    for (const NamedNumber& entry : table)
        if (entry.number == number) return entry.name;
    // Null means "not in this table": Event_KeyName goes on to its code ranges, the other name
    // functions pass it to OrUnknown.
    return nullptr;
}

// Only keys without a regular pattern are listed; Event_KeyName builds the rest. A code added here
// takes precedence over its range.
const NamedNumber s_keys[] = {
    {0, "<no key>"},   {1, "<any key>"},   {8, "<Backspace>"}, {9, "<Tab>"},        {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},     {18, "<Alt>"},      {27, "<Escape>"},    {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},     {36, "<Home>"},      {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},    {40, "<Down>"},     {45, "<Insert>"},    {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"},  {109, "Keypad -"},  {110, "Keypad ."},   {111, "Keypad /"},
};

// The numbering has gaps (12 to 15, 20, 29 and so on); a number in a gap ends up as "<unknown>".
const NamedNumber s_mouse[] = {
    {0, "Left Button"},  {1, "Right Button"},   {2, "Middle Button"},   {3, "No Button"},
    {4, "Left Pressed"}, {5, "Right Pressed"},  {6, "Middle Pressed"},  {7, "Left Released"},
    {8, "Right Released"}, {9, "Middle Released"}, {10, "Mouse Enter"}, {11, "Mouse Leave"},
    {16, "Joystick 1 Left"}, {17, "Joystick 1 Right"}, {18, "Joystick 1 Up"}, {19, "Joystick 1 Down"},
    {21, "Joystick 1 Button 1"}, {22, "Joystick 1 Button 2"}, {23, "Joystick 1 Button 3"},
    {24, "Joystick 1 Button 4"}, {25, "Joystick 1 Button 5"}, {26, "Joystick 1 Button 6"},
    {27, "Joystick 1 Button 7"}, {28, "Joystick 1 Button 8"},
    {31, "Joystick 2 Left"}, {32, "Joystick 2 Right"}, {33, "Joystick 2 Up"}, {34, "Joystick 2 Down"},
    {36, "Joystick 2 Button 1"}, {37, "Joystick 2 Button 2"}, {38, "Joystick 2 Button 3"},
    {39, "Joystick 2 Button 4"}, {40, "Joystick 2 Button 5"}, {41, "Joystick 2 Button 6"},
    {42, "Joystick 2 Button 7"}, {43, "Joystick 2 Button 8"},
    {50, "Glob Left Button"}, {51, "Glob Right Button"}, {52, "Glob Middle Button"},
    {53, "Glob Left Pressed"}, {54, "Glob Right Pressed"}, {55, "Glob Middle Pressed"},
    {56, "Glob Left Released"}, {57, "Glob Right Released"}, {58, "Glob Middle Released"},
    {60, "Mouse Wheel Up"}, {61, "Mouse Wheel Down"},
};

// Numbers here must stay below 60, because Event_GetDescription sends 60 and above to s_async.
const NamedNumber s_other[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"}, {3, "Game End"},
    {4, "Room Start"},   {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},  {9, "No More Health"},
    {10, "User Defined 0"},  {11, "User Defined 1"},  {12, "User Defined 2"},  {13, "User Defined 3"},
    {14, "User Defined 4"},  {15, "User Defined 5"},  {16, "User Defined 6"},  {17, "User Defined 7"},
    {18, "User Defined 8"},  {19, "User Defined 9"},  {20, "User Defined 10"}, {21, "User Defined 11"},
    {22, "User Defined 12"}, {23, "User Defined 13"}, {24, "User Defined 14"}, {25, "User Defined 15"},
    {30, "Close Button"},
    {40, "Outside View 0"}, {41, "Outside View 1"}, {42, "Outside View 2"}, {43, "Outside View 3"},
    {44, "Outside View 4"}, {45, "Outside View 5"}, {46, "Outside View 6"}, {47, "Outside View 7"},
    {50, "Boundary View 0"}, {51, "Boundary View 1"}, {52, "Boundary View 2"}, {53, "Boundary View 3"},
    {54, "Boundary View 4"}, {55, "Boundary View 5"}, {56, "Boundary View 6"}, {57, "Boundary View 7"},
    {58, "Animation Update"},
};

const NamedNumber s_async[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},   {63, "Dialog"},
    {67, "Cloud"},        {68, "Networking"},   {69, "Steam"},  {70, "Social"},
    {71, "Push"},         {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"},
    {75, "System Event"},
};

const char* UnnamedObject(int32_t) { return "<undefined>"; }
// Never null: it starts at the fallback and Event_SetObjectNamer restores that for a null
// argument, so the collision case calls it without a check.
ObjectNameFn s_objectNamer = UnnamedObject;

const char* OrUnknown(const char* name) { return name ? name : "<unknown>"; }

} // namespace

void Event_SetObjectNamer(ObjectNameFn namer) { s_objectNamer = namer ? namer : UnnamedObject; }

const char* Event_KeyName(int32_t code)
{
    // Shared by every formatted key name, so two results held at once may show the same text.
    // Names from s_keys do not touch it.
    static char s_text[64];
    if (const char* name = Lookup(s_keys, code)) return name;
    // These codes equal the ASCII codes of 0 to 9 and A to Z, so the code is printed as a
    // character: 65 gives "A-key".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
        snprintf(s_text, sizeof s_text, "%c-key", char(code));
        return s_text;
    }
    // Subtracting 96 gives the digit: 96 becomes "Keypad-0" and 105 "Keypad-9".
    if (code >= 96 && code <= 105) {
        snprintf(s_text, sizeof s_text, "Keypad-%d", code - 96);
        return s_text;
    }
    // Subtracting 111 makes the count start at one: 112 becomes "F1" and 123 "F12".
    if (code >= 112 && code <= 123) {
        snprintf(s_text, sizeof s_text, "F%d", code - 111);
        return s_text;
    }
    return "<unknown>";
}

const char* Event_MouseName(int32_t number) { return OrUnknown(Lookup(s_mouse, number)); }
const char* Event_OtherName(int32_t number) { return OrUnknown(Lookup(s_other, number)); }
const char* Event_AsyncName(int32_t number) { return OrUnknown(Lookup(s_async, number)); }

const char* Event_GetDescription(int32_t type, int32_t number)
{
    // Must be a different buffer from the one in Event_KeyName, whose result is an argument of the
    // snprintf calls below; source and target would otherwise overlap. An over-long object name is
    // cut at 511 characters.
    static char s_text[512];
    switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: snprintf(s_text, sizeof s_text, "Alarm Event for alarm %d", number); break;
    case 3: snprintf(s_text, sizeof s_text, " Step Event%d", number); break;
    case 4: {
        // For a collision, number is an object index. A namer may return null, which prints as an
        // empty name.
        const char* name = s_objectNamer(number);
        // A collision is named by the other object; it is not a step.
        snprintf(s_text, sizeof s_text, "Collision Event with %s", name ? name : "");
        break;
    }
    case 5: snprintf(s_text, sizeof s_text, "Keyboard Event for %s Key", Event_KeyName(number)); break;
    case 6: snprintf(s_text, sizeof s_text, "Mouse Event for %s", Event_MouseName(number)); break;
    case 7:
        // One event type covers two tables, split at 60: 10 gives "Other Event: User Defined 0"
        // and 62 gives "Async Event: HTTP".
        if (number < 60) snprintf(s_text, sizeof s_text, "Other Event: %s", Event_OtherName(number));
        else snprintf(s_text, sizeof s_text, "Async Event: %s", Event_AsyncName(number));
        break;
    case 8: return "Draw Event";
    case 9: snprintf(s_text, sizeof s_text, "Key Press Event for %s Key", Event_KeyName(number)); break;
    case 10: snprintf(s_text, sizeof s_text, "Key Release Event for %s Key", Event_KeyName(number)); break;
    default: return "<Unknown Event>";
    }
    return s_text;
}

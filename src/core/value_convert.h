// Values as a whole: text form, conversion, equality, hashing, serialisation.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

class IBuffer;

// A growing NUL-terminated text: grows to 3/2 of its size, or to the needed size when larger.
struct TextBuilder {
    char* text = nullptr;
    int64_t capacity = 0;
    int64_t length = 0;
    // Set once an append would make the text longer than a string value holds
    // (STRING_MAX_BYTES); from then on nothing more is added.
    bool tooLong = false;

    TextBuilder() = default;
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    void Append(const char* s);
    void Append(const char* s, size_t n);
    void Appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendValue(const RValue& v);
    // Never null: "" while empty.
    const char* CStr() const { return text ? text : ""; }
    // Hands the text (MemAlloc'd, possibly null) to the caller and empties the builder.
    char* Detach();
    void Clear() { length = 0; tooLong = false; if (text) text[0] = 0; }
};

// Appends the text form of v to the caller's buffer {write position, start, capacity}.
// The buffer grows to twice its capacity, or the needed size + 1 when larger (start may move).
void Value_ToText(char** writePos, char** start, int64_t* capacity, const RValue& v);
// The text form as a new MemAlloc'd text (never null unless allocation fails).
char* Value_ToTextAlloc(const RValue& v);

// Converting an object value to text calls its "toString"; the object model installs this.
// It appends the text of a non-null object the first time it is met in the current pass
// (Value_VisitFirst on the object's own mark) and nothing otherwise.
using ObjectTextFn = void (*)(ZLObjectBase* object, TextBuilder& out);
extern ObjectTextFn g_ObjectTextHook;
// True the first time a thing with this visit mark is met during the current outermost text
// conversion (the mark is stamped); false when it was already printed in this pass.
bool Value_VisitFirst(int32_t& visitMark);

// The real(), int64() and ptr() conversions; a wrong kind raises "%s argument incorrect type".
double Value_ToReal(const RValue& v);
int64_t Value_ToInt64(const RValue& v);
intptr_t Value_ToPointer(const RValue& v);
// As Value_ToReal, except that a bool (a comparison's result, `hp > 0`) is its 0 or 1: the
// number of a value the script hands on as it is, to a built-in variable or an action's test.
double Value_ToRealOrBool(const RValue& v);

bool Value_Equal(const RValue& a, const RValue& b);
uint32_t Value_Hash(const RValue& v);

void Value_Serialise(const RValue& v, IBuffer* buffer);
// Reads one value record; false (v undefined) when the record is cut short, a count does not
// fit in the bytes left, or arrays nest deeper than VALUE_MAX_NESTING.
bool Value_Deserialise(RValue& v, IBuffer* buffer);
constexpr int VALUE_MAX_NESTING = 64;

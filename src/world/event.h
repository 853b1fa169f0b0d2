// CEvent: the code of one object event or timeline moment.
#pragma once
#include <cstdint>

struct CCode;
struct CInstance;
class GameDataReader;

struct CEvent {
    virtual ~CEvent() = default;  // frees the event, never its code (the code list owns it)

    CCode* code = nullptr;
    const char* text = nullptr;   // "" once loaded with code; null means the event has no code
    int32_t codeIndex = -1;       // the code index the record named

    // Reads an action list {count, offsets...}; the first action's word at byte 32 is the
    // code index. False only when the record does not fit in the game data.
    bool Load(GameDataReader& reader, uint32_t actionListOffset);
    bool Compile() { return true; }
    // Runs the code on self with other, the action relative flag cleared meanwhile.
    bool Execute(CInstance* self, CInstance* other);
    bool HasCode() const { return text != nullptr; }
};

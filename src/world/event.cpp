#include "world/event.h"
#include "world/game_data_reader.h"
#include "core/code.h"

bool CEvent::Load(GameDataReader& reader, uint32_t actionListOffset)
{
    int32_t actions = reader.ListCount(actionListOffset, 4, reader.Size());
    if (reader.Failed()) return false;
    // An action list with no actions has no code to run: the event stays without code.
    if (actions == 0) return true;
    uint32_t action = reader.ListEntry(actionListOffset, 0);
    int32_t index = reader.I32(uint64_t(action) + 32);
    if (reader.Failed()) return false;
    codeIndex = index;
    code = new CCode(index, 0);
    text = "";
    return true;
}

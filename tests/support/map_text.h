// The text form of a ds_map entry, as scripts would print it: "<missing>" when the key is not
// there, "<no map>" when the map is not.
#pragma once
#include <string>
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/string_ops.h"

inline std::string MapEntryText(int32_t map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (!m) return "<no map>";
    RValue k{};
    Value_SetString(k, key);
    DsMapEntry* e = m->Find(k);
    Value_Release(k);
    if (!e) return "<missing>";
    char* text = Value_ToString(e->value);
    std::string out = text ? text : "";
    MemFree(text);
    return out;
}

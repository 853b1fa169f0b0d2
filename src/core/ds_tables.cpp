/*
 * Holds one table per kind of structure, turning an index into an object, and the comparison by
 * which values are matched and ordered. A new structure gets its index from its table and is
 * stored there, and lookups and the full reset go through the same table. A real marked as naming
 * a list or map owns it: Ds_DestroyMarked takes that structure out of its table and deletes it.
 * Value_Compare picks a rule from the kinds of both values and applies the tolerance only where a
 * real difference is taken.
 */
#include "core/ds_tables.h"
#include <cmath>
#include <cstring>
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_priority.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/free_unnested.h"
#include "core/maths.h"

// The tables live for the whole run: function-local statics, so that engine code running
// from other static initialisers finds them ready.
DsTable<CDS_Map>& Ds_Maps() { static DsTable<CDS_Map> table; return table; }
DsTable<CDS_List>& Ds_Lists() { static DsTable<CDS_List> table; return table; }
DsTable<CDS_Stack>& Ds_Stacks() { static DsTable<CDS_Stack> table; return table; }
DsTable<CDS_Queue>& Ds_Queues() { static DsTable<CDS_Queue> table; return table; }
DsTable<CDS_Priority>& Ds_Priorities() { static DsTable<CDS_Priority> table; return table; }
DsTable<CDS_Grid>& Ds_Grids() { static DsTable<CDS_Grid> table; return table; }

// These only reserve a slot. It stays null, and lookups find nothing there, until the caller
// stores an object.
int32_t DsList_NewIndex() { return Ds_Lists().NewIndex(); }
int32_t DsMap_NewIndex() { return Ds_Maps().NewIndex(); }
int32_t DsStack_NewIndex() { return Ds_Stacks().NewIndex(); }
int32_t DsQueue_NewIndex() { return Ds_Queues().NewIndex(); }
int32_t DsPriority_NewIndex() { return Ds_Priorities().NewIndex(); }
int32_t DsGrid_NewIndex() { return Ds_Grids().NewIndex(); }

CDS_Map* DsMap_Get(int32_t index) { return Ds_Maps().Slot(index); }

// Hands out the table's own array, not a copy: a later creation may replace it. The count includes
// destroyed structures, whose slots are null.
template <typename T>
static T** TableOf(DsTable<T>& table, int32_t* outCount)
{
    if (outCount) *outCount = table.Count();
    return table.Items();
}
CDS_Stack** DsStack_GetTable(int32_t* outCount) { return TableOf(Ds_Stacks(), outCount); }
CDS_Queue** DsQueue_GetTable(int32_t* outCount) { return TableOf(Ds_Queues(), outCount); }
CDS_Priority** DsPriority_GetTable(int32_t* outCount) { return TableOf(Ds_Priorities(), outCount); }
CDS_Grid** DsGrid_GetTable(int32_t* outCount) { return TableOf(Ds_Grids(), outCount); }

bool Ds_Exists(int64_t index, int32_t type)
{
    switch (type) {
    case DS_KIND_MAP: return Ds_Maps().Get(index) != nullptr;
    case DS_KIND_LIST: return Ds_Lists().Get(index) != nullptr;
    case DS_KIND_STACK: return Ds_Stacks().Get(index) != nullptr;
    case DS_KIND_QUEUE: return Ds_Queues().Get(index) != nullptr;
    case DS_KIND_GRID: return Ds_Grids().Get(index) != nullptr;
    case DS_KIND_PRIORITY: return Ds_Priorities().Get(index) != nullptr;
    default: return false;
    }
}

void Ds_ResetAll()
{
    // Maps and lists first: their marks destroy further lists and maps.
    Ds_Maps().Reset();
    Ds_Lists().Reset();
    Ds_Stacks().Reset();
    Ds_Queues().Reset();
    Ds_Priorities().Reset();
    Ds_Grids().Reset();
    Ds_SetPrecision(1e-08);
}

static double s_precision = 1e-08;
double Ds_GetPrecision() { return s_precision; }
// Dropping the sign keeps the tolerance from going negative, where it would match nothing but
// exact equality.
void Ds_SetPrecision(double p) { s_precision = std::fabs(p); }

// The runtime error reporter (the world's error report).
void Error_Report(const char* text, bool fatal);

void Ds_Error(const char* text) { Error_Report(text, false); }

int64_t Ds_MarkedIndex(const RValue& value)
{
    // Truncation goes toward zero, so 3.9 names 3.
    double d = std::trunc(value.real);
    if (!(d > -9.2e18)) return -1;   // NaN and very negative numbers name nothing
    // Both limits lie inside the 64-bit range, which keeps the cast below defined. INT64_MAX is
    // past any table's 32-bit count, so lookups with it find nothing.
    if (d > 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(d);
}

void Ds_DestroyMarked(const RValue& value)
{
    // An unmarked real passes this test but matches neither mark below, so nothing is destroyed.
    if (Value_Kind(value) != VALUE_REAL) return;
    struct Doomed {
        CDS_Map* map;
        CDS_List* list;
    };
    Doomed doomed = {nullptr, nullptr};
    if (value.kind & KIND_MARK_MAP) {
        int64_t index = Ds_MarkedIndex(value);
        CDS_Map* map = Ds_Maps().Get(index);
        // A structure in the middle of clearing is left to whoever is clearing it; taking it here
        // would delete it under that loop.
        if (map && !map->IsClearing()) doomed.map = Ds_Maps().Take(index);
    } else if (value.kind & KIND_MARK_LIST) {
        int64_t index = Ds_MarkedIndex(value);
        CDS_List* list = Ds_Lists().Get(index);
        if (list && !list->IsClearing()) doomed.list = Ds_Lists().Take(index);
    }
    if (!doomed.map && !doomed.list) return;
    // A structure leaves its table at once; a chain of lists or maps marked inside each other
    // is destroyed at any length.
    FreeUnnested(doomed, [](Doomed dead) {
        // At most one of the two pointers is set, and deleting null does nothing.
        delete dead.map;
        delete dead.list;
    });
}

static int SignOf64(int64_t d) { return d == 0 ? 0 : (d > 0 ? 1 : -1); }

// Single-precision difference against the precision. A difference of exactly 0 is equal even
// with precision 0, so that a search with precision 0 still finds an equal real.
static int CompareFloatDifference(float d, double precision)
{
    // The test is strict: with precision 0.5, a difference of 0.5 still counts as unequal.
    if (d == 0.0f || std::fabs(d) < precision) return 0;
    return d >= 0 ? 1 : -1;
}

static int CompareInt32(int32_t a, int32_t b)
{
    // Subtracting as unsigned wraps, where signed overflow would be undefined; the sign is read
    // from the wrapped result.
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    return d == 0 ? 0 : (d >= 0 ? 1 : -1);
}

static int64_t AsInt64(const RValue& v, uint32_t kind)
{
    if (kind == VALUE_INT64) return v.v64;
    if (kind == VALUE_INT32) return v.v32;
    // Reals and bools lose their fraction here, so a real 2.9 equals a 64-bit 2 whatever the
    // precision.
    return Math_TruncSaturated64(v.real);
}

int Value_Compare(const RValue& a, const RValue& b, double precision)
{
    const uint32_t A = Value_Kind(a), B = Value_Kind(b);
    const bool aReal = A == VALUE_REAL || A == VALUE_BOOL;
    const bool bReal = B == VALUE_REAL || B == VALUE_BOOL;
    const bool aNumber = aReal || A == VALUE_INT32 || A == VALUE_INT64;
    const bool bNumber = bReal || B == VALUE_INT32 || B == VALUE_INT64;

    if (aReal && bReal) {
        // Both sides are narrowed before subtracting, so 16777217 and 16777216 compare equal: a
        // float cannot hold the first.
        float d = static_cast<float>(static_cast<float>(a.real) - static_cast<float>(b.real));
        return CompareFloatDifference(d, precision);
    }
    // Tested before the 32-bit cases, so a 64-bit integer on either side makes the whole
    // comparison an integer one.
    if ((A == VALUE_INT64 && bNumber) || (B == VALUE_INT64 && aNumber)) {
        uint64_t d = static_cast<uint64_t>(AsInt64(a, A)) - static_cast<uint64_t>(AsInt64(b, B));
        return SignOf64(static_cast<int64_t>(d));
    }
    // Here the real keeps its full width until the difference is taken, so 16777217 against the
    // integer 16777216 gives 1.
    if (A == VALUE_REAL && B == VALUE_INT32)
        return CompareFloatDifference(static_cast<float>(a.real - static_cast<float>(b.v32)), precision);
    if (A == VALUE_INT32 && B == VALUE_REAL)
        return CompareFloatDifference(static_cast<float>(static_cast<float>(a.v32) - b.real), precision);
    if (A == VALUE_INT32 && B == VALUE_INT32) return CompareInt32(a.v32, b.v32);
    if (A == VALUE_BOOL && B == VALUE_INT32) return CompareInt32(Math_TruncSaturated(a.real), b.v32);
    if (A == VALUE_INT32 && B == VALUE_BOOL) return CompareInt32(a.v32, Math_TruncSaturated(b.real));
    if (A == VALUE_UNDEFINED && B == VALUE_UNDEFINED) return 0;
    if (A == VALUE_STRING && B == VALUE_STRING) {
        const char* ta = Value_GetCString(a);
        const char* tb = Value_GetCString(b);
        if (!ta || !tb) return 1;
        int c = strcmp(ta, tb);   // strcmp compares as unsigned bytes
        return c == 0 ? 0 : (c > 0 ? 1 : -1);
    }
    if (A == VALUE_PTR && B == VALUE_PTR) {
        if (a.ptr == b.ptr) return 0;
        // Pointers run in descending order: the lower address compares as 1.
        return reinterpret_cast<uintptr_t>(a.ptr) < reinterpret_cast<uintptr_t>(b.ptr) ? 1 : -1;
    }
    // What is left are mixed kinds and pairs without a rule of their own. A real on the left gives
    // -1 and anything else gives 1, never 0, so an array does not match even itself.
    return A == VALUE_REAL ? -1 : 1;
}

// The ds_* built-ins: read the arguments, find the structure, call it, hand out the result.
#include <cmath>
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_priority.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "core/ds_tables.h"
#include "core/ds_text.h"
#include "core/memory.h"
#include "files/memory_stream.h"
#include "files/secure_map.h"

// These functions let scripts create, change, search, save and destroy stacks, queues, lists,
// maps, priority queues and grids, each named by a number. Scripts reach them through the rows of
// kDsBuiltins, which DataStructures_RegisterBuiltins hands to the engine. A typical call turns its
// first argument into a structure pointer through a per-kind table, gives up if that is null, and
// only then reads the other arguments, calls the structure and writes the result. DsFamily
// supplies the operations that have the same form for several kinds, and the single functions
// cover what differs. The per-kind tables are the shared state, and DsGrid_SetReleaseMode can
// point two grid names at variants without messages.
void Error_Report(const char* text, bool fatal);

// Gives each function the one signature the table rows take. The two instance parameters have no
// names, so a body cannot use them, and the rest are marked maybe_unused because many bodies
// ignore argc or result.
#define DS_BUILTIN(name)                                                                              \
    static void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
                     [[maybe_unused]] RValue* args)

namespace {

// The built-ins registered for any number of arguments may be given none; their structure index
// then reads as undefined, as a missing argument does everywhere else.
RValue* ArgsOrNone(int argc, RValue* args)
{
    // One undefined value, built on the first call and shared by later ones. It stands for args[0]
    // alone, so a caller may read nothing past it; the value loops in push, enqueue and add start
    // at 1 and stop at argc, and with argc 0 they never run.
    static RValue none = Value_Undefined();
    return argc > 0 ? args : &none;
}

// An index taken as a number and rounded, halves to even, without a kind check: the rule of a
// few built-ins. A value with no number names no structure.
int64_t RoundedIndex(const RValue& v)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    double d;
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: d = std::nearbyint(v.real); break;
    // Integers skip the rounding and the range test below. A 64-bit value is returned whole,
    // without a trip through double that could change its low digits.
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return v.v64;
    default: return -1;
    }
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // as -1. Without it NaN would reach the cast below, which is undefined for it.
    if (!(d >= -1.0)) return -1;
    // Converting a double too large for int64_t is undefined, so everything above the int32 range
    // is turned into INT64_MAX first: 2147483647.0 stays itself, while 2147483648.0 and infinity
    // both become INT64_MAX.
    return d > 2147483647.0 ? INT64_MAX : static_cast<int64_t>(d);
}

// The structure argument i names (int32 getter), or null after the missing-structure report.
template <typename T>
T* ArgDs(DsTable<T>& table, RValue* args, int i = 0)
{
    return Ds_GetOrReport(table, Arg_GetInt32(args, i));
}

// The counterpart of ArgDs for built-ins that take the index by RoundedIndex. A value of the wrong
// kind, such as a string, gives no type message here; it becomes -1 and goes through the lookup
// like any other index.
template <typename T>
T* ArgDsRounded(DsTable<T>& table, RValue* args, int i = 0)
{
    return Ds_GetOrReport(table, RoundedIndex(args[i]));
}

// Lists and maps: destroying an index in range whose structure is already gone is silent.
template <typename T>
void DestroyQuietWhenFreed(DsTable<T>& table, RValue* args)
{
    // Two cases are told apart. An index outside the table is reported, while for one inside it
    // the answer of Destroy is dropped, so destroying the same list twice says nothing the second
    // time.
    int32_t index = Arg_GetInt32(args, 0);
    if (!table.InRange(index)) Ds_ReportMissing();
    else table.Destroy(index);
}

// The strict form: whenever Destroy returns false the missing-structure report follows, whatever
// the reason was.
template <typename T>
void DestroyOrReport(DsTable<T>& table, RValue* args)
{
    if (!table.Destroy(Arg_GetInt32(args, 0))) Ds_ReportMissing();
}

void SetReal(RValue& result, double d) { Value_SetReal(result, d); }
// Truth values reach scripts as real 1 or 0, not as the bool kind.
void SetBool(RValue& result, bool b) { Value_SetReal(result, b ? 1.0 : 0.0); }
// The value found, or undefined when there is none. The script machine hands built-ins a
// result holding real 0, so "nothing found" has to be written out: a walk of a map ending on
// an undefined key would otherwise see the key 0 and go round again.
void CopyOut(RValue& result, const RValue* v)
{
    if (v) Ds_CopyOut(result, *v);
    else Value_SetUndefined(result);
}

// The stream form of a structure as the hexadecimal text result.
template <typename T>
void WriteText(RValue& result, const T* s)
{
    // The lookup has already reported a null structure, so the result is simply left as it came.
    if (!s) return;
    CStream stream(0);
    s->Write(stream);
    // The buffer is this function's to release, and that must wait until the result has been set
    // from it. A null buffer gives an empty text.
    char* text = DsText_ToHex(stream);
    Value_SetString(result, text ? text : "");
    MemFree(text);
}

// The count is tested before args[2] is touched, so a call with two arguments reads nothing past
// its end. Only numbers above zero switch the flag on: 1 does, 0 and -1 do not.
bool LegacyFlag(int argc, RValue* args) { return argc > 2 && Arg_GetInt32(args, 2) > 0; }

// The structure is checked before any further argument is read, and the text before the flag.
template <typename T>
void ReadText(T* s, int argc, RValue* args, bool (*legacyFlag)(int, RValue*))
{
    if (!s) return;
    const char* text = Arg_GetString(args, 1);
    // Read before the null test on the text, so the flag's getter runs, with any message it gives,
    // even if there is no text to load.
    bool legacy = legacyFlag(argc, args);
    if (!text) return;
    CStream stream(0);
    // The text is turned back into bytes first, because Read takes the same stream form that
    // WriteText encodes.
    stream.ConvertFromHex(text);
    s->Read(stream, legacy);
}

}  // namespace

// The built-ins that every kind has in the same form, once for all kinds.
template <typename T, DsTable<T>& (*Table)()>
struct DsFamily {
    // Table is a function given as a template argument, so each kind gets its own set of functions
    // and asks for its table at every call. Kinds that need arguments to create, such as map and
    // grid, have their own create function instead.
    static void Create(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Table().Create()); }
    static void Destroy(RValue&, CInstance*, CInstance*, int argc, RValue* given)
    {
        DestroyOrReport(Table(), given);
    }
    static void DestroyQuiet(RValue&, CInstance*, CInstance*, int argc, RValue* given)
    {
        // In kDsBuiltins only the list and map rows use this form; the other kinds use Destroy.
        DestroyQuietWhenFreed(Table(), given);
    }
    static void Clear(RValue&, CInstance*, CInstance*, int argc, RValue* given)
    {
        if (T* s = ArgDs(Table(), given)) s->Clear();
    }
    static void Size(RValue& result, CInstance*, CInstance*, int argc, RValue* given)
    {
        // With a missing structure nothing is written, so the script sees what the machine put in
        // the result beforehand, a real 0. Empty behaves the same way, so a missing structure
        // reads as not empty.
        if (T* s = ArgDs(Table(), given)) SetReal(result, s->Size());
    }
    static void Empty(RValue& result, CInstance*, CInstance*, int argc, RValue* given)
    {
        if (T* s = ArgDs(Table(), given)) SetBool(result, s->Empty());
    }
    static void Write(RValue& result, CInstance*, CInstance*, int argc, RValue* given)
    {
        // A null from the lookup is passed on as it is; WriteText, and ReadText in the function
        // below, test for it.
        WriteText(result, ArgDs(Table(), given));
    }
    static void Read(RValue&, CInstance*, CInstance*, int argc, RValue* given)
    {
        ReadText(ArgDs(Table(), given), argc, given, LegacyFlag);
    }
};

// ---- general ----

DS_BUILTIN(F_DsSetPrecision) { Ds_SetPrecision(Arg_GetReal(args, 0)); }
DS_BUILTIN(F_DsExists)
{
    // The index is read in a statement of its own because C++ does not fix the order in which call
    // arguments are evaluated. This way the getter for argument 0 always runs before the one for
    // argument 1.
    int32_t index = Arg_GetInt32(args, 0);
    SetBool(result, Ds_Exists(index, Arg_GetInt32(args, 1)));
}

// ---- stack ----

DS_BUILTIN(F_DsStackCopy)
{
    // The destination is looked up first and the source only if it was found, so a call with two
    // bad indices gives one missing-structure report, not two. The other copy functions keep this
    // order.
    CDS_Stack* dest = ArgDs(Ds_Stacks(), args);
    if (!dest) return;
    if (CDS_Stack* source = ArgDs(Ds_Stacks(), args, 1)) dest->Copy(source);
}
DS_BUILTIN(F_DsStackPush)
{
    // Push is registered for any number of arguments, so args may hold nothing at all and has to
    // go through ArgsOrNone.
    CDS_Stack* s = ArgDs(Ds_Stacks(), ArgsOrNone(argc, args));
    if (!s) return;
    // An index with no value after it gets the missing-structure report even though the stack
    // exists. Nothing is pushed then, as the loop below has no turn.
    if (argc < 2) Ds_ReportMissing();
    // Values go in from left to right, so arguments (s, 1, 2, 3) make three Push calls, the last
    // with 3.
    for (int i = 1; i < argc; ++i) s->Push(args[i]);
}
DS_BUILTIN(F_DsStackPop)
{
    // Pop hands back a pointer, which must stay valid until CopyOut has read it. A null pointer
    // reaches the script as undefined.
    if (CDS_Stack* s = ArgDs(Ds_Stacks(), args)) CopyOut(result, s->Pop());
}
DS_BUILTIN(F_DsStackTop)
{
    if (CDS_Stack* s = ArgDs(Ds_Stacks(), args)) CopyOut(result, s->Top());
}

// ---- queue ----

DS_BUILTIN(F_DsQueueCopy)
{
    CDS_Queue* dest = ArgDs(Ds_Queues(), args);
    if (!dest) return;
    // The source index is rounded without a kind check while the destination goes through the
    // int32 getter, so the same wrong value can be treated differently in the two places.
    if (CDS_Queue* source = ArgDsRounded(Ds_Queues(), args, 1)) dest->Copy(source);
}
DS_BUILTIN(F_DsQueueEnqueue)
{
    CDS_Queue* q = ArgDs(Ds_Queues(), ArgsOrNone(argc, args));
    // The null test sits in the loop condition, so a missing queue does no work. Unlike push and
    // list add, a call without values gives no report.
    for (int i = 1; q && i < argc; ++i) q->Enqueue(args[i]);
}
DS_BUILTIN(F_DsQueueDequeue)
{
    if (CDS_Queue* q = ArgDs(Ds_Queues(), args)) CopyOut(result, q->Dequeue());
}
DS_BUILTIN(F_DsQueueHead)
{
    if (CDS_Queue* q = ArgDs(Ds_Queues(), args)) CopyOut(result, q->Head());
}
DS_BUILTIN(F_DsQueueTail)
{
    if (CDS_Queue* q = ArgDs(Ds_Queues(), args)) CopyOut(result, q->Tail());
}

// ---- list ----

DS_BUILTIN(F_DsListCopy)
{
    CDS_List* dest = ArgDs(Ds_Lists(), args);
    if (!dest) return;
    if (CDS_List* source = ArgDs(Ds_Lists(), args, 1)) dest->Copy(*source);
}
DS_BUILTIN(F_DsListAdd)
{
    CDS_List* l = ArgDs(Ds_Lists(), ArgsOrNone(argc, args));
    if (!l) return;
    // Same rule as for the stack: an index alone is reported, and the list stays as it was.
    if (argc < 2) Ds_ReportMissing();
    for (int i = 1; i < argc; ++i) l->Add(args[i]);
}
DS_BUILTIN(F_DsListInsert)
{
    // args[2] is read without a look at argc, so the count of 3 in the table row has to hold. The
    // same goes for the other fixed-count functions that index args directly.
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) l->Insert(Arg_GetInt32(args, 1), args[2]);
}
DS_BUILTIN(F_DsListReplace)
{
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) l->Replace(Arg_GetInt32(args, 1), args[2]);
}
DS_BUILTIN(F_DsListDelete)
{
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) l->Delete(Arg_GetInt32(args, 1));
}
DS_BUILTIN(F_DsListFindIndex)
{
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) SetReal(result, l->FindIndex(args[1]));
}
DS_BUILTIN(F_DsListFindValue)
{
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) CopyOut(result, l->GetItem(Arg_GetInt32(args, 1)));
}
// Shared by the two marking built-ins. The element is copied out before Mark runs, so the script
// gets it as it was before this call. Mark is called even when GetItem found nothing at that
// position.
static void MarkElement(RValue& result, CDS_List* l, RValue* args, uint32_t mark)
{
    if (!l) return;
    int32_t pos = Arg_GetInt32(args, 1);
    CopyOut(result, l->GetItem(pos));
    l->Mark(pos, mark);
}
// The list index is rounded here but goes through the int32 getter in the map twin below, so an
// index of the wrong kind gives the getter's message only there.
DS_BUILTIN(F_DsListMarkAsList) { MarkElement(result, ArgDsRounded(Ds_Lists(), args), args, KIND_MARK_LIST); }
DS_BUILTIN(F_DsListMarkAsMap) { MarkElement(result, ArgDs(Ds_Lists(), args), args, KIND_MARK_MAP); }
DS_BUILTIN(F_DsListSort)
{
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) l->Sort(Arg_GetBool(args, 1));
}
DS_BUILTIN(F_DsListShuffle)
{
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) l->Shuffle();
}
DS_BUILTIN(F_DsListSet)
{
    // The last parameter of Set is where the replaced value goes; null means the caller does not
    // want it.
    if (CDS_List* l = ArgDs(Ds_Lists(), args)) l->Set(Arg_GetInt32(args, 1), args[2], nullptr);
}
DS_BUILTIN(F_DsListSetPost)
{
    CDS_List* l = ArgDs(Ds_Lists(), args);
    if (!l) return;
    Value_SetUndefined(result);   // what a negative pos, which sets nothing, gives
    l->Set(Arg_GetInt32(args, 1), args[2], &result);
    // Keeps only the kind bits inside KIND_MASK, so any extra bits stored with the old element do
    // not travel out to the script with it.
    result.kind &= KIND_MASK;
}
DS_BUILTIN(F_DsListSetPre)
{
    CDS_List* l = ArgDsRounded(Ds_Lists(), args);
    if (!l) return;
    l->Set(Arg_GetInt32(args, 1), args[2], nullptr);
    // Hands out the new value whatever Set did with the position, so even a negative one, which
    // sets nothing, returns args[2]. The post form above gives undefined in that case.
    Ds_CopyOut(result, args[2]);
}

// ---- map ----

DS_BUILTIN(F_DsMapCreate)
{
    int32_t buckets = CDS_Map::kDefaultBuckets;
    if (argc >= 1) {
        // Kept as a double until the range is checked, since casting a huge value or NaN to
        // int32_t is undefined. The cast further down drops any fraction that passed the check.
        double n = Arg_GetReal(args, 0);
        if (!CDS_Map::BucketCountAllowed(n)) {
            Ds_Error("ds_map_create: the bucket count must be from 1 to 16777216");
            // A refused creation returns -1 in place of an index, and no map is made.
            SetReal(result, -1);
            return;
        }
        buckets = static_cast<int32_t>(n);
    }
    SetReal(result, Ds_Maps().Create(buckets));
}
DS_BUILTIN(F_DsMapCopy)
{
    CDS_Map* dest = ArgDs(Ds_Maps(), args);
    if (!dest) return;
    if (CDS_Map* source = ArgDs(Ds_Maps(), args, 1)) dest->Copy(*source);
}
DS_BUILTIN(F_DsMapAdd)
{
    // Written before the lookup so that a missing map also answers 0, the same as an Add that
    // returned false.
    SetReal(result, 0);
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) SetBool(result, m->Add(args[1], args[2]));
}
DS_BUILTIN(F_DsMapSet)
{
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) m->Set(args[1], args[2], nullptr);
}
DS_BUILTIN(F_DsMapSetPre)
{
    // The value is handed out before the map is looked up, so the script gets it back even when
    // the map is missing. The list version looks up first and then leaves the result alone.
    Ds_CopyOut(result, args[2]);
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) m->Set(args[1], args[2], nullptr);
}
DS_BUILTIN(F_DsMapSetPost)
{
    CDS_Map* m = ArgDs(Ds_Maps(), args);
    if (!m) return;
    // Set receives the result itself to put the old value in. Nothing is written to it beforehand,
    // unlike in the list version, so if Set leaves it alone the machine's value stands.
    m->Set(args[1], args[2], &result);
    result.kind &= KIND_MASK;
}
// One body for four built-ins: mark says whether the value names a list or a map, and replace
// chooses between adding and replacing. The 0 written first is the answer when the map is missing;
// otherwise DsMap_AddNested has the result to fill.
static void MapNested(RValue& result, RValue* args, uint32_t mark, bool replace)
{
    SetReal(result, 0);
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) DsMap_AddNested(result, m, args[1], args[2], mark, replace);
}
DS_BUILTIN(F_DsMapAddList) { MapNested(result, args, KIND_MARK_LIST, false); }
DS_BUILTIN(F_DsMapAddMap) { MapNested(result, args, KIND_MARK_MAP, false); }
DS_BUILTIN(F_DsMapReplace)
{
    SetReal(result, 0);
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) SetBool(result, m->Replace(args[1], args[2]));
}
DS_BUILTIN(F_DsMapReplaceList) { MapNested(result, args, KIND_MARK_LIST, true); }
DS_BUILTIN(F_DsMapReplaceMap) { MapNested(result, args, KIND_MARK_MAP, true); }
DS_BUILTIN(F_DsMapDelete)
{
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) m->Delete(args[1]);
}
DS_BUILTIN(F_DsMapExists)
{
    // Tests for the entry and not its value, so a key that holds undefined still counts as
    // present.
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) SetBool(result, m->Find(args[1]) != nullptr);
}
DS_BUILTIN(F_DsMapFindValue)
{
    // A missing map and a missing key both end as a null passed to CopyOut, so both give
    // undefined. Most lookups here leave the result untouched when the structure is missing.
    CDS_Map* m = ArgDsRounded(Ds_Maps(), args);
    DsMapEntry* e = m ? m->Find(args[1]) : nullptr;
    CopyOut(result, e ? &e->value : nullptr);
}
DS_BUILTIN(F_DsMapFindPrevious)
{
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) CopyOut(result, m->FindPrevious(args[1]));
}
DS_BUILTIN(F_DsMapFindNext)
{
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) CopyOut(result, m->FindNext(args[1]));
}
DS_BUILTIN(F_DsMapFindFirst)
{
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) CopyOut(result, m->FindFirst());
}
DS_BUILTIN(F_DsMapFindLast)
{
    if (CDS_Map* m = ArgDs(Ds_Maps(), args)) CopyOut(result, m->FindLast());
}
DS_BUILTIN(F_DsMapWrite)
{
    CDS_Map* m = ArgDs(Ds_Maps(), args);
    if (!m) return;
    // Maps have their own text form and do not go through WriteText. As there, the buffer has to
    // be released here after the result is set.
    char* text = m->Write();
    Value_SetString(result, text ? text : "");
    MemFree(text);
}
DS_BUILTIN(F_DsMapRead)
{
    Arg_GetInt32(args, 0);   // only for the getter's type message; the index is rounded
    CDS_Map* m = ArgDsRounded(Ds_Maps(), args);
    // The text argument is read only once the map is found, so a bad index does not also bring a
    // message about the text.
    const char* text = m ? Arg_GetString(args, 1) : nullptr;
    if (text) m->Read(text);
}
// The index goes straight on without a lookup here, so dealing with a missing map is left to
// SecureMap_Save.
DS_BUILTIN(F_DsMapSecureSave) { SetReal(result, SecureMap_Save(Arg_GetInt32(args, 0), Arg_GetString(args, 1))); }
DS_BUILTIN(F_DsMapSecureLoad) { SetReal(result, SecureMap_Load(Arg_GetString(args, 0))); }

// ---- priority ----

DS_BUILTIN(F_DsPriorityCopy)
{
    CDS_Priority* dest = ArgDs(Ds_Priorities(), args);
    if (!dest) return;
    if (CDS_Priority* source = ArgDs(Ds_Priorities(), args, 1)) dest->Copy(source);
}
DS_BUILTIN(F_DsPriorityAdd)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) p->Add(args[1], args[2]);
}
DS_BUILTIN(F_DsPriorityChangePriority)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) p->ChangePriority(args[1], args[2]);
}
DS_BUILTIN(F_DsPriorityFindPriority)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) CopyOut(result, p->FindPriority(args[1]));
}
DS_BUILTIN(F_DsPriorityDeleteValue)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) p->DeleteValue(args[1]);
}
DS_BUILTIN(F_DsPriorityDeleteMin)
{
    // The two delete functions are given the result to fill, while the two find functions return a
    // pointer that goes through CopyOut, where null becomes undefined.
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) p->DeleteMin(result);
}
DS_BUILTIN(F_DsPriorityFindMin)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) CopyOut(result, p->FindMin());
}
DS_BUILTIN(F_DsPriorityDeleteMax)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) p->DeleteMax(result);
}
DS_BUILTIN(F_DsPriorityFindMax)
{
    if (CDS_Priority* p = ArgDs(Ds_Priorities(), args)) CopyOut(result, p->FindMax());
}
// Separate from the family's Write because the index is rounded here instead of read by the int32
// getter.
DS_BUILTIN(F_DsPriorityWrite) { WriteText(result, ArgDsRounded(Ds_Priorities(), args)); }
DS_BUILTIN(F_DsPriorityRead)
{
    // Passes its own flag reader in place of LegacyFlag: the third argument is taken as a bool,
    // not as a number above zero. The lambda captures nothing, which is what lets it convert to
    // the plain function pointer ReadText wants.
    ReadText(ArgDs(Ds_Priorities(), args), argc, args,
             [](int count, RValue* given) { return count > 2 && Arg_GetBool(given, 2); });
}

// ---- grid ----

static bool GridSizeOrReport(int64_t width, int64_t height)
{
    // The sizes are passed as 64-bit numbers, so a product such as 100000 by 100000, which does
    // not fit 32 bits, can still be compared with the limit. By the limit in the message, 16384 by
    // 16384 is the largest square grid.
    if (CDS_Grid::SizeAllowed(width, height)) return true;
    Ds_Error("ds_grid: a grid may have at most 268435456 cells");
    return false;
}

DS_BUILTIN(F_DsGridCreate)
{
    int32_t width = Arg_GetInt32(args, 0), height = Arg_GetInt32(args, 1);
    if (!GridSizeOrReport(width, height)) {
        SetReal(result, -1);
        return;
    }
    SetReal(result, Ds_Grids().Create(width, height));
}
DS_BUILTIN(F_DsGridCopy)
{
    CDS_Grid* dest = ArgDs(Ds_Grids(), args);
    if (!dest) return;
    if (CDS_Grid* source = ArgDs(Ds_Grids(), args, 1)) dest->Copy(*source);
}
DS_BUILTIN(F_DsGridResize)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    int32_t width = Arg_GetInt32(args, 1), height = Arg_GetInt32(args, 2);
    // Checked before the cell limit because a zero or negative size has its own message, raised as
    // fatal. Either refusal leaves the grid at its old size.
    if (width <= 0 || height <= 0) {
        Error_Report("Error: Can not resize a grid with a dimension of <=0\n", true);
        return;
    }
    if (GridSizeOrReport(width, height)) g->Resize(width, height);
}
DS_BUILTIN(F_DsGridWidth)
{
    // Set first so that a missing grid has width 0; height does the same.
    SetReal(result, 0);
    if (CDS_Grid* g = ArgDs(Ds_Grids(), args)) SetReal(result, g->Width());
}
DS_BUILTIN(F_DsGridHeight)
{
    SetReal(result, 0);
    if (CDS_Grid* g = ArgDs(Ds_Grids(), args)) SetReal(result, g->Height());
}
DS_BUILTIN(F_DsGridClear)
{
    // Grids do not use the family's Clear because theirs takes the value to fill the cells with.
    if (CDS_Grid* g = ArgDs(Ds_Grids(), args)) g->Clear(args[1]);
}

// One cell: op on (x, y) with the bounds message; the index is returned for the message.
static CDS_Grid* GridCell(RValue* args, int32_t* x, int32_t* y, int32_t* index)
{
    *index = Arg_GetInt32(args, 0);
    // x and y are filled in only when the grid is found, so a caller must test the returned
    // pointer before using them.
    CDS_Grid* g = Ds_GetOrReport(Ds_Grids(), *index);
    if (!g) return nullptr;
    *x = Arg_GetInt32(args, 1);
    *y = Arg_GetInt32(args, 2);
    return g;
}
static void CellOpBuiltin(RValue* args, int op)
{
    int32_t x, y, index;
    // The grid index goes along only so that a bounds message can name it.
    if (CDS_Grid* g = GridCell(args, &x, &y, &index)) g->CellOpChecked(index, op, x, y, args[3]);
}
DS_BUILTIN(F_DsGridSet) { CellOpBuiltin(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAdd) { CellOpBuiltin(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiply) { CellOpBuiltin(args, DS_GRID_MULTIPLY); }
DS_BUILTIN(F_DsGridSetPre)
{
    int32_t x, y, index;
    CDS_Grid* g = GridCell(args, &x, &y, &index);
    if (!g) return;
    // The new value comes back only if the cell was really written; a position outside the grid
    // gives undefined.
    if (g->CellOpChecked(index, DS_GRID_SET, x, y, args[3])) Ds_CopyOut(result, args[3]);
    else Value_SetUndefined(result);
}
DS_BUILTIN(F_DsGridSetPost)
{
    int32_t x, y, index;
    CDS_Grid* g = GridCell(args, &x, &y, &index);
    if (!g) return;
    // The old value is needed, so the bounds are tested here instead of by CellOpChecked. Cell
    // must not be reached with a position outside the grid.
    if (!g->Contains(x, y)) {
        g->ReportBounds(index, x, y);
        Value_SetUndefined(result);
        return;
    }
    // The copy has to come before SetCell, which overwrites the value being handed out.
    Ds_CopyOut(result, g->Cell(x, y));
    g->SetCell(x, y, args[3]);
}
DS_BUILTIN(F_DsGridGet)
{
    int32_t x, y, index;
    CDS_Grid* g = GridCell(args, &x, &y, &index);
    if (!g) return;
    if (g->Contains(x, y)) {
        Ds_CopyOut(result, g->Cell(x, y));
    } else {
        g->ReportBounds(index, x, y);
        Value_SetUndefined(result);
    }
}

// The release pair: no messages, and one compare of the cell's place against the cell count
// so that a bad position can never reach outside the grid.
static RValue* UncheckedCell(RValue* args)
{
    // Uses Get and not Ds_GetOrReport, so a missing grid passes in silence.
    CDS_Grid* g = Ds_Grids().Get(Arg_GetInt32(args, 0));
    if (!g) return nullptr;
    // Computed in 64 bits so that y times width cannot overflow. In a grid 10 wide and 5 high,
    // (12, 1) gives 22, which is cell (2, 2): a column past the row's end lands in a later row.
    // (-1, 0) gives -1, which as an unsigned number is far above the 50 cells and is refused.
    uint64_t at = static_cast<uint64_t>(int64_t{Arg_GetInt32(args, 1)} + int64_t{Arg_GetInt32(args, 2)} * g->Width());
    return at < static_cast<uint64_t>(g->CellCount()) ? &g->Cells()[at] : nullptr;
}
DS_BUILTIN(F_DsGridSetUnchecked)
{
    if (RValue* cell = UncheckedCell(args)) Value_Assign(*cell, args[3]);
}
DS_BUILTIN(F_DsGridGetUnchecked)
{
    // When there is no such cell the result is not written, so the script keeps the machine's real
    // 0, where the checked form gives undefined.
    if (RValue* cell = UncheckedCell(args)) Ds_CopyOut(result, *cell);
}

// Two corners in the order the script gave them; nothing here sorts or clips them, so they reach
// the grid raw.
struct RegionArgs {
    int32_t x1, y1, x2, y2;
};
static RegionArgs ReadRegion(RValue* args, int first)
{
    // Values in a braced list are evaluated from left to right, so the getters and their messages
    // run in argument order. The start is a parameter because the grid-to-grid calls have a second
    // index at 1 and their region begins at 2.
    return {Arg_GetInt32(args, first), Arg_GetInt32(args, first + 1), Arg_GetInt32(args, first + 2),
            Arg_GetInt32(args, first + 3)};
}
// Centre and radius stay reals, so a disk may be centred between cells.
struct DiskArgs {
    double xm, ym, r;
};
static DiskArgs ReadDisk(RValue* args)
{
    return {Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3)};
}

static void RegionOpBuiltin(RValue* args, int op)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    RegionArgs r = ReadRegion(args, 1);
    // Arguments 1 to 4 are the region, which puts the value at 5; the disk form has one coordinate
    // fewer and takes it from 4.
    g->RegionOp(op, r.x1, r.y1, r.x2, r.y2, args[5]);
}
DS_BUILTIN(F_DsGridSetRegion) { RegionOpBuiltin(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAddRegion) { RegionOpBuiltin(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyRegion) { RegionOpBuiltin(args, DS_GRID_MULTIPLY); }

static void DiskOpBuiltin(RValue* args, int op)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    DiskArgs d = ReadDisk(args);
    g->DiskOp(op, d.xm, d.ym, d.r, args[4]);
}
DS_BUILTIN(F_DsGridSetDisk) { DiskOpBuiltin(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAddDisk) { DiskOpBuiltin(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyDisk) { DiskOpBuiltin(args, DS_GRID_MULTIPLY); }

static void GridRegionBuiltin(RValue* args, int op)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    // Both grids must exist before any coordinate is read. Arguments 0 and 1 name the grids, 2 to
    // 5 give the region, and 6 and 7 the last two coordinates.
    CDS_Grid* source = ArgDs(Ds_Grids(), args, 1);
    if (!source) return;
    RegionArgs r = ReadRegion(args, 2);
    g->GridRegionOp(op, *source, r.x1, r.y1, r.x2, r.y2, Arg_GetInt32(args, 6), Arg_GetInt32(args, 7));
}
DS_BUILTIN(F_DsGridSetGridRegion) { GridRegionBuiltin(args, DS_GRID_SET); }
DS_BUILTIN(F_DsGridAddGridRegion) { GridRegionBuiltin(args, DS_GRID_ADD); }
DS_BUILTIN(F_DsGridMultiplyGridRegion) { GridRegionBuiltin(args, DS_GRID_MULTIPLY); }

DS_BUILTIN(F_DsGridGetSum)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    RegionArgs r = ReadRegion(args, 1);
    // Sum and mean are plain doubles and go out as reals. The max and min functions are given the
    // result itself, so their answer need not be a real.
    SetReal(result, g->RegionSum(r.x1, r.y1, r.x2, r.y2));
}
DS_BUILTIN(F_DsGridGetMean)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    RegionArgs r = ReadRegion(args, 1);
    SetReal(result, g->RegionMean(r.x1, r.y1, r.x2, r.y2));
}
DS_BUILTIN(F_DsGridGetMax)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    RegionArgs r = ReadRegion(args, 1);
    g->RegionMax(result, r.x1, r.y1, r.x2, r.y2);
}
DS_BUILTIN(F_DsGridGetMin)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    RegionArgs r = ReadRegion(args, 1);
    g->RegionMin(result, r.x1, r.y1, r.x2, r.y2);
}
DS_BUILTIN(F_DsGridGetDiskSum)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    DiskArgs d = ReadDisk(args);
    SetReal(result, g->DiskSum(d.xm, d.ym, d.r));
}
DS_BUILTIN(F_DsGridGetDiskMean)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    DiskArgs d = ReadDisk(args);
    SetReal(result, g->DiskMean(d.xm, d.ym, d.r));
}
DS_BUILTIN(F_DsGridGetDiskMax)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    DiskArgs d = ReadDisk(args);
    g->DiskMax(result, d.xm, d.ym, d.r);
}
DS_BUILTIN(F_DsGridGetDiskMin)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    DiskArgs d = ReadDisk(args);
    g->DiskMin(result, d.xm, d.ym, d.r);
}

// 0 exists, 1 x, 2 y: the three answers of a search.
static void FindAnswer(RValue& result, bool found, int32_t x, int32_t y, int what)
{
    if (what == 0) SetBool(result, found);
    else SetReal(result, !found ? -1 : (what == 1 ? x : y));
}
// One search serves the three region questions, with what choosing the part of the answer to
// return. Asking for x and then y therefore runs the whole search twice, and both name the same
// cell only if the grid has not changed in between.
static void RegionFindBuiltin(RValue& result, RValue* args, int what)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    RegionArgs r = ReadRegion(args, 1);
    int32_t x = -1, y = -1;
    bool found = g->RegionFind(r.x1, r.y1, r.x2, r.y2, args[5], &x, &y);
    FindAnswer(result, found, x, y, what);
}
static void DiskFindBuiltin(RValue& result, RValue* args, int what)
{
    CDS_Grid* g = ArgDs(Ds_Grids(), args);
    if (!g) return;
    DiskArgs d = ReadDisk(args);
    // Placeholders for a search that finds nothing; FindAnswer goes by found and does not read
    // them in that case.
    int32_t x = -1, y = -1;
    bool found = g->DiskFind(d.xm, d.ym, d.r, args[4], &x, &y);
    FindAnswer(result, found, x, y, what);
}
DS_BUILTIN(F_DsGridValueExists) { RegionFindBuiltin(result, args, 0); }
DS_BUILTIN(F_DsGridValueX) { RegionFindBuiltin(result, args, 1); }
DS_BUILTIN(F_DsGridValueY) { RegionFindBuiltin(result, args, 2); }
DS_BUILTIN(F_DsGridValueDiskExists) { DiskFindBuiltin(result, args, 0); }
DS_BUILTIN(F_DsGridValueDiskX) { DiskFindBuiltin(result, args, 1); }
DS_BUILTIN(F_DsGridValueDiskY) { DiskFindBuiltin(result, args, 2); }

DS_BUILTIN(F_DsGridShuffle)
{
    if (CDS_Grid* g = ArgDs(Ds_Grids(), args)) g->Shuffle();
}
DS_BUILTIN(F_DsGridSort)
{
    if (CDS_Grid* g = ArgDs(Ds_Grids(), args)) g->Sort(Arg_GetInt32(args, 1), Arg_GetBool(args, 2));
}

// True selects the functions that report bad positions, false the silent pair. Only ds_grid_set
// and ds_grid_get are switched; the pre and post forms, add and multiply keep their checks in both
// modes.
void DsGrid_SetReleaseMode(bool checked)
{
    Function_SetDirect("ds_grid_set", checked ? F_DsGridSet : F_DsGridSetUnchecked);
    Function_SetDirect("ds_grid_get", checked ? F_DsGridGet : F_DsGridGetUnchecked);
}

// Registration order is the engine's: general, stack, queue, list, map, priority, grid.
static const BuiltinRow kDsBuiltins[] = {
    {"ds_set_precision", F_DsSetPrecision, 1, true},
    {"ds_exists", F_DsExists, 2, true},

    {"ds_stack_create", DsFamily<CDS_Stack, Ds_Stacks>::Create, 0, true},
    {"ds_stack_destroy", DsFamily<CDS_Stack, Ds_Stacks>::Destroy, 1, true},
    {"ds_stack_clear", DsFamily<CDS_Stack, Ds_Stacks>::Clear, 1, true},
    {"ds_stack_copy", F_DsStackCopy, 2, true},
    {"ds_stack_size", DsFamily<CDS_Stack, Ds_Stacks>::Size, 1, true},
    {"ds_stack_empty", DsFamily<CDS_Stack, Ds_Stacks>::Empty, 1, true},
    {"ds_stack_push", F_DsStackPush, -1, true},
    {"ds_stack_pop", F_DsStackPop, 1, true},
    {"ds_stack_top", F_DsStackTop, 1, true},
    {"ds_stack_write", DsFamily<CDS_Stack, Ds_Stacks>::Write, 1, true},
    {"ds_stack_read", DsFamily<CDS_Stack, Ds_Stacks>::Read, 2, true},

    {"ds_queue_create", DsFamily<CDS_Queue, Ds_Queues>::Create, 0, true},
    {"ds_queue_destroy", DsFamily<CDS_Queue, Ds_Queues>::Destroy, 1, true},
    {"ds_queue_clear", DsFamily<CDS_Queue, Ds_Queues>::Clear, 1, true},
    {"ds_queue_copy", F_DsQueueCopy, 2, true},
    {"ds_queue_size", DsFamily<CDS_Queue, Ds_Queues>::Size, 1, true},
    {"ds_queue_empty", DsFamily<CDS_Queue, Ds_Queues>::Empty, 1, true},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1, true},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1, true},
    {"ds_queue_head", F_DsQueueHead, 1, true},
    {"ds_queue_tail", F_DsQueueTail, 1, true},
    {"ds_queue_write", DsFamily<CDS_Queue, Ds_Queues>::Write, 1, true},
    {"ds_queue_read", DsFamily<CDS_Queue, Ds_Queues>::Read, 2, true},

    {"ds_list_create", DsFamily<CDS_List, Ds_Lists>::Create, 0, true},
    {"ds_list_destroy", DsFamily<CDS_List, Ds_Lists>::DestroyQuiet, 1, true},
    {"ds_list_clear", DsFamily<CDS_List, Ds_Lists>::Clear, 1, true},
    {"ds_list_copy", F_DsListCopy, 2, true},
    {"ds_list_size", DsFamily<CDS_List, Ds_Lists>::Size, 1, true},
    {"ds_list_empty", DsFamily<CDS_List, Ds_Lists>::Empty, 1, true},
    {"ds_list_add", F_DsListAdd, -1, true},
    {"ds_list_insert", F_DsListInsert, 3, true},
    {"ds_list_replace", F_DsListReplace, 3, true},
    {"ds_list_delete", F_DsListDelete, 2, true},
    {"ds_list_find_index", F_DsListFindIndex, 2, true},
    {"ds_list_find_value", F_DsListFindValue, 2, true},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2, true},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2, true},
    {"ds_list_sort", F_DsListSort, 2, true},
    {"ds_list_shuffle", F_DsListShuffle, 1, true},
    {"ds_list_write", DsFamily<CDS_List, Ds_Lists>::Write, 1, true},
    {"ds_list_read", DsFamily<CDS_List, Ds_Lists>::Read, 2, true},
    {"ds_list_set", F_DsListSet, 3, true},
    {"ds_list_set_post", F_DsListSetPost, 3, true},
    {"ds_list_set_pre", F_DsListSetPre, 3, true},

    {"ds_map_create", F_DsMapCreate, 0, true},
    {"ds_map_destroy", DsFamily<CDS_Map, Ds_Maps>::DestroyQuiet, 1, true},
    {"ds_map_clear", DsFamily<CDS_Map, Ds_Maps>::Clear, 1, true},
    {"ds_map_copy", F_DsMapCopy, 2, true},
    {"ds_map_size", DsFamily<CDS_Map, Ds_Maps>::Size, 1, true},
    {"ds_map_empty", DsFamily<CDS_Map, Ds_Maps>::Empty, 1, true},
    {"ds_map_add", F_DsMapAdd, 3, true},
    {"ds_map_set", F_DsMapSet, 3, true},
    {"ds_map_set_pre", F_DsMapSetPre, 3, true},
    {"ds_map_set_post", F_DsMapSetPost, 3, true},
    {"ds_map_add_list", F_DsMapAddList, 3, true},
    {"ds_map_add_map", F_DsMapAddMap, 3, true},
    {"ds_map_replace", F_DsMapReplace, 3, true},
    {"ds_map_replace_list", F_DsMapReplaceList, 3, true},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3, true},
    {"ds_map_delete", F_DsMapDelete, 2, true},
    {"ds_map_exists", F_DsMapExists, 2, true},
    {"ds_map_find_value", F_DsMapFindValue, 2, true},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2, true},
    {"ds_map_find_next", F_DsMapFindNext, 2, true},
    {"ds_map_find_first", F_DsMapFindFirst, 1, true},
    {"ds_map_find_last", F_DsMapFindLast, 1, true},
    {"ds_map_write", F_DsMapWrite, 1, true},
    {"ds_map_read", F_DsMapRead, 2, true},
    {"ds_map_secure_save", F_DsMapSecureSave, 2, true},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1, true},

    {"ds_priority_create", DsFamily<CDS_Priority, Ds_Priorities>::Create, 0, true},
    {"ds_priority_destroy", DsFamily<CDS_Priority, Ds_Priorities>::Destroy, 1, true},
    {"ds_priority_clear", DsFamily<CDS_Priority, Ds_Priorities>::Clear, 1, true},
    {"ds_priority_copy", F_DsPriorityCopy, 2, true},
    {"ds_priority_size", DsFamily<CDS_Priority, Ds_Priorities>::Size, 1, true},
    {"ds_priority_empty", DsFamily<CDS_Priority, Ds_Priorities>::Empty, 1, true},
    {"ds_priority_add", F_DsPriorityAdd, 3, true},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3, true},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2, true},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2, true},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1, true},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1, true},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1, true},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1, true},
    {"ds_priority_write", F_DsPriorityWrite, 1, true},
    {"ds_priority_read", F_DsPriorityRead, 2, true},

    {"ds_grid_create", F_DsGridCreate, 2, true},
    {"ds_grid_destroy", DsFamily<CDS_Grid, Ds_Grids>::Destroy, 1, true},
    {"ds_grid_copy", F_DsGridCopy, 2, true},
    {"ds_grid_resize", F_DsGridResize, 3, true},
    {"ds_grid_width", F_DsGridWidth, 1, true},
    {"ds_grid_height", F_DsGridHeight, 1, true},
    {"ds_grid_clear", F_DsGridClear, 2, true},
    {"ds_grid_set", F_DsGridSet, 4, true},
    {"ds_grid_set_pre", F_DsGridSetPre, 4, true},
    {"ds_grid_set_post", F_DsGridSetPost, 4, true},
    {"ds_grid_add", F_DsGridAdd, 4, true},
    {"ds_grid_multiply", F_DsGridMultiply, 4, true},
    {"ds_grid_set_region", F_DsGridSetRegion, 6, true},
    {"ds_grid_add_region", F_DsGridAddRegion, 6, true},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6, true},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5, true},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5, true},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5, true},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8, true},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8, true},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8, true},
    {"ds_grid_get", F_DsGridGet, 3, true},
    {"ds_grid_get_sum", F_DsGridGetSum, 5, true},
    {"ds_grid_get_max", F_DsGridGetMax, 5, true},
    {"ds_grid_get_min", F_DsGridGetMin, 5, true},
    {"ds_grid_get_mean", F_DsGridGetMean, 5, true},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4, true},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4, true},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4, true},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4, true},
    {"ds_grid_value_exists", F_DsGridValueExists, 6, true},
    {"ds_grid_value_x", F_DsGridValueX, 6, true},
    {"ds_grid_value_y", F_DsGridValueY, 6, true},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5, true},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5, true},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5, true},
    {"ds_grid_shuffle", F_DsGridShuffle, 1, true},
    {"ds_grid_write", DsFamily<CDS_Grid, Ds_Grids>::Write, 1, true},
    {"ds_grid_read", DsFamily<CDS_Grid, Ds_Grids>::Read, 2, true},
    {"ds_grid_sort", F_DsGridSort, 3, true},
};

// The table binds ds_grid_set and ds_grid_get to their checked forms, so those are in force until
// DsGrid_SetReleaseMode(false) is called. A count of -1 in a row means any number of arguments and
// is used by ds_stack_push, ds_queue_enqueue and ds_list_add, the functions that go through
// ArgsOrNone.
void DataStructures_RegisterBuiltins() { Function_AddTable(kDsBuiltins); }

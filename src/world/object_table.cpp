/*
 * Stores the object templates in a hash table keyed by object index and answers lookups by index,
 * by name and by walking. Loading builds one object per record, inserts it, then links parents by
 * pointer and rejects a chain that loops; preparing later compiles each object in table order.
 * Walks go through an iterator that steps along bucket chains, and the deletion, linking and name
 * lookup code all use it. Inserting, removing and clearing also mark the name index as changed, so
 * a later name search does not rely on old entries.
 */
#include "world/object_table.h"
#include "world/instance.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/console.h"
#include "core/constants.h"
#include "core/name_index.h"
#include "world/game_data.h"
#include "world/game_data_reader.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_switch.h"

ObjectTableHash* ObjectTable = nullptr;
int32_t g_ObjectCount = 0;
int32_t g_PreparingObject = -1;

// A power of two, so that size minus one works as a bit mask: index 513 & 511 lands in bucket 1.
constexpr int32_t OBJECT_BUCKETS = 512;
static NameIndex s_nameIndex;

void ObjectTable_NamesChanged() { s_nameIndex.Changed(); }

void ObjectTable_Init()
{
    // Calling this again discards the old table together with its objects before a new one is
    // made.
    if (ObjectTable) ObjectTable_Free();
    g_ObjectCount = 0;
    // The trailing () zeroes the buckets; their first and last pointers must start null, because
    // insertion and walking test them.
    ObjectTable = new ObjectTableHash{new ObjectTableBucket[OBJECT_BUCKETS](), OBJECT_BUCKETS - 1, 0};
    s_nameIndex.Changed();
    Constant_SetAssetLookup(ASSET_OBJECT, Object_Find);
}

static ObjectTableNode* FindNode(int32_t index)
{
    // Lookups made before the table exists, or after it is freed, find nothing instead of failing.
    if (!ObjectTable) return nullptr;
    for (ObjectTableNode* node = ObjectTable->buckets[index & ObjectTable->mask].first; node; node = node->next)
        if (node->index == index) return node;
    return nullptr;
}

// The iterator is not yet on an object: ObjectTable_IterSeek has to run first, since
// ObjectTable_IterNext returns null while the node is null.
ObjectTableIterator ObjectTable_Begin()
{
    ObjectTableIterator it;
    it.table = ObjectTable;
    return it;
}

// Searches from the iterator's current bucket onwards, not from bucket 0, which lets
// ObjectTable_IterNext reuse it after stepping past a finished chain.
CObject* ObjectTable_IterSeek(ObjectTableIterator& it)
{
    if (!it.table || it.bucket < 0) return nullptr;
    for (; it.bucket <= it.table->mask; ++it.bucket) {
        if (it.table->buckets[it.bucket].first) {
            it.node = it.table->buckets[it.bucket].first;
            return it.node->object;
        }
    }
    // Bucket -1 marks the walk as over, so further calls keep returning null.
    it.bucket = -1;
    it.node = nullptr;
    return nullptr;
}

// Reads the link of the current node, so that node must still be in the table when the walk moves
// on.
CObject* ObjectTable_IterNext(ObjectTableIterator& it)
{
    if (!it.node) return nullptr;
    if (it.node->next) {
        it.node = it.node->next;
        return it.node->object;
    }
    ++it.bucket;
    return ObjectTable_IterSeek(it);
}

CObject* Object_Get(int32_t index)
{
    ObjectTableNode* node = FindNode(index);
    return node ? node->object : nullptr;
}

bool Object_Exists(int32_t index)
{
    return Object_Get(index) != nullptr;
}

// An existing object may have a null name, which is returned as it is; only a missing object gives
// the placeholder text.
const char* Object_GetName(int32_t index)
{
    CObject* object = Object_Get(index);
    if (!object) return "<undefined>";
    return object->name;
}

// With more than 512 objects the table order is not index order: if objects 1 and 512 share a
// name, 512 is met first, because it sits in bucket 0.
int32_t Object_Find(const char* name)
{
    // The first in the table's own order (by bucket), as the walk over the table met them.
    return s_nameIndex.Find(name, ObjectTable ? size_t(ObjectTable->count) : 0, [](NameIndex& index) {
        ObjectTableIterator it = ObjectTable_Begin();
        for (CObject* object = ObjectTable_IterSeek(it); object; object = ObjectTable_IterNext(it))
            index.Put(object->name, it.node->index);
    });
}

// Appends at the tail to keep insertion order. The table then owns the object, and the index must
// not be in use already, because FindNode stops at the first match.
void ObjectTable_Insert(int32_t index, CObject* object)
{
    if (!ObjectTable) ObjectTable_Init();
    ObjectTableBucket& bucket = ObjectTable->buckets[index & ObjectTable->mask];
    auto* node = new ObjectTableNode{bucket.last, nullptr, index, object};
    if (bucket.last) bucket.last->next = node; else bucket.first = node;
    bucket.last = node;
    ++ObjectTable->count;
    s_nameIndex.Changed();
}

// Takes the next index after the highest ever counted and does not refill holes: with a count of 5
// the object becomes "__newobject5" at index 5 and the count becomes 6.
int32_t Object_Add()
{
    int32_t index = g_ObjectCount;
    auto* object = new CObject(index);
    char name[32];
    snprintf(name, sizeof name, "__newobject%d", index);
    object->SetName(name);
    ObjectTable_Insert(index, object);
    ++g_ObjectCount;
    return index;
}

static void DisposeObject(CObject* object, int mode)
{
    switch (mode) {
    case 1: delete object; break;
    // No destructor runs here, so whatever the object's members hold is not released with it.
    case 2: ::operator delete(object); break;
    case 3: object->~CObject(); ::operator delete(object); break;
    default: break;
    }
}

// Frees the node but not the object. Where a neighbour is missing the node was at that end of the
// chain, so the bucket's own pointer moves instead.
static void UnlinkNode(ObjectTableNode* node)
{
    ObjectTableBucket& bucket = ObjectTable->buckets[node->index & ObjectTable->mask];
    if (node->previous) node->previous->next = node->next; else bucket.first = node->next;
    if (node->next) node->next->previous = node->previous; else bucket.last = node->previous;
    --ObjectTable->count;
    s_nameIndex.Changed();
    delete node;
}

bool ObjectTable_Remove(int32_t index, int mode)
{
    ObjectTableNode* node = FindNode(index);
    if (!node) return false;
    // Saved first, because UnlinkNode deletes the node. The object is disposed of once the table
    // no longer finds it.
    CObject* object = node->object;
    UnlinkNode(node);
    DisposeObject(object, mode);
    return true;
}

// Unties children, then instances, and only then frees the object, since both steps still need it.
// A missing index counts as success, and g_ObjectCount stays the same, leaving a hole.
bool Object_Delete(int32_t index)
{
    CObject* doomed = Object_Get(index);
    if (!doomed) return true;
    // Children must not keep a link to the freed parent; they leave the lists of every ancestor
    // above it too, as they would leave their parent.
    ObjectTableIterator it = ObjectTable_Begin();
    for (CObject* object = ObjectTable_IterSeek(it); object; object = ObjectTable_IterNext(it)) {
        // Both the pointer and the index are compared, as a child can name this parent by index
        // without having been linked to it.
        if (object->parentObject == doomed || object->parent == index) Object_SetParent(object, nullptr);
    }
    // Its instances stay in their rooms as instances of no object: without events, and in no
    // object's instance list. Those of persistent rooms left earlier are in no id table (their
    // room links them to their object again when it is resumed), so those rooms are walked too.
    auto detach = [doomed](CInstance* instance) {
        if (instance->object != doomed) return;
        // The list nodes point into the doomed object's lists, so they have to go before it is
        // destroyed.
        Instance_UnlinkFromObjects(instance);
        // Also makes a second visit harmless: an instance met in both the id table and a room no
        // longer matches.
        instance->object = nullptr;
    };
    InstanceHashCursor cursor;
    for (CInstance* instance = InstanceHash_Seek(cursor); instance; instance = InstanceHash_Next(cursor)) detach(instance);
    for (CRoom* room : g_RunRooms) {
        if (!room) continue;
        for (RoomInstanceList* list : {&room->activeInstances, &room->deactivatedInstances})
            for (CInstance* instance = list->first; instance; instance = instance->next) detach(instance);
    }
    ObjectTable_Remove(index, 1);
    return true;
}

// Empties the chains but keeps the bucket array, so the table can be filled again; g_ObjectCount
// is left alone.
void ObjectTable_Clear(int mode)
{
    if (!ObjectTable) return;
    for (int32_t b = 0; b <= ObjectTable->mask; ++b) {
        ObjectTableBucket& bucket = ObjectTable->buckets[b];
        for (ObjectTableNode* node = bucket.first; node;) {
            ObjectTableNode* next = node->next;
            DisposeObject(node->object, mode);
            delete node;
            node = next;
        }
        bucket.first = bucket.last = nullptr;
    }
    ObjectTable->count = 0;
    s_nameIndex.Changed();
}

// Needs all objects inserted, because a parent can have a higher index than its child. An index
// out of range or without an object leaves parentObject as it was.
void ObjectTable_LinkParents()
{
    ObjectTableIterator it = ObjectTable_Begin();
    for (CObject* object = ObjectTable_IterSeek(it); object; object = ObjectTable_IterNext(it)) {
        if (object->parent < 0 || object->parent > 99999) continue;
        if (CObject* parent = Object_Get(object->parent)) object->parentObject = parent;
    }
}

void ObjectTable_ClearInstanceLists()
{
    ObjectTableIterator it = ObjectTable_Begin();
    for (CObject* object = ObjectTable_IterSeek(it); object; object = ObjectTable_IterNext(it))
        object->ClearInstanceLists();
}

// A parent chain that comes back to an object would make every inherited-event search and
// every instance-list update loop; such a game is refused at load.
static bool FindParentCycle(int32_t* cycleObject)
{
    ObjectTableIterator it = ObjectTable_Begin();
    for (CObject* object = ObjectTable_IterSeek(it); object; object = ObjectTable_IterNext(it)) {
        // Two pointers climb the chain, one by single and one by double steps; they can only meet
        // again inside a loop. For 1 -> 2 -> 3 -> 2 they go to 2 and 3, then both to 3. The index
        // reported is the starting object, 1, which may merely lead into the loop.
        CObject* slow = object;
        CObject* fast = object;
        while (fast && fast->parentObject) {
            slow = slow->parentObject;
            fast = fast->parentObject->parentObject;
            if (fast && slow == fast) {
                *cycleObject = object->index;
                return true;
            }
        }
    }
    return false;
}

bool Object_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    int32_t count = r.ListCount(body, 4, uint64_t(body) + length);
    if (r.Failed()) return false;
    g_ObjectCount = count;
    // Event numbers are key codes, alarm and user numbers (below 256) or object indices.
    int32_t maxEventNumber = count > 256 ? count : 256;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        // A zero entry is a hole: the index still counts in g_ObjectCount but has no object.
        if (record == 0) continue;
        auto* object = new CObject(i);
        if (!object->Load(r, record, g_GameData.formatVersion, maxEventNumber)) {
            // Not inserted yet, so it must be deleted here; objects loaded earlier stay in the
            // table.
            delete object;
            return false;
        }
        const char* name = r.String(r.U32(record));
        object->SetName(name);
        if (!r.TakeText(name)) {
            delete object;
            return false;
        }
        ObjectTable_Insert(i, object);
    }
    ObjectTable_LinkParents();
    int32_t cycle;
    if (FindParentCycle(&cycle)) return r.Fail("the parent chain of object %d loops", cycle);
    return true;
}

bool Object_Prepare()
{
    g_TraceConsole->Output("Preparing %d objects:\n", g_ObjectCount);
    ObjectTableIterator it = ObjectTable_Begin();
    for (CObject* object = ObjectTable_IterSeek(it); object; object = ObjectTable_IterNext(it)) {
        g_TraceConsole->Output("\tObjects %d: %s\n", object->index, object->name ? object->name : "");
        // Set before compiling, so that an error raised by the compile can name this object.
        g_PreparingObject = object->index;
        if (!object->Compile()) return false;
    }
    ObjectTable_LinkParents();
    return true;
}

void ObjectTable_Free()
{
    g_ObjectCount = 0;
    if (!ObjectTable) return;
    // Must come before the bucket array is deleted, since it walks the chains to free objects and
    // nodes.
    ObjectTable_Clear(1);
    delete[] ObjectTable->buckets;
    delete ObjectTable;
    ObjectTable = nullptr;
    s_nameIndex.Changed();
}

/*
 * Loads object types from game data records, finds the event that answers a type and number, and
 * tracks which instances belong to each object. Inheritance runs through two links: event searches
 * go by the parent index, while the instance lists follow the parentObject pointer, and
 * Object_SetParent changes both together. An instance is listed under its own object and, in
 * instancesWithDescendants, under that object and its ancestors. Object_BuildEventLists runs the
 * event search over the objects and stores the hits in Object_Lists, which reflects events and
 * parents as they stood at that call.
 */
#include "world/object.h"
#include "world/instance.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include "script/errors.h"
#include "world/event.h"
#include "world/game_data_reader.h"
#include "world/object_table.h"

ObjectListsState Object_Lists;

// Each node sits in two chains: the list's own, linked both ways, and a single chain hanging off
// the instance, through which Remove finds it. Nothing checks for an instance already listed; a
// second append adds a second node.
void ObjectInstanceList::Append(CInstance* instance)
{
    Instance_NoteWalkChange();
    auto* node = new ObjectInstanceNode{nullptr, last, instance, this, instance->objectNodes};
    instance->objectNodes = node;
    if (last) last->next = node; else first = node;
    last = node;
    ++count;
}

// Searches the instance's own nodes, so the cost depends on how many lists it is in, not on this
// list's length.
bool ObjectInstanceList::Remove(CInstance* instance)
{
    for (ObjectInstanceNode* node = instance->objectNodes; node; node = node->nextOfInstance) {
        if (node->list != this) continue;
        Unlink(node);
        return true;
    }
    return false;
}

// Writes to the instance's node chain as well as to the list, so the instance must still be alive.
// The node is freed, so its links cannot be read afterwards.
void ObjectInstanceList::Unlink(ObjectInstanceNode* node)
{
    Instance_NoteWalkChange();
    if (node->previous) node->previous->next = node->next; else first = node->next;
    if (node->next) node->next->previous = node->previous; else last = node->previous;
    --count;
    ObjectInstanceNode** link = &node->element->objectNodes;
    while (*link && *link != node) link = &(*link)->nextOfInstance;
    if (*link) *link = node->nextOfInstance;
    delete node;
}

void ObjectInstanceList::Clear()
{
    while (first) Unlink(first);
}

CObject::CObject(int32_t objectIndex) : index(objectIndex)
{
    Reset();
}

CObject::~CObject()
{
    Reset();
    instances.Clear();
    instancesWithDescendants.Clear();
    free(points);
}

// Frees the name and events and restores the defaults; instances are only unlisted, not destroyed.
// The physics fields are left alone, which is why Load and the destructor free the points
// themselves.
void CObject::Reset()
{
    sprite = -1;
    depth = 0;
    parent = -1;
    mask = -1;
    flags = OBJECT_FLAG_VISIBLE;
    free(name);
    name = nullptr;
    ObjectTable_NamesChanged();
    parentObject = nullptr;
    for (ObjectEventTable& table : events) {
        for (auto& [number, event] : table.events) delete event;
        table.events.clear();
        table.count = 0;
    }
    instances.Clear();
    instancesWithDescendants.Clear();
}

void CObject::SetName(const char* text)
{
    free(name);
    name = (text && *text) ? strdup(text) : nullptr;
    ObjectTable_NamesChanged();
}

// Takes ownership without copying, so text must come from the malloc family: it is later released
// with free.
void CObject::TakeName(char* text)
{
    free(name);
    name = text;
    ObjectTable_NamesChanged();
}

// Replaces the object's contents with the record at offset rec. On false the object may be partly
// filled; events read so far stay in its tables and are deleted by the next Reset.
bool CObject::Load(GameDataReader& r, uint32_t rec, int format, int32_t maxEventNumber)
{
    Reset();
    uint64_t at = rec;
    // The eight words of the record that every format has.
    if (!r.TakeCopy(32)) return false;
    uint32_t spriteWord = r.U32(at + 4);
    // With bits 28 to 30 clear the top bit is dropped; otherwise the word is kept as a signed
    // number. So 0x80000005 becomes 5, and 0xFFFFFFFF stays -1.
    sprite = (spriteWord & 0x70000000u) == 0 ? int32_t(spriteWord & 0x7FFFFFFFu) : int32_t(spriteWord);
    if (r.I32(at + 8)) flags |= OBJECT_FLAG_VISIBLE; else flags &= ~OBJECT_FLAG_VISIBLE;
    if (r.I32(at + 12)) flags |= OBJECT_FLAG_SOLID; else flags &= ~OBJECT_FLAG_SOLID;
    depth = r.I32(at + 16);
    if (r.I32(at + 20)) flags |= OBJECT_FLAG_PERSISTENT; else flags &= ~OBJECT_FLAG_PERSISTENT;
    parent = r.I32(at + 24);
    mask = r.I32(at + 28);

    usesPhysics = false;
    pointCount = 0;
    free(points);
    // Cleared at once, so that an early return below leaves no freed pointer for the destructor.
    points = nullptr;
    uint64_t block = at + 32;
    if (format >= 6) {
        usesPhysics = r.I32(at + 32) != 0;
        sensor = r.I32(at + 36) != 0;
        shape = r.I32(at + 40);
        density = r.F32(at + 44);
        restitution = r.F32(at + 48);
        group = r.I32(at + 52);
        linearDamping = r.F32(at + 56);
        angularDamping = r.F32(at + 60);
        int32_t count = r.I32(at + 64);
        uint64_t pointsAt = at + 68;
        // From format 9 on, three more words sit between the count and the points, moving the
        // points from offset 68 to 80. Older records get fixed values instead.
        if (format >= 9) {
            friction = r.F32(at + 68);
            awake = r.I32(at + 72) != 0;
            kinematic = r.I32(at + 76) != 0;
            pointsAt = at + 80;
        } else {
            friction = 0.2f;
            awake = true;
            kinematic = false;
        }
        // A point is two 4-byte floats, so 3 points need 24 bytes. The range is checked before
        // anything is allocated, and the message is added only if the reader has not failed
        // already.
        if (count < 0 || !r.Check(pointsAt, uint64_t(count) * 8)) {
            if (!r.Failed()) r.Fail("object %d: bad physics point count %d", index, count);
            return false;
        }
        if (!r.TakeCopy(uint64_t(count) * 8)) return false;
        if (count > 0) {
            points = static_cast<float*>(malloc(size_t(count) * 8));
            for (int32_t i = 0; i < count * 2; ++i) points[i] = r.F32(pointsAt + uint64_t(i) * 4);
        }
        pointCount = count;
        block = pointsAt + uint64_t(count) * 8;
    }

    // Event block: number of type lists, then their offsets; only the first 12 are read.
    int32_t typeLists = r.ListCount(block, 4, r.Size());
    if (r.Failed()) return false;
    for (int32_t type = 0; type < std::min(typeLists, EVENT_TYPE_COUNT); ++type) {
        uint32_t list = r.ListEntry(block, type);
        int32_t entries = r.ListCount(list, 4, r.Size());
        // Each event costs its entry word and its number word.
        if (!r.TakeCopy(uint64_t(entries) * 8)) return false;
        for (int32_t e = 0; e < entries && !r.Failed(); ++e) {
            uint32_t entry = r.ListEntry(list, e);
            int32_t number = r.I32(entry);
            if (r.Failed()) return false;
            // An event table is grown to number + 1 slots, so the number must be sane.
            if (number < 0 || number >= maxEventNumber)
                return r.Fail("object %d: event number %d of type %d is out of range", index, number, type);
            ObjectEventTable& table = events[type];
            // One more than the highest number, not the number of events: events 0 and 7 give 8.
            // ChainEventTypes relies on this.
            table.count = std::max(table.count, number + 1);
            // A number listed twice loads into the same event. Because the event is stored before
            // it loads, a failed load still leaves it owned by the table.
            CEvent*& event = table.events[number];
            if (!event) event = new CEvent();
            if (!event->Load(r, entry + 4)) return false;
        }
    }
    return !r.Failed();
}

// An event without code counts as absent, which lets the chain searches go on to a parent's. The
// type is used as an index unchecked, so callers must check it first.
CEvent* CObject::OwnEvent(int type, int number) const
{
    const ObjectEventTable& table = events[type];
    auto found = table.events.find(number);
    CEvent* event = found == table.events.end() ? nullptr : found->second;
    return (event && event->HasCode()) ? event : nullptr;
}

CEvent* CObject::GetEvent(int type, int number)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) {
        Error_Report("Invalid event argument", true);
        return nullptr;
    }
    return OwnEvent(type, number);
}

// The search of the event dispatch: own table, then up the parent chain. The walk is bounded
// by the object count so that a parent loop made at run time cannot hang it.
static CEvent* FindUpChain(CObject* start, int type, int number)
{
    CObject* object = start;
    for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
        if (CEvent* event = object->GetEvent(type, number)) return event;
        if (object->parent < 0) break;
        object = Object_Get(object->parent);
    }
    return nullptr;
}

// For collisions, number is the other object's index, and the other's ancestors are tried after
// it. If A has parent P and B has parent Q, A against B tries A-B, P-B, A-Q and P-Q in that order.
CEvent* CObject::FindEvent(int type, int number)
{
    if (CEvent* event = FindUpChain(this, type, number)) return event;
    if (type == EVENT_COLLISION) {
        CObject* other = Object_Get(number);
        for (int32_t steps = 0; other && other->parent >= 0 && steps <= g_ObjectCount; ++steps) {
            int32_t ancestor = other->parent;
            other = Object_Get(ancestor);
            if (!other) break;
            if (CEvent* event = FindUpChain(this, type, ancestor)) return event;
        }
    }
    return nullptr;
}

// Bad arguments give false without the report GetEvent makes. The other object's ancestors are not
// tried for collisions, so FindEvent can find an event where this gives false.
bool CObject::HasEvent(int type, int number)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) return false;
    CObject* object = this;
    for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
        if (object->OwnEvent(type, number)) return true;
        if (object->parent < 0) break;
        object = Object_Get(object->parent);
    }
    return false;
}

bool CObject::HasAncestor(int objectIndex)
{
    int32_t at = parent;
    for (int32_t steps = 0; at >= 0 && steps <= g_ObjectCount; ++steps) {
        if (at == objectIndex) return true;
        CObject* object = Object_Get(at);
        if (!object) break;
        at = object->parent;
    }
    return false;
}

// The walk starts at this object, so its own instancesWithDescendants includes the instance too.
// RemoveInstance walks the same parentObject chain, so a link changed in between must go through
// Object_SetParent.
void CObject::AddInstance(CInstance* instance)
{
    instances.Append(instance);
    CObject* object = this;
    for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
        object->instancesWithDescendants.Append(instance);
        object = object->parentObject;
    }
}

void CObject::RemoveInstance(CInstance* instance)
{
    instances.Remove(instance);
    CObject* object = this;
    for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
        object->instancesWithDescendants.Remove(instance);
        object = object->parentObject;
    }
}

void Object_SetParent(CObject* object, CObject* parent)
{
    auto chainFrom = [](CObject* from) {
        std::vector<CObject*> chain;
        for (int32_t steps = 0; from && steps <= g_ObjectCount; ++steps, from = from->parentObject)
            chain.push_back(from);
        return chain;
    };
    auto without = [](const std::vector<CObject*>& chain, const std::vector<CObject*>& other) {
        std::vector<CObject*> rest;
        for (CObject* o : chain)
            if (std::find(other.begin(), other.end(), o) == other.end()) rest.push_back(o);
        return rest;
    };
    // Ancestors in both chains keep the instances where they are, in the order they joined.
    const std::vector<CObject*> before = chainFrom(object->parentObject), after = chainFrom(parent);
    // Moving from chain P, G to chain Q, G leaves P, joins Q and does not touch G. With a null
    // parent nothing joins.
    const std::vector<CObject*> leaving = without(before, after), joining = without(after, before);
    object->parent = parent ? parent->index : -1;
    object->parentObject = parent;
    // This list is read while the ancestors' lists change, so the walk relies on object itself
    // being in neither chain.
    for (ObjectInstanceNode* node = object->instancesWithDescendants.first; node; node = node->next) {
        for (CObject* ancestor : leaving) ancestor->instancesWithDescendants.Remove(node->element);
        for (CObject* ancestor : joining) ancestor->instancesWithDescendants.Append(node->element);
    }
}

// Empties only this object's two lists; ancestors go on listing the same instances.
void CObject::ClearInstanceLists()
{
    instances.Clear();
    instancesWithDescendants.Clear();
}

bool CObject::Compile()
{
    for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
        for (auto& [number, event] : events[type].events)
            if (event && !event->Compile()) return false;
    }
    return true;
}

// Rebuilding sets count to 0 but keeps the capacity, so the array is reallocated only when it
// outgrows its earlier size.
static void AppendObject(ObjectEventEntry& entry, int32_t object)
{
    if (entry.count == entry.capacity) {
        entry.capacity += 5;
        entry.objects = static_cast<int32_t*>(realloc(entry.objects, size_t(entry.capacity) * 4));
    }
    entry.objects[entry.count++] = object;
}

// For each object index, the event types that it or an ancestor has any table entry for: an
// object without one can have no event of that type, own or inherited, so the full search
// below skips it.
static std::vector<uint16_t> ChainEventTypes(int32_t* highestNumber)
{
    std::vector<uint16_t> types(size_t(g_ObjectCount > 0 ? g_ObjectCount : 0), 0);
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* object = Object_Get(i);
        for (int32_t steps = 0; object && steps <= g_ObjectCount; ++steps) {
            for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
                if (object->events[type].count == 0) continue;
                // One bit per event type. Entries without code count too, so a set bit only means
                // that FindEvent is worth asking.
                types[size_t(i)] |= uint16_t(1u << type);
                highestNumber[type] = std::max(highestNumber[type], object->events[type].count - 1);
            }
            if (object->parent < 0) break;
            object = Object_Get(object->parent);
        }
    }
    return types;
}

// Objects land in each entry in ascending index order. The collision pairs hold object pointers,
// so the lists need building again after objects are freed as well as after events or parents
// change.
void Object_BuildEventLists()
{
    // Key codes run to 255 so that every key can have keyboard, press and release objects.
    static const struct { int type; int last; } ranges[] = {
        {EVENT_ALARM, 12}, {EVENT_STEP, 16}, {EVENT_KEYBOARD, 255}, {EVENT_MOUSE, 128},
        {EVENT_OTHER, 128}, {EVENT_KEYPRESS, 255}, {EVENT_KEYRELEASE, 255},
    };
    int32_t highest[EVENT_TYPE_COUNT] = {};
    std::vector<uint16_t> chainTypes = ChainEventTypes(highest);
    for (const auto& range : ranges) {
        // Entries above the highest number now in use are emptied too, as the loop below would not
        // reach them.
        for (ObjectEventEntry& entry : Object_Lists.entries[range.type]) entry.count = 0;
        // If the highest keyboard event in use is 40, the loop stops at 40 and not at 255.
        int last = std::min(range.last, int(highest[range.type]));
        for (int number = 0; number <= last; ++number) {
            for (int32_t i = 0; i < g_ObjectCount; ++i) {
                if (!(chainTypes[size_t(i)] & (1u << range.type))) continue;
                CObject* object = Object_Get(i);
                if (object && object->FindEvent(range.type, number))
                    AppendObject(Object_Lists.entries[range.type][number], i);
            }
        }
    }
    std::vector<CollisionPair>& pairs = Object_Lists.collisionPairs;
    pairs.clear();
    std::set<std::pair<int32_t, int32_t>> listed;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* a = Object_Get(i);
        if (!a || !(chainTypes[size_t(i)] & (1u << EVENT_COLLISION))) continue;
        for (int32_t j = 0; j < g_ObjectCount; ++j) {
            CObject* b = Object_Get(j);
            // FindEvent covers ancestors on both sides, so an inherited handler lists a pair too.
            // Once (2, 5) is stored, meeting (5, 2) adds nothing.
            if (!b || !a->FindEvent(EVENT_COLLISION, j)) continue;
            // Each unordered pair once, in the order it was first met.
            if (listed.insert({std::min(i, j), std::max(i, j)}).second) pairs.push_back({i, j, a, b});
        }
    }
}

void ObjectLists_Free()
{
    for (auto& type : Object_Lists.entries) {
        for (ObjectEventEntry& entry : type) {
            free(entry.objects);
            // Resets count and capacity along with the pointer, so a later append starts from a
            // fresh allocation.
            entry = ObjectEventEntry{};
        }
    }
    Object_Lists.collisionPairs.clear();
    Object_Lists.collisionPairs.shrink_to_fit();
}

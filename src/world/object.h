// CObject: the template of instances, with its twelve event tables and instance lists.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

struct CEvent;
struct CInstance;
class GameDataReader;

constexpr int EVENT_TYPE_COUNT = 12;
enum EventType : int {
    EVENT_CREATE = 0, EVENT_DESTROY = 1, EVENT_ALARM = 2, EVENT_STEP = 3, EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5, EVENT_MOUSE = 6, EVENT_OTHER = 7, EVENT_DRAW = 8, EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10, EVENT_TRIGGER = 11,
};

constexpr uint32_t OBJECT_FLAG_SOLID = 1;
constexpr uint32_t OBJECT_FLAG_VISIBLE = 2;
constexpr uint32_t OBJECT_FLAG_PERSISTENT = 4;

// The instance lists an object keeps: {first, last, count}, nodes {next, previous, element};
// the lists do not own their instances. Every node also sits on a chain of the nodes that hold
// the same instance (CInstance::objectNodes), so an instance leaves a list without a search.
struct ObjectInstanceList;
struct ObjectInstanceNode {
    ObjectInstanceNode* next;
    ObjectInstanceNode* previous;
    CInstance* element;
    ObjectInstanceList* list;
    ObjectInstanceNode* nextOfInstance;
};
struct ObjectInstanceList {
    ObjectInstanceNode* first = nullptr;
    ObjectInstanceNode* last = nullptr;
    int32_t count = 0;

    ObjectInstanceList() = default;
    ~ObjectInstanceList() { Clear(); }
    ObjectInstanceList(const ObjectInstanceList&) = delete;
    ObjectInstanceList& operator=(const ObjectInstanceList&) = delete;

    void Append(CInstance* instance);
    bool Remove(CInstance* instance);  // the node holding it
    void Unlink(ObjectInstanceNode* node);
    void Clear();
};

// Collision numbers are object indices: the table holds the numbers it has, not a slot for
// every number below the highest, or each object colliding with the last of many objects
// would take a slot per object.
struct ObjectEventTable {
    int32_t count = 0;                // one more than the highest number stored
    std::map<int32_t, CEvent*> events;  // by event number; an event may be null
};

struct CObject {
    uint32_t flags = OBJECT_FLAG_VISIBLE;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parent = -1;
    int32_t mask = -1;
    char* name = nullptr;
    int32_t index;

    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 0;
    int32_t group = 0;
    float density = 0, restitution = 0, linearDamping = 0, angularDamping = 0, friction = 0;
    bool awake = false;
    bool kinematic = false;
    int32_t pointCount = 0;
    float* points = nullptr;          // pointCount pairs (x, y)

    CObject* parentObject = nullptr;
    ObjectEventTable events[EVENT_TYPE_COUNT];
    ObjectInstanceList instances;
    ObjectInstanceList instancesWithDescendants;

    explicit CObject(int32_t objectIndex);
    virtual ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    void Reset();
    // Fills the object from its OBJT record at a file offset, for the given format version.
    // `maxEventNumber` bounds the event numbers a record may carry. False (with the failure in
    // the reader) when the record does not hold together.
    bool Load(GameDataReader& reader, uint32_t recordOffset, int formatVersion, int32_t maxEventNumber);
    void SetName(const char* text);
    void TakeName(char* text);

    CEvent* GetEvent(int type, int number);
    CEvent* FindEvent(int type, int number);
    bool HasEvent(int type, int number);
    bool HasAncestor(int objectIndex);
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();
    bool Compile();

    bool Solid() const { return flags & OBJECT_FLAG_SOLID; }
    bool Visible() const { return flags & OBJECT_FLAG_VISIBLE; }
    bool Persistent() const { return flags & OBJECT_FLAG_PERSISTENT; }

private:
    CEvent* OwnEvent(int type, int number) const;
};

// Object_Lists: per (event type, event number) the objects that have or inherit code for it,
// and the object pairs with collision events. Valid from game start on.
struct ObjectEventEntry {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* objects = nullptr;
};
struct CollisionPair {
    int32_t first, second;
    CObject* firstObject;
    CObject* secondObject;
};
struct ObjectListsState {
    ObjectEventEntry entries[EVENT_TYPE_COUNT][256];
    std::vector<CollisionPair> collisionPairs;
};
extern ObjectListsState Object_Lists;

void Object_BuildEventLists();
void ObjectLists_Free();

// Gives an object a new parent (null: none) at run time. The instances on its own-and-descendants
// list leave the lists of its old ancestors and join those of the new ones, so that targets
// naming an ancestor find the instances already made as they find those made from now on. The
// event lists are left to the caller.
void Object_SetParent(CObject* object, CObject* parent);

// Where a walk of a list of object indices goes on after visiting the object at `at`. Event
// code run by the visit may have rebuilt the lists (object_event_clear, object_set_parent), so
// the walk resumes after the visited object by index (the lists are in ascending order): no
// object is walked twice, and none listed when the walk reaches it is passed over.
inline int32_t ObjectList_Next(const int32_t* objects, int32_t count, int32_t at, int32_t visited)
{
    if (at < count && objects[at] == visited) return at + 1;
    return int32_t(std::upper_bound(objects, objects + count, visited) - objects);
}

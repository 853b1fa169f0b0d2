// The object table: every CObject by object index, and the object count.
#pragma once
#include <cstdint>

struct CObject;
class GameDataReader;

struct ObjectTableNode {
    ObjectTableNode* previous;
    ObjectTableNode* next;
    int32_t index;
    CObject* object;
};
struct ObjectTableBucket {
    ObjectTableNode* first;
    ObjectTableNode* last;
};
// 512 buckets (bucket = index & 511); a bucket keeps its nodes in insertion order, so up to
// 512 objects iterate in ascending index order.
struct ObjectTableHash {
    ObjectTableBucket* buckets;
    int32_t mask;
    int32_t count;
};
struct ObjectTableIterator {
    int32_t bucket = 0;
    ObjectTableNode* node = nullptr;
    ObjectTableHash* table = nullptr;
};

extern ObjectTableHash* ObjectTable;
// Object indices in use: 0 .. g_ObjectCount - 1 (deleted indices leave holes).
extern int32_t g_ObjectCount;
// The object whose events are being prepared (the error reporter names it); -1 none.
extern int32_t g_PreparingObject;

void ObjectTable_Init();
// Starts an iterator at the table's first object; ObjectTable_IterNext moves on.
ObjectTableIterator ObjectTable_Begin();
CObject* ObjectTable_IterSeek(ObjectTableIterator& it);
CObject* ObjectTable_IterNext(ObjectTableIterator& it);

CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_Find(const char* name);
// To be called whenever an object's name changes, for Object_Find.
void ObjectTable_NamesChanged();
int32_t Object_Add();
bool Object_Delete(int32_t index);
// mode 1 deletes the object, 2 frees the memory only, 3 destructs and frees; others leave it.
bool ObjectTable_Remove(int32_t index, int mode);
void ObjectTable_Clear(int mode);
void ObjectTable_Insert(int32_t index, CObject* object);
void ObjectTable_LinkParents();
void ObjectTable_ClearInstanceLists();

// The OBJT chunk reader (body at a file offset); false when the chunk does not hold together
// or an object's parent chain loops.
bool Object_Load(GameDataReader& reader, uint32_t body, uint32_t length);
bool Object_Prepare();
void ObjectTable_Free();

// The engine's small generic containers: an integer-keyed hash, a pointer list and a doubly
// linked list. None of them shrinks or rehashes; their memory comes from the engine allocator.
#pragma once
#include "core/memory.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

// How Clear and Remove treat the elements they drop.
enum ContainerFreeMode : int {
    CONTAINER_KEEP = 0,
    CONTAINER_DELETE = 1,         // delete (through a virtual destructor where there is one)
    CONTAINER_FREE = 2,           // MemFree only
    CONTAINER_DESTRUCT_FREE = 3,  // run the destructor, then MemFree
};

namespace container_detail {
template <typename T> void Release(T* element, int mode)
{
    if (!element) return;
    switch (mode) {
    case CONTAINER_DELETE: delete element; break;
    case CONTAINER_FREE: MemFree(element); break;
    case CONTAINER_DESTRUCT_FREE:
        element->~T();
        MemFree(element);
        break;
    default: break;
    }
}
}

template <typename T> struct HashNode {
    HashNode* previous;
    HashNode* next;
    int32_t key;
    T* value;
};

// Buckets addressed by key AND mask, each a chain in insertion order. Duplicate keys are not
// checked: a lookup finds the first node inserted with the key.
template <typename T> struct Hash {
    struct Bucket {
        HashNode<T>* first;
        HashNode<T>* last;
    };
    Bucket* buckets = nullptr;
    int32_t mask = -1;
    int32_t count = 0;

    constexpr Hash() = default;
    explicit Hash(int32_t bucketCount) { Init(bucketCount); }
    ~Hash() { Free(CONTAINER_KEEP); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // bucketCount must be a power of two.
    void Init(int32_t bucketCount)
    {
        buckets = static_cast<Bucket*>(MemAlloc(sizeof(Bucket) * size_t(bucketCount), __FILE__, __LINE__, true));
        mask = bucketCount - 1;
        count = 0;
    }
    int32_t BucketCount() const { return mask + 1; }

    void Insert(int32_t key, T* value)
    {
        auto* node = static_cast<HashNode<T>*>(MemAlloc(sizeof(HashNode<T>), __FILE__, __LINE__, true));
        Bucket& b = buckets[key & mask];
        node->previous = b.last;
        node->next = nullptr;
        node->key = key;
        node->value = value;
        if (b.last) b.last->next = node;
        else b.first = node;
        b.last = node;
        count++;
    }

    HashNode<T>* FindNode(int32_t key) const
    {
        if (!buckets) return nullptr;
        for (HashNode<T>* n = buckets[key & mask].first; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }
    T* Find(int32_t key) const
    {
        HashNode<T>* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    // Unlinks and frees the first node with the key; its value is released by mode.
    bool Remove(int32_t key, int mode = CONTAINER_KEEP)
    {
        HashNode<T>* n = FindNode(key);
        if (!n) return false;
        Bucket& b = buckets[key & mask];
        if (n->previous) n->previous->next = n->next;
        else b.first = n->next;
        if (n->next) n->next->previous = n->previous;
        else b.last = n->previous;
        T* value = n->value;
        MemFree(n);
        count--;
        container_detail::Release(value, mode);
        return true;
    }

    // Frees every node, releasing the values by mode; the buckets stay, empty.
    void Clear(int mode)
    {
        if (!buckets) return;
        for (int32_t i = 0; i <= mask; i++) {
            HashNode<T>* n = buckets[i].first;
            while (n) {
                HashNode<T>* next = n->next;
                T* value = n->value;
                MemFree(n);
                container_detail::Release(value, mode);
                n = next;
            }
            buckets[i].first = buckets[i].last = nullptr;
        }
        count = 0;
    }

    // Clear, then give the bucket array back.
    void Free(int mode)
    {
        Clear(mode);
        MemFree(buckets);
        buckets = nullptr;
        mask = -1;
    }
};

template <typename T> struct HashIterator {
    int32_t bucket = 0;
    HashNode<T>* node = nullptr;
    Hash<T>* hash = nullptr;
};

// From the iterator's bucket upwards, the first node of the first non-empty bucket; its value,
// or null with bucket -1 when none is left.
template <typename T> T* HashIterator_Seek(HashIterator<T>& it)
{
    if (it.hash && it.hash->buckets && it.bucket >= 0) {
        for (; it.bucket <= it.hash->mask; it.bucket++) {
            if (HashNode<T>* n = it.hash->buckets[it.bucket].first) {
                it.node = n;
                return n->value;
            }
        }
    }
    it.bucket = -1;
    it.node = nullptr;
    return nullptr;
}

template <typename T> T* HashIterator_Begin(Hash<T>* hash, HashIterator<T>& it)
{
    it.hash = hash;
    it.bucket = 0;
    it.node = nullptr;
    return HashIterator_Seek(it);
}

// The next node of the chain, or the first of the next non-empty bucket.
template <typename T> T* HashIterator_Next(HashIterator<T>& it)
{
    if (!it.node) return nullptr;
    if (it.node->next) {
        it.node = it.node->next;
        return it.node->value;
    }
    it.bucket++;
    return HashIterator_Seek(it);
}

// A list of pointers that doubles its capacity when full.
template <typename T> struct List {
    T** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    constexpr List() = default;
    ~List() { Free(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    void Init(int32_t initialCapacity)
    {
        Free();
        items = static_cast<T**>(MemAlloc(sizeof(T*) * size_t(initialCapacity), __FILE__, __LINE__, true));
        capacity = initialCapacity;
        count = 0;
    }
    // The index of the pointer, appending it when it is not in the list yet.
    int32_t AddUnique(T* p)
    {
        if (count >= capacity) Grow();
        for (int32_t i = 0; i < count; i++)
            if (items[i] == p) return i;
        items[count] = p;
        return count++;
    }
    int32_t Add(T* p)
    {
        if (count >= capacity) Grow();
        items[count] = p;
        return count++;
    }
    int32_t IndexOf(const T* p) const
    {
        for (int32_t i = 0; i < count; i++)
            if (items[i] == p) return i;
        return -1;
    }
    void Clear() { count = 0; }
    void Free()
    {
        MemFree(items);
        items = nullptr;
        capacity = count = 0;
    }

private:
    void Grow()
    {
        int32_t grown = capacity > 0 ? capacity * 2 : 32;
        MemReallocInPlace(items, sizeof(T*) * size_t(grown), __FILE__, __LINE__);
        capacity = grown;
    }
};

// The engine's doubly linked list of elements.
template <typename T> struct SLinkedList {
    struct Node {
        Node* next;
        Node* previous;
        T* element;
    };
    Node* first = nullptr;
    Node* last = nullptr;
    int32_t count = 0;

    constexpr SLinkedList() = default;
    ~SLinkedList() { Clear(CONTAINER_KEEP); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    Node* Append(T* element)
    {
        auto* n = static_cast<Node*>(MemAlloc(sizeof(Node), __FILE__, __LINE__, true));
        n->element = element;
        n->previous = last;
        n->next = nullptr;
        if (last) last->next = n;
        else first = n;
        last = n;
        count++;
        return n;
    }

    Node* FindNode(const T* element) const
    {
        for (Node* n = first; n; n = n->next)
            if (n->element == element) return n;
        return nullptr;
    }

    // Unlinks and frees the first node that holds the element (the element itself is kept).
    bool Remove(const T* element)
    {
        Node* n = FindNode(element);
        if (!n) return false;
        Unlink(n);
        return true;
    }
    void Unlink(Node* n)
    {
        if (n->previous) n->previous->next = n->next;
        else first = n->next;
        if (n->next) n->next->previous = n->previous;
        else last = n->previous;
        MemFree(n);
        count--;
    }

    // Empties the list, releasing the elements by mode (1 delete, 2 free, others keep).
    void Clear(int mode)
    {
        Node* n = first;
        first = last = nullptr;
        count = 0;
        while (n) {
            Node* next = n->next;
            T* element = n->element;
            MemFree(n);
            if (mode == CONTAINER_DELETE || mode == CONTAINER_FREE) container_detail::Release(element, mode);
            n = next;
        }
    }
};

// The position of the first NUL within the limit, or the limit when there is none.
inline size_t String_BoundedLength(const char* bytes, size_t limit)
{
    const void* nul = memchr(bytes, 0, limit);
    return nul ? size_t(static_cast<const char*>(nul) - bytes) : limit;
}

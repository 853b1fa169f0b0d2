// Enumeration of an object's property names: for-in, the key functions of Object, JSON and the
// debugger's object view all walk objects with one iterator.
//
// Order for one object: its value slots from slot 2 up, its elements from 0 up, its named
// properties bucket by bucket (bucket = CRC32 of the name & 63) and newest first inside a
// bucket; then the prototype levels the same way.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>
#include "core/value.h"

struct ZLObjectBase;

struct PropertyIterator {
    PropertyIterator() = default;
    ~PropertyIterator();
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;

    ZLObjectBase* object = nullptr;
    int32_t phase = 3;        // 0 value slots, 1 elements, 2 named properties, 3 done
    int32_t index = 0;
    int32_t filter = 0;       // 1: enumerable properties only; 0: all
    bool walkPrototypes = false;
    bool includeInternal = false;
    ZLObjectBase* origin = nullptr;
    PropertyIterator* prototype = nullptr;

    void Init(ZLObjectBase* object, int32_t filter);
    // One raw entry of this level: name (counted) and value (a counted copy).
    bool Step(RValue& name, RValue& value);
    // The next name that passes the filters, across the levels; false when there are none.
    bool Next(RValue& name);

private:
    // The named properties' keys, taken when the walk reaches them: a property deleted before
    // its turn is looked up again and not found, and no node pointer is ever kept.
    std::vector<RValue> m_keys;
    size_t m_keyAt = 0;
    bool m_keysTaken = false;
    // Prototype levels made so far by this walk.
    int32_t m_levels = 0;
    // Names already listed at a nearer level, shared by every level of one enumeration.
    std::shared_ptr<std::unordered_set<std::string>> m_listed;
    void TakeKeys();
    void ReleaseKeys();
    bool Shadowed(const char* name) const;
};

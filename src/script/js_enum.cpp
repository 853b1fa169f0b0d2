#include "script/js_enum.h"
#include <cstdio>
#include <cstring>
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/js_array.h"
#include "script/js_object.h"
#include "world/script_object.h"

namespace {

// How far a walk along prototypes goes, as the property reads go: a chain a script made
// cyclic (or endless) ends there too.
constexpr int32_t kMaxPrototypes = 10000;

}  // namespace

PropertyIterator::~PropertyIterator()
{
    ReleaseKeys();
    delete prototype;
}

void PropertyIterator::ReleaseKeys()
{
    for (RValue& key : m_keys) Value_Release(key);
    m_keys.clear();
    m_keyAt = 0;
}

void PropertyIterator::Init(ZLObjectBase* o, int32_t f)
{
    ReleaseKeys();
    delete prototype;
    prototype = nullptr;
    object = o;
    filter = f;
    index = 2;
    walkPrototypes = includeInternal = false;
    origin = nullptr;
    m_keysTaken = false;
    m_levels = 0;
    phase = o && o->slotCount > 0 ? 0 : 2;
    if (!o) phase = 3;
    if (!m_listed) m_listed = std::make_shared<std::unordered_set<std::string>>();
}

void PropertyIterator::TakeKeys()
{
    m_keysTaken = true;
    if (!object || !object->vars) return;
    // Buckets in ascending order, each chain newest first.
    object->vars->ForEachInOrder([this](const VariableListNode* node) {
        RValue key;
        Value_CopyInto(key, node->key);
        m_keys.push_back(key);
    });
}

bool PropertyIterator::Step(RValue& name, RValue& value)
{
    for (;;) {
        switch (phase) {
        case 0:
            if (index >= object->slotCount) {
                phase = object->slotCount >= 2 ? 1 : 2;
                index = 0;
                continue;
            }
            {
                const int32_t slot = index++;
                const char* slotName = Variable_GetName(nullptr, -1, VARIABLE_USER_BASE + slot);
                if (!slotName) continue;
                Value_SetString(name, slotName);
                Value_Release(value);
                Value_CopyInto(value, object->slots[slot]);
                return true;
            }
        case 1: {
            // The store is fetched again each step: a script may have shrunk or replaced it.
            ZLObjectBase* store = JS_ElementStoreOf(object);
            if (!store || index >= store->slotCount) {
                phase = 2;
                continue;
            }
            char text[16];
            snprintf(text, sizeof text, "%d", index);
            Value_SetString(name, text);
            Value_Release(value);
            Value_CopyInto(value, store->slots[index]);
            ++index;
            return true;
        }
        case 2: {
            if (!m_keysTaken) TakeKeys();
            if (m_keyAt >= m_keys.size()) {
                phase = 3;
                ReleaseKeys();
                continue;
            }
            const RValue& key = m_keys[m_keyAt++];
            VariableListNode* node = object->vars ? object->vars->FindByValue(key) : nullptr;
            if (!node) continue;   // deleted before its turn
            Value_Release(name);
            Value_CopyInto(name, key);
            Value_Release(value);
            Value_CopyInto(value, node->value);
            return true;
        }
        default: return false;
        }
    }
}

bool PropertyIterator::Shadowed(const char* name) const
{
    if (m_listed->count(name)) return true;
    // A property of a nearer object hides this one, whether or not it is listed itself.
    int32_t depth = 0;
    for (ZLObjectBase* at = origin; at && at != object && depth < kMaxPrototypes; at = JS_PrototypeOf(at), ++depth) {
        if (VariableListNode* node = JS_FindNode(at, name); node && Value_Kind(node->value) != VALUE_UNSET) return true;
        RValue own = Value_Unset();
        JS_GetOwnProperty(at, own, name);
        const bool found = Value_Kind(own) != VALUE_UNSET;
        Value_Release(own);
        if (found) return true;
    }
    return false;
}

bool PropertyIterator::Next(RValue& name)
{
    RValue candidate = Value_Unset();
    RValue value = Value_Unset();
    while (phase != 3 && Step(candidate, value)) {
        const char* text = Value_GetCString(candidate);
        bool skip = Value_Kind(value) == VALUE_UNSET;
        if (!skip && text && !includeInternal && strlen(text) > 2 && text[0] == '[' && text[1] == '[') skip = true;
        if (!skip && (filter & 1) && !(value.flags & uint32_t(filter))) skip = true;
        if (!skip && text && origin && Shadowed(text)) skip = true;
        if (!skip && text && m_listed->count(text)) skip = true;
        if (skip) continue;
        if (text) m_listed->insert(text);
        Value_Release(value);
        Value_Release(name);
        name = candidate;
        return true;
    }
    Value_Release(candidate);
    Value_Release(value);
    phase = 3;
    if (!walkPrototypes) return false;
    // One prototype level at a time, the next made when the current one is exhausted: the
    // levels never nest, so a long chain costs no stack, and the walk stops where a read does.
    for (ZLObjectBase* from = object;;) {
        if (prototype) {
            if (prototype->Next(name)) return true;
            from = prototype->object;
            delete prototype;
            prototype = nullptr;
        }
        ZLObjectBase* next = ++m_levels < kMaxPrototypes ? JS_PrototypeOf(from) : nullptr;
        if (!next) {
            // Stays exhausted: a further call must not make a new prototype iterator.
            walkPrototypes = false;
            return false;
        }
        prototype = new PropertyIterator();
        prototype->m_listed = m_listed;
        prototype->Init(next, filter);
        prototype->includeInternal = includeInternal;
        prototype->origin = origin ? origin : object;
    }
}

// Freeing things that hold things of their own kind (arrays inside arrays, lists marked inside
// lists) without a nested call per level: a chain of any length frees with a flat stack.
#pragma once
#include <vector>

// Frees `item` with `free`; an item that freeing it frees in turn (a nested call of the same
// site on this thread) waits on a list and is freed by the outermost call, one after another.
// Each call site (each `Free` type) keeps its own list.
template <typename T, typename Free>
void FreeUnnested(T item, Free free)
{
    thread_local std::vector<T> t_waiting;
    thread_local bool t_freeing = false;
    if (t_freeing) {
        t_waiting.push_back(item);
        return;
    }
    t_freeing = true;
    for (;;) {
        free(item);
        if (t_waiting.empty()) break;
        item = t_waiting.back();
        t_waiting.pop_back();
    }
    t_freeing = false;
}

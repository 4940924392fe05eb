// PerfCounter: the registry of named profiling counters arranged as a call
// tree.
#pragma once

#include <cstdint>
#include <functional>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"

template <class K, class V, class Less>
class Map;

// A named profiling counter in the global list of counters, with the calls
// made under it to other counters. The engine keeps a few; nothing in it
// measures into them.
class PerfCounter : public ListNode<PerfCounter> {
public:
    // A call into a child counter: made, it is stamped with the
    // high-resolution performance counter.
    struct ChildCallInfo {
        ChildCallInfo();
        uint64_t mStamp;
        uint64_t mTime = 0;
    };

    // Linked at the head of the global list.
    explicit PerfCounter(const char* name);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    // Test double's entry: the engine never calls this; tests read a counter's name.
    const String& GetName() const { return mName; }
    // The child's entry, created when absent.
    // Specified with no engine user named (the child-call map; nothing measures into it).
    ChildCallInfo& GetChildCall(PerfCounter* child);
    // Walks the children in key order, recursively, indenting by 4 per
    // level; prints nothing in this engine.
    // Specified with no engine user named (the report walk).
    void Report() const;
    // The map of the calls made into children (the described
    // Map<PerfCounter*, ChildCallInfo>), or null before the first.
    // Test double's entry: the engine never calls this; tests read a counter's child-call map.
    const Map<PerfCounter*, ChildCallInfo, std::less<PerfCounter*>>* GetChildCalls() const;

    // Test double's entry: the engine never calls this; tests walk the counter list.
    static PerfCounter* GetFirst();
    // The first counter of the list with that name, or null.
    // Test double's entry: the engine never calls this; tests look a counter up.
    static PerfCounter* Find(const char* name);
    // Test double's entry: the engine never calls this; tests walk the counter list.
    PerfCounter* GetNext() const { return mpNext; }  // the list hook's
    // Test double's entry: the engine never calls this; tests read the counter count.
    static int32_t GetCount();
    // The root counter "top".
    // Test double's entry: the engine never calls this; tests read the root counter.
    static PerfCounter& GetTop();

private:
    struct Children;

    uint64_t mValue = 0;
    String mName;
    uint64_t mValue2 = 0;
    Children* mpChildren;
};

// PerfCounter: the global list of counters and their child-call maps.
#include "gameengine/meta/system/types/perfcounter.h"

#include "gameengine/meta/system/types/perfcountermeta.h"
#include "platform/os/time.h"

// The described map of the calls into each child counter, by the child's address.
struct PerfCounter::Children {
    Map<PerfCounter*, ChildCallInfo> mCalls;
};

namespace {

// The global list. Constant-initialised, so counters of any unit may link
// themselves during start-up.
constinit LinkedList<PerfCounter> gCounters;

// The indentation of the report walk, and its depth limit: a call tree that
// loops back on itself ends there.
int32_t gIndent = 0;
constexpr int32_t kMaxIndent = 4 * 64;

}  // namespace

// The root, after the list it links into.
static PerfCounter gPerfCounterTop("top");

PerfCounter::ChildCallInfo::ChildCallInfo() : mStamp(uint64_t(os::QueryPerformanceCounter())) {}

PerfCounter::PerfCounter(const char* name) : mName(name), mpChildren(nullptr) { gCounters.AddHead(this); }

PerfCounter::~PerfCounter() {
    gCounters.Remove(this);
    delete mpChildren;
}

PerfCounter::ChildCallInfo& PerfCounter::GetChildCall(PerfCounter* child) {
    if (!mpChildren) mpChildren = new Children();
    return mpChildren->mCalls[child];
}

void PerfCounter::Report() const {
    if (!mpChildren || gIndent >= kMaxIndent) return;
    gIndent += 4;
    for (const auto& [child, info] : mpChildren->mCalls) {
        (void)info;
        if (child) child->Report();
    }
    gIndent -= 4;
}

const Map<PerfCounter*, PerfCounter::ChildCallInfo>* PerfCounter::GetChildCalls() const {
    return mpChildren ? &mpChildren->mCalls : nullptr;
}

PerfCounter* PerfCounter::GetFirst() { return gCounters.GetHead(); }

PerfCounter* PerfCounter::Find(const char* name) {
    for (PerfCounter* c = GetFirst(); c; c = c->GetNext())
        if (c->mName == name) return c;
    return nullptr;
}

int32_t PerfCounter::GetCount() { return gCounters.GetCount(); }

PerfCounter& PerfCounter::GetTop() { return gPerfCounterTop; }

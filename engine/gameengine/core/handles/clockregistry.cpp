// The clock registry: float-second clocks registered under ids from one
// global counter, which handle records name their load times by.
#include "gameengine/core/handles/clockregistry.h"

#include <map>
#include <mutex>

namespace {

// Maps ids to clocks that their owners keep alive, under one lock. A plain clock enters through
// Register, while an ObjCacheStampSource enters itself on construction and leaves on destruction.
// The lock is recursive, so a thread between Lock and Unlock can still call Read or Find.
std::recursive_mutex gClockLock;
struct ClockEntry {
    const std::atomic<float>* mpClock = nullptr;
    ObjCacheStampSource* mpSource = nullptr;
};
std::map<int32_t, ClockEntry> gClocks;
std::atomic<int32_t> gClockCounter{0};

}  // namespace

namespace ClockRegistry {

int32_t Register(const std::atomic<float>* clock) {
    // Adding 1 makes the first id 1, and an unregistered id is not handed out again by the next
    // call.
    const int32_t id = gClockCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    std::lock_guard<std::recursive_mutex> lock(gClockLock);
    gClocks[id] = ClockEntry{clock, nullptr};
    return id;
}

void Unregister(int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(gClockLock);
    gClocks.erase(id);
}

// The caller must hold the lock, through Lock or Read. On false, *seconds is left untouched.
bool ReadLocked(int32_t id, float* seconds) {
    auto it = gClocks.find(id);
    if (it == gClocks.end() || !it->second.mpClock) return false;
    *seconds = it->second.mpClock->load(std::memory_order_relaxed);
    return true;
}

bool Read(int32_t id, float* seconds) {
    std::lock_guard<std::recursive_mutex> lock(gClockLock);
    return ReadLocked(id, seconds);
}

// The lock is released on return, so the pointer is good only while the clock's owner keeps it
// alive.
const std::atomic<float>* Find(int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(gClockLock);
    auto it = gClocks.find(id);
    return it == gClocks.end() ? nullptr : it->second.mpClock;
}

ObjCacheStampSource* FindSource(int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(gClockLock);
    auto it = gClocks.find(id);
    return it == gClocks.end() ? nullptr : it->second.mpSource;
}

void Lock() { gClockLock.lock(); }
void Unlock() { gClockLock.unlock(); }

}  // namespace ClockRegistry

ObjCacheStampSource::ObjCacheStampSource()
    : mId(gClockCounter.fetch_add(1, std::memory_order_relaxed) + 1) {
    std::lock_guard<std::recursive_mutex> lock(gClockLock);
    // The entry points into this object, so the destructor must remove it.
    gClocks[mId] = ClockEntry{&mValue, this};
}

ObjCacheStampSource::~ObjCacheStampSource() { ClockRegistry::Unregister(mId); }

// The clock registry: float-second clocks registered under ids from one
// global counter, which handle records name their load times by.
#pragma once

#include <atomic>
#include <cstdint>

// A stamp source: a float-second value that registers itself under the next
// id of the registry's counter (the first id is 1) for as long as it lives.
// Scenes and the object cache manager embed one; handle records name theirs
// by HandleObjectInfo::mLoadClockId and find it by HandleObjectInfo::GetStampSource.
struct ObjCacheStampSource {
    std::atomic<float> mValue{0.0f};
    int32_t mId = 0;

    ObjCacheStampSource();
    ~ObjCacheStampSource();
    ObjCacheStampSource(const ObjCacheStampSource&) = delete;
    ObjCacheStampSource& operator=(const ObjCacheStampSource&) = delete;
};

// Clocks (float seconds) registered under ids from one global counter.
// Records name theirs by HandleObjectInfo::mLoadClockId.
namespace ClockRegistry {

// Test double's entry: the engine never calls this; tests register a bare clock (stamp sources register themselves).
int32_t Register(const std::atomic<float>* clock);
void Unregister(int32_t id);
// The clock's value; false when the id is not registered.
// Test double's entry: the engine never calls this; tests read a clock (the engine reads under the lock).
bool Read(int32_t id, float* seconds);
// The registry lock, held by the unload queues' ordering passes.
void Lock();
void Unlock();
// Under the lock: the value of a registered clock, or false.
bool ReadLocked(int32_t id, float* seconds);
// The registered clock, or null (looked up under the lock).
// Specified with no engine user named: HandleObjectInfo::GetLoadClock's lookup.
const std::atomic<float>* Find(int32_t id);
// The stamp source registered under the id, or null (under the lock).
// Specified with no engine user named: HandleObjectInfo::GetStampSource's lookup.
ObjCacheStampSource* FindSource(int32_t id);

}  // namespace ClockRegistry

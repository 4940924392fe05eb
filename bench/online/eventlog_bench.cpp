// The event logs' hot paths against plain baselines built here:
// - an event with three added numbers and no sink against three inserts into
//   a cleared std::unordered_map<uint64_t, double> (goal: within 1.5 times);
// - storing 10,000 three-key events against copying them into a std::vector
//   of equal records (goal: within 3 times);
// - a pool event's Acquire and Release against two std::mutex lock and
//   unlock pairs (goal: within 2 times).
// The C library's mutex takes no locked instruction while the process has one
// thread, and neither do the engine's locks; from the second thread on both
// do (a locked instruction costs about 5 ns on the development machine).
// Both conditions, 4 cores, 3 repetitions, a load of 35 to 46 from other
// builds (the second from a process that had started a thread first):
//   storage: 495 against 133 us (3.72x) and 489 against 130 (3.76x) while
//   every offer took the lock twice (AddEvent, then ReleaseEventID);
//   255 against 127 (2.01x) and 325 against 124 (2.62x) since the store's
//   AddEvent releases the id in the same hold and the lock takes no locked instruction alone;
//   pool: 44.5 against 6.71 ns (6.63x) and 42.0 against 23.7 (1.77x) with
//   seven locked instructions a pair; 9.03 against 6.37 (1.42x) and 26.0
//   against 22.8 (1.14x) since the count and the may-be-set flag change under
//   the lock by plain stores (four left, those of the lock).
#include <benchmark/benchmark.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/jobs/synceventpool.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/online/eventlog/eventlogger.h"
#include "gameengine/online/eventlog/eventstorage.h"

namespace eventlog_bench {
namespace {

const Symbol kA("bench a");
const Symbol kB("bench b");
const Symbol kC("bench c");

void BM_EventThreeNumbersNoSink(benchmark::State& state) {
    Thread::InitMainThread();
    EventLogger::Create();
    double x = 0.5;
    for (auto _ : state) {
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddNumber(kA, x, 10, eEventMerge_Add);
        EventLogger::AddNumber(kB, x, 10, eEventMerge_Add);
        EventLogger::AddNumber(kC, x, 10, eEventMerge_Add);
        benchmark::DoNotOptimize(EventLogger::EndEvent());
        x += 1.0;
    }
    EventLogger::Destroy();
}
BENCHMARK(BM_EventThreeNumbersNoSink);

void BM_EventBaselineMapInserts(benchmark::State& state) {
    std::unordered_map<uint64_t, double> map;
    double x = 0.5;
    for (auto _ : state) {
        map.clear();
        map[kA.GetCRC()] += x;
        map[kB.GetCRC()] += x;
        map[kC.GetCRC()] += x;
        benchmark::DoNotOptimize(map.size());
        x += 1.0;
    }
}
BENCHMARK(BM_EventBaselineMapInserts);

constexpr int kEvents = 10000;

struct Events {
    LinearHeap mHeap{1 << 20};
    std::vector<EventLoggerEvent*> mEvents;
    Events() {
        for (int i = 0; i < kEvents; ++i) {
            EventLoggerEvent* e = EventLoggerEvent::New(&mHeap);
            e->mEventID = uint32_t(i + 1);
            e->mMaxSeverity = 10;
            e->AddValue(kA, EventLoggerEvent::Value::MakeInteger(i, 10), eEventMerge_Add);
            e->AddValue(kB, EventLoggerEvent::Value::MakeDouble(i * 0.5, 10), eEventMerge_Add);
            e->AddValue(kC, EventLoggerEvent::Value::MakeSymbol(kA, 10), eEventMerge_Append);
            mEvents.push_back(e);
        }
    }
};

Events& TheEvents() {
    static Events events;
    return events;
}

void BM_StorageAddTenThousandEvents(benchmark::State& state) {
    Thread::InitMainThread();
    Events& events = TheEvents();
    const EventKeyFilter all;
    for (auto _ : state) {
        EventStorage storage;  // no location: full pages are dropped, as a refused budget does
        // As the store offers them: each logger id released once offered.
        for (EventLoggerEvent* e : events.mEvents)
            storage.AddEvent(all, *e, true);
        benchmark::DoNotOptimize(storage.mLastEventID);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
}
BENCHMARK(BM_StorageAddTenThousandEvents);

struct PlainRecord {
    uint32_t mId;
    int32_t mSeverity;
    uint64_t mKeys[3];
    uint8_t mTypes[3];
    uint64_t mData[3];
    int8_t mSeverities[3];
};

void BM_StorageBaselineVectorCopy(benchmark::State& state) {
    Events& events = TheEvents();
    for (auto _ : state) {
        std::vector<PlainRecord> copy;
        for (EventLoggerEvent* e : events.mEvents) {
            PlainRecord r{e->mEventID, e->mMaxSeverity, {}, {}, {}, {}};
            int k = 0;
            for (const EventLoggerEvent::KeyEntry* key = e->mpFirstKey; key && k < 3; key = key->mpNext, ++k) {
                r.mKeys[k] = key->mKey.GetCRC();
                r.mTypes[k] = key->mpFirstValue->mType;
                r.mData[k] = key->mpFirstValue->mData;
                r.mSeverities[k] = key->mpFirstValue->mSeverity;
            }
            copy.push_back(r);
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
}
BENCHMARK(BM_StorageBaselineVectorCopy);

void BM_SyncEventAcquireRelease(benchmark::State& state) {
    SyncEventPool::Create();
    for (auto _ : state) {
        int32_t slot = SyncEventPool::Allocate();
        benchmark::DoNotOptimize(slot);
        SyncEventPool::Release(slot);
    }
}
BENCHMARK(BM_SyncEventAcquireRelease);

void BM_SyncEventBaselineTwoMutexPairs(benchmark::State& state) {
    std::mutex m;
    int32_t value = 0;
    for (auto _ : state) {
        m.lock();
        ++value;
        m.unlock();
        m.lock();
        --value;
        m.unlock();
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SyncEventBaselineTwoMutexPairs);

}  // namespace
}  // namespace eventlog_bench

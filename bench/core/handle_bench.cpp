// Handles: GetObject on a loaded object against a plain pointer read with a
// frame-number store, and the sharded table's FindOrCreate under 8 threads
// against one std::mutex-guarded std::unordered_map.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"

namespace {

constexpr int kRecords = 1024;

// The static's initialiser runs once however many benchmarks call this, and a second thread
// arriving meanwhile waits for it. The allocators come first and the empty info last, after the
// table is initialised.
void StartTable() {
    static bool started = [] {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        InitializeAddressInterning();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)started;
}

// Only the addresses matter; the ints are never read or written here.
int gObjects[kRecords];

// GetObject through handles to loaded records.
void BM_HandleGetObject(benchmark::State& state) {
    StartTable();
    std::vector<HandleBase> handles(kRecords);
    for (int i = 0; i < kRecords; ++i)
        HandleObjectTable::AddCacheObject(handles[size_t(i)], &gObjects[i], nullptr, false);
    uintptr_t sum = 0;
    for (auto _ : state) {
        for (const HandleBase& h : handles)
            sum += reinterpret_cast<uintptr_t>(h.GetObject());
        benchmark::DoNotOptimize(sum);
        // Moves the frame on after each pass, as the baseline does with gPlainFrame, so both sides
        // work against a changing number.
        gCurrentFrame.fetch_add(1, std::memory_order_relaxed);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_HandleGetObject);

// The baseline: the same reach through a pointer to a record, a store of the
// frame number and a pointer read.
struct PlainRecord {
    int32_t frame = 0;
    void* object = nullptr;
};
int32_t gPlainFrame = 0;

void BM_PlainPointerReadAndFrameStore(benchmark::State& state) {
    std::vector<PlainRecord*> records(kRecords);
    // Each record is its own allocation, so the baseline also follows a pointer to reach it.
    for (int i = 0; i < kRecords; ++i)
        records[size_t(i)] = new PlainRecord{0, &gObjects[i]};
    uintptr_t sum = 0;
    for (auto _ : state) {
        for (PlainRecord* r : records) {
            r->frame = gPlainFrame;
            sum += reinterpret_cast<uintptr_t>(r->object);
        }
        benchmark::DoNotOptimize(sum);
        // Makes the stores to r->frame count as observed; otherwise the compiler could drop those
        // that the next pass overwrites.
        benchmark::ClobberMemory();
        ++gPlainFrame;
    }
    for (PlainRecord* r : records)
        delete r;
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_PlainPointerReadAndFrameStore);

// Builds bench/record0.res to bench/record1023.res once; the table and the map baseline both take
// their keys from this list.
std::vector<ResourceAddress>& Addresses() {
    static std::vector<ResourceAddress> addresses = [] {
        std::vector<ResourceAddress> a;
        for (int i = 0; i < kRecords; ++i)
            a.emplace_back(Symbol(("bench/record" + std::to_string(i) + ".res").c_str()));
        return a;
    }();
    return addresses;
}

// Lookup of an existing record, a reference taken and released, on 8 threads.
void BM_TableFindOrCreate(benchmark::State& state) {
    // Holds a handle to each record for the whole run, so the release in the loop does not give up
    // the last reference.
    static std::vector<HandleBase> keep;
    if (state.thread_index() == 0) {
        StartTable();
        keep.resize(kRecords);
        for (int i = 0; i < kRecords; ++i)
            HandleObjectTable::RetrieveHandle(keep[size_t(i)], Addresses()[size_t(i)], nullptr);
    }
    const std::vector<ResourceAddress>& addresses = Addresses();
    // Threads start 131 records apart, thread 0 at 0 and thread 7 at 917, so they do not march
    // over the same records in step.
    uint32_t i = uint32_t(state.thread_index()) * 131u;
    for (auto _ : state) {
        // 7 shares no factor with 1024, so a thread visits all the records before repeating one.
        i = (i + 7) % kRecords;
        HandleObjectInfo* info = HandleObjectTable::FindOrCreate(addresses[i], nullptr);
        benchmark::DoNotOptimize(info);
        // Gives back the reference that FindOrCreate took, keeping the count level from one
        // iteration to the next.
        info->AdjustRefCount(-1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableFindOrCreate)->Threads(8)->UseRealTime();

// The baseline: one mutex around one hash map of counted entries.
struct MapEntry {
    // Starts at 1 for the map's own reference, so the paired add and subtract in the loop never
    // bring it to zero.
    std::atomic<int32_t> refs{1};
};
std::mutex gMapLock;
std::unordered_map<uint64_t, MapEntry*> gMap;

MapEntry* MapFindOrCreate(uint64_t key) {
    std::lock_guard<std::mutex> lock(gMapLock);
    // operator[] inserts a null pointer for a new key; holding it by reference lets the next line
    // fill the slot without a second lookup.
    MapEntry*& e = gMap[key];
    if (!e) e = new MapEntry();
    e->refs.fetch_add(1, std::memory_order_relaxed);
    return e;
}

void BM_MutexMapFindOrCreate(benchmark::State& state) {
    // Filled before the timed loop, whose start is a barrier for all threads, so the loop measures
    // lookups and not inserts.
    if (state.thread_index() == 0)
        for (int i = 0; i < kRecords; ++i)
            MapFindOrCreate(Addresses()[size_t(i)].GetName().GetCRC());
    const std::vector<ResourceAddress>& addresses = Addresses();
    uint32_t i = uint32_t(state.thread_index()) * 131u;
    for (auto _ : state) {
        i = (i + 7) % kRecords;
        MapEntry* e = MapFindOrCreate(addresses[i].GetName().GetCRC());
        benchmark::DoNotOptimize(e);
        // The release needs no lock because the count is atomic.
        e->refs.fetch_sub(1, std::memory_order_relaxed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexMapFindOrCreate)->Threads(8)->UseRealTime();

}  // namespace

// The playback modules' pending queue: marking 10,000 module instances dirty
// (each joins its type's queue) and unlinking them again, against push_back
// and erase of as many nodes of the instances' size on a Boost.Intrusive
// list (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "gameengine/core/base/memory.h"
#include "gameengine/sound/system/soundmodules.h"

namespace {

constexpr int kInstances = 10000;

class BenchPlayback : public SoundGenericPlaybackModuleInstance<BenchPlayback> {
public:
    BenchPlayback() : SoundGenericPlaybackModuleInstance(nullptr) { ClearPending(); }
    HandleAndSoundEventName GetPlayRecord() { return {}; }
    void FillPlayOptions(ThreePtrRecord&) {}
    void UpdateController(PlayingSound&) {}
};

// As large as a module instance, so both walk the same memory.
struct IntrusiveNode : boost::intrusive::list_base_hook<> {
    char mPayload[sizeof(BenchPlayback) - sizeof(boost::intrusive::list_base_hook<>)] = {};
};

void BM_ModuleQueueMarkDirtyAndUnlink(benchmark::State& state) {
    Memory::InitializeAllocators();
    std::vector<std::unique_ptr<BenchPlayback>> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.push_back(std::make_unique<BenchPlayback>());
    for (auto _ : state) {
        for (auto& instance : instances)
            instance->MarkDirty(BenchPlayback::eUpdate);
        for (auto& instance : instances)
            instance->ClearPending();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_ModuleQueueMarkDirtyAndUnlink);

void BM_IntrusiveListPushBackAndErase(benchmark::State& state) {
    std::vector<std::unique_ptr<IntrusiveNode>> nodes;
    for (int i = 0; i < kInstances; ++i)
        nodes.push_back(std::make_unique<IntrusiveNode>());
    boost::intrusive::list<IntrusiveNode> list;
    for (auto _ : state) {
        for (auto& node : nodes)
            list.push_back(*node);
        for (auto& node : nodes)
            list.erase(list.iterator_to(*node));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_IntrusiveListPushBackAndErase);

}  // namespace

// Asking whether the machine is on line: IsConnectedToInternet through a
// QVPlatform pointer to the PC platform, whose connectivity monitor runs
// (with a resolver answering at once, so no network is touched), against a
// virtual call on a class built here that returns a stored bool.
//
// The pointer is hidden from the optimiser in both, so each call is a real
// virtual call. The goal: the platform's call takes at most 1.2 times the
// baseline's time.
#include <benchmark/benchmark.h>

#include <memory>

#include "gameengine/app/shell/platform/platformpc.h"

namespace netconmon_bench {

// The baseline's shape is the platform's: a base with a default answer and a
// class overriding it with a stored bool. Outside the anonymous namespace,
// so the compiler cannot prove the pointer's class and skip the call.
class FlagSource {
public:
    virtual ~FlagSource() = default;
    virtual bool IsConnected() { return false; }
};

class StoredFlag : public FlagSource {
public:
    bool IsConnected() override { return mbConnected; }
    bool mbConnected = true;
};

namespace {

constexpr int kCallsPerIteration = 1024;

bool AnswerAtOnce(const char*) { return true; }

void BM_IsConnectedToInternet(benchmark::State& state) {
    Platform_PC::SetResolver(&AnswerAtOnce);
    auto owned = std::make_unique<Platform_PC>();
    QVPlatform* platform = owned.get();
    benchmark::DoNotOptimize(platform);
    for (auto _ : state) {
        int connected = 0;
        for (int i = 0; i < kCallsPerIteration; ++i) {
            benchmark::DoNotOptimize(platform);
            connected += platform->IsConnectedToInternet() ? 1 : 0;
        }
        benchmark::DoNotOptimize(connected);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
    owned.reset();
    Platform_PC::SetResolver(nullptr);
}
BENCHMARK(BM_IsConnectedToInternet);

void BM_VirtualStoredBool(benchmark::State& state) {
    auto owned = std::make_unique<StoredFlag>();
    FlagSource* flag = owned.get();
    benchmark::DoNotOptimize(flag);
    for (auto _ : state) {
        int connected = 0;
        for (int i = 0; i < kCallsPerIteration; ++i) {
            benchmark::DoNotOptimize(flag);
            connected += flag->IsConnected() ? 1 : 0;
        }
        benchmark::DoNotOptimize(connected);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_VirtualStoredBool);

}  // namespace
}  // namespace netconmon_bench

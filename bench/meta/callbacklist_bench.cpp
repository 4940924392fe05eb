// Firing change callbacks: CallbackList::Call over 8 bound member delegates
// against a loop over 8 std::function objects calling the same members (the
// baseline), and against an unguarded walk of the same ring.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/callbacks/delegate.h"

namespace {

constexpr int kDelegates = 8;

struct Listener {
    int64_t sum = 0;
    // Out of line on every side, so that each pays one real call of it and
    // the difference is the dispatch alone.
    __attribute__((noinline)) void OnValue(int v) { sum += v; }
};

// Eight listeners with one bound delegate each.
struct BoundListeners {
    std::vector<Listener> listeners = std::vector<Listener>(kDelegates);
    CallbackList list;
    BoundListeners() {
        for (Listener& l : listeners)
            list.Add(MakeMethodDelegate(&l, &Listener::OnValue));
    }
};

void BM_Callbacks_StdFunctionLoopBaseline(benchmark::State& state) {
    std::vector<Listener> listeners(kDelegates);
    std::vector<std::function<void(int)>> functions;
    for (Listener& l : listeners)
        functions.emplace_back([&l](int v) { l.OnValue(v); });
    int value = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        int calls = 0;
        for (const std::function<void(int)>& f : functions) {
            f(value);
            ++calls;
        }
        benchmark::DoNotOptimize(calls);
    }
    benchmark::DoNotOptimize(listeners.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kDelegates);
}

void BM_Callbacks_CallbackListCall(benchmark::State& state) {
    BoundListeners bound;
    int value = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        uint32_t calls = bound.list.Call(&value, nullptr);
        benchmark::DoNotOptimize(calls);
    }
    benchmark::DoNotOptimize(bound.listeners.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kDelegates);
}

// The same ring walked with the successor in a local, as a list without
// protection against removals during the pass would: what the pass records
// that keep removals safe cost.
void BM_Callbacks_UnguardedRingWalkReference(benchmark::State& state) {
    BoundListeners bound;
    const CallbackList& list = bound.list;
    int value = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        uint32_t calls = 0;
        FunctionBase* f = list.GetTail()->GetNextFunction();
        for (;;) {
            FunctionBase* next = f->GetNextFunction();
            const bool last = f == list.GetTail();
            f->Invoke1(&value, nullptr);
            ++calls;
            if (last) break;
            f = next;
        }
        benchmark::DoNotOptimize(calls);
    }
    benchmark::DoNotOptimize(bound.listeners.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kDelegates);
}

BENCHMARK(BM_Callbacks_StdFunctionLoopBaseline);
BENCHMARK(BM_Callbacks_UnguardedRingWalkReference);
BENCHMARK(BM_Callbacks_CallbackListCall);

}  // namespace

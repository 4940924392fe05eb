// The case-insensitive order of agent names (the chore recorder's agent set,
// the per-agent clip filters), which lowers both names of every compare
// through String::ToLower, against its baseline in the same run: the same
// order folded byte by byte in place. Each pass looks up 64 names, spelt in
// another case, in a set of 64 agent names (short names inline, a quarter
// longer than the inline text). The order serves no per-frame path (it is
// asked while the chore recorder's agents are listed and while per-agent clip
// filters are converted), so the figure is recorded rather than held to a
// goal.
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "gameengine/app/tools/chorecorderparameters.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"

namespace caseinsensitiveorder_bench {
namespace {

// The baseline: the same order without the lowered copies.
struct BytewiseLess {
    bool operator()(const String& a, const String& b) const {
        const size_t n = a.length() < b.length() ? a.length() : b.length();
        for (size_t i = 0; i < n; ++i) {
            const unsigned char x = Lower(static_cast<unsigned char>(a.c_str()[i]));
            const unsigned char y = Lower(static_cast<unsigned char>(b.c_str()[i]));
            if (x != y) return x < y;
        }
        return a.length() < b.length();
    }
    static unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
};

void Ready() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        return true;
    }();
    (void)ready;
}

std::vector<String> Names(bool upper) {
    std::vector<String> names;
    for (int i = 0; i < 64; ++i) {
        String name(i % 4 == 3 ? "Background_Extra_Agent_" : "Agent_");
        name += String::Format("%d", i);
        if (upper) name.UpperCaseInPlace();
        names.push_back(name);
    }
    return names;
}

template <class Less>
void Lookups(benchmark::State& state) {
    Ready();
    const std::vector<String> stored = Names(false);
    const std::vector<String> asked = Names(true);
    const std::set<String, Less> agents(stored.begin(), stored.end());
    for (auto _ : state) {
        size_t found = 0;
        for (const String& name : asked)
            found += agents.count(name);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(asked.size()));
}

void BM_CaseInsensitiveLookup_Baseline(benchmark::State& state) { Lookups<BytewiseLess>(state); }
void BM_CaseInsensitiveLookup_LoweredCopies(benchmark::State& state) {
    Lookups<StringCompareCaseInsensitive>(state);
}

BENCHMARK(BM_CaseInsensitiveLookup_Baseline);
BENCHMARK(BM_CaseInsensitiveLookup_LoweredCopies);

}  // namespace
}  // namespace caseinsensitiveorder_bench

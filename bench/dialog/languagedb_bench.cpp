// The lookup of a line by id over the list of language databases against a
// plain std::map of the same records: 16 listed databases of 256 lines each,
// ids of the head database (the common case of a dialog's own lines). Both
// passes alternate within one iteration; the counter gives the ratio.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace languagedb_bench {

constexpr int32_t kDatabases = 16;
constexpr int32_t kLines = 256;

struct Fixture {
    std::vector<std::unique_ptr<LanguageDB>> databases;
    std::map<uint32_t, LanguageRes*> reference;
    std::vector<uint32_t> headIDs;

    Fixture() {
        for (int32_t d = 1; d <= kDatabases; ++d) {
            auto db = std::make_unique<LanguageDB>();
            db->miUniqueID = d;
            db->mProjectID = 1;
            for (int32_t i = 1; i <= kLines; ++i) {
                const uint32_t id = LanguageDB::MakeResourceID(1, uint32_t(d), uint32_t(i));
                LanguageRes& line = db->mLanguageResources[id];
                line.mID = id;
                reference[id] = &line;
                if (d == kDatabases) headIDs.push_back(id);
            }
            db->AddToMRUList();  // the last one listed is the head
            databases.push_back(std::move(db));
        }
        // A spread order, so neither pass walks its tree in sequence.
        for (size_t i = 0; i < headIDs.size(); ++i)
            std::swap(headIDs[i], headIDs[(i * 97) % headIDs.size()]);
    }
};

void BM_FindLanguageResVsMap(benchmark::State& state) {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)ready;
    Fixture fixture;
    benchclock::Timing databases, reference;
    for (auto _ : state) {
        databases.Measure([&] {
            for (uint32_t id : fixture.headIDs)
                benchmark::DoNotOptimize(LanguageDB::FindLanguageRes(id, nullptr, false));
        });
        reference.Measure([&] {
            for (uint32_t id : fixture.headIDs) {
                auto it = fixture.reference.find(id);
                benchmark::DoNotOptimize(it == fixture.reference.end() ? nullptr : it->second);
            }
        });
    }
    const double n = double(state.iterations()) * double(fixture.headIDs.size());
    state.counters["find_language_res_ns"] = 1e9 * databases.wall / n;
    state.counters["std_map_find_ns"] = 1e9 * reference.wall / n;
    state.counters["find_vs_map"] = databases.wall / reference.wall;
}
BENCHMARK(BM_FindLanguageResVsMap)->Unit(benchmark::kMicrosecond);

}  // namespace languagedb_bench

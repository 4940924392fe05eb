// GetWebClientListJson with 60 participants and the cached text valid (what
// a script polling every frame gets) against a plain std::string copy of the
// same text, built here as the baseline. The goal: at most 2 times the
// baseline's time.
#include <benchmark/benchmark.h>

#include <string>

#include "gameengine/online/quornet/quornetcore.h"

namespace quornet_bench {
namespace {

struct Room {
    CQuorNetCore* mpClient = nullptr;
    std::string mText;

    Room() {
        CQuorNetCore::Create(nullptr, &mpClient);
        mpClient->ForceStateForTest(QUORNET_STATE_IN_EPISODE, "BENCH");
        for (int i = 0; i < 60; ++i) {
            const std::string line = "{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"BENCH\","
                                     "\"uuid\":\"participant-" +
                                     std::to_string(1000 + i) + "\",\"name\":\"Spectator " + std::to_string(i) +
                                     "\",\"avatar\":\"https://example.invalid/a/" + std::to_string(i) + ".png\"}";
            mpClient->HandleLineForTest(line.data(), line.size());
        }
        mText = mpClient->GetWebClientListJson();
    }
    ~Room() { CQuorNetCore::Destroy(mpClient); }
};

Room& TheRoom() {
    static Room room;
    return room;
}

void BM_WebClientListCached(benchmark::State& state) {
    Room& room = TheRoom();
    for (auto _ : state) {
        std::string text = room.mpClient->GetWebClientListJson();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(room.mText.size()));
}
BENCHMARK(BM_WebClientListCached);

void BM_WebClientListBaselineCopy(benchmark::State& state) {
    Room& room = TheRoom();
    for (auto _ : state) {
        std::string text = room.mText;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(room.mText.size()));
}
BENCHMARK(BM_WebClientListBaselineCopy);

}  // namespace
}  // namespace quornet_bench

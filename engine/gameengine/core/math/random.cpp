// Random: seeding, the process-wide generators and range draws.
#include "gameengine/core/math/random.h"

#include <atomic>

#include "platform/os/time.h"

namespace {

constinit Random sScriptGenerator;
constinit Random sStartupGenerator;
constinit Random sSharedGenerator;
std::atomic<bool> sDeterministicSeeds{false};

}  // namespace

void Random::SetSeed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    x = a;
    // The order matters, since each zero word is filled from the word settled just before it:
    // SetSeed(3, 0, 0, 0) gives 3, 9, 27, 81.
    y = b ? b : a * a;
    z = c ? c : a * y;
    w = d ? d : a * z;
}

void Random::Reseed(uint32_t seed) {
    // Seed 0 can't go through SetSeed: every product would be 0, and NextUInt never leaves an
    // all-zero state.
    if (seed == 0)
        *this = Random();
    else
        SetSeed(seed, 0, 0, 0);
}

Random& Random::ScriptGenerator() { return sScriptGenerator; }
Random& Random::StartupGenerator() { return sStartupGenerator; }
Random& Random::SharedGenerator() { return sSharedGenerator; }

uint32_t Random::NextSequenceSeed() {
    // The atomic add hands each caller its own count; relaxed order is enough because no other
    // data is published with it.
    static std::atomic<uint64_t> sCount{0};
    // The splitmix64 finalizer over the count.
    uint64_t z = (sCount.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    const uint32_t seed = uint32_t(z ^ (z >> 31));
    // The cut to 32 bits can give 0 even from a nonzero mix, so 1 takes its place.
    return seed ? seed : 1u;
}

uint32_t Random::NextCounterSeed() {
    if (sDeterministicSeeds.load(std::memory_order_relaxed)) return NextSequenceSeed();
    // A zero seed would stall the generator at 0 for good.
    const uint32_t seed = uint32_t(uint64_t(os::QueryPerformanceCounter()) & 0xFFFFFFFFull);
    return seed ? seed : 1u;
}

void Random::SetDeterministicSeeds(bool on) { sDeterministicSeeds.store(on, std::memory_order_relaxed); }

float RandomRangeSampleWith(float min, float max, Random& generator) {
    constexpr float kInv2Pow32 = 2.3283064e-10f;
    // A draw of 2^31 gives 0.5, which a range of -1 to 3 turns into 1.
    const float unit = float(generator.NextUInt()) * kInv2Pow32;
    return unit * (max - min) + min;
}

float RandomRangeSample(float min, float max) { return RandomRangeSampleWith(min, max, sSharedGenerator); }

// Random: the engine's xorshift generator (four 32-bit words of state) and the
// range draws built on it.
#pragma once

#include <cstdint>

// Not synchronised: each generator is used by one thread at a time, and each
// owner (emitter, sound, acting object) keeps its own.
class Random {
public:
    static constexpr uint32_t kDefaultX = 123456789u;
    static constexpr uint32_t kDefaultY = 362436069u;
    static constexpr uint32_t kDefaultZ = 521288629u;
    static constexpr uint32_t kDefaultW = 88675123u;

    constexpr Random() = default;

    // A zero in b, c or d is replaced by the product of a and the word before
    // it (32-bit wrap-around), so SetSeed(n, 0, 0, 0) spreads one number over
    // the whole state.
    void SetSeed(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    // The script library's seeding: 0 returns to the default state, any
    // other n is SetSeed(n, 0, 0, 0).
    void Reseed(uint32_t seed);

    // One xorshift step; the result is the new w.
    uint32_t NextUInt() {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // min + the next value modulo (max - min + 1): one draw whatever the
    // range; a range of one value, or an empty one, answers min.
    int32_t GetInt(int32_t min, int32_t max) {
        const uint32_t value = NextUInt();
        if (max <= min) return min;
        return min + int32_t(value % (uint32_t(max) - uint32_t(min) + 1u));
    }
    // The next value times 2^-32 times x: a float in [0, x) (x itself only
    // by rounding).
    float GetFloatTo(float x) { return float(NextUInt()) * 2.3283064e-10f * x; }

    // The process-wide generators, all in the default state at start-up: the
    // one behind the script library's random functions, the one made at
    // start-up, and the one RandomRangeSample draws from. Main thread only.
    static Random& ScriptGenerator();
    // Specified with no engine user named (the generator made at start-up).
    static Random& StartupGenerator();
    static Random& SharedGenerator();
    // The next seed of a sequence of the process: a mix of a count, so
    // owners made one after the other differ, while two runs that make the
    // same owners in the same order seed them alike. Never 0. Any thread.
    static uint32_t NextSequenceSeed();
    // The seed of an owner that names none of its own (a particle emitter,
    // its state's turbulence and flicker seeds, an effect group): the low
    // 32 bits of the performance counter (1 for a reading whose low bits
    // are all 0, which would stall the generator), so each run of the game
    // draws its own; while seeds are deterministic, the next of the
    // sequence above instead, so a replay draws the same. Any thread.
    static uint32_t NextCounterSeed();
    // Deterministic seeds on or off (off at start-up): the frame clock
    // turns them on while a fixed step is in force.
    static void SetDeterministicSeeds(bool on);

    bool operator==(const Random&) const = default;

    uint32_t x = kDefaultX;
    uint32_t y = kDefaultY;
    uint32_t z = kDefaultZ;
    uint32_t w = kDefaultW;
};

// Specified with no engine user named (the free form of Random::NextUInt).
inline uint32_t NextUInt(Random& generator) { return generator.NextUInt(); }

// min + (max - min) * (draw as float * 2^-32). A draw near 2^32 rounds to
// 1.0f as a float, so max itself can come out.
float RandomRangeSampleWith(float min, float max, Random& generator);
// The same with the shared generator.
// Specified with no engine user named.
float RandomRangeSample(float min, float max);

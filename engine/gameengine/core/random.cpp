// Random: seeding, the process-wide generators and range draws.
#include "gameengine/core/random.h"

namespace {

// Three separate generators, so draws from one leave the others' sequences alone. Reseed and
// SetSeed fill a generator's four state words, and RandomRangeSample draws from the shared one.
constinit Random sScriptGenerator;
constinit Random sStartupGenerator;
constinit Random sSharedGenerator;

}  // namespace

void Random::SetSeed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    x = a;
    // Words given as zero are derived: SetSeed(2, 0, 0, 0) gives 2, 4, 8, 16.
    y = b ? b : a * a;
    z = c ? c : a * y;
    w = d ? d : a * z;
}

void Random::Reseed(uint32_t seed) {
    if (seed == 0)
        *this = Random();
    else
        SetSeed(seed, 0, 0, 0);
}

Random& Random::ScriptGenerator() { return sScriptGenerator; }
Random& Random::StartupGenerator() { return sStartupGenerator; }
Random& Random::SharedGenerator() { return sSharedGenerator; }

float RandomRangeSampleWith(float min, float max, Random& generator) {
    constexpr float kInv2Pow32 = 2.3283064e-10f;
    // The largest draws round up to 2^32 as floats, so unit can reach 1 and the result max.
    const float unit = float(generator.NextUInt()) * kInv2Pow32;
    return unit * (max - min) + min;
}

float RandomRangeSample(float min, float max) { return RandomRangeSampleWith(min, max, sSharedGenerator); }

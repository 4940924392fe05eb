// Audio layer: one-pole filters, pan gains and the feedback-delay reverb.
#include "platform/audio/dsp.h"

#include <cmath>
#include <cstring>

#include "platform/audio/memorypool.h"

namespace audio::detail {

namespace {

// Designs one-pole filters, turns pan settings into side gains and runs a reverb over one pool
// block. The design functions write only coefficients and leave a filter's history alone, so a
// running filter can be retuned between blocks. The reverb needs init first, which cuts the block
// into delay lines; setProperties then turns the settings into tap offsets and gains, and process
// reads those for each frame. Every line is a ring with its own write position, and init does not
// free an earlier block, so release comes before a second init.
constexpr float kPi = 3.14159265358979f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The cut-off stays under half the rate because tan runs away as its argument nears pi / 2. At
// 48000 a cut-off of 30000 becomes 23520, and 1000 gives k of about 0.0655.
float PrewarpedK(float cutoff, float rate) {
    const float fc = Clamp(cutoff, 10.0f, rate * 0.49f);
    return std::tan(kPi * fc / rate);
}

// Reverb timing at the longest settings the twelve values allow.
constexpr float kMaxEarlyMs = 300.0f + 100.0f + 40.0f;
// The four lengths are unequal, so echoes going round the network do not keep landing on the same
// instants.
constexpr float kLateMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
constexpr float kDiffMs[2] = {4.7f, 3.6f};
// These are added to the early delay, so the furthest early tap is 300 + 17.1 ms, inside the 440
// ms line.
constexpr float kEarlyTapMs[5] = {0.0f, 3.1f, 7.3f, 11.9f, 17.1f};
constexpr float kEarlyTapGain[5] = {0.8f, 0.6f, 0.5f, 0.4f, 0.3f};

}  // namespace

// The gain at 0 Hz is (b0 + b1) / (1 + a1) = 1 for any k. A cut-off at a quarter of the rate gives
// k = 1, so b0 = b1 = 0.5 and a1 = 0.
void DesignLowPass(OnePole* f, float cutoff, float rate) {
    const float k = PrewarpedK(cutoff, rate);
    f->b0 = f->b1 = k / (1 + k);
    f->a1 = (k - 1) / (k + 1);
}

// b0 and b1 cancel for a constant input, so 0 Hz is removed, while the gain at half the rate is 1.
void DesignHighPass(OnePole* f, float cutoff, float rate) {
    const float k = PrewarpedK(cutoff, rate);
    f->b0 = 1 / (1 + k);
    f->b1 = -f->b0;
    f->a1 = (k - 1) / (k + 1);
}

// Filters in place and carries the last input and output of each side over to the next call, so
// consecutive blocks join without a seam.
void ProcessOnePole(OnePole* f, float* stereo, int frames) {
    // Both sides in one pass: their recurrences are independent, so each hides the other's latency.
    float xl = f->x1[0], yl = f->y1[0], xr = f->x1[1], yr = f->y1[1];
    const float b0 = f->b0, b1 = f->b1, a1 = f->a1;
    for (int i = 0; i < frames; ++i) {
        const float l = stereo[2 * i], r = stereo[2 * i + 1];
        yl = b0 * l + b1 * xl - a1 * yl;
        yr = b0 * r + b1 * xr - a1 * yr;
        xl = l;
        xr = r;
        stereo[2 * i] = yl;
        stereo[2 * i + 1] = yr;
    }
    // Flush denormals so a silent tail costs nothing.
    f->x1[0] = std::fabs(xl) < 1e-20f ? 0 : xl;
    f->y1[0] = std::fabs(yl) < 1e-20f ? 0 : yl;
    f->x1[1] = std::fabs(xr) < 1e-20f ? 0 : xr;
    f->y1[1] = std::fabs(yr) < 1e-20f ? 0 : yr;
}

// Only the side turned away from is lowered and neither rises above unity: a pan of 0.5 gives left
// 0.5 and right 1.
void BalanceGains(float pan, float* left, float* right) {
    pan = Clamp(pan, -1, 1);
    *left = pan > 0 ? 1 - pan : 1;
    *right = pan < 0 ? 1 + pan : 1;
}

// A wider extent weakens the direction, and 360 cancels it. Position 0, direction 90 and extent
// 180 give 0 + 1 * 0.5, so left is 0.5 and right 1; BalanceGains clamps sums beyond the range.
void PanEffectGains(const float* p, float* left, float* right) {
    const float direction = p[kPan2DDirection] * kPi / 180.0f;
    const float spread = 1.0f - Clamp(p[kPan2DExtent], 0, 360) / 360.0f;
    BalanceGains(p[kPan2DStereoPosition] / 100.0f + std::sin(direction) * spread, left, right);
}

bool Reverb::init(int sampleRate) {
    rate_ = sampleRate;
    // The two spare frames keep truncated tap offsets below the line length. The sum and the
    // placement must both use this function, or the lines would overrun the block.
    const auto frames = [&](float ms) { return int(ms * 0.001f * float(sampleRate)) + 2; };
    int total = frames(kMaxEarlyMs) + frames(kDiffMs[0]) + frames(kDiffMs[1]);
    for (float ms : kLateMs)
        total += frames(ms);
    memory_ = static_cast<float*>(PoolAlloc(size_t(total) * sizeof(float)));
    if (!memory_) return false;
    // The lines are read before they have been filled once, so stale pool bytes would be heard as
    // noise.
    std::memset(memory_, 0, size_t(total) * sizeof(float));
    float* next = memory_;
    const auto place = [&](Line& line, float ms) {
        line.data = next;
        line.length = frames(ms);
        next += line.length;
    };
    place(early_, kMaxEarlyMs);
    place(diff_[0], kDiffMs[0]);
    place(diff_[1], kDiffMs[1]);
    for (int i = 0; i < 4; ++i)
        place(late_[i], kLateMs[i]);
    setProperties(kReverbOff);
    return true;
}

// The lines still hold their old pointers afterwards; clearing active_ is what keeps process away
// from them.
void Reverb::release() {
    PoolFree(memory_);
    memory_ = nullptr;
    active_ = false;
}

// Recomputes all derived values but leaves the delay lines as they are, so sound already in them
// carries on under the new settings.
void Reverb::setProperties(const ReverbProperties& p) {
    props_ = p;
    active_ = memory_ && p.wetLevel > -80.0f;
    const float rate = float(rate_);
    const float earlyMs = Clamp(p.earlyDelay, 0, 300);
    for (int i = 0; i < 5; ++i)
        earlyTaps_[i] = int((earlyMs + kEarlyTapMs[i]) * 0.001f * rate);
    // At most 400 ms, so it too fits the early line.
    lateTap_ = int((earlyMs + Clamp(p.lateDelay, 0, 100)) * 0.001f * rate);
    // Density 100 keeps the full line lengths and density 0 shortens them to 60 percent.
    const float densityScale = 0.6f + 0.4f * Clamp(p.density, 0, 100) / 100.0f;
    const float decay = Clamp(p.decayTime, 100, 20000) * 0.001f;
    const float hfRatio = Clamp(p.hfDecayRatio, 10, 100) / 100.0f;
    for (int i = 0; i < 4; ++i) {
        lateLength_[i] = int(kLateMs[i] * densityScale * 0.001f * rate);
        if (lateLength_[i] >= late_[i].length) lateLength_[i] = late_[i].length - 1;
        // With a 1 s decay, a 29.7 ms line gets 10^(-0.0891), about 0.81 per pass.
        const float seconds = float(lateLength_[i]) / rate;
        // Each pass through a line loses its share of 60 dB over the decay time.
        feedback_[i] = std::pow(10.0f, -3.0f * seconds / decay);
    }
    // The extra loss the high band needs per pass, measured on the first line. A ratio of 100
    // percent gives 1 and no damping; 50 percent with a 1 s decay at full density gives about
    // 0.81, so damping is about 0.19.
    const float hfLoss = std::pow(10.0f, -3.0f * float(lateLength_[0]) / rate / (decay * hfRatio)) /
                         std::pow(10.0f, -3.0f * float(lateLength_[0]) / rate / decay);
    damping_ = Clamp(1.0f - hfLoss, 0.0f, 0.95f);
    diffusion_ = 0.6f * Clamp(p.diffusion, 0, 100) / 100.0f;
    wetGain_ = std::pow(10.0f, Clamp(p.wetLevel, -80, 20) / 20.0f);
    const float mix = Clamp(p.earlyLateMix, 0, 100) / 100.0f;
    earlyGain_ = 1.0f - mix;
    lateGain_ = mix;
    lowShelfGain_ = std::pow(10.0f, Clamp(p.lowShelfGain, -36, 12) / 20.0f);
    DesignLowPass(&highCut_, Clamp(p.highCut, 20, 20000), rate);
    DesignLowPass(&lowShelf_, Clamp(p.lowShelfFrequency, 20, 1000), rate);
}

void Reverb::process(const float* monoIn, float* stereoOut, int frames) {
    if (!active_) return;
    for (int i = 0; i < frames; ++i) {
        // Input filters: high cut, then the low shelf as a scaled low band added back.
        float x = monoIn[i];
        // The signal is mono here, so only the first history slot of each filter is used.
        const float hc = highCut_.b0 * x + highCut_.b1 * highCut_.x1[0] - highCut_.a1 * highCut_.y1[0];
        highCut_.x1[0] = x;
        highCut_.y1[0] = hc;
        const float lo = lowShelf_.b0 * hc + lowShelf_.b1 * lowShelf_.x1[0] - lowShelf_.a1 * lowShelf_.y1[0];
        lowShelf_.x1[0] = hc;
        lowShelf_.y1[0] = lo;
        // Where lo follows hc the result is close to lowShelfGain_ * hc; where lo fades out, hc
        // passes unchanged.
        x = hc + (lowShelfGain_ - 1.0f) * lo;

        // Stored before the taps are read, so a tap offset of 0 returns the current input.
        early_.data[early_.pos] = x;
        float earlyL = 0, earlyR = 0;
        for (int t = 0; t < 5; ++t) {
            int at = early_.pos - earlyTaps_[t];
            // One wrap is enough because the offsets are shorter than the line.
            if (at < 0) at += early_.length;
            const float v = early_.data[at] * kEarlyTapGain[t];
            if (t % 2)
                earlyR += v;
            else
                earlyL += v;
        }
        int lateAt = early_.pos - lateTap_;
        if (lateAt < 0) lateAt += early_.length;
        float in = early_.data[lateAt];
        if (++early_.pos == early_.length) early_.pos = 0;

        for (Line& d : diff_) {
            // An all-pass step: it smears the signal in time without colouring its spectrum. With
            // diffusion 0 it is a plain delay.
            const float delayed = d.data[d.pos];
            const float v = in + diffusion_ * delayed;
            d.data[d.pos] = v;
            in = delayed - diffusion_ * v;
            if (++d.pos == d.length) d.pos = 0;
        }

        float out[4];
        for (int l = 0; l < 4; ++l) {
            Line& line = late_[l];
            int at = line.pos - lateLength_[l];
            if (at < 0) at += line.length;
            // A low-pass inside the feedback path, so high frequencies lose more on every round
            // trip.
            damp_[l] = (1.0f - damping_) * line.data[at] + damping_ * damp_[l];
            out[l] = damp_[l];
        }
        // Householder-style mixing keeps the network lossless before the feedback gains.
        const float sum = 0.5f * (out[0] + out[1] + out[2] + out[3]);
        // A second loop, because each line's new input needs the outputs of all four. Outputs 1,
        // 0, 0, 0 mix to 0.5, -0.5, -0.5, -0.5, which has the same energy.
        for (int l = 0; l < 4; ++l) {
            Line& line = late_[l];
            float v = in + feedback_[l] * (out[l] - sum);
            if (std::fabs(v) < 1e-20f) v = 0;
            line.data[line.pos] = v;
            if (++line.pos == line.length) line.pos = 0;
        }
        const float lateL = 0.5f * (out[0] + out[2]);
        const float lateR = 0.5f * (out[1] + out[3]);
        stereoOut[2 * i] += wetGain_ * (earlyGain_ * earlyL + lateGain_ * lateL);
        stereoOut[2 * i + 1] += wetGain_ * (earlyGain_ * earlyR + lateGain_ * lateR);
    }
}

}  // namespace audio::detail

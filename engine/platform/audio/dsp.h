// Audio layer: the mixer's effects: one-pole filters, the stereo pan and the feedback-delay reverb.
#pragma once

#include <cstdint>

#include "platform/audio/audio.h"

namespace audio::detail {

// A first-order filter from the bilinear transform of an RC section (cut-off pre-warped), so its
// gain is exactly 1 / sqrt(1 + (tan(pi f / rate) / tan(pi fc / rate))^2) for the low-pass.
struct OnePole {
    float b0 = 1, b1 = 0, a1 = 0;
    float x1[2] = {0, 0};
    float y1[2] = {0, 0};
};
void DesignLowPass(OnePole* filter, float cutoff, float rate);
void DesignHighPass(OnePole* filter, float cutoff, float rate);
void ProcessOnePole(OnePole* filter, float* stereo, int frames);

// Gains of the balance law: 0 keeps both sides at unity, -1 silences the right, 1 the left.
void BalanceGains(float pan, float* left, float* right);

// Gains of the pan effect from its parameters (stereo position, direction, extent).
void PanEffectGains(const float* parameters, float* left, float* right);

// A small feedback-delay-network reverb: input filters, two diffusers, early taps and four
// damped delay lines, driven by the twelve reverb values.
class Reverb {
public:
    bool init(int sampleRate);
    void release();
    void setProperties(const ReverbProperties& properties);
    // Test double's entry: the engine never calls this; System::getReverbProperties, the tests' reader, does.
    const ReverbProperties& properties() const { return props_; }
    bool active() const { return active_; }
    // Adds the wet signal of the mono input to the stereo output.
    void process(const float* monoIn, float* stereoOut, int frames);

private:
    struct Line {
        float* data = nullptr;
        int length = 0;
        int pos = 0;
    };
    float* memory_ = nullptr;
    int rate_ = 48000;
    bool active_ = false;
    ReverbProperties props_ = kReverbOff;
    Line early_;    // input delay with the early taps
    Line diff_[2];  // diffusing all-passes
    Line late_[4];  // the network
    int earlyTaps_[5] = {};
    int lateTap_ = 0;
    int lateLength_[4] = {};
    float feedback_[4] = {};
    float damping_ = 0;
    float damp_[4] = {};
    float diffusion_ = 0;
    float wetGain_ = 0;
    float earlyGain_ = 0;
    float lateGain_ = 0;
    float lowShelfGain_ = 1;
    OnePole highCut_;
    OnePole lowShelf_;
};

}  // namespace audio::detail

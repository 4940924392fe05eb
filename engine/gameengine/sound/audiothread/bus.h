// Audio-thread buses: the bus base, studio buses and the low-level buses of
// core channel groups with fades, reverb gains and filters.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/sound/audiothread/audiothread.h"

namespace SoundSystemInternal {

// Declares the interface through which the audio thread handles a bus without knowing its kind.
// The base class answers neutrally, with volume and reverb gain 1, no filters, no parent and an
// empty group, so a derived bus overrides only what it supports. Studio buses forward to a
// middleware handle, while low-level buses own their groups and filters and form a tree. Lifetime
// is governed by the reference count inside the object, not by the tree links.
class AudioThread::Bus {
public:
    Bus(const String& name, int32_t index) : mName(name), mIndex(index) {}
    virtual ~Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    virtual void Update() {}
    // Specified with no engine user named.
    virtual float GetVolume() { return 1.0f; }
    // Specified with no engine user named.
    virtual void SetVolume(float) {}
    virtual void SetUserVolume(float) {}
    virtual void SetPaused(bool) {}
    virtual bool HasLowPass() { return false; }
    virtual bool HasHighPass() { return false; }
    virtual audio::ChannelGroup GetChannelGroup() { return audio::ChannelGroup(); }
    virtual float GetReverbGain() { return 1.0f; }
    virtual Bus* GetParent() { return nullptr; }
    virtual void UpdateMute() {}
    // Forgets every middleware handle (the middleware goes away).
    virtual void ForgetMiddleware() {}

    // Starts at zero, so a new bus needs a Ptr around it before a temporary reference can come and
    // go, or that would delete it.
    std::atomic<int32_t> mRefCount{0};
    String mName;
    int32_t mIndex;
    bool mbMuted = false;
    bool mbMasterMuted = false;
};

void PtrModifyRefCount(AudioThread::Bus* bus, int delta);

class AudioThread::EventSystemBus : public AudioThread::Bus {
public:
    EventSystemBus(const String& name, Symbol key) : Bus(name, -1), mKey(key) {}

    void SetUserVolume(float volume) override;
    void SetPaused(bool paused) override;
    audio::ChannelGroup GetChannelGroup() override;
    void UpdateMute() override;
    void ForgetMiddleware() override { mBus = audio::studio::Bus(); }

    Symbol mKey;
    audio::studio::Bus mBus;
    // Outlives the handle, which may be replaced while the bus object stays.
    float mfVolume = 1.0f;
};

// Levels are in dB and times in seconds. The defaults describe a finished fade at 0 dB, which is a
// gain of 1.
struct BusFade {
    float mfFrom = 0.0f, mfTo = 0.0f, mfDuration = 0.0f, mfElapsed = 0.0f;
    float Current() const;
    float Gain() const;
};

class AudioThread::LowLevelBus : public AudioThread::Bus {
public:
    LowLevelBus(const String& name, int32_t index) : Bus(name, index) {}
    ~LowLevelBus() override;

    void Update() override;
    float GetVolume() override;
    void SetVolume(float volume) override;
    void SetUserVolume(float volume) override;
    void SetPaused(bool paused) override;
    bool HasLowPass() override { return mbLowPassEnabled; }
    bool HasHighPass() override { return mbHighPassEnabled; }
    // Sounds and child buses attach to the user group if there is one, so that both volumes apply
    // to them.
    audio::ChannelGroup GetChannelGroup() override { return mUser ? mUser : mMain; }
    float GetReverbGain() override;
    Bus* GetParent() override { return mpParent; }
    void UpdateMute() override;
    void ForgetMiddleware() override;

    void SetReverbScale(float scale);
    void SetLowPassFactor(float factor);
    void SetHighPassFactor(float factor);
    float GetCumulativeReverbScale() const;
    float HighPassCutoffFor(float factor) const;

    // Parent and child links are raw and own nothing, so they hold only while mBuses keeps the
    // whole tree.
    LowLevelBus* mpParent = nullptr;
    std::vector<LowLevelBus*> mChildren;
    // Performance counter ticks, not seconds; Update divides by the frequency.
    int64_t mFadeStamp = 0;
    audio::ChannelGroup mMain, mUser;
    audio::Dsp mLowPass, mHighPass;
    bool mbLowPassEnabled = false, mbHighPassEnabled = false;
    BusFade mFade;
    float mfDescriptionGain = 1.0f;
    float mfOwnReverbWetDb = 0.0f, mfCumulativeReverbWetDb = 0.0f;
    float mfOwnReverbScale = 1.0f, mfCumulativeReverbScale = 1.0f;
    float mfLowPassCutoff = 22000.0f, mfHighPassCutoff = 0.0f;
    // A factor of 1 leaves the described cutoff unchanged for both filters.
    float mfLowPassFactor = 1.0f, mfHighPassFactor = 1.0f;
    // Id of the snapshot registration that set the current fade, or -1 when none holds the bus.
    int32_t mSnapshotRegistration = -1;
};

}  // namespace SoundSystemInternal

// Audio-thread buses: studio buses over the banks' buses, and the low-level
// bus tree of core channel groups built from the current bus holder.
#include "gameengine/sound/audiothread/bus.h"

#include <cctype>
#include <cmath>
#include <deque>

#include "gameengine/sound/common/soundbussystem.h"
#include "platform/os/time.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

// Runs two kinds of bus behind one interface: wrappers around studio buses found by GUID, and a
// tree of channel groups under a master. The map mBuses owns the buses through a reference count
// that deletes at zero, while mpStandardBuses holds five raw pointers to them: master, music,
// voice, ambience and effects. Those slots must therefore be cleared or refilled whenever the map
// is rebuilt. A low-level bus writes the product of fade gain, description gain and set volume to
// its main group, and Update has to be called repeatedly to move the fade along.
void PtrModifyRefCount(AudioThread::Bus* bus, int delta) {
    if (bus->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete bus;
}

namespace {

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale.
String Lower(const String& text) {
    std::string s(text.c_str());
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return String(s.c_str());
}

// 20 dB is a factor of 10, 0 dB gives 1 and -6 dB gives about 0.5.
float DbToGain(float db) { return std::pow(10.0f, 0.05f * db); }

}  // namespace

// Interpolates in dB, not in gain: from 0 to -12 over 2 seconds, 0.5 seconds in gives -3. A zero
// duration returns the target and avoids dividing by zero, so a default fade sits at 0 dB.
float BusFade::Current() const {
    if (std::fabs(mfDuration) <= 1e-6f) return mfTo;
    return mfFrom + (mfTo - mfFrom) * mfElapsed / mfDuration;
}

float BusFade::Gain() const { return DbToGain(Current()); }

// Studio buses.

void AudioThread::EventSystemBus::SetUserVolume(float volume) {
    // Stored even without a valid handle, so that RebuildStudioBuses can apply it again later.
    mfVolume = volume;
    if (mBus.isValid()) mBus.setVolume(volume);
}

void AudioThread::EventSystemBus::SetPaused(bool paused) {
    if (mBus.isValid()) mBus.setPaused(paused);
}

ChannelGroup AudioThread::EventSystemBus::GetChannelGroup() {
    ChannelGroup group;
    if (mBus.isValid()) mBus.getChannelGroup(&group);
    return group;
}

void AudioThread::EventSystemBus::UpdateMute() {
    // Two separate flags can mute the bus, so clearing one does not unmute it while the other is
    // set.
    if (mBus.isValid()) mBus.setMute(mbMuted || mbMasterMuted);
}

// Low-level buses.

AudioThread::LowLevelBus::~LowLevelBus() {
    if (mHighPass) mHighPass.release();
    if (mLowPass) mLowPass.release();
    if (mMain) mMain.release();
    if (mUser) mUser.release();
}

// Drops the handles without releasing them, which leaves the destructor nothing to release.
void AudioThread::LowLevelBus::ForgetMiddleware() {
    mHighPass = Dsp();
    mLowPass = Dsp();
    mMain = ChannelGroup();
    mUser = ChannelGroup();
}

void AudioThread::LowLevelBus::Update() {
    const int64_t now = os::QueryPerformanceCounter();
    const float dt = float(double(now - mFadeStamp) / double(os::QueryPerformanceFrequency()));
    // Stamped on each call, fading or not, so that a later fade does not leap ahead by the idle
    // time.
    mFadeStamp = now;
    // Must be read before the fade advances. GetVolume divides out the old fade gain and SetVolume
    // multiplies in the new one, so the set volume survives. With a description gain of 1, a group
    // at 0.8 under fade gain 1 gives 0.8, and at fade gain 0.5 the group is set to 0.4.
    const float v = GetVolume();
    if (mFade.mfElapsed < mFade.mfDuration) {
        float elapsed = mFade.mfElapsed + dt;
        // Guards against a clock difference that would take the fade below its start.
        if (elapsed < 0.0f) elapsed = 0.0f;
        mFade.mfElapsed = elapsed < mFade.mfDuration ? elapsed : mFade.mfDuration;
        SetVolume(v);
    }
}

float AudioThread::LowLevelBus::GetVolume() {
    float volume = 1.0f;
    if (!mMain || mMain.getVolume(&volume) != kOk) volume = 1.0f;
    return volume / (mFade.Gain() * mfDescriptionGain);
}

void AudioThread::LowLevelBus::SetVolume(float volume) {
    if (mMain) mMain.setVolume(mFade.Gain() * volume * mfDescriptionGain);
}

// Goes to a group of its own, so it never mixes with the fade. A bus created without that group
// ignores the call.
void AudioThread::LowLevelBus::SetUserVolume(float volume) {
    if (mUser) mUser.setVolume(volume);
}

void AudioThread::LowLevelBus::SetPaused(bool paused) {
    if (mMain) mMain.setPaused(paused);
}

float AudioThread::LowLevelBus::GetReverbGain() {
    return DbToGain(mfCumulativeReverbWetDb) * mfCumulativeReverbScale;
}

void AudioThread::LowLevelBus::UpdateMute() {
    if (mMain) mMain.setMute(mbMuted || mbMasterMuted);
}

// Multiplies the own scales up to the root: 0.5 under a parent of 0.5 gives 0.25.
float AudioThread::LowLevelBus::GetCumulativeReverbScale() const {
    return mpParent ? mfOwnReverbScale * mpParent->GetCumulativeReverbScale() : mfOwnReverbScale;
}

void AudioThread::LowLevelBus::SetReverbScale(float scale) {
    const float old = mfOwnReverbScale;
    // Stored before the walk, because GetCumulativeReverbScale reads it when the cached values are
    // rebuilt.
    mfOwnReverbScale = scale;
    std::deque<LowLevelBus*> walk{this};
    while (!walk.empty()) {
        LowLevelBus* bus = walk.front();
        walk.pop_front();
        // Going from 1 to 0.5 turns a descendant's 0.8 into 0.4 by ratio. A scale near zero
        // silences the whole subtree, and coming back from near zero leaves no ratio to use, so
        // each value is recomputed from the own scales.
        if (scale <= 1e-6f)
            bus->mfCumulativeReverbScale = 0.0f;
        else if (old > 1e-6f)
            bus->mfCumulativeReverbScale = bus->mfCumulativeReverbScale * scale / old;
        else
            bus->mfCumulativeReverbScale = bus->GetCumulativeReverbScale();
        for (LowLevelBus* child : bus->mChildren)
            walk.push_back(child);
    }
}

void AudioThread::LowLevelBus::SetLowPassFactor(float factor) {
    mfLowPassFactor = factor;
    if (mLowPass) mLowPass.setParameterFloat(kLowPassSimpleCutoff, factor * mfLowPassCutoff);
}

float AudioThread::LowLevelBus::HighPassCutoffFor(float factor) const {
    return (22000.0f - mfHighPassCutoff) * (1.0f - factor) + mfHighPassCutoff;
}

void AudioThread::LowLevelBus::SetHighPassFactor(float factor) {
    mfHighPassFactor = factor;
    if (mHighPass) mHighPass.setParameterFloat(kHighPassSimpleCutoff, HighPassCutoffFor(factor));
}

// The audio thread's bus operations.

AudioThread::Bus* AudioThread::FindBus(Symbol key) {
    auto it = mBuses.find(key);
    return it == mBuses.end() ? nullptr : it->second.get();
}

AudioThread::Bus* AudioThread::GetStandardBus(int32_t index) {
    return index >= 0 && index < 5 ? mpStandardBuses[index] : nullptr;
}

// Prefers the effects slot and falls back to the master, so the result is null only if both are
// empty.
AudioThread::Bus* AudioThread::GetDefaultBus() {
    return mpStandardBuses[4] ? mpStandardBuses[4] : mpStandardBuses[0];
}

std::pair<int32_t, AudioThread::Bus**> AudioThread::GetStandardBusSlot(Symbol path) {
    static constexpr Symbol kPaths[5] = {Symbol("/"), Symbol("/Music"), Symbol("/Voice"), Symbol("/Ambience"),
                                         Symbol("/SFX")};
    for (int32_t i = 0; i < 5; ++i)
        if (kPaths[i] == path) return {i, &mpStandardBuses[i]};
    return {-1, nullptr};
}

// Only a bus whose path is one of the five standard ones gets an index, a slot and a locked
// channel group. The others return early and keep their index.
void AudioThread::LinkStudioBus(Symbol key, EventSystemBus* bus) {
    const GuidEntry* entry = FindBusGuid(key);
    if (!entry) return;
    const auto [index, slot] = GetStandardBusSlot(entry->mPath);
    if (!slot) return;
    if (mpStudio) mpStudio->getBusByID(&entry->mGuid, &bus->mBus);
    bus->mIndex = index;
    *slot = bus;
    if (bus->mBus.isValid()) bus->mBus.lockChannelGroup();
}

void AudioThread::CreateStudioBuses() {
    for (const auto& [key, entry] : mBusGuids) {
        auto* bus = new EventSystemBus(entry.mPathText, key);
        mBuses[key] = Ptr<Bus>(bus);
        if (mpStudio) mpStudio->getBusByID(&entry.mGuid, &bus->mBus);
        LinkStudioBus(key, bus);
    }
    // Without an effects bus, slot 4 shares the master.
    if (!mpStandardBuses[4]) mpStandardBuses[4] = mpStandardBuses[0];
}

void AudioThread::RebuildStudioBuses() {
    // Buses whose key is still known are kept, and with them their stored volume and mute flags.
    std::erase_if(mBuses,
                  [this](const auto& entry) { return mBusGuids.find(entry.first) == mBusGuids.end(); });
    // These are raw pointers that may refer to buses just erased, and linking refills only the
    // slots it finds a bus for.
    for (Bus*& slot : mpStandardBuses)
        slot = nullptr;
    for (const auto& [key, entry] : mBusGuids) {
        Ptr<Bus>& held = mBuses[key];
        if (!held) held = Ptr<Bus>(new EventSystemBus(entry.mPathText, key));
        auto* bus = static_cast<EventSystemBus*>(held.get());
        // Reset so that the test below is true only for a bus linked in this pass.
        bus->mIndex = -1;
        if (mpStudio) mpStudio->getBusByID(&entry.mGuid, &bus->mBus);
        LinkStudioBus(key, bus);
        if (bus->mIndex >= 0) {
            // The handle has been fetched again, so the remembered volume and mute state are
            // pushed to it.
            bus->SetUserVolume(bus->mfVolume);
            bus->UpdateMute();
        }
    }
    if (!mpStandardBuses[4]) mpStandardBuses[4] = mpStandardBuses[0];
}

void AudioThread::UnlockStudioBuses() {
    for (auto& [key, bus] : mBuses) {
        auto* studioBus = dynamic_cast<EventSystemBus*>(bus.get());
        if (!studioBus) continue;
        // The lock is given back before the handle is dropped, since it cannot be reached
        // afterwards.
        if (studioBus->mBus.isValid()) studioBus->mBus.unlockChannelGroup();
        studioBus->mBus = studio::Bus();
    }
}

// Builds one bus and then, recursively, its described children. The parent must already have its
// groups, because the new main group is attached to them here.
AudioThread::Bus* AudioThread::CreateLowLevelBus(LowLevelBus* parent, const String& name,
                                                 const SoundBusSystem::BusDescription& description,
                                                 int32_t index) {
    const String lower = Lower(name);
    const bool music = lower == String("music");
    if (music) index = 1;
    auto* bus = new LowLevelBus(name, index);
    // The count starts at zero, so this reference keeps the bus alive until the map takes its own.
    Ptr<Bus> held(bus);
    bus->mpParent = parent;
    bus->mFadeStamp = os::QueryPerformanceCounter();
    bus->mfDescriptionGain = DbToGain(description.fVolumedB);
    bus->mfOwnReverbWetDb = description.fReverbWetLeveldB;
    // Levels in dB add up down the tree: -3 under a parent at -6 gives -9. Scales multiply, and as
    // a new bus has an own scale of 1 it starts with its parent's total.
    bus->mfCumulativeReverbWetDb =
        description.fReverbWetLeveldB + (parent ? parent->mfCumulativeReverbWetDb : 0.0f);
    bus->mfCumulativeReverbScale = parent ? parent->mfCumulativeReverbScale : 1.0f;
    bus->mfLowPassCutoff = description.fLowPassFrequencyCutoff;
    bus->mfHighPassCutoff = description.fHighPassFrequencyCutoff;
    bus->mbLowPassEnabled = description.bEnableLowPass;
    bus->mbHighPassEnabled = description.bEnableHighPass;
    if (mpCore) {
        const auto makeGroup = [this](const String& groupName, ChannelGroup* group) {
            if (mpCore->createChannelGroup(groupName.c_str(), group) != kOk) return;
            Dsp head;
            if (group->getDSP(0, &head) == kOk && head)
                head.setChannelFormat(0, mRawSpeakerCount, kSpeakerModeDefault);
        };
        makeGroup(lower, &bus->mMain);
        // Numbered buses and music get a second group inside the main one. GetChannelGroup prefers
        // it, so child buses attach below it and follow the user volume.
        if (index != -1 || music) {
            makeGroup(String((std::string(name.c_str()) + "_User").c_str()), &bus->mUser);
            if (bus->mMain && bus->mUser) bus->mMain.addGroup(bus->mUser);
        }
        if (parent && bus->mMain) parent->GetChannelGroup().addGroup(bus->mMain);
        if (description.bEnableLowPass && mpCore->createDSPByType(kDspLowPassSimple, &bus->mLowPass) == kOk) {
            bus->mMain.addDSP(0, bus->mLowPass);
            bus->mLowPass.setParameterFloat(kLowPassSimpleCutoff,
                                            bus->mfLowPassFactor * bus->mfLowPassCutoff);
        }
        if (description.bEnableHighPass &&
            mpCore->createDSPByType(kDspHighPassSimple, &bus->mHighPass) == kOk) {
            // Also inserted at position 0, so with both filters on it takes the place the low pass
            // was given.
            bus->mMain.addDSP(0, bus->mHighPass);
            bus->mHighPass.setParameterFloat(kHighPassSimpleCutoff,
                                             bus->HighPassCutoffFor(bus->mfHighPassFactor));
        }
    }
    // Applies the description gain to the new group, so it must come after that gain is set.
    bus->SetVolume(1.0f);
    if (parent) parent->mChildren.push_back(bus);
    for (const auto& [childName, child] : description.children)
        CreateLowLevelBus(bus, childName, child, -1);
    mBuses[Symbol(name)] = held;
    return bus;
}

// A missing bus is made under the master with a default description, so slot 0 must be filled
// first.
AudioThread::Bus* AudioThread::GetOrCreateBus(const String& name, int32_t index) {
    if (Bus* bus = FindBus(Symbol(name))) return bus;
    static const SoundBusSystem::BusDescription kEmpty;
    return CreateLowLevelBus(static_cast<LowLevelBus*>(mpStandardBuses[0]), name, kEmpty, index);
}

void AudioThread::CreateLowLevelBuses() {
    static const SoundBusSystem::BusDescription kEmpty;
    Ptr<SoundBusSystem::BusHolder> holder = SoundBusSystem::GetCurrentBusHolder();
    if (holder) {
        CreateLowLevelBus(nullptr, String("master"), holder->masterBus, 0);
        Bus* master = FindBus(Symbol("master"));
        if (!master) master = CreateLowLevelBus(nullptr, String("master"), kEmpty, 0);
        // Set before the calls below, which use slot 0 as the parent for a bus the holder does not
        // describe.
        mpStandardBuses[0] = master;
        mpStandardBuses[1] = GetOrCreateBus(String("music"), 1);
        mpStandardBuses[4] = GetOrCreateBus(String("sfx"), -1);
        mpStandardBuses[2] = GetOrCreateBus(String("voice"), 2);
        mpStandardBuses[3] = GetOrCreateBus(String("ambient"), 3);
        mbBusesFromBusHolder = true;
    } else {
        auto* master = static_cast<LowLevelBus*>(CreateLowLevelBus(nullptr, String("master"), kEmpty, 0));
        mpStandardBuses[0] = master;
        mpStandardBuses[1] = CreateLowLevelBus(master, String("music"), kEmpty, 1);
        mpStandardBuses[4] = CreateLowLevelBus(master, String("sfx"), kEmpty, 4);
        mpStandardBuses[3] = CreateLowLevelBus(master, String("ambient"), kEmpty, 3);
        mpStandardBuses[2] = CreateLowLevelBus(master, String("voice"), kEmpty, 2);
        mbBusesFromBusHolder = false;
    }
    // The master bus sends into the core's master group.
    ChannelGroup coreMaster;
    auto* master = static_cast<LowLevelBus*>(mpStandardBuses[0]);
    if (mpCore && master && master->mMain && mpCore->getMasterChannelGroup(&coreMaster) == kOk)
        coreMaster.addGroup(master->mMain);
    if (master && mbMasterMuted) master->mbMasterMuted = true;
}

void AudioThread::ReleaseLowLevelBuses() {
    if (mbStudioMode) return;
    // Any order will do: a released group hands its children to its parent.
    for (Bus*& slot : mpStandardBuses)
        slot = nullptr;
    // Drops the map's references, and the destructor of each bus whose count reaches zero releases
    // its groups and filters.
    mBuses.clear();
}

// The old tree goes first so that no bus from it is found and reused, and the report comes last so
// that it follows the new tree.
void AudioThread::RebuildLowLevelBuses() {
    if (mbStudioMode) return;
    ReleaseLowLevelBuses();
    CreateLowLevelBuses();
    ReportBuses();
}

}  // namespace SoundSystemInternal

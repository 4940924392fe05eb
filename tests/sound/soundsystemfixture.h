// The facade tests' sound system: made by SoundSystem::Create on the test's
// thread over the offline output, its audio thread stepped one pass per
// frame; the frame that moves controllers, the sound update and the audio
// thread on and renders what the frame played; and the fixture over the
// handle table that chooses it before each test and takes it down after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "sound/soundfixture.h"
#include "support/soundrig.h"

namespace soundtest {

inline float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

struct SteppedSoundSystem {
    // The output and the stepping the next Create starts the audio thread with.
    static void Choose() {
        SoundSystem::SetOutputType(audio::kOutputOffline);
        SoundSystem::SetStepped(true);
    }
    // The system destroyed, every controller ended and swept (they outlive
    // it), and the choices back to the engine's.
    static void Release() {
        SoundSystem::Destroy();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        SoundSystem::SetStepped(false);
        SoundSystem::SetOutputType(audio::kOutputAuto);
        SoundSystemInternal::SetThreadCreator(nullptr);
    }
    static SoundSystem::Implementation& System() { return *SoundSystem::Get()->GetImplementation(); }
    static SoundSystemInternal::AudioThread& Audio() { return *SoundSystem::Get()->GetAudioThread(); }
    // Waits until the audio layer's loader thread has no open queued or
    // running (up to a minute: a sound that never opens then fails the
    // test's own checks); true when there was one to wait for.
    static bool FinishOpens() {
        audio::System* core = Audio().GetCore();
        int pending = 0;
        if (!core || core->getPendingOpens(&pending) != audio::kOk || pending <= 0) return false;
        for (int i = 0; i < 60000 && pending > 0; ++i) {
            SoundRig::SleepBriefly();
            core->getPendingOpens(&pending);
        }
        return true;
    }
    // One frame of `seconds`: controllers (then `afterControllers`, such as
    // the chores' sync values), then sound, then the audio thread under the
    // injected clock (InstallClock) with its studio step, and the frame's
    // output. What the pass sent to the loader thread is opened before the
    // frame is mixed, and passes that move no time on take it up: a frame
    // plays as if every open were instant, however long the loader takes on
    // a loaded machine, so what a test hears follows the frames alone.
    static std::vector<float> Frame(float seconds, void (*afterControllers)() = nullptr) {
        PlaybackController::UpdateAll(seconds, seconds);
        if (afterControllers) afterControllers();
        SoundSystem::Update();
        Now() += int64_t(seconds * 1e9);
        PassAndFinishStudioStep(Audio());
        for (int i = 0; i < 8 && FinishOpens(); ++i)
            PassAndFinishStudioStep(Audio());
        std::vector<float> block;
        if (audio::System* core = Audio().GetCore()) {
            const int frames = int(std::lround(float(kRate) * seconds));
            block.resize(size_t(frames) * 2);
            core->renderOffline(block.data(), frames);
        }
        return block;
    }
};

class SteppedSoundSystemTest : public HandleTableTest, protected SteppedSoundSystem {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        Choose();
    }
    void TearDown() override {
        Release();
        HandleTableTest::TearDown();
    }
};

}  // namespace soundtest

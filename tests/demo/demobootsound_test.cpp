// The sound script functions' sound-system operations in the booted demo,
// heard at the offline output: a looped sound stopped with its coda plays
// its ending once and falls silent, its raw time is the channel's, and a
// fire-and-forget event of the demo's master bank sounds, also after the
// master banks were reloaded.
#include <gtest/gtest.h>
#include <lua.h>

#include <cmath>
#include <string>
#include <vector>

#include "demoboot.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/system/soundsystem.h"
#include "platform/audio/audiotestutil.h"

namespace demobootsound_test {
namespace {

using audiotest::kRate;

double GlobalNumber(const char* name) {
    lua_State* L = ScriptManager::GetState();
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

bool GlobalBoolean(const char* name) {
    lua_State* L = ScriptManager::GetState();
    lua_getglobal(L, name);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// Left channel frames of the block near the level.
int32_t FramesNear(const std::vector<float>& block, float level) {
    int32_t n = 0;
    for (size_t i = 0; i < block.size(); i += 2)
        n += std::fabs(block[i] - level) < 0.01f;
    return n;
}

class DemoBootSound : public demoboot::DemoBootTest {
protected:
    void SetUp() override {
        demoboot::DemoBootTest::SetUp();
        SoundSystem::SetOutputType(audio::kOutputOffline);
    }
    void TearDown() override { SoundSystem::SetOutputType(audio::kOutputAuto); }

    // The output of a stretch of the frame's length, mixed on this thread.
    static std::vector<float> Mix(float seconds) {
        std::vector<float> block(size_t(std::lround(seconds * kRate)) * 2);
        SoundSystem* system = SoundSystem::Get();
        audio::System* core = system ? system->GetAudioThread()->GetCore() : nullptr;
        if (!core || block.empty() || core->renderOffline(block.data(), int(block.size() / 2)) != audio::kOk)
            return {};
        return block;
    }

    demoboot::DemoBoot boot{"demo_empty.lua"};
    restest::TempFolder sounds;
};

class DemoBootSoundCoda : public DemoBootSound {};

TEST_F(DemoBootSoundCoda, AStopWithCodaPlaysTheEndingOnceAndTheRawTimeIsTheChannels) {
    // A loop of level 0.2 and an ending of level 0.4.
    const std::vector<uint8_t> engine = audiotest::LoopWithEnding(0.2f, 0.4f);
    sounds.Write("engine.wav", std::string(engine.begin(), engine.end()));
    enum Phase { eStart, eLooping, eStopped, eDone } phase = eStart;
    double rawTime = -1;
    int32_t loopFrames = 0, endingFrames = 0, afterEndingLoud = 0, mixed = 0;
    const int code = boot.Run([&](int32_t frame) {
        if (frame == 3) {
            // Held by the root from here on; the engine's shutdown frees it.
            const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SeamSounds>/"),
                                                                         sounds.Folder(), false);
            ResourceGetRootLocation()->AddChild(Symbol("seamsounds"), 0, location.get());
            ResourceDirectory::RefreshAll();
            ScriptManager::RunString(
                "gSeamSound = SoundPlay('engine.wav'); ControllerSetLooping(gSeamSound, true)", false);
            phase = eLooping;
        }
        if (phase == eStart) return false;
        // A steady 20 ms a frame: the mix follows the frames, whatever their real length.
        const std::vector<float> block = Mix(0.02f);
        mixed += int32_t(block.size() / 2);
        if (phase == eLooping) {
            loopFrames += FramesNear(block, 0.2f);
            endingFrames += FramesNear(block, 0.4f);
            // Past a turn of the loop without its ending: stop it.
            if (loopFrames > kRate) {
                ScriptManager::RunString("gSeamRawTime = SoundGetRawTime(gSeamSound)", false);
                rawTime = GlobalNumber("gSeamRawTime");
                ScriptManager::RunString("SoundStopWithCoda(gSeamSound)", false);
                phase = eStopped;
            }
        } else if (phase == eStopped) {
            endingFrames += FramesNear(block, 0.4f);
            if (endingFrames > 0 && audiotest::AudibleFrames(block) == 0) phase = eDone;
        } else {
            afterEndingLoud += int32_t(audiotest::AudibleFrames(block));
        }
        return (phase == eDone && mixed > 3 * kRate) || mixed > 10 * kRate;
    });
    EXPECT_EQ(code, 0);
    EXPECT_GT(loopFrames, kRate) << "the loop was never heard";
    // The whole ending, once, and silence after it.
    EXPECT_NEAR(endingFrames, kRate / 4, kRate / 50);
    EXPECT_EQ(phase, eDone);
    EXPECT_EQ(afterEndingLoud, 0);
    // Within the loop region.
    EXPECT_GT(rawTime, 0.0);
    EXPECT_LE(rawTime, 0.5);
}

class DemoBootFireAndForget : public DemoBootSound {};

TEST_F(DemoBootFireAndForget, AFireAndForgetEventSoundsAndStillDoesAfterTheMasterBanksAreReloaded) {
    bool first = false, unknown = true, afterReload = false;
    int32_t heardFirst = 0, heardAfterReload = 0;
    const int code = boot.Run([&](int32_t frame) {
        if (frame < 3) return false;
        const std::vector<float> block = Mix(0.02f);
        if (frame == 3) {
            ScriptManager::RunString(
                "gSeamFirst = SoundSystemPlayFireAndForgetEvent('event:/Ambience/Harbour')"
                "; gSeamUnknown = SoundSystemPlayFireAndForgetEvent('event:/Nowhere')",
                false);
            first = GlobalBoolean("gSeamFirst");
            unknown = GlobalBoolean("gSeamUnknown");
        } else if (frame < 20) {
            heardFirst += int32_t(audiotest::AudibleFrames(block));
        } else if (frame == 20) {
            ScriptManager::RunString(
                "ReloadMasterAudioBus(); gSeamAgain = "
                "SoundSystemPlayFireAndForgetEventWithVolume('event:/Ambience/Harbour', 0.5)",
                false);
            afterReload = GlobalBoolean("gSeamAgain");
        } else {
            heardAfterReload += int32_t(audiotest::AudibleFrames(block));
        }
        return frame >= 40;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(first);
    EXPECT_FALSE(unknown);
    EXPECT_GT(heardFirst, kRate / 10);
    EXPECT_TRUE(afterReload);
    EXPECT_GT(heardAfterReload, kRate / 10);
}

}  // namespace
}  // namespace demobootsound_test

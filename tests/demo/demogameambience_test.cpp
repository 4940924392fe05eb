// The demo game's sound bed: demo/scenes/harbour.ambience.json is the
// object-stream text the engine writes for the harbour's ambience definition
// (one context playing the master bank's "event:/Ambience/Harbour" without
// a pause; QV_WRITE_DEMO_DATA=1 rewrites it). Over the stepped sound system
// with the demo's master bank (demo/sound/master.bank.json over the tone of
// demo_ambience.tones.json, both made by the build's tools) and the
// definition converted from its source, the game scene's ambience agent
// starts the bed, which is heard on the offline output at its tone's level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "demogame.h"
#include "sound/scenesoundtest.h"
#include "support/demodata.h"

#if defined(QV_QVTONE_BUILD) && defined(QV_QVMETA_CONVERT)
namespace demogameambience_test {
namespace {

class DemoGameAmbience : public scenesoundtest::SceneSoundTest {
protected:
    // The bed's tone, made by the tool as the build makes it.
    void WriteSounds() override {
        const std::string tones = std::string("'") + QV_QVTONE_BUILD + "' '" + QV_DEMO_FOLDER +
                                  "/sound/demo_ambience.tones.json' '" + folder.Folder().c_str() + "'";
        ASSERT_EQ(std::system(tones.c_str()), 0) << tones;
    }
    const char* MasterJson() override {
        master = demodata::ReadText(std::string(QV_DEMO_FOLDER) + "/sound/master.bank.json");
        return master.c_str();
    }
    std::vector<const char*> PreloadedEvents() override { return {demogame::kAmbienceEvent}; }

    std::string master;
};

TEST_F(DemoGameAmbience, TheGameScenesAmbienceIsHeardAtItsTonesLevel) {
    SoundAmbience::EventContext bed;
    bed.mEventname = EventName(std::string(demogame::kAmbienceEvent).substr(6).c_str());
    bed.mPlayChance = 100.0f;
    bed.mSilentTimeRange = {0.0f, 0.0f};
    bed.mPlayTimeRange = {3600.0f, 3600.0f};
    SoundAmbience::AmbienceDefinition definition;
    definition.mEvents.PushBack(bed);
    MetaClassDescription* type = GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    const std::string json = demodata::JsonOf(&definition, type);
    ASSERT_FALSE(json.empty());
    demodata::ExpectDemoFile(std::string(demogame::kAmbience) + ".json", json);
    ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(demogame::kAmbience) + ".json"),
                                std::string(folder.Folder().c_str()) + demogame::kAmbience),
              0);
    ResourceDirectory::RefreshAll();

    // The game scene's ambience agent, as demo_game.scene describes it.
    std::unique_ptr<Scene> stage = MakeScene("harbour.scene", {});
    demogame::PlayAmbience(
        stage->AddAgentInfo(String(demogame::kAmbienceAgent), scripttest::NamedSet(scenesoundtest::kAmbienceClass))
            ->mAgentSceneProps);
    StoreScene(*stage);
    ASSERT_NE(AddNow("harbour.scene"), nullptr);
    ASSERT_TRUE(FramesUntilHeard()) << "the bed never started";
    double sum = 0.0;
    size_t count = 0;
    for (int32_t frame = 0; frame < 60; ++frame)
        for (float sample : Frame()) {
            sum += double(sample) * sample;
            ++count;
        }
    const float rms = float(std::sqrt(sum / double(count)));
    // A sine of the tone's peak level: its RMS is the level over the root of two.
    EXPECT_NEAR(rms, demogame::kAmbienceLevel / std::sqrt(2.0f), 0.02f);
}

}  // namespace
}  // namespace demogameambience_test
#endif

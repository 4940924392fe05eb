// Constant values end to end: qvanim-build's description reader writes an
// animation holding a constant number and a constant property-set handle
// for two keys of an agent's properties, through the engine's writer. The
// file reads back value for value; in the demo's market, opened headless,
// the stall plays it and both keys hold the constants every frame of it.
// The description's refusals of constants come first.
#include <string>
#include <vector>

#include "scene/animdescriptiontest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "scene/scenetest.h"
#include "support/demodata.h"

namespace singlevaluesdemo_test {

const char* const kSway = "Sway Amount";
const char* const kDisplay = "Display Set";

// No skeleton is named: a description with properties alone is accepted, while one with neither is
// refused for want of a skeleton. The order of the two entries is also the order of the
// animation's values, which the test below relies on.
const char* const kDescription = R"({"animations": [{"file": "stall_constants.anm", "length": 2,
    "properties": [{"key": "Sway Amount", "number": 0.75}, {"key": "Display Set", "set": "class_prop.prop"}]}]})";

// Each case is a complete description with one thing wrong, so the reason can be tied to that
// fault. A key with no value and a key with both kinds share one reason, since exactly one of
// "number" and "set" is required. A repeated key is refused even though its two numbers differ.
TEST(ConstantDescriptions, RefusesWhatItCannotUse) {
    const struct {
        const char* mText;
        const char* mReason;
    } kCases[] = {
        {R"({"animations": [{"file": "a.anm", "length": 1, "properties": []}]})",
         "is not a list of properties"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "properties": [{"key": "k"}]}]})",
         "neither or both"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "properties": [{"key": "k", "number": 1,
             "set": "a.prop"}]}]})",
         "neither or both"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "properties": [{"key": "k", "set": "a.anm"}]}]})",
         "not a file name ending in .prop"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "properties": [{"key": "k", "number": 1},
             {"key": "k", "number": 2}]}]})",
         "has a value already"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "properties": [{"key": "k", "number": 1e9}]}]})",
         "out of range"},
        {R"({"animations": [{"file": "a.anm", "length": 1, "skeleton": "a.skl", "properties": [{"key": "k",
             "number": 1}]}]})",
         "names a skeleton but has no tracks"},
        {R"({"animations": [{"file": "a.anm", "length": 1}]})", "needs \"skeleton\""},
    };
    for (const auto& c : kCases)
        animdescriptiontest::ExpectRefused(c.mText, c.mReason);
}

}  // namespace singlevaluesdemo_test

namespace svd = singlevaluesdemo_test;

class SingleValuesDemo : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
    }
    void TearDown() override {
        // The fixture's own reference has to go first: DeleteUnreferenced can only remove
        // controllers nobody holds. KillAll comes after the scene's teardown and before the
        // deletion.
        mpController.Clear();
        SceneTest::TearDown();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    // Held by the fixture and not by the test body, so a failed ASSERT that leaves the body early
    // still has it cleared in TearDown.
    Ptr<PlaybackController> mpController;
};

#ifdef QV_QVMETA_CONVERT

TEST_F(SingleValuesDemo, TheStallHoldsBothConstantsEveryFrameOfTheAnimation) {
    // The animation, written by the tool's reader through the engine's writer.
    std::vector<animdescription::OutputFile> files;
    std::string error;
    // Build reports failure by its result and puts the reason in error, which is streamed into the
    // message.
    ASSERT_TRUE(animdescription::Build(svd::kDescription, &files, &error)) << error;
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t>& bytes = files[0].mBytes;
    WriteFile(files[0].mFile, bytes);

    // Each JSON source is converted into the test's folder under the name the engine will ask for;
    // Convert returns 0 on success.
    for (const std::string name : {"class_prop.prop", "module_scene.prop", "demo_market.scene"})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"),
                                    std::string(folder.Folder().c_str()) + name),
                  0)
            << name;
    // The files were put into the folder after set-up, so the directories are read again before
    // anything is looked up by name.
    ResourceDirectory::RefreshAll();
    // The result is dropped; the call is made for its effect on the type's description, ahead of
    // opening the scene.
    GetMetaClassDescription<Scene::AgentQualitySettings>();

    // Read back value for value, and written again byte for byte.
    const Handle<Animation> handle(ResourceAddress(Symbol("stall_constants.anm")),
                                   GetMetaClassDescription<Animation>());
    Animation* animation = handle.GetObject();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->mLength, 2.0f);
    ASSERT_EQ(animation->GetValueCount(), 2);
    // dynamic_cast gives null for a value of another type, so the null checks below also prove
    // that each constant was read back as its own kind of SingleValue.
    auto* sway = dynamic_cast<SingleValue<float>*>(animation->GetValue(0));
    auto* display = dynamic_cast<SingleValue<Handle<PropertySet>>*>(animation->GetValue(1));
    ASSERT_NE(sway, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(sway->mName, Symbol(svd::kSway));
    EXPECT_EQ(sway->mValue, 0.75f);
    EXPECT_EQ(sway->GetType(), 5);
    // The value's type is kept in the top byte of the flags: 5 << 24 is 0x05000000, joined with
    // the runtime-property bit, and GetType reads the 5 back.
    EXPECT_EQ(sway->mFlags, eAnimValue_RuntimeProperty | (5u << 24));
    EXPECT_EQ(display->mName, Symbol(svd::kDisplay));
    EXPECT_EQ(display->mValue, scripttest::NamedSet("class_prop.prop"));
    EXPECT_EQ(display->mFlags, eAnimValue_RuntimeProperty | (5u << 24));
    const containertest::Bytes again =
        scenetest::FileOfObject(animation, GetMetaClassDescription<Animation>(), false);
    EXPECT_TRUE(again == bytes) << "the read animation writes the same file";

    // The market, headless; the stall's keys start elsewhere.
    ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
    Agent* stall = scenetest::Find("stall");
    ASSERT_NE(stall, nullptr);
    PropertySet* props = stall->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    // Both keys start with values the animation doesn't hold, 0 and an empty handle, so finding
    // 0.75 and the set later shows that the animation supplied them. The start values go into the
    // agent's properties, while the results are read from its runtime properties.
    props->SetKeyValue(Symbol(svd::kSway), 0.0f);
    props->SetKeyValue(Symbol(svd::kDisplay), Handle<PropertySet>());
    PropertySet* runtime = stall->mhRuntimeProps.GetObject();
    ASSERT_NE(runtime, nullptr);

    mpController = new PlaybackController();
    mpController->SetName(Symbol("stall_constants.anm"));
    mpController->SetLength(animation->mLength);
    AnimationManager* manager = AnimationManager::GetForAgent(stall, true);
    ASSERT_NE(manager, nullptr);
    // Applying the animation is what makes a mixer for each animated property; the two lookups
    // below check this before any frame has run.
    manager->ApplyAnimation(mpController.get(), animation, AnimationManager::eAllButMover, HandleBase());
    mpController->Play();
    EXPECT_NE(manager->FindPropertyMixer(Symbol(svd::kSway), false), nullptr);
    EXPECT_NE(manager->FindPropertyMixer(Symbol(svd::kDisplay), false), nullptr);
    const Handle<PropertySet> shown = scripttest::NamedSet("class_prop.prop");
    // Twelve frames of 0.1 s reach about 1.2 s of the 2 s length, so the controller must still be
    // playing in each of them.
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        SceneFrame(0.1f);
        // Controllers advance before the animation managers evaluate, and the property callbacks
        // are flushed last, so the values read below belong to this frame.
        PlaybackController::UpdateAll(0.1f, 0.1f);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        PropertySet::FlushPendingCallbacks();
        ASSERT_TRUE(mpController->IsPlaying());
        const float* number = runtime->GetKeyValue<float>(Symbol(svd::kSway), false);
        ASSERT_NE(number, nullptr);
        // An exact comparison is possible because 0.75 has an exact binary form and a constant has
        // no keys to interpolate between.
        EXPECT_EQ(*number, 0.75f);
        const Handle<PropertySet>* set =
            runtime->GetKeyValue<Handle<PropertySet>>(Symbol(svd::kDisplay), false);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(*set, shown);
        EXPECT_NE(set->GetObject(), nullptr) << "the constant's set loads by its name";
    }
    mpController->Stop();
}

#endif

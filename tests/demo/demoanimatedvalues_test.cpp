// Keyframed and compact property tracks on the demo game's Hero, headless:
// an animation the engine's writer makes holds a knot-keyed
// KeyframedValue<ScriptEnum> ("door") and a linear
// CompressedKeys<Handle<K7Texture>> ("skin"). Loaded by name through
// Animation::Serialize and applied to Hero (whose set is given the two keys)
// by its animation manager, it plays in frames: the door changes at each
// segment's middle, the skin shows the later key's texture from each key's
// time on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/sound/common/soundambience.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"
#include "support/demodata.h"
#include "support/memorymetastream.h"

namespace demoanimatedvalues_test {

using TextureHandle = Handle<K7Texture>;

// The same two symbols name the tracks in the file and the keys set on Hero, so a track and its
// property meet by name; changing one use alone would part them.
const Symbol kDoor("door");
const Symbol kSkin("skin");

ScriptEnum Enum(const char* text) {
    ScriptEnum e;
    e.mCurValue = text;
    return e;
}

// Door: shut at 0 s, ajar at 1 s, open at 2 s, knots. Skin: a, b, c at 0,
// 0.5 and 1 s, linear.
const char* DoorAt(float t) { return t < 0.5f ? "shut" : t < 1.5f ? "ajar" : "open"; }
// The expected texture is the key ahead of the time: 0.25 s lies between the keys at 0 and 0.5 s
// and gives b, and 0.5 s already gives c. The first key's a is never expected, even at 0 s.
const char* SkinAt(float t) { return t < 0.5f ? "b.d3dtx" : "c.d3dtx"; }

// Builds both tracks in memory and returns the serialized bytes, so the test plays what the reader
// makes of them and not these objects. The checks are EXPECT because gtest's ASSERT macros need a
// function that returns void.
std::vector<uint8_t> SignFile() {
    Animation animation;
    animation.mName = Symbol("sign");
    animation.mLength = 2.0f;
    auto* door = new KeyframedValue<ScriptEnum>();
    for (const auto& [time, text] : {std::pair{0.0f, "shut"}, std::pair{1.0f, "ajar"}, std::pair{2.0f, "open"}})
        door->AddKey(time, Enum(text), eTangentKnot);
    door->mName = kDoor;
    door->SetType(5);
    door->mFlags |= eAnimValue_RuntimeProperty;
    // AddValue takes the address of a base-class pointer, and the address of `door` itself would
    // not convert to that type; `v` is used again for the skin.
    AnimationValueInterfaceBase* v = door;
    animation.AddValue(&v);
    auto* skin = new CompressedKeys<TextureHandle>();
    const TextureHandle textures[3] = {TextureHandle(Symbol("a.d3dtx")), TextureHandle(Symbol("b.d3dtx")),
                                       TextureHandle(Symbol("c.d3dtx"))};
    // Runs parallel to `textures` and `modes`: index i of the three arrays makes one key, and the
    // count passed to SetKeys must match their length.
    const float times[3] = {0.0f, 0.5f, 1.0f};
    const uint8_t modes[3] = {1, 1, 1};
    EXPECT_TRUE(skin->SetKeys(textures, times, modes, 3));
    skin->mName = kSkin;
    skin->SetType(5);
    skin->mFlags |= eAnimValue_RuntimeProperty;
    v = skin;
    animation.AddValue(&v);
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    // Closed before the buffer is read, so the bytes returned include whatever closing still
    // writes.
    stream.Close();
    const MemoryMetaStream::Bytes bytes = ReadAll(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace demoanimatedvalues_test

namespace dav = demoanimatedvalues_test;

#if defined(QV_QVMETA_CONVERT)

class DemoAnimatedValues : public SceneTest {
protected:
    // The order matters: the base fixture comes first because the stage is built in its folder,
    // the types are registered before the scene is converted, and the directories are refreshed
    // once the file exists, so that it opens by name. A failed ASSERT here keeps the test body
    // from running with a null `mpHero`.
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        const std::string stage(folder.Folder().c_str());
        walkerdemo::StageMarket(stage, true);
        // The types of the harbour's keys (its ambience, meshes and lights),
        // which the engine's start-up registers.
        GetMetaClassDescription<Handle<SoundAmbience::AmbienceDefinition>>();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        ASSERT_EQ(demodata::Convert(demodata::DemoFile("demo_game.scene.json"), stage + "demo_game.scene"), 0);
        ResourceDirectory::RefreshAll();
        ASSERT_NE(OpenNow("demo_game.scene"), nullptr);
        mpHero = scenetest::Find("Hero");
        ASSERT_NE(mpHero, nullptr);
    }
    // The setup routines and playback controllers are static state that would outlast this
    // fixture, so they are cleared here as well as the scene.
    void TearDown() override {
        mpHero = nullptr;
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("WalkAnimator", nullptr);
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }
    // One frame's work in order: the controllers' time moves first, the managers then evaluate at
    // the new time, and the callbacks of changed properties run last.
    void Frame(float step) {
        PlaybackController::UpdateAll(step, step);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        PropertySet::FlushPendingCallbacks();
    }

    Agent* mpHero = nullptr;
};

TEST_F(DemoAnimatedValues, AnEnumTrackAndACompactTextureTrackPlayOnHero) {
    PropertySet* props = mpHero->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    // Neither starting value occurs in a track, so a reading of "locked" or the plain texture
    // could not pass for an animated one.
    props->SetKeyValue(dav::kDoor, dav::Enum("locked"));
    props->SetKeyValue(dav::kSkin, dav::TextureHandle(Symbol("plain.d3dtx")));
    WriteFile("sign.anm", dav::SignFile());
    ResourceDirectory::RefreshAll();
    AnimationManager* manager = AnimationManager::GetForAgent(mpHero, true);
    ASSERT_NE(manager, nullptr);
    Ptr<PlaybackController> c(new PlaybackController());
    {
        Handle<Animation> handle(ResourceAddress(Symbol("sign.anm")), GetMetaClassDescription<Animation>());
        Animation* animation = handle.GetObject();
        ASSERT_NE(animation, nullptr);
        ASSERT_EQ(animation->GetValueCount(), 2);
        c->SetLength(2.0f);
        c->Play();
        manager->ApplyAnimation(c.get(), animation, AnimationManager::eProperties, HandleBase());
        EXPECT_EQ(manager->GetPropertyValueCount(false), 2);
    }
    // The tracks carry the runtime-property flag, and their results are read from this set, not
    // from the agent properties given the starting values above.
    PropertySet* runtime = mpHero->mhRuntimeProps.GetObject();
    ASSERT_NE(runtime, nullptr);
    // An eighth of a second is exact in binary, so summed steps meet the key times without
    // rounding: four make 0.5 and sixteen make the full 2 s.
    const float step = 0.125f;
    for (int32_t frame = 1; frame <= 16; ++frame) {
        Frame(step);
        const float time = c->GetTime();
        const ScriptEnum* door = runtime->GetKeyValue<ScriptEnum>(dav::kDoor);
        const dav::TextureHandle* skin = runtime->GetKeyValue<dav::TextureHandle>(dav::kSkin);
        // Fatal, because both pointers are dereferenced just below.
        ASSERT_TRUE(door && skin) << frame;
        EXPECT_EQ(door->mCurValue, dav::DoorAt(time)) << time;
        EXPECT_EQ(skin->GetObjectName(), Symbol(dav::SkinAt(time))) << time;
    }
    // The expectations follow the controller's own clock, so this confirms that it got past 1.5 s,
    // where the door's last change to "open" falls.
    EXPECT_GT(c->GetTime(), 1.5f);
    c->Kill();
    // No frame runs in between: Kill itself must take both values off the manager, while `c` still
    // holds the controller.
    EXPECT_EQ(manager->GetPropertyValueCount(false), 0);
}

#endif

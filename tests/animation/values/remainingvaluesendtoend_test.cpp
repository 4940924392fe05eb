// End to end: an animation written by the engine's animation writer holds a
// knot-keyed KeyframedValue<ScriptEnum> ("door") and a linear
// CompressedKeys<Handle<K7Texture>> ("skin"), both property tracks (type
// code 5). The file loads by name through Animation::Serialize (the texture
// names go to a heap array, the times and modes to the key buffer) and plays
// on an agent through its animation manager in engine frames: the door's
// state changes at each segment's middle, and the skin shows the later key's
// texture from each key's time on. Beside it, the texture and mesh handles'
// own values: the key buffer a texture track takes and the references a
// mesh sample holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/animationfiletest.h"
#include "animation/compressedtest.h"
#include "animation/discretetest.h"
#include "animation/skeletonscenetest.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace remainingvaluesendtoend_test {

using Bytes = MemoryMetaStream::Bytes;
using TextureHandle = Handle<K7Texture>;

constexpr const char* kSignClass = "class_sign.prop";
// The tracks are named with the same Symbols that key the two properties in the sign's class set,
// so a track's name is also the property it drives on the agent.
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
// The first texture is not expected at any time. At 0 s playback is already inside the segment
// from a to b, and a segment shows its later key, so b appears at once and c from 0.5 s on.
const char* SkinAt(float t) { return t < 0.5f ? "b.d3dtx" : "c.d3dtx"; }

// Used twice, for the animation built by hand and for the one read back from it, so the two byte
// strings can be compared directly. The stream is closed before the bytes are fetched, so that a
// finished file is compared.
Bytes WriteAnimation(Animation& animation) {
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

Bytes BuildFile() {
    Animation animation;
    animation.mName = Symbol("sign");
    animation.mLength = 2.0f;
    auto* door = new KeyframedValue<ScriptEnum>();
    // Knot keys at 0, 1 and 2 s switch at the segment middles: shut until 0.5 s, ajar until 1.5 s,
    // then open.
    for (const auto& [time, text] : {std::pair{0.0f, "shut"}, std::pair{1.0f, "ajar"}, std::pair{2.0f, "open"}})
        door->AddKey(time, Enum(text), eTangentKnot);
    door->mName = kDoor;
    door->SetType(5);
    // The flag is or-ed in so that whatever flags the value already carries stay set.
    door->mFlags |= eAnimValue_RuntimeProperty;
    // AddValue takes the address of a base class pointer, so the derived pointer is first copied
    // into a variable of that type. The same variable serves for the skin below. Both values are
    // made with new and are not deleted here.
    AnimationValueInterfaceBase* v = door;
    animation.AddValue(&v);
    auto* skin = new CompressedKeys<TextureHandle>();
    const TextureHandle textures[3] = {TextureHandle(Symbol("a.d3dtx")), TextureHandle(Symbol("b.d3dtx")),
                                       TextureHandle(Symbol("c.d3dtx"))};
    const float times[3] = {0.0f, 0.5f, 1.0f};
    // One mode for each key, here 1 (linear) throughout. The three arrays are parallel and the
    // last argument of SetKeys is their common length.
    const uint8_t modes[3] = {1, 1, 1};
    EXPECT_TRUE(skin->SetKeys(textures, times, modes, 3));
    skin->mName = kSkin;
    skin->SetType(5);
    skin->mFlags |= eAnimValue_RuntimeProperty;
    v = skin;
    animation.AddValue(&v);
    return WriteAnimation(animation);
}

// Puts an agent called "sign" into a stored scene, with a class set holding both animated
// properties, and runs engine frames by hand. The controllers and the storage helpers come from
// the base fixture.
class RemainingValuesEndToEnd : public SkeletonSceneTest {
protected:
    void SetUp() override {
        compressedtest::RegisterTypes();
        SkeletonSceneTest::SetUp();
        auto scene = std::make_unique<Scene>();
        scene->mName = "sign.scene";
        scene->AddAgentInfo(String("sign.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        PropertySet sign;
        sign.AddParent(scripttest::NamedSet(scenetest::kPlainClassFile));
        // The starting values "locked" and "plain.d3dtx" match no key of the file. A frame in
        // which a track failed to write its property would therefore show up in the comparison and
        // could not pass by luck.
        sign.SetKeyValue(kDoor, Enum("locked"));
        sign.SetKeyValue(kSkin, TextureHandle(Symbol("plain.d3dtx")));
        StoreSet(kSignClass, sign);
        scene->AddAgentInfo(String("sign"), scripttest::NamedSet(kSignClass));
        // The class set and the scene are stored before AddNow, because the scene is added by
        // name, and the agent can be looked up only once its scene is there.
        StoreScene(*scene);
        ASSERT_NE(AddNow("sign.scene"), nullptr);
        mSign = scenetest::Find("sign");
        ASSERT_NE(mSign, nullptr);
    }
    // The step slots, the sync callback and the script hooks are reached through static functions
    // and outlast the fixture, so they are reset for the next test. The base fixture is torn down
    // first, while they are still in place.
    void TearDown() override {
        SkeletonSceneTest::TearDown();
        EngineSteps::ClearSlots();
        AnimationEngine::SetSyncValueUpdate(nullptr);
        ScriptHooks::SetAnimOrChoreServices({});
        ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
    }

    // One engine frame: the controllers, the agents' animation step, the callbacks.
    void EngineFrame(float seconds) {
        ++scripttest::gFrameNumber;
        // The controllers move before the agents' step runs, so the properties written in this
        // frame belong to the time that GetTime gives afterwards. The test relies on that when it
        // compares them.
        PlaybackController::UpdateAll(seconds, seconds);
        EngineStepFunction agents = EngineSteps::GetSlot(ePhase_Frame, "6.13");
        // A failed ASSERT leaves only this helper, not the test that called it. It also keeps an
        // empty slot from being called.
        ASSERT_NE(agents, nullptr);
        agents();
        PropertySet::FlushPendingCallbacks();
    }
    PropertySet* Runtime() { return mSign->mhRuntimeProps.GetObject(); }

    Agent* mSign = nullptr;
};

TEST_F(RemainingValuesEndToEnd, TheFileLoadsAndItsTracksPlayOnTheAgent) {
    const Bytes file = BuildFile();
    {
        // This copy lives only in the inner block and is gone before the same bytes are loaded by
        // name below.
        Animation read;
        ASSERT_EQ(animationfiletest::ReadFile(file, read), eMetaOp_Succeed);
        ASSERT_EQ(read.GetValueCount(), 2);
        auto* skin = dynamic_cast<CompressedKeys<TextureHandle>*>(read.FindValue(kSkin));
        auto* door = dynamic_cast<KeyframedValue<ScriptEnum>*>(read.FindValue(kDoor));
        ASSERT_TRUE(skin && door);
        EXPECT_EQ(skin->GetType(), 5);
        // An exact comparison: the values are the only array the track owns. The times and modes
        // lie in the animation's key buffer, so the track must not outlive that animation.
        EXPECT_EQ(skin->mOwnedArrays, CompressedKeys<TextureHandle>::eOwnValues);
        EXPECT_GE(reinterpret_cast<const uint8_t*>(skin->mpTimes), read.GetKeyBuffer());
        EXPECT_EQ(skin->mpValues[2].GetObjectName(), Symbol("c.d3dtx"));
        ASSERT_EQ(door->GetNumKeys(), 3);
        EXPECT_EQ(door->mSamples[1].mValue.mCurValue, "ajar");
        // Written again from what was read: the same file.
        EXPECT_EQ(WriteAnimation(read), file);
    }

    AnimationEngine::Install();
    WriteFile("sign.anm", std::vector<uint8_t>(file.begin(), file.end()));
    AnimationManager* manager = AnimationManager::GetForAgent(mSign, true);
    ASSERT_NE(manager, nullptr);
    PlaybackController* c = nullptr;
    {
        Handle<Animation> handle(ResourceAddress(Symbol("sign.anm")), GetMetaClassDescription<Animation>());
        Animation* animation = handle.GetObject();
        ASSERT_NE(animation, nullptr);
        // The controller's length is set to the animation's 2 s.
        c = mControllers->Playing();
        c->SetLength(2.0f);
        manager->ApplyAnimation(c, animation, AnimationManager::eAllButMover, HandleBase());
        // Exactly two: the door and the skin each get a mixer of their own, found under the
        // track's name.
        EXPECT_EQ(manager->GetPropertyValueCount(false), 2);
        EXPECT_NE(manager->FindPropertyMixer(kDoor, false), nullptr);
        EXPECT_NE(manager->FindPropertyMixer(kSkin, false), nullptr);
    }
    // The first frame shows time 0, so frame n shows (n - 1) * 0.125 s and frame 16 ends at 1.875
    // s. The step is exact in binary and lands on the switching times: frame 5 is at 0.5 s, where
    // the door turns ajar and the skin turns to c, and frame 13 is at 1.5 s, where the door opens.
    const float step = 0.125f;
    for (int32_t frame = 1; frame <= 16; ++frame) {
        EngineFrame(step);
        const float time = c->GetTime();
        EXPECT_NEAR(time, float(frame - 1) * step, 1e-5f);
        // The properties are looked up again in each frame, and the expected values follow from
        // the controller's own time, not from the frame number.
        const ScriptEnum* door = Runtime()->GetKeyValue<ScriptEnum>(kDoor);
        const TextureHandle* skin = Runtime()->GetKeyValue<TextureHandle>(kSkin);
        ASSERT_TRUE(door && skin) << frame;
        EXPECT_EQ(door->mCurValue, DoorAt(time)) << time;
        EXPECT_EQ(skin->GetObjectName(), Symbol(SkinAt(time))) << time;
    }
    c->Kill();
    // Killing the controller takes its values out of the manager at once, without another frame.
    EXPECT_EQ(manager->GetPropertyValueCount(false), 0);
    mControllers->Clear();
}

class TextureAndMeshValues : public discretetest::HandleTableTest {
protected:
    void SetUp() override {
        discretetest::HandleTableTest::SetUp();
        compressedtest::RegisterTypes();
    }
};

TEST_F(TextureAndMeshValues, ATextureTrackTakesOnlyItsTimesAndModesOfTheKeyBuffer) {
    bitwriter::ByteWriter b;
    // The stored form is a 16-bit key count, then a name CRC and a time for each key, then the
    // modes at two bits a key. Five keys need ten bits, hence two bytes: 0x55 is 01 four times,
    // for keys 0 to 3, and 0x01 is key 4.
    b.Put(uint16_t(5));
    for (int32_t i = 0; i < 5; ++i)
        b.Put(Symbol("t" + std::to_string(i) + ".d3dtx").GetCRC()).Put(float(i));
    b.Put(uint8_t(0x55)).Put(uint8_t(0x01));
    // Five times and two mode bytes (one word).
    compressedtest::StoredForm form(b.Get(), 5 * 4 + 4);
    CompressedKeys<TextureHandle> keys;
    ASSERT_EQ(form.Read(keys), eMetaOp_Succeed);
    // 5 * 4 bytes of times plus 2 bytes of modes rounded up to 4 make 24. The texture names take
    // no room in the buffer.
    EXPECT_EQ(form.Context().mUsed, 24);
    // Key 4 is the first whose mode sits in the second byte.
    EXPECT_EQ(keys.GetMode(4), 1u);
    AnimatedValueResult<TextureHandle> r;
    const float one = 1.0f;
    // 3.5 s lies between key 3 and key 4, and the later one is shown.
    keys.ComputeValue(&r, nullptr, 3.5f, &one);
    EXPECT_EQ(r.mValue.GetObjectName(), Symbol("t4.d3dtx"));
    EXPECT_EQ(GetMetaClassDescription<CompressedKeys<TextureHandle>>()->GetCleanTypeName(),
              "CompressedKeys<Handle<K7Texture> >");
    EXPECT_EQ(GetMetaClassDescription<KeyframedValue<TextureHandle>>()->GetCleanTypeName(),
              "KeyframedValue<Handle<K7Texture> >");
}

TEST_F(TextureAndMeshValues, AMeshSampleHoldsOneReference) {
    const Handle<D3DMesh> mesh(Symbol("door.d3dmesh"));
    // The checks count from this figure, since the handle and its table entry may already hold
    // references.
    const int32_t before = mesh.GetObjectInfo()->GetRefCount();
    {
        KeyframedValue<Handle<D3DMesh>>::Sample s;
        s.mValue = mesh;
        EXPECT_EQ(mesh.GetObjectInfo()->GetRefCount(), before + 1);
        const KeyframedValue<Handle<D3DMesh>>::Sample copy(s);
        EXPECT_EQ(mesh.GetObjectInfo()->GetRefCount(), before + 2);
        CompressedKeys<Handle<D3DMesh>> keys;
        const float time = 0.0f;
        const uint8_t mode = 1;
        // SetKeys puts the handle into the track's own array, which accounts for the third
        // reference.
        ASSERT_TRUE(keys.SetKeys(&mesh, &time, &mode, 1));
        EXPECT_EQ(mesh.GetObjectInfo()->GetRefCount(), before + 3);
    }
    // The sample, its copy and the key track have each given their reference back on leaving the
    // block.
    EXPECT_EQ(mesh.GetObjectInfo()->GetRefCount(), before);
}

}  // namespace remainingvaluesendtoend_test

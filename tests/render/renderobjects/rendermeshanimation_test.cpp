// The mesh render object's keyframed texture animation: values of kinds 17
// to 31 aimed at a texture of the drawn materials go to that texture's
// channel, are mixed under their controllers and published into the agent's
// runtime properties; mesh values are refused; a removed controller leaves
// every channel; the animation manager reaches it all through its mesh
// entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "render/rendermeshtest.h"

namespace rendermeshanimation_test {

using namespace rendermeshtest;

// A value of type T of the given kind, aimed at `target`, reporting the
// weight it is handed; owned by the mixer that takes it.
template <class T>
class Keyed final : public AnimatedValueInterface<T> {
public:
    Keyed(int32_t kind, Symbol target, T value) : mValue(value) {
        this->mName = target;
        this->mFlags = eAnimValue_OwnedByHolder;
        this->SetType(kind);
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<T>*>(out);
        r->mValue = mValue;
        r->mContribution = *c;
    }
    T mValue;
};

constexpr const char* kTexture = "ripple.d3dtx";
constexpr const char* kTextureKey = "Water Ripple";

class MeshAnimation : public MeshObjectTest {
protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        AnimationMixers::Install();
        const std::string textures = std::string(R"("textures": [{"name": ")") + kTextureKey +
                                     R"(", "texture": ")" + kTexture + R"(", "slot": 0}])";
        Handle<PropertySet> water = Material("water.prop", 16, 16, 4, "{}", textures);
        mhMesh = Mesh({.mName = "pond.d3dmesh", .mMaterials = {water}});
        mpAgent = MakeAgent("Pond");
        mpAgent->mhRuntimeProps = materialtest::Named("pond_runtime.prop", new PropertySet());
        Set(mpAgent, Symbol("D3D Mesh"), mhMesh);
        mpMesh = Attach(mpAgent);
        ASSERT_NE(mpMesh, nullptr);
    }
    void TearDown() override {
        MeshObjectTest::TearDown();
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
    }
    PlaybackController* Playing(float contribution) {
        mControllers.emplace_back(new PlaybackController());
        PlaybackController* c = mControllers.back().get();
        c->SetLength(10.0f);
        c->SetContribution(contribution);
        c->Play();
        return c;
    }
    template <class T>
    bool Apply(PlaybackController* c, int32_t kind, T value, const char* target = kTexture) {
        auto* v = new Keyed<T>(kind, Symbol(target), value);
        const bool taken = mpMesh->ApplyTextureAnimation(c, v, HandleBase());
        if (!taken) delete v;
        return taken;
    }
    static Symbol Key(const char* suffix) {
        return Symbol((std::string(kTextureKey) + " - " + suffix).c_str());
    }
    template <class T>
    const T* Published(const char* suffix) {
        return mpAgent->mhRuntimeProps.GetObject()->GetKeyValue<T>(Key(suffix), false);
    }

    Handle<D3DMesh> mhMesh;
    Agent* mpAgent = nullptr;
    RenderObject_Mesh* mpMesh = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(MeshAnimation, EachTextureKindReachesItsChannelAndOtherKindsAreRefused) {
    const struct {
        int32_t mKind;
        const char* mChannel;  // null: refused
    } cases[] = {
        {16, nullptr},          {17, "Move U"},         {18, "Move V"},          {19, "Scale U"},
        {20, "Scale V"},        {21, "Rotate"},         {24, "Shear U"},         {25, "Shear V"},
        {26, "Shear Origin U"}, {27, "Shear Origin V"}, {28, "Rotate Origin U"}, {29, "Rotate Origin V"},
        {30, "Scale Origin U"}, {31, "Scale Origin V"}, {32, nullptr},           {64, nullptr},
    };
    PlaybackController* c = Playing(1.0f);
    for (const auto& k : cases) {
        const float value = float(k.mKind) * 0.5f;
        EXPECT_EQ(Apply(c, k.mKind, value), k.mChannel != nullptr) << k.mKind;
    }
    mpMesh->PublishTextureAnimation();
    ASSERT_EQ(mpMesh->mLegacyTextureValues.size(), 1u);
    const RenderObject_Mesh::LegacyTextureAnimatedValues& entry = *mpMesh->mLegacyTextureValues[0];
    EXPECT_EQ(entry.mTarget, Symbol(kTexture));
    EXPECT_EQ(entry.mName, Symbol(kTextureKey));
    for (const auto& k : cases) {
        if (!k.mChannel) continue;
        const int32_t channel = RenderObject_Mesh::TextureChannelOfKind(k.mKind);
        ASSERT_GE(channel, 0) << k.mKind;
        EXPECT_STREQ(RenderObject_Mesh::kTextureChannelNames[channel], k.mChannel);
        const float* published = Published<float>(k.mChannel);
        ASSERT_NE(published, nullptr) << k.mChannel;
        EXPECT_FLOAT_EQ(*published, float(k.mKind) * 0.5f) << k.mChannel;
    }
    // The symbol of the joined text is the concatenation's.
    Symbol joined(kTextureKey);
    joined.Concat(" - Move U");
    EXPECT_EQ(joined, Key("Move U"));
    EXPECT_EQ(Published<Handle<K7Texture>>("Texture"), nullptr);
    EXPECT_EQ(Published<bool>("Visible"), nullptr);
}

TEST_F(MeshAnimation, AValueForATextureNoMaterialKnowsOrOfTheWrongTypeIsRefused) {
    PlaybackController* c = Playing(1.0f);
    EXPECT_FALSE(Apply(c, 17, 1.0f, "missing.d3dtx"));
    EXPECT_FALSE(Apply(c, 22, 1.0f));          // a texture name must be text
    EXPECT_FALSE(Apply(c, 23, String("on")));  // a visibility must be a bool
    EXPECT_TRUE(mpMesh->mLegacyTextureValues.empty());
    // The draw data was built to ask the materials.
    EXPECT_TRUE(mpMesh->mbPreparedToDraw);
    EXPECT_EQ(mpMesh->FindTextureAnimation(Symbol(kTexture)), nullptr);
    EXPECT_TRUE(Apply(c, 17, 1.0f));
    EXPECT_NE(mpMesh->FindTextureAnimation(Symbol(kTexture)), nullptr);
}

TEST_F(MeshAnimation, AChannelFollowsItsSampleByTheSampledWeight) {
    const struct {
        float mWeight;
        float mFirst, mSecond;  // after one and two publications of 4.0, from the scale's rest value 1
    } cases[] = {{1.0f, 4.0f, 4.0f}, {0.5f, 2.5f, 3.25f}, {0.25f, 1.75f, 2.3125f}};
    for (const auto& k : cases) {
        mpMesh->mLegacyTextureValues.clear();
        ASSERT_TRUE(Apply(Playing(k.mWeight), 19, 4.0f)) << k.mWeight;
        mpMesh->PublishTextureAnimation();
        EXPECT_FLOAT_EQ(*Published<float>("Scale U"), k.mFirst) << k.mWeight;
        mpMesh->PublishTextureAnimation();
        EXPECT_FLOAT_EQ(*Published<float>("Scale U"), k.mSecond) << k.mWeight;
    }
}

TEST_F(MeshAnimation, TextureNameAndVisibilityCountFromHalfWeight) {
    const struct {
        float mWeight;
        bool mTextureWritten;
        bool mVisible;  // the published flag after a value of false
    } cases[] = {{0.25f, false, true}, {0.5f, true, false}, {1.0f, true, false}};
    for (const auto& k : cases) {
        mpMesh->mLegacyTextureValues.clear();
        mpAgent->mhRuntimeProps.GetObject()->Clear(0);
        PlaybackController* c = Playing(k.mWeight);
        ASSERT_TRUE(Apply(c, 22, String("waves.d3dtx"))) << k.mWeight;
        ASSERT_TRUE(Apply(c, 23, false)) << k.mWeight;
        mpMesh->PublishTextureAnimation();
        const Handle<K7Texture>* texture = Published<Handle<K7Texture>>("Texture");
        EXPECT_EQ(texture != nullptr, k.mTextureWritten) << k.mWeight;
        if (texture) {
            EXPECT_EQ(texture->GetObjectName(), Symbol("waves.d3dtx")) << k.mWeight;
        }
        const bool* visible = Published<bool>("Visible");
        ASSERT_NE(visible, nullptr) << k.mWeight;
        EXPECT_EQ(*visible, k.mVisible) << k.mWeight;
    }
    // An empty name writes nothing.
    mpMesh->mLegacyTextureValues.clear();
    mpAgent->mhRuntimeProps.GetObject()->Clear(0);
    ASSERT_TRUE(Apply(Playing(1.0f), 22, String()));
    mpMesh->PublishTextureAnimation();
    EXPECT_EQ(Published<Handle<K7Texture>>("Texture"), nullptr);
}

TEST_F(MeshAnimation, MeshValuesAreRefusedAndARemovedControllerLeavesEveryChannel) {
    PlaybackController* kept = Playing(1.0f);
    PlaybackController* removed = Playing(1.0f);
    Keyed<float> offered(64, Symbol(kTexture), 1.0f);
    AnimationValueInterfaceBase* reference = &offered;
    EXPECT_FALSE(mpMesh->ApplyMeshAnimation(removed, &reference));
    EXPECT_EQ(reference, nullptr);

    for (int32_t kind : {17, 21, 31})
        ASSERT_TRUE(Apply(removed, kind, 1.0f));
    ASSERT_TRUE(Apply(removed, 22, String("a.d3dtx")));
    ASSERT_TRUE(Apply(removed, 23, true));
    ASSERT_TRUE(Apply(kept, 17, 2.0f));
    const auto count = [&](AnimationMixerBase* mixer) {
        return mixer ? mixer->GetActiveValues().GetCount() + mixer->GetInactiveValues().GetCount() : -1;
    };
    const RenderObject_Mesh::LegacyTextureAnimatedValues& entry = *mpMesh->mLegacyTextureValues[0];
    EXPECT_EQ(count(entry.mpChannels[0].get()), 2);
    mpMesh->RemoveAnimationController(removed);
    EXPECT_EQ(count(entry.mpChannels[0].get()), 1);
    for (int32_t channel : {12, 5})
        EXPECT_EQ(count(entry.mpChannels[channel].get()), 0) << channel;
    EXPECT_EQ(count(entry.mpTextureName.get()), 0);
    EXPECT_EQ(count(entry.mpVisibility.get()), 0);
    mpMesh->PublishTextureAnimation();
    EXPECT_FLOAT_EQ(*Published<float>("Move U"), 2.0f);
}

TEST_F(MeshAnimation, TheAnimationManagerReachesTheMeshThroughItsEntries) {
    const AnimationManager::Consumers saved = AnimationManager::GetConsumers();
    RenderObject_Mesh::InstallAnimationConsumers();
    const AnimationManager::Consumers& c = AnimationManager::GetConsumers();
    Agent* bare = MakeAgent("Bare", false);
    EXPECT_TRUE(c.mpHasMesh(mpAgent));
    EXPECT_FALSE(c.mpHasMesh(bare));

    PlaybackController* controller = Playing(1.0f);
    const struct {
        int32_t mKind;
        bool mTaken;
    } cases[] = {{16, false}, {18, true}, {64, false}, {96, false}};
    for (const auto& k : cases) {
        auto* v = new Keyed<float>(k.mKind, Symbol(kTexture), 3.0f);
        const bool taken = c.mpMeshAddValue(mpAgent, controller, v, HandleBase());
        EXPECT_EQ(taken, k.mTaken) << k.mKind;
        if (!taken) delete v;
    }
    auto* stray = new Keyed<float>(18, Symbol(kTexture), 3.0f);
    EXPECT_FALSE(c.mpMeshAddValue(bare, controller, stray, HandleBase()));
    delete stray;

    c.mpMeshUpdate(mpAgent);
    EXPECT_FLOAT_EQ(*Published<float>("Move V"), 3.0f);
    c.mpMeshRemoveController(mpAgent, controller);
    EXPECT_EQ(mpMesh->mLegacyTextureValues[0]->mpChannels[1]->GetActiveValues().GetCount() +
                  mpMesh->mLegacyTextureValues[0]->mpChannels[1]->GetInactiveValues().GetCount(),
              0);
    mpMesh->mbPreparedToDraw = false;
    c.mpMeshBuildRenderData(mpAgent);
    EXPECT_TRUE(mpMesh->mbPreparedToDraw);
    AnimationManager::SetConsumers(saved);
}

}  // namespace rendermeshanimation_test

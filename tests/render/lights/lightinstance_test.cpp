// Light agents: the module file as written and merged, the key callbacks
// (clamps, equal values, the change kinds by key), the final colour, the
// position by type, moving group membership and what destruction unlinks.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "render/lighttest.h"

namespace lightinstance_test {
namespace {

using lighttest::LightScene;
using lighttest::ProbeListener;

// Each test starts with one scene holding the agent "lamp". The base setup has to run first: it
// writes the module file that the lamp's class set inherits from and registers the routine for
// light agents. A failed ASSERT in SetUp keeps the test body from running, so the tests use mpLamp
// without checking it.
class LightAgents : public LightScene {
protected:
    void SetUp() override {
        LightScene::SetUp();
        ASSERT_NE(OpenLamps({"lamp"}), nullptr);
        ASSERT_NE(mpLamp = Lamp("lamp"), nullptr);
    }
    // Borrowed, not owned. The light hangs on the agent's node as object data and dies when that
    // data is removed, as the destruction test does.
    LightInstance* mpLamp = nullptr;
};

TEST_F(LightAgents, TheModuleFileHoldsTheKeysWithTheirDefaultsAndASecondWriteMerges) {
    PropertySet stored;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(LightInstance::kModuleFile), stored));
    EXPECT_EQ(stored.GetNumKeys(false), 47);
    const auto* enlighten =
        stored.GetKeyValue<EnlightenModuleRecords::EnlightenLightSettings>(Symbol(0x1C6A26FDA808B5F3ull));
    ASSERT_NE(enlighten, nullptr);
    EXPECT_EQ(enlighten->mEnlightenSaturation, 1.0f);
    EXPECT_FALSE(enlighten->mEnlightenOnly);
    EXPECT_FALSE(enlighten->mCastDynamicEnlightenShadows);
    // Exact comparison works even for values such as 0.01f that binary floats cannot hold exactly,
    // because the number is only stored and read back, never computed with.
    const std::pair<const char*, float> floats[] = {{"Light Intensity", 1.0f},
                                                    {"Light Max Distance", 2.0f},
                                                    {"Light Min Distance", 0.01f},
                                                    {"Light Shadow Max Distance", 100},
                                                    {"Light Shadow Distance Falloff", 0.05f},
                                                    {"Light Shadow Bias", 0.2f},
                                                    {"Light Color Correction", 0},
                                                    {"Light Spot Inner Radius", 0.2f},
                                                    {"Light Spot Outer Radius", 0.9f},
                                                    {"Cell Blend Weight", 1.0f},
                                                    {"Cell Light Blend Mask", 0}};
    for (const auto& [key, value] : floats) {
        ASSERT_NE(stored.GetKeyValue<float>(Symbol(key)), nullptr) << key;
        EXPECT_EQ(*stored.GetKeyValue<float>(Symbol(key)), value) << key;
    }
    EXPECT_EQ(stored.GetKeyValue<LightType>(Symbol("Light Type"))->mLightType, 1);
    EXPECT_EQ(stored.GetKeyValue<BlendMode>(Symbol("Light Spot Alpha Mode"))->mVal, 1);
    EXPECT_EQ(*stored.GetKeyValue<int32_t>(Symbol("Light Shadow Cascades")), 1);
    EXPECT_TRUE(*stored.GetKeyValue<bool>(Symbol("Light Turned On")));
    EXPECT_TRUE(*stored.GetKeyValue<Color>(Symbol("Cell 1 Color")) == (Color{0.3f, 0.3f, 0.3f, 1}));
    EXPECT_TRUE(*stored.GetKeyValue<Vector2>(Symbol("Light Spot Texture Scale")) == (Vector2{1, 1}));
    const Set<Symbol>* groups = stored.GetKeyValue<Set<Symbol>>(Symbol("Light Groups"));
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->count(Symbol("default")), 1u);

    // A stored file with a changed value and a key missing (in a location
    // whose file nothing has loaded): the value stays, the key comes back.
    restest::TempFolder other;
    // 3.0 differs from the default of 1.0, so finding it after the merge shows that the stored
    // value won over the default.
    stored.SetKeyValue(Symbol("Light Intensity"), 3.0f);
    stored.RemoveKey(Symbol("Light Static"));
    const containertest::Bytes file = scripttest::FileOf(stored);
    other.Write(LightInstance::kModuleFile, std::string(file.begin(), file.end()));
    Ptr<ResourceConcreteLocation> modules =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<LightModules>/"), other.Folder(), false);
    ASSERT_TRUE(modules);
    // The file already exists here, so this call takes the merging path instead of writing a fresh
    // set.
    LightInstance::CreateDefaultPropFile(modules.get());
    PropertySet merged;
    ASSERT_TRUE(PropertyFiles::ReadSet(modules.get(), Symbol(LightInstance::kModuleFile), merged));
    // One of the 47 keys was removed and one comes back, so the count also shows that the merge
    // neither doubles nor drops the others.
    EXPECT_EQ(merged.GetNumKeys(false), 47);
    EXPECT_EQ(*merged.GetKeyValue<float>(Symbol("Light Intensity")), 3.0f);
    EXPECT_NE(merged.GetKeyValue<bool>(Symbol("Light Static")), nullptr);
}

// The first checks read defaults that travel from the module file through the class set to the
// agent's properties, and from there into the light's members. The table then changes keys and
// reads the members again.
TEST_F(LightAgents, TheLightMirrorsItsKeysAndClampsWhatItMust) {
    EXPECT_EQ(mpLamp->agent.get(), scenetest::Find("lamp"));
    EXPECT_EQ(mpLamp->type.mLightType, 1);
    EXPECT_EQ(mpLamp->maxDistance, 2.0f);
    EXPECT_EQ(mpLamp->minDistance, 0.01f);
    EXPECT_TRUE(mpLamp->spotTextureScale == (Vector2{1, 1}));
    // Index 0 is not the value of "Cell 1 Color": that key's default is the 0.3 grey read in the
    // test above, while this entry is 0.1.
    EXPECT_TRUE(mpLamp->cellColor[0] == (Color{0.1f, 0.1f, 0.1f, 1}));
    EXPECT_TRUE(mpLamp->turnedOn);
    // One key change: value is what goes into the property, stored is what the light's member must
    // hold after clamping.
    struct Case {
        const char* key;
        float value;
        float stored;
    };
    // Cascades are held within 1 to 10, so -5 becomes 1 and 11 becomes 10, while 4 passes
    // unchanged. Wrap around has a lower bound just above -1, so -1 itself is never stored.
    const Case cases[] = {{"Light Shadow Cascades", 0, 1},   {"Light Shadow Cascades", -5, 1},
                          {"Light Shadow Cascades", 11, 10}, {"Light Shadow Cascades", 100, 10},
                          {"Light Shadow Cascades", 4, 4},   {"Light Wrap Around", -1, -0.999999f},
                          {"Light Wrap Around", 0.5f, 0.5f}};
    for (const Case& c : cases) {
        // The table keeps every value as a float, but this key holds an int32_t. SetKey stores the
        // type it is given, so the value is cast first.
        if (std::string(c.key) == "Light Shadow Cascades") {
            SetKey("lamp", c.key, int32_t(c.value));
            EXPECT_EQ(mpLamp->shadowCascades, int32_t(c.stored)) << c.value;
        } else {
            SetKey("lamp", c.key, c.value);
            EXPECT_EQ(mpLamp->wrapAround, c.stored) << c.value;
        }
    }
}

TEST_F(LightAgents, EachKeyReportsItsKindAndOnlyExistenceMarksTheScene) {
    LightGroup* group = Group("default");
    ASSERT_NE(group, nullptr);
    // The lamp is already a member because the default "Light Groups" value contains "default".
    // Without that membership the probe would hear nothing.
    ASSERT_TRUE(group->HasLight(mpLamp));
    ProbeListener probe;
    // The probe is a local object and the group keeps a pointer to it, so it has to be removed
    // again before the test returns.
    group->AddInstance(&probe);
    struct Case {
        const char* key;
        int32_t kind;  // 0: nothing told
        bool sceneMarked;
    };
    const Case cases[] = {
        {"Light Intensity", 1, false},           {"Light Dimmer", 1, false},
        {"Cell Blend Weight", 1, false},         {"Light Max Distance", 2, false},
        {"Light Min Distance", 2, false},        {"Light Toon Priority", 2, false},
        {"Light Shadow Max Distance", 0, false}, {"Light Shadow Bias", 0, false},
        {"Light Spot Alpha", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The record and the scene mark are reset for each key, so what is seen afterwards can
        // only come from this change. SetKey flushes the pending callbacks, so any notice has
        // arrived by the time it returns.
        probe.mChanges.clear();
        mpScene->mRender.mbLightingDirty = false;
        SetKey("lamp", c.key, 7.5f);
        EXPECT_EQ(mpScene->mRender.mbLightingDirty, c.sceneMarked);
        if (c.kind == 0) {
            EXPECT_TRUE(probe.mChanges.empty());
        } else {
            ASSERT_EQ(probe.mChanges.size(), 1u);
            EXPECT_EQ(probe.mChanges[0].first, c.kind);
            EXPECT_EQ(probe.mChanges[0].second, mpLamp);
        }
        // The same value again does nothing.
        probe.mChanges.clear();
        SetKey("lamp", c.key, 7.5f);
        EXPECT_TRUE(probe.mChanges.empty());
    }
    // The kind does not follow from the key's value type: "Dynamic on LightMap" is a flag like the
    // other two, yet reports kind 1 as the intensity does.
    const std::pair<const char*, int32_t> flags[] = {
        {"Light Key Light", 2}, {"Light Static", 2}, {"Dynamic on LightMap", 1}};
    for (const auto& [key, kind] : flags) {
        probe.mChanges.clear();
        SetKey("lamp", key, true);
        ASSERT_EQ(probe.mChanges.size(), 1u) << key;
        EXPECT_EQ(probe.mChanges[0].first, kind) << key;
    }
    // Type and switch: kind 3, the group's summary stale, the scene marked.
    for (int32_t step = 0; step < 2; ++step) {
        probe.mChanges.clear();
        mpScene->mRender.mbLightingDirty = false;
        // Brings the summary up to date before each step. Otherwise the stale bit left by the type
        // change in step 0 would still be set in step 1 and prove nothing about the switch.
        group->UpdateKindFlags();
        if (step == 0) {
            LightType shadows;
            shadows.mLightType = 4;
            SetKey("lamp", "Light Type", shadows);
        } else {
            SetKey("lamp", "Light Turned On", false);
        }
        ASSERT_EQ(probe.mChanges.size(), 1u) << step;
        EXPECT_EQ(probe.mChanges[0].first, 3);
        EXPECT_TRUE(mpScene->mRender.mbLightingDirty);
        EXPECT_TRUE(group->kindFlags & LightGroup::eKind_Stale);
    }
    EXPECT_EQ(mpLamp->type.mLightType, 4);
    EXPECT_FALSE(mpLamp->turnedOn);
    group->RemoveInstance(&probe);
}

// Both colours are raised to the power 2.2 first, then blended by the dimmer, then multiplied by
// the intensity. Alpha takes no part in this and carries the colour correction.
TEST_F(LightAgents, TheFinalColourIsTheLinearBlendScaledByIntensity) {
    SetKey("lamp", "Light Color", Color{1, 0.5f, 0, 1});
    SetKey("lamp", "Light Color Dark", Color{0, 0, 0, 1});
    // At a dimmer of 1 the dark colour drops out, so green is 2 * 0.5^2.2, about 0.435.
    SetKey("lamp", "Light Dimmer", 1.0f);
    SetKey("lamp", "Light Intensity", 2.0f);
    SetKey("lamp", "Light Color Correction", 0.25f);
    EXPECT_FLOAT_EQ(mpLamp->finalColor.r, 2.0f);
    EXPECT_FLOAT_EQ(mpLamp->finalColor.g, 2.0f * std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(mpLamp->finalColor.b, 0.0f);
    // The correction arrives as 0.25 although the intensity is 2 and the colour's own alpha is 1.
    EXPECT_FLOAT_EQ(mpLamp->finalColor.a, 0.25f);
    // Half dimmed between a grey dark colour and the colour.
    SetKey("lamp", "Light Color Dark", Color{0.5f, 0.5f, 0.5f, 1});
    SetKey("lamp", "Light Dimmer", 0.5f);
    // About 0.2176. Red becomes (0.7824 * 0.5 + 0.2176) * 2, about 1.218, and blue about 0.218.
    // Blending before the power would give red 2 * 0.75^2.2, about 1.062, so the order of the
    // steps shows in the result.
    const float dark = std::pow(0.5f, 2.2f);
    EXPECT_FLOAT_EQ(mpLamp->finalColor.r, ((1.0f - dark) * 0.5f + dark) * 2.0f);
    EXPECT_FLOAT_EQ(mpLamp->finalColor.b, ((0.0f - dark) * 0.5f + dark) * 2.0f);
}

TEST_F(LightAgents, ThePositionFollowsTheNodeByType) {
    const Vector3 p{1, 2, 3};
    const Quaternion quarter{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};  // +Z to +X
    struct Case {
        int32_t type;
        Quaternion rotation;
        Vector3 expected;
    };
    // Types 0, 3 and 9 are placed 1000 units behind the node, against its forward axis. Unrotated
    // that is +Z, so z is 3 - 1000 = -997; after the quarter turn it is +X, so x is -999. Types 1
    // and 2 sit at the node, whatever its rotation, and an unknown type such as 42 yields the zero
    // vector.
    const Case cases[] = {
        {1, Quaternion(), p},
        {0, Quaternion(), {1, 2, 3 - 1000}},
        {9, Quaternion(), {1, 2, 3 - 1000}},
        {3, quarter, {1 - 1000, 2, 3}},
        {2, quarter, p},
        {42, Quaternion(), Vector3()},
    };
    for (const Case& c : cases) {
        Place("lamp", p, c.rotation);
        // Written straight into the member, so no key callback runs; GetPosition goes by the type
        // it finds when called.
        mpLamp->type.mLightType = c.type;
        const Vector3 at = mpLamp->GetPosition();
        // The tolerance covers rounding: the rotated axis is built from a rounded square root and
        // then scaled by 1000.
        EXPECT_NEAR(at.x, c.expected.x, 1e-3f) << c.type;
        EXPECT_NEAR(at.y, c.expected.y, 1e-3f) << c.type;
        EXPECT_NEAR(at.z, c.expected.z, 1e-3f) << c.type;
    }
    // A move marks the light and tells its groups (kind 2).
    mpLamp->type.mLightType = 1;
    mpLamp->GetPosition();
    ProbeListener probe;
    Group("default")->AddInstance(&probe);
    // Cleared so that a true value afterwards must come from the move below.
    mpLamp->nodeMoved = false;
    Place("lamp", {4, 5, 6});
    // Removed before the checks, because a failing ASSERT returns at once and would leave the
    // group pointing at a dead local.
    Group("default")->RemoveInstance(&probe);
    EXPECT_TRUE(mpLamp->nodeMoved);
    ASSERT_FALSE(probe.mChanges.empty());
    EXPECT_EQ(probe.mChanges.back().first, 2);
}

TEST_F(LightAgents, ChangingTheGroupsLeavesTheOldJoinsTheNewAndSkipsMissingOnes) {
    Set<Symbol> a;
    a.insert(Symbol("a"));
    // The new set replaces the whole value, so "default" is left because it is no longer listed.
    SetKey("lamp", "Light Groups", a);
    EXPECT_FALSE(Group("default")->HasLight(mpLamp));
    // Group looks up without creating unless told to, so a non-null result means the light itself
    // made the group.
    ASSERT_NE(Group("a"), nullptr) << "joining makes the group";
    EXPECT_TRUE(Group("a")->HasLight(mpLamp));
    Set<Symbol> b;
    b.insert(Symbol("b"));
    SetKey("lamp", "Light Groups", b);
    EXPECT_FALSE(Group("a")->HasLight(mpLamp));
    ASSERT_NE(Group("b"), nullptr);
    EXPECT_TRUE(Group("b")->HasLight(mpLamp));
    // A group that went away is neither left nor made again.
    SceneRender::RemoveLightGroup(mpScene, Symbol("b"));
    Set<Symbol> c;
    c.insert(Symbol("c"));
    SetKey("lamp", "Light Groups", c);
    EXPECT_EQ(Group("b"), nullptr);
    EXPECT_TRUE(Group("c")->HasLight(mpLamp));
    EXPECT_EQ(mpLamp->groups.count(Symbol("c")), 1u);
    // Changes reach only the groups that exist.
    SceneRender::RemoveLightGroup(mpScene, Symbol("c"));
    // The light still names "c", which is gone. Telling its groups about the new intensity must
    // pass over that name without creating the group.
    SetKey("lamp", "Light Intensity", 4.0f);
    EXPECT_EQ(Group("c"), nullptr);
}

TEST_F(LightAgents, DestructionUnlinksTheLightFromTheSceneItsGroupsAndTheSelections) {
    LightType shadows;
    shadows.mLightType = 4;
    // Makes the lamp a shadow-casting point light and marks the scene's lighting dirty, which the
    // update below relies on to return true.
    SetKey("lamp", "Light Type", shadows);
    LightGroup* group = Group("default");
    lighttest::PlainObject shadowed;
    group->AddMesh(2, &shadowed);
    ASSERT_TRUE(SceneRender::UpdateLightingIfDirty(mpScene));
    // These two checks establish that the light really is linked, so the empty containers after
    // its removal mean something.
    ASSERT_EQ(mpScene->mRender.mLightSelectionSets[0].count(mpLamp), 1u);
    ASSERT_EQ(mpScene->mRender.mLights.GetCount(), 1);
    ProbeListener probe;
    group->AddInstance(&probe);
    Node* node = scenetest::Find("lamp")->GetNode();
    // Destroys the light, leaving mpLamp dangling. From here on only its address may be used.
    ASSERT_TRUE(node->RemoveObjData<LightInstance>(Symbol()));
    EXPECT_EQ(mpScene->mRender.mLights.GetCount(), 0);
    EXPECT_TRUE(group->lights.empty());
    EXPECT_TRUE(mpScene->mRender.mLightSelectionSets[0].empty());
    ASSERT_EQ(probe.mRemoved.size(), 1u);
    EXPECT_EQ(probe.mRemoved[0], static_cast<SceneLight*>(mpLamp));
    // A callback left behind on the agent's properties would run on the destroyed light at the
    // next change of that key.
    EXPECT_EQ(scenetest::Find("lamp")->mhAgentProps.GetObject()->GetNumKeyCallbacks(Symbol("Light Color")),
              0);
    group->RemoveInstance(&probe);
    // The group outlives this local object, so it must be taken out under the same role, 2, that
    // it was added with.
    group->RemoveMesh(2, &shadowed);
}

// The light type reads its conversion names, which differ from its stored
// value names for 3 to 6; the cell blend mode is a plain enumeration.
TEST(LightTypes, TheConversionNamesAndTheStoredNames) {
    MetaClassDescription* type = GetMetaClassDescription<LightType>();
    ASSERT_NE(type, nullptr);
    // A value of -1 marks a text that must be refused. Matching is exact, including case: "Gobo
    // shadows" gives 5, but "Gobo Shadows" fails.
    const std::pair<const char*, int32_t> cases[] = {
        {"Directional", 0},
        {"Directional casting shadows", 3},
        {"Point casting shadows", 4},
        {"Gobo shadows", 5},
        {"Gobo color", 6},
        {"Directional scene shadows", 9},
        {"Lightmap Specular", 10},
        {"Gobo Shadows", -1},
        {"Point shadows", -1},
        {"point light", -1},
    };
    for (const auto& [text, value] : cases) {
        LightType light;
        // Starting from -1 lets the check below also show that a failed conversion leaves the
        // value untouched.
        light.mLightType = -1;
        String name(text);
        const int32_t result = Meta::PerformOperation(&light, type, nullptr, MetaOperation_FromString, &name);
        EXPECT_EQ(result, value >= 0 ? eMetaOp_Succeed : eMetaOp_Fail) << text;
        EXPECT_EQ(light.mLightType, value) << text;
    }
    const MetaMemberDescription* member = type->mFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mName, "mLightType");
    EXPECT_EQ(member->mNextMember, nullptr) << "no enumeration base";
    EnumLightCellBlendMode mode;
    String screen("Screen");
    EXPECT_EQ(Meta::PerformOperation(&mode, GetMetaClassDescription<EnumLightCellBlendMode>(), nullptr,
                                     MetaOperation_FromString, &screen),
              eMetaOp_Succeed);
    EXPECT_EQ(mode.mVal, 3);
    EXPECT_EQ(GetMetaClassDescription<LightInstance>()->mTypeFunctions->New, nullptr);

    // A type made or constructed through its description is 0, "Directional".
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<LightType*>(made)->mLightType, 0);
    // Memory obtained through the description's New is given back through its matching Delete.
    type->mTypeFunctions->Delete(made);
    LightType inPlace;
    // A non-zero value first, so that the 0 at the end is the work of Construct and not a
    // leftover.
    inPlace.mLightType = 7;
    // Destroy ends the object's life and Construct starts a new one in the same storage, so the
    // local is a live object again when it goes out of scope.
    type->mTypeFunctions->Destroy(&inPlace);
    type->mTypeFunctions->Construct(&inPlace);
    EXPECT_EQ(inPlace.mLightType, 0);
}

}  // namespace
}  // namespace lightinstance_test

// The environment light module: its keys (defaults, clamps, compares,
// notices and cache resets), which agents get one, a type change that frees
// the shadow state and moves the light, the mobility's transform lock, sub-
// threshold moves, tile tracking after a re-parenting, the GI records and a
// copy that starts detached.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/objectlightselection.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "render/lightmoduletest.h"

namespace environmentlight_test {
namespace {

using lightmoduletest::LightModuleScene;

// Inherits the light module file without overriding a key, so lights of this class show the
// module's defaults. SetUp stores the set under this name.
const char* const kLightClass = "class_envlight.prop";
const char* const kTileClass = "class_envtile.prop";

// Lives at namespace scope because the handler lambda in SetUp captures nothing. SetUp zeroes it,
// so a test may compare it with an absolute count.
int32_t gNotices = 0;

// SetUp stores the class files, restarts the agent modules and installs the light manager with a
// handler that counts notices. The tests then open a scene from those classes, change keys with
// SetKey and look at the light itself. Quality level, size query, setup routines, tile finder,
// selection services and shadow atlas outlive a scene, so TearDown puts them back by hand.
class EnvironmentLightTest : public LightModuleScene {
protected:
    // A class file inheriting the light module with some keys of its own.
    void StoreLightClass(const char* file, int32_t type, int32_t mobility, uint32_t lod) {
        // Type, mobility and LOD are written on the class's own set, where they override what the
        // parent module file gives. The remaining keys still come from the parent.
        PropertySet set;
        set.AddParent(scripttest::NamedSet(EnvironmentKeys::kLightFile));
        set.SetKeyValue(Symbol("EnvLight - Type"), EnumK7LightEnvType(type));
        set.SetKeyValue(Symbol("EnvLight - Mobility"), EnumK7LightEnvMobility(mobility));
        // The LOD key has its own flag type, so the raw bits are wrapped before they are stored. A
        // plain integer would be a value of another type.
        K7LightEnvLOD flags;
        flags.mFlags.mFlags = lod;
        set.SetKeyValue(Symbol("EnvLight - LOD Active"), flags);
        StoreSet(file, set);
    }
    void SetUp() override {
        LightModuleScene::SetUp();
        // Both module files are written before the class sets below, which name them as parents.
        EnvironmentLight::CreateDefaultPropFile(location.get());
        EnvironmentTile::CreateDefaultPropFile(location.get());
        PropertySet light;
        light.AddParent(scripttest::NamedSet(EnvironmentKeys::kLightFile));
        StoreSet(kLightClass, light);
        PropertySet tile;
        tile.AddParent(scripttest::NamedSet(EnvironmentKeys::kTileFile));
        StoreSet(kTileClass, tile);
        // The three numbers are type, mobility and LOD bits. 0x20000 is bit 17, the middle one of
        // the three LOD bits 16 to 18. The creation rule test opens these classes by name.
        StoreLightClass("class_static_point.prop", 0, 0, 0);
        StoreLightClass("class_static_ambient.prop", 3, 0, 0);
        StoreLightClass("class_medium_lod_spot.prop", 1, 1, 0x20000);
        // Restarting the modules comes before the setup routine and the light manager are
        // registered, so that both land in the fresh registry and not in one about to be shut
        // down.
        AgentModules::Shutdown();
        AgentModules::Initialize();
        AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
        LightManager::Install();
        LightSelectionHandler handler;
        handler.mpOnLightChanged = [](ObjectLightSelection*, EnvironmentLight*) { ++gNotices; };
        LightManager::SetSelectionHandler(&handler);
        gNotices = 0;
        // Saved because the creation rule test changes the global quality level. TearDown sets it
        // back for the tests that follow.
        mQuality = RenderConfig::GetQualityLevel();
    }
    // The base fixture is torn down before the setup routines are cleared, and the shadow atlas
    // goes last.
    void TearDown() override {
        RenderConfig::SetQualityLevel(mQuality);
        EnvironmentLight::SetVisibilitySizeQuery(nullptr);
        LightModuleScene::TearDown();
        for (const char* routine : {"EnvironmentTile", "EnvironmentLight", "Environment", "EnvironmentLightGroup"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        EnvironmentTile::SetFinder(nullptr);
        SetLightSelectionServices(nullptr);
        DestroyShadowAtlas();
    }
    // Returns null for an agent that was given no light module. The creation rule test depends on
    // that to tell a kept light from a refused one.
    static EnvironmentLight* L(const char* name) { return EnvironmentLight::FindForAgent(scenetest::Find(name)); }
    // The agent has to exist in the open scene, since the result of Find is dereferenced
    // unchecked.
    static Node* NodeOf(const char* name) { return scenetest::Find(name)->GetNode(); }
    // A selection in group 0 that counts the light manager's notices.
    void Watch() { Manager()->AttachSelection(&mWatcher, 0); }
    // A member of the fixture and not a local of the test, so it is still alive after the body of
    // a test that called Watch has ended.
    ObjectLightSelection mWatcher;
    int32_t mQuality = 0;
};

// Runs one light through a table of key changes. Each row checks three things: the value the light
// stored, whether a notice went out, and whether the shadow cache was emptied.
TEST_F(EnvironmentLightTest, TheKeysDefaultClampCompareNotifyAndReset) {
    ASSERT_NE(Open({{"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    ASSERT_NE(l, nullptr);
    Watch();
    // The defaults of the module file.
    EXPECT_EQ(l->mType, eLightEnvType_Point);
    EXPECT_EQ(l->mMobility, eLightEnvMobility_Stationary);
    EXPECT_FLOAT_EQ(l->mIntensity, 1.0f);
    EXPECT_FLOAT_EQ(l->mRadius, 5.0f);
    EXPECT_FLOAT_EQ(l->mDistanceFalloff, 2.0f);
    // The key holds degrees and the light stores radians: 5 degrees times 0.017453292 is about
    // 0.0873.
    EXPECT_FLOAT_EQ(l->mSpotAngleInner, 5.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(l->mSpotAngleOuter, 45.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(l->mShadowSoftness, 0.3f);
    EXPECT_FLOAT_EQ(l->mShadowNearClip, 0.2f);
    EXPECT_EQ(l->mNPRBandThresholds, Vector3(0.1f, 0.3f, 0.6f));
    EXPECT_EQ(l->mGroups.mFlags.mFlags, 1u);
    // The three low state bits are set and the LOD bits from 16 up are clear. The "disabled" row
    // below clears bit 0, and the "LOD" row fills the upper part.
    EXPECT_EQ(l->mFlags, 0x7u);
    EXPECT_EQ(l->mInternalData.mStationaryLightIndex, -1);
    EXPECT_EQ(Manager()->localLights[eLightEnvMobility_Stationary].GetHead(), l);

    // The loop below asserts a local shadow state for each row, so per-light shadows are switched
    // on first. This also happens before any notice is compared.
    SetKey("lamp", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    // The rows form a sequence on one light, so their order matters. "The same intensity" repeats
    // the 2.0 of the row before it, and the NaN row expects that 2.0 to survive. Clamps show in
    // the expected values: an outer angle of 200 degrees is stored as 3.1241393 radians, which is
    // 179 degrees, and 0 is stored as 0.1 degree. The band change of 0.00005 is too small to be
    // taken, so 0.1 stays.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<float()> stored;
        float expected;
        bool notify, reset;
    } cases[] = {
        {"intensity", [] { SetKey("lamp", "EnvLight - Intensity", 2.0f); }, [l] { return l->mIntensity; }, 2.0f, true,
         false},
        {"the same intensity", [] { SetKey("lamp", "EnvLight - Intensity", 2.0f); }, [l] { return l->mIntensity; },
         2.0f, false, false},
        {"NaN intensity", [] { SetKey("lamp", "EnvLight - Intensity", std::nanf("")); },
         [l] { return l->mIntensity; }, 2.0f, false, false},
        {"radius", [] { SetKey("lamp", "EnvLight - Radius", 7.0f); }, [l] { return l->mRadius; }, 7.0f, true, true},
        {"outer 200", [] { SetKey("lamp", "EnvLight - Spot Angle Outer", 200.0f); },
         [l] { return l->mSpotAngleOuter; }, 3.1241393f, true, true},
        {"outer 0", [] { SetKey("lamp", "EnvLight - Spot Angle Outer", 0.0f); }, [l] { return l->mSpotAngleOuter; },
         0.1f * 0.017453292f, true, true},
        {"inner", [] { SetKey("lamp", "EnvLight - Spot Angle Inner", 10.0f); }, [l] { return l->mSpotAngleInner; },
         10.0f * 0.017453292f, true, false},
        {"falloff 0", [] { SetKey("lamp", "EnvLight - Distance Falloff", 0.0f); },
         [l] { return l->mDistanceFalloff; }, 0.00001f, true, false},
        {"falloff 50", [] { SetKey("lamp", "EnvLight - Distance Falloff", 50.0f); },
         [l] { return l->mDistanceFalloff; }, 10.0f, true, false},
        {"softness", [] { SetKey("lamp", "EnvLight - Shadow Softness", -5.0f); }, [l] { return l->mShadowSoftness; },
         0.0f, false, false},
        {"modulated", [] { SetKey("lamp", "EnvLight - Shadow Modulated Intensity", 0.0f); },
         [l] { return l->mShadowModulatedIntensity; }, 0.000001f, false, false},
        {"near clip", [] { SetKey("lamp", "EnvLight - Shadow Near Clip", 0.5f); },
         [l] { return l->mShadowNearClip; }, 0.5f, false, true},
        {"threshold", [] { SetKey("lamp", "EnvLight - Visible Threshold Scale", -1.0f); },
         [l] { return l->mVisibleThresholdScale; }, 0.0f, false, false},
        {"priority", [] { SetKey("lamp", "EnvLight - Priority", int32_t(4)); }, [l] { return float(l->mPriority); },
         4.0f, false, false},
        {"colour", [] { SetKey("lamp", "EnvLight - Color", Color{1, 0.5f, 1, 1}); }, [l] { return l->mColor.g; },
         0.5f, true, false},
        {"tiny band change", [] { SetKey("lamp", "EnvLight - NPR Band Thresholds", Vector3(0.10005f, 0.3f, 0.6f)); },
         [l] { return l->mNPRBandThresholds.x; }, 0.1f, false, false},
        {"disabled", [] { SetKey("lamp", "EnvLight - Enabled", false); }, [l] { return float(l->mFlags & 1u); },
         0.0f, true, true},
        {"LOD", [] {
             // The stored word is read back shifted right by 16, and 0x20000 >> 16 gives the
             // expected 2.
             K7LightEnvLOD lod;
             lod.mFlags.mFlags = 0x20000 | 0x4;  // only bits 16 to 18 count
             SetKey("lamp", "EnvLight - LOD Active", lod);
         },
         [l] { return float(l->mFlags >> 16); }, 2.0f, true, true},
        {"groups", [] {
             // The value 3 sets bits 0 and 1, where the default had bit 0 alone. Changing the
             // groups resets the cache but sends this watcher no notice.
             FlagsK7LightEnvGroupSet groups;
             groups.mFlags = Flags(3);
             SetKey("lamp", "EnvLight - Groups", groups);
         },
         [l] { return float(l->mGroups.mFlags.mFlags); }, 3.0f, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer is used again after the key has been set. That holds because no row changes
        // the light's type or shadow type, either of which would free the state.
        EnvLightShadowCacheEntry* state = l->GetLocalShadowState();
        ASSERT_NE(state, nullptr);
        // A marker planted before the change: a reset shows as an emptied list. It is planted anew
        // for each row, since an earlier row may have cleared it. The number 42 has no meaning of
        // its own.
        state->mStaticCasters = {42};
        // Compared as changed or unchanged, not as a count, so a key that sends several notices
        // for one change still passes.
        const int32_t before = gNotices;
        c.set();
        EXPECT_FLOAT_EQ(c.stored(), c.expected);
        EXPECT_EQ(gNotices != before, c.notify);
        EXPECT_EQ(state->mStaticCasters.empty(), c.reset);
    }
    // The near clip was set halfway through the table. The later rows, which disable the light and
    // change its LOD and groups, left it alone.
    EXPECT_EQ(l->mShadowNearClip, 0.5f);
}

// A new shadow softness asks for the light's map to be drawn again (its
// blur follows it); the same value, or one that is not a number, does not.
TEST_F(EnvironmentLightTest, ANewShadowSoftnessAsksForTheMapAgain) {
    ASSERT_NE(Open({{"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    ASSERT_NE(l, nullptr);
    SetKey("lamp", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    EnvLightShadowCacheEntry* state = l->GetLocalShadowState();
    ASSERT_NE(state, nullptr);
    // Run in order, starting from the default of 0.3. Setting 0.3 changes nothing, 2.0 asks, and
    // 2.0 again or NaN does not. -1.0 is clamped to 0 and differs from 2.0, so it asks; -3.0 is
    // clamped to 0 as well and equals what is stored, so it does not. The comparison therefore has
    // to come after the clamp.
    const struct {
        float softness;
        bool asks;
    } cases[] = {{0.3f, false}, {2.0f, true}, {2.0f, false}, {std::nanf(""), false}, {-1.0f, true}, {-3.0f, false}};
    for (const auto& c : cases) {
        // Cleared before each row, so that a request left over from an earlier row, or from
        // creating the state, is not taken for this one's.
        state->mbRefreshRequested = false;
        SetKey("lamp", "EnvLight - Shadow Softness", c.softness);
        EXPECT_EQ(state->mbRefreshRequested, c.asks) << c.softness;
    }
    EXPECT_FLOAT_EQ(l->mShadowSoftness, 0.0f);
}

// Opens one scene per row at a given quality level and looks whether the agent got a light module.
TEST_F(EnvironmentLightTest, OnlyLightsTheCreationRuleKeepsGetAModule) {
    // The static point light is refused while the static ambient one is kept, so mobility alone
    // does not decide. The class with LOD bit 17 is refused at quality 1 but kept at 0 and 3, and
    // the default class is kept at quality 1.
    const struct {
        const char* file;
        int32_t quality;
        bool made;
    } cases[] = {
        {"class_static_point.prop", 0, false},    {"class_static_ambient.prop", 0, true},
        {"class_medium_lod_spot.prop", 1, false}, {"class_medium_lod_spot.prop", 0, true},
        {"class_medium_lod_spot.prop", 3, true},  {kLightClass, 1, true},
    };
    // One scene name per row, taken in turn by n. A new row in the table above needs another name
    // here, or n runs past the end.
    static const char* const kScenes[] = {"rule0.scene", "rule1.scene", "rule2.scene",
                                          "rule3.scene", "rule4.scene", "rule5.scene"};
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at quality " << c.quality);
        // Set before the scene is opened, because the rule is applied while the agents are being
        // set up.
        RenderConfig::SetQualityLevel(c.quality);
        ASSERT_NE(Open({{"light", c.file}}, kScenes[n++]), nullptr);
        EXPECT_EQ(L("light") != nullptr, c.made);
        // The scene is removed before the next row opens its own, and mpScene is cleared so the
        // fixture keeps no pointer to a scene that is gone.
        Scene::RemoveAllScenes();
        mpScene = nullptr;
    }
}

// Takes one light through spot, directional and ambient, checking at each step which manager list
// holds it and which kind of shadow state it has.
TEST_F(EnvironmentLightTest, ATypeChangeFreesTheShadowStateAndMovesTheLight) {
    ASSERT_NE(Open({{"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    LightManager* m = Manager();
    SetKey("lamp", "EnvLight - Type", EnumK7LightEnvType(eLightEnvType_Spot));
    SetKey("lamp", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    // Valid until the type changes below, which frees the entry. The pointer must not be used
    // after that.
    EnvLightShadowCacheEntry* local = l->GetLocalShadowState();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->mSettings.mLODValue, 2u);
    // A light has the state of its own kind only: for a spot light the directional getter returns
    // null and does not create one.
    EXPECT_EQ(l->GetDirectionalShadowState(), nullptr);
    SetKey("lamp", "EnvLight - Type", EnumK7LightEnvType(eLightEnvType_DirectionalKey));
    // Nothing replaces the freed state yet. The cascade entry is made on demand by
    // GetDirectionalShadowState, four lines further on.
    EXPECT_FALSE(l->HasShadowState());
    // Directional lights have one list for all mobilities, while local lights are listed per
    // mobility. The light has to leave its old list as it enters the new one, hence the count of 0
    // below.
    EXPECT_EQ(m->directionalLights.GetHead(), l);
    EXPECT_EQ(m->localLights[eLightEnvMobility_Stationary].GetCount(), 0);
    EXPECT_EQ(l->GetLocalShadowState(), nullptr);
    EnvLightCascadeCacheEntry* cascades = l->GetDirectionalShadowState();
    ASSERT_NE(cascades, nullptr);
    // A newly made cascade entry holds no block of the atlas until one is allocated for it.
    EXPECT_FALSE(cascades->mSlots[0].IsAllocated());
    // Switching shadows off frees the cascades too.
    SetKey("lamp", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_None));
    EXPECT_FALSE(l->HasShadowState());
    SetKey("lamp", "EnvLight - Type", EnumK7LightEnvType(eLightEnvType_Ambient));
    EXPECT_EQ(m->ambientLights.GetHead(), l);
}

// First follows the node's lock count through mobility changes, then counts notices for moves
// above and below the threshold.
TEST_F(EnvironmentLightTest, MobilityLocksTheNodeAndTinyMovesDoNothing) {
    ASSERT_NE(Open({{"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    Node* node = NodeOf("lamp");
    // The class is stationary by default, so the light has locked its node's transform once as
    // soon as the scene is open.
    EXPECT_EQ(node->GetLockCount(), 1);
    SetKey("lamp", "EnvLight - Mobility", EnumK7LightEnvMobility(eLightEnvMobility_Moveable));
    // The lock is given back when the light becomes moveable and taken again when it returns to
    // stationary. A count of 2 at the end would mean a lock had leaked.
    EXPECT_EQ(node->GetLockCount(), 0);
    EXPECT_EQ(Manager()->localLights[eLightEnvMobility_Moveable].GetHead(), l);
    SetKey("lamp", "EnvLight - Mobility", EnumK7LightEnvMobility(eLightEnvMobility_Stationary));
    EXPECT_EQ(node->GetLockCount(), 1);

    // Attached after the mobility changes, so the absolute counts below cover the moves alone.
    Watch();
    // The node stays locked here. The light moves by its own offset key, not by the node's
    // transform.
    SetKey("lamp", "EnvLight - Local Position", Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(gNotices, 1);
    EXPECT_TRUE(scenetest::Near(l->mWorldTransform.mTrans, Agent::GetGlobalPosition(scenetest::Find("lamp")) +
                                                             Vector3(1.0f, 0.0f, 0.0f)));
    // Differs from the stored offset by 0.00005, which is under the threshold: no notice goes out
    // and the old value stays, as the exact comparison below shows.
    SetKey("lamp", "EnvLight - Local Position", Vector3(1.00005f, 0.0f, 0.0f));
    EXPECT_EQ(gNotices, 1);
    EXPECT_EQ(l->mLocalPosition, Vector3(1.0f, 0.0f, 0.0f));
    // A local rotation turns the offset with the node's rotation only.
    SetKey("lamp", "EnvLight - Local Rotation", Quaternion(0, 0, 0.70710678f, 0.70710678f));
    EXPECT_EQ(gNotices, 2);
    // A quarter turn about z. The node itself is not rotated, so the light's world rotation equals
    // its local one.
    EXPECT_EQ(l->mWorldTransform.mRot, Quaternion(0, 0, 0.70710678f, 0.70710678f));
}

// Moves a light with a shadow state from no tile to tile_a, to tile_b, out again and back,
// checking the visibility bit and the cache at each step.
TEST_F(EnvironmentLightTest, AReparentedLightFollowsItsNewTilesVisibility) {
    ASSERT_NE(Open({{"tile_a", kTileClass}, {"tile_b", kTileClass}, {"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetTile(), nullptr);
    SetKey("lamp", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    // A marker that the re-parenting on the next line should clear.
    l->GetLocalShadowState()->mStaticCasters = {1};
    NodeOf("lamp")->AttachToParent(NodeOf("tile_a"), true, true);
    EnvironmentTile* a = EnvironmentTile::FindForNode(NodeOf("tile_a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(l->GetTile(), a);
    EXPECT_TRUE(l->GetLocalShadowState()->mStaticCasters.empty()) << "a new tile resets the cache";
    SetKey("tile_a", "Runtime: Visible", false);
    // Hiding the tile clears one bit of the light's state word; the light's own enabled key is not
    // touched.
    EXPECT_EQ(l->mFlags & EnvironmentLight::eFlag_TileVisible, 0u);
    SetKey("tile_a", "Runtime: Visible", true);
    EXPECT_EQ(l->mFlags & EnvironmentLight::eFlag_TileVisible, EnvironmentLight::eFlag_TileVisible);
    // Under another tile the old one is no longer followed.
    SetKey("tile_b", "Runtime: Visible", false);
    NodeOf("lamp")->AttachToParent(NodeOf("tile_b"), true, true);
    EXPECT_EQ(l->GetTile(), EnvironmentTile::FindForNode(NodeOf("tile_b")));
    // tile_b was hidden before the light came under it, so the bit is taken from the tile's
    // current value on attaching, without waiting for its next change.
    EXPECT_EQ(l->mFlags & EnvironmentLight::eFlag_TileVisible, 0u);
    SetKey("tile_a", "Runtime: Visible", true);
    EXPECT_EQ(l->mFlags & EnvironmentLight::eFlag_TileVisible, 0u);
    // Under no tile the light counts as visible.
    NodeOf("lamp")->AttachToParent(nullptr, true, true);
    EXPECT_EQ(l->GetTile(), nullptr);
    EXPECT_EQ(l->mFlags & EnvironmentLight::eFlag_TileVisible, EnvironmentLight::eFlag_TileVisible);
    // The tile's move reaches the light with the tile as cause: a partial reset.
    NodeOf("lamp")->AttachToParent(NodeOf("tile_b"), true, true);
    // Planted after the attaching, because coming under a new tile resets the whole cache and
    // would have cleared the markers.
    l->GetLocalShadowState()->mStaticCasters = {1};
    l->GetLocalShadowState()->mDynamicCasters = {2};
    NodeOf("tile_b")->SetLocalTransform(Transform(Quaternion(), Vector3(0, 1, 0)));
    // A move caused by the tile keeps the static casters, and drops the dynamic ones.
    EXPECT_EQ(l->GetLocalShadowState()->mStaticCasters.size(), 1u);
    EXPECT_TRUE(l->GetLocalShadowState()->mDynamicCasters.empty());
}

// The key's callback on the set is the member delegate of (light, method):
// the optimized form on the light, equal to the complex form of the same
// binding, with the key's value type as its argument.
template <class A>
void ExpectLightDelegate(PropertySet* props, Symbol key, EnvironmentLight* light,
                         void (EnvironmentLight::*method)(A)) {
    // The delegate made here is a separate object from the one registered on the set, and the
    // unique_ptr frees it when the check ends.
    std::unique_ptr<FunctionBase> made(MakeMethodDelegate(light, method));
    ASSERT_NE(made, nullptr);
    // The extra parentheses are needed: the comma between the template arguments would otherwise
    // split the expression into two macro arguments.
    EXPECT_NE((dynamic_cast<const MethodOptimizedImpl<EnvironmentLight, void(A)>*>(made.get())), nullptr);
    const auto* base = dynamic_cast<const MethodImplBase<void(A)>*>(made.get());
    ASSERT_NE(base, nullptr);
    // The base class holds the target as an untyped pointer, so the light is cast before the two
    // are compared.
    EXPECT_EQ(base->mpObject, static_cast<void*>(light));
    // Built from the object and method pointers of the first delegate, so the two differ in form
    // alone. IsEqual has to see past that difference.
    std::unique_ptr<FunctionBase> complex(
        new MethodComplexImpl<EnvironmentLight, void(A)>(light, base->mpObject, base->mMethod));
    EXPECT_TRUE(made->IsEqual(complex.get()));
    // The description is that of the bare value type. For a method taking a const reference, the
    // const and the reference are stripped before the lookup.
    EXPECT_EQ(made->GetArgClassDescription(), GetMetaClassDescription<std::remove_cvref_t<A>>());
    // This can succeed only if the set compares callbacks by value, since the delegate passed in
    // was never registered itself.
    EXPECT_TRUE(props->HasKeyCallback(key, made.get()));
}

// Checks the binding of each key against a table, then shows what the bindings do: a value of the
// wrong type is ignored, a tile's visibility is followed, and Detach removes them all.
TEST_F(EnvironmentLightTest, EveryKeyCallsItsMemberDelegate) {
    ASSERT_NE(Open({{"tile", kTileClass}, {"lamp", kLightClass}}), nullptr);
    using E = EnvironmentLight;
    E* l = L("lamp");
    ASSERT_NE(l, nullptr);
    PropertySet* props = scenetest::Find("lamp")->mhAgentProps.GetObject();
    // Symbols indexed by the eLight_ enumerators, in step with kLightKeyNames, which supplies the
    // names for failure messages.
    const Symbol* k = EnvironmentKeys::kLightKeys;
    using namespace EnvironmentKeys;
    // One row a key: its index and the light's function.
    const std::vector<std::pair<int32_t, std::function<void(Symbol)>>> rows = {
        {eLight_InternalData, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnInternalData); }},
        {eLight_Type, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnType); }},
        {eLight_Mobility, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnMobility); }},
        {eLight_Color, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnColor); }},
        {eLight_Intensity, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mIntensity>); }},
        {eLight_IntensityDimmer,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mIntensityDimmer>); }},
        {eLight_IntensityDiffuse,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mIntensityDiffuse>); }},
        {eLight_IntensitySpecular,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mIntensitySpecular>); }},
        {eLight_NPRBanding, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mNPRBanding>); }},
        {eLight_NPRBandThresholds, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNPRBandThresholds); }},
        {eLight_LocalPosition, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnLocalPosition); }},
        {eLight_LocalRotation, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnLocalRotation); }},
        {eLight_Radius, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mRadius, true>); }},
        {eLight_Wrap, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mWrap>); }},
        {eLight_Opacity, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mOpacity>); }},
        {eLight_Priority, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnPriority); }},
        {eLight_DistanceFalloff, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnDistanceFalloff); }},
        {eLight_SpotAngleInner, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnSpotAngleInner); }},
        {eLight_SpotAngleOuter, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnSpotAngleOuter); }},
        {eLight_ShadowType, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnShadowType); }},
        {eLight_ShadowQuality, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnShadowQuality); }},
        {eLight_ShadowSoftness, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnShadowSoftness); }},
        {eLight_ShadowModulatedIntensity,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnShadowModulatedIntensity); }},
        {eLight_ShadowNearClip,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnInvalidatingFloat<&E::mShadowNearClip>); }},
        {eLight_ShadowDepthBias,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnInvalidatingFloat<&E::mShadowDepthBias>); }},
        {eLight_ShadowGobo, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnShadowGobo); }},
        {eLight_ShadowGoboScaleU,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnPlainFloat<&E::mShadowGoboScaleU>); }},
        {eLight_ShadowGoboScaleV,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnPlainFloat<&E::mShadowGoboScaleV>); }},
        {eLight_ShadowGoboTranslateU,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnPlainFloat<&E::mShadowGoboTranslateU>); }},
        {eLight_ShadowGoboTranslateV,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnPlainFloat<&E::mShadowGoboTranslateV>); }},
        {eLight_Groups, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnGroups); }},
        {eLight_Enabled, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnStateBit<E::eFlag_Enabled>); }},
        {eLight_EnabledGroup,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnStateBit<E::eFlag_GroupEnabled>); }},
        {eLight_LODActive, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnLODActive); }},
        {eLight_LODBehavior, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnLODBehavior); }},
        {eLight_HBAOParticipationType,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnHBAOParticipationType); }},
        {eLight_BakeAllowedOnStatic, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnBakeOnStatic); }},
        {eLight_VisibleThresholdScale, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnVisibleThresholdScale); }},
        {eLight_ShadowMapQualityDistanceScale,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnPlainFloat<&E::mShadowMapQualityDistanceScale>); }},
        {eLight_EnlightenIntensity,
         [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnNotifyingFloat<&E::mEnlightenIntensity>); }},
        {eLight_EnlightenBakeBehavior, [&](Symbol s) { ExpectLightDelegate(props, s, l, &E::OnEnlightenBakeBehavior); }},
    };
    // A key added to the module needs a row above, or this count no longer matches
    // eLight_KeyCount.
    EXPECT_EQ(rows.size(), size_t(eLight_KeyCount)) << "every key of the module file has its row";
    for (const auto& row : rows) {
        SCOPED_TRACE(kLightKeyNames[row.first]);
        row.second(k[row.first]);
    }
    // A value of another type reaches no function.
    SetKey("lamp", "EnvLight - Radius", int32_t(9));
    // The integer 9 does not match the float the callback takes, so the radius keeps its default
    // of 5. The float set next still arrives, so the binding has survived the mismatch.
    EXPECT_FLOAT_EQ(l->mRadius, 5.0f);
    SetKey("lamp", "EnvLight - Radius", 7.0f);
    EXPECT_FLOAT_EQ(l->mRadius, 7.0f);

    // Under a tile the light follows its "Runtime: Visible" through SetTileVisible.
    NodeOf("lamp")->AttachToParent(NodeOf("tile"), true, true);
    // The tile's visibility lives on the tile agent's set, so the light's delegate is looked for
    // there and not among the light's own properties.
    PropertySet* tileProps = scenetest::Find("tile")->mhAgentProps.GetObject();
    ExpectLightDelegate(tileProps, Symbol("Runtime: Visible"), l, &E::SetTileVisible);
    // Detaching drops every delegate of the light, on its own set and the tile's.
    l->Detach();
    // Asked without a delegate, which covers callbacks of any kind on the light's own keys.
    for (int32_t key = 0; key < eLight_KeyCount; ++key)
        EXPECT_FALSE(props->HasKeyCallback(k[key])) << kLightKeyNames[key];
    // On the tile's set the question is narrower: whether this light's delegate is gone. Other
    // listeners on the same key do not count. The light object is still valid after Detach, so an
    // equal delegate can be built from it.
    std::unique_ptr<FunctionBase> visible(MakeMethodDelegate(l, &E::SetTileVisible));
    EXPECT_FALSE(tileProps->HasKeyCallback(Symbol("Runtime: Visible"), visible.get()));
}

// The size the query reports. It is at namespace scope because the query lambda captures nothing,
// and the test puts it back to 64 at its end.
int32_t gVisibilitySize = 64;

// Follows one light's GI records by index: made on demand, reused while the reported size stays
// the same, and replaced once it changes.
TEST_F(EnvironmentLightTest, GIRecordsAreRenewedOnlyWhenTheirSizeChanges) {
    ASSERT_NE(Open({{"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    EXPECT_EQ(l->GetEnlightenLightRecord(nullptr, 0), nullptr) << "no GI runtime: no record";
    // Index 3 answers -1, which stands for no data, so no record is made for it. Other indices
    // report the current global size.
    EnvironmentLight::SetVisibilitySizeQuery(
        [](void*, int32_t index, int32_t) { return index == 3 ? -1 : gVisibilitySize; });
    EnlightenLightRecord* first = l->GetEnlightenLightRecord(nullptr, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mDataSize, 64);
    // Cleared by hand, as if the update had been done, so that the 1 seen after InvalidateCache
    // can only come from that call.
    first->mbNeedsUpdate = 0;
    EXPECT_EQ(l->GetEnlightenLightRecord(nullptr, 0), first);
    EXPECT_EQ(l->GetEnlightenLightRecord(nullptr, 3), nullptr);
    l->InvalidateCache(false);
    EXPECT_EQ(first->mbNeedsUpdate, 1);
    // Without this second reference the light would drop the last one when it replaces the record,
    // and reading the old record further down would touch freed memory.
    first->AddRef();  // the GI runtime's own reference
    gVisibilitySize = 128;
    EnlightenLightRecord* second = l->GetEnlightenLightRecord(nullptr, 0);
    // Both records are alive at this point, so differing addresses do prove that a new one was
    // made.
    ASSERT_NE(second, first);
    EXPECT_EQ(second->mDataSize, 128);
    EXPECT_EQ(second->mbNeedsUpdate, 1);
    // The light has given up its reference and the one taken above remains. The Release that
    // follows drops the last, and the record must not be used after it.
    EXPECT_EQ(first->mRefCount.load(), 1);
    first->Release();
    gVisibilitySize = 64;
}

// Copies a light that has a shadow state, a GI record, a list entry and a node lock, so that the
// empty fields of the copy mean something.
TEST_F(EnvironmentLightTest, ACopyKeepsTheSettingsButStartsDetached) {
    ASSERT_NE(Open({{"lamp", kLightClass}}), nullptr);
    EnvironmentLight* l = L("lamp");
    SetKey("lamp", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    SetKey("lamp", "EnvLight - Radius", 9.0f);
    EnvLightShadowCacheEntry* state = l->GetLocalShadowState();
    EnvironmentLight::SetVisibilitySizeQuery([](void*, int32_t, int32_t) { return 16; });
    // Gives the source a record. Otherwise the copy's empty record list would prove nothing.
    ASSERT_NE(l->GetEnlightenLightRecord(nullptr, 1), nullptr);
    Node* node = NodeOf("lamp");
    {
        // Held in a block of its own, so the copy is destroyed before the source is checked again.
        // Anything the copy wrongly shared would be released there and show up in the checks after
        // it.
        auto copy = std::make_unique<EnvironmentLight>(*l);
        EXPECT_FLOAT_EQ(copy->mRadius, 9.0f);
        EXPECT_EQ(copy->mShadowType, eLightEnvShadowType_PerLight);
        EXPECT_EQ(copy->mpScene, l->mpScene);
        EXPECT_EQ(copy->GetAgent(), nullptr);
        EXPECT_EQ(copy->GetLightManager(), nullptr);
        EXPECT_FALSE(copy->HasShadowState());
        EXPECT_TRUE(copy->mEnlightenRecords.empty());
        EXPECT_EQ(copy->mpNode, nullptr);
        EXPECT_EQ(copy->mListedIn, -1);
        // Still one lock although two lights exist: the copy has no node and has taken no lock.
        EXPECT_EQ(node->GetLockCount(), 1);
    }
    // The source keeps what it owns.
    EXPECT_EQ(l->GetLocalShadowState(), state);
    // A second check after the copy's destruction, which must not have given back the source's
    // lock.
    EXPECT_EQ(node->GetLockCount(), 1);
    EXPECT_EQ(Manager()->localLights[eLightEnvMobility_Stationary].GetCount(), 1);
    // Detaching undoes everything but the scene.
    l->Detach();
    EXPECT_FALSE(l->HasShadowState());
    // The stationary light's lock is released together with its list entry and records. Leaving it
    // would keep the node fixed with no light on it.
    EXPECT_EQ(node->GetLockCount(), 0);
    EXPECT_EQ(Manager()->localLights[eLightEnvMobility_Stationary].GetCount(), 0);
    EXPECT_TRUE(l->mEnlightenRecords.empty());
    EXPECT_NE(l->mpScene, nullptr);
}

// A point and a spot light with per-light shadows, opened with their scene:
// listed by the manager, gathered as visible from a camera's view, binned
// around themselves, chosen by an object between them, and the spot light's
// shadow state takes a block of the cache.
TEST_F(EnvironmentLightTest, APointAndASpotLightAreListedGatheredClusteredChosenAndCached) {
    ASSERT_NE(Open({{"point", kLightClass}, {"spot", kLightClass}}), nullptr);
    SetKey("spot", "EnvLight - Type", EnumK7LightEnvType(eLightEnvType_Spot));
    for (const char* name : {"point", "spot"})
        SetKey(name, "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_PerLight));
    // Given in degrees, like the angle keys of the first test.
    SetKey("spot", "EnvLight - Spot Angle Outer", 60.0f);
    Place("point", Vector3(-2.0f, 0.0f, -10.0f));
    // The spot hangs above and looks down (its +z turned onto -y).
    Place("spot", Vector3(2.0f, 4.0f, -10.0f), Quaternion(0.70710678f, 0.0f, 0.0f, 0.70710678f));
    EnvironmentLight* point = L("point");
    EnvironmentLight* spot = L("spot");
    ASSERT_NE(point, nullptr);
    ASSERT_NE(spot, nullptr);
    LightManager* m = Manager();
    EXPECT_EQ(m->localLights[eLightEnvMobility_Stationary].GetCount(), 2);
    // Room for four while two are expected, so a light collected by mistake would show in the
    // count.
    EnvironmentLight* lights[4] = {};
    ASSERT_EQ(CollectEnvironmentLights(*m, lights, 4), 2u);

    // The camera's view at the origin looking down -z.
    LightViewRecord view;
    // With the eye at the origin looking down -z, the view depth of a point is simply -z. The
    // cluster lookup below relies on this.
    MatrixLookAtRH(view.mView, Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    view.mAspect = 16.0f / 9.0f;
    // The field of view is 60 degrees in radians. mTanHalfFovY below is the tangent of half of it,
    // about 0.577, and the two have to agree.
    MatrixPerspectiveFovRH(view.mProjection, 1.0471976f, view.mAspect, 0.1f, 100.0f);
    view.mNearClip = 0.1f;
    view.mFarClip = 100.0f;
    view.mWidth = 640;
    view.mHeight = 360;
    view.mTanHalfFovY = std::tan(0.5235988f);
    VisibleLight visible[4];
    ViewLightList list;
    // The list points at the local view and result array, which have to stay alive while it is in
    // use.
    list.mpViews = &view;
    list.mViewCount = 1;
    list.mpLights = visible;
    list.mCapacity = 4;
    LinearHeap heap(0x4000);
    GatherViewSettings settings;
    // A threshold of zero, so that neither light is dropped for being too small in the view.
    settings.mVisibilityThreshold = 0.0f;
    // The shadow setting is the render configuration's (on by default).
    RenderConfig::Initialize();
    GatherViewLights(0, lights, 2, list, &heap, settings);
    RenderConfig::Shutdown();
    ASSERT_EQ(list.mVisibleCount, 2u);
    // The rest of the test counts on this order: index 0 is the point light and index 1 the spot,
    // both in the arrays and as cluster bits.
    EXPECT_EQ(visible[0].mpLight, point);
    EXPECT_EQ(visible[1].mpLight, spot);
    // Bit 0 stands for the one view that was passed in.
    EXPECT_EQ(visible[0].mViewMask, 1u);
    EXPECT_EQ(visible[1].mpShadowState, spot->GetLocalShadowState());

    // Clustering: each light's bit in the clusters around it, and not far away.
    ClusterLight cluster[2];
    for (uint32_t i = 0; i < 2; ++i) cluster[i] = {visible[i].mData.mDesc, visible[i].mViewMask};
    // Sized from the same width, height and clip distances as the view, because the job writes its
    // grid straight into this buffer.
    std::vector<uint32_t> out(ComputeLightClusterConstants(640, 360, 0.1f, 100.0f, false).GridElements());
    auto job = std::make_unique<LightClusteringJob>();
    job->Setup(view, 0, cluster, 2, out.data());
    job->Run();
    // Only a point in view has a cluster: the pixel of one outside it is out
    // of the range of the grid's indices.
    const auto bitAt = [&](const Vector3& at, uint32_t bit) -> uint32_t {
        // Positions are row vectors, multiplied from the left. The view matrix is left out, since
        // this camera sits at the origin and looks down -z.
        const Vector4 h = Vector4(at.x, at.y, at.z, 1.0f) * view.mProjection;
        // Maps clip space from -1..1 to pixels, with y flipped so that row 0 is at the top. The
        // point light at (-2, 0, -10) lands near pixel (258, 180), which is column 8, row 5 of the
        // grid.
        const float px = (h.x / h.w + 1.0f) * 0.5f * 640.0f;
        const float py = (0.5f - 0.5f * h.y / h.w) * 360.0f;
        // Written as a negated range test so that a NaN pixel fails it too.
        if (!(px >= 0.0f && px < 640.0f && py >= 0.0f && py < 360.0f)) {
            ADD_FAILURE() << "(" << at.x << ", " << at.y << ", " << at.z << ") is not in view";
            // A masked bit is 0 or 1, so returning 2 also fails the comparison at the call.
            return 2u;
        }
        const uint32_t x = uint32_t(px) / 32;
        const uint32_t y = uint32_t(py) / 32;
        const uint32_t k = job->GetSlice(-at.z);
        // Clusters run by column, then row, then slice, with eight words each. The bit is read
        // from the first word, which is enough for two lights.
        return (out[((k * job->mGridHeight + y) * job->mGridWidth + x) * 8] >> bit) & 1u;
    };
    EXPECT_EQ(bitAt(Vector3(-2.0f, 0.0f, -10.0f), 0), 1u);
    // Three units under the spot at height 4, so within its default radius of 5 and on its axis.
    EXPECT_EQ(bitAt(Vector3(2.0f, 1.0f, -10.0f), 1), 1u) << "below the spot";
    EXPECT_EQ(bitAt(Vector3(-2.0f, 0.0f, -60.0f), 0), 0u);
    // Only 1.5 units from the spot, so the radius would admit it and the cone has to exclude it.
    // The view ends at a height of about 5.77 at this depth, so a point much higher would be
    // refused by bitAt.
    EXPECT_EQ(bitAt(Vector3(2.0f, 5.5f, -10.0f), 1), 0u) << "above the spot, behind its apex";

    // The light scene's lists, filled from the gathered lights: a crate
    // between the two takes both.
    LightSceneEntry entries[2];
    // Runs parallel to entries: the light behind entry i is at index i.
    const void* sources[2];
    LightSceneLights scene;
    for (uint32_t i = 0; i < 2; ++i) {
        entries[i].mDesc = visible[i].mData.mDesc;
        entries[i].mImportance = visible[i].mSortKey;
        // Links the entries into one list, 0 to 1, with -1 as its end. The group's mFirst below
        // starts it at entry 0.
        entries[i].mNext[0] = i == 0 ? 1 : -1;
        sources[i] = visible[i].mpLight;
    }
    scene.mpEntries = entries;
    scene.mEntryCount = 2;
    scene.mGroups[0].mFirst[eLightEnvMobility_Stationary] = 0;
    scene.mGroups[0].mTotal = 2;
    scene.mLightGroupCount = 1;
    scene.mpSources = sources;
    ObjectLightInfo crate;
    // About 2.1 units from the point light and 4.0 from the spot, both within the radius of 5. It
    // lies some 30 degrees off the spot's axis, before its own radius of 1 is counted.
    crate.mCentre = Vector3(0.0f, 0.5f, -10.0f);
    crate.mRadius = 1.0f;
    ObjectLightSelection selection;
    selection.Attach(m, &crate, 0);
    LightManager::SetSelectionHandler(nullptr);  // the selections themselves
    selection.Update(scene, nullptr, &crate);
    EXPECT_EQ(selection.mCount, 2u);
    EXPECT_EQ(selection.mShaderFlags, 0x08u | 0x80u);
    SetKey("spot", "EnvLight - Intensity", 3.0f);  // a light it holds changed
    // The counting handler of SetUp has been removed, so the change reaches the selection, which
    // drops both lights until its next Update.
    EXPECT_EQ(selection.mCount, 0u);
    // The selection is a local, so it leaves the manager before it goes out of scope. Its
    // parameter buffer is released by a separate call.
    selection.Detach(m);
    ObjectLightSelection::ReleaseParameterBuffer(selection);

    // The spot light's shadow state takes a block of the cache.
    UpdateShadowAtlas(nullptr, nullptr, MakeShadowAtlasDesc(1, 1, false));
    EnvLightShadowCacheEntry* state = spot->GetLocalShadowState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mSlot.Allocate(ShadowAtlasLevelForSize(ShadowSizeForArea(state->mSettings.mLODValue, 4.0f))),
              128u);
    EXPECT_TRUE(state->mSlot.IsAllocated());
    SetKey("spot", "EnvLight - Shadow Type", EnumK7LightEnvShadowType(eLightEnvShadowType_None));
    // The spot's block was the only one taken, so the used area returns to zero. The state pointer
    // is dead from the shadow type change on.
    EXPECT_EQ(GetShadowAtlasState().mAtlas.mUsedArea, 0) << "the freed state gave its block back";
}

}  // namespace
}  // namespace environmentlight_test

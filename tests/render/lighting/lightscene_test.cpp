// The light scene: the frame preparation's choices (LOD index, environment
// light groups and environments per group, key-light records per entry and
// group), the lookups draws make (environment groups, group parameters,
// static shadow volumes, rig slots) and the ambient blocks and statistics of
// RenderLighting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/k7texture.h"
#include "meta/propertysetfixture.h"
#include "render/renderframetest.h"
#include "render/scenepipelinetest.h"
#include "support/unloadeverything.h"

namespace {

// AddLight gives each light these three bits together, so a test that wants a light left out of a
// frame does it through the light's LOD flags or its group mask.
constexpr uint32_t kLightOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                              EnvironmentLight::eFlag_GroupEnabled;

// A manager of no scene with the frame's heap; modules made here are
// detached (their destructors unlink them) before the manager goes.
class LightSceneFrame : public ::testing::Test {
protected:
    // The levels are set after Initialize so that they land on the initialised configuration.
    // Quality level 1 with shadow quality 1 is the common starting point; the level a test frame
    // is prepared for comes from the argument of Frame, not from here.
    void SetUp() override {
        DeclareParameterBuffers();
        RenderConfig::Initialize();
        RenderConfig::SetQualityLevel(1);
        RenderConfig::SetShadowQuality(1);
    }
    // Lights go first because they may point at tiles and are linked into the manager, and
    // everything linked goes before the configuration shuts down. A test that keeps its tiles on
    // the stack has to clear the lights itself, since this runs after those tiles are gone.
    void TearDown() override {
        lights.clear();
        groups.clear();
        environments.clear();
        RenderConfig::Shutdown();
    }
    ::LightScene* Frame(int32_t level) {
        // The light scene is allocated from the fixture's linear heap and the tests never delete
        // it, so a test can prepare many frames in a loop and still compare an earlier one.
        auto* ls = heap.New<::LightScene>(&manager, &heap);
        // The level is written straight into the light scene, and the LOD index is derived from
        // the same level so the two agree. RenderConfig keeps level 1 meanwhile; only its shadow
        // quality and switches are varied by the tests.
        ls->qualityLevel = level;
        ls->lodIndex = LightSceneLODIndex(level);
        return ls;
    }
    // Fills the group by hand and registers it last, when its priority and mask are in place. The
    // returned pointer stays valid when more groups are added, because the vector owns the object
    // through a unique_ptr and only moves the pointer.
    EnvironmentLightGroup* AddLightGroup(int32_t priority, uint32_t groupMask, float enlighten = 1.0f) {
        groups.push_back(std::make_unique<EnvironmentLightGroup>());
        EnvironmentLightGroup* g = groups.back().get();
        g->mFlags = EnvironmentLightGroup::eFlag_Enabled;
        g->mPriority = priority;
        g->mGroups.mFlags.mFlags = groupMask;
        g->mEnlightenIntensity = enlighten;
        // The back pointer is set here by hand; the destructor needs it to find the manager it
        // must unlink from.
        g->mpLightManager = &manager;
        manager.AddEnvironmentLightGroup(g);
        return g;
    }
    // Works like AddLightGroup, but the caller passes the whole flag word, so an environment is
    // enabled only if the test says so.
    Environment* AddEnvironment(uint32_t flags, uint32_t groupMask) {
        environments.push_back(std::make_unique<Environment>());
        Environment* e = environments.back().get();
        e->mFlags = flags;
        e->mGroups.mFlags.mFlags = groupMask;
        e->mpLightManager = &manager;
        manager.AddEnvironment(e);
        return e;
    }
    // Registers a light with the basic fields set. Tests go on to set the tile, radius,
    // intensities or LOD flags afterwards, which works because those are read when FillLightScene
    // or RenderLighting runs. A shadow type of 0 casts no shadow in these tests, 2 does.
    EnvironmentLight* AddLight(int32_t type, int32_t mobility, uint32_t groupMask, int32_t shadowType = 0) {
        lights.push_back(std::make_unique<EnvironmentLight>());
        EnvironmentLight* l = lights.back().get();
        l->mType = type;
        l->mMobility = mobility;
        l->mShadowType = shadowType;
        l->mGroups.mFlags.mFlags = groupMask;
        l->mFlags = kLightOn;
        l->mpLightManager = &manager;
        manager.AddEnvironmentLight(l);
        return l;
    }

    // Declaration order matters here: members are destroyed in reverse, so the three vectors go
    // before the manager they are linked into, and the heap that holds the light scenes goes last.
    LinearHeap heap;
    LightManager manager{nullptr};
    std::vector<std::unique_ptr<EnvironmentLightGroup>> groups;
    std::vector<std::unique_ptr<Environment>> environments;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
};

TEST_F(LightSceneFrame, ConstructionDefaultsAndTheLODIndexOfEachLevel) {
    // Five quality levels fold onto four LOD indices: levels 2 and 3 share index 2, and level 4
    // takes index 3. The per-LOD expectations in the other tests rest on this table.
    const int32_t lod[5] = {0, 1, 2, 2, 3};
    for (int32_t level = 0; level < 5; ++level) EXPECT_EQ(LightSceneLODIndex(level), lod[level]) << level;
    ::LightScene ls;
    // The fields checked against -1 use it for "nothing chosen yet", because 0 is a valid entry
    // and a valid group; a zeroed scene would claim a key light in entry 0, group 0.
    EXPECT_EQ(ls.shadowAtlasDesc.mFormat, -1);
    EXPECT_EQ(ls.shadowAtlasTarget, -1);
    EXPECT_EQ(ls.shadowUpdateBudget, -1);
    EXPECT_EQ(ls.keyLightGroup, -1);
    EXPECT_EQ(ls.keyLightEntry, -1);
    // The count starts at 1 because slot 0 is reserved: AddRigShadowLights returns 0 when it has
    // no slot to give.
    EXPECT_EQ(ls.rigCount, 1);
    // The minimum starts above the maximum, so the box is empty and the first light extended into
    // it sets both ends.
    EXPECT_GT(ls.lightBoundsMin.x, ls.lightBoundsMax.x);
    for (const auto& c : ls.channels) EXPECT_EQ(c.mHead, -1);
    EXPECT_TRUE(ls.firstShadowClear && ls.firstModulatedShadowClear);
}

TEST_F(LightSceneFrame, EnvironmentChoicesByPriorityAndLOD) {
    // This group wins group 0 at priority 5 but loses group 1 to the priority 6 one below. Its
    // indirect intensity is 0, so of the two groups only bit 1 ends up in the mask: 0x2.
    EnvironmentLightGroup* first = AddLightGroup(5, 0x1 | 0x2, 0.0f);
    AddLightGroup(5, 0x1);  // equal priority: the first registered stays
    EnvironmentLightGroup* higher = AddLightGroup(6, 0x2);
    // Mask 0x4 is group 2, which no light group claims, so the environment's choice is tested
    // apart from the light groups' choice.
    Environment* low = AddEnvironment(Environment::eFlag_Enabled | Environment::eFlag_EnabledOnLow, 0x4);
    low->mFogDensity = 0.25f;
    for (int32_t level = 0; level < 5; ++level) {
        ::LightScene* ls = Frame(level);
        manager.FillLightScene(*ls, nullptr, false);
        EXPECT_EQ(ls->groups[0].mpLightGroup, first);
        EXPECT_EQ(ls->groups[1].mpLightGroup, higher);
        EXPECT_EQ(ls->enlightenGroupMask, 0x2u) << "group 0's chosen group has no indirect intensity";
        // Levels 2, 3 and 4 have LOD indices 2, 2 and 3, and the environment is chosen at all
        // three. At levels 0 and 1 the group is left without an environment and its fog value
        // stays 0.
        const bool onLow = level >= 2;
        EXPECT_EQ(ls->groups[2].mpEnvironment, onLow ? low : nullptr) << level;
        EXPECT_FLOAT_EQ(ls->groups[2].mFogValues[2], onLow ? 0.25f : 0.0f);
        // Light groups and environments add no entries of their own; entry 0 is there from the
        // start.
        EXPECT_EQ(ls->envEntryCount, 1);
    }
}

TEST_F(LightSceneFrame, KeyLightsTakeTheirGroupsOfEveryEntryAndANinthRecordIsRefused) {
    EnvironmentTile tiles[2];
    manager.AddEnvironmentTile(&tiles[0]);
    manager.AddEnvironmentTile(&tiles[1]);
    // Two stationary key lights of group 2 in the two tiles add entries 1
    // and 2; the moveable one then takes groups 0 and 1 of all three
    // entries, and the second moveable one finds group 0 taken everywhere.
    for (int i = 0; i < 2; ++i)
        AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Stationary, 0x4)->mpTile = &tiles[i];
    EnvironmentLight* moveable = AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0x3, 2);
    AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0x1, 2);
    // Levels 0 and 2 draw shadows with data on the record, level 4 does not. The number of entries
    // and records must be the same in all three cases.
    struct Case {
        int32_t level;
        bool shadowData;
    } cases[] = {{0, true}, {2, true}, {4, false}};
    for (const Case& c : cases) {
        ::LightScene* ls = Frame(c.level);
        manager.FillLightScene(*ls, nullptr, false);
        ASSERT_EQ(ls->envEntryCount, 3) << c.level;
        ASSERT_EQ(ls->keyLightCount, 3) << c.level;
        // Records 0 and 1 belong to the stationary lights, so the moveable one is record 2. The
        // second moveable light gets no record, which is why the count stops at 3 with four lights
        // registered.
        EXPECT_EQ(ls->keyLights[2].mpLight, moveable);
        // An entry of -1 marks a record that is not tied to one tile but serves the groups of
        // every entry.
        EXPECT_EQ(ls->keyLights[2].mEntry, -1);
        EXPECT_EQ(ls->keyLights[0].mEntry, 1);
        EXPECT_EQ(ls->keyLights[2].mbShadowData, c.shadowData) << c.level;
        EXPECT_EQ(ls->keyShadowGroupMask, c.shadowData ? 0x3u : 0u) << "the stationary ones cast no shadows";
        // The frame's chosen key light is the first with shadows, found in entry 0, group 0.
        // Without shadow data both fields keep their -1.
        EXPECT_EQ(ls->keyLightEntry, c.shadowData ? 0 : -1);
        EXPECT_EQ(ls->keyLightGroup, c.shadowData ? 0 : -1);
        for (int32_t i = 0; i < ls->envEntryCount; ++i) {
            EXPECT_EQ(ls->envEntries[i].mSlots[0].mKeyLight, 2);
            EXPECT_EQ(ls->envEntries[i].mSlots[1].mKeyLight, 2);
            // Group 2 is lit by the stationary lights, each only in its own tile's entry: entry 1
            // has record 0, entry 2 has record 1, and entry 0, which stands for no tile, has none.
            EXPECT_EQ(ls->envEntries[i].mSlots[2].mKeyLight, i == 0 ? -1 : i - 1);
        }
    }
    // The lights hold pointers to the two tiles on this stack, so they go before the tiles are
    // removed and destroyed.
    lights.clear();
    manager.RemoveEnvironmentTile(&tiles[0]);
    manager.RemoveEnvironmentTile(&tiles[1]);

    ::LightScene full;
    // Only the count is raised; no record is filled. AddKeyLight has to check the count before
    // writing, and a refused light must leave the count as it was.
    full.keyLightCount = kLightSceneKeyLightCapacity;
    EnvironmentLight extra;
    EXPECT_EQ(full.AddKeyLight(&extra, false), -1);
    EXPECT_EQ(full.keyLightCount, kLightSceneKeyLightCapacity);
}

TEST_F(LightSceneFrame, AKeyLightOffAtThisLODStillAddsItsEnvironmentsEntry) {
    EnvironmentTile tiles[2];
    manager.AddEnvironmentTile(&tiles[0]);
    manager.AddEnvironmentTile(&tiles[1]);
    // A stationary shadowed key light in tile 0, switched off on High; a
    // point light in tile 1. The key light's tile takes entry 1 at every
    // level; only where the light is on does it get a record.
    EnvironmentLight* key = AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Stationary, 0x1, 2);
    key->mpTile = &tiles[0];
    // The LOD flag for High together with the Disable behaviour switches the light off where the
    // LOD index is 0. At level 2, index 2, the flag does not apply and the light is on.
    key->mFlags |= EnvironmentLight::eFlag_LODHigh;
    key->mLODBehavior = eLightEnvLODBehavior_Disable;
    AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1)->mpTile = &tiles[1];
    struct Case {
        int32_t level;
        // How many key-light records the level should give; the expected slot value is derived
        // from it below.
        int32_t keyLights;
    } cases[] = {{0, 0}, {2, 1}};
    for (const Case& c : cases) {
        ::LightScene* ls = Frame(c.level);
        manager.FillLightScene(*ls, nullptr, false);
        ASSERT_EQ(ls->envEntryCount, 3) << c.level;
        // The tiles keep the same entry numbers at both levels, even though the key light that
        // brings in tile 0 is off at level 0. If the entry were skipped there, tile 1 would move
        // from 2 to 1.
        EXPECT_EQ(ls->FindGroupIndex(&tiles[0]), 1) << c.level;
        EXPECT_EQ(ls->FindGroupIndex(&tiles[1]), 2) << c.level;
        EXPECT_EQ(ls->keyLightCount, c.keyLights) << c.level;
        // With no record the slot reads 0 - 1 = -1, meaning no key light; with one record it reads
        // 1 - 1 = 0, the index of that record.
        EXPECT_EQ(ls->envEntries[1].mSlots[0].mKeyLight, c.keyLights - 1) << c.level;
        // At level 0 the light has no record at all, yet its group bit is set. A moveable key
        // light differs: it marks its groups only when it really gets shadow data.
        EXPECT_EQ(ls->keyShadowGroupMask, 0x1u) << "a stationary shadowed key light marks its groups either way";
    }
    lights.clear();
    manager.RemoveEnvironmentTile(&tiles[0]);
    manager.RemoveEnvironmentTile(&tiles[1]);
}

TEST_F(LightSceneFrame, LightmapPagesBindOnlyWithBakedLightAndALoadedTexture) {
    // A page whose texture handle is empty loads nothing and binds nothing;
    // without baked lighting no page is looked at.
    manager.internalData.mEntryForQuality[1].mLightmapPages.PushBack(K7LightSceneInternalData::LightmapPage());
    for (bool baked : {false, true}) {
        ::LightScene* ls = Frame(1);
        manager.FillLightScene(*ls, nullptr, baked);
        EXPECT_EQ(ls->lightmapPageCount, 0);
        // The array is allocated as soon as baked light is asked for, even if no page ends up in
        // it, so callers have to go by the count and not by the pointer.
        EXPECT_EQ(ls->lightmapPages != nullptr, baked);
        EXPECT_EQ(ls->casterCount, 0) << "no scene, no casters";
        EXPECT_FLOAT_EQ(ls->shadowBoundsMax.x - ls->shadowBoundsMin.x, 0.0f) << "an unset box is zero-size";
        EXPECT_EQ(ls->deferredChannelCount, 8u);
    }
}

TEST_F(LightSceneFrame, TheLightEnvironmentBufferFollowsTheEntryCount) {
    // 256-byte multiples of the light-env (76 words) and ambient (24 words) blocks.
    EXPECT_EQ(LightEnvironmentBufferWords(1), 20u * (64u + 2u * 128u));
    // Three entries need four light blocks per group: 20 x (64 + 4 x 128) = 11520 words.
    EXPECT_EQ(LightEnvironmentBufferWords(3), 20u * (64u + 4u * 128u));
    ::LightScene* first = Frame(0);
    manager.FillLightScene(*first, nullptr, false);
    manager.RenderLighting(*first);
    K7EffectParameterBuffer* buffer = manager.lightEnvBuffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), LightEnvironmentBufferWords(1)) << "no tiles: one entry";
    // Each group has default parameters even when no light reaches it, so a draw without a valid
    // entry still has something to bind.
    for (const LightSceneGroup& g : first->groups) EXPECT_NE(g.mpDefaultParameters, nullptr);
    // Slot 19 is the last group. Its second parameter pointer being set shows that the slots are
    // filled right to the end, lit or not.
    EXPECT_NE(first->envEntries[0].mSlots[19].mpParameters[1], nullptr);

    ::LightScene* same = Frame(0);
    manager.FillLightScene(*same, nullptr, false);
    manager.RenderLighting(*same);
    // The buffer belongs to the manager and outlives a single light scene. The pointer comparison
    // tells reuse from a new buffer of equal size.
    EXPECT_EQ(manager.lightEnvBuffer, buffer) << "kept while its size stays";

    EnvironmentTile tile;
    manager.AddEnvironmentTile(&tile);
    EnvironmentLight* key = AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Stationary, 0x1);
    // Registering the tile is not enough to grow the buffer; it is the key light pointing at the
    // tile that adds entry 1.
    key->mpTile = &tile;
    ::LightScene* grown = Frame(0);
    manager.FillLightScene(*grown, nullptr, false);
    manager.RenderLighting(*grown);
    ASSERT_EQ(grown->envEntryCount, 2);
    ASSERT_NE(manager.lightEnvBuffer, nullptr);
    EXPECT_EQ(manager.lightEnvBuffer->GetSize(), LightEnvironmentBufferWords(2)) << "made again for the tile";
    // The stationary key light flags only the slot of its own tile. Entry 0 has no light in group
    // 0, so its flags stay 0 in the next check.
    EXPECT_EQ(grown->envEntries[1].mSlots[0].mFlags, 0x20u) << "a key light at level 0";
    EXPECT_EQ(grown->envEntries[0].mSlots[0].mFlags, 0u);
    lights.clear();
    manager.RemoveEnvironmentTile(&tile);
}

TEST_F(LightSceneFrame, EnvironmentGroupLookups) {
    EnvironmentTile a, b;
    manager.AddEnvironmentTile(&a);
    manager.AddEnvironmentTile(&b);
    ::LightScene* ls = Frame(0);
    manager.FillLightScene(*ls, nullptr, false);
    // Two registered tiles without lights leave the entry count at 1. Entries for them are made on
    // demand by AddGroup below.
    EXPECT_EQ(ls->envEntryCount, 1);
    EXPECT_EQ(ls->FindGroupIndex(nullptr), 0);
    // Entry 0 has no tile, so a tile that is not found must give -1 and not 0, which a caller
    // would take for the entry without a tile.
    EXPECT_EQ(ls->FindGroupIndex(&a), -1) << "entry 0 is never matched";
    EXPECT_EQ(ls->FindGroupIndexByName(Symbol()), 0);
    EXPECT_EQ(ls->AddGroup(nullptr), 0);
    // AddGroup finds or adds: the first call makes entry 1, the second returns the same index, and
    // the count goes from 1 to 2 only once.
    EXPECT_EQ(ls->AddGroup(&a), 1);
    EXPECT_EQ(ls->AddGroup(&a), 1);
    EXPECT_EQ(ls->envEntryCount, 2);
    EXPECT_EQ(ls->AddGroup(&b), 2);
    EXPECT_EQ(ls->FindGroupIndex(&b), 2);
    EXPECT_EQ(ls->FindGroupIndexByName(Symbol("nowhere")), -1);

    // Group parameters: an index not below the count gives the defaults.
    K7EffectParameterGroup* defaults = reinterpret_cast<K7EffectParameterGroup*>(&a);
    K7EffectParameterGroup* firsts = reinterpret_cast<K7EffectParameterGroup*>(&b);
    ls->groups[3].mpDefaultParameters = defaults;
    ls->envEntries[1].mSlots[3].mParameterMask = 0x40;
    ls->envEntries[1].mSlots[3].mpParameters[0] = firsts;
    int32_t mask = 0x1;
    // When the defaults are returned the caller's mask is left alone, as the slot's parameter mask
    // is never reached.
    EXPECT_EQ(ls->GetGroupParameters(mask, -1, 3, true), defaults);
    EXPECT_EQ(mask, 0x1);
    EXPECT_EQ(ls->GetGroupParameters(mask, 1, 3, true), firsts);
    // The slot's mask is merged into the caller's, not assigned: 0x1 | 0x40 = 0x41. A draw can
    // thus collect the masks of several lookups in one variable.
    EXPECT_EQ(mask, 0x41);
    // With false the slot's first pointer is not taken, and its second one was never set, so the
    // result is null even though the index is valid.
    EXPECT_EQ(ls->GetGroupParameters(mask, 1, 3, false), nullptr);
    manager.RemoveEnvironmentTile(&a);
    manager.RemoveEnvironmentTile(&b);
}

TEST_F(LightSceneFrame, StaticShadowVolumesFillThreeSlotsAtMost) {
    StaticShadowVolume volumes[5];
    for (int i = 0; i < 5; ++i) {
        // With an identity matrix world and local positions are equal, so the distances below can
        // be read directly against a box from -1 to 1.
        volumes[i].mWorldToLocal = Matrix4();
        volumes[i].mWorldToTexture = Matrix4();
        // This element comes out as the w of the first of the three vectors stored per slot, so
        // volume 3 leaves 3 there and shows which volume filled the slot.
        volumes[i].mWorldToTexture.m[3][0] = float(i);  // the first column's w tells them apart
        volumes[i].mBoxMin = Vector3(-1, -1, -1);
        volumes[i].mBoxMax = Vector3(1, 1, 1);
        volumes[i].mScale = Vector3(float(i), 1, 1);
        volumes[i].mGroup = i == 1 ? 2 : 0;  // volume 1 is another tile's
    }
    ::LightScene ls;
    ls.shadowVolumes = volumes;
    ls.shadowVolumeCount = 5;
    ShadowVolumeSelection sel;
    // The sphere of radius 0.6 at x = 1.5 reaches down to 0.9 and so touches the box, which ends
    // at 1. Volumes 0, 2, 3 and 4 are of group 0 and all qualify, but there are three slots.
    ls.SelectStaticShadowVolumes(sel, 0, Vector3(1.5f, 0, 0), 0.6f);
    ASSERT_EQ(sel.mCount, 3);
    const float ws[3] = {0, 2, 3};  // the fourth holding volume (4) is ignored
    for (int s = 0; s < 3; ++s) {
        // Each slot takes three consecutive vectors of mMatrix, so slot s starts at s x 3.
        EXPECT_FLOAT_EQ(sel.mMatrix[s * 3].w, ws[s]);
        EXPECT_FLOAT_EQ(sel.mScale[s].x, ws[s]);
        EXPECT_FLOAT_EQ(sel.mScale[s].w, 0.0f);
    }
    // The sphere reaches down to 2.5, well outside the box that ends at 1. The selection object is
    // used again, so this also shows that the earlier three slots are overwritten.
    ls.SelectStaticShadowVolumes(sel, 2, Vector3(3, 0, 0), 0.5f);  // too far from volume 1
    EXPECT_EQ(sel.mCount, 0);
    for (int v = 0; v < 9; ++v) {
        EXPECT_FLOAT_EQ(sel.mMatrix[v].x, 0.0f);
        // A row of zeros with w = -1 gives -1 for any position, which lies outside the 0 to 1
        // range of a volume texture. An unused slot therefore never counts as covering a point.
        EXPECT_FLOAT_EQ(sel.mMatrix[v].w, -1.0f);
    }
    ls.SelectStaticShadowVolumes(sel, 2, Vector3(0.5f, 0, 0), 0.1f);
    EXPECT_EQ(sel.mCount, 1);
}

TEST_F(LightSceneFrame, RigsTakeSlotsOneToThirtyOne) {
    std::vector<std::unique_ptr<CinematicLightRig>> rigs;
    for (int i = 0; i < 33; ++i) rigs.push_back(std::make_unique<CinematicLightRig>());
    ::LightScene ls;
    // Slot 0 doubles as "no slot", so a scene without a table and a full table give the same
    // answer and callers need one check.
    EXPECT_EQ(ls.AddRigShadowLights(rigs[0].get(), Matrix4()), 0) << "no rig table";
    // Each slot takes two vectors, so slot n starts at element 2 x n of the table.
    Vector4 table[2 * kLightSceneRigSlots];
    ls.rigShadowLights = table;
    for (int i = 0; i < 31; ++i) EXPECT_EQ(ls.AddRigShadowLights(rigs[size_t(i)].get(), Matrix4()), i + 1);
    EXPECT_EQ(ls.AddRigShadowLights(rigs[31].get(), Matrix4()), 0) << "the table is full";
    // rigs[4] was the fifth one added and got slot 5. It is found although the table is full, so
    // the search for a known rig has to come before the test for a free slot.
    EXPECT_EQ(ls.AddRigShadowLights(rigs[4].get(), Matrix4()), 5) << "a rig seen before keeps its slot";
    EXPECT_FLOAT_EQ(table[2 * 5].w, 0.0f) << "a rig without lights stores zero";
}

TEST_F(LightSceneFrame, AmbientBlocksAndTheStatisticsRing) {
    EnvironmentLight* ambient = AddLight(eLightEnvType_Ambient, eLightEnvMobility_Moveable, 0x1);
    ambient->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    ambient->mIntensity = 2.0f;
    ambient->mIntensityDiffuse = 0.5f;
    ambient->mIntensitySpecular = 0.25f;
    // Bit 17 places this light in a group of its own, away from the plain ambient light in group
    // 0, so the two sets of coefficients can be checked apart.
    EnvironmentLight* directional = AddLight(eLightEnvType_DirectionalAmbient, eLightEnvMobility_Moveable, 1u << 17);
    directional->mColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
    directional->mIntensity = 1.0f;
    directional->mIntensityDiffuse = 1.0f;
    EnvironmentLight* off = AddLight(eLightEnvType_Ambient, eLightEnvMobility_Moveable, 0x2);
    // Its colour and weights are all non-zero, so the zero expected in group 1 can come only from
    // the LOD switch.
    off->mFlags |= EnvironmentLight::eFlag_LODHigh;  // LOD active at High, behaviour Disable
    off->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    off->mIntensity = off->mIntensityDiffuse = 1.0f;

    ::LightScene* ls = Frame(0);
    manager.FillLightScene(*ls, nullptr, false);
    manager.RenderLighting(*ls);
    // No scene: no "Ambient Color"; group 0 gets c x weights, group 17 the
    // directional light only, group 1's light is off at LOD 0.
    EXPECT_FLOAT_EQ(ls->groups[0].mAmbient[0][0].r, 1.0f);
    // The specular block uses the same intensity with its own weight: 1 x 2.0 x 0.25 = 0.5.
    EXPECT_FLOAT_EQ(ls->groups[0].mAmbient[1][0].g, 0.5f);
    EXPECT_FLOAT_EQ(ls->groups[1].mAmbient[0][0].r, 0.0f);
    EXPECT_GT(ls->groups[17].mAmbient[0][0].r, 0.0f);
    EXPECT_FLOAT_EQ(ls->groups[17].mAmbient[0][0].g, 0.0f);
    EXPECT_FLOAT_EQ(ls->groups[17].mAmbient[1][0].r, 0.0f) << "no specular weight";
    // Coefficient 2 is the z term. Plain ambient light has no direction and adds only to
    // coefficient 0, so every group but 17 must have a zero here.
    for (int32_t k = 0; k < kLightSceneGroupCount; ++k)
        if (k != 17) {
            EXPECT_FLOAT_EQ(ls->groups[k].mAmbient[0][2].r, 0.0f) << k;
        }
    EXPECT_NE(ls->groups[17].mAmbient[0][2].r, 0.0f) << "the z term of a light along -z";

    // The ring of 32: the first frame divides by 16 x 1, never by 0.
    for (int frame = 1; frame <= 33; ++frame) {
        ::LightScene* next = Frame(0);
        next->shadowTexelLoad = 64;
        const float load = manager.RenderLighting(*next);
        if (frame == 1) {
            // This is the second frame of the ring, so the divisor is 16 x 2 = 32 and the load is
            // 64 / 32 = 2. The divisor grows with the number of frames held until the ring is
            // full.
            EXPECT_FLOAT_EQ(load, 64.0f / 32.0f) << "the frame above was the first";
        }
    }
    // After 34 calls the index is 34 modulo 32 = 2, and it points at the frame just written, which
    // the next check reads.
    EXPECT_EQ(manager.statsIndex, 34 % LightManager::kStatsFrames);
    // With the ring full the divisor stays at 16 x 32 = 512, so the stored value is 64 / 512 =
    // 0.125.
    EXPECT_FLOAT_EQ(manager.stats[manager.statsIndex].mValues[4], 64.0f / (16.0f * 32.0f));
}

TEST_F(LightSceneFrame, PointAndSpotLightsJoinOnlyGroupsZeroToSeven) {
    // Bits 0 and 16: the light joins group 0; ambient group 16 gets no
    // light, so its blocks do not ask for per-pixel point and spot lights.
    EnvironmentLight* point = AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x1u | (1u << 16));
    point->mRadius = 1.0f;
    ::LightScene* ls = Frame(0);
    manager.FillLightScene(*ls, nullptr, false);
    manager.RenderLighting(*ls);
    ASSERT_EQ(ls->visibleLightCount, 1);
    EXPECT_EQ(ls->groups[0].mLightTotal, 1);
    // Lights are chained per mobility: the head is the index of the first light in that chain,
    // here the only visible light, index 0.
    EXPECT_EQ(ls->groups[0].mLightHeads[eLightEnvMobility_Moveable], 0);
    EXPECT_EQ(ls->groups[0].mLightCounts[eLightEnvMobility_Moveable], 1);
    EXPECT_EQ(ls->envEntries[0].mSlots[0].mFlags, 8u);
    EXPECT_EQ(ls->groups[16].mLightTotal, 0);
    // A head of -1 marks an empty chain. A head of 0 would wrongly lead to the light of group 0.
    EXPECT_EQ(ls->groups[16].mLightHeads[eLightEnvMobility_Moveable], -1);
    EXPECT_EQ(ls->envEntries[0].mSlots[16].mFlags, 0u);
}

TEST_F(LightSceneFrame, TheAmbientSpecularSwitchGatesTheSpecularShareOfAmbientLights) {
    // This light's diffuse and specular weights differ, so the two blocks cannot be mistaken for
    // each other. The directional one in group 1 has equal weights, so its two blocks must match.
    EnvironmentLight* ambient = AddLight(eLightEnvType_Ambient, eLightEnvMobility_Moveable, 0x1);
    ambient->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    ambient->mIntensity = 1.0f;
    ambient->mIntensityDiffuse = 0.5f;
    ambient->mIntensitySpecular = 0.25f;
    EnvironmentLight* directional = AddLight(eLightEnvType_DirectionalAmbient, eLightEnvMobility_Moveable, 0x2);
    directional->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    directional->mIntensity = 1.0f;
    directional->mIntensityDiffuse = 1.0f;
    directional->mIntensitySpecular = 1.0f;
    EXPECT_TRUE(RenderConfig::IsAmbientSpecularEnabled()) << "on by default";
    const struct {
        bool on;
        float diffuse, specular;
    } cases[] = {{true, 0.5f, 0.25f}, {false, 0.5f, 0.0f}};
    for (const auto& c : cases) {
        // The switch is set before RenderLighting, where the ambient blocks are worked out. A
        // fresh frame per case keeps the first case's values out of the second.
        RenderConfig::SetAmbientSpecularEnabled(c.on);
        ::LightScene* ls = Frame(0);
        manager.FillLightScene(*ls, nullptr, false);
        manager.RenderLighting(*ls);
        // Diffuse is 1 x 1 x 0.5 in both cases; only the specular share, 1 x 1 x 0.25, drops to 0
        // when the switch is off.
        EXPECT_FLOAT_EQ(ls->groups[0].mAmbient[0][0].r, c.diffuse) << c.on;
        EXPECT_FLOAT_EQ(ls->groups[0].mAmbient[1][0].r, c.specular) << c.on;
        // The directional one's specular block follows its diffuse one or stays empty.
        EXPECT_GT(ls->groups[1].mAmbient[0][0].r, 0.0f) << c.on;
        if (c.on) {
            EXPECT_FLOAT_EQ(ls->groups[1].mAmbient[1][0].r, ls->groups[1].mAmbient[0][0].r);
        } else {
            // All four coefficients are checked, since a directional light fills more than the
            // constant one.
            for (int n = 0; n < 4; ++n) EXPECT_FLOAT_EQ(ls->groups[1].mAmbient[1][n].r, 0.0f) << n;
        }
    }
    // The switch is static state of RenderConfig and not part of the fixture, so it is put back to
    // its default for whatever runs next.
    RenderConfig::SetAmbientSpecularEnabled(true);
}

TEST_F(LightSceneFrame, ShadowsFollowTheLevelAndTheShadowQuality) {
    // A shadowed moveable key light: its record carries its cascade layer
    // set only where shadows are on (quality non-zero, not level 4).
    AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0x1, 2);
    for (int32_t quality : {0, 1})
        for (int32_t level = 0; level < 5; ++level) {
            RenderConfig::SetShadowQuality(quality);
            ::LightScene* ls = Frame(level);
            manager.FillLightScene(*ls, nullptr, false);
            // Either condition alone turns shadows off. Of the ten combinations only quality 1 at
            // levels 0 to 3 gives shadow data.
            const bool shadows = quality != 0 && level != 4;
            // The light keeps its record without shadows; losing the shadow must not lose the
            // light.
            ASSERT_EQ(ls->keyLightCount, 1) << level;
            EXPECT_EQ(ls->keyLights[0].mbShadowData, shadows) << quality << " " << level;
            EXPECT_EQ(ls->keyLights[0].mpShadowData != nullptr, shadows) << quality << " " << level;
            EXPECT_EQ(ls->keyLights[0].mShadowTarget, -1) << "no cascades are made here";
            // The group mask and the chosen entry follow the same condition as the record, so
            // nothing downstream looks for a shadow the light does not have.
            EXPECT_EQ(ls->keyShadowGroupMask, shadows ? 0x1u : 0u);
            EXPECT_EQ(ls->keyLightEntry, shadows ? 0 : -1);
        }
}

TEST_F(LightSceneFrame, TheSceneNamesTheShadowViewAndGivesItsAmbientColourToEveryGroup) {
    scenepipelinetest::RecordedFrame frame;
    Scene scene;
    scene.mName = "yard.scene";
    scene.mAmbientColor = Color{0.5f, 1.0f, 0.0f, 0.25f};
    // The manager is declared after the scene it points to, so it is destroyed first. The
    // fixture's own manager has no scene and cannot be used here.
    LightManager named(&scene);
    auto* ls = heap.New<::LightScene>(&named, &heap);
    // The second argument gives the frame a place to create the shadow view; the tests that pass
    // null go without one.
    named.FillLightScene(*ls, frame.mpScene, false);
    ASSERT_NE(ls->envLightShadowView, nullptr);
    EXPECT_STREQ(ls->envLightShadowView->mpName, "\"yard.scene\" EnvLight dynamic shadow view");
    EXPECT_EQ(ls->casterCount, 0) << "a scene without meshes";
    named.RenderLighting(*ls);
    for (const LightSceneGroup& g : ls->groups) {
        // The scene colour is raised to the power 2.2, from display space to linear: 0.5 becomes
        // about 0.218, while 1 and 0 stay as they are.
        EXPECT_FLOAT_EQ(g.mAmbient[0][0].r, std::pow(0.5f, 2.2f));
        EXPECT_FLOAT_EQ(g.mAmbient[0][0].g, 1.0f);
        EXPECT_FLOAT_EQ(g.mAmbient[0][0].b, 0.0f);
        EXPECT_FLOAT_EQ(g.mAmbient[1][0].r, 0.0f) << "the specular block takes no scene ambient";
    }
}

// The casters' world-matrix keys, which only the level-0 cascade bands
// read: made at level 0 (equal matrices, equal keys; a turn tells), left 0
// at the other levels.
TEST_F(LightSceneFrame, CastersCarryTheirWorldMatrixKeyAtLevelZeroOnly) {
    scenepipelinetest::RecordedFrame frame;
    // The scene is made with new because the meshes refer to it through Ptr. The inner block makes
    // the manager and the meshes go before the scene is deleted.
    auto* scene = new Scene();
    {
        LightManager owner(scene);
        std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
        for (int i = 0; i < 3; ++i) {
            meshes.push_back(std::make_unique<RenderObject_Mesh>(Ptr<Scene>(scene)));
            meshes.back()->mBoundingBox.mMin = Vector3(-0.5f, -0.5f, -0.5f);
            meshes.back()->mBoundingBox.mMax = Vector3(0.5f, 0.5f, 0.5f);
            // The half diagonal of a unit cube is about 0.866, so a radius of 0.87 just encloses
            // the box.
            meshes.back()->mBoundingSphere.mRadius = 0.87f;
        }
        // These four elements make a quarter turn about z. Box and position stay equal to the
        // other two meshes', so only the rotation can change the key.
        meshes[2]->mWorldMatrix.m[0][1] = 1.0f;  // the third is turned
        meshes[2]->mWorldMatrix.m[1][0] = -1.0f;
        meshes[2]->mWorldMatrix.m[0][0] = meshes[2]->mWorldMatrix.m[1][1] = 0.0f;
        for (int32_t level : {0, 1, 2, 3}) {
            SCOPED_TRACE(level);
            // The scene is built directly, since Frame would tie it to the fixture's manager;
            // level and LOD index have to be set together in the same way.
            auto* ls = heap.New<::LightScene>(&owner, &heap);
            ls->qualityLevel = level;
            ls->lodIndex = LightSceneLODIndex(level);
            owner.FillLightScene(*ls, frame.mpScene, false);
            ASSERT_EQ(ls->casterCount, 3);
            if (level == 0) {
                // Level 0 must give a non-zero key, because 0 is what the other levels leave for a
                // key that was not made.
                EXPECT_NE(ls->casters[0].mTransformKey, 0u);
                EXPECT_EQ(ls->casters[0].mTransformKey, ls->casters[1].mTransformKey);
                EXPECT_NE(ls->casters[0].mTransformKey, ls->casters[2].mTransformKey);
            } else {
                for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ls->casters[i].mTransformKey, 0u) << i;
            }
        }
        meshes.clear();
    }
    delete scene;
}

TEST_F(LightSceneFrame, ForwardKeyShadowsMakeEveryViewsPass13WaitForTheirTargets) {
    scenepipelinetest::RecordedFrame frame;
    RenderView* views[2] = {frame.AddView("a"), frame.AddView("b")};
    // The ids are read before the targets exist: the next two targets registered get the next id
    // and the one after it. Nothing else may be added to the registry between here and the loop
    // below.
    const int32_t targets[2] = {frame.mRegistry.GetNextId(), frame.mRegistry.GetNextId() + 1};
    for (int i = 0; i < 2; ++i) {
        RenderTargetDesc desc;
        desc.mWidth = desc.mHeight = 64;
        RenderView::AddTransientTarget(&frame.mRegistry, desc);
    }
    // The two lights take different groups, 0 and 1, so neither displaces the other and there are
    // two records to carry the two targets.
    AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0x1, 2);
    AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, 0x2, 2);
    // Level 4 draws its key shadows forward; level 1 defers them.
    const struct {
        // The list holds both targets for each view's pass, in record order, or nothing when the
        // key shadows are deferred.
        int32_t level;
        std::vector<int32_t> uses;
    } cases[] = {{4, {targets[0], targets[1]}}, {1, {}}};
    for (const auto& c : cases) {
        RenderPass* passes[2];
        ::LightScene* ls = Frame(c.level);
        manager.FillLightScene(*ls, nullptr, false);
        ASSERT_EQ(ls->keyLightCount, 2);
        // The registry, the views and the shadow targets are filled in by hand between the two
        // calls: FillLightScene makes no cascades here, and RenderLighting is what reads these
        // fields.
        ls->targets = &frame.mRegistry;
        ls->views = heap.NewArray<LightSceneView>(2);
        ls->viewCount = 2;
        for (int v = 0; v < 2; ++v) {
            RenderPassParams p;
            p.mPassId = 13;
            // Each case adds a new pass 13 to the same view. The check after it makes sure the
            // lookup gives this new pass, so target uses from the first case are not seen in the
            // second.
            passes[v] = views[v]->AddPass(p, &frame.mRegistry);
            ASSERT_EQ(views[v]->GetPass(13), passes[v]);
            ls->views[v].mpView = views[v];
            ls->keyLights[v].mShadowTarget = targets[v];
        }
        manager.RenderLighting(*ls);
        for (int v = 0; v < 2; ++v) EXPECT_EQ(scenepipelinetest::UseIds(passes[v]->mTargetUses), c.uses) << c.level;
    }
}

TEST_F(LightSceneFrame, SlotsBindTheirTwoLightMasksAtTheirOffsets) {
    renderframetest::ScopedGfxResources scope;
    K7GFXBufferPoolContext context;
    {
        // The inner block ends the render frame before CloseFrame is called on the pool context
        // below it.
        RenderFrame frame(&heap, &context, 7, 0);
        EnvironmentTile tile;
        manager.AddEnvironmentTile(&tile);
        // Entry 1 for the tile's stationary key light; a moveable point
        // light of groups 1 and 3 and a static one of group 1 in the tile.
        AddLight(eLightEnvType_DirectionalKey, eLightEnvMobility_Stationary, 0x1)->mpTile = &tile;
        AddLight(eLightEnvType_Point, eLightEnvMobility_Moveable, 0x2 | 0x8)->mRadius = 1.0f;
        EnvironmentLight* fixed = AddLight(eLightEnvType_Point, eLightEnvMobility_Static, 0x2);
        fixed->mRadius = 1.0f;
        fixed->mpTile = &tile;
        ::LightScene* ls = Frame(1);
        // Set before the scene is prepared and drawn, so that the mask buffer and its words can be
        // taken from this frame.
        ls->renderFrame = &frame;
        manager.FillLightScene(*ls, nullptr, false);
        manager.RenderLighting(*ls);
        ASSERT_EQ(ls->envEntryCount, 2);
        ASSERT_EQ(ls->visibleLightCount, 2);
        ASSERT_NE(ls->lightGroupMaskBuffer, nullptr);
        ASSERT_NE(ls->lightGroupMaskWords, nullptr);
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t j = 0; j < kLightSceneGroupCount; ++j) {
                const LightEnvGroupSlot& slot = ls->envEntries[i].mSlots[j];
                // Point and spot lights join only groups 0 to 7, so later groups have nothing that
                // differs between their two parameter groups and share one.
                if (j >= 8) {
                    EXPECT_EQ(slot.mpParameters[0], slot.mpParameters[1]) << "no masks past group 7";
                    continue;
                }
                for (int k = 0; k < 2; ++k) {
                    // A slot takes 32 words, two masks of 16, with eight groups per entry. For
                    // entry 1, group 3, second mask: (3 + 8 x 1) x 32 + 16 = 368.
                    const uint32_t first = uint32_t(j + 8 * i) * 32u + uint32_t(k) * 16u;
                    EXPECT_EQ(LightGroupMaskOffset(i, j) + uint32_t(k) * 16u, first);
                    // 64 bytes are the 16 words of one mask, so the buffer holds exactly what the
                    // slot holds.
                    EXPECT_EQ(std::memcmp(ls->lightGroupMaskWords + first, slot.mMasks[k], 64), 0) << i << j << k;
                    K7EffectParameterGroup* group = slot.mpParameters[k];
                    ASSERT_NE(group, nullptr);
                    EXPECT_EQ(group->GetBoundResource(kLightGroupMaskParameter), ls->lightGroupMaskBuffer);
                    ResourceViewDesc view;
                    // The view description is stored in the parameter group as raw bytes, so it is
                    // copied out instead of being read through a cast pointer.
                    std::memcpy(&view, group->FindData(kLightGroupMaskParameter), sizeof(view));
                    EXPECT_EQ(view.BufferFirst(), first);
                    EXPECT_EQ(view.BufferCount(), 16u);
                    EXPECT_EQ(group->FindData(kKeyShadowParameter), nullptr) << "no shadow target";
                }
            }
        // The moveable light (no tile: entry 0) is marked in both masks of
        // entry 0's groups 1 and 3; the static one only in the first mask of
        // the tile's group 1.
        auto marked = [&](int32_t i, int32_t j, int k) {
            uint32_t bits = 0;
            // One bit stands for one light, so the sum over the 16 words is the number of lights
            // marked in that mask.
            for (uint32_t w : ls->envEntries[i].mSlots[j].mMasks[k]) bits += uint32_t(__builtin_popcount(w));
            return bits;
        };
        EXPECT_EQ(marked(0, 1, 0), 1u);
        EXPECT_EQ(marked(0, 1, 1), 1u);
        EXPECT_EQ(marked(0, 3, 1), 1u);
        EXPECT_EQ(marked(1, 1, 0), 1u);
        EXPECT_EQ(marked(1, 1, 1), 0u);
        EXPECT_EQ(marked(0, 0, 0), 0u);
        // The light vector is emptied while the tile is still alive, as the key light and the
        // static light point at it.
        lights.clear();
        manager.RemoveEnvironmentTile(&tile);
    }
    // The buffers taken through the context are given back only once the frame that used them is
    // gone.
    K7GFXBufferPool::CloseFrame(&context, 0);
}

TEST_F(LightSceneFrame, ProbesGiveStaticShadowVolumesAtLevelsOneToThree) {
    LightProbe probe;
    probe.boxMin = Vector3(-1, -1, -1);
    probe.boxMax = Vector3(1, 1, 1);
    probe.scale = Vector3(2, 1, 1);
    // This flag makes the probe a source of static shadow; the plain probe lacks it and adds no
    // volume, so the expected count is 1 and not 2.
    probe.flags[2] = true;
    // Only quality entry 2 gets a scale. Levels 2 and 3 share LOD index 2 and see 3; level 1 reads
    // entry 1, which is left at 0.
    probe.internalData.mEntryForQuality[2].mShadowTextureScale = Vector3(3, 3, 3);
    LightProbe plain;  // without the static-shadow flag
    manager.AddLightProbe(&probe);
    manager.AddLightProbe(&plain);
    probe.lightManager = plain.lightManager = &manager;
    for (int32_t level = 0; level < 5; ++level) {
        ::LightScene* ls = Frame(level);
        manager.FillLightScene(*ls, nullptr, false);
        const bool made = level >= 1 && level <= 3;
        ASSERT_EQ(ls->shadowVolumeCount, made ? 1 : 0) << level;
        if (!made) continue;
        const StaticShadowVolume& v = ls->shadowVolumes[0];
        EXPECT_EQ(v.mGroup, 0);
        // The corner -1 times the probe's x scale of 2 gives -2.
        EXPECT_FLOAT_EQ(v.mBoxMin.x, -2.0f) << "the scaled box";
        // The scaled box's corners map to 0 and 1 of the volume texture.
        const Vector3 lo = v.mBoxMin * v.mWorldToTexture, hi = v.mBoxMax * v.mWorldToTexture;
        EXPECT_NEAR(lo.x, 0.0f, 1e-6f);
        EXPECT_NEAR(hi.y, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(v.mScale.x, level == 1 ? 0.0f : 3.0f) << "the LOD entry's scale";
        ShadowVolumeSelection sel;
        // At x = 1.5 with radius 0.1 the point lies outside the unscaled box, which ends at 1, so
        // it is found only if the scale was applied.
        ls->SelectStaticShadowVolumes(sel, 0, Vector3(1.5f, 0, 0), 0.1f);
        EXPECT_EQ(sel.mCount, 1) << "inside the scaled box";
    }
    RenderConfig::SetShadowQuality(0);
    ::LightScene* off = Frame(1);
    manager.FillLightScene(*off, nullptr, false);
    EXPECT_EQ(off->shadowVolumeCount, 0) << "shadows off";
}

// The rig table lives in the cinematic buffer's words, which exist at
// levels 0 and 1 while a cinematic light and a rig are registered; the
// buffer is made once and bound to the scene's parameters as 44.
TEST_F(LightSceneFrame, RegisteredRigsAndLightsMakeTheRigTable) {
    ::LightScene* none = Frame(0);
    manager.FillLightScene(*none, nullptr, false);
    EXPECT_EQ(none->rigShadowLights, nullptr);
    CinematicLightRig rig;
    manager.AddCinematicLightRig(&rig);
    ::LightScene* rigOnly = Frame(0);
    manager.FillLightScene(*rigOnly, nullptr, false);
    EXPECT_EQ(rigOnly->rigShadowLights, nullptr) << "a rig without cinematic lights";
    CinematicLight light;
    manager.AddCinematicLight(&light);
    K7GFXBuffer* first = nullptr;
    // Levels 0 and 1 come first, so the buffer made at level 0 can be compared with the one level
    // 1 receives.
    for (int32_t level : {0, 1, 2, 3, 4}) {
        ::LightScene* ls = Frame(level);
        manager.FillLightScene(*ls, nullptr, false);
        if (level > 1) {
            EXPECT_EQ(ls->rigShadowLights, nullptr) << level;
            EXPECT_EQ(ls->cinematicBlock, nullptr) << level;
            EXPECT_EQ(ls->AddRigShadowLights(&rig, Matrix4()), 0) << level << ": no table";
            continue;
        }
        ASSERT_NE(ls->rigShadowLights, nullptr) << level;
        // The rig table starts at the very beginning of the cinematic block, so both pointers hold
        // the same address.
        EXPECT_EQ(static_cast<void*>(ls->rigShadowLights), ls->cinematicBlock);
        ASSERT_NE(ls->cinematicBuffer, nullptr);
        if (!first) first = ls->cinematicBuffer;
        EXPECT_EQ(ls->cinematicBuffer, first) << "made once";
        EXPECT_EQ(ls->cinematicBuffer->mCount, 256u);
        for (int32_t i = 0; i < 2 * kLightSceneRigSlots; ++i)
            EXPECT_EQ(ls->rigShadowLights[i].w, 0.0f) << "zeroed";
        // The rig gets slot 1 at each level because slots are handed out anew for every light
        // scene. The repeated call must find it again and not use up slot 2.
        EXPECT_EQ(ls->AddRigShadowLights(&rig, Matrix4()), 1);
        EXPECT_EQ(ls->AddRigShadowLights(&rig, Matrix4()), 1);
    }
    // The light and the rig are on this stack while the manager lives on in the fixture, so they
    // are taken out before they are destroyed.
    manager.RemoveCinematicLight(&light);
    manager.RemoveCinematicLightRig(&rig);
}

// Lightmap pages of textures filed in the handle table.
class LightScenePages : public LightSceneFrame {
protected:
    // Order matters: the allocators and the type registration have to be ready before the handle
    // table is made, and the base setup comes last.
    void SetUp() override {
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        table = std::make_unique<propset_test::HandleTableScope>();
        LightSceneFrame::SetUp();
    }
    void TearDown() override {
        LightSceneFrame::TearDown();
        // Assigning an empty object drops the pages and their texture handles before the cached
        // objects are unloaded and the handle table goes.
        manager.internalData = K7LightSceneInternalData();
        testsupport::UnloadEverything();
        table.reset();
    }
    // Creates an empty texture and files it under the given name, which fills in the handle. No
    // resource file is read, yet the page counts as having a loaded texture.
    Handle<K7Texture> Filed(const char* name) {
        Handle<K7Texture> handle;
        const Symbol symbol(name);
        HandleObjectTable::AddCacheObject(handle, new K7Texture(), GetMetaClassDescription<K7Texture>(), true, &symbol);
        return handle;
    }
    std::unique_ptr<propset_test::HandleTableScope> table;
};

TEST_F(LightScenePages, EachLoadedPageBindsUnder110Or111ByItsFlagBit0) {
    // Quality entry 0 is the one read by Frame(0). The reference is also used after the frame is
    // prepared, to compare the bound textures with their pages.
    DCArray<K7LightSceneInternalData::LightmapPage>& pages = manager.internalData.mEntryForQuality[0].mLightmapPages;
    const struct {
        const char* name;
        bool alternate;
    } cases[] = {{"page0.d3dtx", false}, {"page1.d3dtx", true}, {nullptr, false}, {"page3.d3dtx", false}};
    for (const auto& c : cases) {
        K7LightSceneInternalData::LightmapPage page;
        if (c.name) page.mhTextureAtlas = Filed(c.name);
        if (c.alternate) page.mFlags.Set(1);
        pages.PushBack(page);
    }
    ::LightScene* ls = Frame(0);
    manager.FillLightScene(*ls, nullptr, true);
    ASSERT_EQ(ls->lightmapPageCount, 3) << "the page without a texture binds nothing";
    const uint32_t ids[3] = {kLightmapParameter, kLightmapParameterAlternate, kLightmapParameter};
    // Maps each binding to its page. Page 2 has no texture and is skipped without leaving a gap,
    // so binding 2 comes from page 3.
    const int32_t from[3] = {0, 1, 3};
    for (int32_t i = 0; i < 3; ++i) {
        const LightmapPageBinding& b = ls->lightmapPages[i];
        EXPECT_EQ(b.mParameter, ids[i]) << i;
        EXPECT_EQ(b.mpTexture, pages[from[i]].mhTextureAtlas.GetObject());
        ASSERT_NE(b.mpGroup, nullptr);
        EXPECT_EQ(b.mpGroup->GetCount(), 1u) << "a one-entry group";
        EXPECT_EQ(b.mpGroup->GetEntry(0).mParameter, ids[i]);
    }
}

TEST(LightSceneCoverage, TheCornerBoxHoldsExactlyTheEightPlacedCorners) {
    BoundingBox box;
    box.mMin = Vector3(-1.0f, 0.0f, -2.0f);
    box.mMax = Vector3(3.0f, 1.0f, 2.0f);
    const Transform placements[] = {
        Transform(),
        Transform(Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.7f), Vector3(5, -1, 2)),
        Transform(Quaternion::FromAxisAngle(Vector3(1, 1, 0).Normalized(), 2.1f), Vector3(0, 3, 0)),
    };
    for (const Transform& t : placements) {
        BoundingBox corners;
        corners.SetEmpty();
        // The three bits of k choose maximum or minimum for x, y and z. For k = 5 the corner is
        // maximum x, minimum y, maximum z.
        for (int k = 0; k < 8; ++k)
            corners.Extend(Vector3(k & 1 ? box.mMax.x : box.mMin.x, k & 2 ? box.mMax.y : box.mMin.y,
                                   k & 4 ? box.mMax.z : box.mMin.z) *
                           t);
        Vector3 lo, hi;
        // The result must match the box around all eight transformed corners. Transforming only
        // mMin and mMax would pass for the first placement and fail for the two rotated ones.
        WorldCornerBox(box, t, lo, hi);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR((&lo.x)[a], (&corners.mMin.x)[a], 1e-4f);
            EXPECT_NEAR((&hi.x)[a], (&corners.mMax.x)[a], 1e-4f);
        }
    }
}

TEST(LightSceneCoverage, ScreenFadeAndSize) {
    const struct {
        // A threshold of 0 means no fading. With 0.1 the fade is 0 up to the threshold, 0.5 at
        // 0.105 and 1 at 0.2.
        float size, threshold, fade;
    } fades[] = {{0.5f, 0.0f, 1.0f}, {0.1f, 0.1f, 0.0f}, {0.105f, 0.1f, 0.5f}, {0.2f, 0.1f, 1.0f}, {0.05f, 0.1f, 0.0f}};
    for (const auto& f : fades) EXPECT_NEAR(ComputeScreenFade(f.size, f.threshold), f.fade, 1e-5f) << f.size;
    LightSceneView view;
    view.mProjection.m[1][1] = 2.0f;
    view.mPosition = Vector3(0, 0, 0);
    // Radius times projection scale over distance: 1 x 2 / 10 = 0.2.
    EXPECT_FLOAT_EQ(ComputeScreenSize(view, Vector3(0, 0, -10), 1.0f), 0.2f);
    // The distance 0.5 is less than the radius, and the formula would give 4; the size is 1
    // instead.
    EXPECT_FLOAT_EQ(ComputeScreenSize(view, Vector3(0, 0, -0.5f), 1.0f), 1.0f) << "the camera inside";
}

TEST(LightSceneShadowInstances, ChunksHoldAtLeast512AndAreSharedByTheirOwner) {
    renderframetest::ScopedGfxResources scope;
    LinearHeap heap(0x10000);
    K7GFXBufferPoolContext context;
    {
        RenderFrame frame(&heap, &context, 7, 0);
        ::LightScene ls(nullptr, &heap);
        const ShadowInstanceOwner* owner = ls.OwnerFor(&frame, &heap, nullptr);
        ASSERT_NE(owner, nullptr);
        // Asking again with the same frame, heap and pass returns the owner already made, which is
        // what lets separate reservations share chunks.
        EXPECT_EQ(ls.OwnerFor(&frame, &heap, nullptr), owner);
        ShadowInstanceReservation r;
        ASSERT_TRUE(ls.ReserveShadowInstances(owner, r, 600));
        ASSERT_NE(ls.shadowInstanceChunks, nullptr);
        // A request above 512 gets a chunk of exactly its own size, so a reservation is never
        // split over two chunks.
        EXPECT_EQ(ls.shadowInstanceChunks->mCapacity, 600u);
        EXPECT_EQ(r.mFirstInstance, 0u);
        ASSERT_NE(r.mpBatchData, nullptr);
        EXPECT_EQ(r.mpBatchData[600 * 32 - 1], 0) << "the batch data starts zeroed";
        ASSERT_TRUE(ls.ReserveShadowInstances(owner, r, 10));
        // A new chunk is put at the head of the list, so the older chunk of 600 is now reached
        // through mpNext.
        ShadowInstanceChunk* second = ls.shadowInstanceChunks;
        ASSERT_NE(second->mpNext, nullptr) << "the first chunk is full";
        EXPECT_EQ(second->mCapacity, 512u);
        ASSERT_TRUE(ls.ReserveShadowInstances(owner, r, 8));
        EXPECT_EQ(r.mFirstInstance, 10u);
        // Each instance has five argument words, so instance 10 starts at word 10 x 5 = 50.
        EXPECT_EQ(r.mFirstArgument, 50u);
        EXPECT_EQ(r.mCount, 8u);
        // 10 + 8 = 18 of the 512 are used, which shows that the third reservation joined the
        // second chunk.
        EXPECT_EQ(second->mUsed, 18u);
        // Without an owner there is no chunk to reserve from; the call reports failure and does
        // not fall back on another owner's chunk.
        EXPECT_FALSE(ls.ReserveShadowInstances(nullptr, r, 8));
        EXPECT_EQ(ls.DispatchShadowCulling(), 0) << "an owner without a pass records nothing";
    }
    K7GFXBufferPool::CloseFrame(&context, 0);
}

TEST(LightSceneShadowInstances, TheCullingDispatchBindsBatchDataIndirectDrawsAndInstanceStarts) {
    renderframetest::ScopedGfxResources scope;
    scenepipelinetest::RecordedFrame recorded;
    LinearHeap heap(0x10000);
    K7GFXBufferPoolContext context;
    {
        RenderFrame frame(&heap, &context, 7, 0);
        RenderPassParams p;
        p.mPassId = 3;
        RenderPass* pass = recorded.AddView("shadows")->AddPass(p, &recorded.mRegistry);
        ASSERT_NE(pass, nullptr);
        ::LightScene ls(nullptr, &heap);
        // This owner is made with a pass, which gives the culling dispatches somewhere to be
        // recorded.
        const ShadowInstanceOwner* owner = ls.OwnerFor(&frame, &heap, pass);
        ShadowInstanceReservation r;
        ASSERT_TRUE(ls.ReserveShadowInstances(owner, r, 600));
        // The first chunk is exactly full at 600, so these 10 open a second one, and two chunks
        // mean two dispatches.
        ASSERT_TRUE(ls.ReserveShadowInstances(owner, r, 10));
        EXPECT_EQ(ls.DispatchShadowCulling(), 2) << "one dispatch per chunk";
        std::vector<const GFXDispatch*> dispatches;
        for (const GFXDispatch* d = pass->mpDispatches; d; d = d->mpNext) dispatches.push_back(d);
        ASSERT_EQ(dispatches.size(), 2u);
        // Recorded in list order (the newest chunk first); the pass lists its newest work first.
        const ShadowInstanceChunk* chunks[2] = {ls.shadowInstanceChunks->mpNext, ls.shadowInstanceChunks};
        for (int i = 0; i < 2; ++i) {
            const GFXDispatch* d = dispatches[size_t(i)];
            // The thread count is the number of instances in use, not the capacity: 600 for the
            // older chunk and 10, not 512, for the newer.
            EXPECT_EQ(d->mThreads[0], chunks[i]->mUsed);
            const K7EffectParameterGroup* group = d->mParameters.mpGroup;
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->GetCount(), 3u);
            // The three buffers must come from the same chunk as the thread count; buffers from
            // the other chunk would cull the wrong instances.
            EXPECT_EQ(group->GetBoundResource(34), chunks[i]->mpBatchData);
            EXPECT_EQ(group->GetBoundResource(36), chunks[i]->mpIndirectDraw);
            EXPECT_EQ(group->GetBoundResource(37), chunks[i]->mpInstanceStart);
        }
    }
    K7GFXBufferPool::CloseFrame(&context, 0);
}

}  // namespace

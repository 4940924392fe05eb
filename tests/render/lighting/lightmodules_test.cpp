// The lighting modules: the light-probe volume (its keys, the density clamp,
// the tile up the node chain, the quality entries written back), the
// cinematic lights and rigs (their files, the rig's lookup by agent name and
// the use counts, what marks a rig dirty, the quality mask, the material
// flags, a light or rig that goes away), the environment modules' files, and
// a scene opened with all of them and a mesh lit by the rig.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "render/lightmoduletest.h"
#include "support/demodata.h"

namespace lightmodules_test {
namespace {

using lightmoduletest::kCinLightClass;
using lightmoduletest::kProbeClass;
using lightmoduletest::kRigClass;
using lightmoduletest::LightModuleScene;

// The property set that belongs to the named agent, which is where the tests change keys. The
// agent must exist, since the lookup's result is used at once.
PropertySet* Props(const char* agent) { return scenetest::Find(agent)->mhAgentProps.GetObject(); }

// A tile every node below the tile agent's node lies in.
class StandInTile final : public EnvironmentTile {
public:
    // An empty handle is enough: the tests look at which tile a probe holds and at the tile's
    // reference count, not at its properties.
    Handle<PropertySet> GetAgentProperties() override { return Handle<PropertySet>(); }
};
// The finder is a plain function that receives just a node, so the tile and its node reach it
// through these globals. The tile is a local of the test that sets them.
StandInTile* gTile = nullptr;
Node* gTileNode = nullptr;
// Climbs from the given node through its parents, so the tile's own node counts as inside. A node
// that hangs elsewhere or nowhere runs off the top of the chain and gets null.
EnvironmentTile* FindTile(Node* node) {
    for (; node; node = node->GetParent())
        if (node == gTileNode) return gTile;
    return nullptr;
}
// The same tile, for every node at or below the node of the agent "tile".
EnvironmentTile* FindTileAgent(Node* node) {
    // Goes by the agent's name instead of a stored node, so it can be registered before the scene
    // is opened, when the tile's node does not exist yet. Nodes without an agent are passed over.
    for (; node; node = node->GetParent())
        if (node->GetAgent() && node->GetAgent()->GetNameSymbol() == Symbol("tile")) return gTile;
    return nullptr;
}

class LightModules : public LightModuleScene {
protected:
    // The tile was a local of the test and is already gone here. The finder is taken out and the
    // pointers cleared before the base tears the scene down, so that no lookup made on the way can
    // reach the dead tile.
    void TearDown() override {
        EnvironmentTile::SetFinder(nullptr);
        gTile = nullptr;
        gTileNode = nullptr;
        LightModuleScene::TearDown();
    }
    static CinematicLight* CinLight(const char* name) {
        return CinematicLight::FindForAgent(scenetest::Find(name));
    }
    static CinematicLightRig* Rig(const char* name) {
        return CinematicLightRig::FindForAgent(scenetest::Find(name));
    }
    // The number of slots through which the rig holds this light, taken from the light's own list.
    // There is one entry for a rig, with a count, and a rig without an entry gives 0.
    static int32_t UseCount(CinematicLight* light, CinematicLightRig* rig) {
        for (const CinematicLight::LightRigEntry& entry : light->rigs)
            if (entry.rig == rig) return entry.count;
        return 0;
    }
};

TEST_F(LightModules, TheProbeVolumeMirrorsItsKeysAndClampsItsDensity) {
    ASSERT_NE(Open({{"volume", kProbeClass}}), nullptr);
    LightProbe* probe = LightProbe::FindForAgent(scenetest::Find("volume"));
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->lightProbes.GetHead(), probe);
    // The defaults, delivered at set-up.
    EXPECT_TRUE(probe->scale == Vector3(1, 1, 1));
    // The corner is multiplied by the scale, here still 1, so the default minimum of -0.5 comes
    // out unchanged.
    EXPECT_TRUE(probe->GetScaledMinimum() == Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_TRUE(probe->density == Vector3(4, 4, 4));
    // The settings are filled from keys 4 to 7 in order, so settings[2] belongs to key 6.
    EXPECT_EQ(probe->settings[2], 1000.0f);
    EXPECT_FALSE(probe->GetFlag3());

    // Each component is limited to the range 0.1 to 8 by itself: of (0, 20, 4) the first rises to
    // 0.1, the second drops to 8 and the third stays. The last row lies inside the range and must
    // come back untouched.
    const struct {
        Vector3 value, stored;
    } densities[] = {{{0, 20, 4}, {0.1f, 8, 4}}, {{-3, 0.1f, 8.5f}, {0.1f, 0.1f, 8}}, {{2, 3, 5}, {2, 3, 5}}};
    for (const auto& d : densities) {
        Props("volume")->SetKeyValue(LightProbe::kKeys[8], d.value);
        // Key callbacks can be waiting in a queue; the flush delivers them, so the probe has the
        // new value before it is read.
        PropertySet::FlushPendingCallbacks();
        EXPECT_TRUE(probe->density == d.stored) << d.value.x << " " << d.value.y << " " << d.value.z;
    }
    Props("volume")->SetKeyValue(LightProbe::kKeys[1], Vector3(2, 1, 3));
    Props("volume")->SetKeyValue(LightProbe::kKeys[11], true);
    PropertySet::FlushPendingCallbacks();
    // The default maximum of 0.5 times the scale (2, 1, 3) gives (1, 0.5, 1.5).
    EXPECT_TRUE(probe->GetScaledMaximum() == Vector3(1.0f, 0.5f, 1.5f));
    EXPECT_TRUE(probe->GetFlag3());

    // The module file: the 13 keys with their defaults.
    PropertySet stored;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(LightProbe::kModuleFile), stored));
    EXPECT_EQ(stored.GetNumKeys(false), LightProbe::kKeyCount);
    // The typed lookups give null for a value of another type, so these checks cover the stored
    // types as well as the defaults.
    EXPECT_NE(stored.GetKeyValue<K7LightProbeInternalData>(LightProbe::kKeys[0]), nullptr);
    EXPECT_EQ(*stored.GetKeyValue<float>(LightProbe::kKeys[5]), 0.01f);
    EXPECT_FALSE(*stored.GetKeyValue<bool>(LightProbe::kKeys[12]));
}

// The member delegate made for a probe's key function, checked against the
// other form built from its parts and against what the key holds: equal both
// ways, the argument's description, and the registered callback matches it.
template <class A>
void ExpectProbeKeyDelegate(LightProbe* probe, PropertySet* props, int32_t key, void (LightProbe::*method)(A),
                            MetaClassDescription* argument) {
    // Names the key index in any failure, since this function runs once for each of the thirteen
    // keys.
    SCOPED_TRACE(key);
    // The delegate comes back on the heap and belongs to the caller; the unique_ptr deletes it on
    // each way out, including a failed ASSERT.
    std::unique_ptr<FunctionBase> made(MakeMethodDelegate(probe, method));
    ASSERT_NE(made, nullptr);
    // The common base gives access to the stored object and method pointers, which are what the
    // second form is built from.
    const auto* base = dynamic_cast<const MethodImplBase<void(A)>*>(made.get());
    ASSERT_NE(base, nullptr);
    EXPECT_NE((dynamic_cast<const MethodOptimizedImpl<LightProbe, void(A)>*>(made.get())), nullptr);
    // The same object and method in the other delegate class. It must count as the same callback
    // although its type differs.
    std::unique_ptr<FunctionBase> complex(
        new MethodComplexImpl<LightProbe, void(A)>(probe, base->mpObject, base->mMethod));
    // Asked in both directions, because each class may bring its own comparison and one that knew
    // just its own kind would fail in one of them.
    EXPECT_TRUE(made->IsEqual(complex.get()));
    EXPECT_TRUE(complex->IsEqual(made.get()));
    EXPECT_EQ(made->GetArgClassDescription(), argument);
    EXPECT_EQ(complex->GetArgClassDescription(), argument);
    // Looked up with the second form, so the callback registered on the set has to be recognised
    // by its target and not by its class or address.
    EXPECT_TRUE(props->HasKeyCallback(LightProbe::kKeys[key], complex.get()));
}

TEST_F(LightModules, TheProbeVolumesKeysCallItsMemberDelegates) {
    ASSERT_NE(Open({{"volume", kProbeClass}}), nullptr);
    LightProbe* probe = LightProbe::FindForAgent(scenetest::Find("volume"));
    ASSERT_NE(probe, nullptr);
    PropertySet* props = Props("volume");
    MetaClassDescription* record = GetMetaClassDescription<K7LightProbeInternalData>();
    MetaClassDescription* vector = GetMetaClassDescription<Vector3>();
    MetaClassDescription* real = GetMetaClassDescription<float>();
    MetaClassDescription* flag = GetMetaClassDescription<bool>();
    ExpectProbeKeyDelegate(probe, props, 0, &LightProbe::OnInternalData, record);
    // The template argument is the key's index, so a row pairs a key with the function made for
    // it. The keys are split into three tables because their functions take different argument
    // types, and one array cannot hold pointers to all of them.
    const struct {
        int32_t key;
        void (LightProbe::*method)(const Vector3&);
    } vectors[] = {{1, &LightProbe::OnVector<1>}, {2, &LightProbe::OnVector<2>},
                   {3, &LightProbe::OnVector<3>}, {8, &LightProbe::OnVector<8>}};
    for (const auto& v : vectors) ExpectProbeKeyDelegate(probe, props, v.key, v.method, vector);
    const struct {
        int32_t key;
        void (LightProbe::*method)(float);
    } settings[] = {{4, &LightProbe::OnSetting<4>}, {5, &LightProbe::OnSetting<5>},
                    {6, &LightProbe::OnSetting<6>}, {7, &LightProbe::OnSetting<7>}};
    for (const auto& v : settings) ExpectProbeKeyDelegate(probe, props, v.key, v.method, real);
    const struct {
        int32_t key;
        void (LightProbe::*method)(bool);
    } flags[] = {{9, &LightProbe::OnFlag<9>}, {10, &LightProbe::OnFlag<10>},
                 {11, &LightProbe::OnFlag<11>}, {12, &LightProbe::OnFlag<12>}};
    for (const auto& v : flags) ExpectProbeKeyDelegate(probe, props, v.key, v.method, flag);
    // Another key's function, or another probe's, is another callback.
    std::unique_ptr<FunctionBase> four(MakeMethodDelegate(probe, &LightProbe::OnSetting<4>));
    std::unique_ptr<FunctionBase> five(MakeMethodDelegate(probe, &LightProbe::OnSetting<5>));
    // A probe outside any scene, used as a second object for the same member function.
    LightProbe other;
    std::unique_ptr<FunctionBase> elsewhere(MakeMethodDelegate(&other, &LightProbe::OnSetting<4>));
    EXPECT_FALSE(four->IsEqual(five.get()));
    EXPECT_FALSE(four->IsEqual(elsewhere.get()));

    // A key set to a value of another type leaves the module as it was.
    K7LightProbeInternalData data;
    // Values that differ from the defaults are stored first; otherwise a module that fell back to
    // its defaults could not be told from one that was left alone.
    data.mEntryForQuality[2].mShadowTextureScale = Vector3(3, 4, 5);
    props->SetKeyValue(LightProbe::kKeys[0], data);
    props->SetKeyValue(LightProbe::kKeys[6], 25.0f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(probe->GetInternalData().mEntryForQuality[2].mShadowTextureScale == Vector3(3, 4, 5));
    EXPECT_EQ(probe->settings[2], 25.0f);
    const Vector3 minimum = probe->GetScaledMinimum();
    // Each key now gets a value of a wrong type: an integer for the record, a float for a vector,
    // a bool for a float and a float for a flag. The set takes them, but the probe's fields must
    // keep what they had.
    props->SetKeyValue(LightProbe::kKeys[0], int32_t(7));
    props->SetKeyValue(LightProbe::kKeys[2], 2.0f);
    props->SetKeyValue(LightProbe::kKeys[6], true);
    props->SetKeyValue(LightProbe::kKeys[10], 1.0f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(probe->GetInternalData().mEntryForQuality[2].mShadowTextureScale == Vector3(3, 4, 5));
    EXPECT_TRUE(probe->GetScaledMinimum() == minimum);
    EXPECT_EQ(probe->settings[2], 25.0f);
    // flags[1] belongs to key 10. It stays false although 1.0 was stored there, so a number is not
    // turned into a flag.
    EXPECT_FALSE(probe->flags[1]);
}

TEST_F(LightModules, TheProbeVolumeTakesTheTileUpItsNodeChainAndWritesChangedEntriesBack) {
    ASSERT_NE(Open({{"tile", scenetest::kPlainClassFile}, {"volume", kProbeClass}}), nullptr);
    StandInTile tile;
    gTile = &tile;
    gTileNode = scenetest::Find("tile")->GetNode();
    EnvironmentTile::SetFinder(&FindTile);
    LightProbe* probe = LightProbe::FindForAgent(scenetest::Find("volume"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->GetTile(), nullptr) << "not below the tile";
    // Attaching the node is what makes the probe ask the finder again. It now lies below the
    // tile's node, so the probe takes the tile and adds a reference, giving a count of 1.
    scenetest::Find("volume")->GetNode()->AttachTo(gTileNode, false);
    EXPECT_EQ(probe->GetTile(), &tile);
    EXPECT_EQ(tile.GetRefCount(), 1);
    {
        // A copy by the module's type description holds the tile once more
        // and keeps the settings, but takes no place in the manager's list,
        // and its end unlinks nothing.
        LightManager* manager = LightManager::GetIfAny(mpScene);
        ASSERT_NE(manager, nullptr);
        const int32_t listed = manager->lightProbes.GetCount();
        const MetaTypeFunctions* functions = GetMetaClassDescription<LightProbe>()->mTypeFunctions;
        ASSERT_NE(functions, nullptr);
        // Raw memory with the type's size and alignment. The copy is made and ended through the
        // type description, so no C++ destructor runs by itself and the Destroy call below is
        // required.
        alignas(LightProbe) unsigned char memory[sizeof(LightProbe)];
        functions->CopyConstruct(memory, probe);
        LightProbe& copy = *reinterpret_cast<LightProbe*>(memory);
        EXPECT_EQ(tile.GetRefCount(), 2);
        EXPECT_EQ(copy.GetTile(), &tile);
        EXPECT_EQ(copy.agent.get(), probe->agent.get());
        EXPECT_EQ(copy.scene.get(), probe->scene.get());
        EXPECT_EQ(copy.lightManager, manager);
        EXPECT_TRUE(copy.density == probe->density);
        EXPECT_EQ(copy.settings[2], probe->settings[2]);
        // The links must start empty. Had they been copied from the source, the copy's end would
        // unlink the source's neighbours in the manager's list.
        EXPECT_EQ(copy.mpPrev, nullptr);
        EXPECT_EQ(copy.mpNext, nullptr);
        EXPECT_EQ(copy.mpNode, nullptr);
        EXPECT_EQ(manager->lightProbes.GetCount(), listed);
        // Gives back the second reference to the tile, which the count of 1 below confirms.
        functions->Destroy(&copy);
    }
    EXPECT_EQ(tile.GetRefCount(), 1);
    EXPECT_EQ(LightProbe::FindForAgent(scenetest::Find("volume")), probe);
    EXPECT_EQ(LightManager::GetIfAny(mpScene)->lightProbes.GetCount(), 1) << "the source stays listed";
    // Detaching releases the tile. The count has to be back at 0 before the test ends, because the
    // tile is a local variable.
    scenetest::Find("volume")->GetNode()->AttachTo(nullptr, false);
    EXPECT_EQ(probe->GetTile(), nullptr);
    EXPECT_EQ(tile.GetRefCount(), 0);

    // The probe writes changed entries to the first parent of the agent's properties, so that set
    // is examined here and not the agent's own.
    PropertySet* sceneSet = Props("volume")->GetParentList().front().mhParent.GetObject();
    ASSERT_NE(sceneSet, nullptr);
    // The difference is measured squared: 0.00005 squared is 2.5e-9, below the limit of 1e-8, so
    // nothing is written.
    probe->SetQualityEntry(1, Vector3(0, 0, 0), Vector3(0.00005f, 0, 0));
    EXPECT_FALSE(sceneSet->ExistKey(LightProbe::kInternalDataKey, false)) << "within 1e-8: untouched";
    probe->SetQualityEntry(1, Vector3(2, 2, 2), Vector3(0.5f, 0, 0));
    const auto* written =
        sceneSet->GetKeyValue<K7LightProbeInternalData>(LightProbe::kInternalDataKey, false);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->mEntryForQuality[1].mShadowTextureScale == Vector3(2, 2, 2));
    PropertySet::FlushPendingCallbacks();
    // The written record travels back: the change in the parent set reaches the probe through the
    // callback on its own key, so after the flush the probe holds the new entry as well.
    EXPECT_TRUE(probe->GetInternalData().mEntryForQuality[1].mShadowTextureBias == Vector3(0.5f, 0, 0));
}

// The volume takes its tile when its node is attached, never at set-up: a
// scene's agents are set up with free nodes and hung under the nodes their
// start locations name afterwards, which tells the volume; modules set up
// again while the node already hangs below the tile find none until the node
// is attached anew.
TEST_F(LightModules, TheProbeVolumeTakesItsTileWhenItsNodeIsAttached) {
    StandInTile tile;
    gTile = &tile;
    EnvironmentTile::SetFinder(&FindTileAgent);
    auto scene = std::make_unique<Scene>();
    scene->mName = "room.scene";
    scene->AddAgentInfo(String("room.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
    scene->AddAgentInfo(String("tile"), scripttest::NamedSet(scenetest::kPlainClassFile));
    Scene::AgentInfo* volume = scene->AddAgentInfo(String("volume"), scripttest::NamedSet(kProbeClass));
    // The start location names the agent "tile" as the parent. That makes the scene hang the
    // volume's node under the tile's node while it opens.
    volume->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey),
                                         LocationInfo(String("tile"), Symbol(), Transform()));
    StoreScene(*scene);
    mpScene = AddNow("room.scene");
    ASSERT_NE(mpScene, nullptr);
    Node* tileNode = scenetest::Find("tile")->GetNode();
    Node* node = scenetest::Find("volume")->GetNode();
    // Establishes that the node hangs where it should, so that the check of the tile below tests
    // the probe's reaction and not the scene's layout.
    ASSERT_EQ(node->GetParent(), tileNode) << "hung under the tile after the set-up";
    LightProbe* probe = LightProbe::FindForAgent(scenetest::Find("volume"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->GetTile(), &tile);
    EXPECT_EQ(tile.GetRefCount(), 1);

    Ptr<Agent> agent(scenetest::Find("volume"));
    Agent::RebuildModules(agent);
    // Rebuilding replaces the module, so the earlier pointer is no longer valid and the probe has
    // to be looked up again.
    probe = LightProbe::FindForAgent(scenetest::Find("volume"));
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(node->GetParent(), tileNode);
    EXPECT_EQ(probe->GetTile(), nullptr) << "set up below the tile: no attachment, no tile";
    EXPECT_EQ(tile.GetRefCount(), 0) << "the first module let its tile go";
    // The node is taken off first so that hanging it under the same parent is a real change of
    // attachment, which is what the new module waits for.
    node->AttachTo(nullptr, false);
    node->AttachTo(tileNode, false);
    EXPECT_EQ(probe->GetTile(), &tile);
    EXPECT_EQ(tile.GetRefCount(), 1);
    node->AttachTo(nullptr, false);  // the stand-in goes before the scene does
    EXPECT_EQ(tile.GetRefCount(), 0);
}

TEST_F(LightModules, RigsFindTheirLightsByNameAndCountEachUse) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"rigA", kRigClass}, {"rigB", kRigClass}}), nullptr);
    CinematicLight* key = CinLight("CinKey");
    CinematicLightRig *a = Rig("rigA"), *b = Rig("rigB");
    ASSERT_TRUE(key && a && b);
    EXPECT_EQ(a->GetLight(0), nullptr) << "an empty slot";
    // Setting the names does not yet connect anything. The rig looks a light up when GetLight asks
    // for the slot and then keeps the pointer, which is also when the light records the use.
    SetKey("rigA", "CinRig - Light Agent Key", Symbol("CinKey"));
    SetKey("rigB", "CinRig - Light Agent Key", Symbol("CinKey"));
    // The same light in a second slot of the same rig, to show that uses are counted by slot and
    // not by rig.
    SetKey("rigA", "CinRig - Light Agent Fill", Symbol("CinKey"));
    SetKey("rigA", "CinRig - Light Agent Rim", Symbol("nobody"));
    EXPECT_EQ(a->GetLight(0), key);
    EXPECT_EQ(a->GetLight(1), key);
    EXPECT_EQ(a->GetLight(0), key) << "cached: counted once";
    EXPECT_EQ(a->GetLight(2), nullptr);
    EXPECT_EQ(b->GetLight(0), key);
    // Two entries, one for each rig. Rig a has a count of 2, for slots 0 and 1; asking for slot 0
    // twice added nothing, and the unknown name in slot 2 added nothing either.
    ASSERT_EQ(key->rigs.GetSize(), 2);
    EXPECT_EQ(UseCount(key, a), 2);
    EXPECT_EQ(UseCount(key, b), 1);

    // An empty name lets go of the light held by that slot and takes one use back, from 2 to 1;
    // the entry stays because the key slot still holds the light.
    SetKey("rigA", "CinRig - Light Agent Fill", Symbol());
    EXPECT_EQ(UseCount(key, a), 1) << "one slot renamed";
    a->dirty = 0;
    // The last use goes, so the whole entry must go as well and not remain with a count of 0. The
    // rename also marks the rig.
    SetKey("rigA", "CinRig - Light Agent Key", Symbol("other"));
    EXPECT_EQ(UseCount(key, a), 0);
    EXPECT_EQ(a->dirty, 1u);
    ASSERT_EQ(key->rigs.GetSize(), 1);
    EXPECT_EQ(key->rigs[0].rig, b) << "exactly that rig's entry left";
    EXPECT_EQ(Manager()->FindCinematicLight(Symbol("CinKey")), key);
    EXPECT_EQ(Manager()->FindCinematicLightRig(Symbol("rigB")), b);
}

// The light's float and participation keys and the rig's light-group and
// quality keys call member delegates of the module: each is found by an
// equal delegate of the same module and member, declares its value type,
// and a delegate of another member or another module is not equal to it.
TEST_F(LightModules, TheLightAndRigKeysCallMemberDelegates) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"CinFill", kCinLightClass}, {"rig", kRigClass}}), nullptr);
    CinematicLight* key = CinLight("CinKey");
    CinematicLight* fill = CinLight("CinFill");
    CinematicLightRig* rig = Rig("rig");
    ASSERT_TRUE(key && fill && rig);
    // Takes over the pattern and deletes it at the end, so callers can pass a newly made delegate
    // directly. The callback is found by equality with the pattern. A failed ASSERT in here leaves
    // the lambda and not the test.
    const auto expectBound = [](PropertySet* props, const char* name, FunctionBase* pattern,
                                MetaClassDescription* argument) {
        SCOPED_TRACE(name);
        ASSERT_NE(pattern, nullptr);
        EXPECT_TRUE(props->HasKeyCallback(Symbol(name), pattern));
        EXPECT_EQ(pattern->GetArgClassDescription(), argument);
        pattern->Delete(FunctionBase::kDelete_Free);
    };
    using L = CinematicLight;
    // All nine setters share one signature, so one table can pair each key's name with the member
    // it has to call.
    const struct {
        const char* mKey;
        void (L::*mSetter)(float);
    } floats[] = {
        {"CinLight - Intensity", &L::SetIntensity},
        {"CinLight - Dimmer", &L::SetDimmer},
        {"CinLight - Intensity Diffuse", &L::SetIntensityDiffuse},
        {"CinLight - Intensity Specular", &L::SetIntensitySpecular},
        {"CinLight - NPR Banding", &L::SetNPRBanding},
        {"CinLight - Shadow Intensity", &L::SetShadowIntensity},
        {"CinLight - Shadow Trace Length", &L::SetShadowTraceLength},
        {"CinLight - Opacity", &L::SetOpacity},
        {"CinLight - Wrap", &L::SetWrap},
    };
    for (const auto& f : floats)
        expectBound(Props("CinKey"), f.mKey, MakeMethodDelegate(key, f.mSetter), GetMetaClassDescription<float>());
    expectBound(Props("CinKey"), "CinLight - HBAO Participation Type",
                MakeMethodDelegate(key, &L::SetHBAOParticipation),
                GetMetaClassDescription<EnumHBAOParticipationType>());
    using R = CinematicLightRig;
    expectBound(Props("rig"), "CinRig - Light Agent Key", MakeMethodDelegate(rig, &R::SetKeyLightAgentName),
                GetMetaClassDescription<Symbol>());
    expectBound(Props("rig"), "CinRig - Light Agent Fill", MakeMethodDelegate(rig, &R::SetFillLightAgentName),
                GetMetaClassDescription<Symbol>());
    expectBound(Props("rig"), "CinRig - Light Agent Rim", MakeMethodDelegate(rig, &R::SetRimLightAgentName),
                GetMetaClassDescription<Symbol>());
    expectBound(Props("rig"), "CinRig - LOD Active", MakeMethodDelegate(rig, &R::SetLOD),
                GetMetaClassDescription<K7LightCinematicRigLOD>());

    // Another member, or the same member of another light, is another delegate.
    FunctionBase* own = MakeMethodDelegate(key, &L::SetOpacity);
    FunctionBase* otherMember = MakeMethodDelegate(key, &L::SetWrap);
    FunctionBase* otherLight = MakeMethodDelegate(fill, &L::SetOpacity);
    ASSERT_TRUE(own && otherMember && otherLight);
    EXPECT_FALSE(own->IsEqual(otherMember));
    EXPECT_FALSE(own->IsEqual(otherLight));
    // The pattern has the right object but the member of another key, so a lookup that compared
    // just the object would wrongly succeed here.
    EXPECT_FALSE(Props("CinKey")->HasKeyCallback(Symbol("CinLight - Wrap"), own));
    for (FunctionBase* d : {own, otherMember, otherLight})
        d->Delete(FunctionBase::kDelete_Free);

    // The key still reaches the light and marks its rigs; the trace length marks nothing.
    SetKey("rig", "CinRig - Light Agent Key", Symbol("CinKey"));
    // The lookup is needed before the changes below: a light marks the rigs in its own list, and
    // the rig gets into that list when it finds the light.
    ASSERT_EQ(rig->GetLight(0), key);
    rig->dirty = 0;
    SetKey("CinKey", "CinLight - Wrap", 0.75f);
    EXPECT_EQ(key->wrap, 0.75f);
    EXPECT_EQ(rig->dirty, 1u);
    rig->dirty = 0;
    SetKey("CinKey", "CinLight - Shadow Trace Length", 3.0f);
    EXPECT_EQ(key->shadowTraceLength, 3.0f);
    EXPECT_EQ(rig->dirty, 0u);
    EnumHBAOParticipationType forceOff;
    forceOff.mVal = 2;
    SetKey("CinKey", "CinLight - HBAO Participation Type", forceOff);
    EXPECT_EQ(key->hbaoParticipation, 2);
    EXPECT_EQ(rig->dirty, 1u);
}

TEST_F(LightModules, WhatMarksARigDirty) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"rig", kRigClass}}), nullptr);
    CinematicLight* key = CinLight("CinKey");
    CinematicLightRig* rig = Rig("rig");
    ASSERT_TRUE(key && rig);
    // The fields start from the property values.
    EXPECT_EQ(key->intensity, 1.0f);
    EXPECT_EQ(key->flags, CinematicLight::eFlag_Enabled);
    EXPECT_EQ(rig->intensityEnvLight, 1.0f);
    SetKey("rig", "CinRig - Light Agent Key", Symbol("CinKey"));
    // Without this lookup the light would not know the rig, and the rows that expect a mark would
    // fail.
    ASSERT_EQ(rig->GetLight(0), key);

    // The rows run in order on one scene and build on each other. "same wrap" stores 0.5 again
    // right after the row that first set it, so it shows that an unchanged value marks nothing.
    // The turn of 0.00005 is too small to count as a change, while 0.3 does.
    const struct {
        const char* what;
        std::function<void()> change;
        bool marks;
    } cases[] = {
        {"trace length", [] { SetKey("CinKey", "CinLight - Shadow Trace Length", 5.0f); }, false},
        {"wrap", [] { SetKey("CinKey", "CinLight - Wrap", 0.5f); }, true},
        {"same wrap", [] { SetKey("CinKey", "CinLight - Wrap", 0.5f); }, false},
        {"colour",
         [] {
             SetKey("CinKey", "CinLight - Color", Color{1, 0, 0, 1});
         },
         true},
        {"disabled", [] { SetKey("CinKey", "CinLight - Enabled", false); }, true},
        {"HBAO", [] { SetKey("CinKey", "CinLight - HBAO Participation Type", EnumHBAOParticipationType(2)); },
         true},
        {"tiny turn", [] { Place("CinKey", Vector3(), Quaternion(Vector3(0, 1, 0), 0.00005f)); }, false},
        {"turn", [] { Place("CinKey", Vector3(), Quaternion(Vector3(0, 1, 0), 0.3f)); }, true},
        {"rig intensity", [] { SetKey("rig", "CinRig - Intensity CinLight", 0.5f); }, true},
        {"shadow switch", [] { SetKey("rig", "CinRig - Shadow Enable", true); }, false},
    };
    for (const auto& c : cases) {
        // Cleared before each change, because a mark stays set until someone resets it and would
        // pass for the next row's result.
        rig->dirty = 0;
        c.change();
        EXPECT_EQ(rig->dirty, c.marks ? 1u : 0u) << c.what;
    }
    // The trace length marked nothing but was still stored; leaving the rig unmarked does not mean
    // that the change was ignored.
    EXPECT_EQ(key->shadowTraceLength, 5.0f);
    EXPECT_EQ(key->hbaoParticipation, 2);
    EXPECT_EQ(rig->flags & CinematicLightRig::eFlag_ShadowEnable, 1u);

    K7LightCinematicRigLOD lod;
    // Bit 3 is set to show that it is not taken over: from 0x50008 the rig keeps 0x50000, and
    // together with the shadow bit already there the flags come to 0x50001.
    lod.mFlags = Flags(0x10000 | 0x40000 | 0x8);
    rig->dirty = 0;
    SetKey("rig", "CinRig - LOD Active", lod);
    EXPECT_EQ(rig->flags, 0x1u | 0x10000u | 0x40000u) << "bits 16 and 18, bit 0 kept";
    EXPECT_EQ(rig->dirty, 1u);
    rig->dirty = 0;
    // The same value again changes no flag, so the rig must stay unmarked.
    SetKey("rig", "CinRig - LOD Active", lod);
    EXPECT_EQ(rig->dirty, 0u);
}

TEST_F(LightModules, TheRigAdjustsTheMaterialFlags) {
    // No scene is opened; the routine works from the three intensity fields alone, so a bare rig
    // is enough.
    CinematicLightRig rig;
    // The neutral setting is no cinematic light and factor 1 for the other two; any departure sets
    // feature 0x10. Switching the environment lights off also takes 0x28 out of the lighting mask:
    // 0xFF without bits 3 and 5 is 0xD7.
    const struct {
        float cin, env, enlighten;
        uint32_t features, lighting;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 0x0, 0xFF},   // changes nothing
        {0.5f, 1.0f, 1.0f, 0x10, 0xFF},  // cinematic light
        {0.0f, 0.0f, 1.0f, 0x10, 0xD7},  // environment lights off
        {0.0f, 1.0f, 2.0f, 0x10, 0xFF},  // indirect light scaled
    };
    for (const auto& c : cases) {
        rig.intensityCinLight = c.cin;
        rig.intensityEnvLight = c.env;
        rig.enlightenIntensity = c.enlighten;
        // Starts with no features and a full mask, so that both an added and a removed bit can be
        // seen.
        uint32_t features = 0, lighting = 0xFF;
        rig.ApplyToMaterialFlags(features, lighting);
        EXPECT_EQ(features, c.features) << c.cin << " " << c.env << " " << c.enlighten;
        EXPECT_EQ(lighting, c.lighting) << c.cin << " " << c.env << " " << c.enlighten;
    }
}

TEST_F(LightModules, ALightThatGoesLeavesNoRigPointingAtIt) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"rig", kRigClass}}), nullptr);
    CinematicLightRig* rig = Rig("rig");
    // The light fills two slots that are not next to each other, so clearing just the first match
    // would leave a pointer behind in slot 2.
    SetKey("rig", "CinRig - Light Agent Key", Symbol("CinKey"));
    SetKey("rig", "CinRig - Light Agent Rim", Symbol("CinKey"));
    ASSERT_NE(rig->GetLight(0), nullptr);
    ASSERT_NE(rig->GetLight(2), nullptr);
    // Reset after the lookups and right before the removal, so that the check at the end sees the
    // effect of the removal alone.
    rig->dirty = 0;
    ASSERT_TRUE(scenetest::Find("CinKey")->GetNode()->RemoveObjData<CinematicLight>(Symbol()));
    // The slots are read directly at first. GetLight would do a new lookup and could hide a
    // pointer that had not been cleared.
    EXPECT_EQ(rig->lights[0], nullptr);
    EXPECT_EQ(rig->lights[2], nullptr);
    EXPECT_EQ(rig->GetLight(0), nullptr);
    EXPECT_EQ(rig->GetLight(2), nullptr) << "the cleared slot finds no light under that name";
    EXPECT_EQ(Manager()->cinematicLights.GetCount(), 0);
    EXPECT_EQ(rig->dirty, 0u) << "the light's leaving clears the rig's pointers and marks nothing";
}

// A cached light whose agent no longer answers to the slot's name is let go
// before the rig looks the name up again: were it kept, the light would still
// count the rig, the rig's Detach would not release it, and the light's next
// change would mark a rig that is gone.
TEST_F(LightModules, ARigLetsGoOfALightThatNoLongerAnswersToTheSlotsName) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"CinFill", kCinLightClass}, {"rig", kRigClass}}), nullptr);
    CinematicLight* key = CinLight("CinKey");
    CinematicLight* fill = CinLight("CinFill");
    CinematicLightRig* rig = Rig("rig");
    ASSERT_TRUE(key && fill && rig);
    SetKey("rig", "CinRig - Light Agent Key", Symbol("CinKey"));
    ASSERT_EQ(rig->GetLight(0), key);
    ASSERT_EQ(UseCount(key, rig), 1);
    // The key light's agent now answers to another name.
    const Ptr<Agent> own = key->agent;
    // The light borrows the other light's agent, so the name it answers to becomes "CinFill" while
    // the rig's slot still asks for "CinKey" and holds the old pointer.
    key->agent = fill->agent;
    EXPECT_NE(rig->GetLight(0), key);
    EXPECT_EQ(UseCount(key, rig), 0) << "the old light keeps no record of the rig";
    // Put back before the rig is removed, so that the later key change and the end of the scene
    // meet a light with its own agent.
    key->agent = own;
    // With the use already given back, the rig's end has nothing left to release for this light,
    // and the light's list must be empty.
    ASSERT_TRUE(scenetest::Find("rig")->GetNode()->RemoveObjData<CinematicLightRig>(Symbol()));
    EXPECT_EQ(UseCount(key, rig), 0);
    EXPECT_EQ(key->rigs.GetSize(), 0);
    SetKey("CinKey", "CinLight - Intensity", 2.0f);  // marks only rigs that still exist
}

TEST_F(LightModules, TheModuleFilesHoldTheirKeysWithTheirDefaults) {
    for (const char* writer : {"cin_light", "cin_lightrig", "cin_rigLightRotation", "lightprobe", "env_light",
                               "environment", "env_tile", "env_lightgroup"})
        EXPECT_NE(DefaultModuleFiles::GetWriter(writer), nullptr) << writer;
    // Five of the files are written here. The files of the cinematic light and the rig are read
    // below without being written in this test, so they have to be at the location already.
    CinematicLightRig::CreateRotationPropFile(location.get());
    EnvironmentKeys::WriteLightFile(location.get());
    EnvironmentKeys::WriteLightGroupFile(location.get());
    EnvironmentKeys::WriteEnvironmentFile(location.get());
    EnvironmentKeys::WriteTileFile(location.get());
    const struct {
        const char* file;
        int32_t keys;
    } files[] = {{CinematicLight::kModuleFile, 13},      {CinematicLightRig::kModuleFile, 10},
                 {CinematicLightRig::kRotationFile, 19}, {EnvironmentKeys::kLightFile, 41},
                 {EnvironmentKeys::kLightGroupFile, 4},  {EnvironmentKeys::kEnvironmentFile, 13},
                 {EnvironmentKeys::kTileFile, 3}};
    for (const auto& f : files) {
        PropertySet stored;
        // Read through the same path a module file is read from in use, so the counts below are
        // those of the stored file and not of a set in memory.
        ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(f.file), stored)) << f.file;
        EXPECT_EQ(stored.GetNumKeys(false), f.keys) << f.file;
    }
    // Every key of the tables, by its constant, with its type and a default.
    PropertySet light;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(EnvironmentKeys::kLightFile), light));
    // Runs over the whole table of light keys. The key constants and the names are kept in two
    // arrays, so each pair is checked to belong together; an entry out of step in either would
    // fail.
    for (int32_t k = 0; k < EnvironmentKeys::eLight_KeyCount; ++k) {
        EXPECT_TRUE(light.ExistKey(EnvironmentKeys::kLightKeys[k], false))
            << EnvironmentKeys::kLightKeyNames[k];
        EXPECT_EQ(EnvironmentKeys::kLightKeys[k], Symbol(EnvironmentKeys::kLightKeyNames[k]));
    }
    EXPECT_EQ(Symbol("envlight - radius"), EnvironmentKeys::kLightKeys[EnvironmentKeys::eLight_Radius]);
    using namespace EnvironmentKeys;
    EXPECT_EQ(*light.GetKeyValue<float>(kLightKeys[eLight_Radius]), 5.0f);
    EXPECT_EQ(*light.GetKeyValue<float>(kLightKeys[eLight_SpotAngleOuter]), 45.0f);
    EXPECT_EQ(light.GetKeyValue<EnumK7LightEnvMobility>(kLightKeys[eLight_Mobility])->mVal, 1);
    EXPECT_EQ(light.GetKeyValue<FlagsK7LightEnvGroupSet>(kLightKeys[eLight_Groups])->mFlags.mFlags, 0x1u);
    EXPECT_EQ(
        light.GetKeyValue<K7LightEnvInternalData>(kLightKeys[eLight_InternalData])->mStationaryLightIndex,
        -1);
    EXPECT_TRUE(*light.GetKeyValue<Vector3>(kLightKeys[eLight_NPRBandThresholds]) ==
                Vector3(0.1f, 0.3f, 0.6f));
    PropertySet env, tile, group, rotation, rig;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(kEnvironmentFile), env));
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(kTileFile), tile));
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(kLightGroupFile), group));
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(CinematicLightRig::kRotationFile), rotation));
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(CinematicLightRig::kModuleFile), rig));
    EXPECT_FALSE(*env.GetKeyValue<bool>(kEnvironmentKeys[eEnv_FogEnabled]));
    EXPECT_EQ(*env.GetKeyValue<float>(kEnvironmentKeys[eEnv_FogHeightFalloff]), 1.0f);
    EXPECT_NE(tile.GetKeyValue<Handle<LightProbeData>>(kTileKeys[eTile_LightProbeData]), nullptr);
    EXPECT_NE(tile.GetKeyValue<Handle<K7Texture>>(kTileKeys[eTile_ReflectionTexture]), nullptr);
    EXPECT_EQ(*group.GetKeyValue<int32_t>(kLightGroupKeys[eLightGroup_Priority]), 0);
    EXPECT_EQ(*rotation.GetKeyValue<float>(Symbol("Light_A Wrap")), 2.0f);
    EXPECT_NE(rotation.GetKeyValue<DCArray<Vector2>>(Symbol("LightBlocking LC")), nullptr);
    EXPECT_NE(rig.GetKeyValue<K7LightCinematicRigLOD>(Symbol("CinRig - LOD Active")), nullptr);

    // A key of another type is replaced by the registered type and default;
    // a changed value of the right type stays.
    env.SetKeyValue(kEnvironmentKeys[eEnv_Priority], 2.5f);
    // This key keeps its right type but gets a value other than the default, as the counterpart of
    // the priority, which is given a float where an integer belongs.
    env.SetKeyValue(kEnvironmentKeys[eEnv_FogDensity], 3.0f);
    // A folder of its own, so that the altered file does not replace the one checked above.
    restest::TempFolder other;
    const containertest::Bytes file = scripttest::FileOf(env);
    other.Write(kEnvironmentFile, std::string(file.begin(), file.end()));
    Ptr<ResourceConcreteLocation> modules =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<EnvModules>/"), other.Folder(), false);
    ASSERT_TRUE(modules);
    // Finds the altered file in place and has to merge with it: keys of the right type keep their
    // value and the others are made anew.
    WriteEnvironmentFile(modules.get());
    PropertySet merged;
    ASSERT_TRUE(PropertyFiles::ReadSet(modules.get(), Symbol(kEnvironmentFile), merged));
    // The typed lookup returns null unless the stored value is an integer, so this proves the
    // change of type before the value is read. The old 2.5 must give way to the default 0 and not
    // be converted to 2.
    ASSERT_NE(merged.GetKeyValue<int32_t>(kEnvironmentKeys[eEnv_Priority]), nullptr);
    EXPECT_EQ(*merged.GetKeyValue<int32_t>(kEnvironmentKeys[eEnv_Priority]), 0);
    EXPECT_EQ(*merged.GetKeyValue<float>(kEnvironmentKeys[eEnv_FogDensity]), 3.0f);
}

TEST_F(LightModules, AMeshNamingTheRigJoinsItsMeshSetAndLeavesItWhenTheRigGoes) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"rig", kRigClass}}), nullptr);
    MeshLightServices* lights = RenderObject_Mesh::GetLightServices();
    ASSERT_NE(lights, nullptr);
    CinematicLightRig* rig = Rig("rig");
    SetKey("rig", "CinRig - Intensity EnvLight", 0.25f);
    SetKey("rig", "CinRig - Shadow Enable", true);
    {
        RenderObject_Mesh mesh{Ptr<Scene>(mpScene)};
        EXPECT_EQ(lights->FindRig(mpScene, Symbol("nothing"), &mesh), nullptr);
        // FindRig does more than look up: it also enters the mesh in the rig's set. The caller
        // stores the result in the mesh, and that pointer is how the mesh finds its way out again.
        mesh.mpLightRig = lights->FindRig(mpScene, Symbol("rig"), &mesh);
        ASSERT_EQ(mesh.mpLightRig, rig);
        EXPECT_EQ(rig->meshes.count(&mesh), 1u);
        // The rig's set is the scene's described instance: the mesh walks through it.
        ContainerInterface& described = rig->meshes;
        EXPECT_EQ(described.GetContainerClassDescription(), GetMetaClassDescription<SceneMeshSet>());
        ASSERT_EQ(described.GetNumElements(), 1);
        // An element of the set is itself a pointer to a mesh, and GetElement gives the element's
        // address, hence the double pointer.
        EXPECT_EQ(*static_cast<RenderObject_Mesh**>(described.GetElement(0)), &mesh);
        CinematicLightRigDesc desc;
        ASSERT_TRUE(lights->GetRigDescription(rig, desc));
        // Index 1 is the environment light intensity just set, and index 0 is the cinematic one,
        // still at its default of 1.
        EXPECT_EQ(desc.mIntensities[1], 0.25f);
        EXPECT_EQ(desc.mIntensities[0], 1.0f);
        EXPECT_EQ(desc.mFlags, CinematicLightRig::eFlag_ShadowEnable);
        // The mesh goes first: it leaves the set.
    }
    // The mesh ended with the block above. Had it stayed in the set, the rig would now hold the
    // address of a dead local.
    EXPECT_TRUE(rig->meshes.empty());
    // The opposite order: this mesh outlives the rig. The rig has to clear the mesh's pointer as
    // it goes, or the mesh would turn to a destroyed rig when it is itself destroyed.
    RenderObject_Mesh mesh{Ptr<Scene>(mpScene)};
    mesh.mpLightRig = lights->FindRig(mpScene, Symbol("rig"), &mesh);
    ASSERT_TRUE(scenetest::Find("rig")->GetNode()->RemoveObjData<CinematicLightRig>(Symbol()));
    EXPECT_EQ(mesh.mpLightRig, nullptr) << "the rig that went told its mesh";
    EXPECT_EQ(Manager()->cinematicLightRigs.GetCount(), 0);
}

}  // namespace
}  // namespace lightmodules_test

#ifdef QV_QVMETA_CONVERT

namespace lightmodules_test {
namespace {

// The room of the end-to-end test: a light-probe volume, the cinematic light
// "CinKey" and a rig naming it as its key light.
std::unique_ptr<Scene> MakeRigRoom() {
    auto scene = std::make_unique<Scene>();
    scene->mName = "lightrig.scene";
    scene->AddAgentInfo(String("lightrig.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
    scene->AddAgentInfo(String("volume"), scripttest::NamedSet(kProbeClass));
    scene->AddAgentInfo(String("CinKey"), scripttest::NamedSet(kCinLightClass));
    Scene::AgentInfo* rig = scene->AddAgentInfo(String("rig"), scripttest::NamedSet(kRigClass));
    // Stored with the scene's own properties for the agent, so the name comes in with the scene
    // file and the opened rig finds its light without any key being set by the test.
    rig->mAgentSceneProps.SetKeyValue(Symbol("CinRig - Light Agent Key"), Symbol("CinKey"));
    return scene;
}

// What the mesh's BufferLightCin block is filled from, through the light
// services the lighting area installs: the rig's intensities and flags, and
// each slot's light (the key light with its values; the fill light, which
// is disabled; no rim light, none of that name). The slot's light turns into
// what the filler reads: its dimmer the intensity scale, its shadow
// intensity and trace length the two shadow terms, its ambient-occlusion
// participation the kind. The rig's own routine shapes the features.
TEST_F(LightModules, TheLightServicesDescribeTheRigsLightsForTheMeshesBlock) {
    ASSERT_NE(Open({{"CinKey", kCinLightClass}, {"CinFill", kCinLightClass}, {"rig", kRigClass}}), nullptr);
    MeshLightServices* lights = RenderObject_Mesh::GetLightServices();
    ASSERT_NE(lights, nullptr);
    CinematicLightRig* rig = Rig("rig");
    ASSERT_NE(rig, nullptr);
    SetKey("rig", "CinRig - Light Agent Key", Symbol("CinKey"));
    SetKey("rig", "CinRig - Light Agent Fill", Symbol("CinFill"));
    SetKey("rig", "CinRig - Light Agent Rim", Symbol("nobody"));
    SetKey("rig", "CinRig - Intensity CinLight", 0.75f);
    // Zero, and not merely a lower value, because it is the case in which the rig takes bits out
    // of the lighting mask checked at the end.
    SetKey("rig", "CinRig - Intensity EnvLight", 0.0f);
    SetKey("rig", "CinRig - Enlighten Intensity", 2.0f);
    SetKey("rig", "CinRig - Enlighten Saturation", 0.5f);
    SetKey("rig", "CinRig - Shadow Enable", true);
    SetKey("CinKey", "CinLight - Color", Color{1.0f, 0.5f, 0.25f, 1.0f});
    SetKey("CinKey", "CinLight - Intensity", 2.0f);
    SetKey("CinKey", "CinLight - Dimmer", 0.5f);
    SetKey("CinKey", "CinLight - Intensity Diffuse", 0.8f);
    SetKey("CinKey", "CinLight - Intensity Specular", 0.3f);
    SetKey("CinKey", "CinLight - Wrap", 0.25f);
    SetKey("CinKey", "CinLight - Shadow Intensity", 0.6f);
    SetKey("CinKey", "CinLight - Shadow Trace Length", 0.4f);
    SetKey("CinKey", "CinLight - HBAO Participation Type", EnumHBAOParticipationType(1));
    SetKey("CinFill", "CinLight - Enabled", false);
    Place("CinKey", Vector3(), Quaternion(Vector3(0, 1, 0), 0.5f));

    CinematicLightRigDesc desc;
    // A mesh without a rig passes null; the answer is false, and the description is not to be
    // used.
    EXPECT_FALSE(lights->GetRigDescription(nullptr, desc)) << "no rig";
    ASSERT_TRUE(lights->GetRigDescription(rig, desc));
    EXPECT_EQ(desc.mIntensities[0], 0.75f);
    EXPECT_EQ(desc.mIntensities[1], 0.0f);
    EXPECT_EQ(desc.mEnlightenIntensity, 2.0f);
    EXPECT_EQ(desc.mEnlightenSaturation, 0.5f);
    EXPECT_EQ(desc.mFlags, CinematicLightRig::eFlag_ShadowEnable);
    const CinematicLight* key = CinLight("CinKey");
    const LightInstanceParams& k = desc.mLights[0];
    // The values given to CinKey are nearly all different from one another, so two fields filled
    // from each other's keys would be noticed.
    EXPECT_TRUE(k.mbEnabled);
    EXPECT_EQ(k.mKind, 1) << "forced into the ambient occlusion";
    EXPECT_TRUE(k.mDirection == key->direction);
    EXPECT_TRUE((k.mColor == Color{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(k.mIntensity, 2.0f);
    EXPECT_EQ(k.mIntensityScale, 0.5f);
    EXPECT_EQ(k.mDiffuseIntensity, 0.8f);
    EXPECT_EQ(k.mSpecularIntensity, 0.3f);
    EXPECT_EQ(k.mWrap, 0.25f);
    EXPECT_EQ(k.mShadowIntensity, 0.6f);
    // The shadow intensity arrives twice, as a field of its own and as the first shadow term; the
    // trace length is the second term.
    EXPECT_EQ(k.mShadowTerms[0], 0.6f);
    EXPECT_EQ(k.mShadowTerms[1], 0.4f);
    EXPECT_FALSE(desc.mLights[1].mbEnabled) << "the fill light is disabled";
    EXPECT_FALSE(desc.mLights[2].mbEnabled) << "no rim light";
    // The block of that description at High: the key light's colour is
    // the rig's 0.75 x 2 x 0.5 of the linear colour, towards the light.
    desc.mMode = 0;
    // Filled with -1 so that a zero found later was written by the filler and was not there
    // before.
    std::vector<float> block(40, -1.0f);
    FillBufferLightCinParameters(block.data(), nullptr, 0, desc);
    EXPECT_NEAR(block[0], 0.75f, 1e-5f);
    // The colour is made linear with the power 2.2 before it is scaled: green 0.5 becomes about
    // 0.218, and times 0.75 that is about 0.163. Red is 1 and stays 1, so it shows the scale
    // alone.
    EXPECT_NEAR(block[1], 0.75f * std::pow(0.5f, 2.2f), 1e-5f);
    // The light's direction points away from it, so the sign is reversed in the block.
    EXPECT_NEAR(block[8], -key->direction.x, 1e-6f);
    EXPECT_EQ(block[11], 1.0f);
    // The key light takes the first twelve words. The 24 after it belong to the disabled fill
    // light and the absent rim light and must be written as zeros, not skipped.
    for (int w = 12; w < 36; ++w) EXPECT_EQ(block[size_t(w)], 0.0f) << "word " << w;

    // The features, as the rig's own routine gives them.
    uint32_t features = 0, allowed = 0xFF, expectedFeatures = 0, expectedAllowed = 0xFF;
    // The rig's own routine and the service start from the same values, so equal results show that
    // the service adds nothing of its own. The fixed numbers afterwards make sure that the two are
    // not merely wrong in the same way.
    rig->ApplyToMaterialFlags(expectedFeatures, expectedAllowed);
    lights->ApplyRigToMaterialFlags(rig, features, allowed);
    EXPECT_EQ(features, expectedFeatures);
    EXPECT_EQ(allowed, expectedAllowed);
    EXPECT_EQ(features, 0x10u);
    EXPECT_EQ(allowed, 0xD7u);
}

TEST_F(LightModules, ARoomOpenedFromItsTextHasOneManagerHoldingItsModules) {
    // The committed text is what the engine writes for the room.
    std::unique_ptr<Scene> room = MakeRigRoom();
    MetaClassDescription* sceneType = GetMetaClassDescription<Scene>();
    // The room is built in code and turned into text, so the stored file can be checked against
    // what the engine writes today.
    const std::string json = demodata::JsonOf(room.get(), sceneType);
    ASSERT_FALSE(json.empty());
    const char* data = std::getenv("QV_TEST_DATA");
    // The path below is built from this pointer, and making a string from null is undefined, so
    // the test stops here if the variable is not set.
    ASSERT_NE(data, nullptr) << "CTest sets QV_TEST_DATA";
    const std::string source = std::string(data) + "/render/lighting/lightrig.scene.json";
    // The file is written before it is compared, so a run with this variable set compares the text
    // with itself and passes. A run without it is the one that tests the stored text.
    if (std::getenv("QV_WRITE_DEMO_DATA"))
        std::ofstream(source, std::ios::binary).write(json.data(), std::streamsize(json.size()));
    // Compared as a plain condition so that a difference reports the path and the hint instead of
    // printing both texts in full.
    EXPECT_TRUE(demodata::ReadText(source) == json)
        << source << " differs (QV_WRITE_DEMO_DATA=1 rewrites it)";
    // The room made in code ends here, so the scene opened below, which has the same name and
    // agents, comes from the converted file alone.
    room.reset();

    ASSERT_EQ(demodata::Convert(source, std::string(folder.Folder().c_str()) + "lightrig.scene"), 0);
    // The converted file was put in the folder after the folder had been registered, so the
    // directory listing has to be renewed before the scene can be found by name.
    ResourceDirectory::RefreshAll();
    mpScene = AddNow("lightrig.scene");
    ASSERT_NE(mpScene, nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->lightProbes.GetCount(), 1);
    ASSERT_EQ(manager->cinematicLights.GetCount(), 1);
    ASSERT_EQ(manager->cinematicLightRigs.GetCount(), 1);
    CinematicLight* key = CinLight("CinKey");
    CinematicLightRig* rig = Rig("rig");
    EXPECT_EQ(manager->cinematicLights.GetHead(), key);
    EXPECT_EQ(manager->cinematicLightRigs.GetHead(), rig);
    // The rig learned the name from the file, so this covers the whole way from text to scene file
    // to property to lookup. It also enters the rig in the light's list, which the turn below
    // relies on.
    EXPECT_EQ(rig->GetLight(0), key) << "slot 0 answers CinKey";

    // Opening the scene and looking the light up may have left a mark, so it is cleared before the
    // light is turned.
    rig->dirty = 0;
    Place("CinKey", Vector3(), Quaternion(Vector3(1, 0, 0), 0.5f));
    EXPECT_EQ(rig->dirty, 1u) << "turning the light marks the rig";

    RenderObject_Mesh mesh{Ptr<Scene>(mpScene)};
    mesh.mpLightRig = RenderObject_Mesh::GetLightServices()->FindRig(mpScene, Symbol("rig"), &mesh);
    ASSERT_EQ(mesh.mpLightRig, rig);
    EXPECT_EQ(rig->meshes.count(&mesh), 1u);
    // The rig is removed while the mesh still exists, so the mesh's pointer must be null before
    // the mesh itself ends.
    ASSERT_TRUE(scenetest::Find("rig")->GetNode()->RemoveObjData<CinematicLightRig>(Symbol()));
    EXPECT_EQ(mesh.mpLightRig, nullptr);
}

}  // namespace
}  // namespace lightmodules_test

#endif

// The scene light manager: made through the scene's slots, the baked data it
// copies, the indirect-lighting data it loads (through a stand-in runtime
// factory), its lists (appending, removal from any place, never-added
// modules), the environment lights by type and mobility, the selections told
// by group and the order in which destruction detaches every module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "render/lightmoduletest.h"

namespace lightmanager_test {
namespace {

using lightmoduletest::LightModuleScene;

// The log of detach calls in the order they happen. The module classes below append to it from
// DetachFromLightManager, and the destruction test has its selection handler write to it too. It
// is global, so it outlives a test and the fixture's SetUp has to empty it.
std::vector<std::string> gDetached;

// A module of any listed kind that records its detach and leaves the list.
template <class Base, class Remove>
class Recorded final : public Base {
public:
    // Remove is the type of a pointer to one of the manager's removal functions. Taking it as a
    // template argument lets the same class serve the kinds whose removal returns bool and those
    // whose removal returns nothing.
    Recorded(LightManager* manager, std::string name, Remove remove)
        : mpManager(manager), mName(std::move(name)), mRemove(remove) {}
    // The name is logged before the removal, and the manager pointer is cleared after it. A second
    // call would log the name again but leave the manager alone. A test can read the null pointer
    // afterwards as proof that the detach ran.
    void DetachFromLightManager() override {
        gDetached.push_back(mName);
        if (mpManager) (mpManager->*mRemove)(this);
        mpManager = nullptr;
    }
    LightManager* mpManager;
    std::string mName;
    Remove mRemove;
};

// Each instance carries the same name, "gi", so two of them in one list show which one a lookup by
// name prefers. Its detach calls the manager without a null check, so it must be given a real one.
class NamedSystem final : public EnlightenSystem {
public:
    explicit NamedSystem(LightManager* manager) : mpManager(manager) { SetName("gi"); }
    void DetachFromLightManager() override {
        gDetached.push_back("system");
        mpManager->RemoveEnlightenSystem(this);
    }
    LightManager* mpManager;
};

// An environment light reduced to what the manager sorts and announces by: type and mobility
// choose the list, and the group mask chooses the selections that are told. Tests that need more,
// such as a shadow type, set the field before adding the light.
class Light final : public EnvironmentLight {
public:
    Light(LightManager* manager, int32_t type, int32_t mobility, uint32_t groups) : mpManager(manager) {
        mType = type;
        mMobility = mobility;
        // The group set wraps a flags object that wraps the raw word, hence the two steps to reach
        // it.
        mGroups.mFlags.mFlags = groups;
    }
    void DetachFromLightManager() override {
        gDetached.push_back("light");
        mpManager->RemoveEnvironmentLight(this);
    }
    LightManager* mpManager;
};

// The indirect-lighting runtime as a stand-in: what it was asked to load and
// the magic and version its data holds.
class FakeFactory final : public IndirectLightingFactory {
public:
    // The magic and version are handed out even when the result is false. In the "no file" case
    // both are therefore right, and the false result alone has to make the manager refuse the
    // data.
    bool Load(const String& fileName, uint32_t& magic, int32_t& version) override {
        mLoaded.push_back(fileName.c_str());
        magic = mMagic;
        version = mVersion;
        return mbExists;
    }
    // Hands out the address of a member instead of allocating, so each call gives the same runtime
    // and the counter is what tells one creation from the next.
    RenderEnlighten* Create() override {
        ++mCreated;
        return &mRuntime;
    }
    // Counts and frees nothing, because the runtime is a member of this factory and goes with it.
    void Destroy(RenderEnlighten*) override { ++mDestroyed; }
    std::vector<std::string> mLoaded;
    uint32_t mMagic = LightManager::kEnlightenMagic;
    int32_t mVersion = LightManager::kEnlightenVersion;
    bool mbExists = true;
    int32_t mCreated = 0, mDestroyed = 0;
    // An empty runtime: what asks the scene's runtime finds no system.
    RenderEnlightenScene mRuntime;
};

// Which selection was told of which light, in the order of the calls. The handler's callback
// captures nothing, so it needs a global to write to.
std::vector<std::pair<ObjectLightSelection*, EnvironmentLight*>> gTold;

class LightManagers : public LightModuleScene {
protected:
    // Runs for each test on a new fixture, so the factory's counters start at zero and its magic
    // and version at the manager's own constants. Both global logs are emptied, and the factory is
    // registered before any scene is opened.
    void SetUp() override {
        LightModuleScene::SetUp();
        gDetached.clear();
        gTold.clear();
        LightManager::SetIndirectLightingFactory(&mFactory);
    }
    FakeFactory mFactory;
};

TEST_F(LightManagers, ASceneLoadsItsIndirectLightingDataOnlyWithASystemModule) {
    ASSERT_NE(Open({}), nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr) << "the scene makes its manager as it opens";
    EXPECT_EQ(manager, SceneRender::GetLightManager(mpScene));
    EXPECT_TRUE(mFactory.mLoaded.empty()) << "no system: never tried";

    // The load below depends on a system being listed: with none, opening the scene asked the
    // factory for nothing. The system is a local of the test and has to leave the list before the
    // test ends.
    NamedSystem system(manager);
    manager->AddEnlightenSystem(&system);
    EXPECT_EQ(manager->FindEnlightenSystem(String("gi")), &system);
    EXPECT_EQ(manager->FindEnlightenSystem(String("other")), nullptr);
    // The first row is the one that is kept. Each of the others changes a single thing from it,
    // the version, the magic or the file's presence, so a failure points at one condition.
    const struct {
        const char* what;
        bool exists;
        uint32_t magic;
        int32_t version;
        bool kept;
    } cases[] = {
        {"current data", true, LightManager::kEnlightenMagic, 2, true},
        {"version 1", true, LightManager::kEnlightenMagic, 1, false},
        {"another magic", true, 0x12345678u, 2, false},
        {"no file", false, LightManager::kEnlightenMagic, 2, false},
    };
    for (const auto& c : cases) {
        // Emptied for each row so that the size of 1 below counts this row's first load alone.
        mFactory.mLoaded.clear();
        mFactory.mbExists = c.exists;
        mFactory.mMagic = c.magic;
        mFactory.mVersion = c.version;
        SceneRender::LoadIndirectLighting(mpScene);
        ASSERT_EQ(mFactory.mLoaded.size(), 1u) << c.what;
        EXPECT_EQ(mFactory.mLoaded[0], "room.enl") << c.what;
        EXPECT_EQ(manager->GetRenderEnlighten() != nullptr, c.kept) << c.what;
        // This call loads a second time, directly on the manager instead of through the scene, so
        // each row makes two loads and both must come to the same answer.
        EXPECT_EQ(manager->LoadEnlightenData(), c.kept) << c.what;
    }
    // The first row creates a runtime in each of its two loads, and the second load destroys the
    // first runtime. The "version 1" row then destroys the runtime still held and creates none.
    // The last two rows hold nothing to destroy, which gives 2 created and 2 destroyed.
    EXPECT_EQ(mFactory.mCreated, 2);
    EXPECT_EQ(mFactory.mDestroyed, 2) << "each load first lets the runtime held go";
    manager->RemoveEnlightenSystem(&system);

    // Without a registered runtime nothing loads.
    LightManager::SetIndirectLightingFactory(nullptr);
    // The system is listed again so that the missing factory, and not an empty list, is the reason
    // for the false result.
    manager->AddEnlightenSystem(&system);
    EXPECT_FALSE(manager->LoadEnlightenData());
    manager->RemoveEnlightenSystem(&system);
}

TEST_F(LightManagers, IndirectLightingListsTakeTheNewestFirstAndRemoveFromAnyPlaceAndIgnoreStrangers) {
    ASSERT_NE(Open({}), nullptr);
    LightManager* m = Manager();
    using Cubemap = Recorded<EnlightenCubemap, bool (LightManager::*)(EnlightenCubemap*)>;
    // The stranger has the same manager pointer as the others but is never added, so the list
    // itself has to notice that it is not a member.
    Cubemap a(m, "a", &LightManager::RemoveCubemap), b(m, "b", &LightManager::RemoveCubemap),
        c(m, "c", &LightManager::RemoveCubemap), stranger(m, "x", &LightManager::RemoveCubemap);
    // A list of one is the case where removal has to reset head, tail and count together; a
    // pointer left behind would lead to a module that is no longer listed.
    m->AddCubemap(&a);
    EXPECT_TRUE(m->RemoveCubemap(&a));
    EXPECT_EQ(m->cubemaps.GetCount(), 0);
    EXPECT_EQ(m->cubemaps.GetHead(), nullptr);
    EXPECT_EQ(m->cubemaps.GetTail(), nullptr);

    // Each one goes in at the front, so the list now reads c, b, a.
    for (Cubemap* cubemap : {&a, &b, &c})
        m->AddCubemap(cubemap);
    EXPECT_EQ(m->cubemaps.GetHead(), &c) << "the newest at the front";
    EXPECT_EQ(m->cubemaps.GetTail(), &a);
    EXPECT_FALSE(m->RemoveCubemap(&stranger));
    EXPECT_EQ(m->cubemaps.GetCount(), 3);
    // b sits in the middle, so its two neighbours must be joined: after this c is followed
    // directly by a. The second removal of b then has to fail and leave the count at 2.
    EXPECT_TRUE(m->RemoveCubemap(&b));
    EXPECT_EQ((LinkedList<EnlightenCubemap, 0>::Next(&c)), &a);
    EXPECT_FALSE(m->RemoveCubemap(&b)) << "removed twice";
    EXPECT_EQ(m->cubemaps.GetCount(), 2);
    // Takes the head away, which moves the head to a; removing a then empties the list.
    EXPECT_TRUE(m->RemoveCubemap(&c));
    EXPECT_EQ(m->cubemaps.GetHead(), &a);
    EXPECT_TRUE(m->RemoveCubemap(&a));

    // Every kind takes the newest first, and a name finds the newest system
    // of that name.
    using Probe = Recorded<EnlightenProbeVolume, bool (LightManager::*)(EnlightenProbeVolume*)>;
    using Auto = Recorded<EnlightenAutoProbeVolume, bool (LightManager::*)(EnlightenAutoProbeVolume*)>;
    using Adaptive = Recorded<EnlightenAdaptiveProbeVolume, bool (LightManager::*)(EnlightenAdaptiveProbeVolume*)>;
    Probe p1(m, "p1", &LightManager::RemoveProbeVolume), p2(m, "p2", &LightManager::RemoveProbeVolume);
    Auto a1(m, "a1", &LightManager::RemoveAutoProbeVolume), a2(m, "a2", &LightManager::RemoveAutoProbeVolume);
    Adaptive d1(m, "d1", &LightManager::RemoveAdaptiveProbeVolume),
        d2(m, "d2", &LightManager::RemoveAdaptiveProbeVolume);
    // Both systems answer to "gi", so the lookup further down has two matches to choose from.
    NamedSystem s1(m), s2(m);
    m->AddProbeVolume(&p1);
    m->AddProbeVolume(&p2);
    m->AddAutoProbeVolume(&a1);
    m->AddAutoProbeVolume(&a2);
    m->AddAdaptiveProbeVolume(&d1);
    m->AddAdaptiveProbeVolume(&d2);
    m->AddEnlightenSystem(&s1);
    m->AddEnlightenSystem(&s2);
    EXPECT_EQ(m->probeVolumes.GetHead(), &p2);
    EXPECT_EQ(m->autoProbeVolumes.GetHead(), &a2);
    EXPECT_EQ(m->adaptiveProbeVolumes.GetHead(), &d2);
    EXPECT_EQ(m->enlightenSystems.GetHead(), &s2);
    EXPECT_EQ(m->GetEnlightenSystemCount(), 2);
    EXPECT_EQ(m->FindEnlightenSystem(String("gi")), &s2);
    // The modules are locals and must be out of the lists before they are destroyed. The loops
    // start with the older one, so p1 leaves from the tail while p2 is still at the head, a place
    // the cubemap steps above did not cover.
    for (Probe* p : {&p1, &p2}) m->RemoveProbeVolume(p);
    for (Auto* p : {&a1, &a2}) m->RemoveAutoProbeVolume(p);
    for (Adaptive* p : {&d1, &d2}) m->RemoveAdaptiveProbeVolume(p);
    for (NamedSystem* p : {&s1, &s2}) m->RemoveEnlightenSystem(p);
}

TEST_F(LightManagers, EnvironmentLightsGoToTheListOfTheirTypeAndMobility) {
    ASSERT_NE(Open({}), nullptr);
    LightManager* m = Manager();
    // A null list means the light must be listed nowhere. Point and spot lights are spread over
    // three lists by mobility, static 0, stationary 1 and moveable 2, and are the ones that count
    // as local. The directional and ambient types go to one list each whatever their mobility: the
    // stationary key light and the moveable directional ambient light show that.
    const struct {
        const char* what;
        int32_t type, mobility;
        LinkedList<EnvironmentLight, 0>* list;
        int32_t local;
    } cases[] = {
        {"static point", eLightEnvType_Point, eLightEnvMobility_Static, &m->localLights[0], 1},
        {"stationary spot", eLightEnvType_Spot, eLightEnvMobility_Stationary, &m->localLights[1], 1},
        {"moveable point", eLightEnvType_Point, eLightEnvMobility_Moveable, &m->localLights[2], 1},
        {"directional key", eLightEnvType_DirectionalKey, eLightEnvMobility_Stationary, &m->directionalLights,
         0},
        {"ambient", eLightEnvType_Ambient, eLightEnvMobility_Static, &m->ambientLights, 0},
        {"directional ambient", eLightEnvType_DirectionalAmbient, eLightEnvMobility_Moveable,
         &m->ambientLights, 0},
        {"negative type", -1, eLightEnvMobility_Static, nullptr, 0},
    };
    for (const auto& c : cases) {
        // A new light for each row, so no list link or remembered place carries over from the row
        // before.
        Light light(m, c.type, c.mobility, 0);
        m->AddEnvironmentLight(&light);
        EXPECT_EQ(m->localLightCount, c.local) << c.what;
        if (c.list) {
            EXPECT_EQ(c.list->GetHead(), &light) << c.what;
        }
        // Adding up all five lists catches a light that was put in a second list besides the
        // expected one, which the check of the head alone would miss.
        int32_t listed = 0;
        for (auto* list : {&m->localLights[0], &m->localLights[1], &m->localLights[2], &m->directionalLights,
                           &m->ambientLights})
            listed += list->GetCount();
        EXPECT_EQ(listed, c.list ? 1 : 0) << c.what;
        // A light whose mobility changed still leaves the list it is in.
        light.mMobility = eLightEnvMobility_Moveable;
        // Removal may not work the list out from the current mobility. The static point light was
        // put in localLights[0] but now says moveable, so such a removal would search
        // localLights[2] and leave both the entry and the local count behind. For the negative
        // type, removing a light that was never listed must leave the count at 0.
        m->RemoveEnvironmentLight(&light);
        EXPECT_EQ(m->localLightCount, 0) << c.what;
        if (c.list) {
            EXPECT_EQ(c.list->GetCount(), 0) << c.what;
        }
    }
}

TEST_F(LightManagers, ALightTellsTheSelectionsOfItsGroupsOnly) {
    ASSERT_NE(Open({}), nullptr);
    LightManager* m = Manager();
    LightSelectionHandler handler;
    handler.mpOnLightChanged = [](ObjectLightSelection* s, EnvironmentLight* l) { gTold.emplace_back(s, l); };
    LightManager::SetSelectionHandler(&handler);
    // One selection for each of the groups 0 to 7, attached under its own index, so that
    // selections[g] stands for bit g of a light's mask.
    ObjectLightSelection selections[8];
    for (int32_t g = 0; g < 8; ++g)
        m->AttachSelection(&selections[g], g);
    // Attached under group 8, one past the groups that are served. The second and third masks both
    // set bit 8, and still this selection must not appear among those told.
    ObjectLightSelection outside;
    m->AttachSelection(&outside, 8);
    // Mask 0x9 has bits 0 and 3, so selections 0 and 3 are told. Mask 0xFFFFFF00 sets bits 8 to 31
    // and reaches nobody. In 0x80 | 0x100, bit 7 is heard and bit 8 is not.
    const struct {
        uint32_t mask;
        std::vector<int32_t> told;
    } cases[] = {{0x9u, {0, 3}}, {0xFFFFFF00u, {}}, {0x80u | 0x100u, {7}}};
    for (const auto& c : cases) {
        gTold.clear();
        Light light(m, eLightEnvType_Point, eLightEnvMobility_Stationary, c.mask);
        m->AddEnvironmentLight(&light);  // announced as it is listed
        m->NotifySelectionsOfLight(&light);
        // Adding the light announces it once and the explicit call tells the same selections
        // again, hence twice the number: mask 0x9 gives four entries. The loop below looks at the
        // first half, the announcement made while adding.
        ASSERT_EQ(gTold.size(), c.told.size() * 2) << std::hex << c.mask;
        for (size_t i = 0; i < c.told.size(); ++i) {
            EXPECT_EQ(gTold[i].first, &selections[c.told[i]]);
            EXPECT_EQ(gTold[i].second, &light);
        }
        // The light is local to the pass and must leave the manager before it ends. The log is
        // cleared at the top of the next pass, so nothing logged here can count there.
        m->RemoveEnvironmentLight(&light);
    }
    // A detached selection hears nothing more.
    gTold.clear();
    m->DetachSelection(&selections[0]);
    // Its one group is that of the selection just detached, so an empty log shows that the detach
    // took effect.
    Light light(m, eLightEnvType_Ambient, eLightEnvMobility_Static, 0x1);
    m->NotifySelectionsOfLight(&light);
    EXPECT_TRUE(gTold.empty());
}

TEST_F(LightManagers, TheBakedDataIsCopiedOnlyFromAPropertyOfItsType) {
    ASSERT_NE(Open({}), nullptr);
    // The manager reads its baked data from the scene agent's properties when it is constructed.
    // Each state of the property below is therefore checked with a manager made after the value
    // was set.
    PropertySet* props = mpScene->GetSceneAgent()->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    K7LightSceneInternalData baked;
    baked.mStationaryLightCount = 3;
    baked.mBakeVersion = 7;
    // A page inside the list of quality entry 2 checks that nested arrays are copied too, and not
    // just the plain counters.
    baked.mEntryForQuality[2].mLightmapPages.AddDefault()->mFlags = Flags(0x5);
    props->SetKeyValue(LightManager::kInternalDataKey, baked);
    {
        // A manager of its own beside the one the scene made, ended with this block before the
        // property is changed.
        LightManager manager(mpScene);
        EXPECT_EQ(manager.GetInternalData().mStationaryLightCount, 3u);
        EXPECT_EQ(manager.GetInternalData().mBakeVersion, 7u);
        ASSERT_EQ(manager.GetInternalData().mEntryForQuality[2].mLightmapPages.GetSize(), 1);
        EXPECT_EQ(manager.GetInternalData().mEntryForQuality[2].mLightmapPages[0].mFlags.mFlags, 0x5u);
        EXPECT_EQ(manager.lightsBufferLOD, 4);
    }
    // The same key now holds a float. The manager made next must treat it as absent and keep an
    // empty record, with no lights and no pages, instead of reading the float as one.
    props->SetKeyValue(LightManager::kInternalDataKey, 12.0f);
    LightManager manager(mpScene);
    EXPECT_EQ(manager.GetInternalData().mStationaryLightCount, 0u);
    EXPECT_EQ(manager.GetInternalData().mEntryForQuality[2].mLightmapPages.GetSize(), 0);
}

TEST_F(LightManagers, TheLightDumpMakesTheShadowRecordsOfShadowedLocalLightsOnly) {
    ASSERT_NE(Open({}), nullptr);
    LightManager* m = Manager();
    // A record is expected where the light is a point or spot light and its shadow type is not
    // None. The mobility plays no part, and the key light has a shadow type but is not local, so
    // it gets none.
    const struct {
        const char* what;
        int32_t type, mobility, shadowType;
        bool record;
    } cases[] = {
        {"shadowed static point", eLightEnvType_Point, eLightEnvMobility_Static, eLightEnvShadowType_PerLight,
         true},
        {"shadowed stationary spot", eLightEnvType_Spot, eLightEnvMobility_Stationary,
         eLightEnvShadowType_Modulated, true},
        {"shadowed moveable spot", eLightEnvType_Spot, eLightEnvMobility_Moveable, eLightEnvShadowType_PerLight,
         true},
        {"unshadowed point", eLightEnvType_Point, eLightEnvMobility_Moveable, eLightEnvShadowType_None, false},
        {"shadowed key light", eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable,
         eLightEnvShadowType_PerLight, false},
    };
    // The manager's list refers to the lights by address. Holding each one through a pointer keeps
    // that address fixed while the vector grows.
    std::vector<std::unique_ptr<Light>> lights;
    for (const auto& c : cases) {
        lights.push_back(std::make_unique<Light>(m, c.type, c.mobility, 0));
        lights.back()->mShadowType = c.shadowType;
        m->AddEnvironmentLight(lights.back().get());
    }
    // The script's dump, for the bottom scene, reaches the manager through the scene's slot.
    ASSERT_EQ(Scene::GetBottomScene(), mpScene);
    LuaScene::BindScriptFunctions();
    // select('#', ...) counts the returned values, so the script function has to return nothing at
    // all; a single nil would count as 1 and fail.
    scenetest::ExpectLuaTrue(L, "return select('#', DbgSceneDumpLightInfo()) == 0");
    for (size_t i = 0; i < lights.size(); ++i) {
        // Read after the dump, which is the step that makes the records. lights and cases were
        // filled in the same order, so index i means the same light in both.
        EXPECT_EQ(lights[i]->HasShadowState(), cases[i].record) << cases[i].what;
        m->RemoveEnvironmentLight(lights[i].get());
    }
}

TEST_F(LightManagers, DestructionDetachesEveryModuleInItsOrder) {
    ASSERT_NE(Open({}), nullptr);
    // A second manager for the scene, owned by the test, so that its destruction can be started at
    // a chosen moment and the log read afterwards. The raw pointer m is valid until the reset
    // below.
    auto manager = std::make_unique<LightManager>(mpScene);
    LightManager* m = manager.get();
    LightSelectionHandler handler;
    // Selections have no virtual detach of their own in this test; the handler is what puts them
    // in the log.
    handler.mpDetach = [](ObjectLightSelection*) { gDetached.push_back("selection"); };
    LightManager::SetSelectionHandler(&handler);
    ObjectLightSelection selection;
    m->AttachSelection(&selection, 2);
    Recorded<EnlightenProbeVolume, bool (LightManager::*)(EnlightenProbeVolume*)> volume(
        m, "probe volume", &LightManager::RemoveProbeVolume);
    Recorded<EnlightenAutoProbeVolume, bool (LightManager::*)(EnlightenAutoProbeVolume*)> autoVolume(
        m, "auto volume", &LightManager::RemoveAutoProbeVolume);
    Recorded<EnlightenAdaptiveProbeVolume, bool (LightManager::*)(EnlightenAdaptiveProbeVolume*)> adaptive(
        m, "adaptive volume", &LightManager::RemoveAdaptiveProbeVolume);
    Recorded<EnlightenCubemap, bool (LightManager::*)(EnlightenCubemap*)> cubemap(
        m, "cubemap", &LightManager::RemoveCubemap);
    // A second module of one kind, added after the first. New entries go to the front of their
    // list, so finding "cubemap" before "later cubemap" shows that destruction works from the
    // tail.
    Recorded<EnlightenCubemap, bool (LightManager::*)(EnlightenCubemap*)> laterCubemap(
        m, "later cubemap", &LightManager::RemoveCubemap);
    NamedSystem system(m);
    Recorded<Environment, void (LightManager::*)(Environment*)> environment(m, "environment",
                                                                            &LightManager::RemoveEnvironment);
    Recorded<EnvironmentLightGroup, void (LightManager::*)(EnvironmentLightGroup*)> group(
        m, "light group", &LightManager::RemoveEnvironmentLightGroup);
    Light light(m, eLightEnvType_Spot, eLightEnvMobility_Moveable, 0);
    // Added in an order of their own: the order of destruction is the manager's.
    m->AddEnvironment(&environment);
    m->AddEnvironmentLight(&light);
    m->AddEnvironmentLightGroup(&group);
    m->AddEnlightenSystem(&system);
    m->AddCubemap(&cubemap);
    m->AddCubemap(&laterCubemap);
    m->AddAdaptiveProbeVolume(&adaptive);
    m->AddAutoProbeVolume(&autoVolume);
    m->AddProbeVolume(&volume);
    // Each module removes itself from the manager while the manager is being destroyed, so the
    // lists shrink during the walk and the removal functions must still work at that point.
    manager.reset();
    // Within a kind the oldest goes first.
    const std::vector<std::string> expected = {"selection",     "probe volume", "auto volume",  "adaptive volume",
                                               "cubemap",       "later cubemap", "system",      "light group",
                                               "environment",   "light"};
    // The environment and the light were added first and second but come last here, which shows
    // that the order is not that of adding.
    EXPECT_EQ(gDetached, expected);
    // The module cleared its pointer in its own detach, so it does not keep the address of the
    // destroyed manager.
    EXPECT_EQ(volume.mpManager, nullptr);
}

}  // namespace
}  // namespace lightmanager_test

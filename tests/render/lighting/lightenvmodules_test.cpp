// The environment and indirect-lighting agent modules: made only for agents
// that inherit their files (at any depth), their files' keys and defaults,
// the environment's flag bits, the light group's intensity, the tile (the
// search above a node, its dirty marks, its matrices, what detaching
// leaves), the GI volumes and systems in the light manager's lists, the
// manager going first, and the copies that start detached.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "render/lightmoduletest.h"

namespace lightenvmodules_test {
namespace {

using namespace EnvironmentKeys;
using lightmoduletest::LightModuleScene;

// One row per module. SetUp reads file and write to produce the prop files, while TearDown and
// HasModule work from the routine name.
struct ModuleFile {
    const char* file;
    void (*write)(ResourceConcreteLocation*);
    // The name under which the engine registers the setup routine. It has to match a branch of
    // HasModule, because that function selects the lookup by comparing this text.
    const char* routine;
    AgentModules::SetupRoutine setup;
};

// The rows drive the fixture and the inheritance test. A row added here gets its module file, its
// direct and deep class files and an inheritance check without further code, but it needs a branch
// in HasModule too: without one the lookup answers false and the "direct" and "deep" expectations
// fail.
const ModuleFile kModules[] = {
    {EnvironmentKeys::kTileFile, &EnvironmentTile::CreateDefaultPropFile, "EnvironmentTile",
     &EnvironmentTile::CreateForAgent},
    {EnvironmentKeys::kEnvironmentFile, &Environment::CreateDefaultPropFile, "Environment",
     &Environment::CreateForAgent},
    {EnvironmentKeys::kLightGroupFile, &EnvironmentLightGroup::CreateDefaultPropFile, "EnvironmentLightGroup",
     &EnvironmentLightGroup::CreateForAgent},
    {EnlightenModule::kModuleFile, &EnlightenModule::CreateDefaultPropFile, "EnlightenModule",
     &EnlightenModule::SetupAgent},
    {EnlightenProbeVolume::kModuleFile, &EnlightenProbeVolume::CreateDefaultPropFile, "EnlightenProbeVolume",
     &EnlightenProbeVolume::SetupAgent},
    {EnlightenAutoProbeVolume::kModuleFile, &EnlightenAutoProbeVolume::CreateDefaultPropFile,
     "EnlightenAutoProbeVolume", &EnlightenAutoProbeVolume::SetupAgent},
    {EnlightenAdaptiveProbeVolume::kModuleFile, &EnlightenAdaptiveProbeVolume::CreateDefaultPropFile,
     "EnlightenAdaptiveProbeVolume", &EnlightenAdaptiveProbeVolume::SetupAgent},
    {EnlightenCubemap::kModuleFile, &EnlightenCubemap::CreateDefaultPropFile, "EnlightenCubemap",
     &EnlightenCubemap::SetupAgent},
    {EnlightenSystem::kModuleFile, &EnlightenSystem::CreateDefaultPropFile, "EnlightenSystem",
     &EnlightenSystem::SetupAgent},
};

// The class file of a module ("class_" + module file) inherits it; the
// "deep_" one inherits that class.
std::string ClassOf(const char* module) { return std::string("class_") + module; }
// Two levels of inheritance lie between an agent of this class and the module. For a module file
// m, "deep_m" has the parent "class_m", which has the parent m, so a setup that looked at direct
// parents alone would miss it.
std::string DeepClassOf(const char* module) { return std::string("deep_") + module; }

// A render object of the scene that counts its dirty marks.
class CountingObject final : public SceneRenderObject {
public:
    // Counts calls and does not pass them on to the base class, so repeated marks are not merged.
    // Flags accumulate while the level is overwritten: calls with (1, 2) and then (4, 0) would
    // leave mMarks 2, mFlags 5 and mLevel 0.
    void SetDirty(uint32_t flags, int32_t level) override {
        ++mMarks;
        mFlags |= flags;
        mLevel = level;
    }
    int32_t mMarks = 0;
    uint32_t mFlags = 0;
    int32_t mLevel = 0;
};

// Stands in for the indirect-lighting backend. Load reports failure and Create hands out no
// renderer, so scenes run without lighting data, and the load counter still shows whether the
// light manager asked for any.
class IndirectFactory final : public IndirectLightingFactory {
public:
    // The output parameters stay untouched, which fits the false result: a caller has nothing to
    // read from them.
    bool Load(const String&, uint32_t&, int32_t&) override {
        ++mLoads;
        return false;
    }
    RenderEnlighten* Create() override { return nullptr; }
    void Destroy(RenderEnlighten*) override {}
    int32_t mLoads = 0;
};

class LightEnvModules : public LightModuleScene {
protected:
    // Builds the prop files first and the module registry second, so that by the time a test opens
    // a scene both the classes and the routines that react to them are in place.
    void SetUp() override {
        LightModuleScene::SetUp();
        // For each module the real writer produces the module file, then a set whose one parent is
        // that file is stored as its class. The class holds no keys of its own, so whatever an
        // agent sees comes through inheritance.
        for (const ModuleFile& m : kModules) {
            m.write(location.get());
            PropertySet direct;
            direct.AddParent(scripttest::NamedSet(m.file));
            StoreSet(ClassOf(m.file).c_str(), direct);
        }
        // The first pass has stored every "class_" file, so each parent named here already exists
        // when its "deep_" file is stored.
        for (const ModuleFile& m : kModules) {
            PropertySet deep;
            deep.AddParent(scripttest::NamedSet(ClassOf(m.file).c_str()));
            StoreSet(DeepClassOf(m.file).c_str(), deep);
        }
        // A class with two module files as parents. One agent of this class receives both the
        // cubemap and the system, which lets tests check two modules sharing one node and one
        // property set.
        PropertySet both;
        both.AddParent(scripttest::NamedSet(EnlightenCubemap::kModuleFile));
        both.AddParent(scripttest::NamedSet(EnlightenSystem::kModuleFile));
        StoreSet("class_cubemapsystem.prop", both);
        // Restarts the agent-module registry so a test does not depend on what ran before it.
        // LightManager::Install comes after the restart because it brings in the engine's routines
        // for the modules in the table; the LightInstance routine is set by hand.
        AgentModules::Shutdown();
        AgentModules::Initialize();
        AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
        LightManager::Install();
        // The manager is given the address of a fixture member, and gtest builds a new fixture for
        // each test, so mLoads starts at 0 every time.
        LightManager::SetIndirectLightingFactory(&mFactory);
    }
    // The base class tears down first, while the routines and the tile finder are still installed.
    // Both are process-wide state, so they are then cleared to keep them out of the tests of other
    // fixtures.
    void TearDown() override {
        LightModuleScene::TearDown();
        for (const ModuleFile& m : kModules)
            AgentModules::SetSetupRoutine(m.routine, nullptr);
        EnvironmentTile::SetFinder(nullptr);
    }
    static Agent* A(const char* name) { return scenetest::Find(name); }
    static Node* NodeOf(const char* name) { return A(name)->GetNode(); }
    // The class file names of a module as Open takes them.
    const char* Direct(const char* module) { return Keep(ClassOf(module)); }
    // Returns a pointer into mNames, so it stays usable for the whole test, unlike a c_str() taken
    // from the temporary string that DeepClassOf returns.
    const char* Deep(const char* module) { return Keep(DeepClassOf(module)); }
    // Gives a built string the lifetime of the fixture so its characters can be passed as a const
    // char*. The pointer holds only as long as mNames does not reallocate: short strings keep
    // their characters inside the string object, and moving that object would leave the pointer
    // dangling. The constructor therefore reserves room up front.
    const char* Keep(std::string text) {
        mNames.push_back(std::move(text));
        return mNames.back().c_str();
    }
    std::vector<std::string> mNames{std::vector<std::string>()};
    IndirectFactory mFactory;

public:
    // Room for 64 names keeps the vector from growing. The largest user is the inheritance test,
    // which keeps three names (direct class, deep class, scene) for each of nine modules, 27 in
    // all. A test that needs more than 64 must raise this number, or pointers handed out earlier
    // become invalid.
    LightEnvModules() { mNames.reserve(64); }
};

// Maps a routine name to that module's own typed lookup, since the lookups are separate static
// functions with no common interface. The tile is the one found through the node; the others take
// the agent.
bool HasModule(const char* routine, Agent* agent) {
    const std::string r(routine);
    if (r == "EnvironmentTile") return EnvironmentTile::FindForNode(agent->GetNode()) != nullptr;
    if (r == "Environment") return Environment::FindForAgent(agent) != nullptr;
    if (r == "EnvironmentLightGroup") return EnvironmentLightGroup::FindForAgent(agent) != nullptr;
    if (r == "EnlightenModule") return EnlightenModule::FindForAgent(agent) != nullptr;
    if (r == "EnlightenProbeVolume") return EnlightenProbeVolume::FindForAgent(agent) != nullptr;
    if (r == "EnlightenAutoProbeVolume") return EnlightenAutoProbeVolume::FindForAgent(agent) != nullptr;
    if (r == "EnlightenAdaptiveProbeVolume")
        return EnlightenAdaptiveProbeVolume::FindForAgent(agent) != nullptr;
    if (r == "EnlightenCubemap") return EnlightenCubemap::FindForAgent(agent) != nullptr;
    if (r == "EnlightenSystem") return EnlightenSystem::FindForAgent(agent) != nullptr;
    // An unknown name counts as "no module", which makes the positive expectations fail for a
    // table row that has no branch above.
    return false;
}

TEST_F(LightEnvModules, EveryModuleComesOnlyThroughInheritanceAndAGrandparentCounts) {
    for (const ModuleFile& m : kModules) {
        SCOPED_TRACE(m.file);
        // Each round opens its own scene, named after the routine, with the same three agent
        // names.
        const std::string sceneName = std::string(m.routine) + ".scene";
        ASSERT_NE(
            Open({{"direct", Direct(m.file)}, {"deep", Deep(m.file)}, {"plain", scenetest::kPlainClassFile}},
                 Keep(sceneName)),
            nullptr);
        // The three agents differ only in their class: one level of inheritance, two levels, and
        // none. The plain agent shows that setup depends on the parents and does not run for
        // everyone.
        EXPECT_TRUE(HasModule(m.routine, A("direct")));
        EXPECT_TRUE(HasModule(m.routine, A("deep")));
        EXPECT_FALSE(HasModule(m.routine, A("plain")));
        // The agents are looked up by name, and the next round uses the same names, so the scene
        // must go before another is opened. Clearing mpScene keeps the fixture from holding a
        // pointer to the deleted scene, in the next round as well as in TearDown.
        Scene::RemoveAllScenes();
        mpScene = nullptr;
    }
    // The routines are the engine's, installed with the light manager.
    for (const char* writer :
         {"enlighten", "enlightenprobevolume", "enlightenautoprobevolume", "enlightenadaptiveprobevolume",
          "enlightencubemap", "enlightensystem", "environment", "env_tile", "env_lightgroup"})
        EXPECT_NE(DefaultModuleFiles::GetWriter(writer), nullptr) << writer;
}

TEST_F(LightEnvModules, TheIndirectLightingFilesHoldTheirKeysAndDefaults) {
    // SetUp writes only the files in kModules, and the tool file is not among them, so it is
    // written here before it is read back.
    EnlightenModule::CreateToolPropFile(location.get());
    // Each row names a file, the number of keys it stores, one of those keys and the type
    // description that key must have. The tool file appears twice because both of its keys are
    // checked.
    const struct {
        const char* file;
        int32_t keys;
        Symbol key;
        MetaClassDescription* type;
    } files[] = {
        {EnlightenModule::kModuleFile, 1, EnlightenModule::kPrimitiveSettingsKey,
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenPrimitiveSettings>()},
        {EnlightenProbeVolume::kModuleFile, 2, Symbol(0xEC718C1B9414D964ull),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenProbeVolumeSettings>()},
        {EnlightenAutoProbeVolume::kModuleFile, 2, Symbol(0x3ABC88039998DD88ull),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings>()},
        {EnlightenAdaptiveProbeVolume::kModuleFile, 2, Symbol(0xFF6CC7DDEE0F0158ull),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings>()},
        {EnlightenCubemap::kModuleFile, 2, Symbol(0x80FE8CA6872A775Aull),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenCubemapSettings>()},
        {EnlightenSystem::kModuleFile, 2, Symbol(0x57049AB0DDBD43DAull),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenSystemSettings>()},
        {EnlightenModule::kToolFile, 2, Symbol(0x665B6214B43DD198ull),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenBuildSettings>()},
        {EnlightenModule::kToolFile, 2, Symbol(0xEC2E1BE231F9C67Full),
         GetMetaClassDescription<EnlightenModuleRecords::EnlightenSettings>()},
    };
    for (const auto& f : files) {
        PropertySet stored;
        ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(f.file), stored)) << f.file;
        // Checking the count together with the key type catches a writer that adds a stray key as
        // well as one that drops or retypes a key.
        EXPECT_EQ(stored.GetNumKeys(false), f.keys) << f.file;
        EXPECT_EQ(stored.GetKeyType(f.key), f.type) << f.file;
        // Picks out the four volume files. The count drops the object module's file, which has one
        // key, and the name tests drop the tool and system files, which have two keys but no size.
        // Wrapping one side in std::string makes the comparison go by text; two const char* would
        // compare addresses.
        if (f.keys == 2 && f.file != std::string(EnlightenModule::kToolFile) &&
            f.file != std::string(EnlightenSystem::kModuleFile)) {
            const Vector3* size = stored.GetKeyValue<Vector3>(EnlightenVolume::kSizeKey);
            ASSERT_NE(size, nullptr) << f.file;
            EXPECT_TRUE(*size == Vector3(1, 1, 1)) << f.file;
        }
    }
    PropertySet system;
    // The system file's second key is its name. Its default, "Default", is the same text the
    // object module's settings use as their system id below, so an unedited object refers to an
    // unedited system.
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(EnlightenSystem::kModuleFile), system));
    ASSERT_NE(system.GetKeyValue<String>(EnlightenSystem::kNameKey), nullptr);
    EXPECT_EQ(*system.GetKeyValue<String>(EnlightenSystem::kNameKey), String("Default"));
    PropertySet object;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(EnlightenModule::kModuleFile), object));
    const auto* primitive = object.GetKeyValue<EnlightenModuleRecords::EnlightenPrimitiveSettings>(
        EnlightenModule::kPrimitiveSettingsKey);
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ(primitive->mSystemId, String("Default"));
    EXPECT_EQ(primitive->mEnlightenQuality.mVal, 5);

    // An edited value survives the merge of the writer.
    PropertySet edited;
    // Runs the writer over a file that already holds an edited value: read the default set, change
    // the size to (7, 8, 9), serialize it into another folder, and let CreateDefaultPropFile write
    // there.
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(EnlightenCubemap::kModuleFile), edited));
    edited.SetKeyValue(EnlightenVolume::kSizeKey, Vector3(7, 8, 9));
    restest::TempFolder other;
    const containertest::Bytes bytes = scripttest::FileOf(edited);
    other.Write(EnlightenCubemap::kModuleFile, std::string(bytes.begin(), bytes.end()));
    // A location of its own on the temporary folder keeps the edited file apart from the one SetUp
    // wrote. The folder object is declared earlier than this pointer, so it is destroyed later and
    // outlives the location.
    Ptr<ResourceConcreteLocation> modules =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<GIModules>/"), other.Folder(), false);
    ASSERT_TRUE(modules);
    EnlightenCubemap::CreateDefaultPropFile(modules.get());
    PropertySet merged;
    ASSERT_TRUE(PropertyFiles::ReadSet(modules.get(), Symbol(EnlightenCubemap::kModuleFile), merged));
    EXPECT_TRUE(*merged.GetKeyValue<Vector3>(EnlightenVolume::kSizeKey) == Vector3(7, 8, 9));
    // Still two keys: the merge neither duplicated the edited size nor lost the settings key.
    EXPECT_EQ(merged.GetNumKeys(false), 2);
}

TEST_F(LightEnvModules, TheEnvironmentKeepsItsFlagBitsAndValues) {
    ASSERT_NE(Open({{"env", Direct(kEnvironmentFile)}}), nullptr);
    Environment* env = Environment::FindForAgent(A("env"));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(Manager()->environments.GetHead(), env);
    // 0x70001 splits into 0x1 for enabled and 0x70000 for the three quality bits: 0x10000 high,
    // 0x20000 medium and 0x40000 low. The fog bit, 0x2, is clear.
    EXPECT_EQ(env->mFlags, 0x70001u) << "enabled at every quality, no fog";
    EXPECT_EQ(env->mGroups.mFlags.mFlags, 0x1u);
    EXPECT_EQ(env->mFogHeightFalloff, 1.0f);
    EXPECT_EQ(env->mFogColor.r, 1.0f);
    EXPECT_EQ(env->GetNameSymbol(), Symbol("env"));
    // The steps build on each other, so every expected value is the previous one with a single bit
    // changed. Medium off takes 0x70001 to 0x50001, fog on gives 0x50003, enabled off gives
    // 0x50002, high off gives 0x40002, low off gives 0x2, and medium on again gives 0x20002. A
    // handler that rebuilt the flags instead of editing its own bit would fail here.
    const struct {
        int32_t key;
        bool value;
        uint32_t flags;
    } steps[] = {
        {eEnv_EnabledOnMedium, false, 0x50001u}, {eEnv_FogEnabled, true, 0x50003u},
        {eEnv_Enabled, false, 0x50002u},         {eEnv_EnabledOnHigh, false, 0x40002u},
        {eEnv_EnabledOnLow, false, 0x00002u},    {eEnv_EnabledOnMedium, true, 0x20002u},
    };
    for (const auto& s : steps) {
        // Goes through the agent's property, not the member, so the key name, its callback and the
        // bit behind it are checked together.
        SetKey("env", kEnvironmentKeyNames[s.key], s.value);
        EXPECT_EQ(env->mFlags, s.flags) << kEnvironmentKeyNames[s.key];
    }
    SetKey("env", "Env - Fog Density", 0.25f);
    SetKey("env", "Env - Priority", int32_t(3));
    EXPECT_EQ(env->mFogDensity, 0.25f);
    EXPECT_EQ(env->mPriority, 3);

    // Destroying the agent's module unlists it.
    ASSERT_TRUE(NodeOf("env")->RemoveObjData<Environment>(Symbol()));
    EXPECT_EQ(Manager()->environments.GetCount(), 0);
}

TEST_F(LightEnvModules, TheLightGroupIgnoresAnEqualOrNaNIntensity) {
    ASSERT_NE(Open({{"group", Direct(kLightGroupFile)}}), nullptr);
    EnvironmentLightGroup* group = EnvironmentLightGroup::FindForAgent(A("group"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Manager()->environmentLightGroups.GetHead(), group);
    EXPECT_EQ(group->mFlags, 1u);
    EXPECT_EQ(group->mGroups.mFlags.mFlags, 1u);
    // The value set and the value expected afterwards. NaN needs a row of its own because it
    // compares unequal to everything: a plain "differs from the current value" test would accept
    // it, yet 0.5 must stay. The final 2.0 shows that the NaN did not block later changes.
    const struct {
        float set;
        float kept;
    } steps[] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0.5f}, {2.0f, 2.0f}};
    for (const auto& s : steps) {
        SetKey("group", "EnvLightGroup - Enlighten Intensity", s.set);
        EXPECT_EQ(group->mEnlightenIntensity, s.kept);
    }
    SetKey("group", "EnvLightGroup - Enabled", false);
    // The flags held just the enabled bit, so clearing it leaves 0.
    EXPECT_EQ(group->mFlags, 0u);
}

TEST_F(LightEnvModules, TheTileIsFoundFromBelowItsAgentAndTheInnerOneWins) {
    ASSERT_NE(Open({{"outer", Direct(kTileFile)},
                    {"inner", Direct(kTileFile)},
                    {"lamp", lighttest::kLampClass},
                    {"deeplamp", lighttest::kLampClass},
                    {"away", lighttest::kLampClass}}),
              nullptr);
    EnvironmentTile* outer = EnvironmentTile::FindForNode(NodeOf("outer"));
    EnvironmentTile* inner = EnvironmentTile::FindForNode(NodeOf("inner"));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // Two tiles are listed before any attaching, so nesting below is purely a matter of the node
    // hierarchy.
    EXPECT_EQ(Manager()->environmentTiles.GetCount(), 2);
    EXPECT_EQ(outer->GetName(), Symbol("outer"));
    // Builds outer with the children inner and lamp, and puts deeplamp below inner. The node of
    // "away" stays outside both tiles.
    NodeOf("inner")->AttachTo(NodeOf("outer"), true);
    NodeOf("lamp")->AttachTo(NodeOf("outer"), true);
    NodeOf("deeplamp")->AttachTo(NodeOf("inner"), true);
    // The search the engine installed; lights and meshes start at their parent.
    const struct {
        const char* agent;
        EnvironmentTile* tile;
    } cases[] = {
        {"lamp", outer}, {"deeplamp", inner}, {"inner", outer}, {"outer", nullptr}, {"away", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(FindEnvironmentTileAbove(NodeOf(c.agent)->GetParent()), c.tile) << c.agent;
    // The tile marks its node with this flag. Masking first and comparing with the flag itself
    // ignores the node's other flag bits.
    EXPECT_EQ(NodeOf("outer")->mFlags & EnvironmentTile::kNodeFlag, EnvironmentTile::kNodeFlag);
}

TEST_F(LightEnvModules, TheTileMarksRenderObjectsOnlyForAChangedReflection) {
    ASSERT_NE(Open({{"tile", Direct(kTileFile)}}), nullptr);
    EnvironmentTile* tile = EnvironmentTile::FindForNode(NodeOf("tile"));
    ASSERT_NE(tile, nullptr);
    CountingObject object;
    // The scene's list now refers to a local variable, so the object has to be unlinked before the
    // test returns. Between here and the Remove there are only EXPECT checks; a failing ASSERT
    // would return early and leave the list pointing at a dead object.
    mpScene->mRender.mRenderObjects.AddTail(&object);
    // An empty handle and false are what a new tile already holds, so both writes count as no
    // change and the mark count stays 0.
    SetKey("tile", "EnvTile - Reflection Texture", Handle<K7Texture>());
    SetKey("tile", "EnvTile - Reflection Local Enable", false);
    EXPECT_EQ(object.mMarks, 0) << "the values it holds";
    // The first real change. One render object in the list receives one mark, with flag 1 and
    // level 2.
    SetKey("tile", "EnvTile - Reflection Local Enable", true);
    EXPECT_EQ(object.mMarks, 1);
    EXPECT_EQ(object.mFlags, 1u);
    EXPECT_EQ(object.mLevel, 2);
    EXPECT_TRUE(tile->mbReflectionLocalEnable);
    SetKey("tile", "EnvTile - Reflection Texture",
           Handle<K7Texture>(ResourceAddress(Symbol("shine.d3dtx")), GetMetaClassDescription<K7Texture>()));
    EXPECT_EQ(object.mMarks, 2);
    // A separately built handle to the same resource. The count stays at 2, so the comparison goes
    // by what the handle refers to and not by the handle object's identity.
    SetKey("tile", "EnvTile - Reflection Texture",
           Handle<K7Texture>(ResourceAddress(Symbol("shine.d3dtx")), GetMetaClassDescription<K7Texture>()));
    EXPECT_EQ(object.mMarks, 2) << "the same handle again";
    // The probe data is only kept: no tile data without a loaded resource.
    Transform placed;
    // Without data the result is null, so a caller must check the pointer before it relies on the
    // transform it passed in.
    EXPECT_EQ(tile->GetLightProbeData(&placed), nullptr);
    // Unlinks the local object before it goes out of scope and before the scene is torn down.
    mpScene->mRender.mRenderObjects.Remove(&object);
}

TEST_F(LightEnvModules, TheTileMatricesFollowItsNodeAndDetachingReleasesItsChildren) {
    ASSERT_NE(Open({{"tile", Direct(kTileFile)}, {"lamp", lighttest::kLampClass}}), nullptr);
    EnvironmentTile* tile = EnvironmentTile::FindForNode(NodeOf("tile"));
    ASSERT_NE(tile, nullptr);
    // Both a translation and a rotation, so that a wrong inverse cannot pass: with no movement the
    // two matrices would be identities and the product check below would prove nothing.
    Place("tile", Vector3(3, -2, 5), Quaternion(Vector3(0.3f, 1, 0.2f), 0.9f));
    NodeOf("lamp")->AttachTo(NodeOf("tile"), false);
    Place("lamp", Vector3(1, 2, 3));
    // Taken while the lamp still hangs under the tile. It is the reference for the position the
    // lamp must keep once the tile lets go of it.
    const Vector3 world = NodeOf("lamp")->GetGlobalPosition();
    EXPECT_TRUE(tile->mTransform.mTrans == Vector3(3, -2, 5));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Multiplies the inverse by the world matrix, row i by column j, and expects the
            // identity: 1 on the diagonal and 0 elsewhere, within float rounding.
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += tile->mInverseWorldMatrix.m[i][k] * tile->mWorldMatrix.m[k][j];
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
        }

    // Detaching undoes what the tile did to the scene: child nodes lose their parent but keep
    // their world position, the node loses its tile flag, and the manager drops the tile from its
    // list.
    tile->Detach();
    Node* lamp = NodeOf("lamp");
    EXPECT_EQ(lamp->GetParent(), nullptr);
    // The position is compared with a tolerance because it is recomputed when the parent goes, and
    // that costs some float precision.
    EXPECT_NEAR(lamp->GetGlobalPosition().x, world.x, 1e-4f);
    EXPECT_NEAR(lamp->GetGlobalPosition().y, world.y, 1e-4f);
    EXPECT_NEAR(lamp->GetGlobalPosition().z, world.z, 1e-4f);
    EXPECT_EQ(NodeOf("tile")->mFlags & EnvironmentTile::kNodeFlag, 0);
    EXPECT_EQ(Manager()->environmentTiles.GetCount(), 0);
    EXPECT_EQ(EnvironmentTile::FindForNode(NodeOf("tile")), nullptr)
        << "still the node's object, but unflagged";
}

TEST_F(LightEnvModules, VolumesFollowTheirSizeAndSystemsTheirNameInTheManagersOrder) {
    ASSERT_NE(Open({{"probes", Direct(EnlightenProbeVolume::kModuleFile)},
                    {"first", Direct(EnlightenSystem::kModuleFile)},
                    {"second", "class_cubemapsystem.prop"}}),
              nullptr);
    EnlightenProbeVolume* volume = EnlightenProbeVolume::FindForAgent(A("probes"));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(Manager()->probeVolumes.GetHead(), volume);
    EXPECT_TRUE(volume->GetSize() == Vector3(1, 1, 1));
    EXPECT_EQ(volume->GetName(), String("probes"));
    EXPECT_TRUE(volume->IsVisible());
    // Writes to the agent's property set directly. Callbacks are queued, so the volume sees the
    // new size after FlushPendingCallbacks and a check before the flush could still read the old
    // one.
    A("probes")->mhAgentProps.GetObject()->SetKeyValue(EnlightenVolume::kSizeKey, Vector3(2, 3, 4));
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(volume->GetSize() == Vector3(2, 3, 4));

    EnlightenSystem* first = EnlightenSystem::FindForAgent(A("first"));
    EnlightenSystem* second = EnlightenSystem::FindForAgent(A("second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Manager()->GetEnlightenSystemCount(), 2);
    EXPECT_EQ(Manager()->enlightenSystems.GetHead(), second) << "the one set up last is first";
    EXPECT_EQ(Manager()->cubemaps.GetCount(), 1) << "one agent, both modules";
    // Two systems in the scene and yet one load: the data is requested once per scene, not once
    // per system.
    EXPECT_EQ(mFactory.mLoads, 1) << "a scene with systems loads its data";
    EXPECT_EQ(first->GetName(), String("Default"));
    EXPECT_EQ(first->GetSettings().mDefaultQuality.mVal, 4);
    // Both systems start out as "Default", so a lookup by name could not tell them apart. After
    // the rename each name leads to exactly one of them.
    A("second")->mhAgentProps.GetObject()->SetKeyValue(EnlightenSystem::kNameKey, String("Yard"));
    PropertySet::FlushPendingCallbacks();
    // The lookup uses the system's current name, which the callback has just updated.
    EXPECT_EQ(Manager()->FindEnlightenSystem(String("Yard")), second);
    EXPECT_EQ(Manager()->FindEnlightenSystem(String("yard")), nullptr) << "byte for byte";
    EXPECT_EQ(Manager()->FindEnlightenSystem(String("Default")), first);
}

// The key's callback on the set is the member delegate of (object, method):
// the optimized form, equal to the complex form of the same binding, with
// the value type as its argument.
template <class C, class A>
void ExpectKeyDelegate(PropertySet* props, Symbol key, C* object, void (C::*method)(A),
                       MetaClassDescription* argument) {
    // MakeMethodDelegate returns a heap object that the caller owns. This one serves as a pattern
    // for comparison and is not handed to the property set.
    std::unique_ptr<FunctionBase> made(MakeMethodDelegate(object, method));
    ASSERT_NE(made, nullptr);
    // The extra parentheses keep the commas between the template arguments from being read as
    // separators of macro arguments.
    EXPECT_NE((dynamic_cast<const MethodOptimizedImpl<C, void(A)>*>(made.get())), nullptr);
    const auto* base = dynamic_cast<const MethodImplBase<void(A)>*>(made.get());
    ASSERT_NE(base, nullptr);
    // Builds the other delegate form from the same object and the method stored in the first.
    // Equality across the two forms shows that IsEqual compares the binding and not the concrete
    // class.
    std::unique_ptr<FunctionBase> complex(new MethodComplexImpl<C, void(A)>(object, base->mpObject, base->mMethod));
    EXPECT_TRUE(made->IsEqual(complex.get()));
    EXPECT_EQ(made->GetArgClassDescription(), argument);
    // The lookup goes by equality: the set holds a delegate of its own, made when the module
    // attached, and this one matches it because object and method agree.
    EXPECT_TRUE(props->HasKeyCallback(key, made.get()));
}

MetaClassDescription* Bool() { return GetMetaClassDescription<bool>(); }
MetaClassDescription* Int() { return GetMetaClassDescription<int32_t>(); }
MetaClassDescription* Real() { return GetMetaClassDescription<float>(); }
MetaClassDescription* Groups() { return GetMetaClassDescription<FlagsK7LightEnvGroupSet>(); }

TEST_F(LightEnvModules, VolumeAndSystemKeysCallTheirMemberDelegates) {
    ASSERT_NE(Open({{"probes", Direct(EnlightenProbeVolume::kModuleFile)},
                    {"cube", "class_cubemapsystem.prop"}}),
              nullptr);
    EnlightenProbeVolume* probes = EnlightenProbeVolume::FindForAgent(A("probes"));
    // Both modules belong to the same agent and share cubeProps, so the checks below also show
    // that neither module's callbacks displace the other's.
    EnlightenCubemap* cube = EnlightenCubemap::FindForAgent(A("cube"));
    EnlightenSystem* system = EnlightenSystem::FindForAgent(A("cube"));
    ASSERT_TRUE(probes && cube && system);
    PropertySet* probeProps = A("probes")->mhAgentProps.GetObject();
    PropertySet* cubeProps = A("cube")->mhAgentProps.GetObject();
    {
        SCOPED_TRACE("probe volume size");
        // The class is spelled out because SetSize belongs to the base class while probes points
        // to a derived one. Deduction would get two different answers for C and fail to compile.
        ExpectKeyDelegate<EnlightenVolume>(probeProps, EnlightenVolume::kSizeKey, probes, &EnlightenVolume::SetSize,
                                           GetMetaClassDescription<Vector3>());
    }
    {
        SCOPED_TRACE("cubemap size");
        ExpectKeyDelegate<EnlightenVolume>(cubeProps, EnlightenVolume::kSizeKey, cube, &EnlightenVolume::SetSize,
                                           GetMetaClassDescription<Vector3>());
    }
    {
        SCOPED_TRACE("system name");
        ExpectKeyDelegate(cubeProps, EnlightenSystem::kNameKey, system, &EnlightenSystem::SetName,
                          GetMetaClassDescription<String>());
    }
    {
        SCOPED_TRACE("system settings");
        ExpectKeyDelegate(cubeProps, EnlightenSystem::kSettingsKey, system, &EnlightenSystem::SetSettings,
                          GetMetaClassDescription<EnlightenModuleRecords::EnlightenSystemSettings>());
    }
    // Another volume's size function is another callback.
    std::unique_ptr<FunctionBase> mine(MakeMethodDelegate<EnlightenVolume>(probes, &EnlightenVolume::SetSize));
    // The same method on another object. If these compared equal, removing one volume's callback
    // could remove another's wherever they share a set.
    std::unique_ptr<FunctionBase> theirs(MakeMethodDelegate<EnlightenVolume>(cube, &EnlightenVolume::SetSize));
    EXPECT_FALSE(mine->IsEqual(theirs.get()));

    // The delegates deliver the keys' values; a value of another type is refused.
    EnlightenModuleRecords::EnlightenSystemSettings settings;
    // Quality 1 differs from the default of 4, and the disable flag is set as well, so the checks
    // after the flush cannot pass on the values the system began with.
    settings.mDefaultQuality.mVal = 1;
    settings.mDisableEnlighten = true;
    cubeProps->SetKeyValue(EnlightenSystem::kSettingsKey, settings);
    cubeProps->SetKeyValue(EnlightenVolume::kSizeKey, Vector3(5, 6, 7));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(system->GetSettings().mDefaultQuality.mVal, 1);
    EXPECT_TRUE(system->GetSettings().mDisableEnlighten);
    EXPECT_TRUE(cube->GetSize() == Vector3(5, 6, 7));
    // A float for the size and an integer for the name. Neither value fits its delegate's argument
    // type, so the size stays at (5, 6, 7) and the name at "Default".
    cubeProps->SetKeyValue(EnlightenVolume::kSizeKey, 3.0f);
    cubeProps->SetKeyValue(EnlightenSystem::kNameKey, int32_t(9));
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(cube->GetSize() == Vector3(5, 6, 7));
    EXPECT_EQ(system->GetName(), String("Default"));

    // Detaching drops every delegate of the module.
    system->Detach();
    cube->Detach();
    EXPECT_FALSE(cubeProps->HasKeyCallback(EnlightenSystem::kNameKey));
    EXPECT_FALSE(cubeProps->HasKeyCallback(EnlightenSystem::kSettingsKey));
    EXPECT_FALSE(cubeProps->HasKeyCallback(EnlightenVolume::kSizeKey));
}

TEST_F(LightEnvModules, EnvironmentAndLightGroupKeysCallTheirMemberDelegates) {
    ASSERT_NE(Open({{"env", Direct(kEnvironmentFile)}, {"group", Direct(kLightGroupFile)}}), nullptr);
    using E = Environment;
    using G = EnvironmentLightGroup;
    E* env = E::FindForAgent(A("env"));
    G* group = G::FindForAgent(A("group"));
    ASSERT_TRUE(env && group);
    PropertySet* envProps = A("env")->mhAgentProps.GetObject();
    PropertySet* groupProps = A("group")->mhAgentProps.GetObject();
    // Each row pairs a key index with a closure that checks the delegate for that key. Closures
    // are needed because the handlers are member templates, one instantiation per flag or member,
    // and these have different types. They capture by reference and run inside this test, while
    // the locals are alive.
    const std::vector<std::pair<int32_t, std::function<void(Symbol)>>> envRows = {
        {eEnv_Enabled, [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnFlag<E::eFlag_Enabled>, Bool()); }},
        {eEnv_EnabledOnHigh,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnFlag<E::eFlag_EnabledOnHigh>, Bool()); }},
        {eEnv_EnabledOnMedium,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnFlag<E::eFlag_EnabledOnMedium>, Bool()); }},
        {eEnv_EnabledOnLow,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnFlag<E::eFlag_EnabledOnLow>, Bool()); }},
        {eEnv_Priority,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnValue<int32_t, &E::mPriority>, Int()); }},
        {eEnv_FogEnabled,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnFlag<E::eFlag_FogEnabled>, Bool()); }},
        {eEnv_FogColor,
         [&](Symbol k) {
             ExpectKeyDelegate(envProps, k, env, &E::OnValue<Color, &E::mFogColor>, GetMetaClassDescription<Color>());
         }},
        {eEnv_FogMaxOpacity,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnValue<float, &E::mFogMaxOpacity>, Real()); }},
        {eEnv_FogStartDistance,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnValue<float, &E::mFogStartDistance>, Real()); }},
        {eEnv_FogHeight,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnValue<float, &E::mFogHeight>, Real()); }},
        {eEnv_FogHeightFalloff,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnValue<float, &E::mFogHeightFalloff>, Real()); }},
        {eEnv_FogDensity,
         [&](Symbol k) { ExpectKeyDelegate(envProps, k, env, &E::OnValue<float, &E::mFogDensity>, Real()); }},
        {eEnv_Groups,
         [&](Symbol k) {
             ExpectKeyDelegate(envProps, k, env, &E::OnValue<FlagsK7LightEnvGroupSet, &E::mGroups>, Groups());
         }},
    };
    // Ties the table to the key enumeration: a key added to the environment without a row here
    // fails at this line.
    EXPECT_EQ(envRows.size(), size_t(eEnv_KeyCount));
    // The same index selects the readable name for the trace and the symbol for the lookup, so the
    // two key arrays have to stay in the same order as the enumeration.
    for (const auto& row : envRows) {
        SCOPED_TRACE(kEnvironmentKeyNames[row.first]);
        row.second(kEnvironmentKeys[row.first]);
    }
    // The same scheme for the light group. The intensity has a handler of its own in place of the
    // generic OnValue, because it filters the values it accepts.
    const std::vector<std::pair<int32_t, std::function<void(Symbol)>>> groupRows = {
        {eLightGroup_Enabled,
         [&](Symbol k) { ExpectKeyDelegate(groupProps, k, group, &G::OnFlag<G::eFlag_Enabled>, Bool()); }},
        {eLightGroup_Priority,
         [&](Symbol k) { ExpectKeyDelegate(groupProps, k, group, &G::OnValue<int32_t, &G::mPriority>, Int()); }},
        {eLightGroup_EnlightenIntensity,
         [&](Symbol k) { ExpectKeyDelegate(groupProps, k, group, &G::OnEnlightenIntensity, Real()); }},
        {eLightGroup_Groups,
         [&](Symbol k) {
             ExpectKeyDelegate(groupProps, k, group, &G::OnValue<FlagsK7LightEnvGroupSet, &G::mGroups>, Groups());
         }},
    };
    EXPECT_EQ(groupRows.size(), size_t(eLightGroup_KeyCount));
    for (const auto& row : groupRows) {
        SCOPED_TRACE(kLightGroupKeyNames[row.first]);
        row.second(kLightGroupKeys[row.first]);
    }
    // A value of another type reaches no function; detaching drops every delegate.
    SetKey("env", "Env - Priority", 2.5f);
    // The float 2.5 is not converted to 2. It is dropped, and the priority remains 0.
    EXPECT_EQ(env->mPriority, 0);
    env->Detach();
    group->Detach();
    // Walks the whole enumeration, so a key that gains a callback without being released on detach
    // shows up by name.
    for (int32_t key = 0; key < eEnv_KeyCount; ++key)
        EXPECT_FALSE(envProps->HasKeyCallback(kEnvironmentKeys[key])) << kEnvironmentKeyNames[key];
    for (int32_t key = 0; key < eLightGroup_KeyCount; ++key)
        EXPECT_FALSE(groupProps->HasKeyCallback(kLightGroupKeys[key])) << kLightGroupKeyNames[key];
}

TEST_F(LightEnvModules, TheGIObjectModuleGoesFirstOnItsNodeAndWeakPointersSeeItGo) {
    // Uses the class two levels away from the module file, so the module here also arrives through
    // a grandparent.
    ASSERT_NE(Open({{"crate", Deep(EnlightenModule::kModuleFile)}}), nullptr);
    EnlightenModule* module = EnlightenModule::FindForAgent(A("crate"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetAgent(), A("crate"));
    ObjOwner::ObjData* first = NodeOf("crate")->GetFirstObjData();
    ASSERT_NE(first, nullptr);
    // The object list stores untyped pointers, so the module is converted to void* before the
    // addresses are compared.
    EXPECT_EQ(first->mpObject, static_cast<void*>(module)) << "attached at the front of the node's objects";
    EXPECT_EQ(first->mpType, GetMetaClassDescription<EnlightenModule>());
    // A copy keeps the agent but has a weak-pointer slot of its own.
    EnlightenModule copy(*module);
    EXPECT_EQ(copy.GetAgent(), A("crate"));
    // One weak pointer to each object. If the copy had taken over the source's slot, both would
    // read the same object here, and both would go null when the original is removed.
    WeakPtr<EnlightenModule> weak(module);
    WeakPtr<EnlightenModule> weakCopy(&copy);
    EXPECT_EQ(weak.Get(), module);
    EXPECT_EQ(weakCopy.Get(), &copy);
    // Deleting the node's module reaches its destructor through the type's Delete.
    ASSERT_TRUE(NodeOf("crate")->RemoveObjData<EnlightenModule>(Symbol()));
    EXPECT_EQ(EnlightenModule::FindForAgent(A("crate")), nullptr);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(weakCopy.Get(), &copy) << "the copy lives on";
}

TEST_F(LightEnvModules, ASceneWithVolumesButNoSystemLoadsNoData) {
    ASSERT_NE(Open({{"probes", Direct(EnlightenAutoProbeVolume::kModuleFile)},
                    {"adaptive", Direct(EnlightenAdaptiveProbeVolume::kModuleFile)}}),
              nullptr);
    EXPECT_EQ(Manager()->autoProbeVolumes.GetCount(), 1);
    EXPECT_EQ(Manager()->adaptiveProbeVolumes.GetCount(), 1);
    // The volumes are listed with the manager, but with no system present the load is not
    // triggered. The scene with systems above counts one load; this one counts none.
    EXPECT_EQ(Manager()->GetEnlightenSystemCount(), 0);
    EXPECT_EQ(mFactory.mLoads, 0);
}

TEST_F(LightEnvModules, AManagerDestroyedFirstLeavesEveryModuleDetached) {
    ASSERT_NE(Open({{"tile", Direct(kTileFile)},
                    {"env", Direct(kEnvironmentFile)},
                    {"group", Direct(kLightGroupFile)},
                    {"cube", "class_cubemapsystem.prop"},
                    {"probes", Direct(EnlightenProbeVolume::kModuleFile)}}),
              nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    // The pointers are fetched while everything is attached. Once detached, a tile can no longer
    // be found through its node, so they could not all be looked up afterwards.
    EnvironmentTile* tile = EnvironmentTile::FindForNode(NodeOf("tile"));
    Environment* env = Environment::FindForAgent(A("env"));
    EnvironmentLightGroup* group = EnvironmentLightGroup::FindForAgent(A("group"));
    EnlightenCubemap* cube = EnlightenCubemap::FindForAgent(A("cube"));
    EnlightenSystem* system = EnlightenSystem::FindForAgent(A("cube"));
    EnlightenProbeVolume* probes = EnlightenProbeVolume::FindForAgent(A("probes"));
    ASSERT_TRUE(tile && env && group && cube && system && probes);
    // Destroys the manager ahead of the scene, the reverse of the usual order. The modules stay
    // owned by their nodes, so the manager has to detach each of them or they would keep pointers
    // to freed memory.
    SceneRender::GetServices().mpDestroyLightManager(manager);
    // The scene still holds the old address. Clearing it keeps the removal of the scene below from
    // using the destroyed manager.
    mpScene->mRender.mpLightManager = nullptr;
    // Detaching clears both the agent and the manager pointer; the checks take one or the other
    // from each module.
    EXPECT_EQ(tile->GetAgent(), nullptr);
    EXPECT_EQ(env->GetLightManager(), nullptr);
    EXPECT_EQ(group->GetAgent(), nullptr);
    EXPECT_EQ(cube->GetLightManager(), nullptr);
    EXPECT_EQ(system->GetLightManager(), nullptr);
    EXPECT_EQ(probes->GetAgent(), nullptr);
    // A detached volume answers neutral values.
    EXPECT_EQ(probes->GetName(), String());
    // With no agent there is no node to ask, so the volume falls back to the default rotation and
    // reports itself as not visible.
    EXPECT_TRUE(probes->GetRotation() == Quaternion());
    EXPECT_FALSE(probes->IsVisible());
    // Deleting the agents afterwards touches no list (the manager is gone).
    Scene::RemoveAllScenes();
    mpScene = nullptr;
}

TEST_F(LightEnvModules, ACopyStartsDetachedWithTheSourcesValues) {
    ASSERT_NE(Open({{"tile", Direct(kTileFile)},
                    {"env", Direct(kEnvironmentFile)},
                    {"group", Direct(kLightGroupFile)},
                    {"sys", Direct(EnlightenSystem::kModuleFile)},
                    {"probes", Direct(EnlightenProbeVolume::kModuleFile)},
                    {"lamp", lighttest::kLampClass}}),
              nullptr);
    // Gives the tile a child, so that destroying a copy would be noticed if it released the
    // original's children.
    NodeOf("lamp")->AttachTo(NodeOf("tile"), true);
    // Both values differ from the defaults. A copy that was merely default-constructed would not
    // show them.
    SetKey("env", "Env - Fog Enabled", true);
    SetKey("tile", "EnvTile - Reflection Local Enable", true);
    LightManager* manager = Manager();
    // Copies through the type description's function table, the way code without the static type
    // does. CopyConstruct builds into raw memory of the right size, and the caller must release
    // the result with destroy below.
    auto copyOf = [](auto* source) {
        using T = std::remove_pointer_t<decltype(source)>;
        MetaClassDescription* d = GetMetaClassDescription<T>();
        void* memory = ::operator new(sizeof(T));
        d->mTypeFunctions->CopyConstruct(memory, source);
        return static_cast<T*>(memory);
    };
    // The counterpart of copyOf. Destroy runs the destructor only, so the memory is given back
    // separately with operator delete; a plain delete would not match this two-step allocation.
    auto destroy = [](auto* copy) {
        using T = std::remove_pointer_t<decltype(copy)>;
        GetMetaClassDescription<T>()->mTypeFunctions->Destroy(copy);
        ::operator delete(copy);
    };
    {
        EnvironmentTile* tile = EnvironmentTile::FindForNode(NodeOf("tile"));
        EnvironmentTile* copy = copyOf(tile);
        EXPECT_TRUE(copy->mbReflectionLocalEnable);
        EXPECT_EQ(copy->GetAgent(), nullptr);
        EXPECT_EQ(copy->GetLightManager(), nullptr);
        // The copy's destructor runs with no agent and no manager set. The checks that follow
        // confirm that it left the original's child, node flag and list entry untouched.
        destroy(copy);
        EXPECT_EQ(NodeOf("lamp")->GetParent(), NodeOf("tile")) << "the original's children stay";
        EXPECT_EQ(NodeOf("tile")->mFlags & EnvironmentTile::kNodeFlag, EnvironmentTile::kNodeFlag);
        EXPECT_EQ(manager->environmentTiles.GetCount(), 1);
    }
    {
        Environment* copy = copyOf(Environment::FindForAgent(A("env")));
        EXPECT_EQ(copy->mFlags & Environment::eFlag_FogEnabled, Environment::eFlag_FogEnabled);
        EXPECT_EQ(copy->GetAgent(), nullptr);
        destroy(copy);
        // One entry both before and after: the copy neither joined the list nor removed the
        // original from it.
        EXPECT_EQ(manager->environments.GetCount(), 1);
    }
    {
        EnvironmentLightGroup* copy = copyOf(EnvironmentLightGroup::FindForAgent(A("group")));
        EXPECT_EQ(copy->GetLightManager(), nullptr);
        destroy(copy);
        EXPECT_EQ(manager->environmentLightGroups.GetCount(), 1);
    }
    {
        EnlightenSystem* copy = copyOf(EnlightenSystem::FindForAgent(A("sys")));
        // The name is part of the copied values, whereas the link to the manager is not.
        EXPECT_EQ(copy->GetName(), String("Default"));
        EXPECT_EQ(copy->GetLightManager(), nullptr);
        destroy(copy);
        EXPECT_EQ(manager->GetEnlightenSystemCount(), 1);
    }
    {
        EnlightenProbeVolume* copy = copyOf(EnlightenProbeVolume::FindForAgent(A("probes")));
        // The size is the volume's own value and travels with the copy. The name comes from the
        // agent, so the detached copy has none to give.
        EXPECT_TRUE(copy->GetSize() == Vector3(1, 1, 1));
        EXPECT_EQ(copy->GetName(), String());
        destroy(copy);
        EXPECT_EQ(manager->probeVolumes.GetCount(), 1);
    }
    // The GI object module's copy keeps the agent only.
    ASSERT_NE(Open({{"object", Direct(EnlightenModule::kModuleFile)}}, "object.scene"), nullptr);
    EnlightenModule* object = EnlightenModule::FindForAgent(A("object"));
    ASSERT_NE(object, nullptr);
    // Taken before the copy is made, so it would notice if copying or destroying the copy
    // disturbed the original's slot.
    WeakPtr<EnlightenModule> weak(object);
    EnlightenModule* copy = copyOf(object);
    EXPECT_EQ(copy->GetAgent(), A("object"));
    destroy(copy);
    // Destroying the copy has released the copy's own slot, and the original's still answers.
    EXPECT_EQ(weak.Get(), object);
    ASSERT_TRUE(NodeOf("object")->RemoveObjData<EnlightenModule>(Symbol()));
    EXPECT_EQ(weak.Get(), nullptr) << "a weak pointer reads null once the module goes";
}

}  // namespace
}  // namespace lightenvmodules_test

namespace lightenvmodules_test {
namespace {

TEST_F(LightEnvModules, HidingATileAgentHidesTheMeshesBelowItThroughTheRenderSideTile) {
    ASSERT_NE(Open({{"lantern_tile", Direct(kTileFile)},
                    {"lantern", lighttest::kLampClass},
                    {"glass", scenetest::kPlainClassFile},
                    {"fog", Direct(kEnvironmentFile)},
                    {"groups", Direct(kLightGroupFile)},
                    {"gi", Direct(EnlightenSystem::kModuleFile)}},
                   "yard.scene"),
              nullptr);
    LightManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    SetKey("fog", "Env - Fog Enabled", true);
    EXPECT_EQ(manager->environmentTiles.GetCount(), 1);
    EXPECT_EQ(manager->environments.GetCount(), 1);
    EXPECT_EQ(manager->environments.GetHead()->mFlags & Environment::eFlag_FogEnabled,
              Environment::eFlag_FogEnabled);
    EXPECT_EQ(manager->environmentLightGroups.GetCount(), 1);
    EXPECT_EQ(manager->GetEnlightenSystemCount(), 1);
    // Makes a chain of glass below lantern below lantern_tile. The mesh's tile is therefore two
    // levels up, which shows that the search passes over a parent that is no tile.
    NodeOf("lantern")->AttachTo(NodeOf("lantern_tile"), true);
    NodeOf("glass")->AttachTo(NodeOf("lantern"), true);
    EnvironmentTile* tile = EnvironmentTile::FindForNode(NodeOf("lantern_tile"));
    ASSERT_NE(tile, nullptr);

    // Braces are used because the same line with parentheses would be parsed as a function
    // declaration. The mesh is local and is destroyed at the end of the test body, before TearDown
    // removes the scene.
    RenderObject_Mesh mesh{Ptr<Scene>(mpScene)};
    // Binding comes after the nodes are attached, and from then on the mesh knows the tile above
    // its agent.
    mesh.BindToAgent(A("glass"));
    EXPECT_EQ(mesh.GetEnvironmentTile().get(), tile);
    // With the tile visible nothing is masked out, so all 32 category bits are set.
    EXPECT_EQ(mesh.GetCategoryMask(), 0xFFFFFFFFu);
    // What the precompute rules read of the mesh: its agent's name and its masked category.
    mesh.mRenderCategory |= 0x80000;
    // The bit set on the mesh just above has to survive into the info's category, which shows that
    // the mask of a visible tile does not strip it.
    const EnlightenMeshInfo info = EnlightenMeshInfo::FromMesh(mesh);
    EXPECT_EQ(info.mName, String("glass"));
    EXPECT_EQ(info.mCategory & 0x80000u, 0x80000u);
    // Default primitive settings leave the choice to the mesh info, and the category bit set above
    // leads to mode 0.
    EXPECT_EQ(EnlightenModule::GetLightingMode(EnlightenModuleRecords::EnlightenPrimitiveSettings(), &info,
                                               EnlightenModuleRecords::EnlightenSettings::AutoLightMode())
                  .mVal,
              0)
        << "a static mesh takes the static mode";
    // Changes the visibility of the tile's agent alone. The glass agent's own properties are not
    // touched, so the lost bit can only come from the tile: every category bit remains except the
    // visible one.
    SetKey("lantern_tile", "Runtime: Visible", false);
    EXPECT_EQ(mesh.GetCategoryMask(), ~uint32_t(eRenderCategory_Visible)) << "the hidden tile hides the mesh";
    SetKey("lantern_tile", "Runtime: Visible", true);
    // Showing the tile again restores the full mask, so the mask follows the tile's current state
    // and the mesh does not have to be bound again.
    EXPECT_EQ(mesh.GetCategoryMask(), 0xFFFFFFFFu);
    // Moving out of the tile lets go of it.
    NodeOf("glass")->AttachTo(nullptr, true);
    // Attaching to no parent takes the node out of the hierarchy, and the mesh gives up its tile
    // without being rebound. Otherwise it would go on following the visibility of a tile it no
    // longer belongs to.
    EXPECT_EQ(mesh.GetEnvironmentTile().get(), nullptr);
}

}  // namespace
}  // namespace lightenvmodules_test

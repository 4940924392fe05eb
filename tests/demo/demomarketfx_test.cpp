// The demo market's effect: the agent "market_fx" above the stall inherits
// class_market_fx.prop, a VFX group (module_vfx_group.prop) of three emitter
// sets (market_spark_a.prop to market_spark_c.prop: short bursts of the
// torch's sprite and particle properties) started in sequence and again
// whenever the one at the cursor has finished, all of them in the affector
// group "market_box"; beside it "market_killbox" inherits
// class_market_killbox.prop, a kill-box affector (module_particleaffector.prop)
// of that group. The JSON sources are what the engine writes for the objects
// built here (QV_WRITE_DEMO_DATA=1 rewrites them); converted by
// qvmeta-convert with the market scene, the group starts its emitters in
// turn, the group's arrays hold the box's six planes and the sparks, born
// inside the box, die in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/render/particles/particleaffector.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlejobs.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/particles/vfxgroup.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"
#include "support/demodata.h"

namespace demomarketfx_test {
namespace {

const char* const kGroupClassFile = "class_market_fx.prop";
const char* const kKillBoxClassFile = "class_market_killbox.prop";
const char* const kSparkFiles[] = {"market_spark_a.prop", "market_spark_b.prop", "market_spark_c.prop"};
const char* const kAffectorGroup = "market_box";

constexpr uint64_t kSpriteKey = 0x8D0BA39504D7BB4Cull;
constexpr uint64_t kPropertiesKey = 0x17A0A04F82E764F3ull;
constexpr uint64_t kRateKey = 0x2611B5EDA252063Eull;
constexpr uint64_t kLifeMinKey = 0x412ED7AA59CD2AA4ull;
constexpr uint64_t kLifeMaxKey = 0x982BDE33AF640CB6ull;
constexpr uint64_t kDurationKey = 0x278A46ADD8BFF775ull;
constexpr uint64_t kEnableTypeKey = 0xF0B2E8C4C8211DB2ull;
constexpr uint64_t kAutoRetriggerKey = 0x52F7C03FF99ACCD4ull;
constexpr uint64_t kAffectorGroupOverrideKey = 0x589D54948C2EA850ull;

// A burst of a third of a second, twenty a second, each living a second.
void BuildSpark(PropertySet& set) {
    set.AddParent(scripttest::NamedSet(ParticleEmitter::kModuleFile));
    set.SetKeyValue(Symbol(kSpriteKey), Handle<ParticleSprite>(ResourceAddress(Symbol("torch.sprite")),
                                                               GetMetaClassDescription<ParticleSprite>()));
    set.SetKeyValue(Symbol(kPropertiesKey),
                    Handle<ParticleProperties>(ResourceAddress(Symbol("torch.particle")),
                                               GetMetaClassDescription<ParticleProperties>()));
    set.SetKeyValue(Symbol(ParticleEmitter::kEnabledKey), false);
    set.SetKeyValue(Symbol(kRateKey), 20.0f);
    set.SetKeyValue(Symbol(kLifeMinKey), 1.0f);
    set.SetKeyValue(Symbol(kLifeMaxKey), 1.0f);
    set.SetKeyValue(Symbol(kDurationKey), 0.3f);
}

void BuildGroupClass(PropertySet& set) {
    set.AddParent(scripttest::NamedSet(VfxGroup::kModuleFile));
    DCArray<Handle<PropertySet>> sparks;
    for (const char* name : kSparkFiles)
        sparks.PushBack(scripttest::NamedSet(name));
    set.SetKeyValue(Symbol(VfxGroup::kEmitterListKey), sparks);
    set.SetKeyValue(Symbol(kEnableTypeKey),
                    EnumEmittersEnableType(EnumEmittersEnableType::eEmittersEnableType_Sequential));
    set.SetKeyValue(Symbol(kAutoRetriggerKey), true);
    set.SetKeyValue(Symbol(kAffectorGroupOverrideKey), Symbol(kAffectorGroup));
}

void BuildKillBoxClass(PropertySet& set) {
    set.AddParent(scripttest::NamedSet(ParticleAffector::kModuleFile));
    set.SetKeyValue(Symbol(ParticleAffector::kTypeKey),
                    EnumParticleAffectorType(EnumParticleAffectorType::eParticleAffector_KillBox));
    Set<Symbol> groups;
    groups.insert(Symbol(kAffectorGroup));
    set.SetKeyValue(Symbol(ParticleAffector::kGroupNamesKey), groups);
    set.SetKeyValue(Symbol(ParticleAffector::kKillBoxHalfExtentsKey), Vector3{1.0f, 1.0f, 1.0f});
}

}  // namespace
}  // namespace demomarketfx_test

namespace dmf = demomarketfx_test;

class DemoMarketFx : public SceneTest {
protected:
    void SetUp() override {
        SceneRender::Install();
        ParticleManager::Install();
        SceneTest::SetUp();
    }
    void TearDown() override {
        AgentModules::SetSetupRoutine("ParticleEmitter", nullptr);
        AgentModules::SetSetupRoutine("ParticleAffector", nullptr);
        AgentModules::SetSetupRoutine("VfxGroup", nullptr);
        SceneTest::TearDown();
    }
    std::string Folder() const { return std::string(folder.Folder().c_str()); }
};

#ifdef QV_QVMETA_CONVERT

TEST_F(DemoMarketFx, TheSourcesAreWhatTheEngineWritesAndConvertBothWays) {
    VfxGroup::CreateDefaultProperties(location.get());
    ParticleAffector::CreateDefaultProperties(location.get());
    Handle<PropertySet> groupModule = scripttest::NamedSet(VfxGroup::kModuleFile);
    Handle<PropertySet> affectorModule = scripttest::NamedSet(ParticleAffector::kModuleFile);
    ASSERT_NE(groupModule.GetObject(), nullptr);
    ASSERT_NE(affectorModule.GetObject(), nullptr);
    PropertySet group, killBox, sparks[3];
    dmf::BuildGroupClass(group);
    dmf::BuildKillBoxClass(killBox);
    for (PropertySet& spark : sparks)
        dmf::BuildSpark(spark);
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    const struct {
        std::string mName;
        void* mpObject;
    } sources[] = {{VfxGroup::kModuleFile, groupModule.GetObject()},
                   {ParticleAffector::kModuleFile, affectorModule.GetObject()},
                   {dmf::kGroupClassFile, &group},
                   {dmf::kKillBoxClassFile, &killBox},
                   {dmf::kSparkFiles[0], &sparks[0]},
                   {dmf::kSparkFiles[1], &sparks[1]},
                   {dmf::kSparkFiles[2], &sparks[2]}};
    for (const auto& source : sources)
        demodata::ExpectSourceOf(source.mName, source.mpObject, setType, Folder() + source.mName,
                                 scenetest::FileOfObject(source.mpObject, setType, false));
}

// The converted market in process: the sequence, the box's planes and the
// sparks dying in it.
TEST_F(DemoMarketFx, TheConvertedMarketStartsItsSparksInTurnAndTheBoxKillsThem) {
    std::vector<std::string> files = {ParticleEmitter::kBaseFile,
                                      ParticleEmitter::kModuleFile,
                                      VfxGroup::kModuleFile,
                                      ParticleAffector::kModuleFile,
                                      dmf::kGroupClassFile,
                                      dmf::kKillBoxClassFile,
                                      "torch.sprite",
                                      "torch.particle"};
    for (const char* spark : dmf::kSparkFiles)
        files.push_back(spark);
    for (const std::string& name : files)
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), Folder() + name), 0) << name;
    // The market with what its other descriptions inherit.
    walkerdemo::StageMarket(Folder(), false);
    if (HasFatalFailure()) return;
    AgentModules::SetSetupRoutine("ParticleEmitter", &ParticleEmitter::SetupAgentModule);
    AgentModules::SetSetupRoutine("ParticleAffector", &ParticleAffector::SetupAgentModule);
    AgentModules::SetSetupRoutine("VfxGroup", &VfxGroup::CreateForAgent);
    Scene* scene = AddNow("demo_market.scene");
    ASSERT_NE(scene, nullptr);
    scene->mbActive = true;
    VfxGroup* group = VfxGroup::FindOnAgent(scenetest::Find("market_fx"));
    ASSERT_NE(group, nullptr) << "the class file's module parent sets the group up";
    ASSERT_EQ(group->GetEmitterCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(group->GetEmitter(i), nullptr) << i;
        EXPECT_EQ(group->GetEmitter(i)->GetKey().mAffectorGroup, Symbol(dmf::kAffectorGroup));
        EXPECT_FALSE(group->GetEmitter(i)->IsActive());
    }
    ASSERT_NE(ParticleAffector::FindOnAgent(scenetest::Find("market_killbox")), nullptr);
    auto* manager = scene->GetParticleManager();
    ASSERT_NE(manager, nullptr);

    // Frames with the buckets' particle jobs: each spark's first frame.
    std::vector<int32_t> firstActive(3, -1);
    int32_t spawned = 0;
    LinearHeap heap;
    for (int32_t frame = 0; frame < 60; ++frame) {
        SceneRender::UpdateParticleSystems(scene, 0.1f);
        for (int32_t i = 0; i < 3; ++i) {
            ParticleEmitter* e = group->GetEmitter(i);
            if (e->IsActive() && firstActive[size_t(i)] < 0) firstActive[size_t(i)] = frame;
            spawned += e->TakeSpawnedCount();
        }
        for (ParticleBucket* b = manager->GetFirstBucket(); b; b = ParticleManager::NextBucket(b)) {
            ParticleFrameJobs jobs;
            jobs.mpHeap = &heap;
            jobs.mTimeStep = 0.1f;
            b->SubmitJobs(jobs);
        }
        heap.Reset();
        // Born inside the box, every spark dies in the frame's jobs.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(group->GetEmitter(i)->GetLiveCount(), 0) << frame << " " << i;
    }
    // In turn: the second set first (the sequence's first call stops the
    // one at the cursor), then the first, then the third.
    EXPECT_GE(firstActive[1], 0);
    EXPECT_GT(firstActive[0], firstActive[1]);
    EXPECT_GT(firstActive[2], firstActive[0]);
    EXPECT_GT(spawned, 0);
    ParticleAffectorGroup* box = manager->FindOrCreateAffectorGroup(Symbol(dmf::kAffectorGroup), false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mKillPlanes.GetSize(), 6);
}

#endif

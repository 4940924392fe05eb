// The demo town's torch: the particle emitter module files
// (module_base_particleemitter.prop, module_particleemitter.prop and the
// material emitters' module_material_particleemitter.prop, which the
// harbour lantern's flame inherits) as the emitter's writer makes them, the torch's class file class_torch.prop (the
// emitter module as its parent, its sprite, its particle properties, ten
// particles a second living four seconds, switched by the agent's
// visibility) and the two resources it names, torch.sprite and
// torch.particle. The JSON sources are what the engine writes for the
// objects built here (QV_WRITE_DEMO_DATA=1 rewrites them); converted by
// qvmeta-convert, an agent of the class spawns, the script counters read it,
// hiding it stops it, and left running it holds no more than twice what it
// reserved. With a properties file of two animations and a texture, its
// particles share the emitter's state until the last of them goes, and the
// unloaded properties free their samples and leave the cache's chores.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlecontainers.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "scene/scenetest.h"
#include "support/demodata.h"

namespace demotorch_test {
namespace {

const char* const kClassFile = "class_torch.prop";
const char* const kSpriteFile = "torch.sprite";
const char* const kPropertiesFile = "torch.particle";

constexpr uint64_t kSpriteKey = 0x8D0BA39504D7BB4Cull;
constexpr uint64_t kPropertiesKey = 0x17A0A04F82E764F3ull;
constexpr uint64_t kRateKey = 0x2611B5EDA252063Eull;
constexpr uint64_t kLifeMinKey = 0x412ED7AA59CD2AA4ull;
constexpr uint64_t kLifeMaxKey = 0x982BDE33AF640CB6ull;
constexpr uint64_t kTriggerEnableKey = 0xDAD59C31E11F4318ull;

constexpr float kRate = 10.0f;
constexpr float kLife = 4.0f;
// What the torch reserves: its rate times its longest life.
constexpr int32_t kReserved = 40;
constexpr int32_t kHeldAtMost = ParticleEmitter::kLiveLimitFactor * kReserved;

void BuildSprite(ParticleSprite& sprite) {
    sprite.mName = "torch";
    ParticleSprite::Animation flame;
    flame.mName = Symbol("flame");
    flame.mFrameCount = 1;
    sprite.mAnimations.PushBack(flame);
}

void BuildProperties(ParticleProperties& properties) {
    properties.mName = "torch";
    properties.mTextureCount = 0;
    properties.mAnimations.AddDefault()->mName = Symbol("flame");
}

void BuildClass(PropertySet& set) {
    set.AddParent(scripttest::NamedSet(ParticleEmitter::kModuleFile));
    set.SetKeyValue(Symbol(kSpriteKey), Handle<ParticleSprite>(ResourceAddress(Symbol(kSpriteFile)),
                                                               GetMetaClassDescription<ParticleSprite>()));
    set.SetKeyValue(Symbol(kPropertiesKey),
                    Handle<ParticleProperties>(ResourceAddress(Symbol(kPropertiesFile)),
                                               GetMetaClassDescription<ParticleProperties>()));
    set.SetKeyValue(Symbol(kRateKey), kRate);
    set.SetKeyValue(Symbol(kLifeMinKey), kLife);
    set.SetKeyValue(Symbol(kLifeMaxKey), kLife);
    set.SetKeyValue(Symbol(kTriggerEnableKey),
                    EnumEmitterTriggerEnable(EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVis));
}

// Two animations (samples and an embedded chore; a bare one) and a texture.
void BuildRichProperties(ParticleProperties& properties) {
    properties.mName = "torch";
    properties.mTextureFlags = Flags(0b1);
    properties.mpTextures[0] = new K7Texture();
    ParticleProperties::Animation* flame = properties.mAnimations.AddDefault();
    flame->mName = Symbol("flame");
    flame->mDataFlags = Flags(ParticleProperties::eData_Samples | ParticleProperties::eData_Chore);
    flame->mpSamples = new ParticlePropertySamples();
    flame->mpSamples->Allocate(4);
    auto* chore = new Chore();
    chore->mName = "flame.chore";
    chore->mLength = 1.5f;
    const Symbol name("torch_flame_build.chore");
    HandleObjectTable::AddCacheObject(flame->mhEmbeddedChore, chore, GetMetaClassDescription<Chore>(), true, &name);
    properties.mAnimations.AddDefault()->mName = Symbol("smoke");
}

}  // namespace
}  // namespace demotorch_test

namespace dtt = demotorch_test;

class DemoTorch : public SceneTest {
protected:
    void SetUp() override {
        // The script functions reach the script state the fixture makes.
        SceneRender::Install();
        ParticleManager::Install();
        SceneTest::SetUp();
    }
    void TearDown() override {
        AgentModules::SetSetupRoutine("ParticleEmitter", nullptr);
        SceneTest::TearDown();
    }
    std::string Folder() const { return std::string(folder.Folder().c_str()); }
};

#ifdef QV_QVMETA_CONVERT

TEST_F(DemoTorch, TheTorchSourcesAreWhatTheEngineWritesAndConvertBothWays) {
    ParticleEmitter::CreateDefaultProperties(location.get());
    Handle<PropertySet> base = scripttest::NamedSet(ParticleEmitter::kBaseFile);
    Handle<PropertySet> module = scripttest::NamedSet(ParticleEmitter::kModuleFile);
    ASSERT_NE(base.GetObject(), nullptr);
    ASSERT_NE(module.GetObject(), nullptr);
    Handle<PropertySet> material = scripttest::NamedSet(ParticleEmitter::kMaterialFile);
    ASSERT_NE(material.GetObject(), nullptr);
    PropertySet torch;
    dtt::BuildClass(torch);
    ParticleSprite sprite;
    dtt::BuildSprite(sprite);
    ParticleProperties properties;
    dtt::BuildProperties(properties);
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    const struct {
        std::string mName;
        void* mpObject;
        MetaClassDescription* mpType;
    } sources[] = {{ParticleEmitter::kBaseFile, base.GetObject(), setType},
                   {ParticleEmitter::kModuleFile, module.GetObject(), setType},
                   {ParticleEmitter::kMaterialFile, material.GetObject(), setType},
                   {dtt::kClassFile, &torch, setType},
                   {dtt::kSpriteFile, &sprite, GetMetaClassDescription<ParticleSprite>()},
                   {dtt::kPropertiesFile, &properties, GetMetaClassDescription<ParticleProperties>()}};
    for (const auto& source : sources)
        demodata::ExpectSourceOf(source.mName, source.mpObject, source.mpType, Folder() + source.mName,
                                 scenetest::FileOfObject(source.mpObject, source.mpType, false));
}

// What the town's script does with the torch, in process: the counters
// while it burns, a second read of the spawn counter, and the hide.
TEST_F(DemoTorch, TheConvertedTorchSpawnsUntilHiddenAndHoldsABoundedCount) {
    for (const char* name : {ParticleEmitter::kBaseFile, ParticleEmitter::kModuleFile, dtt::kClassFile,
                             dtt::kSpriteFile, dtt::kPropertiesFile})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(name) + ".json"), Folder() + name), 0) << name;
    ResourceDirectory::RefreshAll();
    // The fixture's module table is its own: the emitter's routine again.
    AgentModules::SetSetupRoutine("ParticleEmitter", &ParticleEmitter::SetupAgentModule);
    Scene town;
    town.mName = "torch_town.scene";
    town.AddAgentInfo(String("torch_town.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
    town.AddAgentInfo(String("torch"), scripttest::NamedSet(dtt::kClassFile));
    StoreScene(town);
    Scene* scene = AddNow("torch_town.scene");
    ASSERT_NE(scene, nullptr);
    scene->mbActive = true;
    Agent* torch = scenetest::Find("torch");
    ASSERT_NE(torch, nullptr);
    ParticleEmitter* emitter = ParticleEmitter::FindOnAgent(torch);
    ASSERT_NE(emitter, nullptr) << "the class file's module parent sets the emitter up";
    ASSERT_NE(emitter->GetKey().mhSprite.GetObject(), nullptr);
    ASSERT_NE(emitter->GetKey().mhProperties.GetObject(), nullptr);
    EXPECT_EQ(emitter->mfRate, dtt::kRate);

    // Half a second at ten a second.
    for (int32_t i = 0; i < 5; ++i)
        SceneRender::UpdateParticleSystems(scene, 0.1f);
    EXPECT_EQ(Run1("return ParticleEmitterGetCount('torch')"), "5");
    EXPECT_EQ(Run1("return ParticleEmitterGetAndResetSpawnCounter('torch')"), "5");
    EXPECT_EQ(Run1("return ParticleEmitterGetAndResetSpawnCounter('torch')"), "0");

    // Hidden, it spawns nothing more; what it spawned is still held.
    Run("AgentHide('torch', true)");
    PropertySet::FlushPendingCallbacks();
    EXPECT_FALSE(emitter->IsActive());
    for (int32_t i = 0; i < 10; ++i)
        SceneRender::UpdateParticleSystems(scene, 0.1f);
    EXPECT_EQ(Run1("return ParticleEmitterGetAndResetSpawnCounter('torch')"), "0");
    EXPECT_EQ(Run1("return ParticleEmitterGetCount('torch')"), "5");

    // Shown and left burning for a long session: its bucket holds twice what
    // it reserved and no more (without the frame's particle jobs nothing ages).
    Run("AgentHide('torch', false)");
    PropertySet::FlushPendingCallbacks();
    ASSERT_TRUE(emitter->IsActive());
    for (int32_t i = 0; i < 3000; ++i)
        SceneRender::UpdateParticleSystems(scene, 0.1f);
    ASSERT_NE(emitter->GetBucket(), nullptr);
    EXPECT_EQ(emitter->GetLiveCount(), dtt::kHeldAtMost);
    EXPECT_EQ(emitter->GetBucket()->GetParticleCount(), dtt::kHeldAtMost);
    EXPECT_LE(emitter->GetBucket()->GetCapacity(), 2 * dtt::kHeldAtMost);
    EXPECT_EQ(emitter->TakeSpawnedCount(), dtt::kHeldAtMost - 5);

    // Frames that run the bucket's particle jobs age them out: the count
    // levels off at the rate times the life, below the hold limit.
    LinearHeap heap;
    for (int32_t i = 0; i < 200; ++i) {
        SceneRender::UpdateParticleSystems(scene, 0.1f);
        ParticleFrameJobs frame;
        frame.mpHeap = &heap;
        frame.mTimeStep = 0.1f;
        ASSERT_NE(emitter->GetBucket()->SubmitJobs(frame), nullptr);
        heap.Reset();
    }
    const int32_t level = emitter->GetLiveCount();
    EXPECT_NEAR(level, int32_t(dtt::kRate * dtt::kLife), 2);
    EXPECT_EQ(emitter->GetBucket()->GetParticleCount(), level);
    EXPECT_LT(level, dtt::kHeldAtMost);
}

TEST_F(DemoTorch, ParticlesShareTheStateUntilTheLastGoesAndThePropertiesLeaveTheCache) {
    for (const char* name : {ParticleEmitter::kBaseFile, ParticleEmitter::kModuleFile, dtt::kClassFile,
                             dtt::kSpriteFile})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(name) + ".json"), Folder() + name), 0) << name;
    {
        ParticleProperties rich;
        dtt::BuildRichProperties(rich);
        WriteFile(dtt::kPropertiesFile, scenetest::FileOfObject(&rich, GetMetaClassDescription<ParticleProperties>()));
    }
    ResourceDirectory::RefreshAll();
    AgentModules::SetSetupRoutine("ParticleEmitter", &ParticleEmitter::SetupAgentModule);
    Scene town;
    town.mName = "torch_town.scene";
    town.AddAgentInfo(String("torch_town.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
    town.AddAgentInfo(String("torch"), scripttest::NamedSet(dtt::kClassFile));
    StoreScene(town);
    Scene* scene = AddNow("torch_town.scene");
    ASSERT_NE(scene, nullptr);
    scene->mbActive = true;
    Agent* torch = scenetest::Find("torch");
    ASSERT_NE(torch, nullptr);
    ParticleEmitter* emitter = ParticleEmitter::FindOnAgent(torch);
    ASSERT_NE(emitter, nullptr);
    Handle<ParticleProperties> properties = emitter->GetKey().mhProperties;
    ParticleProperties* loaded = properties.GetObject();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetAnimationCount(), 2);
    ASSERT_NE(loaded->GetTexture(0), nullptr);
    ASSERT_NE(loaded->mAnimations[0].mpSamples, nullptr);
    const Symbol choreName = loaded->mAnimations[0].mhEmbeddedChore.GetObjectName();
    ASSERT_NE(loaded->mAnimations[0].mhEmbeddedChore.GetObject(), nullptr);

    for (int32_t i = 0; i < 5; ++i)
        SceneRender::UpdateParticleSystems(scene, 0.1f);
    ParticleBucket* bucket = emitter->GetBucket();
    ASSERT_NE(bucket, nullptr);
    ASSERT_EQ(bucket->GetLayoutMask(), 0);
    // The bucket's own array: its entries hold the emitter's state.
    const DCArray<ParticleBucketEntry<0>>& entries = static_cast<ParticleBucketImpl<0>*>(bucket)->GetEntries();
    ASSERT_EQ(entries.GetSize(), 5);
    ParticleEmitterState* state = emitter->GetState();
    for (const auto& e : entries)
        EXPECT_EQ(e.mpEmitter.get(), state);
    // Copying the bucket's array counts the state once more per entry.
    const int32_t before = state->mRefCount.load();
    auto copy = std::make_unique<DCArray<ParticleBucketEntry<0>>>(entries);
    EXPECT_EQ(copy->GetSize(), 5);
    EXPECT_EQ(copy->GetCapacity(), entries.GetCapacity());
    EXPECT_EQ(state->mRefCount.load(), before + 5);

    // The emitter goes: the bucket's entries and the copy (and the idle
    // bucket's key, where it names the state) hold it; then the particles
    // go and the copy is all that holds the state.
    emitter->Detach();
    const int32_t keyHolds = int32_t(bucket->mKey.mpLocalSpace.get() == state) +
                             int32_t(bucket->mKey.mpPrivateOwner.get() == state);
    EXPECT_EQ(state->mRefCount.load(), 10 + keyHolds);
    bucket->RemoveParticlesOf(state);
    EXPECT_EQ(bucket->GetParticleCount(), 0);
    EXPECT_EQ(state->mRefCount.load(), 5 + keyHolds);
    for (int32_t i = 0; i < 60; ++i)
        SceneRender::UpdateParticleSystems(scene, 0.1f);
    EXPECT_EQ(state->mRefCount.load(), 5);
    copy.reset();  // the last holder destroys it

    // Unloaded, the properties free their samples and their chore leaves the cache.
    HandleBase found;
    HandleObjectTable::FindByNameCRC(found, choreName);
    EXPECT_FALSE(found.IsEmpty());
    found.Clear();
    ASSERT_TRUE(properties.GetObjectInfo()->Unload());
    HandleObjectTable::FindByNameCRC(found, choreName);
    EXPECT_TRUE(found.IsEmpty());
}

#endif

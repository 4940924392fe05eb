// The per-scene particle manager: emitter list, bucket matching and
// creation, idle bucket deletion, the frame passes and shutdown; and the
// particle area's start-up (scene slots, module routine and file writer,
// script functions).
#include "gameengine/render/particles/particlemanager.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particleaffector.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/particles/particlescript.h"
#include "gameengine/render/particles/vfxgroup.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// These three callbacks fill the scene's service slots. The manager travels as a void pointer, so
// the caller needs no manager type; the other two cast back to exactly what is created here.
void* CreateManager(Scene* scene) { return new ParticleManager(scene); }

void DestroyManager(void* manager) { delete static_cast<ParticleManager*>(manager); }

// One slot serves both passes of a frame: the flag picks the idle bucket sweep when true and the
// simulation update when false.
void UpdateManager(void* manager, float dt, bool buckets) {
    auto* m = static_cast<ParticleManager*>(manager);
    if (buckets)
        m->UpdateBuckets(dt);
    else
        m->Update(dt);
}

}  // namespace

ParticleManager::ParticleManager(Scene* scene) : mpScene(scene) {}

// Shutdown loops until each list is empty, so running it again here after an explicit call finds
// nothing left and does no harm.
ParticleManager::~ParticleManager() { Shutdown(); }

void ParticleManager::Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The whole service record is read, three slots are changed and the record is stored again.
    // Building a fresh one instead would wipe the slots that belong to others.
    SceneRender::Services services = SceneRender::GetServices();
    services.mpCreateParticleManager = &CreateManager;
    services.mpDestroyParticleManager = &DestroyManager;
    services.mpUpdateParticles = &UpdateManager;
    SceneRender::SetServices(services);
    AgentModules::SetSetupRoutine("ParticleEmitter", &ParticleEmitter::SetupAgentModule);
    DefaultModuleFiles::SetWriter("particle emitters", &ParticleEmitter::CreateDefaultProperties);
    AgentModules::SetSetupRoutine("ParticleAffector", &ParticleAffector::SetupAgentModule);
    DefaultModuleFiles::SetWriter("particleaffector", &ParticleAffector::CreateDefaultProperties);
    AgentModules::SetSetupRoutine("VfxGroup", &VfxGroup::CreateForAgent);
    DefaultModuleFiles::SetWriter("vfx_group", &VfxGroup::CreateDefaultProperties);
    ParticleScript::BindScriptFunctions();
    ParticleSprite::InstallMixers();
    InstallParticleGeometryBuilders();
}

// All compared fields must be equal except the pivot, which may differ by less than 0.001 in
// distance, since the squared distance is tested against 1e-6. Pivots 0.0005 apart give 2.5e-7 and
// match; 0.002 apart gives 4e-6 and does not. A new key field that changes how a bucket simulates
// or draws belongs here too, or emitters that differ in it end up in one bucket.
bool ParticleManager::KeysMatch(const ParticleBucketKey& a, const ParticleBucketKey& b) {
    const float dx = a.mPivot[0] - b.mPivot[0], dy = a.mPivot[1] - b.mPivot[1];
    return a.mQualityTier == b.mQualityTier && a.mSortMode == b.mSortMode && a.mGeometryType == b.mGeometryType &&
           a.mRenderLayer == b.mRenderLayer && a.mRenderLayerBias == b.mRenderLayerBias &&
           a.mBlendMode == b.mBlendMode && a.mLightEnvGroup == b.mLightEnvGroup &&
           a.mRenderMaskTest == b.mRenderMaskTest && a.mbFacing == b.mbFacing && a.mbMatchFlag == b.mbMatchFlag &&
           a.mbSmoothAnimation == b.mbSmoothAnimation && a.mbShaderDepthTest == b.mbShaderDepthTest &&
           a.mbSoftDepth == b.mbSoftDepth && a.mbLinearDepth == b.mbLinearDepth && a.mbDepthTest == b.mbDepthTest &&
           a.mbExtraRandoms == b.mbExtraRandoms && a.mbRotation3D == b.mbRotation3D && a.mbLit == b.mbLit &&
           a.mbWorldAlignedQuads == b.mbWorldAlignedQuads &&
           dx * dx + dy * dy < 1e-6f && a.mAlphaRef == b.mAlphaRef && a.mhProperties == b.mhProperties &&
           a.mhSprite == b.mhSprite && a.mhMaterialProps == b.mhMaterialProps && a.mLightGroup == b.mLightGroup &&
           a.mAffectorGroup == b.mAffectorGroup && a.mpLocalSpace.get() == b.mpLocalSpace.get();
}

void ParticleManager::AddEmitter(ParticleEmitter* emitter) {
    if (emitter) mEmitters.AddTail(emitter);
}

void ParticleManager::RemoveEmitter(ParticleEmitter* emitter) {
    if (emitter) mEmitters.Remove(emitter);
}

// The link lives in the element itself, so the next one must be read before the element is removed
// or deleted.
ParticleBucket* ParticleManager::NextBucket(ParticleBucket* bucket) {
    return LinkedList<ParticleBucket, 0>::Next(bucket);
}

// The manager owns the bucket it returns. The search runs from the oldest bucket on and takes the
// first match.
ParticleBucket* ParticleManager::FindOrCreateBucket(const ParticleBucketKey& key) {
    ParticleBucketKey copy = key;
    // With a material object present these four flags are cleared before the search, and the
    // cleared key is also the one stored. Two emitters with the same material that differ only in
    // mbLit therefore share a bucket. A handle that yields no object leaves the flags as given.
    if (!copy.mhMaterialProps.IsEmpty() && copy.mhMaterialProps.GetObject()) {
        copy.mbSmoothAnimation = false;
        copy.mbShaderDepthTest = false;
        copy.mbSoftDepth = false;
        copy.mbLit = false;
    }
    // A private key skips the search, so each request with one gets a bucket of its own.
    if (!copy.mbPrivate)
        for (ParticleBucket* b = mBuckets.GetHead(); b; b = NextBucket(b))
            if (KeysMatch(b->mKey, copy)) return b;
    ParticleBucket* bucket = ParticleBucket::Create(copy, this);
    mBuckets.AddTail(bucket);
    return bucket;
}

// With create false this is a plain lookup that may return null. A new group starts dirty, so the
// next Update builds its arrays.
ParticleAffectorGroup* ParticleManager::FindOrCreateAffectorGroup(Symbol name, bool create) {
    for (ParticleAffectorGroup* g = mAffectorGroups.GetHead(); g; g = LinkedList<ParticleAffectorGroup, 0>::Next(g))
        if (g->mName == name) return g;
    if (!create) return nullptr;
    auto* group = new ParticleAffectorGroup();
    group->mpManager = this;
    group->mName = name;
    mAffectorGroups.AddHead(group);
    return group;
}

ParticleAffectorGroup* ParticleManager::NextAffectorGroup(ParticleAffectorGroup* group) {
    return LinkedList<ParticleAffectorGroup, 0>::Next(group);
}

void ParticleManager::AddAffector(ParticleAffector* affector) {
    if (affector) mAffectors.AddTail(affector);
}

void ParticleManager::RemoveAffector(ParticleAffector* affector) {
    if (affector) mAffectors.Remove(affector);
}

void ParticleManager::AddVfxGroup(VfxGroup* group) {
    if (group) mVfxGroups.AddTail(group);
}

void ParticleManager::RemoveVfxGroup(VfxGroup* group) {
    if (group) mVfxGroups.Remove(group);
}

// All affectors run before any group is rebuilt, so a group they make dirty is rebuilt in the same
// call and the emitters that follow find its arrays up to date.
void ParticleManager::Update(float dt) {
    // Each list's next element is read before the current one runs.
    for (ParticleAffector* a = mAffectors.GetHead(); a;) {
        // Reading the successor first lets an element unlink itself while it runs; it must leave
        // that successor in the list.
        ParticleAffector* next = LinkedList<ParticleAffector, 0>::Next(a);
        a->Update();
        a = next;
    }
    for (ParticleAffectorGroup* g = mAffectorGroups.GetHead(); g;) {
        ParticleAffectorGroup* next = NextAffectorGroup(g);
        g->Rebuild();
        g = next;
    }
    for (ParticleEmitter* e = mEmitters.GetHead(); e;) {
        ParticleEmitter* next = LinkedList<ParticleEmitter, 0>::Next(e);
        e->Update(dt);
        e = next;
    }
    for (VfxGroup* g = mVfxGroups.GetHead(); g;) {
        VfxGroup* next = LinkedList<VfxGroup, 0>::Next(g);
        g->Update(dt);
        g = next;
    }
}

// Emitters claim their buckets before the sweep, so one about to be used again is not deleted just
// ahead of its spawn. The successor is read after the call here, so TakeBucketAhead must leave the
// emitter linked.
void ParticleManager::UpdateBuckets(float dt) {
    for (ParticleEmitter* e = mEmitters.GetHead(); e; e = LinkedList<ParticleEmitter, 0>::Next(e))
        e->TakeBucketAhead();
    for (ParticleBucket* b = mBuckets.GetHead(); b;) {
        ParticleBucket* next = NextBucket(b);
        // The test comes before the time moves on, so a bucket that passes the limit in this call
        // goes in the next one. At 4.9 seconds idle and a step of 0.2 it reaches 5.1 and survives
        // until then.
        if (b->IsIdle()) {
            mBuckets.Remove(b);
            delete b;
        } else {
            b->AdvanceIdle(dt);
        }
        b = next;
    }
}

void ParticleManager::Shutdown() {
    // Emitters, then affectors, then VFX groups.
    while (ParticleEmitter* e = mEmitters.GetHead()) {
        // Detach normally takes the emitter out of the list, perhaps with the object itself, so
        // afterwards only the pointer value is compared. Without the fallback removal an emitter
        // that stayed at the head would keep this loop running forever.
        e->Detach();
        // An emitter that could not unlink itself leaves the list here.
        if (mEmitters.GetHead() == e) mEmitters.Remove(e);
    }
    // Affectors detach while their groups still exist; the groups are deleted last.
    while (ParticleAffector* a = mAffectors.GetHead()) {
        a->Detach();
        if (mAffectors.GetHead() == a) mAffectors.Remove(a);
    }
    while (VfxGroup* g = mVfxGroups.GetHead()) {
        g->Detach();
        if (mVfxGroups.GetHead() == g) mVfxGroups.Remove(g);
    }
    // Buckets go only after the emitters that use them are detached.
    while (ParticleBucket* b = mBuckets.GetHead()) {
        mBuckets.Remove(b);
        delete b;
    }
    while (ParticleAffectorGroup* g = mAffectorGroups.GetHead()) {
        mAffectorGroups.Remove(g);
        delete g;
    }
    mpScene = nullptr;
}

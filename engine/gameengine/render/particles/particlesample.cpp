// The particle sample scene: see particlesample.h.
#include "gameengine/render/particles/particlesample.h"

#include <memory>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// Builds one fixed particle scene on demand, keeps it behind a single global pointer and takes it
// down again. Prepare makes the scene, camera layer, particle manager, cached sprite and two
// buckets; WaitForPrograms then needs those buckets to find their effect programs. The scene,
// camera and bucket accessors hand out raw pointers into the same object, so they answer null
// before Prepare and after Release, and a pointer taken earlier must not be used once Release has
// run.
constexpr int32_t kParticleEffect = 1;  // the effect type "Particle"
const char* const kSpriteName = "particle_sample_torch.sprite";
const Vector3 kTorch(2.0f, 0.0f, 0.0f);
const Vector3 kStrip(-2.5f, -1.0f, 0.0f);
const Vector3 kOutside[3] = {Vector3(0.0f, 3.0f, 0.0f), Vector3(6.0f, -3.0f, 0.0f), Vector3(-6.0f, 2.5f, 0.0f)};

// The two bucket pointers come from mpManager and are not deleted here, so they go stale as soon
// as the manager is reset.
struct Sample {
    std::unique_ptr<Scene> mpScene;  // counted pointers to scenes count nothing
    Camera mCamera;
    std::unique_ptr<ParticleManager> mpManager;
    Handle<ParticleSprite> mhSprite;
    ParticleBucket* mpSprites = nullptr;
    ParticleBucket* mpStrip = nullptr;
};

Sample* gpSample = nullptr;

// A lifetime of 1000 against starting ages of 0.3 at most keeps ageing far from ending a particle.
ParticleSpawnRecord Particle(const Vector3& at, const float (&color)[4], float age) {
    ParticleSpawnRecord r;
    r.mPosition = at;
    for (int32_t c = 0; c < 4; ++c)
        r.mColor[c] = color[c];
    r.mSize[0] = r.mSize[1] = 0.5f;
    r.mfLifetime = 1000.0f;
    r.mfAge = age;
    return r;
}

}  // namespace

namespace ParticleSample {

bool Prepare() {
    if (gpSample) return false;
    auto* s = new Sample;
    // Set before the rest is built, so even when a missing bucket makes Prepare return false, the
    // sample stays and Release must run before another Prepare.
    gpSample = s;
    s->mpScene = std::make_unique<Scene>();
    s->mpScene->mbActive = true;
    // The list gets a raw pointer while the sample keeps ownership, so Release has to remove it
    // before the scene is destroyed.
    Scene::GetSceneList().AddTail(s->mpScene.get());
    s->mCamera.SetNearClip(0.5f);
    s->mCamera.SetFarClip(50.0f);
    s->mCamera.SetHFOV(60.0f);
    // Looking along +Z from z -10 puts world +X on the left of the picture: the torch at x 2 shows
    // left, the strip around x -2.5 right.
    s->mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -10.0f), Vector3(0.0f, 0.0f, 0.0f));
    SceneCameras::PushCameraLayer(s->mpScene.get(), String("particle sample"), nullptr)->SetCamera(&s->mCamera);
    s->mpManager = std::make_unique<ParticleManager>(s->mpScene.get());
    InstallParticleGeometryBuilders();

    // The torch's sprite: one frame, no texture, the alpha blend.
    auto* sprite = new ParticleSprite();
    sprite->mName = "torch";
    ParticleSprite::Animation flame;
    flame.mName = Symbol("flame");
    flame.mFrameCount = 1;
    sprite->mAnimations.PushBack(flame);
    const Symbol name(kSpriteName);
    HandleObjectTable::AddCacheObject(s->mhSprite, sprite, GetMetaClassDescription<ParticleSprite>(), true, &name);

    // One key serves both lookups: the strip changes the geometry type and adds its owner, but
    // keeps the tier and sprite set here.
    ParticleBucketKey key;
    key.mQualityTier = ParticleEmitter::GetParticleQualityLevel();
    key.mhSprite = s->mhSprite;
    key.mGeometryType = EnumParticleGeometryType::eParticleGeometry_Sprite;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    s->mpSprites = s->mpManager->FindOrCreateBucket(key);
    const ParticleSpawnRecord flames[2] = {Particle(kTorch, white, 0.0f),
                                           Particle(kTorch + Vector3(0.0f, 0.4f, 0.0f), white, 0.0f)};
    if (s->mpSprites) s->mpSprites->EmitParticles(flames, 2);

    // The strip of a private owner, its newest point first.
    key.mGeometryType = EnumParticleGeometryType::eParticleGeometry_Strip;
    Ptr<ParticleEmitterState> owner(new ParticleEmitterState());
    owner->mbStripFromEmitter = false;
    key.mpPrivateOwner = owner;
    key.mbPrivate = true;
    s->mpStrip = s->mpManager->FindOrCreateBucket(key);
    // Ages rise along the array while x runs from -1 through -2.5 to -4, all at y -1.
    const ParticleSpawnRecord points[3] = {Particle(kStrip + Vector3(1.5f, 0.0f, 0.0f), red, 0.1f),
                                           Particle(kStrip, red, 0.2f),
                                           Particle(kStrip - Vector3(1.5f, 0.0f, 0.0f), red, 0.3f)};
    if (s->mpStrip) s->mpStrip->EmitParticles(points, 3);
    return s->mpSprites && s->mpStrip;
}

void Release() {
    Sample* s = gpSample;
    if (!s) return;
    // Cleared first, so the accessors already answer null while the parts are being taken down.
    gpSample = nullptr;
    // The manager was built on the scene's raw pointer, so it goes while the scene still exists.
    s->mpManager.reset();
    ParticleGeometryBuilders::Set(nullptr);
    Scene::GetSceneList().Remove(s->mpScene.get());
    SceneCameras::DeleteCameraLayers(s->mpScene.get());
    // The sample's scene lives outside the scene engine, whose set-up lets a
    // scene's light manager go with the scene: one a frame made goes here.
    SceneRenderState& render = s->mpScene->mRender;
    if (render.mpLightManager && SceneRender::GetServices().mpDestroyLightManager)
        SceneRender::GetServices().mpDestroyLightManager(render.mpLightManager);
    // Cleared whether or not the service ran, so the scene's own destruction finds no pointer to a
    // light manager already destroyed.
    render.mpLightManager = nullptr;
    // The object info is reached through the handle, so the unload has to come before the handle
    // is emptied.
    if (HandleObjectInfo* info = s->mhSprite.GetObjectInfo()) info->Unload();
    s->mhSprite = Handle<ParticleSprite>();
    delete s;
}

bool WaitForPrograms() {
    K7EffectCache* cache = K7EffectCache::Get();
    if (!gpSample || !cache) return false;
    bool ok = true;
    // A failure does not end the loop: with no sprite bucket the result is false, yet the strip's
    // program is still requested and waited for.
    for (ParticleBucket* bucket : {gpSample->mpSprites, gpSample->mpStrip}) {
        K7EffectStaticFeatures features;
        features.mWords[0] = bucket ? bucket->GetEffectFeatureBits() : 0;
        K7EffectCacheEffect* effect = bucket ? cache->FindEffect(kParticleEffect, features, 0, -1) : nullptr;
        K7EffectCacheProgram* program =
            effect ? cache->GetProgramForEffect(nullptr, 0, effect, 0, "ParticleSample") : nullptr;
        if (!program) {
            ok = false;
            continue;
        }
        cache->RequestProgram(program, 0.0f, 0, nullptr, "ParticleSample", false);
        // The wait stands left of the && so that it runs even when ok is already false; swapped,
        // an earlier failure would skip it.
        ok = cache->WaitForProgram(program) == 0 && ok;
    }
    return ok;
}
Scene* GetScene() { return gpSample ? gpSample->mpScene.get() : nullptr; }
Camera* GetCamera() { return gpSample ? &gpSample->mCamera : nullptr; }
ParticleBucket* GetSpriteBucket() { return gpSample ? gpSample->mpSprites : nullptr; }
ParticleBucket* GetStripBucket() { return gpSample ? gpSample->mpStrip : nullptr; }
Vector3 GetTorchPoint() { return kTorch; }
Vector3 GetStripPoint() { return kStrip; }

// The array is static, so the pointer stays valid without a prepared sample; count is written
// unconditionally and must not be null.
const Vector3* GetOutsidePoints(int32_t* count) {
    *count = 3;
    return kOutside;
}

}  // namespace ParticleSample

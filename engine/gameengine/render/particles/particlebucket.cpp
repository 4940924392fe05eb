// Particle buckets: creation from a key, the layout mask and attributes,
// the per-frame dispatch, and the particle entries (emit, remove, sample).
#include "gameengine/render/particles/particlebucket.h"

#include <cmath>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

using Geometry = EnumParticleGeometryType;

template <int32_t N>
ParticleBucket* MakeBucket(Ptr<Scene>&& scene, const ParticleBucketKey& key) {
    return new ParticleBucketImpl<N>(std::move(scene), key);
}

using Maker = ParticleBucket* (*)(Ptr<Scene>&&, const ParticleBucketKey&);
constexpr Maker kMakers[16] = {
    &MakeBucket<0>,  &MakeBucket<1>,  &MakeBucket<2>,  &MakeBucket<3>, &MakeBucket<4>,  &MakeBucket<5>,
    &MakeBucket<6>,  &MakeBucket<7>,  &MakeBucket<8>,  &MakeBucket<9>, &MakeBucket<10>, &MakeBucket<11>,
    &MakeBucket<12>, &MakeBucket<13>, &MakeBucket<14>, &MakeBucket<15>,
};

bool IsStrip(int32_t g) { return g == Geometry::eParticleGeometry_Strip || g == Geometry::eParticleGeometry_StripFacing; }

Quaternion HamiltonNormalized(const Quaternion& o, const Quaternion& q) {
    Quaternion r{o.w * q.x + o.x * q.w + o.y * q.z - o.z * q.y, o.w * q.y + o.y * q.w + o.z * q.x - o.x * q.z,
                 o.w * q.z + o.z * q.w + o.x * q.y - o.y * q.x, o.w * q.w - o.x * q.x - o.y * q.y - o.z * q.z};
    r.Normalize();
    return r;
}

Vector3 ToWorld(const ParticleBucketKey& key, const Vector3& p) {
    return key.mpLocalSpace ? p * key.mpLocalSpace->mWorld : p;
}

Vector3 ToWorldDirection(const ParticleBucketKey& key, const Vector3& v) {
    if (!key.mpLocalSpace) return v;
    const Matrix4& W = key.mpLocalSpace->mWorld;
    return Vector3{v.x * W.m[0][0] + v.y * W.m[1][0] + v.z * W.m[2][0], v.x * W.m[0][1] + v.y * W.m[1][1] + v.z * W.m[2][1],
                   v.x * W.m[0][2] + v.y * W.m[1][2] + v.z * W.m[2][2]};
}

float Clamp01(float t) { return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : (t == t ? t : 0.0f); }

}  // namespace

// ---- the bucket -------------------------------------------------------------------------

ParticleBucket::ParticleBucket(Ptr<Scene>&& scene, const ParticleBucketKey& key)
    : RenderObjectInterface(std::move(scene), eRenderCategory_ParticleBucket, 2), mKey(key) {}

ParticleBucket::~ParticleBucket() { ReleaseLightSelection(); }

int32_t ParticleBucket::ComputeLayoutMask(const ParticleBucketKey& key, bool materialWantsLighting) {
    const int32_t g = key.mGeometryType;
    int32_t mask = 0;
    if (g == Geometry::eParticleGeometry_Streak || g == Geometry::eParticleGeometry_StripFacing || key.mbFacing)
        mask |= 1;
    if (key.mbRotation3D) mask |= 2;
    if (IsStrip(g)) mask |= 4;
    if (key.mbLit || materialWantsLighting) mask |= 8;
    return mask;
}

int32_t ParticleBucket::BlendClass(int32_t b) {
    if (b == 1 || (b >= 5 && b <= 9)) return eBlend_Blended;
    if ((b >= 2 && b <= 4) || (b >= 10 && b <= 14)) return eBlend_AlphaTest;
    return eBlend_Opaque;
}

int32_t ParticleBucket::BuildVertexAttributes(int32_t mask, ParticleVertexAttribute* out) {
    int32_t n = 0;
    const auto add = [&](int32_t format, int32_t attribute, int32_t index) { out[n++] = {format, attribute, index}; };
    add(4, eParticleAttribute_Position, 0);
    add(4, eParticleAttribute_BlendIndex, 0);
    add(4, eParticleAttribute_SmoothNormal, 1);
    add(38, eParticleAttribute_SmoothNormal, 0);
    if (mask & 1) add(4, eParticleAttribute_BlendWeight, 0);
    if (mask & 2) add(4, eParticleAttribute_BlendWeight, 1);
    if (mask & 4) add(1, eParticleAttribute_Lightmap, 1);
    if (mask & 8) add(1, eParticleAttribute_Lightmap, 2);
    add(2, eParticleAttribute_Lightmap, 0);
    for (int32_t i = n; i < 12; ++i)
        out[i] = ParticleVertexAttribute{};
    return n;
}

ParticleBucket* ParticleBucket::Create(const ParticleBucketKey& key, ParticleManager* manager) {
    const bool material = key.mhMaterialProps.GetObject() != nullptr;
    const int32_t mask = ComputeLayoutMask(key, material && MaterialWantsLighting(key));
    Ptr<Scene> scene = manager ? manager->GetScene() : nullptr;
    ParticleBucket* bucket = kMakers[mask](std::move(scene), key);
    bucket->SetRenderLayer(key.mRenderLayer);
    int32_t blend = key.mBlendMode;
    if (material) {
        bucket->mSizeScale[0] = bucket->mSizeScale[1] = 1.0f;
    } else {
        // Without a sprite the size scale stays 0 and the blend mode 0.
        const ParticleSprite* sprite = key.mhSprite.GetObject();
        if (sprite) {
            bucket->mSizeScale[0] = sprite->mSpriteSize.x;
            bucket->mSizeScale[1] = sprite->mSpriteSize.y;
        }
        if (blend == -1) blend = sprite ? sprite->mBlendMode.mVal : 0;
    }
    bucket->mBlendMode = blend;
    bucket->mBlendClass = BlendClass(blend);
    // Alpha-tested buckets draw with the blended ones: no depth write.
    bucket->mPassKind = bucket->mBlendClass == eBlend_Opaque ? ePass_Opaque
                        : key.mbShaderDepthTest              ? ePass_BlendedShaderDepth
                                                              : ePass_Blended;
    if (!material && key.mbLit && key.mLightEnvGroup != -2) bucket->mObjectFlags[1] |= 0x8;
    bucket->mLightEnvGroupIndex = LightEnvGroupIndex(key);
    bucket->CreateLightSelection(RenderConfig::GetQualityLevel());
    bucket->mVertexAttributeCount = BuildVertexAttributes(mask, bucket->mVertexAttributes);
    if (manager && !key.mAffectorGroup.IsEmpty())
        bucket->mpAffectorGroup = manager->FindOrCreateAffectorGroup(key.mAffectorGroup, true);
    // Soft depth needs a device tier above 0 at the current quality: the
    // bucket then counts in the scene's soft-depth objects; otherwise its
    // key copy drops the request (and with it the soft depth test feature).
    if (key.mbSoftDepth && RenderDevice::GetTierForKind(RenderConfig::GetQualityLevel()) > 0)
        bucket->SetSceneFeature(1, true);
    else
        bucket->mKey.mbSoftDepth = false;
    return bucket;
}

void ParticleBucket::Render(RenderObjectViewList* viewList, SceneRenderContext* context) {
    const int32_t views = viewList ? viewList->mCount : 0;
    if (!Dispatch(views, ParticleEmitter::GetParticleQualityLevel()) || HasNothingToDrawWith(viewList)) {
        ClearParticles();
        return;
    }
    LinearHeap* heap = context && context->mpViews ? context->mpViews->GetHeap() : nullptr;
    if (GetParticleCount() == 0 || !heap) return;
    // The frame's step, capped at a second; a paused or inactive scene stands still.
    ParticleFrameJobs frame;
    frame.mpHeap = heap;
    frame.mpGroup = static_cast<RenderJobGroup*>(context->mpJobGroup);
    const Scene* scene = mpScene.get();
    const float step = GameEngine::GetFrameTime();
    frame.mTimeStep = scene && scene->IsActive() ? (step < 1.0f ? step : 1.0f) * scene->GetTimeScale() : 0.0f;
    Matrix4* matrices = views > 0 ? static_cast<Matrix4*>(heap->Alloc(sizeof(Matrix4) * size_t(views), alignof(Matrix4)))
                                  : nullptr;
    // Each view's frustum in bucket space: the simulation job culls the view
    // against the bounds of this frame's step, so every view gets its draws
    // and vertex memory here and a culled one draws nothing.
    constexpr int32_t kPlanes = ParticleFrameJobs::kCullPlaneCount;
    auto* planes = views > 0 ? static_cast<Vector4*>(
                                   heap->Alloc(sizeof(Vector4) * size_t(views) * kPlanes, alignof(Vector4)))
                             : nullptr;
    auto* planeCounts =
        views > 0 ? static_cast<int32_t*>(heap->Alloc(sizeof(int32_t) * size_t(views), alignof(int32_t))) : nullptr;
    if (matrices) {
        for (int32_t v = 0; v < views; ++v) {
            RenderView* view = viewList->GetView(v);
            Camera* camera = view ? view->mParams.mpCamera : nullptr;
            new (&matrices[v]) Matrix4(camera ? camera->GetViewMatrix() : Matrix4());
            if (planes && planeCounts) {
                Vector4* p = planes + size_t(v) * kPlanes;
                for (int32_t i = 0; i < kPlanes; ++i)
                    new (&p[i]) Vector4();
                planeCounts[v] = GetCullPlanes(camera, p, kPlanes);
            }
        }
        frame.mViewCount = views;
        frame.mpViewMatrices = matrices;
        if (planes && planeCounts) {
            frame.mpViewCullPlanes = planes;
            frame.mpViewCullPlaneCounts = planeCounts;
        }
        // Each view's vertices go straight into the dynamic buffer its draws read.
        auto** vertices = static_cast<uint8_t**>(heap->Alloc(sizeof(uint8_t*) * size_t(views), alignof(uint8_t*)));
        if (vertices) {
            RecordDraws(viewList, context, vertices);
            frame.mppViewVertices = vertices;
        }
    }
    SubmitJobs(frame);
}

bool ParticleBucket::HasNothingToDrawWith(RenderObjectViewList* viewList) const {
    if (GetParticleCount() == 0 || mKey.mGeometryType == Geometry::eParticleGeometry_None || !viewList) return false;
    if (HasMaterial() || (!mKey.mhSprite.IsEmpty() && mKey.mhSprite.GetObject())) return false;
    // Only a view that draws the bucket asks for a sprite or a material: one
    // with the main pass whose frustum holds the bounds.
    for (int32_t v = 0; v < viewList->mCount; ++v) {
        RenderView* view = viewList->GetView(v);
        if (!view || !view->GetPass(eScenePass_Main_Alpha)) continue;
        Vector4 planes[ParticleFrameJobs::kCullPlaneCount];
        const int32_t count = GetCullPlanes(view->mParams.mpCamera, planes, ParticleFrameJobs::kCullPlaneCount);
        if (!AreBoundsOutside(planes, count)) return true;
    }
    return false;
}

bool ParticleBucket::DrawsLinearDepth(const Camera* camera) const {
    if (!mKey.mbLinearDepth || !GFXPlatform::HasCapability(kLinearDepthCapability)) return false;
    const Scene* scene = mpScene.get();
    return (scene && scene->mbLinearDepthRequest) || (camera && camera->mbLinearDepthRequest);
}

int32_t ParticleBucket::GetCullPlanes(Camera* camera, Vector4* out, int32_t capacity) const {
    // The camera's frustum planes (facing inwards), carried into bucket
    // space for a local-space bucket (each plane times the local-to-world
    // matrix, the plane as a column).
    const Vector4* planes = camera ? camera->GetFrustumPlanes() : nullptr;
    int32_t count = planes ? camera->GetFrustumPlaneCount() : 0;
    if (count > capacity) count = capacity;
    const ParticleEmitterState* space = mKey.mpLocalSpace.get();
    for (int32_t i = 0; i < count; ++i) {
        out[i] = planes[i];
        if (space) {
            const Matrix4& M = space->mWorld;
            const float v[4] = {planes[i].x, planes[i].y, planes[i].z, planes[i].w};
            float r[4];
            for (int32_t k = 0; k < 4; ++k)
                r[k] = M.m[k][0] * v[0] + M.m[k][1] * v[1] + M.m[k][2] * v[2] + M.m[k][3] * v[3];
            out[i] = Vector4(r[0], r[1], r[2], r[3]);
        }
    }
    return count;
}

bool ParticleBucket::AreBoundsOutside(const Vector4* planes, int32_t count) const {
    const Vector3& lo = mBounds.mMin;
    const Vector3& hi = mBounds.mMax;
    if (!planes || !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return false;
    // Outside when every corner of the bounds lies outside one plane.
    for (int32_t i = 0; i < count; ++i) {
        const Vector4& p = planes[i];
        bool inside = false;
        for (int32_t c = 0; c < 8 && !inside; ++c) {
            const float x = c & 1 ? hi.x : lo.x, y = c & 2 ? hi.y : lo.y, z = c & 4 ? hi.z : lo.z;
            inside = p.x * x + p.y * y + p.z * z + p.w > 0.0f;
        }
        if (!inside) return true;
    }
    return false;
}

bool ParticleBucket::GetWorldBounds(BoundingBox& world) const {
    const Vector3& lo = mBounds.mMin;
    const Vector3& hi = mBounds.mMax;
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return false;
    world = mBounds;
    if (const ParticleEmitterState* space = mKey.mpLocalSpace.get()) {
        world.mMin = Vector3{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        world.mMax = -world.mMin;
        for (int32_t c = 0; c < 8; ++c) {
            const Vector3 p = Vector3{c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z} * space->mWorld;
            world.mMin = Vector3{std::fmin(world.mMin.x, p.x), std::fmin(world.mMin.y, p.y),
                                 std::fmin(world.mMin.z, p.z)};
            world.mMax = Vector3{std::fmax(world.mMax.x, p.x), std::fmax(world.mMax.y, p.y),
                                 std::fmax(world.mMax.z, p.z)};
        }
    }
    return true;
}

bool ParticleBucket::Dispatch(int32_t viewCount, int32_t qualityTier) {
    mRenderedCount = 0;
    mDrawRecords.clear();
    if (qualityTier != mKey.mQualityTier) return false;
    const int32_t count = GetParticleCount();
    const int32_t n = count > mExpectedParticleCount ? count : mExpectedParticleCount;
    if (n <= 0) return true;
    int32_t divisions = 0;
    if (IsStrip(mKey.mGeometryType) && mKey.mpPrivateOwner) {
        const ParticleEmitterState& owner = *mKey.mpPrivateOwner;
        divisions = int32_t(std::floor(float(owner.mStripSubdivisions) *
                                           owner.mLODKeys[mKey.mQualityTier].mDivisionScale +
                                       0.5f));
        if (divisions < 0) divisions = 0;
    }
    // The material instance and the programs, when their bits ask: whether
    // there is a glow program decides the glow draws.
    if (viewCount > 0) PrepareMaterialAndEffects();
    // Until the simulation job runs, the draws are recorded and their counts
    // are the particles held (the geometry kernel finalises them): the main
    // pass, the glow pass with a glow program, the linear-depth pass when
    // the key asks for it and the device can (a view draws it only when the
    // scene or its camera asks for linear depth).
    int32_t passes[3] = {mPassKind};
    int32_t passCount = 1;
    if (mpEffects[eProgram_Glow]) passes[passCount++] = eScenePass_Glow;
    if (mKey.mbLinearDepth && GFXPlatform::HasCapability(kLinearDepthCapability))
        passes[passCount++] = eScenePass_ForceLinearDepth;
    for (int32_t view = 0; view < viewCount; ++view)
        for (int32_t pass = 0; pass < passCount; ++pass)
            for (int32_t first = 0, chunk = 0; first < n; first += kParticlesPerDraw, ++chunk) {
                ParticleDrawRecord r;
                r.mPass = passes[pass];
                r.mView = view;
                r.mParticleCount = n - first < kParticlesPerDraw ? n - first : kParticlesPerDraw;
                r.mVertexOffset = 65536 * chunk;
                if (IsStrip(mKey.mGeometryType)) {
                    const int32_t m = r.mParticleCount + (r.mParticleCount - 1) * divisions;
                    r.mVertexCount = 2 * m;
                } else {
                    r.mVertexCount = 4 * r.mParticleCount;
                }
                mDrawRecords.push_back(r);
            }
    return true;
}

void ParticleBucket::AdvanceIdle(float dt) {
    if (GetParticleCount() == 0) mTimeSinceEmit += dt;
}

Vector3 ParticleBucket::GetGroupForce() const { return mpAffectorGroup ? mpAffectorGroup->mForce : Vector3(); }

void ParticleBucket::EmitParticles(const ParticleSpawnRecord*, int32_t) {}
void ParticleBucket::RemoveParticlesOf(ParticleEmitterState*) {}
int32_t ParticleBucket::GetParticleCount() const { return 0; }
bool ParticleBucket::SampleParticle(float, Vector3&, Vector3&, float*, float*) const { return false; }
bool ParticleBucket::SampleParticleInterpolated(float, Vector3&, Vector3&, float*, float*) const { return false; }
void ParticleBucket::ClearParticles() {}

// ---- entries ------------------------------------------------------------------------------

template <int32_t N>
ParticleBucketImpl<N>::ParticleBucketImpl(Ptr<Scene>&& scene, const ParticleBucketKey& key)
    : ParticleBucket(std::move(scene), key) {}

template <int32_t N>
ParticleBucketImpl<N>::~ParticleBucketImpl() {
    ClearParticles();
}

template <int32_t N>
void ParticleBucketImpl<N>::ClearParticles() {
    for (ParticleEntry& e : mEntries)
        if (ParticleEmitterState* s = e.mpEmitter.get())
            if (s->mLiveCount > 0) --s->mLiveCount;
    // The array releases every entry's state reference, first to last.
    mEntries.Clear();
}

template <int32_t N>
void ParticleBucketImpl<N>::EmitParticles(const ParticleSpawnRecord* records, int32_t count) {
    const Vector3 F = GetGroupForce();
    const int32_t held = mEntries.GetSize();
    const int32_t need = mExpectedParticleCount > held + count ? mExpectedParticleCount : held + count;
    // Room for the records in one step (when it cannot be had, appending
    // grows the array as it goes).
    if (mEntries.GetCapacity() < need) mEntries.Resize(need - mEntries.GetCapacity());
    const ParticleProperties* properties = mKey.mhProperties.GetObject();
    const int32_t animations = properties ? properties->GetAnimationCount() : 0;
    // One count change per run of records of one emitter.
    for (int32_t r = 0; r < count;) {
        ParticleEmitterState* st = records[r].mpState;
        int32_t run = 1;
        while (r + run < count && records[r + run].mpState == st)
            ++run;
        if (st) PtrModifyRefCount(st, run);
        r += run;
    }
    const float rowScale = animations > 0 ? 1.0f / float(animations) : 0.0f;
    for (int32_t r = 0; r < count; ++r) {
        const ParticleSpawnRecord& rec = records[r];
        // Without animations the row is the middle of the one row there is.
        const float row = animations > 0 ? (float(rec.mTextureRow) + 0.5f) * rowScale : 0.5f;
        // A full array grows by max(capacity, 4); a record it cannot take
        // lets go of the reference taken for it.
        ParticleEntry* const added = mEntries.EmplaceBack(rec.mpState, rec, mSizeScale, row);
        if (!added) {
            if (rec.mpState) PtrModifyRefCount(rec.mpState, -1);
            continue;
        }
        ParticleEntry& e = *added;
        const int32_t self = mEntries.GetSize() - 1;
        if (rec.mpState && rec.mpState->mbOverlapKill) {
            for (int32_t j = 0; j < self; ++j) {
                const ParticleEntry& o = mEntries[j];
                if (o.mLifetime > o.mAge && (e.mPosition - o.mPosition).Length() < o.mRadius + e.mRadius)
                    e.mAge = e.mLifetime;
            }
        }
        const float t = e.mAge;
        if (t > 1e-6f) {
            const float g = rec.mpState ? rec.mpState->mfGravityScale : 1.0f;
            e.mPosition = e.mPosition + e.mVelocity * t + F * (0.5f * t * t * g);
            e.mVelocity = e.mVelocity + F * t;
            if constexpr (kLayout == 0 || kLayout == 1) {
                e.mRotation += e.mRotationSpeed * t;
            } else {
                Quaternion q;
                q.SetEuler(e.mAngularVelocity.x * t, e.mAngularVelocity.y * t, e.mAngularVelocity.z * t);
                e.mOrientation = HamiltonNormalized(e.mOrientation, q);
            }
        }
    }
    mTimeSinceEmit = 0.0f;
}

template <int32_t N>
void ParticleBucketImpl<N>::RemoveParticlesOf(ParticleEmitterState* state) {
    // The last live entry takes a removed one's slot (the removed one's
    // reference goes with the assignment); the tail left behind, a removed
    // last entry among it, is dropped at the end.
    // The live count drops before the entry's reference goes (the last
    // reference may destroy the state).
    ParticleEntry* const entries = mEntries.GetData();
    int32_t n = mEntries.GetSize();
    int32_t i = 0;
    while (i < n) {
        if (entries[i].mpEmitter.get() != state) {
            ++i;
            continue;
        }
        --mExpectedParticleCount;
        if (state && state->mLiveCount > 0) --state->mLiveCount;
        if (i != --n) entries[i] = std::move(entries[n]);
    }
    mEntries.Truncate(n);
    if (mExpectedParticleCount < 0) mExpectedParticleCount = 0;
}

template <int32_t N>
bool ParticleBucketImpl<N>::SampleParticle(float t, Vector3& position, Vector3& velocity, float* size,
                                           float* color) const {
    const int32_t n = mEntries.GetSize();
    if (n == 0) return false;
    // Held in [0, 1]: other values would index past the array.
    const int32_t i = int32_t(std::floor(float(n - 1) * Clamp01(t) + 0.5f));
    const ParticleEntry& e = mEntries[i < n ? i : n - 1];
    position = ToWorld(mKey, e.mPosition);
    velocity = ToWorldDirection(mKey, e.mVelocity);
    size[0] = e.mSize[0];
    size[1] = e.mSize[1];
    for (int32_t c = 0; c < 4; ++c)
        color[c] = e.mColor[c];
    return true;
}

template <int32_t N>
bool ParticleBucketImpl<N>::SampleParticleInterpolated(float t, Vector3& position, Vector3& velocity, float* size,
                                                       float* color) const {
    const int32_t n = mEntries.GetSize();
    if (n == 0) return false;
    const float u = float(n - 1) * Clamp01(t);
    const int32_t i = int32_t(std::floor(u));
    if (i + 1 >= n) return false;
    const float f = u - float(i);
    const ParticleEntry& a = mEntries[i];
    const ParticleEntry& b = mEntries[i + 1];
    position = ToWorld(mKey, a.mPosition + (b.mPosition - a.mPosition) * f);
    velocity = ToWorldDirection(mKey, a.mVelocity + (b.mVelocity - a.mVelocity) * f);
    for (int32_t k = 0; k < 2; ++k)
        size[k] = a.mSize[k] + (b.mSize[k] - a.mSize[k]) * f;
    for (int32_t c = 0; c < 4; ++c)
        color[c] = a.mColor[c] + (b.mColor[c] - a.mColor[c]) * f;
    return true;
}

template class ParticleBucketImpl<0>;
template class ParticleBucketImpl<1>;
template class ParticleBucketImpl<2>;
template class ParticleBucketImpl<3>;
template class ParticleBucketImpl<4>;
template class ParticleBucketImpl<5>;
template class ParticleBucketImpl<6>;
template class ParticleBucketImpl<7>;
template class ParticleBucketImpl<8>;
template class ParticleBucketImpl<9>;
template class ParticleBucketImpl<10>;
template class ParticleBucketImpl<11>;
template class ParticleBucketImpl<12>;
template class ParticleBucketImpl<13>;
template class ParticleBucketImpl<14>;
template class ParticleBucketImpl<15>;

// The emitter's frame: references, transform, particles owed, spawn records
// handed to the bucket; the spawn-shape sampler, the colour pick and the
// driver connections.
#include <cmath>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/vfxgroup.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace {

// fmod keeps the sign and drops whole parts: 1.25 gives 0.25, 1.0 gives 0 and -0.25 stays -0.25.
float Frac(float v) { return std::fmod(v, 1.0f); }

// Halves go up, so 2.5 gives 3 and -2.5 gives -2.
float Nearest(float v) { return std::floor(v + 0.5f); }

float Rand(Random& r, float a, float b) { return RandomRangeSampleWith(a, b, r); }

float Rand01(Random& r) { return r.GetFloatTo(1.0f); }

// a + the next value modulo (b - a + 1); one draw whatever the range.
int32_t RandInt(Random& r, int32_t a, int32_t b) { return r.GetInt(a, b); }

// A vector shorter than minLength is returned unscaled instead of being divided by a length near
// zero, so a zero vector stays zero and no NaN gets into directions. Callers must therefore accept
// a result that is not of unit length.
Vector3 NormalizedOr(const Vector3& v, float minLength) {
    const float l = v.Length();
    return v * (1.0f / (l < minLength ? 1.0f : l));
}

// Width factor at coordinate c, which runs from -1 to 1, for a taper t. l is the factor at c = -1
// and h the one at c = 1, with a straight line between. A t of 0 gives 1 throughout, 1 closes the
// upper end to 0 and -1 closes the lower end; 0.5 gives 0.875 and 0.625.
float Taper(float t, float c) {
    const float l = 1.0f - (1.0f - t) * std::fabs(t) * 0.5f;
    const float h = 1.0f - (1.0f + t) * std::fabs(t) * 0.5f;
    return l + (h - l) * (1.0f + c) * 0.5f;
}

}  // namespace

// ---- sampling -------------------------------------------------------------------------

namespace particle_detail {

// Passes -1 as the requested count unless the count follows another emitter's particles; then it
// is that bucket's count, or 0 while the source or its bucket is absent. The result is never
// negative. The emitter must have its state, which is dereferenced unchecked.
int32_t ParticleCount(ParticleEmitter& e) {
    ParticleEmitterState& s = *e.mpState;
    int32_t requested = -1;
    if (s.mCountType == EnumEmitterParticleCountType::eEmitterParticleCountType_SpawnVolParticleCount) {
        requested = 0;
        if (ParticleEmitter* source = e.GetSourceEmitter())
            if (ParticleBucket* bucket = source->GetBucket()) requested = bucket->GetParticleCount();
    }
    const int32_t p = s.GetParticleCapacity(e.mKey.mQualityTier, requested);
    return p > 0 ? p : 0;
}

}  // namespace particle_detail

// A negative index takes the emitter found on the source agent itself; otherwise the index selects
// one from the agent's effect group. Null when the agent or the group is absent, which callers
// have to handle.
ParticleEmitter* ParticleEmitter::GetSourceEmitter() {
    Agent* source = mpState ? mpState->mSourceAgent.Get() : nullptr;
    if (!source) return nullptr;
    if (mSourceEmitterIndex < 0) return FindOnAgent(source);
    const VfxGroup* group = VfxGroup::FindOnAgent(source);
    return group ? group->GetEmitter(mSourceEmitterIndex) : nullptr;
}

namespace {

SkeletonInstance* SkeletonOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? static_cast<SkeletonInstance*>(node->FindObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol()))
                : nullptr;
}

// A joint or added node of the agent's skeleton; null without a skeleton
// or a node of that name.
Node* SkeletonNodeOf(Agent* agent, const Symbol& name) {
    // An empty name is answered with null before the skeleton is looked up.
    SkeletonInstance* skeleton = name.IsEmpty() ? nullptr : SkeletonOf(agent);
    return skeleton ? skeleton->FindNode(name) : nullptr;
}

RenderObject_Mesh* MeshOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? static_cast<RenderObject_Mesh*>(node->FindObjDataOfType(GetMetaClassDescription<RenderObject_Mesh>()))
                : nullptr;
}

// Length of the segment from a node up to its parent; a node without a parent has no segment and
// gives 0.
float SegmentLength(Node& b) {
    Node* p = b.GetParent();
    return p ? (b.GetGlobalPosition() - p->GetGlobalPosition()).Length() : 0.0f;
}

}  // namespace

// Collects the skeleton nodes whose segments may spawn particles and sums their lengths into
// mfBoneLength. SampleSpawn walks the same list against that total, so the two have to be rebuilt
// together. An early return leaves the list empty, and SampleSpawn then takes no bone point.
void ParticleEmitter::BuildBoneList() {
    mBones.Clear();
    if (!mpState) return;
    mpState->mfBoneLength = 0.0f;
    Agent* source = mpState->mSourceAgent.Get();
    SkeletonInstance* skeleton = SkeletonOf(source);
    if (!skeleton || !MeshOf(source)) return;
    // The attach node takes precedence over the parent node as the root for the children
    // selection. With neither, that filter is not applied.
    Node* reference = mpState->mpAttachNode ? mpState->mpAttachNode : mpParentNode;
    for (int32_t i = 0; i < skeleton->mNodes.GetSize(); ++i) {
        Node& b = skeleton->mNodes[i].mNode;
        // A root has no segment to spawn along; with mbBoneOption2 set, end nodes without children
        // are left out too.
        if (!b.GetParent() || (mbBoneOption2 && !b.GetFirstChild())) continue;
        const float c = SegmentLength(b);
        if (c < mfBoneMinLength || c > mfBoneMaxLength) continue;
        if (mBoneSelection == EnumEmitterBoneSelection::eEmitterBoneSelection_Children && reference &&
            !Node::SubtreeContains(reference->GetFirstChild(), &b))
            continue;
        // mbBoneOption1 decides what the list means: set, it keeps the nodes named; clear, it
        // keeps the nodes not named. An empty list filters nothing.
        if (!mBoneNames.IsEmpty()) {
            bool listed = false;
            for (const Symbol& name : mBoneNames)
                listed = listed || name == b.mName;
            if (listed != mbBoneOption1) continue;
        }
        mpState->mfBoneLength += c;
        // Stores the index into mNodes rather than a pointer, so SampleSpawn checks it against the
        // node count before use.
        mBones.PushBack(i);
    }
}

// Finds one particle's start in the emitter's frame: a point in the unit shape, scaled and tapered
// to the volume, then moved to a target, bone or source particle if the shape asks for it. It also
// writes mTint for the particle shapes. False means the source bucket gave no sample, and Emit
// then skips the particle. The draws come from mRandom in a fixed order, so adding or moving one
// changes what later draws give.
bool ParticleEmitter::SampleSpawn(Vector3& position, Vector3& direction, Vector3& velocityOffset, Vector2& sizeFactor,
                                  const Vector3& targetOffset, int32_t particleCount) {
    ParticleEmitterState& s = *mpState;
    const Vector3 S = mVolumeSweep * mfSweep;
    const Vector3 O = mVolumeSweepOffset * mfSweepOffset;
    const Vector3& w = mVolumeRandomWeight;
    const float fill = mfVolumeFill;
    const ParticleLODKey& lod = s.mLODKeys[mKey.mQualityTier];
    const float n = float(particleCount);
    // A random index from 0 to n, which mfSweepIndexRandom blends with the real emission index
    // below.
    const float J = std::floor(Rand01(mRandom) * n + 0.5f);
    const float i = float(mEmitIndex);
    const float chains = float(s.mStride) * lod.mStrideScale;
    // Held at 0 for a count of 0: there is no index to sweep.
    const float f = n > 0.0f ? Frac((i + (J - i) * mfSweepIndexRandom) / n * chains) : 0.0f;
    // A weight of 1 is purely random between 0 and a, 0 follows the sweep at a * f, and values
    // between mix the two. Rand is called whatever the weight.
    const auto blend = [&](float wk, float a) { return wk * Rand(mRandom, 0.0f, a) + (1.0f - wk) * a * f; };
    velocityOffset = Vector3();
    sizeFactor = Vector2{1.0f, 1.0f};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const float twoPi = 6.2831855f;
    if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Box ||
        mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_ToTarget) {
        // Maps a fraction from 0 to 1 onto the box coordinate from -1 to 1. With a sweep of 1 and
        // an offset of 0 the whole width is covered.
        x = 2.0f * Frac(blend(w.x, S.x) + O.x) - 1.0f;
        y = 2.0f * Frac(blend(w.y, S.y) + O.y) - 1.0f;
        z = 2.0f * Frac(blend(w.z, S.z) + O.z) - 1.0f;
        // Moves one randomly chosen axis towards one of its two faces. A fill of 1 leaves the
        // point in the volume and 0 puts it on the face; with a fill of 0.25, a coordinate of -0.2
        // and the upper face it becomes 0.75 - 0.05 = 0.7.
        const uint32_t a = mRandom.NextUInt() % 3u;
        const float wa = a == 0 ? w.x : a == 1 ? w.y : w.z;
        const float sa = a == 0 ? S.x : a == 1 ? S.y : S.z;
        const float side = std::floor(Frac(blend(wa, sa)) + 0.5f);
        float& c = a == 0 ? x : a == 1 ? y : z;
        c = (2.0f * side - 1.0f) * (1.0f - fill) + fill * c;
    } else if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Sphere ||
               mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Cylinder) {
        const float phi =
            w.x * Rand(mRandom, 0.0f, twoPi * S.x) + (1.0f - w.x) * twoPi * S.x * f + twoPi * O.x;
        if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Sphere) {
            // p spreads over 0 to 2 and p - 1 is used as the cosine of the polar angle. An even
            // spread of that cosine covers the sphere's surface evenly, where an even spread of
            // the angle itself would crowd the poles.
            const float p = std::fmod(w.z * Rand(mRandom, 0.0f, 2.0f * S.z) + (1.0f - w.z) * 2.0f * S.z * f + 2.0f * O.z,
                                      2.0f);
            const float theta = std::acos(p - 1.0f);
            const float rho = Frac(blend(w.y, S.y) + O.y);
            // A fill of 0 gives radius 1, a bare shell; a fill of 1 lets the radius run from 0 to
            // 1; 0.5 confines it to the outer half.
            const float R = fill * rho + (1.0f - fill);
            const Vector3 v =
                NormalizedOr({std::sin(phi) * std::sin(theta), std::cos(phi) * std::sin(theta), std::cos(theta)}, 1e-10f);
            x = R * v.x;
            y = R * v.y;
            z = R * v.z;
        } else {
            // The height runs from -1 to 1 for a sweep of 1. Unlike the other coordinates it is
            // not wrapped, so an offset shifts the cylinder along its axis.
            z = w.z * (Rand(mRandom, 0.0f, 2.0f * S.z) - 1.0f) + (1.0f - w.z) * (2.0f * S.z * f - 1.0f) + O.z;
            const float rho = Frac(blend(w.y, S.y) + O.y);
            const float R = fill * rho + (1.0f - fill);
            x = R * std::sin(phi);
            y = R * std::cos(phi);
        }
    } else {
        // The remaining shapes take a plain random point in the cube, with the same push towards a
        // face. Sweep and weights play no part here; they choose the place on the bones or among
        // the source particles below, and this point is the scatter around it.
        x = 2.0f * Rand01(mRandom) - 1.0f;
        y = 2.0f * Rand01(mRandom) - 1.0f;
        z = 2.0f * Rand01(mRandom) - 1.0f;
        const uint32_t a = mRandom.NextUInt() % 3u;
        const float side = std::floor(Rand01(mRandom) + 0.5f);
        float& c = a == 0 ? x : a == 1 ? y : z;
        c = (2.0f * side - 1.0f) * (1.0f - fill) + fill * c;
    }
    const Vector3& H = mVolumeHalfExtents;
    const Vector3& T = mVolumeTaper;
    // Each axis is narrowed according to the position on the other two, not its own, so a taper
    // along y shrinks x and z as y changes.
    Vector3 p{H.x * x * Taper(T.y, y) * Taper(T.z, z), H.y * y * Taper(T.x, x) * Taper(T.z, z),
              H.z * z * Taper(T.x, x) * Taper(T.y, y)};
    bool result = true;
    if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_ToTarget) {
        // Steps along the straight line to the target: with a sweep of 1 and f at 0.5 the particle
        // starts halfway. The offset is in world axes, which is why Emit adds just the translation
        // for this shape.
        p = p + targetOffset * (S.z * f);
    } else if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Bones ||
               mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_BoneBoxes) {
        // Fraction of the total bone length at which the particle starts, mixed from sweep and
        // random draw by w.x.
        const float dd = Frac(S.x * f * (1.0f - w.x) + Rand(mRandom, 0.0f, S.x) * w.x + O.x);
        Agent* source = s.mSourceAgent.Get();
        SkeletonInstance* skeleton = SkeletonOf(source);
        const int32_t count = skeleton ? skeleton->mNodes.GetSize() : 0;
        // The list was built in an earlier call, so its indices are checked against the skeleton
        // as it is now.
        if (skeleton && s.mfBoneLength > 0.0f && !mBones.IsEmpty() && mBones[0] >= 0 && mBones[0] < count) {
            const float target = s.mfBoneLength * dd;
            float sum = 0.0f;
            Node* reached = nullptr;
            // Used as it stands when the target length is 0 and the walk below stops at once.
            Vector3 point = skeleton->mNodes[mBones[0]].mNode.GetGlobalPosition();
            for (int32_t index : mBones) {
                if (index < 0 || index >= count) continue;
                Node& b = skeleton->mNodes[index].mNode;
                const float c = SegmentLength(b);
                if (target <= 0.0f) break;
                // Walks the segments end to end until the target length falls inside one. With
                // lengths 2 and 3 and a fraction of 0.6 the target is 3: the first segment leaves
                // sum at 2, and the second is entered (3 - 2) / 3, a third of the way from the
                // bone to its parent. sum is below target whenever this test runs, so a hit has c
                // above 0 and its parent exists.
                if (sum + c >= target) {
                    reached = &b;
                    const Vector3 from = b.GetGlobalPosition(), to = b.GetParent()->GetGlobalPosition();
                    point = from + (to - from) * (c > 0.0f ? (target - sum) / c : 0.0f);
                    break;
                }
                sum += c;
            }
            if (reached && mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_BoneBoxes)
                if (RenderObject_Mesh* mesh = MeshOf(source)) {
                    // The source's meshes as the mesh gathers them (one each,
                    // in name order); the last that holds the bone decides.
                    Set<Handle<D3DMesh>> meshes;
                    mesh->CollectMeshHandles(meshes);
                    const K7MeshBoneEntry* entry = nullptr;
                    for (const Handle<D3DMesh>& handle : meshes)
                        if (D3DMesh* d3d = handle.GetObject())
                            for (const K7MeshBoneEntry& e : d3d->mMeshData.mBones)
                                if (e.mBoneName == reached->mName) entry = &e;
                    if (entry) {
                        // Half the bone box's width in x and z scatters the point about the
                        // segment, in world axes. y is left alone, and a bone without an entry in
                        // the meshes gets no scatter.
                        const float hx = (entry->mBoundingBox.mMax.x - entry->mBoundingBox.mMin.x) * 0.5f;
                        const float hz = (entry->mBoundingBox.mMax.z - entry->mBoundingBox.mMin.z) * 0.5f;
                        point.x += Rand(mRandom, -hx, hx);
                        point.z += Rand(mRandom, -hz, hz);
                    }
                }
            // The point is a world position, so it goes through the inverse world matrix first;
            // Emit takes the sum back through the current matrix unless the emitter works in local
            // space.
            p = p + ((point * s.mWorldInverse) * mLocalRotation + mLocalOffset);
        }
    } else if (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Particle ||
               mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_ParticleInterpolate) {
        ParticleEmitter* source = GetSourceEmitter();
        ParticleBucket* bucket = source ? source->GetBucket() : nullptr;
        if (bucket) {
            // Picks the source particle by a fraction, with the same mix of sweep and randomness
            // as the box. Without a bucket this block is passed over, the result stays true and
            // the particle keeps its scatter point.
            const float t = Frac(blend(w.x, S.x) + O.x);
            Vector3 pos, vel;
            float size[2] = {1.0f, 1.0f};
            float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            result = mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Particle
                         ? bucket->SampleParticle(t, pos, vel, size, color)
                         : bucket->SampleParticleInterpolated(t, pos, vel, size, color);
            velocityOffset = vel;
            sizeFactor = Vector2{size[0], size[1]};
            // Left in the member for Emit, which reads it when it colours this same particle. A
            // blend of 0 gives white, which leaves the colour unchanged.
            mTint = Color{1.0f + (color[0] - 1.0f) * mfTintBlend, 1.0f + (color[1] - 1.0f) * mfTintBlend,
                          1.0f + (color[2] - 1.0f) * mfTintBlend, 1.0f + (color[3] - 1.0f) * mfTintBlend};
            const Vector3 local = (pos * s.mWorldInverse) * mLocalRotation + mLocalOffset;
            p = p + local;
        }
    }
    position = p + mVolumeCenterScaled;
    const float m = mfConeCos;
    // The cosine of the angle off the axis is drawn evenly between m and 1, which spreads
    // directions evenly over the cap. An m of 1 gives straight along z, 0 a half sphere and -1 the
    // full sphere.
    const float c = Rand01(mRandom) * (1.0f - m) + m;
    // fmax keeps a rounding error from giving sqrt a negative number, and so a NaN direction.
    const float sigma = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const float psi = float(mRandom.NextUInt()) * 1.4629181e-9f;
    const Vector3 k = NormalizedOr({std::cos(psi) * sigma * mfConeRatioX, std::sin(psi) * sigma * mfConeRatioY, c}, 1e-10f);
    const Vector3 q = NormalizedOr(position, 1e-10f);
    // Blends the cone direction with the one pointing outwards from the emitter's origin. The
    // result is not normalised again, so a mix also slows the particle: at 0.5 between two
    // directions at right angles its length is about 0.71.
    direction = k + (q - k) * mfRadialDirection;
    return result;
}

// Picks from the colour set by the emitter's colour type; t is the particle's place in the
// emission order, from 0 to 1. An empty set gives white, the neutral factor for Emit's product,
// and a single colour is returned without a draw.
Color ParticleEmitter::SampleColor(float t) {
    if (mColors.empty()) return Color{1.0f, 1.0f, 1.0f, 1.0f};
    if (mColors.size() == 1) return *mColors.begin();
    const int32_t n = int32_t(mColors.size());
    // Clamps the index to the set, so lerp may ask for k + 1 at the last colour.
    const auto at = [&](int32_t index) {
        auto it = mColors.begin();
        std::advance(it, index < 0 ? 0 : index >= n ? n - 1 : index);
        return *it;
    };
    // Just under the last index, so that the floor in lerp normally leaves a next colour to blend
    // with. In a large set the small subtraction is lost to float rounding, and the clamp in at()
    // covers that.
    float b = float(n - 1) - 0.000001f;
    const auto lerp = [&](float v) {
        // Held inside the set: values outside [0, 1] would address colours
        // past its ends.
        v = v < 0.0f ? 0.0f : v > b ? b : v;
        // With three colours and t at 0.75, v is about 1.5: colours 1 and 2 are mixed half and
        // half.
        const int32_t k = int32_t(std::floor(v));
        const Color a = at(k), c = at(k + 1);
        const float f = v - float(k);
        return Color{a.r + (c.r - a.r) * f, a.g + (c.g - a.g) * f, a.b + (c.b - a.b) * f, a.a + (c.a - a.a) * f};
    };
    switch (mColorType) {
        case EnumEmitterColorType::eEmitterColorType_Random_Lerp:
            return lerp(Rand(mRandom, 0.0f, b));
        case EnumEmitterColorType::eEmitterColorType_Random_Discrete:
            // Rounds to the nearest index. With three colours the middle one takes draws from 0.5
            // to 1.5 and each end one a quarter of the range.
            return at(int32_t(std::floor(Rand(mRandom, 0.0f, b) + 0.5f)));
        case EnumEmitterColorType::eEmitterColorType_BurstLife_Lerp:
            // Follows the burst's progress where there is a duration, so particles emitted
            // together share a colour; otherwise it falls back to the emission order.
            return lerp(mfDuration > 0.0f ? b * mfBurstProgress : b * t);
        case EnumEmitterColorType::eEmitterColorType_Index_Lerp:
            return lerp(b * t);
        case EnumEmitterColorType::eEmitterColorType_KeyControl01: {
            const float k = mfKeyControl01 < 0.0f ? 0.0f : mfKeyControl01 > 1.0f ? 1.0f : mfKeyControl01;
            return lerp(b * k);
        }
        default:
            return *mColors.begin();
    }
}

// ---- driver connections ------------------------------------------------------------------

void ParticleEmitter::UpdatePropConnects() {
    // Without connections the factors are left as they are, whoever set them. Otherwise they go
    // back to neutral first, so a connection's effect does not build up from frame to frame.
    // Update calls this after it has computed the scale, the time scale and the wind, so those see
    // the new factors on the next frame, while Emit sees them at once.
    if (mPropConnectsA.IsEmpty() && mPropConnectsB.IsEmpty()) return;
    ParticleEmitterState& s = *mpState;
    s.mfConstraintLength = s.mfMaxParticlesScale = s.mfAccelerationScale = s.mfGeometryTurbulence = 1.0f;
    s.mfSpriteRate = s.mfTargetRenderLerp = s.mfGlobalAlpha = 1.0f;
    mfEffectScale2 = mfLifeScale = mfAngleScale = mfAlphaScale = mfSpinScale = mfSizeScale = mfSpeedScale = 1.0f;
    mfIntensityScale = mfTimeScale2 = mfSweep = mfSweepOffset = mfWindForceScale = mfWindSpeedScale = 1.0f;
    mfSpriteCycles = 1.0f;
    // The cone is recomputed just when its scale changes.
    if (mfConeScale != 1.0f) {
        mfConeScale = 1.0f;
        UpdateCone();
    }
    // Neutral is 0 here because Update adds this term to the time scale instead of multiplying by
    // it.
    mfSpeedTimeScale = 0.0f;
    // Set B runs after set A, so where both drive the same modifier B's value stands. The sprite
    // cycles are the exception: they multiply.
    if (mbApplyConnectsA) ApplyPropConnects(mPropConnectsA);
    if (mbApplyConnectsB) ApplyPropConnects(mPropConnectsB);
}

// Turns each connection's driver into a fraction b from 0 to 1 and maps it onto the modifier's
// range. Connections run in array order, so a later one can read a key control that an earlier one
// has just written.
void ParticleEmitter::ApplyPropConnects(const DCArray<ParticlePropConnect>& connects) {
    ParticleEmitterState& s = *mpState;
    // Declared outside the loop because a connection without a value reuses it; for the first one
    // that means 0.
    float b = 0.0f;
    for (const ParticlePropConnect& pc : connects) {
        bool ranged = true;
        bool hasValue = true;
        float value = 0.0f;
        switch (pc.mDriveType) {
            case 1:
                value = s.mVelocity.Length();
                break;
            case 2: {
                Agent* target = s.mTargetAgent.Get();
                if (target && s.mpTargetNode)
                    value = (s.mpTargetNode->GetGlobalPosition() - mPrevPosition).Length();
                else
                    hasValue = false;
                break;
            }
            case 3:
                value = mfBurstProgress;
                break;
            case 4: {
                // Compares the line from camera to emitter with the emitter's z axis: 0 when they
                // are parallel, 1 when they are at right angles. fabs makes both ends of the axis
                // count alike.
                const Vector3 d = NormalizedOr(s.mTransform.mTrans - s.mCameraTransform.mTrans, 1e-10f);
                const Vector3 z = s.mWorld.GetRow3(2);
                value = 1.0f - std::fabs(d.x * z.x + d.y * z.y + d.z * z.z + s.mWorld.m[2][3]);
                break;
            }
            // Key controls are used directly as the fraction, so the drive range is ignored; the
            // clamp to 0 and 1 and the inversion still apply.
            case 5: value = mfKeyControl01; ranged = false; break;
            case 6: value = mfKeyControl02; ranged = false; break;
            case 7: value = mfKeyControl03; ranged = false; break;
            case 8: value = mfKeyControl04; ranged = false; break;
            case 9:
                value = (s.mTransform.mTrans - s.mCameraTransform.mTrans).Length();
                break;
            default:
                hasValue = false;
                break;
        }
        // A driver without a value keeps the previous connection's fraction.
        if (hasValue) {
            if (ranged) {
                const float hi = std::fmax(pc.mDriveMin, pc.mDriveMax);
                // With a drive range of 10 to 20, a value of 12.5 gives 0.25, inverted 0.75, and a
                // modifier range of 1 to 3 then gives 2.5.
                b = (std::fmin(value, hi) - pc.mDriveMin) / (pc.mDriveMax - pc.mDriveMin);
            } else {
                b = value;
            }
            // NaN is the one value that differs from itself. It arises as 0 / 0 when the drive
            // range has no width and the value has reached it; the clamp below would let it
            // through.
            if (!(b == b)) b = 0.0f;
            b = b < 0.0f ? 0.0f : b > 1.0f ? 1.0f : b;
            if (pc.mInvert) b = 1.0f - b;
        }
        const float o = pc.mModMin + (pc.mModMax - pc.mModMin) * b;
        switch (pc.mModType) {
            case 0: s.mfConstraintLength = o; break;
            case 1: mfEffectScale2 = o; break;
            case 2: s.mfGeometryTurbulence = o; break;
            case 3: s.mfGlobalAlpha = o; break;
            case 4: s.mfAccelerationScale = o; break;
            case 5: s.mfMaxParticlesScale = o; break;
            case 6: mfSizeScale = o; break;
            case 7: mfLifeScale = o; break;
            case 8: mfAngleScale = o; break;
            case 9: mfSpinScale = o; break;
            case 10: mfSpeedScale = o; break;
            case 11: mfIntensityScale = o; break;
            case 12: mfTimeScale2 = o; break;
            case 13: s.mfSpriteRate = o; break;
            // Multiplied rather than assigned, so several connections combine; this relies on the
            // reset to 1 in UpdatePropConnects.
            case 14: mfSpriteCycles *= o; break;
            case 15:
                if (o != mfConeScale) {
                    mfConeScale = o;
                    UpdateCone();
                }
                break;
            case 16: mfSweep = o; break;
            case 17: mfSweepOffset = o; break;
            case 18: s.mfTargetRenderLerp = o; break;
            case 19: mfWindForceScale = o; break;
            case 20: mfWindSpeedScale = o; break;
            case 21: mfSpeedTimeScale = o; break;
            case 22: mfKeyControl01 = o; break;
            case 23: mfKeyControl02 = o; break;
            case 24: mfKeyControl03 = o; break;
            case 25: mfKeyControl04 = o; break;
            case 26: mfAlphaScale = o; break;
            case 27: s.mfGeometryScale = o; break;
            case 28:
                // Acts just when the driver crosses zero, so SetActive is not called again each
                // frame while the state stays the same.
                if ((o > 0.0f) != mbDriverEnable) {
                    mbDriverEnable = o > 0.0f;
                    SetActive(mbEnabled && o > 0.0f, o > 0.0f ? mfEnableWeight : 0.0f);
                }
                break;
            default:
                break;
        }
    }
}

// ---- the frame ----------------------------------------------------------------------------

void ParticleEmitter::UpdateWind(float dt) {
    ParticleEmitterState& s = *mpState;
    const float e = mfWindStrength * mfWindForceScale;
    if (e == 0.0f) {
        s.mWind = Vector3();
        return;
    }
    float f = mfWindPhase + dt * mfWindRate;
    if (f > 1.0f) {
        // On a wrap the old goal becomes the new start, so the direction carries on without a
        // jump. The rate and magnitude are redrawn here alone, so a changed strength or speed
        // factor takes hold at the next wrap unless the strength drops to 0.
        f -= std::floor(f);
        mWindFrom = mWindTo;
        const float wx = 2.0f * Rand01(mRandom) - 1.0f;
        const float wy = 2.0f * Rand01(mRandom) - 1.0f;
        const float wz = 2.0f * Rand01(mRandom) - 1.0f;
        mWindTo = NormalizedOr({wx, wy, wz}, 1e-10f);
        mfWindRate = mfWindSpeedScale * mfWindFrequency * (0.5f + float(mRandom.NextUInt()) * 3.4924597e-10f);
        // With a strength of 10, a draw of 0.5 and a randomness of 0.5 the magnitude is 10 - 5 *
        // 0.5 = 7.5. A randomness of 0 keeps the full strength.
        mfWindMagnitude = e + (Rand01(mRandom) * e - e) * mfWindStrengthRandom;
    }
    mfWindPhase = f;
    const Vector3 D = NormalizedOr(mWindFrom + (mWindTo - mWindFrom) * f, 1e-10f);
    const Vector3 B = (mbTurbulenceFollowsAxis ? mAxis : Vector3{0.0f, 0.0f, 1.0f}) * mWindRotation;
    // A bias of 0 blows along the rotated base axis and 1 along the drifting direction.
    // Normalising before the magnitude keeps the blend from weakening the wind.
    s.mWind = NormalizedOr(B + (D - B) * mfWindAxisBias, 1e-10f) * mfWindMagnitude;
}

// Runs one frame in an order that matters: references are resolved before the transform uses them,
// the transform before velocity and time scale, and connections before the enable test and the
// emission. Missing resources end the frame before any timer advances.
void ParticleEmitter::Update(float dt) {
    ParticleEmitterState* sp = mpState.get();
    if (!sp) return;
    ParticleEmitterState& s = *sp;
    // Resources: a material set, else a sprite; and the properties.
    const bool hasMaterial = mKey.mhMaterialProps.GetObject() != nullptr;
    // A material set takes precedence; sprite is then null, and the sprite steps here and in Emit
    // are skipped.
    const ParticleSprite* sprite = hasMaterial ? nullptr : mKey.mhSprite.GetObject();
    if (!hasMaterial && !sprite) return;
    ParticleProperties* properties = mKey.mhProperties.GetObject();
    if (!properties) return;
    if (mbFollowParentVisibility)
        if (Agent* parent = mParentAgent.Get()) ApplyParentVisibility(!parent->mbHidden);
    const int32_t q = GetParticleQualityLevel();
    // The tier is part of the key that buckets are found by, so the emitter has to leave its
    // bucket; Emit then looks one up with the new key.
    if (q != mKey.mQualityTier) {
        mKey.mQualityTier = q;
        LeaveBucket();
    }
    const ParticleLODKey& lod = s.mLODKeys[q];
    const int32_t P = particle_detail::ParticleCount(*this);
    // The longest life a particle can get from the emitter's own settings, used by Emit to size
    // the population and the prewarm.
    const float M = std::fmax(mfLifeMin, mfLifeMax) * mfLifeScale;
    // The count may have shrunk since the last frame, so the index is pulled back into 0 to P - 1.
    mEmitIndex = P > 0 ? (mEmitIndex < 0 ? 0 : mEmitIndex > P - 1 ? P - 1 : mEmitIndex) : 0;
    s.mVelocity = Vector3();
    s.mfTimeScale = mfTimeScale * mfTimeScale2;
    // The parent's size counts by its blend: a size of 3 at a blend of 0.5 doubles the scale, and
    // a blend of 0 ignores it.
    mfScale = ((mfParentSize - 1.0f) * mfParentSizeBlend + 1.0f) * mfEffectScale * mfEffectScale2;
    Agent* agent = mpAgent.get();
    if (mbUseMeshScale && agent) {
        RenderObject_Mesh* mesh = MeshOf(agent);
        // An agent without a mesh of its own borrows the one of the agent it is attached to, named
        // in its properties.
        if (!mesh) {
            LocationInfo info;
            PropertySet* props = agent->mhAgentProps.GetObject();
            if (props && props->GetKeyValue(Symbol(Agent::kAttachmentKey), info, PropertySet::eSearch_Parents) &&
                !info.mAttachmentAgent.empty())
                mesh = MeshOf(Agent::FindAgent(Symbol(info.mAttachmentAgent)));
        }
        if (mesh) mfScale *= mesh->mCombinedScale.x * mesh->mCombinedScale.y * mesh->mCombinedScale.z;
    }
    if (mbAttachedAgentsDirty) {
        mbAttachedAgentsDirty = false;
        for (const Symbol& name : mAttachedAgentNames)
            if (Agent* a = Agent::FindAgent(name)) mAttachedAgents.EmplaceBack(a);
    }
    // References are looked up just when flagged, as a search by name each frame would be wasted.
    // The flag is cleared whether or not an agent is found, and the target's own node stands in
    // when the named bone does not exist.
    if (mbTargetDirty) {
        mbTargetDirty = false;
        s.mTargetAgent = nullptr;
        s.mpTargetNode = nullptr;
        Agent* target = nullptr;
        if (mbTargetIsCamera) {
            if (Camera* camera = Agent::GetSceneCamera(agent)) target = camera->GetAgent();
        } else if (!s.mNames[0].IsEmpty()) {
            target = Agent::FindAgent(s.mNames[0]);
        }
        s.mTargetAgent = target;
        if (target) {
            s.mpTargetNode = target->GetNode();
            if (Node* bone = SkeletonNodeOf(target, s.mNames[7])) s.mpTargetNode = bone;
        }
    }
    if (mbSourceDirty) {
        mbSourceDirty = false;
        Agent* source = mbSourceIsSelf ? agent : (s.mNames[1].IsEmpty() ? nullptr : Agent::FindAgent(s.mNames[1]));
        // An unnamed or unfound source falls back to the parent agent.
        if (!source) source = mParentAgent.Get();
        s.mSourceAgent = source;
        if (source && (mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_Bones ||
                       mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_BoneBoxes))
            BuildBoneList();
    }
    // The two arrays run in parallel with names 2 to 5, so the order collision, kill, death, birth
    // must be the same in all three.
    WeakPtr<Agent>* effectAgents[] = {&s.mCollisionAgent, &s.mKillAgent, &s.mDeathAgent, &s.mBirthAgent};
    bool* effectFlags[] = {&mbCollisionAgentDirty, &mbKillAgentDirty, &mbDeathAgentDirty, &mbBirthAgentDirty};
    for (int32_t i = 0; i < 4; ++i)
        if (*effectFlags[i]) {
            *effectFlags[i] = false;
            *effectAgents[i] = s.mNames[2 + i].IsEmpty() ? nullptr : Agent::FindAgent(s.mNames[2 + i]);
        }
    if (mbAttachNodeDirty) {
        mbAttachNodeDirty = false;
        s.mpAttachNode = SkeletonNodeOf(agent, s.mNames[6]);
    }
    if (Camera* camera = Agent::GetSceneCamera(agent))
        if (Agent* cameraAgent = camera->GetAgent()) s.mCameraTransform = Agent::GetGlobalTransform(cameraAgent);
    // The particle jobs only read the target node: a dead one is cleared
    // here, and a live one's world transform is brought up to date.
    if (!s.mTargetAgent.Get())
        s.mpTargetNode = nullptr;
    else if (s.mpTargetNode)
        s.mpTargetNode->GetGlobalTransform();
    if (mbFaceTarget) {
        if (!s.mTargetAgent.Get())
            s.mpTargetNode = nullptr;
        else if (s.mpTargetNode && agent && agent->GetNode())
            agent->GetNode()->FacePosition(s.mpTargetNode->GetGlobalPosition());
    }
    Vector3 d;
    // The transform is worked out again just when something can have moved it. Otherwise the world
    // matrix stays, and the velocity keeps the zero it was given at the start of the frame.
    if (mbTransformDirty || mbFollowCamera || s.mpAttachNode) {
        Node* node = s.mpAttachNode ? s.mpAttachNode : (agent ? agent->GetNode() : nullptr);
        if (node) s.mTransform = node->GetGlobalTransform();
        const Vector3 A = s.mTransform.mTrans;
        if (mbFollowCamera) {
            s.mTransform.mRot = s.mCameraTransform.mRot;
            const Vector3 C = s.mCameraTransform.mTrans;
            // Each axis moves part of the way to the camera, then is held within a distance of the
            // emitter's own place. From 0 towards 100 at a blend of 0.5 with a clamp of 10 gives
            // 10; a negative clamp means no limit.
            float L[3] = {A.x + (C.x - A.x) * mCameraFollowLerp.x, A.y + (C.y - A.y) * mCameraFollowLerp.y,
                          A.z + (C.z - A.z) * mCameraFollowLerp.z};
            const float a[3] = {A.x, A.y, A.z};
            const float clamp[3] = {mCameraFollowClamp.x, mCameraFollowClamp.y, mCameraFollowClamp.z};
            for (int32_t i = 0; i < 3; ++i)
                if (clamp[i] >= 0.0f) L[i] = std::fmin(std::fmax(L[i], a[i] - clamp[i]), a[i] + clamp[i]);
            s.mTransform.mTrans = Vector3{L[0], L[1], L[2]};
        }
        // Comes after the camera rotation was copied in, so clearing this flag discards that
        // rotation as well.
        if (!mbUseAgentRotation) s.mTransform.mRot = Quaternion();
        float ex = 0.0f, ey = 0.0f, ez = 0.0f;
        s.mTransform.mRot.GetEuler(ex, ey, ez);
        // Scales the rotation axis by axis, 0 removing an axis. The local rotation is joined on
        // afterwards and is therefore not affected.
        s.mTransform.mRot.SetEuler(ex * mRotationAxisScale.x, ey * mRotationAxisScale.y, ez * mRotationAxisScale.z);
        s.mTransform = s.mTransform * Transform(mLocalRotation, mLocalOffset);
        mAxis = Vector3{0.0f, 0.0f, 1.0f} * s.mTransform.mRot;
        d = s.mTransform.mTrans - mPrevPosition;
        // Uses the frame time before it is scaled below, so this is the speed in real time. A
        // frame of 0 leaves the velocity at zero instead of dividing by it.
        if (dt > 0.0f) s.mVelocity = d * (1.0f / dt);
        const float speed = s.mVelocity.Length();
        // Movement at or below the drag speed is not passed on as displacement; a negative drag
        // speed turns it off entirely.
        if (speed <= mfDragSpeed || mfDragSpeed < 0.0f) d = Vector3();
        if (mfSpeedTimeScale > 0.0f) s.mfTimeScale += mfSpeedTimeScale * speed;
        MatrixRotationTranslation(s.mWorld, s.mTransform.mRot, s.mTransform.mTrans);
        mPrevPosition = s.mTransform.mTrans;
        s.mWorldInverse = s.mWorld.Inverse();
        mbTransformDirty = false;
    }
    // With nothing alive the previous matrix is brought up to the current one, so interpolated
    // spawning does not trail back to where the last particles were made. Emitters that spawn by
    // distance are excepted, because Emit measures their travel from that matrix.
    if (s.mLiveCount == 0 && mfSpawnDistance == 0.0f) s.mPrevWorld = s.mWorld;
    // From here on dt is the emitter's own time; the timers, the wind, the countdown and Emit all
    // run on it.
    dt *= s.mfTimeScale;
    s.mfTime += dt;
    s.mfTurbulenceTimer += dt;
    if (s.mfTurbulence * s.mfGeometryTurbulence != 0.0f && s.mfTurbulencePeriod > 0.0f &&
        s.mfTurbulenceTimer > s.mfTurbulencePeriod) {
        s.mfTurbulenceTimer = 0.0f;
        // New turbulence and flicker seeds come from the performance
        // counter (the sequence while seeds are deterministic), never from
        // the emitter's generator, whose draws belong to the spawning.
        s.mSeedC = Random::NextCounterSeed();
    }
    s.mfFlickerTimer += dt;
    if ((s.mfColorFlicker > 0.0f || s.mfAlphaFlicker > 0.0f) && s.mfFlickerPeriod > 0.0f &&
        s.mfFlickerTimer > s.mfFlickerPeriod) {
        s.mfFlickerTimer = 0.0f;
        s.mSeedA = Random::NextCounterSeed();
    }
    UpdateWind(dt);
    s.mDisplacement = d;
    // The corner form is used once either corner is away from the origin. Corners of -1 and 3 at
    // scale 1 give a half extent of 2 and a centre of 1.
    if (mVolumeMin.LengthSquared() >= 1e-8f || mVolumeMax.LengthSquared() >= 1e-8f) {
        mVolumeHalfExtents = (mVolumeMax - mVolumeMin) * (mfScale * 0.5f);
        mVolumeCenterScaled = (mVolumeMax + mVolumeMin) * (mfScale * 0.5f);
    } else {
        // In this form the size goes in whole: it is the radius of a sphere or cylinder, and the
        // halving below makes it the full width of the other shapes.
        mVolumeHalfExtents = mVolumeSize * mfScale;
        mVolumeCenterScaled = mVolumeCenter * mfScale;
    }
    if (mSpawnShape != EnumEmitterSpawnShape::eEmitterSpawn_Sphere &&
        mSpawnShape != EnumEmitterSpawnShape::eEmitterSpawn_Cylinder)
        mVolumeHalfExtents = mVolumeHalfExtents * 0.5f;
    UpdatePropConnects();
    // Tested after the connections, since a driver may just have switched the emitter. Time and
    // transform have already advanced, so an emitter that comes back does not start from stale
    // values. Clearing mbEmitting lets a prewarm happen again.
    if ((!mbEnabled && mfEnableWeight <= 0.0f) || !mbDriverEnable) {
        mbEmitting = false;
        return;
    }
    // A negative countdown means none is running. When it runs out the burst starts afresh: times,
    // emission index and debt return to 0.
    if (mfCountdown >= 0.0f) {
        mfCountdown -= dt;
        if (mfCountdown > 0.0f) return;
        mfCountdown = -1.0f;
        mfEmitTime = mfBurstTime = mfBurstProgress = 0.0f;
        mEmitIndex = 0;
        // The complement marks a single sprite frame: frame 0 is stored as -1 and frame 3 as -4,
        // while values from 0 up are animation indices. Emit relies on the sign to tell them
        // apart.
        if (sprite) mSpriteFrame = ~RandInt(mRandom, 0, sprite->GetFrameCount() - 1);
        s.mfOwed = 0.0f;
    }
    // The burst is over. A delay of 0 or more starts a new countdown, so 2 with a randomness of
    // 0.5 waits between 1 and 2. With a negative delay the emitter is switched off once its last
    // live particle is gone.
    if (mfDuration >= 0.0f && mfBurstTime > mfDuration) {
        if (s.mfAgeRate > 0.0f) {
            if (mfRetriggerDelay >= 0.0f || s.mLiveCount != 0)
                mfCountdown = mfRetriggerDelay - Rand(mRandom, 0.0f, mfRetriggerDelay * mfRetriggerRandom);
            else
                SetEmitterEnabled(false);
        }
        return;
    }
    // Has to enclose the call, as Emit takes its spawn records from this thread's scratch memory.
    const ScratchScope scratch;
    Emit(dt, P, M, lod, *properties, sprite);
}

// Joins the bucket the emitter will need before it emits anything. Its tests mirror those of
// Update and Emit and must be changed along with them, or an emitter could hold a bucket it never
// fills.
void ParticleEmitter::TakeBucketAhead() {
    if (mpBucket || !mpManager || !mpState || !IsActive()) return;
    // The resources Update needs before it emits.
    if (!mKey.mhMaterialProps.GetObject() && !mKey.mhSprite.GetObject()) return;
    if (!mKey.mhProperties.GetObject()) return;
    // The key as Update leaves it before it emits (without a bucket, a new
    // tier has none to leave).
    const int32_t q = GetParticleQualityLevel();
    mKey.mQualityTier = q;
    // A rate, or a count where the rate is negative (Emit's two ways).
    const float r = mpState->mLODKeys[q].mCountScale * mfRate;
    // A rate of 0 emits nothing in Emit, and neither does a negative rate without a count, so
    // neither takes a bucket.
    if (!(r > 0.0f || (r < 0.0f && particle_detail::ParticleCount(*this) >= 1))) return;
    if (mbLightGroupDirty) UpdateLightGroupName();
    mpBucket = mpManager->FindOrCreateBucket(mKey);
    mpBucket->mEmitterCount += 1;
    // Emit reserves the emitter's particles in the bucket.
    mReservedCount = 0;
}

// Works out how many particles are owed for this step, builds a record for each that survives its
// checks and hands them to the bucket in one batch. P is the particle count, M the longest life
// and dt the emitter's own time; the caller has already dealt with countdown and burst end.
void ParticleEmitter::Emit(float dt, int32_t P, float M, const ParticleLODKey& lod, const ParticleProperties& properties,
                           const ParticleSprite* sprite) {
    ParticleEmitterState& s = *mpState;
    // The indices are resolved once and kept while the list is not empty. The fallback entry 0
    // guarantees an entry, which the random pick below needs: over an empty list its modulo would
    // be 0.
    if (mPropertyAnimIndices.IsEmpty()) {
        if (!mPropertyAnimations.empty()) {
            for (const Symbol& name : mPropertyAnimations) {
                const int32_t index = properties.FindAnimation(name);
                if (index >= 0) mPropertyAnimIndices.PushBack(index);
            }
        } else {
            for (int32_t i = 0; i < properties.GetAnimationCount(); ++i)
                mPropertyAnimIndices.PushBack(i);
        }
        if (mPropertyAnimIndices.IsEmpty()) mPropertyAnimIndices.PushBack(0);
    }
    if (sprite && mSpriteFrames.IsEmpty()) {
        if (!mSpriteAnimations.empty()) {
            for (const Symbol& name : mSpriteAnimations) {
                const int32_t index = sprite->FindAnimation(name);
                if (index >= 0) mSpriteFrames.PushBack(index);
            }
        } else {
            for (int32_t i = 0; i < sprite->mAnimations.GetSize(); ++i)
                mSpriteFrames.PushBack(i);
        }
        if (mSpriteFrames.IsEmpty()) mSpriteFrames.PushBack(0);
    }
    if (mbLightGroupDirty) UpdateLightGroupName();
    const float r = lod.mCountScale * mfRate;
    // A negative rate with a count of at least 1 means the emitter is driven by its count; in the
    // other cases the rate decides.
    const bool rateDriven = P < 1 || r >= 0.0f;
    float rate = 0.0f;
    int32_t a = 0;
    if (rateDriven) {
        if (r <= 0.0f) return;
        rate = r * s.mfAgeRate;
        // The population a steady rate sustains: 50 a second with a longest life of 2 gives 100.
        a = int32_t(rate * M);
    } else {
        a = P;
        // A burst shorter than the longest life gives out its whole count within the duration.
        // Otherwise the count is spread over one life to keep it topped up: 100 over 4 seconds is
        // 25 a second.
        rate = mfDuration > 0.0f && M > mfDuration ? float(P) / mfDuration : float(P) / M * s.mfAgeRate;
    }
    if (a <= 0) return;
    if (mpBucket) {
        // Adds just the difference, as the bucket already counts the earlier reservation: going
        // from 100 to 120 adds 20.
        mpBucket->mExpectedParticleCount += a - mReservedCount;
    } else if (mpManager) {
        mpBucket = mpManager->FindOrCreateBucket(mKey);
        mpBucket->mEmitterCount += 1;
        mpBucket->mExpectedParticleCount += a;
    } else {
        return;
    }
    mReservedCount = a;
    if (!mbEmitting) {
        mbEmitting = true;
        // On the first emitting step a prewarm adds one longest life to the time, so the particles
        // start with ages spread as if the emitter had been running.
        if (mbPrewarm) dt += M;
    }
    mfEmitTime += dt;
    if (mfEmitTime < mfStartDelay) return;
    if (mfSpawnDistance > 0.0f) {
        // mPrevWorld stays put until particles are made, so short moves add up across frames. That
        // is why the debt is assigned here and not accumulated.
        const Vector3 moved = s.mWorld.GetRow3(3) - s.mPrevWorld.GetRow3(3);
        s.mfOwed = moved.LengthSquared() / mfSpawnDistance;
    } else if (mfDuration < 0.0f) {
        // Fractions carry over: at 0.4 a frame and a global factor of 1 the debt goes 0.4, 0.8,
        // 1.2; the third frame makes one particle and keeps 0.2.
        s.mfOwed += rate * s.mfRateRandom * dt;
    } else if (mfDuration >= 1e-6f) {
        // For a timed burst the rate becomes a total for the whole duration, so 100 over 4 seconds
        // runs at 25 a second.
        if (rateDriven) rate /= mfDuration;
        s.mfOwed += rate * s.mfRateRandom * dt;
        mfBurstTime += dt;
        mfBurstProgress = std::fmin(mfBurstTime / mfDuration, 1.0f);
    } else {
        // A burst of no length owes its whole population at once. A burst time of 1 lies past the
        // duration, so the next Update treats the burst as finished.
        s.mfOwed = float(a);
        mfBurstTime = mfBurstProgress = 1.0f;
    }
    s.mfOwed *= GetGlobalSpawnFactor();
    if (!rateDriven && s.mfOwed > float(P)) s.mfOwed = float(P);
    const int32_t n = int32_t(s.mfOwed);
    if (n <= 0) return;
    auto* records = static_cast<ParticleSpawnRecord*>(
        ThreadScratch::Alloc(sizeof(ParticleSpawnRecord) * size_t(n), alignof(ParticleSpawnRecord)));
    if (!records) return;
    // Spreads the births over the step. With 4 owed in 0.04 seconds the ages come out as 0.03,
    // 0.02, 0.01 and 0, oldest first.
    const float step = dt / s.mfOwed;
    // Scales the emission index to 0 through 1 with both ends reached; a single particle has index
    // 0 and so t = 0.
    const float k = P >= 2 ? 1.0f / float(P - 1) : P == 1 ? 1.0f : 0.0f;
    const float c = 1.0f / float(n);
    Vector3 targetOffset;
    if (s.mTargetAgent.Get() && s.mpTargetNode) targetOffset = s.mpTargetNode->GetGlobalPosition() - s.mTransform.mTrans;
    Quaternion extra;
    extra.SetEuler(1.5707964f, 0.0f, 0.0f);
    int32_t made = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A count of 0 has no index to emit: the stop test holds at once.
        if (mEmitIndex >= P) break;
        // At most twice its reservation (its count, or its rate times the
        // longest life) of an emitter's particles live: nothing retires them
        // until they age, and an emitter left running must not grow without
        // end. The buckets of a paused scene (inactive, or a time scale of 0)
        // step by 0 and age nothing, while an instant burst that re-triggers
        // at once still bursts there every other frame. The factor leaves
        // room for a prewarm's or a re-trigger's overlap; what is owed past
        // it is dropped.
        if (s.mLiveCount + made >= kLiveLimitFactor * a) {
            // Each earlier pass has already taken 1, so this leaves just the fraction: 5.3 owed
            // and stopped at i = 2 goes from 3.3 to 0.3.
            s.mfOwed -= float(n - i);
            break;
        }
        // Share of the step at which this particle was born, 0.25, 0.5, 0.75 and 1 for four. It
        // runs along with the ages, so the oldest particle is placed nearest the previous
        // transform.
        const float fi = 1.0f - float(n - i - 1) * c;
        s.mfOwed -= 1.0f;
        dt -= step;
        const float t = float(mEmitIndex) * k;
        const float L = Rand(mRandom, mfLifeMin, mfLifeMax) * lod.mLifeScale * mfLifeScale;
        // base ramps from smallest to largest size over the emission order. mfSizeRandom moves
        // from that ramp at 0 to a free random size at 1.
        const float base = ((mfSizeMax - mfSizeMin) * t + mfSizeMin) * mfScale * mfSizeScale;
        float size = (mfSizeScale * Rand(mRandom, mfSizeMin, mfSizeMax) * mfScale - base) * mfSizeRandom + base;
        if (mKey.mbExtraRandoms) size *= 0.5f;
        const auto advance = [&] {
            ++mEmitIndex;
            // An endless emitter wraps its index; a burst lets it reach P, where the stop test at
            // the top of the loop ends it.
            if (mfDuration < 0.0f && P >= 1)
                while (mEmitIndex >= P)
                    mEmitIndex -= P;
        };
        // A skipped particle uses its share of the frame time but not its
        // emission index: the next one made takes that index.
        if (!(dt < L && size > 0.0f)) continue;
        Vector3 p, u, v;
        Vector2 z{1.0f, 1.0f};
        if (!SampleSpawn(p, u, v, z, targetOffset, P)) continue;
        const float intensity = Rand(mRandom, mfIntensityMin, mfIntensityMax) * mfIntensityScale;
        const float ab = (mfAlphaMax - mfAlphaMin) * t + mfAlphaMin;
        const float alpha = (Rand(mRandom, mfAlphaMin, mfAlphaMax) - ab) * mfAlphaRandom + ab;
        const Color C = SampleColor(t);
        const float bounce = Rand(mRandom, mfBounceMin, mfBounceMax);
        const float wobble = Rand(mRandom, mfWobbleMin, mfWobbleMax) * 2.0f;
        const float wobbleFrequency = Rand(mRandom, mfWobbleFrequencyMin, mfWobbleFrequencyMax);
        // An inherit of 0 scales the speed with the emitter's size, and 1 leaves it independent of
        // it.
        const float speed =
            Rand(mRandom, mfSpeedMin, mfSpeedMax) * mfSpeedScale * ((1.0f - mfScale) * mfSpawnOffsetInherit + mfScale);
        const int32_t animation =
            mPropertyAnimIndices[RandInt(mRandom, 0, mPropertyAnimIndices.GetSize() - 1)];
        if (sprite) {
            const int32_t count = mSpriteFrames.GetSize();
            if (mSpriteAnimationType == EnumEmitterSpriteAnimationType::eEmitterSpriteAnimationType_Linear) {
                switch (mSpriteAnimationSelection) {
                    case EnumEmitterSpriteAnimationSelection::eEmitterSpriteAnimationSelection_Random:
                        mSpriteFrame = mSpriteFrames[RandInt(mRandom, 0, count - 1)];
                        break;
                    case EnumEmitterSpriteAnimationSelection::eEmitterSpriteAnimationSelection_LinearLoop:
                        // The counter outlives the list, which may since have been rebuilt
                        // shorter, so it is checked before use as well as after the step.
                        if (mLoopCounter >= count) mLoopCounter = 0;
                        mSpriteFrame = mSpriteFrames[mLoopCounter];
                        if (++mLoopCounter >= count) mLoopCounter = 0;
                        break;
                    case EnumEmitterSpriteAnimationSelection::eEmitterSpriteAnimationSelection_LinearStretch:
                        // Spreads the list over the emission order: with 5 entries, t = 0.5 picks
                        // entry 2.
                        mSpriteFrame = mSpriteFrames[int32_t(Nearest(float(count - 1) * t))];
                        break;
                    case EnumEmitterSpriteAnimationSelection::eEmitterSpriteAnimationSelection_KeyControl01: {
                        const float k = mfKeyControl01 < 0.0f ? 0.0f : mfKeyControl01 > 1.0f ? 1.0f : mfKeyControl01;
                        mSpriteFrame = mSpriteFrames[int32_t(Nearest(float(count - 1) * k))];
                        break;
                    }
                    default:
                        break;
                }
            } else if (mKey.mGeometryType != EnumParticleGeometryType::eParticleGeometry_Strip &&
                       mKey.mGeometryType != EnumParticleGeometryType::eParticleGeometry_StripFacing) {
                mSpriteFrame = ~RandInt(mRandom, 0, sprite->GetFrameCount() - 1);
            }
        }
        // Indexed by made rather than i, so skipped particles leave no gaps in the batch. The
        // record is reset first, because the branches below each fill different fields.
        ParticleSpawnRecord& rec = records[made];
        rec = ParticleSpawnRecord();
        const float e = mfSpinScale * mfSpinMin, h = mfSpinScale * mfSpinMax;
        // Equal limits cost no draw, so giving them a width also shifts the random sequence behind
        // them.
        const auto spin = [&] { return e == h ? e : Rand(mRandom, e, h); };
        const auto angle = [&] { return mfAngleMin == mfAngleMax ? mfAngleMin : Rand(mRandom, mfAngleMin, mfAngleMax); };
        if (!mKey.mbRotation3D) {
            rec.mfRotation = angle() * mfAngleScale * mAngleAxisScale.x;
            float w = spin();
            if (mbRandomSpinSign && Rand01(mRandom) > 0.5f) w = -w;
            // The spin is a total over the particle's life: 6 over 3 seconds turns at 2 a second.
            rec.mfRotationSpeed = w * mSpinAxisScale.x / L;
        } else {
            Quaternion start = mbStartWithEmitterRotation ? s.mTransform.mRot : Quaternion();
            const float ax = angle() * mfAngleScale * mAngleAxisScale.x;
            const float ay = angle() * mfAngleScale * mAngleAxisScale.y;
            const float az = angle() * mfAngleScale * mAngleAxisScale.z;
            float sx = spin(), sy = spin(), sz = spin();
            if (mbRandomSpinSign) {
                if (Rand01(mRandom) > 0.5f) sx = -sx;
                if (Rand01(mRandom) > 0.5f) sy = -sy;
                if (Rand01(mRandom) > 0.5f) sz = -sz;
            }
            rec.mAngularVelocity =
                Vector3{sx * mSpinAxisScale.x / L, sy * mSpinAxisScale.y / L, sz * mSpinAxisScale.z / L};
            Quaternion euler;
            euler.SetEuler(ax, ay, az);
            start *= euler;
            rec.mOrientation = start;
        }
        Vector3 velocity, position;
        if (mbLocalSpace) {
            velocity = u * speed;
            position = p;
        } else {
            Matrix4 W = s.mWorld;
            // Blends the emitter's previous and current matrix by the birth share, so a fast
            // emitter leaves a continuous trail. Bone shapes are left out: their point went
            // through the inverse of the current matrix and must come back through that same one.
            if (mbInterpolateSpawn && mSpawnShape != EnumEmitterSpawnShape::eEmitterSpawn_Bones &&
                mSpawnShape != EnumEmitterSpawnShape::eEmitterSpawn_BoneBoxes)
                W = s.mPrevWorld + (s.mWorld - s.mPrevWorld) * fi;
            // Uses just the upper three rows, with no translation, since a direction is to be
            // turned and not moved.
            velocity = Vector3{u.x * W.m[0][0] + u.y * W.m[1][0] + u.z * W.m[2][0],
                               u.x * W.m[0][1] + u.y * W.m[1][1] + u.z * W.m[2][1],
                               u.x * W.m[0][2] + u.y * W.m[1][2] + u.z * W.m[2][2]} *
                       speed;
            position = mSpawnShape == EnumEmitterSpawnShape::eEmitterSpawn_ToTarget ? p + s.mTransform.mTrans : p * W;
        }
        // Adds the emitter's own motion, the source particle's velocity and the wind in world
        // terms; the part of the wind in mfWindShare is left out here.
        velocity = velocity + s.mVelocity * mfVelocityInherit + v * mfSpawnOffsetInherit + s.mWind * (1.0f - s.mfWindShare);
        const float cycles = mfSpriteRateScale * mfSpriteCycles;
        if (mSpriteAnimationType == EnumEmitterSpriteAnimationType::eEmitterSpriteAnimationType_Random) {
            rec.mfAnimSpeed = Rand01(mRandom);
        } else if (sprite && cycles > 0.0f && mSpriteFrame >= 0 && mSpriteFrame < sprite->mAnimations.GetSize()) {
            const float frames = float(sprite->mAnimations[mSpriteFrame].mFrameCount);
            // Speed that plays the animation the set number of cycles within the life: 24 frames,
            // 1 cycle and 2 seconds give 12 frames a second, or 11.5 with smoothing, which counts
            // one frame less.
            rec.mfAnimSpeed = (frames * cycles - (mKey.mbSmoothAnimation ? 1.0f : 0.0f)) / L;
        } else {
            rec.mfAnimSpeed = s.mfSpriteRate * s.mfSpriteFrameRate;
        }
        const Color tint{1.0f + (mTint.r - 1.0f) * mfTintBlend, 1.0f + (mTint.g - 1.0f) * mfTintBlend,
                         1.0f + (mTint.b - 1.0f) * mfTintBlend, 1.0f + (mTint.a - 1.0f) * mfTintBlend};
        // A pointer to the emitter's shared state and not a copy.
        rec.mpState = &s;
        rec.mColor[0] = tint.r * intensity * C.r;
        rec.mColor[1] = tint.g * intensity * C.g;
        rec.mColor[2] = tint.b * intensity * C.b;
        rec.mColor[3] = tint.a * alpha * C.a * mfAlphaScale;
        rec.mPosition = position;
        rec.mVelocity = velocity;
        rec.mfRadiusScale = mfRadiusScale;
        rec.mOrientationExtra = extra;
        const float sx = size * mfSizeScaleX, sy = size * mfSizeScaleY;
        // Takes over the source particle's size by the blend: a factor of 2 at a blend of 0.5
        // turns 10 into 15.
        rec.mSize[0] = (sx * z.x - sx) * mfParentSizeBlend + sx;
        rec.mSize[1] = (sy * z.y - sy) * mfParentSizeBlend + sy;
        rec.mfLifetime = L;
        rec.mfBounce = bounce;
        rec.mfWobble = wobble;
        rec.mfWobbleFrequency = wobbleFrequency;
        rec.mfDirectionScale = s.mfDirectionScale;
        // What is left of dt after this particle's share is the time since its birth, so it enters
        // the bucket already aged.
        rec.mfAge = dt;
        rec.mTextureRow = animation;
        rec.mAnimIndex = mSpriteFrame;
        rec.mId = mEmitIndex;
        ++made;
        Agent* birth = s.mBirthAgent.Get();
        // The emitter's own agent is excluded, and so are emitters that were triggered themselves,
        // which stops birth effects from setting each other off in a chain.
        if (birth && birth != mpAgent.get() && !mbTriggered) {
            const float len = rec.mVelocity.Length();
            // A particle at rest has no direction to normalise, so straight up is used.
            const Vector3 dir = len > 0.0f ? rec.mVelocity * (1.0f / len) : Vector3{0.0f, 1.0f, 0.0f};
            TriggerEffectAgent(birth, rec.mPosition, dir, len, rec.mSize[0],
                               Color{rec.mColor[0], rec.mColor[1], rec.mColor[2], rec.mColor[3]}, s.mEffectColor, true);
        }
        advance();
    }
    // Drawn for the next step, after the loop, so the particles of this step were owed at the
    // earlier factor.
    s.mfRateRandom = Rand(mRandom, mfRateRandomMin, mfRateRandomMax);
    if (made > 0) {
        mSpawnedCount += made;
        s.mLiveCount += made;
        mpBucket->EmitParticles(records, made);
        // Moved forward just when something was made, so both the travelled distance and the spawn
        // interpolation reach back to the last emission.
        s.mPrevWorld = s.mWorld;
    }
}

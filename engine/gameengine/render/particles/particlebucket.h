// Particle buckets: the render object that owns the live particles of every
// emitter with matching draw settings. Which of sixteen layouts a bucket has
// is fixed at creation by a 4-bit mask of its key; the particle record is one
// of four layouts (mask mod 4).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/particles/particleaffectorview.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particleentry.h"
#include "gameengine/render/particles/particlejobs.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/renderobjects/renderobjectmaterial.h"

class Camera;
class K7EffectCacheEffect;
struct ObjectLightSelection;
class ParticleManager;
struct GFXDrawCall;
struct ParticleAffectorGroup;

// One vertex attribute of a bucket's layout.
struct ParticleVertexAttribute {
    int32_t mFormat = 0;
    int32_t mAttribute = -1;
    int32_t mIndex = 0;
};

// The vertex attribute names a bucket's layout uses.
enum : int32_t {
    eParticleAttribute_Position = 0,
    eParticleAttribute_BlendIndex = 1,
    eParticleAttribute_SmoothNormal = 2,
    eParticleAttribute_BlendWeight = 3,
    eParticleAttribute_Lightmap = 4,
};

// What one frame's dispatch recorded for a view: draws of at most
// kParticlesPerDraw particles each (the reach of the shared quad indices).
struct ParticleDrawRecord {
    int32_t mPass = 0;
    int32_t mView = 0;
    int32_t mParticleCount = 0;
    int32_t mVertexOffset = 0;
    int32_t mVertexCount = 0;
    int32_t mPrimitiveCount = 0;
    // Set by SetDrawPrimitives once the frame's jobs have ended: what the
    // draw call draws (nothing while the kind is none).
    int32_t mPrimitiveKind = 0;  // ParticlePrimitiveKind
    int32_t mInstanceCount = 0;
    int32_t mVertexRangeFirst = 0;
    int32_t mVertexRangeLast = -1;  // below first: no range set
    // The device draw the record stands for (frame heap; null when the
    // view has no such pass or no vertex memory): the finaliser gives it
    // the record's primitives.
    GFXDrawCall* mpDraw = nullptr;
};

// The primitive kinds of a particle draw.
enum ParticlePrimitiveKind : int32_t {
    eParticlePrimitive_None = 0,
    eParticlePrimitive_TriangleList = 1,
    eParticlePrimitive_TriangleStrip = 2,
    eParticlePrimitive_Quad = 3,  // four indices per primitive, where the device has them
};

class ParticleBucket : public RenderObjectInterface, public ListNode<ParticleBucket, 0> {
public:
    static constexpr int32_t kParticlesPerDraw = 16384;
    static constexpr float kIdleSeconds = 5.0f;
    enum : int32_t { ePass_Opaque = 6, ePass_Blended = 10, ePass_BlendedShaderDepth = 14 };
    enum : int32_t { eBlend_Opaque = 0, eBlend_AlphaTest = 1, eBlend_Blended = 2 };

    ParticleBucket(Ptr<Scene>&& scene, const ParticleBucketKey& key);
    ~ParticleBucket() override;

    // A new bucket of the key's layout; never null.
    static ParticleBucket* Create(const ParticleBucketKey& key, ParticleManager* manager);
    // The 4-bit layout mask of a key.
    static int32_t ComputeLayoutMask(const ParticleBucketKey& key, bool materialWantsLighting);
    // The blend class of a blend mode.
    static int32_t BlendClass(int32_t blendMode);
    // The attribute list of layout N (count returned).
    static int32_t BuildVertexAttributes(int32_t mask, ParticleVertexAttribute* out);

    void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams) override;

    // The per-frame work: drops the particles when the key's quality no
    // longer matches the scene's (or nothing can be drawn), else records
    // the draws of each view. False tells the caller to drop the particles.
    bool Dispatch(int32_t viewCount, int32_t qualityTier);
    // The camera's frustum planes in bucket space (at most capacity of
    // them); answers how many were written (0 without a camera).
    int32_t GetCullPlanes(Camera* camera, Vector4* out, int32_t capacity) const;
    // Particles that a view draws this frame but that have neither a sprite
    // nor a material to draw with: the bucket then drops them.
    bool HasNothingToDrawWith(RenderObjectViewList* viewList) const;
    // The device capability of particle draws into the linear-depth pass.
    static constexpr uint32_t kLinearDepthCapability = 17;
    // Whether the bucket draws into the linear-depth pass of a view with
    // camera `camera`: the key asks for it, the device has the capability,
    // and the bucket's scene or that camera asks for linear depth.
    bool DrawsLinearDepth(const Camera* camera) const;
    // Whether mBounds lies outside one of the planes (facing inwards);
    // empty bounds never do.
    bool AreBoundsOutside(const Vector4* planes, int32_t count) const;
    // The particles' bounds as the last simulation left them, in world
    // space (the box around the carried corners for a local-space bucket);
    // false while they are empty.
    bool GetWorldBounds(BoundingBox& world) const;
    // The bucket's frame time: idle time grows while it holds no particles.
    void AdvanceIdle(float dt);
    bool IsIdle() const { return mEmitterCount == 0 && mTimeSinceEmit > kIdleSeconds; }

    virtual void EmitParticles(const ParticleSpawnRecord* records, int32_t count);
    virtual void RemoveParticlesOf(ParticleEmitterState* state);
    virtual int32_t GetParticleCount() const;
    // Test double's entry: the engine never calls this; tests read how many particles the last dispatch drew.
    int32_t GetRenderedCount() const { return mRenderedCount; }
    virtual bool SampleParticle(float t, Vector3& position, Vector3& velocity, float* size, float* color) const;
    virtual bool SampleParticleInterpolated(float t, Vector3& position, Vector3& velocity, float* size,
                                            float* color) const;
    virtual void ClearParticles();
    virtual int32_t GetLayoutMask() const = 0;
    // The entry capacity (for the bookkeeping tests and the benchmarks).
    virtual int32_t GetCapacity() const = 0;

    // ---- the particle jobs (particlesimulation.cpp, particlesortkeys.cpp, particlejobs.cpp) ----

    // Advances the particles by dt seconds (dt > 0): ageing and deaths,
    // affectors and collisions, integration, drag, rotation, wave, bounds
    // and the agents particles carry (as hand-overs), then the chain pass.
    virtual void Simulate(float dt) = 0;
    // The visible particles of a view with their depths and sort keys, in
    // drawing order; answers how many were written (at most count).
    virtual uint32_t ComputeSortKeys(const ParticleGeometryJobData& job, ParticleSortItem* items,
                                     uint32_t count) const = 0;
    // The chain pass of a chain emitter's private bucket.
    virtual bool ApplyChainConstraints(float dt) = 0;
    // The simulation job of the bucket's entry layout and the geometry job of its mask.
    virtual ParticleJobFunction GetSimulationJob() const = 0;
    virtual ParticleJobFunction GetGeometryJob() const = 0;
    // Builds the frame's records on the frame heap and submits the
    // simulation job (counted on the group); answers the record (null when
    // the heap cannot serve). Without a group the jobs run at once and the
    // hand-overs are applied before the call returns.
    ParticleSimulationJobData* SubmitJobs(const ParticleFrameJobs& frame);
    // Copies of the group's arrays carried into the local space of `space`
    // (world to bucket), in thread scratch memory; false (view untouched)
    // when the scratch buffer cannot hold them.
    static bool BringAffectorsIntoBucketSpace(ParticleAffectorView& view, const ParticleEmitterState& space);
    // A drawn particle's fade in 0..1 at camera distance d: the emitter's
    // near and far fades, its opacity and global alpha, and its axis fade.
    static float ComputeEmitterFade(float distance, const ParticleEmitterState& state);
    // The emitter origin and axis, and the pull target and strength, in
    // bucket space, of the key's private owner (origin (0, 0, 0), axis
    // (0, 1, 0), no pull without one).
    void ComputePullTarget(Vector3& origin, Vector3& axis, Vector3& target, float& strength) const;
    // Main thread, after the frame's particle jobs: the hand-overs the
    // simulation left, in order; then the list is empty.
    void ApplyHandOvers();
    // Test double's entry: the engine never calls this; tests read the hand-overs still waiting.
    const std::vector<ParticleHandOver>& GetHandOvers() const { return mHandOvers; }

    // The frame's finaliser of one view: the primitives of its draws from
    // the particles its geometry job wrote (the last draw takes the
    // remainder, the ones past it nothing). quadPrimitives: the device
    // draws primitives of four indices.
    void SetDrawPrimitives(int32_t view, int32_t renderedCount, bool quadPrimitives = false);
    // The vertex bytes one view's geometry of this many particles can take.
    size_t GetViewVertexBytes(int32_t particles) const;

    // ---- the device draws (particledraw.cpp) ----

    // The render-dirty bits of the bucket's material instance and programs.
    static constexpr uint32_t kMaterialDirty = 0x100;
    static constexpr uint32_t kEffectsDirty = 0x20;
    // The three programs' slots: main, glow, linear depth.
    enum : int32_t { eProgram_Main = 0, eProgram_Glow = 1, eProgram_LinearDepth = 2 };

    // The effect feature bits of the bucket's programs (first feature word):
    // a material bucket leaves the smooth animation and the soft depth to
    // its material.
    uint32_t GetEffectFeatureBits() const;
    // Whether the key names a loaded material property set.
    bool HasMaterial() const;
    // The material instance of a material bucket, set up for the current
    // quality when its dirty bit is set (a failed set-up keeps what was
    // there), then the programs when theirs is: a material bucket's from
    // the compiled material's ParticleMain, ParticleGlow and
    // ParticleLinearDepth passes of the instance's blend mode, a sprite
    // bucket's the engine's Particle and ParticleForceLinearDepth (no glow).
    // A change of the render quality sets both bits.
    void PrepareMaterialAndEffects();
    // Test double's entry: the engine never calls this; tests read the effect a slot holds.
    K7EffectCacheEffect* GetEffect(int32_t slot) const { return mpEffects[slot]; }
    // Test double's entry: the engine never calls this; tests read the bucket's material instance.
    K7MaterialInstance* GetMaterialInstance() const { return mMaterial.GetInstance(); }
    // The render state of the bucket's draws: blend, depth and stencil.
    K7RenderStateBlock BuildRenderState() const;
    // Main thread, after Dispatch: for each view of the list, one dynamic
    // vertex buffer for the view's geometry and one draw call per draw
    // record of the view in its pass (the main pass, the linear-depth
    // pass, and the glow pass when the bucket has a glow program), with
    // the bucket's program, state, blocks and textures. The
    // view's mapped vertex memory goes to viewVertices[v] (null when the
    // view draws nothing); the draws get their primitives from the
    // finaliser. Answers the draws recorded.
    // A view culled[v] marks gets no buffer and no draws; the renderer
    // marks none, since whether a view sees the particles is known only
    // once the frame's simulation step has written their bounds.
    int32_t RecordDraws(RenderObjectViewList* viewList, SceneRenderContext* context, uint8_t** viewVertices,
                        const bool* culled = nullptr);

    // ---- lights (particledraw.cpp) ----

    // The light-environment group index of a key: -1 for None, else the
    // key's group clamped to 0..19 (Default therefore is group 0).
    static int32_t LightEnvGroupIndex(const ParticleBucketKey& key);
    // Whether the key's loaded material set asks for lighting: its light
    // model is not Unlit.
    static bool MaterialWantsLighting(const ParticleBucketKey& key);
    // At render quality levels other than 0 and 1 (no configuration counts
    // as -1) a bucket of group 0..7 gets a light selection, attached to the
    // scene's light manager with that group; Release detaches it first.
    void CreateLightSelection(int32_t qualityLevel);
    void ReleaseLightSelection();
    // Test double's entry: the engine never calls this; tests read the bucket's light selection.
    ObjectLightSelection* GetLightSelection() const { return mpLightSelection; }
    // The object flags (dynamic effect features) of a draw in a view of
    // those flags: the view's, the bucket's and the light selection's;
    // 0x400000 (linear depth fetch) only when the material instance reads
    // the destination depth. Without a material instance 0x60 (key light
    // and its shadows) is cleared, and 0x8 (lit) is set for a lit bucket
    // (its mark in the second word) and cleared, with the light counts
    // 0x180, for any other.
    uint32_t GetDrawObjectFlags(uint32_t viewFlags) const;

    // The records of the last dispatch.
    // Test double's entry: the engine never calls this; tests read the records of the last dispatch.
    const std::vector<ParticleDrawRecord>& GetDrawRecords() const { return mDrawRecords; }

    ParticleBucketKey mKey;
    ParticleAffectorGroup* mpAffectorGroup = nullptr;
    float mSizeScale[2] = {0.0f, 0.0f};
    float mTimeSinceEmit = 0.0f;
    int32_t mEmitterCount = 0;
    int32_t mExpectedParticleCount = 0;
    int32_t mRenderedCount = 0;
    BoundingBox mBounds;
    int32_t mPassKind = ePass_Opaque;
    int32_t mBlendClass = eBlend_Opaque;
    int32_t mBlendMode = 0;  // the key's, else the sprite's (0 without one)
    uint32_t mObjectFlags[2] = {0, 0};
    ParticleVertexAttribute mVertexAttributes[12];
    int32_t mVertexAttributeCount = 0;
    Random mRandom;
    Random mFillRandom;
    bool mbInstanced = false;
    int32_t mLightEnvGroupIndex = -1;

protected:
    // The force of the bucket's affector group (none until affectors land).
    Vector3 GetGroupForce() const;

    std::vector<ParticleDrawRecord> mDrawRecords;
    // The material bucket's instance with its parameter buffer and memory.
    RenderObjectMaterial mMaterial;
    K7EffectCacheEffect* mpEffects[3] = {};
    int32_t mPreparedQuality = -2;  // the render quality they were prepared for
    // The object flags the last draws asked their programs for, and those
    // they were drawn with (0 where the package has no programs of them).
    uint32_t mProgramFlagsAsked = 0;
    uint32_t mProgramFlagsUsed = 0;
    // Owned; null at render quality levels 0 and 1 and outside groups 0..7.
    ObjectLightSelection* mpLightSelection = nullptr;
    // Filled by the simulation job (which alone touches it while it runs),
    // emptied on the main thread; its capacity stays from frame to frame.
    std::vector<ParticleHandOver> mHandOvers;
};

template <int32_t N>
class ParticleBucketImpl final : public ParticleBucket {
public:
    static constexpr int32_t kLayout = N % 4;
    using ParticleEntry = ParticleBucketEntry<N>;

    ParticleBucketImpl(Ptr<Scene>&& scene, const ParticleBucketKey& key);
    ~ParticleBucketImpl() override;

    void EmitParticles(const ParticleSpawnRecord* records, int32_t count) override;
    void RemoveParticlesOf(ParticleEmitterState* state) override;
    int32_t GetParticleCount() const override { return mEntries.GetSize(); }
    bool SampleParticle(float t, Vector3& position, Vector3& velocity, float* size, float* color) const override;
    bool SampleParticleInterpolated(float t, Vector3& position, Vector3& velocity, float* size,
                                    float* color) const override;
    void ClearParticles() override;
    int32_t GetLayoutMask() const override { return N; }
    // Test double's entry: the engine never calls this; the bookkeeping tests and benchmarks read the capacity.
    int32_t GetCapacity() const override { return mEntries.GetCapacity(); }

    void Simulate(float dt) override;
    uint32_t ComputeSortKeys(const ParticleGeometryJobData& job, ParticleSortItem* items,
                             uint32_t count) const override;
    bool ApplyChainConstraints(float dt) override;
    ParticleJobFunction GetSimulationJob() const override { return &ParticleSimulationJob<kLayout>; }
    ParticleJobFunction GetGeometryJob() const override { return &ParticleGeometryJob<N>; }

    // ---- the geometry (particlegeometry.cpp) ----
    // One particle's vertex record of this mask (all but the corner);
    // draws its colour variance from colorRandom.
    static void FillVertices(uint8_t* vertex, const ParticleEntry& entry, const ParticleSprite* sprite, float depth,
                             float animationTime, float stripCoord, const ParticleBucket& bucket,
                             Random& colorRandom);
    // The view's vertices for the geometry job; answers the particles written.
    static int32_t BuildGeometry(const ParticleGeometryInput& input);
    int32_t BuildSprites(const ParticleGeometryInput& input) const;
    int32_t BuildStrip(const ParticleGeometryInput& input, uint8_t* vertices) const;
    int32_t BuildStripSubdivided(const ParticleGeometryInput& input, uint8_t* vertices, int32_t subdivisions) const;

    // The live particles: each entry holds a counted reference to its
    // emitter's state, so copying the array counts every state once per entry.
    // Test double's entry: the engine never calls this; tests read the live entries.
    const DCArray<ParticleEntry>& GetEntries() const { return mEntries; }
    // For the tests and benchmarks: the entries to set up directly.
    // Test double's entry: the engine never calls this; tests and benchmarks set the entries up directly.
    DCArray<ParticleEntry>& GetEntriesForTest() { return mEntries; }

private:
    DCArray<ParticleEntry> mEntries;
};

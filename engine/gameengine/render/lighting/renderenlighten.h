// The indirect-lighting runtime of a scene: RenderEnlightenScene (owned by
// the scene's light manager) with its RenderEnlightenSystem and
// RenderEnlightenProbeSet objects and their kit buffers, the queue of
// material commands (EnlightenCommand), the allocator handed to the kit, and
// RenderEnlighten::ScheduleJobs with the frame's three solver jobs: one
// input-lighting job per system, then one probe-set job per probe set and
// one irradiance job per system. The kit is platform/lighting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/render/lighting/enlightendata.h"
#include "platform/lighting/gikit.h"

class EnvironmentLight;
class K7GFXBuffer;
class K7Texture;
class LightManager;
class MeshProbeCoefficientTable;
class RenderFrame;
class RenderView;
class RenderEnlightenScene;
class Scene;

// The kit's allocator over the engine heap: blocks of max(size, alignment)
// bytes aligned to max(alignment, 16).
class EnlightenMemoryAllocator final : public gi::MemoryAllocator {
public:
    ~EnlightenMemoryAllocator() override = default;
    void* Allocate(size_t size, size_t alignment) override;
    void Free(void* block) override;
    // A new block by the Allocate rule holding the old contents up to the
    // smaller size; the old block is freed.
    // Specified with no engine user named.
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    // Specified with no engine user named.
    bool IsTracking() const override { return false; }
    // Specified with no engine user named.
    size_t GetAllocatedBytes() const override { return 0; }
    // Specified with no engine user named.
    size_t GetPeakBytes() const override { return 0; }
    // Specified with no engine user named.
    size_t GetAllocationCount() const override { return 0; }
    // Specified with no engine user named.
    size_t GetFailedCount() const override { return 0; }

    static EnlightenMemoryAllocator& Get();
};

// A material change waiting for the next frame's input lighting.
struct EnlightenCommand {
    enum Kind : int32_t { eKind_Albedo = 0, eKind_Emissive = 1, eKind_Transparency = 2 };
    // Bytes 0-7 zero, 8-15 the owner's id.
    uint8_t mInstanceGuid[16];
    // Bytes 0-3 zero, 4-7 the value 3, 8-15 the material's name symbol.
    uint8_t mMaterialGuid[16];
    // Colour x alpha per channel; transparency uses the first.
    float mValue[3] = {};
    int32_t mKind = 0;

    // Both identities all ones, the rest zero.
    EnlightenCommand();
    static EnlightenCommand Make(Symbol owner, Symbol material, int32_t kind, const float value[3]);
    gi::Guid GetInstanceGuid() const;
    gi::Guid GetMaterialGuid() const;
};
static_assert(sizeof(EnlightenCommand) == 48, "EnlightenCommand is 48 bytes");
// The description's type functions: construct, copy and destroy in place
// only (commands live in the runtime's array, never alone on the heap).
struct EnlightenCommandTypeFunctions {
    static void Construct(void* address) { new (address) EnlightenCommand(); }
    static void CopyConstruct(void* destination, const void* source) {
        new (destination) EnlightenCommand(*static_cast<const EnlightenCommand*>(source));
    }
    static void Destroy(void* object) { static_cast<EnlightenCommand*>(object)->~EnlightenCommand(); }
    static constexpr MetaTypeFunctions kTable{nullptr, nullptr, &Construct, &CopyConstruct, &Destroy, nullptr};
};
// Described with no stored members, and its array as a container
// (tools/metagen/tables/render/enlighten.table).
QV_META_TYPE_NAME(EnlightenCommand, "struct EnlightenCommand");
QV_META_DECLARE_TYPE(EnlightenCommand);
QV_DECLARE_CONTAINER(DCArray<EnlightenCommand>);

// The output texel format of the irradiance (engine code 10) and the kit's
// output formats, and the device formats they are uploaded as.
struct EnlightenOutputFormat {
    int32_t mCode;           // the engine's texel format code or the kit's format
    int32_t mSurfaceFormat;  // the device format (eSurface_*)
    uint32_t mBlockWidth;
    uint32_t mBlockHeight;
    uint32_t mBitsPerBlock;
};
const EnlightenOutputFormat* FindEnlightenOutputFormat(int32_t code, bool kitFormat);

// One lighting system of the data and its kit buffers. Reference counted:
// the scene and each job of a frame hold it.
class RenderEnlightenSystem {
public:
    // Null when the data is missing, not the kit's own, or a kit size fails.
    static RenderEnlightenSystem* Create(const EnlightenSystemData& data);
    RenderEnlightenSystem(const RenderEnlightenSystem&) = delete;
    RenderEnlightenSystem& operator=(const RenderEnlightenSystem&) = delete;

    void ModifyRefCount(int32_t delta);
    // The visibility bytes of an engine light kind (0 point, 1 spot, 2
    // directional as kit types 1, 0, 2); 0 for other kinds.
    size_t GetLightVisibilitySize(int32_t engineKind) const;

    Symbol GetName() const { return mName; }
    Symbol GetEnvTileName() const { return mEnvTileName; }
    const EnlightenSystemData* GetData() const { return mpData; }
    K7Texture* GetIrradianceTexture() const { return mpIrradianceTexture; }
    // Test double's entry: the engine never calls this; tests read the system's sample-point buffer.
    K7GFXBuffer* GetSamplePointBuffer() const { return mpSamplePoints.get(); }
    // Test double's entry: the engine never calls this; tests read the system's sample-point count.
    int32_t GetSamplePointCount() const { return mSamplePointCount; }
    size_t GetMaterialLookupSize() const { return mMaterialLookupSize; }
    int32_t GetOutputWidth() const { return mOutputWidth; }
    int32_t GetOutputHeight() const { return mOutputHeight; }
    // Sample-point data not yet handed to a frame (the system was made while
    // no frame was being built): the first frame schedules its upload.
    void ScheduleSamplePointUpload(RenderFrame* frame);

    // Kit buffers (the jobs use them; one system's jobs never overlap).
    void* mpIncidentLighting = nullptr;
    void* mpInputLighting = nullptr;
    void* mpDynamicMaterialWorkspace = nullptr;
    void* mpPrecomputedVisibilityWorkspace = nullptr;
    void* mpAlbedoBuffer = nullptr;
    void* mpEmissiveBuffer = nullptr;
    void* mpTransparencyBuffer = nullptr;
    void* mpBounceBuffer = nullptr;
    void* mpPersistentData = nullptr;

private:
    RenderEnlightenSystem() = default;
    ~RenderEnlightenSystem();
    bool Build(const EnlightenSystemData& data);

    std::atomic<int32_t> mRefCount{0};
    Symbol mName;
    Symbol mEnvTileName;
    const EnlightenSystemData* mpData = nullptr;
    K7Texture* mpIrradianceTexture = nullptr;
    Ptr<K7GFXBuffer> mpSamplePoints;
    bool mbSamplePointsPending = false;
    size_t mMaterialLookupSize = 0;
    int32_t mSamplePointCount = 0;
    int32_t mOutputWidth = 0;
    int32_t mOutputHeight = 0;
};
inline void PtrModifyRefCount(RenderEnlightenSystem* system, int delta) { system->ModifyRefCount(delta); }

// One probe set of the data and its two output buffers.
class RenderEnlightenProbeSet {
public:
    static RenderEnlightenProbeSet* Create(const EnlightenProbeData& data);
    RenderEnlightenProbeSet(const RenderEnlightenProbeSet&) = delete;
    RenderEnlightenProbeSet& operator=(const RenderEnlightenProbeSet&) = delete;

    void ModifyRefCount(int32_t delta);
    Symbol GetEnvTileName() const { return mEnvTileName; }
    const EnlightenProbeData* GetData() const { return mpData; }
    // Test double's entry: the engine never calls this; tests read the probe set's probe count.
    int32_t GetProbeCount() const { return mProbeCount; }
    // 48 bytes a probe: 4 coefficients x RGB float.
    // Test double's entry: the engine never calls this; tests read the last probe solve's output.
    const std::vector<uint8_t>& GetProbeOutput() const { return mProbeOutput; }
    // The last solve's coefficients as the meshes' probe sums read them: an
    // entry a probe, its red, green and blue rows of 4 coefficients; null
    // before the first solve. Main thread: the set holds the table until a
    // call after a newer solve; a caller keeping it longer takes a reference.
    MeshProbeCoefficientTable* GetCoefficientTable();

private:
    friend class EnlightenSolveProbeSetJob;
    RenderEnlightenProbeSet() = default;
    ~RenderEnlightenProbeSet();
    // The solve job's fresh table (a worker); taken by GetCoefficientTable.
    void PublishCoefficients();

    std::atomic<int32_t> mRefCount{0};
    const EnlightenProbeData* mpData = nullptr;
    Symbol mEnvTileName;
    int32_t mProbeCount = 0;
    std::vector<uint8_t> mOutput;
    std::vector<uint8_t> mProbeOutput;
    std::mutex mTableLock;
    MeshProbeCoefficientTable* mpTable = nullptr;    // handed out; main thread
    MeshProbeCoefficientTable* mpPending = nullptr;  // under mTableLock
};
inline void PtrModifyRefCount(RenderEnlightenProbeSet* set, int delta) { set->ModifyRefCount(delta); }

// The runtime's arrays of systems and probe sets are engine containers of
// counted pointers (tools/metagen/tables/render/enlighten.table).
QV_META_TYPE_NAME(RenderEnlightenSystem, "class RenderEnlightenSystem");
QV_META_TYPE_NAME(RenderEnlightenProbeSet, "class RenderEnlightenProbeSet");
QV_DECLARE_CONTAINER(DCArray<Ptr<RenderEnlightenSystem>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<RenderEnlightenProbeSet>>);

// What a light object answers the runtime: its visibility record for
// system `index` of the scene (RenderEnlightenSystem::GetLightVisibilitySize
// bytes), or null when it has none. The environment lights implement it.
class EnlightenLightVisibility {
public:
    virtual ~EnlightenLightVisibility() = default;
    virtual const void* GetEnlightenLightRecord(RenderEnlightenScene* scene, int32_t index) = 0;
};

// An environment light as the runtime asks it: the light's own record for
// the system (EnvironmentLight::GetEnlightenLightRecord, sized through the
// query the runtime installs), filled as seeing the whole system when it is
// new or the light changed. Lives while the scheduling runs.
class EnvironmentLightVisibility final : public EnlightenLightVisibility {
public:
    explicit EnvironmentLightVisibility(EnvironmentLight* light) : mpLight(light) {}
    const void* GetEnlightenLightRecord(RenderEnlightenScene* scene, int32_t index) override;

private:
    EnvironmentLight* mpLight;
};

// A view's light environment as the runtime takes it.
struct EnlightenLightInput {
    EnlightenLightVisibility* mpLight = nullptr;  // the light object; none: not taken
    int32_t mKind = 0;                            // eLightEnvType_*: 0 point, 1 spot, 2 directional
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};         // linear
    float mIntensity = 1.0f;
    float mColorMultiplier[2] = {1.0f, 1.0f};
    Transform mPose;  // world; the light shines along its rotation applied to (0, 0, 1)
    float mRadius = 1.0f;
    float mFalloffExponent = 1.0f;
    float mInnerConeAngle = 30.0f;  // half angles in degrees
    float mOuterConeAngle = 45.0f;
    uint32_t mGroupMask = 1;
    bool mbEnabled[3] = {true, true, true};
    int32_t mEnvTileIndex = -1;  // -1: no tile
    bool mbExcludedHere = false;
    const void* mpShadow = nullptr;
};
struct EnlightenEnvTile {
    Symbol mName;
    Transform mTransform;  // the tile's space to world
};
struct EnlightenLightEnvironment {
    std::vector<EnlightenLightInput> mLocalLights;
    std::vector<EnlightenLightInput> mDirectionalLights;
    uint32_t mGroupMask = 0xFFFFFFFFu;
    // Index 0 is the scene's default tile.
    std::vector<EnlightenEnvTile> mTiles{EnlightenEnvTile{}};
    // The light manager's switch: leave out lights flagged for this environment.
    bool mbExcludeFlaggedLights = false;
};

// Where the scheduling submits its jobs; the job scheduler unless a test
// installs another.
class EnlightenJobQueue {
public:
    virtual ~EnlightenJobQueue() = default;
    // The queue takes the job once `after` completed.
    virtual void Submit(Job* job, const JobHandleBase& after) = 0;
};

class RenderEnlighten {
public:
    virtual ~RenderEnlighten() = default;

    // Schedules the frame's jobs for one view; `out` is set to the handle of
    // every probe-set and irradiance job, which is also the frame's job
    // dependency. Each call's input-lighting jobs wait for the scene's
    // previous result, so no two jobs of one system overlap.
    static void ScheduleJobs(RenderEnlightenScene* scene, JobHandleBase* out, const EnlightenLightEnvironment& env,
                             RenderFrame* frame, LightManager* manager, RenderView* view);
    // Test double's entry: the engine submits to the job scheduler; tests install their own queue.
    static void SetJobQueue(EnlightenJobQueue* queue);
    // The global light-visibility switch (on by default).
    // Specified with no engine user named (the global light-visibility switch).
    static void SetLightVisibilityEnabled(bool enabled);
    static bool IsLightVisibilityEnabled();
    // Installs the light manager's factory of runtimes, the material
    // instance's queue of material changes and the environment lights'
    // visibility-size query; start-up.
    static void Install();
    // Test double's entry: the engine never calls this; tests take the runtime's factory out again.
    static void Uninstall();
    // The scene's runtime, null when it has none.
    static RenderEnlightenScene* FindScene(Scene* scene);
};

class RenderEnlightenScene final : public RenderEnlighten {
public:
    RenderEnlightenScene() = default;
    ~RenderEnlightenScene() override;
    RenderEnlightenScene(const RenderEnlightenScene&) = delete;
    RenderEnlightenScene& operator=(const RenderEnlightenScene&) = delete;

    // False (nothing changed) when the handle's data cannot be had; else
    // the previous data, systems, probe sets and commands go, the new data
    // is locked and the runtime objects made. True when a system was made.
    bool SetData(const Handle<EnlightenData>& data);
    RenderEnlightenSystem* FindSystem(Symbol name) const;
    RenderEnlightenProbeSet* FindProbeSet(Symbol envTileName) const;
    void PostAlbedoColour(Symbol owner, Symbol material, const Color& color);
    void PostEmissiveColour(Symbol owner, Symbol material, const Color& color);
    void PostTransparency(Symbol owner, Symbol material, float transparency);

    const DCArray<Ptr<RenderEnlightenSystem>>& GetSystems() const { return mSystems; }
    // Test double's entry: the engine never calls this; tests read the probe sets the data made.
    const DCArray<Ptr<RenderEnlightenProbeSet>>& GetProbeSets() const { return mProbeSets; }
    // Test double's entry: the engine never calls this; tests read the material commands still queued.
    const DCArray<EnlightenCommand>& GetCommands() const { return mCommands; }
    // Waits for the last scheduled jobs.
    void WaitForJobs();

private:
    friend class RenderEnlighten;
    void Release();

    HandleLock<EnlightenData> mhData;
    // One per system and probe set of the data, in its order; the material
    // changes waiting for the next frame.
    DCArray<Ptr<RenderEnlightenSystem>> mSystems;
    DCArray<Ptr<RenderEnlightenProbeSet>> mProbeSets;
    DCArray<EnlightenCommand> mCommands;
    JobHandleBase mLastResult;
};

// ---- The solver jobs ----

// The frame's commands, shared by the frame's input-lighting jobs.
struct EnlightenCommandList {
    DCArray<EnlightenCommand> mCommands;
};

class EnlightenInputLightingJob final : public Job {
public:
    EnlightenInputLightingJob(RenderEnlightenSystem* system, std::shared_ptr<const EnlightenCommandList> commands);
    Job* Run(JobWorker* worker) override;

    Ptr<RenderEnlightenSystem> mpSystem;
    std::shared_ptr<const EnlightenCommandList> mpCommands;
    std::vector<gi::LightRecord> mLights;
    // Per light: offset into mVisibilityBytes, or -1 (all visible).
    std::vector<int64_t> mVisibilityOffsets;
    std::vector<uint8_t> mVisibilityBytes;
};

class EnlightenSolveProbeSetJob final : public Job {
public:
    EnlightenSolveProbeSetJob(RenderEnlightenProbeSet* set, std::shared_ptr<const std::vector<void*>> inputs);
    Job* Run(JobWorker* worker) override;

    Ptr<RenderEnlightenProbeSet> mpProbeSet;
    std::shared_ptr<const std::vector<void*>> mpInputs;
};

class EnlightenSolveIrradianceJob final : public Job {
public:
    EnlightenSolveIrradianceJob(RenderEnlightenSystem* system, std::shared_ptr<const std::vector<void*>> inputs);
    Job* Run(JobWorker* worker) override;

    Ptr<RenderEnlightenSystem> mpSystem;
    std::shared_ptr<const std::vector<void*>> mpInputs;
    int32_t mFormat = 10;
    uint32_t mBlocksAcross = 0;
    uint32_t mBlocksDown = 0;
    uint32_t mPitch = 0;
    uint32_t mImageSize = 0;
    uint8_t* mpOutput = nullptr;  // two images: the frame's memory, or mOwnOutput without a frame
    std::vector<uint8_t> mOwnOutput;
    bool mbSolved = false;
};

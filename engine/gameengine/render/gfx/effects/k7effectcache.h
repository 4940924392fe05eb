// K7EffectCache: every shader program the engine draws or dispatches with.
// Programs come from shader packages; the cache files them by effect (type,
// static features, quality, user value) and by dynamic features, creates
// their GPU objects on worker jobs when first asked for, releases those not
// used for a while, and keeps the input bindings of vertex states.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/jobs/jobowner.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/sync.h"

class DataStream;
class K7GFXVertexState;
class RenderFrame;
struct GFXPlatformShader_DX11;
struct GFXPlatformProgram_DX11;
struct GFXPlatformVertexState_DX11;
class GFXPlatformBuffer_DX11;
struct K7EffectCacheEffect;

enum K7EffectShaderStage : uint32_t {
    eEffectShader_Vertex = 0,
    eEffectShader_Pixel = 1,
    eEffectShader_Geometry = 2,
    eEffectShader_Compute = 3,
};

// Program states, one list each; 0, 2, 3 and 7 exist as lists and are never entered.
enum K7EffectProgramState : int8_t {
    eProgramState_None = -1,
    eProgramState_Failed = 1,
    eProgramState_Creating = 4,
    eProgramState_Loaded = 5,
    eProgramState_Created = 6,
};
constexpr int32_t kEffectProgramStateCount = 8;

struct K7EffectCacheShader {
    K7EffectCacheShader* mpPrev = nullptr;
    K7EffectCacheShader* mpNext = nullptr;
    GFXPlatformShader_DX11* mpPlatformShader = nullptr;
    K7EffectParameterMask mParameterMask;
    uint32_t mStage = 0;
    uint32_t mByteCodeOffset = 0;
    uint32_t mByteCodeSize = 0;
    std::atomic<int32_t> mRefCount{0};  // programs whose GPU objects use it
    JobHandleBase mPendingJob;
};

// A graphics pass uses the three shader slots (vertex, pixel, geometry); a
// compute pass its first slot and the group size.
struct K7EffectCachePass {
    K7EffectParameterMask mParameterMask;
    K7EffectCacheShader* mpShaders[3] = {nullptr, nullptr, nullptr};
    GFXPlatformProgram_DX11* mpPlatformProgram = nullptr;
    K7RenderStateBlock mStateValue;
    K7RenderStateBlock mStateMask;
    uint32_t mGroupSize[3] = {0, 0, 0};
};

struct K7EffectCacheProgram {
    enum Flags : uint16_t {
        eFlag_Preload = 1,       // asked for outside any frame
        eFlag_HoldsShaders = 2,  // holds references on its shaders
    };
    JobOwnerBase mJobOwner;
    K7EffectCacheProgram* mpPrev = nullptr;
    K7EffectCacheProgram* mpNext = nullptr;
    Ptr<DataStream> mpStream;  // the package it was read from
    K7EffectCacheEffect* mpEffect = nullptr;
    K7EffectDynamicFeatures mDynamicFeatures = 0;
    K7EffectParameterMask mParameterMask;
    K7EffectCachePass* mpPasses = nullptr;
    K7SamplerOverride* mpSamplerOverrides = nullptr;
    uint32_t mLastUsedFrame = 0;
    uint16_t mPreloadGeneration = 0;
    uint16_t mFlags = 0;
    // Changed under the program lock; read without it by whoever holds the program (a created program
    // never passes through another state while it is found).
    std::atomic<int8_t> mState{eProgramState_None};
    uint8_t mPassCount = 0;
    uint8_t mBindingCount = 0;
    uint8_t mFailureCount = 0;
};

struct K7EffectCacheProgramNode {
    K7EffectCacheProgramNode* mpNext = nullptr;
    K7EffectCacheProgram* mpProgram = nullptr;
    K7EffectDynamicFeatures mKey = 0;
};

struct K7EffectCacheEffect {
    K7EffectCacheEffect* mpNext = nullptr;
    K7EffectStaticFeatures mStaticFeatures;
    int32_t mQuality = 0;
    uint64_t mUserValue = 0;
    uint16_t mType = 0;
    uint16_t mBucketCount = 0;
    K7EffectCacheProgramNode** mpBuckets = nullptr;
};

struct K7EffectCacheEffectKey {
    K7EffectStaticFeatures mStaticFeatures;
    int32_t mQuality = 0;
    uint64_t mUserValue = 0;
};

struct K7EffectCacheVertexState {
    const GFXPlatformShader_DX11* mpSignature = nullptr;  // the program's vertex-shader object
    K7GFXVertexState* mpVertexState = nullptr;
    GFXPlatformVertexState_DX11* mpBinding = nullptr;
    uint32_t mLastUsedFrame = 0;
    uint32_t mHash = 0;
    uint32_t mKey = 0;  // low 24 bits vertex offset, high 8 bits index-buffer slot
};

struct K7EffectCacheZeroStrideBuffer {
    GFXPlatformBuffer_DX11* mpBuffer = nullptr;
    uint64_t mDataCrc = 0;
    uint32_t mElementSize = 0;
    uint32_t mElementCount = 0;
};

struct K7EffectCacheVertexLayout {
    uint64_t mKey = 0;
    GFXPlatformVertexLayout* mpLayout = nullptr;
};

struct K7EffectCacheStatistics {
    uint32_t mCreating = 0;
    uint32_t mCreatingOrCreated = 0;
    uint32_t mInputBindings = 0;
    int32_t mUnused = -1;
};

// What GetStatus reports: the effect programs whose creation is pending
// (states 3 and 4: a creation job was submitted).
struct K7EffectCacheStatus {
    uint32_t mPendingCount = 0;
};

class K7EffectCache {
public:
    static constexpr uint32_t kEffectBucketCount = 64567;
    static constexpr uint32_t kLockSpinCount = 4000;
    static constexpr int32_t kMaxFailures = 2;  // a third failure gives the program up
    static constexpr uint32_t kTrimFrames = 600;
    static constexpr uint32_t kBindingTrimFrames = 120;
    static constexpr uint32_t kBindingTrimMinimum = 512;
    static constexpr uint32_t kBindingTrimStep = 32;
    static constexpr uint32_t kPackageMagic = 0x844FF3C8u;
    static constexpr uint32_t kProgramFileMagic = 0x3FF3C7B1u;

    // ---- Life cycle ----
    // Once; marks the packages as not loaded.
    static void Create();
    static void Destroy();
    static K7EffectCache* Get();

    static void LoadShaderPackagesOnce();
    // Searches every location for "*.k7fxpack" and loads what was not loaded.
    static void ReloadShaderPackages();
    static bool AreShaderPackagesLoaded();
    // The resource framer's loader: the packages its assembly found.
    static void LoadFoundShaderPackages(const ResourceLocationMap& packages);

    // ---- Packages ----
    static uint32_t GetPackagePlatformCode(int32_t platform);
    static uint32_t GetProgramFilePlatformCode();
    void LoadShaderPackages(const ResourceLocationMap& packages);
    // False, filing nothing, for a stream that is not a whole package of this platform.
    bool LoadShaderPackage(const Ptr<DataStream>& stream, const char* location = "");
    // The names of the packages loaded so far (process-wide).
    static std::vector<Symbol> GetLoadedPackageNames();

    // ---- Effects ----
    K7EffectCacheEffect* FindOrCreateEffect(int32_t type, const K7EffectCacheEffectKey& key);
    K7EffectCacheEffect* FindEffect(int32_t type, const K7EffectStaticFeatures& features, uint64_t userValue,
                                    int32_t quality);
    // Specified with no engine user named.
    K7EffectCacheEffect* FindEffectByKey(int32_t type, const K7EffectCacheEffectKey& key);
    // Specified with no engine user named.
    static uint32_t HashEffectKey(uint32_t type, const K7EffectCacheEffectKey& key);

    // ---- Programs ----
    K7EffectCacheProgram* FindProgram(K7EffectCacheEffect* effect, K7EffectDynamicFeatures features,
                                      bool preload);
    K7EffectCacheProgram* GetProgram(RenderFrame* frame, uint32_t frameNumber, int32_t type,
                                     const K7EffectStaticFeatures& staticFeatures,
                                     K7EffectDynamicFeatures dynamicFeatures, int32_t quality,
                                     const char* name);
    // The render state is the one the caller draws the program with; a
    // program does not vary by it (each of its passes merges its own state
    // fields over the draw's when the draw executes), so it takes no part
    // in the key.
    K7EffectCacheProgram* GetProgramForEffect(RenderFrame* frame, uint32_t frameNumber,
                                              K7EffectCacheEffect* effect,
                                              K7EffectDynamicFeatures dynamicFeatures, const char* name,
                                              const K7RenderStateBlock* renderState = nullptr);
    K7EffectCacheProgram* GetProgramByType(RenderFrame* frame, uint32_t frameNumber, int32_t type,
                                           const char* name);
    // The handle to wait for; empty when the program needs no work.
    JobHandleBase RequestProgram(K7EffectCacheProgram* program, float time, int32_t priority,
                                 RenderFrame* frame, const char* name, bool flag);
    JobHandleBase SubmitCreateProgram(K7EffectCacheProgram* program, float time, int32_t priority,
                                      const char* name, bool flag);
    JobHandleBase StartProgramCreation(K7EffectCacheProgram* program, float time, int32_t priority,
                                       const char* name, bool flag);
    JobHandleBase RequestShader(K7EffectCacheProgram* program, K7EffectCacheShader* shader, float time,
                                int32_t priority);
    // Gives back the program's GPU objects; it keeps its data and can be created again.
    void ReleaseProgramShaders(K7EffectCacheProgram* program);
    // The frame's job callback for a program: resubmits a failed creation.
    static bool ResubmitFailed(JobOwnerBase* owner, void* cache);
    static Job* OnProgramJobDone(void* program, int32_t result);
    void SetProgramState(K7EffectCacheProgram* program, int32_t state);

    int32_t WaitForProgram(K7EffectCacheProgram* program);
    void GetProgramParameterMask(K7EffectCacheProgram* program, K7EffectParameterMask* mask,
                                 uint32_t* passCount);
    bool GetPassParameterInfo(K7EffectCacheProgram* program, uint32_t pass, K7EffectParameterMask* mask,
                              uint32_t groupSize[3]);
    // Whether any program the loaded packages filed reads the parameter: a
    // target that only such a parameter binds is read by no draw otherwise.
    // Packages loaded later can only add to the answer.
    bool IsParameterReadByAnyProgram(uint32_t parameter);
    int32_t GetProgramName(const K7EffectCacheProgram* program, char* buffer, int32_t size,
                           const char* extension = nullptr) const;
    static bool IsComputeProgram(const K7EffectCacheProgram* program);

    // ---- Preloading ----
    bool PreloadEffect(int32_t type, const K7EffectFeatures& features, uint64_t userValue, float time,
                       int32_t priority, JobHandleBase* handle);
    bool RequestPreload(int32_t type, const K7EffectFeatures& features, uint64_t userValue,
                        JobHandleBase* handle);
    void SetBusyFlag();
    void ClearBusyFlag();
    // Test double's entry: the engine never asks; tests read the busy flag.
    bool IsBusy() const { return mbBusy.load(std::memory_order_relaxed); }
    // Test double's entry: the engine never asks; tests read the preload generation.
    uint16_t GetPreloadGeneration() const { return mPreloadGeneration; }
    // The cache's own linear heap (effect-table nodes and interned layouts).
    // Test double's entry: the engine never asks; tests measure the cache's heap.
    const LinearHeap& GetHeap() const { return mHeap; }

    // ---- Input bindings and layouts (render thread) ----
    GFXPlatformVertexState_DX11* GetVertexBinding(K7GFXVertexState* state, uint32_t indexBufferSlot,
                                                  uint32_t vertexOffset, GFXPlatformProgram_DX11* program,
                                                  uint32_t frameNumber);
    void ForgetVertexStateBindings(K7GFXVertexState* state);
    // Drops the bindings made for a vertex-shader object (the program's input signature).
    void ForgetProgram(const GFXPlatformShader_DX11* signature);
    GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout);
    GFXPlatformBuffer_DX11* GetZeroStrideBuffer(uint32_t minimumCount, uint32_t elementSize,
                                                const void* element);

    // A vertex state going away: the cache (when there is one) forgets its bindings.
    static void ForgetVertexState(K7GFXVertexState* state);

    // ---- Housekeeping ----
    void Trim(uint32_t releaseFrame, uint32_t completedGpuFrame, int32_t limit);
    // Specified with no engine user named.
    void ReleaseAllPrograms();
    void GetStatistics(K7EffectCacheStatistics* out);
    // Fills the status under the program lock; every field 0 when no cache exists.
    static void GetStatus(K7EffectCacheStatus* out);
    void DumpStatus(const String& filter);
    // Specified with no engine user named.
    static const char* GetStatusName(int32_t status);

    // ---- Inspection ----
    // Test double's entry: the engine never asks; tests count the cache's effects.
    uint32_t GetEffectCount();
    // Test double's entry: the engine never asks; tests count the effect table's nodes.
    uint32_t GetEffectNodeCount();
    // Test double's entry: the engine never asks; tests count programs by state.
    uint32_t GetProgramCount(int32_t state);
    // Test double's entry: the engine never asks; tests walk programs by state.
    K7EffectCacheProgram* GetFirstProgram(int32_t state);
    // Test double's entry: the engine never asks; tests count the shaders.
    uint32_t GetShaderCount();
    // Test double's entry: the engine never asks; tests count the input bindings.
    size_t GetBindingCount() const { return mBindings.size(); }
    // Test double's entry: the engine never asks; tests read the input bindings.
    const std::vector<K7EffectCacheVertexState>& GetBindings() const { return mBindings; }
    size_t GetHeapBytes();
    // Where each program made is recorded by a program file named by its
    // effect name (".k7fxprogram": magic, program-file platform code, pass
    // count), given before the programs are asked for.
    // Specified with no engine user named: nothing in the engine or its tools sets one; tests do.
    void SetProgramCacheLocation(const Ptr<ResourceConcreteLocation>& location);
    // Writes the program file of a program just made; false when there is no
    // location or the file cannot be written.
    bool WriteProgramFile(const K7EffectCacheProgram* program);

private:
    K7EffectCache();
    ~K7EffectCache();
    K7EffectCache(const K7EffectCache&) = delete;
    K7EffectCache& operator=(const K7EffectCache&) = delete;

    struct EffectNode {
        EffectNode* mpNext;
        K7EffectCacheEffect* mpEffect;
        K7EffectStaticFeatures mFeatures;
    };
    struct ProgramList {
        uint32_t mCount = 0;
        K7EffectCacheProgram* mpFirst = nullptr;
        K7EffectCacheProgram* mpLast = nullptr;
    };

    void* HeapAlloc(size_t size, size_t alignment);
    K7EffectCacheEffect* LookUpEffect(uint32_t bucket, int32_t type, const K7EffectCacheEffectKey& key,
                                      const K7EffectStaticFeatures& features);
    void AddToEffectTable(uint32_t hash, const K7EffectStaticFeatures& features, K7EffectCacheEffect* effect);
    K7EffectCacheProgram* LookUpProgram(K7EffectCacheEffect* effect, K7EffectDynamicFeatures key);
    K7EffectCacheProgram* FindProgramLocked(K7EffectCacheEffect* effect, K7EffectDynamicFeatures features,
                                            bool preload);
    void AddProgramNode(K7EffectCacheEffect* effect, K7EffectDynamicFeatures key,
                        K7EffectCacheProgram* program);
    void Unlink(K7EffectCacheProgram* program);
    void Append(K7EffectCacheProgram* program, int32_t state);
    void DestroyProgram(K7EffectCacheProgram* program);
    void ReleaseBinding(K7EffectCacheVertexState& entry);
    // Releases and removes the bindings that match, the others kept in order.
    template <class Match>
    void RemoveBindings(Match match);
    static void ClearLoadedPackageNames();
    friend class K7EffectCacheCreateShaderJob;
    friend class K7EffectCacheCreateProgramJob;

    LinearHeap mHeap;
    std::vector<K7EffectCacheVertexState> mBindings;  // sorted by hash
    std::vector<K7EffectCacheZeroStrideBuffer> mZeroStrideBuffers;
    std::vector<K7EffectCacheVertexLayout> mLayouts;  // sorted by key
    EffectNode** mpEffectTable = nullptr;
    K7EffectCacheEffect* mpEffects = nullptr;
    uint32_t mEffectCount = 0;
    uint32_t mEffectNodeCount = 0;
    ProgramList mPrograms[kEffectProgramStateCount];
    K7EffectCacheShader* mpShaders = nullptr;
    uint32_t mShaderCount = 0;
    // The parameters of every program filed so far (under the program lock).
    K7EffectParameterMask mFiledParameterMask;
    uint32_t mBindingTrimCursor = 0;
    uint16_t mPreloadGeneration = 1;
    std::atomic<bool> mbBusy{false};
    float mResubmitTime = 0.0f;
    int32_t mResubmitPriority = 0;
    // Allocation from the cache's own heap.
    os::CriticalSection mHeapLock{kLockSpinCount};
    // Held while an effect is found or created.
    os::CriticalSection mEffectLock{kLockSpinCount};
    // The program lists and states, the shaders and the program counters.
    os::CriticalSection mProgramLock{kLockSpinCount};
    // The program-cache location and the program files written to it.
    os::CriticalSection mProgramFileLock{kLockSpinCount};
    // Held while a vertex layout is interned.
    os::CriticalSection mLayoutLock{kLockSpinCount};
    Ptr<ResourceConcreteLocation> mpProgramCacheLocation;
};

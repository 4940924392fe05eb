// Views, passes and draw calls: the tree a frame's drawing is recorded as, on
// the frame heap. A RenderFrameViews holds scene records (RenderSceneData)
// and views (RenderView); a view holds an ordered list of passes
// (RenderPass) and nested views; a pass holds unordered lists of draw calls
// (GFXDrawCall) and compute dispatches (GFXDispatch), sorted by a 64-bit key
// when the pass executes. Parameter lists chain from frame to scene to view
// to pass to draw. Recording only: the render thread executes the tree
// (renderviewexecute.cpp). Nothing here is freed one by one.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/scenerecord.h"

class Camera;
class K7GFXBuffer;
class K7OcclusionQuerySet;
class K7GFXVertexState;
class LinearHeap;
class RenderFrameViews;
class RenderPass;
class RenderSceneData;
class RenderView;
class Scene;
struct GFXSubmitContext;
struct K7EffectCacheProgram;
struct RenderExecutionState;
struct RenderFrameStats;

// ---- Sort keys ----
//
// Bits 62-63 group, 46-61 order (clamped to -32768..32767, plus 0x8000),
// 36-45 distance term (1023 without a distance), 26-35 priority (0..1023),
// or identities in 18-35 and 0-17 (bits 8-25 of an object's address). d is
// clamped to 0..200. Draws sharing program and vertex state sort together.
// The draw sort keys. The class takes bits 62-63 and the layer (clamped to
// -32768..32767, plus 0x8000) bits 46-61 (the depth key's class is its only
// field there).
// Layered: 1023 - int(d x 5.115) in 36-45 (far first), priority (0..1023)
// in 26-35.
uint64_t MakeSortKeyLayered(int32_t sortClass, int32_t layer, int32_t priority, float depth);
// Depth: int(d x 5.115) in 36-45 (near first).
uint64_t MakeSortKeyDepth(int32_t sortClass, float depth);
// Opaque: int(d x 20.475) / 4 in 36-45, then the 18 identity bits of the
// program (18-35) and of the vertex state or object (0-17): GetStableSortIdentity
// of a value the same in every run.
uint64_t MakeSortKeyOpaque(int32_t sortClass, int32_t layer, float depth, uint32_t program, uint32_t vertexState);
// G-buffer: as Opaque, but bit 63 is set for class 2 and above and bit 62
// when the stencil flag (the object writes no render mask) is false.
uint64_t MakeSortKeyGBuffer(int32_t sortClass, int32_t layer, bool stencilFlag, float depth, uint32_t program,
                            uint32_t vertexState);
// The layered key without a distance (1023 in 36-45).
uint64_t MakeDrawSortKey(int32_t group, int32_t order, int32_t priority);
// The 18 identity bits of a value that is the same in every run (a content
// hash, a name's CRC), in place of bits 8 to 25 of an address: addresses
// differ from run to run, so draws ordered by them meet each other in
// another order each time, and where two surfaces lay the same depth the
// one drawn last or first then wins by chance.
uint32_t GetStableSortIdentity(uint64_t value);

// ---- Draws and dispatches ----

// What collecting a pass's draws reads (key, visibility, primitive type)
// lies together at the front, beside the list link.
struct GFXDrawCall {
    uint64_t mSortKey = 0;
    int32_t mVisibilityIndex = -1;  // negative: always drawn
    uint8_t mPrimitiveType = 0;     // 0: never submitted
    uint8_t mIndexBufferSlot = 0;
    uint8_t mEffectPass = 0;
    uint16_t mScissor[4] = {0, 0, 0, 0};  // x, y, width, height; all 0: none
    GFXDrawCall* mpNext = nullptr;
    K7EffectParameterList mParameters;
    const K7EffectParameterList* mpParentParameters = nullptr;
    K7GFXVertexState* mpVertexState = nullptr;
    K7GFXBuffer* mpIndirectArgs = nullptr;
    K7EffectCacheProgram* mpProgram = nullptr;
    K7RenderStateBlock mRenderState = K7RenderStateBlock::sDefault;
    uint32_t mIndirectOffset = 0;
    uint32_t mVertexOffset = 0;
    uint32_t mStartIndex = 0;
    uint32_t mIndexCount = 0;
    uint16_t mInstanceCount = 1;
    uint16_t mMinVertex = 0;
    uint16_t mMaxVertex = 0xFFFF;
    uint32_t mUserValue = 0;  // the recorder's own value (a full-screen pass's)

    // A debug label from a format and a name: draws keep none in this engine.
    void SetDebugName(const char* format, const char* name) {
        (void)format;
        (void)name;
    }

    void SetSortKey(int32_t group, int32_t order, int32_t priority) {
        mSortKey = MakeDrawSortKey(group, order, priority);
    }
    // Specified with no engine user named.
    int32_t GetSortOrder() const { return int32_t((mSortKey >> 46) & 0xFFFF) - 0x8000; }
    // The index count from the primitive count; returns the instance count.
    uint32_t SetPrimitives(uint32_t type, uint32_t start, int32_t primitives, uint32_t instances);
    void SetIndices(uint32_t type, uint32_t start, uint32_t indices, uint32_t instances);
    // Counts, offsets and instances come from the argument buffer.
    void SetIndirect(uint32_t type, K7GFXBuffer* arguments, uint32_t byteOffset);
    void SetVertexRange(uint16_t minimum, uint16_t maximum) {
        mMinVertex = minimum;
        mMaxVertex = maximum;
    }
};

// The user value sits in what was the record's tail padding: a draw stays 144 bytes.
static_assert(sizeof(void*) != 8 || sizeof(GFXDrawCall) == 144);

struct GFXDispatch {
    uint64_t mSortKey = 0;
    GFXDispatch* mpNext = nullptr;
    K7EffectParameterList mParameters;
    const K7EffectParameterList* mpParentParameters = nullptr;
    K7GFXBuffer* mpIndirectArgs = nullptr;
    K7EffectCacheProgram* mpProgram = nullptr;
    int32_t mVisibilityIndex = -1;
    uint32_t mIndirectOffset = 0;
    uint32_t mEffectPass = 0;
    uint32_t mThreads[3] = {1, 1, 1};
    uint8_t mFlags = 0;  // bracketed by the platform's dispatch calls (capability 8)
};

// ---- Descriptions ----

enum RenderViewKind : int32_t {
    eRenderView_Main = 0,
    eRenderView_Light = 8,  // the light-assignment view
};

// What a view is made from; copied whole into the view.
struct RenderViewParams {
    Camera* mpCamera = nullptr;  // null: a default camera on the frame heap
    // The camera's query set of the frame's occlusion (frame heap); null:
    // objects are not tested in the view.
    K7OcclusionQuerySet* mpOcclusionSet = nullptr;
    void* mpUserValue = nullptr;
    GFXNormalizedViewport mViewport{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mInset = 0;                // pixels off every side of each pass viewport
    int32_t mKind = eRenderView_Main;  // 0, 5, 6, 7 scene views; 2, 4 flag 0x8000; 8 light assignment
    K7EffectParameterList mParameters;
    uint32_t mFeatureFlags = 0;
    // The program-selection value: the dynamic program features that the
    // programs of the view's post effects and deferred light applies are
    // looked up with.
    uint32_t mProgramSelection = 0;
    Vector4 mClipPlanes[4];
    uint32_t mClipPlaneCount = 0;
    float mJitter[2] = {0, 0};
    float mJitterOffset[2] = {0, 0};  // with the jitter, for temporal passes
    uint32_t mUserWords[2] = {0, 0};
    uint32_t mVisibilityCount = 0;  // bits of the visibility array
    uint8_t mUserByte = 0;
    uint8_t mbExecute = 1;  // 0: skipped, its target uses released
    // 1: executed after the render thread's own views (the overlays), so
    // that what it draws (the game's pointer) lies over them.
    uint8_t mbOverOverlays = 0;
    // Left, top, right, bottom, fractions of the back buffer: the default scissor.
    float mViewportInsets[4] = {0, 0, 0, 0};
};

struct RenderPassParams {
    GFXNormalizedViewport mViewport{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t mRequiredPassMask = 0;  // bits are pass ids
    uint32_t mAnyPassMask = 0;
    int32_t mPassId = 21;  // below 21: the view's slot
    int32_t mSortMode = 2;
    RenderPassTargets mTargets;
    float mClearColor[4] = {0, 0, 0, 0};
    float mClearDepth = 1.0f;
    uint32_t mClearStencil = 0;
    uint8_t mbClearColor = 0;
    uint8_t mbClearDepth = 0;
    uint8_t mbClearStencil = 0;
    uint32_t mValue = 0;  // handed to a platform call at execution
    K7EffectParameterList mParameters;
    int32_t mAntialiasType = 0;
    int32_t mWidth = 0;  // 0: from the targets
    int32_t mHeight = 0;
    float mDepthBoundsMin = 0.0f;
    float mDepthBoundsMax = 1.0f;
    uint8_t mbBackBuffer = 0;
    uint8_t mbDiscard = 0;
    uint8_t mbClearWhenTargetsChange = 1;
    uint8_t mbOwnClearValues = 0;
    uint8_t mbOwnViewport = 0;
    uint8_t mbEnabled = 1;
    int32_t mTag = -1;
};

// The targets a view's main passes render to (AddMainPasses).
struct RenderViewTargets {
    RenderPassTargets mTargets;
    float mClearColor[4] = {0, 0, 0, 0};
    float mClearDepth = 1.0f;
    uint32_t mClearStencil = 0;
    uint8_t mbClearColor = 0;
    uint8_t mbClearDepth = 0;
    uint8_t mbClearStencil = 0;
    uint8_t mbBackBuffer = 0;
    uint8_t mbClearWhenTargetsChange = 1;
    uint8_t mbLightAssignment = 0;
};

// ---- Lists of the tree ----

// A view's children: passes and sub-view entries, told apart by the kind.
struct RenderViewChild : RenderFrame::Record {
    enum : int32_t { eKind_Pass = 0, eKind_SubView = 1 };
    int32_t mKind = eKind_Pass;
};

struct RenderSubViewEntry : RenderViewChild {
    // Forced rebind, pop, empty the colour targets before the push.
    uint8_t mFlags[3] = {0, 0, 0};
    RenderView* mpView = nullptr;
};

// {count, head, tail} over a link pair other than an element's first.
template <class T, T* T::*Prev, T* T::*Next>
struct RenderLinkList {
    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
    void Append(T* e) {
        e->*Next = nullptr;
        e->*Prev = mpTail;
        (mpTail ? mpTail->*Next : mpHead) = e;
        mpTail = e;
        ++mCount;
    }
    void Prepend(T* e) {
        e->*Prev = nullptr;
        e->*Next = mpHead;
        (mpHead ? mpHead->*Prev : mpTail) = e;
        mpHead = e;
        ++mCount;
    }
    // Unlinks every element.
    void Clear() {
        for (T* e = mpHead; e;) {
            T* next = e->*Next;
            e->*Prev = e->*Next = nullptr;
            e = next;
        }
        *this = RenderLinkList{};
    }
};

// BufferCamera of a pass: passes with equal camera parameters share one.
struct RenderCameraParams : RenderFrame::Record {
    int32_t mPassKey = 0;  // the view kind
    Camera* mpCamera = nullptr;
    GFXViewport mViewport;
    Vector4 mClipPlanes[4];
    uint32_t mClipPlaneCount = 0;
    float mJitter[2] = {0, 0};
    float mJitterOffset[2] = {0, 0};
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mSampleCount = 1;
    bool mbInvertedDepth = false;
    void* mpBlocks[kK7EffectParameterBufferCount] = {};  // [0] BufferCamera
    K7EffectParameterList mParameters;
};

// ---- Passes ----

class RenderPass : public RenderViewChild {
public:
    static constexpr int32_t kSlotCount = 21;

    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));

    GFXDrawCall* AddDrawCall();
    GFXDrawCall* AddDrawCallWithParameters(const K7EffectParameterList& parameters);
    GFXDrawCall* AddDrawCallCopy(const GFXDrawCall& draw);
    // `count` draws the caller placed on the pass heap itself, one after the
    // other, appended in that order as the others are.
    void AddPlacedDrawCalls(GFXDrawCall* draws, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            draws[i].mpParentParameters = &mParameters;
            draws[i].mpNext = mpDraws;
            mpDraws = draws + i;
        }
        mDrawCount += count;
    }
    GFXDispatch* AddDispatch();
    GFXDispatch* AddDispatchWithParameters(const K7EffectParameterList& parameters);
    GFXDispatch* AddDispatchCopy(const GFXDispatch& dispatch);

    void AddTargetDependency(RenderTargetRegistry* registry, int32_t id);
    // Specified with no engine user named.
    void AddTargetDependencies(RenderTargetRegistry* registry, const RenderPassTargets& targets);
    // Specified with no engine user named.
    void AddPreCallback(FrameCallbackList::Function function, void* user, int32_t keep);
    void AddPostCallback(FrameCallbackList::Function function, void* user, int32_t keep);
    // The pass's targets (unless it renders to the back buffer), then its uses.
    void ReleaseTargets(RenderTargetTable* table);
    // Render thread: the visible dispatches, then the visible draws, each sorted by key and submitted.
    // The sort arrays come from the thread's scratch memory, else from the heap.
    void SubmitWork(LinearHeap* heap, const RenderView* view, GFXSubmitContext& ctx);

    bool HasWork() const { return mDrawCount != 0 || mDispatchCount != 0; }
    bool HasClear() const { return mParams.mbClearColor || mParams.mbClearDepth || mParams.mbClearStencil; }

    RenderView* mpView = nullptr;
    RenderPass* mpScenePrev = nullptr;
    RenderPass* mpSceneNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    RenderPassParams mParams;  // its own list is mParams.mParameters
    static constexpr const char* kDefaultName = "Pass";
    const char* mpName = kDefaultName;
    K7EffectParameterList mParameters;  // the view's, the description's, the camera's
    K7EffectParameterList mSecondParameters;
    GFXDrawCall* mpDraws = nullptr;
    GFXDispatch* mpDispatches = nullptr;
    uint32_t mDrawCount = 0;
    uint32_t mDispatchCount = 0;
    GFXViewport mViewport;
    RenderTargetUseList mTargetUses;
    FrameCallbackList mPreCallbacks;
    FrameCallbackList mPostCallbacks;
    RenderCameraParams* mpCameraParams = nullptr;
    // What the text draws of this pass work out once and share (their camera
    // block and its list node, their programs, the camera's serial): a record
    // of the pass heap, made at the first text draw and living as long as the pass.
    void* mpTextShare = nullptr;
    int32_t mMSAA = 0;  // 0 none, 1..4 for 2, 4, 8, 16 samples
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

using RenderPassSceneList = RenderLinkList<RenderPass, &RenderPass::mpScenePrev, &RenderPass::mpSceneNext>;

// Forwarders for the context records meshes and lights keep a pass in.
GFXDispatch* AddDispatchCopyToPass(RenderPass* pass, const GFXDispatch& dispatch);
GFXDispatch* AddDispatchWithParametersToPass(RenderPass* pass, const K7EffectParameterList& parameters);
GFXDispatch* AddDispatchToPass(RenderPass* pass);

// ---- Views ----

// The view flag of a shadow face view that writes its depth as colour (the
// objects drawn in it take the shadow colour output).
constexpr uint32_t kShadowViewDepthToColor = 0x20000;

class RenderView : public RenderFrame::Record {
public:
    enum : uint32_t {
        eFlag_SecondaryKind = 0x8000,  // kinds 2 and 4
        eFlag_ShaderClipPlanes = 0x4000,
    };

    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));

    RenderPass* AddPass(const RenderPassParams& params, RenderTargetRegistry* registry);
    // A pass of `owner` (its view, scene and camera parameters) appended to this view's children.
    RenderPass* AddPassTo(RenderView* owner, const RenderPassParams& params, RenderTargetRegistry* registry);
    // A pass of this view placed ahead of its other children, for work that
    // the view's passes read in the same frame.
    RenderPass* AddPassAhead(const RenderPassParams& params, RenderTargetRegistry* registry);
    void RegisterPass(RenderPass* pass, RenderTargetRegistry* registry);
    RenderView* AddChildView(const uint8_t flags[3], const RenderViewParams& params);
    RenderView* AddChildViewCopy(const uint8_t flags[3]);
    RenderSubViewEntry* AddChildEntry(const uint8_t flags[3], RenderView* view);
    RenderView* GetLightAssignmentView(RenderTargetRegistry* registry, int32_t width, int32_t height);
    void AddMainPasses(RenderTargetRegistry* registry, const RenderViewTargets& targets);

    RenderPass* GetPass(int32_t id) const {
        return id >= 0 && id < RenderPass::kSlotCount ? mpPasses[id] : nullptr;
    }
    Scene* GetScene() const;
    GFXDrawCall* AddDrawCallToPass(int32_t id, const GFXDrawCall& draw);
    // Specified with no engine user named.
    GFXDrawCall* AddDrawCallWithParametersToPass(int32_t id, const K7EffectParameterList& parameters);
    // Specified with no engine user named.
    GFXDrawCall* AddNewDrawCallToPass(int32_t id);

    // The frame's transient targets and target uses, counted in the registry.
    static int32_t AddTransientTarget(RenderTargetRegistry* registry, const RenderTargetDesc& desc);
    // An existing texture as a target of the frame (used in the frame).
    static int32_t AddExternalTarget(RenderTargetRegistry* registry, RenderFrame* frame, K7Texture* texture,
                                     const RenderTargetDesc& desc);
    static void SetTransientTargetName(RenderTargetRegistry* registry, int32_t id, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void AddTargetUse(LinearHeap* heap, RenderTargetUseList* list, RenderTargetRegistry* registry,
                             int32_t id);
    void AddTargetUse(RenderTargetRegistry* registry, int32_t id);
    // Specified with no engine user named.
    void AddTargetUses(RenderTargetRegistry* registry, const RenderPassTargets& targets);
    // A material's scene-to-texture target that the view's draws read: the
    // view holds a use of it, so it stays until the view ran.
    void UseRenderTarget(RenderTargetRegistry* registry, int32_t target) { AddTargetUse(registry, target); }
    void AddPreCallback(FrameCallbackList::Function function, void* user, int32_t keep);
    void AddPostCallback(FrameCallbackList::Function function, void* user, int32_t keep);
    void SetVisible(uint32_t index);
    bool IsVisible(int32_t index) const;
    // A skipped view: its uses, then each child's (sub-views recursively).
    void ReleaseTargets(RenderTargetTable* table);
    // Render thread: the view's passes and sub-views in order. `parentFlags`
    // are the entry's three bytes (forced rebind, pop, empty the colour
    // targets first); null for a top-level view.
    void Execute(RenderExecutionState* state, RenderFrameStats* stats, RenderTargetTable* table,
                 uint64_t passMask, const uint8_t* parentFlags);
    // The mip bias the material inputs of a pass are sampled with: the
    // temporal antialias types (6 to 9) take the configuration's view
    // setting (never below 0), every other type 0.
    static uint32_t GetMaterialInputMipBias(int32_t antialiasType);

    bool IsSceneKind() const { return IsSceneKind(mParams.mKind); }
    static bool IsSceneKind(int32_t kind) { return kind == 0 || kind == 5 || kind == 6 || kind == 7; }

    RenderView* mpScenePrev = nullptr;
    RenderView* mpSceneNext = nullptr;
    LinearHeap* mpHeap = nullptr;
    uint32_t mFrameNumber = 0;
    const char* mpName = "View";
    RenderViewParams mParams;
    Matrix4 mViewProjection;
    uint32_t mFlags = 0;
    RenderFrame::RecordList mChildren;
    uint64_t mPassMask = 0;
    RenderPass* mpPasses[RenderPass::kSlotCount] = {};
    RenderView* mpLightAssignmentView = nullptr;
    uint32_t* mpVisibility = nullptr;
    RenderTargetUseList mTargetUses;
    FrameCallbackList mPreCallbacks;
    FrameCallbackList mPostCallbacks;
    K7EffectParameterList mParameters;
    bool mbInvertedDepth = false;
    // Off: depths beyond the near and far planes are clamped instead of
    // clipped (render-state field 28 of the view's draws).
    bool mbDepthClip = true;
    RenderSceneData* mpScene = nullptr;
} __attribute__((aligned(16)));

using RenderViewSceneList = RenderLinkList<RenderView, &RenderView::mpScenePrev, &RenderView::mpSceneNext>;

// ---- Scene records ----

// What a scene record is made for (kept whole in the record).
struct RenderSceneRequest {
    Scene* mpScene = nullptr;
    int32_t mQualityLevel = 0;
    int32_t mBloomOff = 0;
    int32_t mShadowValues[2] = {0, 0};
    uint8_t mbAfterEffects = 0;
    uint8_t mbReflection = 0;
    uint8_t mbCameraCut = 0;
};

class RenderSceneData : public RenderFrame::Record {
public:
    RenderView* CreateView(const RenderViewParams& params);
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The BufferCamera block of every camera-parameter record, from its camera and viewport.
    void FillCameraConstants();
    // A record of the camera parameters, shared by passes that match it.
    RenderCameraParams* FindOrAddCameraParams(const RenderCameraParams& key);

    LinearHeap* mpHeap = nullptr;
    uint32_t mFrameNumber = 0;
    const char* mpName = "Scene";
    RenderFrameViews* mpOwner = nullptr;
    K7Texture* mpSceneTexture = nullptr;  // the shadow gobo (scene resource 101)
    RenderSceneRequest mRequest;
    RenderSceneTerms mTerms;  // RenderFrameViews::AddScene
    uint32_t mFeatureMask = 0;
    K7EffectParameterList mParameters;
    RenderFrame::RecordList mCameraParams;
    RenderViewSceneList mViews;
    RenderPassSceneList mPasses;
};

// Formats into 1024 characters and copies the text (length + 1 bytes) to the heap; null without a heap.
const char* FormatOnHeap(LinearHeap* heap, const char* format, va_list args);

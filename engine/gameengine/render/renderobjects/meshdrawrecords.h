// The mesh object's draw records, on the frame heap while a frame is
// recorded: the views an instance is drawn in, what all batches of one
// Render share, what a level hands its batches, and the program choices of
// a batch (its passes, draw switches and program requests).
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"

struct K7EffectCacheProgram;
class K7GFXBuffer;
class K7GFXVertexState;
class K7MeshData;
struct K7MeshLOD;
struct K7OcclusionQuery;
class LinearHeap;
struct MeshInstance;
struct MeshLODInstance;
class RenderFrame;
class RenderView;
class SceneRenderContext;

// One view an instance is drawn in, on the frame heap. Render fills the
// fields up to the append flag; DrawMeshInstance copies them into its
// own records, whose other fields start empty.
struct MeshViewRecord {
    RenderView* mpView = nullptr;
    K7OcclusionQuery** mpOcclusionResults = nullptr;  // by mesh instance
    int32_t mOcclusionResultCount = 0;
    K7EffectParameterList mViewParameters;
    Vector4 mClipPlanes[6];
    int32_t mClipPlaneCount = 6;
    uint32_t mLightGroupMask = 0;  // 0: any group
    uint32_t mPassMask = 0;
    float mDepth = 0.0f;
    uint32_t mFeatureBits = 0;
    uint32_t mAllowedBits = 0x3FFFFFFF;
    bool mbAppend = false;
    // The view's pre-resolve layer: alpha batches below it draw before the resolve.
    int32_t mPreResolveLayer = -0x8000;
    // Line generation's.
    K7EffectParameterList* mpLineParameters = nullptr;
    K7GFXVertexState** mpLineVertexStates = nullptr;
    // The count of both line arrays (batches of batch set 0).
    int32_t mLineArrayCount = 0;
    // Five words of indirect draw arguments per batch of batch set 0.
    K7GFXBuffer* mpLineArguments = nullptr;
    K7GFXBuffer* mpShadowInstanceBuffer = nullptr;
    K7EffectParameterList mShadowParameters;
    int32_t mShadowInstanceOffset = 0;
    int32_t mLineBatchCounter = 0;
    int32_t mLineCount = 0;
};

// What all batches of one Render share (frame-local).
struct ObjectDrawRecord {
    K7EffectParameterList mObjectParameters;
    uint32_t mAllowedFeatures = 0x3FFFFFFF;
    K7EffectParameterList mAmbientGroups[20];
    int32_t mLightingMode = 1;
    int32_t mMainViewRecord = -1;
    int32_t mLightGroupIndex = -1;
    uint32_t mLightFlags = 0;
    bool mbMotionBlur = false;
    bool mbBrush = false;
    // The light scene has shadow data for the object's group.
    bool mbGroupShadows = false;
};

// What RenderMeshLODInstance hands each DrawTriangleSet.
struct LODDrawContext {
    SceneRenderContext* mpParams = nullptr;
    RenderFrame* mpFrame = nullptr;
    LinearHeap* mpHeap = nullptr;
    ObjectDrawRecord* mpRecord = nullptr;
    MeshInstance* mpInstance = nullptr;
    MeshLODInstance* mpLOD = nullptr;
    const K7MeshLOD* mpSourceLOD = nullptr;
    const K7MeshData* mpMesh = nullptr;
    K7GFXVertexState* mpVertexState = nullptr;
    MeshViewRecord* mpViews = nullptr;
    int32_t mViewCount = 0;
    K7EffectParameterList mLODParameters;
    // Where every batch's draw list starts: the object's list with the
    // level's groups ahead of it, made once for the level's batches.
    K7EffectParameterList mBatchParameters;
    uint32_t mEnlightenFlag = 0;
    int32_t mSkinningMode = 0;
    int32_t mQualityLevel = 0;
    int32_t mAntialiasType = 0;
    bool mbComputeCapable = false;
    // The created programs the level's draws were answered with: asked for
    // again in the same frame, the effect cache would answer the same.
    struct ProgramMemo {
        void* mpEffect = nullptr;
        uint32_t mFeatures = 0;
        K7EffectCacheProgram* mpProgram = nullptr;
    };
    ProgramMemo mProgramMemo[4];
    uint32_t mProgramMemoNext = 0;
};

// A program slot's material pass: its effect type and material key (type
// -1: no program).
struct BatchPass {
    int32_t mEffectType = -1;
    uint64_t mMaterialKey = 0;
};

// The switches that decide which of a batch's programs its draws take.
struct BatchDrawSwitches {
    bool mbOutline = false;
    bool mbCaster = false;
    bool mbAlpha = false;
    bool mbAlphaDepthWrite = false;
    bool mbAlphaPrePass = false;
    bool mbLinearDepth = false;
    bool mbDepthPath = false;
};

// One program a batch's draws ask the effect cache for.
struct BatchProgramRequest {
    int32_t mSlot = 0;
    int32_t mEffectType = 0;
    uint64_t mMaterialKey = 0;
    uint32_t mDynamicFeatures = 0;
    bool operator==(const BatchProgramRequest&) const = default;
};

// RenderObject_Mesh's frame render (Render): view records, level-of-detail metric, instance draws.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/debugprint.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/gfx/scenerecord.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"

namespace {

constexpr uint32_t kBufferScene = 1;
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferLightCin = 7;
constexpr uint32_t kBufferShadowVolume = 21;
constexpr uint32_t kBufferLightAmbient = 20;
constexpr uint32_t kFeatureSpecularEnvironment = 0x2;
// The cinematic rig's shadow switch, bit 0 of its flags.
constexpr uint32_t kRigShadowEnable = 0x1;
constexpr uint32_t kFeatureMSAAAlphaTest = 0x80000;
constexpr uint32_t kFeatureDissolve = 0x100000;

Matrix4 MatrixOf(const Transform& t) {
    Matrix4 m;
    MatrixRotationTranslation(m, t.mRot, t.mTrans);
    return m;
}

Vector3 ToLinear(const Vector3& c) {
    return Vector3(std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f));
}

// A plane (a, b, c, d) of world space in the space `toWorld` maps from:
// p' = M p, so the plane becomes (n · M, d) read through M's rows.
Vector4 PlaneToObject(const Vector4& plane, const Matrix4& toWorld) {
    Vector4 out;
    const float* m = &toWorld.m[0][0];
    out.x = plane.x * m[0] + plane.y * m[1] + plane.z * m[2];
    out.y = plane.x * m[4] + plane.y * m[5] + plane.z * m[6];
    out.z = plane.x * m[8] + plane.y * m[9] + plane.z * m[10];
    out.w = plane.x * m[12] + plane.y * m[13] + plane.z * m[14] + plane.w;
    return out;
}

// The frame builder's list entry of the view list (the list is a member of the entry).
RenderObjectListEntry* EntryOf(RenderObjectViewList* list) {
    static_assert(std::is_standard_layout_v<RenderObjectListEntry>);
    return reinterpret_cast<RenderObjectListEntry*>(reinterpret_cast<char*>(list) -
                                                   offsetof(RenderObjectListEntry, mViews));
}

}  // namespace

void NullDebugPrint(const void*, const char*, ...) {}

// ---- The light scene's neutral answers ----

int32_t MeshLightServices::FindLightGroup(void*, RenderObject_Mesh*) { return -1; }
int32_t MeshLightServices::GetLightGroupCount(void*) { return 0; }
bool MeshLightServices::HasShadowVolumes(void*) { return false; }
void MeshLightServices::FillShadowVolume(void*, int32_t, const Vector3&, float, float*) {}
bool MeshLightServices::HasGroupShadows(void*, int32_t) { return false; }
void MeshLightServices::AddGroupParameters(void*, int32_t, int32_t, LinearHeap*, K7EffectParameterList*) {}
void MeshLightServices::AddViewParameters(void*, RenderView*, int32_t, LinearHeap*, K7EffectParameterList*) {}
bool MeshLightServices::ReserveShadowInstances(void*, RenderFrame*, LinearHeap*, RenderPass*, uint32_t,
                                               MeshShadowInstances& out) {
    out = MeshShadowInstances();
    return false;
}
int32_t MeshLightServices::AddRigShadowLights(void*, void*, const Matrix4&) { return 0; }
const RenderObjectViewList* MeshLightServices::GetShadowCasterViews(void*, RenderObject_Mesh*) { return nullptr; }
void* MeshLightServices::FindRig(Scene*, Symbol, RenderObject_Mesh*) { return nullptr; }
bool MeshLightServices::GetRigDescription(void*, CinematicLightRigDesc&) { return false; }
void MeshLightServices::FillAmbientBlock(void*, int32_t, float* block) {
    if (block) std::memset(block, 0, 4 * K7EffectParameterTable::GetEntry(kBufferLightAmbient).mSize);
}

Matrix4 RenderObject_Mesh::GetFacingWorldMatrix(Camera* camera) const {
    Matrix4 out = mWorldMatrix;
    if (!camera) return out;
    camera->UpdateWorldTransformCache();
    const Matrix4& cam = camera->GetWorldMatrix();
    const Vector3 position = mWorldMatrix.GetRow3(3);
    Vector3 x, y, z;
    const int32_t type = mCamFacingType.mCameraFacingType;
    if (type == 0) {
        // The camera's rotation as it is (the billboard basis is the identity).
        x = cam.GetRow3(0);
        y = cam.GetRow3(1);
        z = cam.GetRow3(2);
    } else if (type == 1 || type == 2) {
        Vector3 up = type == 1 ? Vector3(0.0f, 1.0f, 0.0f) : mWorldMatrix.GetRow3(1);
        const float upLength = up.Length();
        up = upLength > 0.0f ? up / upLength : Vector3(0.0f, 1.0f, 0.0f);
        Vector3 toCamera = cam.GetRow3(3) - position;
        toCamera = toCamera - up * Dot(toCamera, up);
        const float length = toCamera.Length();
        z = length > 1e-6f ? toCamera / length : mWorldMatrix.GetRow3(2);
        x = Cross(up, z);
        const float xLength = x.Length();
        x = xLength > 0.0f ? x / xLength : Vector3(1.0f, 0.0f, 0.0f);
        y = up;
    } else {
        return out;
    }
    const float s[3] = {mCombinedScale.x, mCombinedScale.y, mCombinedScale.z};
    out.SetRow3(0, x * s[0]);
    out.SetRow3(1, y * s[1]);
    out.SetRow3(2, z * s[2]);
    out.SetRow3(3, position);
    return out;
}

void RenderObject_Mesh::Render(RenderObjectViewList* viewList, SceneRenderContext* params) {
    // Gates.
    if (!mbDraw || !params || !params->mpViews) return;
    const bool forced = (GetEffectiveCategory() & eRenderCategory_EnlightenForceVisible) != 0;
    // The views of its list, then the shadow views of the frame's local
    // light maps it casts into.
    MeshLightServices* casterLights = params->mpLightFrame ? GetLightServices() : nullptr;
    const RenderObjectViewList* shadowViews =
        casterLights ? casterLights->GetShadowCasterViews(params->mpLightFrame, this) : nullptr;
    const int32_t ownListed = viewList ? viewList->mCount : 0;
    const int32_t listed = ownListed + (shadowViews ? shadowViews->mCount : 0);
    if (listed <= 0 && !forced) return;
    RenderFrame* frame = params->mpViews->GetFrame();
    LinearHeap* heap = params->mpViews->GetHeap();
    if (!heap) return;

    // Draw data, quality, agent.
    BuildRenderData(frame);
    HoldFrameForPreloads(frame);
    if (mMeshInstanceList.empty()) return;
    const int32_t quality = RenderConfig::GetQualityLevel();
    const float nearDistance = RenderConfig::GetDecalVisibleDistance(-2);
    Agent* agent = mpAgent.get();
    Node* node = agent ? agent->GetNode() : nullptr;
    SkeletonInstance* skeleton = GetSkeletonInstance();
    ObjectDrawRecord record;
    MeshLightServices* lights = GetLightServices();
    void* lightFrame = params->mpLightFrame;

    // The light scene.
    const bool locked = (GetEffectiveCategory() & eCategory_LockTransform) != 0;
    bool shadowVolumes = false;
    if (lightFrame && lights) {
        record.mLightGroupIndex = lights->FindLightGroup(lightFrame, this);
        if (record.mLightGroupIndex >= 0 && record.mLightGroupIndex < lights->GetLightGroupCount(lightFrame))
            record.mLightFlags |= uint32_t((record.mLightGroupIndex + 1) & 0xF) << 4;
        shadowVolumes = lights->HasShadowVolumes(lightFrame) && !locked;
        record.mbGroupShadows = lights->HasGroupShadows(lightFrame, record.mLightGroupIndex);
    }
    if (!skeleton) record.mLightFlags |= eLightFlag_NoSkeleton;
    if (locked) record.mLightFlags |= eLightFlag_LockedTransform;

    // The view records.
    MeshViewRecord* views = nullptr;
    if (listed > 0) {
        views = static_cast<MeshViewRecord*>(heap->Alloc(sizeof(MeshViewRecord) * size_t(listed), 16));
        if (!views) return;
    }

    // Switches.
    const uint32_t specularMask = mbReflectionEnable ? ~0u : ~kFeatureSpecularEnvironment;

    // The dialog-text fit.
    RenderObject_Text2* text = agent ? RenderObject_Text2::FindForAgent(agent) : nullptr;
    bool fitted = false;
    if (text) {
        if (!text->mbFitToWidth && !text->mbFitToText) {
            mOffsetPosition = Vector3(0.0f, 0.0f, 0.0f);
            mOffsetScale = Vector3(1.0f, 1.0f, 1.0f);
            fitted = true;
        } else {
            const float w = mBoundingBox.mMax.x - mBoundingBox.mMin.x;
            const float s = mAxisScale.x * mObjectScale;
            if (w * s != 0.0f) {
                const float t = w / s;
                const float u = t * text->mPixelsPerWorldUnit;
                const float v = (text->mExtrudeExtraA.x + text->mExtrudeExtraB.x) * u;
                Vector2 lo, hi;
                text->GetExtents(&lo, &hi);
                const float width = text->mbFitToWidth && text->mpLineBuilder
                                        ? text->mpLineBuilder->mWrapWidth
                                        : text->mGlyphBounds[2] - text->mGlyphBounds[0];
                const float d = text->mScaleNonProportional.x * text->mScale * width;
                mOffsetScale = Vector3(u != 0.0f ? (d + v) / u : 0.0f, 1.0f, 1.0f);
                float x = text->mOffset.x;
                if (!(text->mFlags & 0x2)) {
                    const float half = d / (2.0f * text->mPixelsPerWorldUnit);
                    x = (text->mFlags & 0x4) ? x - half : x + half;
                    x += (text->mExtrudeExtraB.x - text->mExtrudeExtraA.x) * t / 2.0f;
                }
                mOffsetPosition = Vector3(x, text->mOffset.y, text->mOffset.z);
                fitted = true;
            }
        }
    }
    Transform world = node ? node->GetGlobalTransform() : mNodeTransform;
    if (fitted) {
        ++mTransformState;
        world.mTrans = world.mTrans + mOffsetPosition * world.mRot;
        UpdateScale();
    }

    // The transform, refreshed while its countdown runs.
    if (node || fitted) UpdateTransform(world);
    const Vector3 worldCenter = mBoundingSphere.mCenter * mWorldMatrix;
    const float radius = mBoundingSphere.mRadius * mMaxScale;

    // The object description.
    RenderObjectParams desc;
    desc.mPrevWorld = mPreviousWorldMatrix;
    // No scale component reaches the shader as exactly zero.
    Vector3::EnsureNonZeroComponents(desc.mObjectScale, mCombinedScale);
    // The debug renders would name what they show; this build prints nothing.
    if (mbDebugRenderBoneBounds || mDebugRender.mVal == EnumMeshDebugRenderType::eMeshRender_Wirefame)
        NullDebugPrint(this, "mesh debug render %d, bone bounds %d", int(mDebugRender.mVal),
                       int(mbDebugRenderBoneBounds));
    desc.mBoundsMin = desc.mPrevBoundsMin = mSkeletonBoundingBox.mMin;
    desc.mBoundsMax = desc.mPrevBoundsMax = mSkeletonBoundingBox.mMax;
    desc.mDiffuseColor = ToLinear(Vector3(mDiffuseColor.r, mDiffuseColor.g, mDiffuseColor.b));
    desc.mAlpha = mbConstantAlpha ? mAlphaStreamValue * mAlphaMultiply : 1.0f;
    desc.mRimBumpDepth = 0.0f;
    desc.mBrushScale = mBrushScale;
    desc.mBrushNearDetailBias = mBrushNearDetailBias;
    desc.mBrushFarDetailBias = mBrushFarDetailBias;
    desc.mbBrushOffset = mbBrushOffset;
    desc.mbBrushPerVertex = mbBrushPerVertex;
    desc.mMaterialTime = mMaterialValue;
    desc.mMaterialPrevTime = mPreviousMaterialValue;
    desc.mReceiveShadowsIntensity = mRecShadowsIntensity;
    desc.mEnlightenUVTransform[0] = mEnlightenData.mUVTransform.x;
    desc.mEnlightenUVTransform[1] = mEnlightenData.mUVTransform.y;
    desc.mEnlightenUVTransform[2] = mEnlightenData.mUVTransform.z;
    desc.mEnlightenUVTransform[3] = mEnlightenData.mUVTransform.w;
    desc.mStencilRef = desc.mStencilMask = 0;
    if (mRenderMaskTest.mVal != 1 && mRenderMaskWrite.mVal == 1) {
        desc.mStencilMask = 128;
        desc.mStencilRef = mRenderMaskTest.mVal == 2 ? 128 : 0;
    }
    uint32_t objectFeatures = 0;
    // The object's own scene slots: its environment tile's reflection texture.
    SceneResourceTable objectSlots;
    {
        // The scene's reflection settings (its environment texture loaded
        // here), and the object's environment tile as its reflection probe:
        // the tile's rows take world directions into the tile, and its
        // reflection texture, once loaded, stands in for the scene's.
        ReflectionTextureBinding binding;
        const SceneReflectionDesc scene = mpScene ? ReadSceneReflection(mpScene->mSettings) : SceneReflectionDesc();
        ReflectionProbeDesc probe;
        const ReflectionProbeDesc* tileProbe = nullptr;
        if (const EnvironmentTile* tile = GetEnvironmentTile().get()) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    probe.mMatrix[r][c] = tile->mInverseWorldMatrix.m[r][c];
            if (tile->mhReflectionTexture.IsLoaded())
                probe.mpTexture = static_cast<K7Texture*>(tile->mhReflectionTexture.GetObject());
            tileProbe = &probe;
        }
        FillObjectReflectionDescription(desc, frame ? frame->GetFrameNumber() : 0, binding, objectFeatures, scene,
                                        tileProbe, mReflectionIntensity, mbReflectionEnable);
        if (binding.mKind == eEffectBinding_Texture && binding.mpTexture)
            objectSlots.SetTexture(kSceneEnvironmentMapParameter, binding.mpTexture);
        desc.mReflectionColor = ToLinear(desc.mReflectionColor);
    }

    // The cinematic light rig.
    if (!mpLightRig && mLightRigName != Symbol() && lights)
        mpLightRig = lights->FindRig(mpScene.get(), mLightRigName, this);
    // The rig's part in the programs: CIN_LIGHTING joins the object's
    // features, and a rig without environment lights takes ENV_LIGHTING and
    // ENV_KEY_LIGHT out of the allowed ones; at Low to Lowest it asks for
    // ambient blocks, into which its third light folds.
    bool rigAmbient = false;
    if (mpLightRig && lights) {
        lights->ApplyRigToMaterialFlags(mpLightRig, objectFeatures, record.mAllowedFeatures);
        rigAmbient = quality >= 2 && quality <= 4;
    }

    // The object's fog: the scene's, or its own where it overrides a
    // differing value; the scene's FX colour left out where the object
    // does not take it. Either gives the object a scene block of its own.
    const SceneSettings* sceneSettings = mpScene ? &mpScene->mSettings : nullptr;
    bool fogOn = sceneSettings && sceneSettings->mbFogEnabled;
    float fogNear = sceneSettings ? sceneSettings->mFogNearPlane : 0.0f;
    float fogFar = sceneSettings ? sceneSettings->mFogFarPlane : 0.0f;
    bool fogDiffers = false;
    if (mbFogOverride && (mbFogEnabled != fogOn || mFogNear != fogNear || mFogFar != fogFar)) {
        fogOn = mbFogEnabled;
        fogNear = mFogNear;
        fogFar = mFogFar;
        fogDiffers = true;
    }
    const bool fxOptOut = mpScene && SceneProperties::IsFXColorActive(*mpScene) && !mbFXColorActive;
    RenderSceneData* sceneRecord = params->mpSceneRecord;
    const bool ownSceneBlock = sceneRecord && (fogDiffers || fxOptOut);

    // The object group.
    K7EffectParameterMask mask;
    mask.Set(kBufferObject);
    if (ownSceneBlock) mask.Set(kBufferScene);
    if (shadowVolumes) mask.Set(kBufferShadowVolume);
    if (mpLightRig) mask.Set(kBufferLightCin);
    GetSceneResourceParameterMask(objectSlots, &mask);
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
    if (group) {
        group->SetBuffer(kBufferObject, mpObjectParameterBuffer.get(), 0);
        group->BindSceneResources(objectSlots);
        // Shadow volumes.
        if (shadowVolumes && frame)
            if (float* block = static_cast<float*>(group->AllocateBuffer(frame, kBufferShadowVolume, 0)))
                lights->FillShadowVolume(lightFrame, record.mLightGroupIndex, worldCenter, radius, block);
        if (ownSceneBlock && frame)
            if (float* block = static_cast<float*>(group->AllocateBuffer(frame, kBufferScene, 0))) {
                SceneRenderDesc scene = BuildSceneRenderDesc(sceneRecord->mRequest, sceneRecord->mTerms);
                if (fogOn) {
                    const Vector3 c = ToLinear(Vector3(mFogColor.r, mFogColor.g, mFogColor.b));
                    scene.mFogColor = Color{c.x, c.y, c.z, mFogColor.a};
                    scene.mFogStart = fogNear;
                    scene.mFogEnd = fogFar;
                } else {
                    scene.mFogColor = Color{0.0f, 0.0f, 0.0f, 0.0f};
                }
                if (fxOptOut) scene.mColorPlaneColor = Color{0.0f, 0.0f, 0.0f, 0.0f};
                FillBufferSceneParameters(block, scene);
            }
        // The draw record's object list.
        record.mObjectParameters.AddGroupWithMask(heap, group, mask);
    }

    // Ambient blocks: asked for by the scene's light environment with the
    // object's ambient switch, by probe lighting (Enlighten flag bit 0) or
    // by a rig at Low to Lowest; one per light-environment group the
    // object uses, started with the light scene's ambient data of the group.
    // Their twenty pointers are the coefficient array the probe adds to.
    const bool probeLit = mEnlightenData.mFlags.Test(MeshSceneEnlightenData::eMeshSceneEnlightenFlag_ProbeLit);
    const bool ambientAsked =
        (mpScene && mpScene->mSettings.mbLightEnvEnabled && mbAmbientLightEnable) || probeLit || rigAmbient;
    float* ambientBlocks[20] = {};
    bool ambient = false;
    if (ambientAsked && lightFrame && lights && frame) {
        K7EffectParameterMask ambientMask;
        ambientMask.Set(kBufferLightAmbient);
        for (int32_t n = 0; n < 20; ++n) {
            if (!((mUsedGroupMask >> uint32_t(n)) & 1u)) continue;
            K7EffectParameterGroup* g = K7EffectParameterGroup::Create(heap, ambientMask);
            auto* block = g ? static_cast<float*>(g->AllocateBuffer(frame, kBufferLightAmbient, 0)) : nullptr;
            if (!block) continue;
            lights->FillAmbientBlock(lightFrame, n, block);
            record.mAmbientGroups[n].AddGroupWithMask(heap, g, ambientMask);
            ambientBlocks[n] = block;
            ambient = true;
        }
    }

    // The object's local lights (its selections, made at the levels that
    // light them in its own draws), chosen again for this frame.
    if (lightFrame && lights && frame)
        for (K7LightEnvGroupInstance& selection : mLightEnvGroupInstances)
            lights->UpdateSelection(lightFrame, &selection.mSelection, frame, record.mLightGroupIndex, worldCenter,
                                    radius);

    // The clip-plane matrix.
    Matrix4 clipMatrix = mWorldMatrix;
    if (skeleton)
        if (Node* root = skeleton->FindNode(Symbol("root"))) clipMatrix = MatrixOf(root->GetGlobalTransform()) * mWorldMatrix;

    // The viewport.
    int32_t viewportWidth = 0, viewportHeight = 0;
    RenderDevice::GetGameViewportSize(viewportWidth, viewportHeight);
    // A scaled render draws into a target the render scale makes smaller.
    if (RenderConfig::IsRenderScaled()) {
        const float scale = RenderConfig::GetRenderScale();
        viewportWidth = int32_t(float(viewportWidth) * scale);
        viewportHeight = int32_t(float(viewportHeight) * scale);
    }

    // The views.
    MeshOcclusionServices* occlusion = GetOcclusionServices();
    RenderObjectListEntry* entry = viewList ? EntryOf(viewList) : nullptr;
    float coverage = 0.0f;
    float nearest = std::numeric_limits<float>::max();
    bool mainSeen = false;
    bool shadowOnly = true;
    int32_t count = 0;
    Camera* mainCamera = nullptr;
    for (int32_t v = 0; v < listed; ++v) {
        RenderView* view = v < ownListed ? viewList->GetView(v) : shadowViews->GetView(v - ownListed);
        if (!view) continue;
        const int32_t kind = view->mParams.mKind;
        Camera* camera = view->mParams.mpCamera;
        float depth = 0.0f;
        if (camera) {
            const Matrix4& m = camera->GetViewMatrix();
            depth = -(worldCenter.x * m.m[0][2] + worldCenter.y * m.m[1][2] + worldCenter.z * m.m[2][2] + m.m[3][2]);
        }
        if (kind == 0 || (!mainSeen && depth < nearest)) nearest = depth;
        if (kind == 0) mainSeen = true;
        MeshOcclusionServices::ViewEntry* visibility =
            occlusion && entry && v < ownListed ? occlusion->GetViewEntry(entry, v) : nullptr;
        K7OcclusionQuery* query = visibility ? visibility->mpObjectEntry : nullptr;
        float fade = 1.0f;
        if (query) {
            coverage = std::max(coverage, query->mScreenArea);
            fade = query->mFade;
            if (!occlusion->WaitForResults(query)) continue;
        }
        MeshViewRecord& r = *new (&views[count++]) MeshViewRecord();
        r.mpView = view;
        if (visibility) {
            r.mpOcclusionResults = visibility->mpInstanceEntries;
            r.mOcclusionResultCount = visibility->mInstanceCount;
        }
        // The camera's frustum (its planes face inwards), else the view's own planes.
        const Vector4* planes = view->mParams.mClipPlanes;
        int32_t planeCount = std::min<int32_t>(int32_t(view->mParams.mClipPlaneCount), 4);
        if (camera) {
            planes = camera->GetFrustumPlanes();
            planeCount = std::min(camera->GetFrustumPlaneCount(), 6);
        }
        for (int32_t p = 0; p < planeCount; ++p) r.mClipPlanes[p] = PlaneToObject(planes[p], clipMatrix);
        r.mClipPlaneCount = planeCount;
        r.mPassMask = uint32_t(view->mPassMask);
        r.mDepth = depth;
        r.mFeatureBits = view->mParams.mFeatureFlags | objectFeatures;
        r.mAllowedBits = record.mAllowedFeatures;
        if (kind < 1 || kind > 4) shadowOnly = false;
        if (mbCameraFacing || fade < 1.0f) {
            r.mbAppend = true;
            RenderObjectParams own = desc;
            if (fade < 1.0f) {
                r.mFeatureBits |= kFeatureDissolve;
                r.mAllowedBits &= ~kFeatureMSAAAlphaTest;
                own.mAlpha *= fade;
            }
            K7EffectParameterMask objectMask;
            objectMask.Set(kBufferObject);
            void* blocks[kK7EffectParameterBufferCount] = {};
            if (frame) r.mViewParameters.AllocateBuffers(frame, blocks, objectMask);
            if (float* block = static_cast<float*>(blocks[kBufferObject]))
                FillBufferObjectParameters(block, mbCameraFacing ? GetFacingWorldMatrix(camera) : mWorldMatrix, own);
        }
        if (kind == 0 && !skeleton && depth - mBoundingSphere.mRadius <= nearDistance) r.mFeatureBits |= kFeatureDecalApply;
        r.mFeatureBits &= specularMask;
        if (kind == 0) {
            record.mMainViewRecord = count - 1;
            mainCamera = camera;
        }
    }

    // The metric and the drawn-last-frame flag.
    const float metric = float(viewportHeight) * std::sqrt(coverage);
    mLODMetric = metric;
    if (count == 0) {
        mbDrawnLastFrame = false;
        // Seen nowhere: the changes wait for the frame that draws the object
        // (its block, its batches' states and programs, texture overrides).
        if (!forced) return;
    } else {
        mbDrawnLastFrame = !shadowOnly;
    }

    // Materials.
    if (mRenderDirty & eDirty_TextureOverrides) RefreshMaterials(frame, false);
    if (frame) {
        if (mpObjectParameterBuffer) K7GFXResource::MarkUsedInFrame(mpObjectParameterBuffer.get(), frame->GetFrameNumber());
        if (mpMaterialParameterBuffer)
            K7GFXResource::MarkUsedInFrame(mpMaterialParameterBuffer.get(), frame->GetFrameNumber());
    }
    K7MaterialFrameOverrides overrides;
    overrides.mOutlineColor = mToonOutlineColor;
    overrides.mbOverrideOutlineColor = mbOverrideToonOutlineColor;
    overrides.mLineFalloff = Vector3(mNPRLineFalloff, mNPRLineBias, mNPRLineFalloffBiasOverride);
    overrides.mLineAlphaFalloff = Vector3(mNPRLineAlphaFalloff, mNPRLineAlphaBias, mNPRLineAlphaFalloffBiasOverride);
    for (K7MaterialInstance& material : mMaterialInstances)
        material.Update(frame, mpMaterialParameterBuffer.get(), overrides, &mMaterialValue);

    // Textures in use.
    if (count > 0 && frame)
        for (std::unique_ptr<TextureInstance>& texture : mTextureInstances)
            if (K7Texture* k7 = texture->mpTexture) k7->MarkUsedInFrame(frame);
    // The light probe into the ambient blocks, with the scene's indirect
    // lighting (its probe sets' solved coefficients) at the levels that have it.
    if (count > 0 && ambient) {
        ProbeUpdate probe;
        probe.mbLighting = true;
        probe.mLightGroupRow = record.mLightGroupIndex;
        probe.mpCoefficients = ambientBlocks;
        probe.mpIndirectSystem = RenderConfig::IsEnlightenEnabledForKind(quality) && lights
                                     ? lights->FindIndirectLightingScene(mpScene.get())
                                     : nullptr;
        UpdateLightProbe(probe, frame);
    }

    // The object block.
    if ((mRenderCategory & eCategory_Skinned) || (mRenderDirty & eDirty_Transform)) {
        if (frame && mpObjectParameterBuffer)
            if (float* block = static_cast<float*>(
                    frame->AllocateResourceUpdate(mpObjectParameterBuffer.get(), 0, 0, int32_t(kBufferObject))))
                FillBufferObjectParameters(block, mWorldMatrix, desc);
    }
    ClearRenderDirty(0x40);

    // The rig's lights into its block (the ambient blocks take its third
    // light from Low on). At High and Medium a rig with its shadows on, of
    // an object that reaches within the scene's traced-shadow distance of
    // the main camera, takes a slot of the frame's rig table (its key and
    // rim lights' traced-shadow directions): bits 8 to 12 of the light flags
    // and the block's last word carry it.
    if (mpLightRig && group && frame && lights) {
        CinematicLightRigDesc rig;
        if (!lights->GetRigDescription(mpLightRig, rig))
            for (LightInstanceParams& light : rig.mLights) light.mbEnabled = false;
        rig.mMode = quality;
        int32_t slot = 0;
        const float traceDistance = mpScene ? mpScene->mSettings.mLightShadowTraceMaxDistance : 0.0f;
        if ((quality == 0 || quality == 1) && mainCamera && (rig.mFlags & kRigShadowEnable) &&
            traceDistance > nearest - radius)
            slot = lights->AddRigShadowLights(lightFrame, mpLightRig, mainCamera->GetViewMatrix());
        if (slot > 0) record.mLightFlags |= (uint32_t(slot) & 0x1Fu) << 8;
        if (auto* block = static_cast<float*>(group->AllocateBuffer(frame, kBufferLightCin, 0))) {
            // From Low+ on the coefficient array, null where a group has no block.
            const bool folded = quality >= 2;
            FillBufferLightCinParameters(block, folded ? ambientBlocks : nullptr, folded ? 20u : 0u, rig);
            block[kLightCinShadowSlotWord] = float(slot);
        }
    }

    // Motion blur, dirty bits, programs.
    record.mbMotionBlur = mainCamera && mbMotionBlur;
    if (mRenderDirty) PropagateDirtyBits();
    const bool lightmapPermission = params->mbBakedLighting;
    if ((mRenderDirty & eDirty_Shadows) || !mbProgramsSelected || lightmapPermission != mbSelectedLightmapPermission)
        SelectPrograms(MapQualityToEffectQuality(mQualityLevel), lightmapPermission);

    // The instances, with the indirect-lighting system the mesh belongs to.
    MeshLightServices* meshLights = GetLightServices();
    void* enlightenSystem = meshLights && mEnlightenData.mSystemName != Symbol()
                                ? meshLights->FindIndirectLightingSystem(mpScene.get(), mEnlightenData.mSystemName)
                                : nullptr;
    for (int32_t i = 0; i < int32_t(mMeshInstanceList.size()); ++i)
        DrawMeshInstance(params, mainCamera, i, enlightenSystem, record, views, count, skeleton, metric);

    // Every dirty bit is spent.
    ClearAllRenderDirty();
}

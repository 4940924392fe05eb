// Camera: the camera module of a scene agent (its lens, clip planes, effect
// settings and audio overrides from the agent's keys), its cached view,
// projection and frustum planes, visibility tests, screen mapping, and the
// game viewport it maps to until the render device reports its own.
#pragma once

#include <cstdint>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/scene/world/agents/agent.h"

class PropertySet;
class ResourceConcreteLocation;
class Scene;

// What the cameras read of the render device: whether one exists, the game
// viewport's size and offset in the back buffer, and whether reversed depth
// is enabled. The render device keeps it current; until it exists the values
// are whatever was set (no device, 0 x 0, reversed depth off).
struct CameraViewport {
    bool mbDeviceExists = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mOffsetX = 0;
    int32_t mOffsetY = 0;
    bool mbReversedDepth = false;

    float GetAspect() const { return mHeight > 0 ? float(mWidth) / float(mHeight) : 1.0f; }
    // Replaces the values and marks every camera's projection stale.
    static void Set(const CameraViewport& viewport);
    static const CameraViewport& Get();
};

// Main thread only. A camera made for an agent is the agent node's object
// data (empty name) and dies with it; the renderer works on copies.
class Camera : public WeakPointerID,
               public NodeListener,
               public ListNode<Camera, 0>,
               public ListNode<Camera, 1> {
public:
    using CameraList = LinkedList<Camera, 0>;
    using SceneCameraList = LinkedList<Camera, 1>;

    static constexpr const char* kModuleFile = "module_camera.prop";
    // Keys known only by their symbols.
    static constexpr Symbol kNearClipKey = Symbol(uint64_t(0xA78605BF8A5BB6D9ull));
    static constexpr Symbol kFarClipKey = Symbol(uint64_t(0x68AF6DB96E0722FBull));
    static constexpr Symbol kDOFNearKey = Symbol(uint64_t(0x07A3CF79CB7694B3ull));
    static constexpr Symbol kDOFFarKey = Symbol(uint64_t(0x6F816A37D1B2736Eull));
    static constexpr Symbol kDOFNearRampKey = Symbol(uint64_t(0x0A4FDB1EAC5C5993ull));
    static constexpr Symbol kDOFFarRampKey = Symbol(uint64_t(0xB616D291FD67899Cull));
    static constexpr Symbol kDOFNearMaxKey = Symbol(uint64_t(0xF13008A477AE9814ull));
    static constexpr Symbol kDOFFarMaxKey = Symbol(uint64_t(0xE80F2151B587E5A1ull));
    static constexpr Symbol kLensKitKey = Symbol(uint64_t(0x432A016A6C49CE78ull));
    // The two reverb overrides (a Handle<SoundReverbDefinition>, a SoundEventName<1>).
    static constexpr Symbol kAudioReverbOverrideKey = Symbol("Audio Reverb Override");
    static constexpr Symbol kAudioReverbEventSnapshotOverrideKey =
        Symbol("Audio Reverb Event Snapshot Override");

    // Frustum plane slots.
    enum { ePlane_Near = 0, ePlane_Left, ePlane_Right, ePlane_Top, ePlane_Bottom, ePlane_Far, ePlane_Count };

    Camera();
    // A per-frame copy: the data fields only. It has its own weak identity,
    // is in no list, follows no node and holds no key callback, and its
    // destruction leaves the source's scene relations alone.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;
    ~Camera() override;

    // ---- module ---------------------------------------------------------------

    // Builds the module's default set (its keys in their order) and merges
    // it into "module_camera.prop" at the location. The reverb snapshot
    // override's key is declared when its name type (described above the
    // scenes) is registered.
    static void RegisterProperties(ResourceConcreteLocation* location);
    // The name the other modules' default-file writers share.
    // Test double's entry: tests write the module's default file through it; the engine registers RegisterProperties.
    static void WriteDefaultFile(ResourceConcreteLocation* location) { RegisterProperties(location); }
    static void SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Fills the module's set-up routine and default-file writer.
    static void Install();
    static CameraList& GetCameraList();
    // The agent's camera (its node's object data of the empty name), or null.
    static Camera* FindForAgent(Agent* agent);
    static void InvalidateAllCameras();

    void BindProperties(Agent* agent);
    void OnNodeChanged(Node* token) override;
    Agent* GetAgent() const { return mpAgent.get(); }
    Scene* GetScene() const { return mpScene; }
    // Test double's entry: the engine never calls this; tests read the camera's state through it.
    bool IsBound() const { return mbBound; }

    // ---- lens and projection ----------------------------------------------------

    void SetHFOV(float degrees);
    void SetHFOVScale(float scale);
    void SetAspectRatio(float aspect);
    void SetNearClip(float distance);
    void SetFarClip(float distance);
    void SetAllowReversedDepth(bool allow);
    bool UsesReversedDepth() const;
    void SetProjectionOverride(float left, float right, float top, float bottom, float zNear, float zFar);
    // The override's box; false (nothing written) without one.
    bool GetProjectionOverride(float& left, float& right, float& top, float& bottom, float& zNear,
                               float& zFar) const;
    void SetProjectionMatrix(const Matrix4& projection);
    // Specified with no engine user named.
    void SetViewMatrix(const Matrix4& view);
    float GetAspectRatio() const;
    // Radians; answers the horizontal angle.
    float GetFieldOfView(float& horizontal, float& vertical) const;
    float GetHFOV() const { return mHFOV; }
    float GetHFOVScale() const { return mHFOVScale; }
    // Test double's entry: the engine never calls this; tests read the camera's state through it.
    float GetFocalScale() const { return mFocalScale; }
    float GetNearClip() const { return mNearClip; }
    float GetFarClip() const { return mFarClip; }
    const Matrix4& GetProjectionMatrix() {
        return mbProjectionDirty ? UpdateProjectionMatrix() : mProjectionMatrix;
    }
    const Matrix4& GetViewMatrix() { return mbViewDirty ? UpdateViewMatrix() : mViewMatrix; }
    const Vector4* GetFrustumPlanes();
    int32_t GetFrustumPlaneCount() const { return mFrustumPlaneCount; }
    const Matrix4& GetWorldMatrix();
    // The view without its translation. Specified with no engine user named:
    // the lighting code rotates by the upper 3x3 of the view it is given.
    void GetViewRotationMatrix(Matrix4& out);
    void BuildProjection(Matrix4& out, float zNear, float zFar, bool reversed) const;
    void BuildDefaultProjection(Matrix4& out) const;
    // Projected depth (0..1) of a view-space distance with the current projection.
    float ProjectViewDistance(float distance);
    // Specified with no engine user named.
    void GetFrustumCornersView(Vector3 out[8], float a, float b) const;
    void GetFrustumCornersWorld(Vector3 out[8], float a, float b);

    // ---- pose -------------------------------------------------------------------

    Vector3 GetWorldForward();
    Vector3 GetWorldUp();
    Vector3 GetWorldPosition();
    void UpdateWorldTransformCache();
    void SetWorldMatrix(const Matrix4& world);
    void SetWorldTransform(const Transform& world);
    void SetWorldPosition(const Vector3& position);
    // Specified with no engine user named.
    void SetWorldRotation(const Quaternion& rotation);
    // Specified with no engine user named.
    void LookAt(const Vector3& point);
    void SetPositionAndTarget(const Vector3& position, const Vector3& target);

    // ---- visibility -------------------------------------------------------------

    bool IsBoxVisible(const BoundingBox& box, const Transform& xf, const Vector3& scale);
    bool IsSphereVisible(const Sphere& sphere, const Transform& xf, const Vector3& scale);
    // Specified with no engine user named.
    bool IsBoxInside(const BoundingBox& box, const Transform& xf, const Vector3& scale);
    // Specified with no engine user named.
    bool IsPointVisible(const Vector3& point);
    // Specified with no engine user named.
    void SetExcludedAgents(const Set<Symbol>& agents) { mExcludedAgents = agents; }
    bool IsAgentExcluded(Symbol name) const;
    // Whether any agent is excluded: a view whose camera excludes none skips
    // the per-object lookups.
    bool HasExcludedAgents() const { return !mExcludedAgents.empty(); }

    // ---- screen mapping ---------------------------------------------------------

    // Normalised x, y (0..1 over the viewport, y down) and camera-space depth.
    Vector3 WorldToScreen(const Vector3& world);
    // The logical screen position of a world point: x, y fractions of the
    // game viewport, z the camera-space depth (a depth of exactly 0, or not
    // a number, taken as -1e-6).
    Vector3 WorldToLogicalScreen(const Vector3& world);
    Vector3 WorldToScreenUnchecked(const Vector3& world) { return WorldToLogicalScreen(world); }
    // Specified with no engine user named.
    Vector3 ScreenToWorld(int32_t x, int32_t y);
    Vector3 ScreenToWorldAtDepth(int32_t x, int32_t y, float depth);
    // The world point at a logical screen position and camera-space depth.
    Vector3 LogicalScreenToWorld(float nx, float ny, float depth);
    Vector3 ScreenToWorldLogical(float nx, float ny, float depth) { return LogicalScreenToWorld(nx, ny, depth); }
    Vector3 GetPickDirection(int32_t x, int32_t y);
    // The unit world direction of the ray through a game-viewport pixel
    // (clamped to the viewport); (0, 0, 0) without a game window or with a
    // viewport of zero size.
    Vector3 ViewportPixelToWorldDir(const Vector2& pixel);
    // Specified with no engine user named.
    Vector3 ScreenToWorldDirectionAbsolute(int32_t x, int32_t y);
    static Vector2 BackBufferToViewport(const Vector2& position);
    // Specified with no engine user named.
    static Vector2 NormalizedToViewport(const Vector2& position);
    float GetPixelScale(const Vector3& world);
    // Specified with no engine user named.
    float GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth);
    // Specified with no engine user named.
    float GetPixelScaleMin(const Vector3& world, float minDepth);
    // Specified with no engine user named.
    float GetDistanceForPixelSize(int32_t pixels) const;

    // ---- scene relations --------------------------------------------------------

    void SetCameraPush(bool push);
    // Test double's entry: the engine never calls this; tests read the camera's state through it.
    bool IsPushed() const { return mbPushed; }
    void SetActiveInScene(Scene& scene, bool active);
    // Test double's entry: the engine never calls this; tests read the camera's state through it.
    bool IsActiveInScene() const { return mbActiveInScene; }
    // Specified with no engine user named.
    void MakeSceneCamera();
    bool ApplyLensKit();
    // The lens kit's applier (camera, the agent's set): its result, true
    // without one. The engine's lens-kit switch turns every application off.
    using LensKitFunction = bool (*)(Camera* camera, PropertySet* agentProps);
    static void SetLensKitApplier(LensKitFunction applier);
    // The switch (on at start); the preference "LensKitEnabled" sets it.
    static void SetLensKitEnabled(bool enabled);
    static bool IsLensKitEnabled();

    // ---- blends (scene/world/cameras/camerablend.cpp) --------------------------------------------

    // The chore blend camera's frame: the blend state from its runtime set
    // (the scene's selected camera as the from camera), both cameras' lens
    // kits applied, the lens values blended into its transient set and, with
    // applyTransform, its node placed on the blended transform.
    void UpdateBlendChoreCamera(bool applyTransform);
    // The blend trigger camera's frame: towards the camera beneath it from
    // the snapshot; past the end it copies the target, then leaves the layer.
    void UpdateBlendTriggerCamera();
    // The source agent's world transform and lens values.
    void CopyFromAgent(Agent* source);

    // ---- effects ----------------------------------------------------------------

    void GetDOFParameters(float& far, float& near, float& farRamp, float& nearRamp, float& farMax,
                          float& nearMax, float& debug, float& coverageBoost) const;
    // Specified with no engine user named.
    float GetDOFNear() const { return mDOFNear; }
    // Specified with no engine user named.
    float GetDOFFar() const { return mDOFFar; }
    // Specified with no engine user named.
    float GetDOFNearRamp() const { return mDOFNearRamp; }
    // Specified with no engine user named.
    float GetDOFFarRamp() const { return mDOFFarRamp; }
    // Specified with no engine user named.
    float GetDOFNearMax() const { return mDOFNearMax; }
    // Specified with no engine user named.
    float GetDOFFarMax() const { return mDOFFarMax; }
    // Specified with no engine user named.
    float GetDOFDebug() const { return mDOFDebug; }
    // Specified with no engine user named.
    float GetDOFCoverageBoost() const { return mDOFCoverageBoost; }
    // Specified with no engine user named.
    bool GetUseHQDOF() const { return mUseHQDOF; }
    // Specified with no engine user named.
    bool GetUseBokeh() const { return mUseBokeh; }
    // Specified with no engine user named.
    float GetBokehBrightnessDeltaThreshold() const { return mBokehBrightnessDeltaThreshold; }
    // Specified with no engine user named.
    float GetBokehBrightnessThreshold() const { return mBokehBrightnessThreshold; }
    // Specified with no engine user named.
    float GetBokehBlurThreshold() const { return mBokehBlurThreshold; }
    // Specified with no engine user named.
    float GetBokehMinSize() const { return mBokehMinSize; }
    // Specified with no engine user named.
    float GetBokehMaxSize() const { return mBokehMaxSize; }
    // Specified with no engine user named.
    float GetBokehFalloff() const { return mBokehFalloff; }
    // Specified with no engine user named.
    float GetMaxBokehBufferVertexAmount() const { return mMaxBokehBufferVertexAmount; }
    // Specified with no engine user named.
    const Vector3& GetBokehAberrationOffsetsX() const { return mBokehAberrationOffsetsX; }
    // Specified with no engine user named.
    const Vector3& GetBokehAberrationOffsetsY() const { return mBokehAberrationOffsetsY; }
    // Specified with no engine user named.
    bool IsFXRadialBlurActive() const { return mFXRadialBlurActive; }
    // Specified with no engine user named.
    float GetFXRadialBlurInnerRadius() const { return mFXRadialBlurInnerRadius; }
    // Specified with no engine user named.
    float GetFXRadialBlurOuterRadius() const { return mFXRadialBlurOuterRadius; }
    // Specified with no engine user named.
    float GetFXRadialBlurIntensity() const { return mFXRadialBlurIntensity; }
    // Specified with no engine user named.
    const Color& GetFXRadialBlurTint() const { return mFXRadialBlurTint; }
    // Specified with no engine user named.
    float GetFXRadialBlurTintIntensity() const { return mFXRadialBlurTintIntensity; }
    // Specified with no engine user named.
    float GetFXRadialBlurScale() const { return mFXRadialBlurScale; }
    // Specified with no engine user named.
    bool IsFXMotionBlurActive() const { return mFXMotionBlurActive; }
    // Specified with no engine user named.
    float GetFXMotionBlurIntensity() const { return mFXMotionBlurIntensity; }
    // Specified with no engine user named.
    bool IsFXMotionBlurMovementThresholdActive() const { return mFXMotionBlurMovementThresholdActive; }
    // Specified with no engine user named.
    float GetFXMotionBlurMovementThreshold() const { return mFXMotionBlurMovementThreshold; }
    // Specified with no engine user named.
    bool IsFXMotionBlurRotationThresholdActive() const { return mFXMotionBlurRotationThresholdActive; }
    // Specified with no engine user named.
    float GetFXMotionBlurRotationThreshold() const { return mFXMotionBlurRotationThreshold; }
    void ClearDelayMotionBlur();
    bool IsFXDelayMotionBlur() const { return mbFXDelayMotionBlur; }
    const Handle<K7Texture>& GetBokehPatternTexture() const { return mhBokehPatternTexture; }

    // ---- audio overrides --------------------------------------------------------

    void SetAudioListenerOverride(const String& name);
    void SetAudioPlayerOriginOverride(const String& name);
    Agent* GetAudioListenerAgent();
    Agent* GetAudioPlayerOriginAgent();
    // The reverb used while this camera is active ("Audio Reverb Override",
    // a Handle<SoundReverbDefinition>; the type is the sound area's). The
    // reverb event snapshot override ("Audio Reverb Event Snapshot
    // Override") is the sound area's to read from the camera's agent: its
    // name type lives above the scenes.
    void SetAudioReverbOverride(const HandleBase& reverb);
    const HandleBase& GetAudioReverbOverride() const { return mhAudioReverbOverride; }

    // ---- the key callbacks ------------------------------------------------------

    void OnCameraPush(bool on) { SetCameraPush(on); }
    void OnBlendEnable(bool on) { mbBlendEnable = on; }
    void OnCullObjects(bool on) { mbCullObjects = on; }
    void OnExposure(float value) { mExposure = value; }
    void OnExcludeAgents(const Set<Symbol>& agents) { mExcludedAgents = agents; }
    void OnDOFEnabled(bool on) { mbDOFEnabled = on; }
    void OnUseHQDOF(bool on) { mUseHQDOF = on; }
    void OnDOFNear(float value) { mDOFNear = value; }
    void OnDOFFar(float value) { mDOFFar = value; }
    void OnDOFNearRamp(float value) { mDOFNearRamp = value; }
    void OnDOFFarRamp(float value) { mDOFFarRamp = value; }
    void OnDOFNearMax(float value) { mDOFNearMax = value; }
    void OnDOFFarMax(float value) { mDOFFarMax = value; }
    void OnDOFDebug(float value) { mDOFDebug = value; }
    void OnDOFCoverageBoost(float value) { mDOFCoverageBoost = value; }
    void OnBokehPatternTexture(const Handle<K7Texture>& texture);
    void OnBokehBrightnessDeltaThreshold(float value) { mBokehBrightnessDeltaThreshold = value; }
    void OnBokehBrightnessThreshold(float value) { mBokehBrightnessThreshold = value; }
    void OnBokehBlurThreshold(float value) { mBokehBlurThreshold = value; }
    void OnBokehMinSize(float value) { mBokehMinSize = value; }
    void OnBokehMaxSize(float value) { mBokehMaxSize = value; }
    void OnUseBokeh(bool on) { mUseBokeh = on; }
    void OnBokehFalloff(float value) { mBokehFalloff = value; }
    void OnBokehAberrationOffsetsX(const Vector3& value) { mBokehAberrationOffsetsX = value; }
    void OnBokehAberrationOffsetsY(const Vector3& value) { mBokehAberrationOffsetsY = value; }
    void OnMaxBokehBufferAmount(float value);
    void OnFXColorEnabled(bool on);
    void OnFXColorTint(const Color& tint);
    void OnFXColorOpacity(float opacity);
    void OnFXLevelsEnabled(bool on) { mFXLevelsActive = on; }
    void OnFXLevelsBlack(float value) { mFXLevelsBlack = value; }
    void OnFXLevelsWhite(float value) { mFXLevelsWhite = value; }
    void OnFXLevelsIntensity(float value) { mFXLevelsIntensity = value; }
    void OnFXRadialBlurEnabled(bool on) { mFXRadialBlurActive = on; }
    void OnFXRadialBlurIntensity(float value);
    void OnFXRadialBlurInRadius(float value);
    void OnFXRadialBlurOutRadius(float value);
    void OnFXRadialBlurTint(const Color& tint) { mFXRadialBlurTint = tint; }
    void OnFXRadialBlurTintIntensity(float value);
    void OnFXRadialBlurScale(float value) { mFXRadialBlurScale = value > 0.0f ? value : 0.0f; }
    void OnFXMotionBlurEnabled(bool on) { mFXMotionBlurActive = on; }
    void OnFXMotionBlurIntensity(float value) { mFXMotionBlurIntensity = value; }
    void OnFXMotionBlurMovementThresholdEnabled(bool on) { mFXMotionBlurMovementThresholdActive = on; }
    void OnFXMotionBlurMovementThreshold(float value) { mFXMotionBlurMovementThreshold = value; }
    void OnFXMotionBlurRotationThresholdEnabled(bool on) { mFXMotionBlurRotationThresholdActive = on; }
    void OnFXMotionBlurRotationThreshold(float value) { mFXMotionBlurRotationThreshold = value; }
    void OnFXDelayMotionBlur(bool on) { mbFXDelayMotionBlur = on; }
    void OnLensKit(const Handle<PropertySet>&) { ApplyLensKit(); }

    // The fields the type description names, in its order, then the rest.
    Ptr<Agent> mpAgent;
    float mHFOV = -1.0f;
    float mHFOVScale = 1.0f;
    float mNearClip = -1.0f;
    float mFarClip = -1.0f;
    float mDOFNear = 2.0f, mDOFFar = 4.0f, mDOFNearRamp = 1.0f, mDOFFarRamp = 4.0f;
    float mDOFNearMax = 1.0f, mDOFFarMax = 1.0f, mDOFDebug = 0.0f, mDOFCoverageBoost = 0.0f;
    bool mbDOFEnabled = false;
    bool mUseHQDOF = true;
    bool mUseBokeh = false;
    float mBokehBrightnessDeltaThreshold = 0.075f, mBokehBrightnessThreshold = 0.25f,
          mBokehBlurThreshold = 0.25f;
    float mBokehMinSize = 0.005f, mBokehMaxSize = 0.025f, mBokehFalloff = 0.7f;
    Vector3 mBokehAberrationOffsetsX, mBokehAberrationOffsetsY;
    float mMaxBokehBufferVertexAmount = 0.0f;
    bool mFXColorActive = false;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f, mFXLevelsWhite = 0.0f, mFXLevelsIntensity = 0.0f;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f, mFXRadialBlurOuterRadius = 1.0f, mFXRadialBlurIntensity = 0.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f, mFXRadialBlurScale = 0.0f;

    Scene* mpScene = nullptr;
    Set<Symbol> mExcludedAgents;
    bool mbCullObjects = false;
    bool mbPushed = false;
    bool mbActiveInScene = false;
    bool mbAllowReversedDepth = true;
    bool mbBlendEnable = true;
    // The camera asks for linear depth: particles that draw into the
    // linear-depth pass do so in its views (the scene may ask too).
    bool mbLinearDepthRequest = false;
    Vector4 mFrustumPlanes[ePlane_Count];
    int32_t mFrustumPlaneCount = ePlane_Count;
    Matrix4 mWorldMatrix;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    bool mbWorldMatrixDirty = false;
    bool mbFrustumDirty = true;
    bool mbViewDirty = true;
    bool mbProjectionDirty = true;
    float mAspectRatio = 0.0f;
    float mFocalScale = 0.0f;
    bool mbProjectionOverride = false;
    float mOverrideLeft = 0.0f, mOverrideRight = 1.0f, mOverrideBottom = 0.0f, mOverrideTop = 1.0f;
    float mOverrideNear = 0.0f, mOverrideFar = 1.0f;
    float mExposure = 0.0f;
    bool mFXMotionBlurActive = false;
    float mFXMotionBlurIntensity = 0.0f;
    bool mFXMotionBlurMovementThresholdActive = false;
    float mFXMotionBlurMovementThreshold = 0.0f;
    bool mFXMotionBlurRotationThresholdActive = false;
    float mFXMotionBlurRotationThreshold = 0.0f;
    bool mbFXDelayMotionBlur = false;
    Handle<K7Texture> mhBokehPatternTexture;
    Symbol mAudioListenerOverride;
    Symbol mAudioPlayerOriginOverride;
    WeakPtr<Agent> mpAudioListenerAgent;
    WeakPtr<Agent> mpAudioPlayerOriginAgent;
    HandleBase mhAudioReverbOverride;
    bool mbApplyingLensKit = false;

private:
    const Matrix4& UpdateProjectionMatrix();
    const Matrix4& UpdateViewMatrix();
    void MarkLensStale() {
        mbFrustumDirty = true;
        mbProjectionDirty = true;
    }
    void UpdateFocalScale();
    void RefreshFrustumPlanes();
    // Between world and camera space by the agent node's global pose (the
    // camera's own world matrix without an agent).
    Vector3 ToCameraSpace(const Vector3& world);
    Vector3 FromCameraSpace(const Vector3& local);
    Agent* FindAudioAgent(Symbol name, WeakPtr<Agent>& cache);
    void WriteDirectPose(const Quaternion& rotation, const Vector3& position);

    // Set for a camera bound to an agent (not its copies): only such a
    // camera is in the lists and owns scene relations.
    bool mbBound = false;
};

QV_META_TYPE_NAME(Camera, "class Camera");
QV_META_DECLARE_TYPE(Camera);

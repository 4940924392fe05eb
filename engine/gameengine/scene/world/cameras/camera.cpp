// The camera module: its default file and set-up, the binding to an agent's
// keys, the lens setters, the cached matrices and frustum planes, the pose,
// visibility tests, scene relations and audio overrides.
#include "gameengine/scene/world/cameras/camera.h"

#include <algorithm>
#include <cmath>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/core/math/plane.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/cameras/lenskit.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Three quarters of the degrees in radians, and the same halved.
constexpr float kVerticalRadiansPerDegree = 0.01308997f;
// Half the vertical angle: 60 degrees gives 0.3927 radians, or 22.5 degrees, whose tangent sizes
// the corners in GetFrustumCornersView.
constexpr float kHalfVerticalRadiansPerDegree = 0.006544985f;
// Half of the full angle, without the three quarters: UpdateFocalScale turns 60 degrees at scale 1
// into 0.5 / tan(30 degrees), about 0.866.
constexpr float kHalfRadiansPerDegree = 0.008726646f;

// The clean type name of the reverb snapshot override's value, a
// SoundEventName<1>.
constexpr const char* kSnapshotNameType = "SoundEventName<1>";

// The engine's near-clip rule level; below 24 the near clip is at least 0.1.
constexpr int32_t kNearClipRuleLevel = 24;

// Shared by every camera: it supplies the aspect ratio when a camera has none of its own, and one
// half of the reversed-depth decision. Change it through CameraViewport::Set, which also marks the
// listed cameras stale.
CameraViewport gViewport;
// Null until Install sets it. ApplyLensKit counts a missing applier as success, and
// SetupAgentModule skips the kit.
Camera::LensKitFunction gLensKitApplier = nullptr;
bool gLensKitEnabled = true;

// The lens-kit switch follows the engine preference "LensKitEnabled" (on
// until a preference says otherwise), bound with the other preference-bound
// settings at start.
void LensKitPreferenceChanged(const bool* on) { Camera::SetLensKitEnabled(*on); }
GlobalPrefsObject<bool> gLensKitPreference(0, Symbol("LensKitEnabled"), true, &LensKitPreferenceChanged);

// The lens setters pass the new value second, so a NaN counts as "no change" and never reaches the
// stored lens. The test is not symmetric: swapping the arguments would let a NaN in.
bool SameValue(float a, float b) { return a == b || std::isnan(b); }

Matrix4 RotationAndPosition(const Quaternion& rotation, const Vector3& position) {
    Matrix4 m;
    MatrixRotationTranslation(m, rotation, position);
    return m;
}

// The rotation that points +Z along the direction.
Quaternion FacingRotation(const Vector3& direction) {
    // Normalised on a copy, so the caller's vector keeps its length.
    Vector3 d = direction;
    d.Normalize();
    return Quaternion(d);
}

// T is deduced from the setter's parameter, so one helper serves setters that take a float, a bool
// or a const reference. The delegate holds the raw camera pointer, which is why the destructor has
// to call RemoveAllCallbacks(this) before the camera goes.
template <class T>
void Bind(PropertySet* set, Symbol key, Camera* camera, void (Camera::*method)(T)) {
    set->AddKeyCallback(key, MakeMethodDelegate(camera, method));
}

}  // namespace

void CameraViewport::Set(const CameraViewport& viewport) {
    // Stored before the cameras are marked, so a matrix rebuilt afterwards sees the new aspect and
    // depth direction.
    gViewport = viewport;
    Camera::InvalidateAllCameras();
}

const CameraViewport& CameraViewport::Get() { return gViewport; }

Camera::CameraList& Camera::GetCameraList() {
    // Built on first use, so code that runs during static initialisation can already reach it.
    // BindProperties adds a camera and the destructor takes it out; a camera that was never bound
    // is not in it.
    static CameraList list;
    return list;
}

// Returns null for a null agent, an agent without a node, or a node without camera data. The
// default Symbol() is the same name SetupAgentModule stores the camera under.
Camera* Camera::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

Camera::Camera() {
    for (Vector4& plane : mFrustumPlanes)
        plane = Vector4();
}

Camera::Camera(const Camera& other)
    : WeakPointerID(), NodeListener(), ListNode<Camera, 0>(), ListNode<Camera, 1>() {
    // Copy the data fields alone: the identity, links, listener and the
    // bound flag stay this object's own.
    mpAgent = other.mpAgent;
    mHFOV = other.mHFOV;
    mHFOVScale = other.mHFOVScale;
    mNearClip = other.mNearClip;
    mFarClip = other.mFarClip;
    mDOFNear = other.mDOFNear;
    mDOFFar = other.mDOFFar;
    mDOFNearRamp = other.mDOFNearRamp;
    mDOFFarRamp = other.mDOFFarRamp;
    mDOFNearMax = other.mDOFNearMax;
    mDOFFarMax = other.mDOFFarMax;
    mDOFDebug = other.mDOFDebug;
    mDOFCoverageBoost = other.mDOFCoverageBoost;
    mbDOFEnabled = other.mbDOFEnabled;
    mUseHQDOF = other.mUseHQDOF;
    mUseBokeh = other.mUseBokeh;
    mBokehBrightnessDeltaThreshold = other.mBokehBrightnessDeltaThreshold;
    mBokehBrightnessThreshold = other.mBokehBrightnessThreshold;
    mBokehBlurThreshold = other.mBokehBlurThreshold;
    mBokehMinSize = other.mBokehMinSize;
    mBokehMaxSize = other.mBokehMaxSize;
    mBokehFalloff = other.mBokehFalloff;
    mBokehAberrationOffsetsX = other.mBokehAberrationOffsetsX;
    mBokehAberrationOffsetsY = other.mBokehAberrationOffsetsY;
    mMaxBokehBufferVertexAmount = other.mMaxBokehBufferVertexAmount;
    mFXColorActive = other.mFXColorActive;
    mFXColor = other.mFXColor;
    mFXColorOpacity = other.mFXColorOpacity;
    mFXLevelsActive = other.mFXLevelsActive;
    mFXLevelsBlack = other.mFXLevelsBlack;
    mFXLevelsWhite = other.mFXLevelsWhite;
    mFXLevelsIntensity = other.mFXLevelsIntensity;
    mFXRadialBlurActive = other.mFXRadialBlurActive;
    mFXRadialBlurInnerRadius = other.mFXRadialBlurInnerRadius;
    mFXRadialBlurOuterRadius = other.mFXRadialBlurOuterRadius;
    mFXRadialBlurIntensity = other.mFXRadialBlurIntensity;
    mFXRadialBlurTint = other.mFXRadialBlurTint;
    mFXRadialBlurTintIntensity = other.mFXRadialBlurTintIntensity;
    mFXRadialBlurScale = other.mFXRadialBlurScale;
    mpScene = other.mpScene;
    mExcludedAgents = other.mExcludedAgents;
    mbCullObjects = other.mbCullObjects;
    // The copy may say it is pushed without standing on the scene's stack. That does no harm
    // because SetCameraPush and the destructor touch the stack only for a bound camera.
    mbPushed = other.mbPushed;
    mbActiveInScene = other.mbActiveInScene;
    mbAllowReversedDepth = other.mbAllowReversedDepth;
    mbBlendEnable = other.mbBlendEnable;
    // The planes, the matrices and their dirty flags are copied as one group: a cached value in
    // the copy is exactly as current as it was in the source. A new cached field needs its flag
    // copied along with it.
    std::copy(std::begin(other.mFrustumPlanes), std::end(other.mFrustumPlanes), std::begin(mFrustumPlanes));
    mFrustumPlaneCount = other.mFrustumPlaneCount;
    mWorldMatrix = other.mWorldMatrix;
    mViewMatrix = other.mViewMatrix;
    mProjectionMatrix = other.mProjectionMatrix;
    mbWorldMatrixDirty = other.mbWorldMatrixDirty;
    mbFrustumDirty = other.mbFrustumDirty;
    mbViewDirty = other.mbViewDirty;
    mbProjectionDirty = other.mbProjectionDirty;
    mAspectRatio = other.mAspectRatio;
    mFocalScale = other.mFocalScale;
    mbProjectionOverride = other.mbProjectionOverride;
    mOverrideLeft = other.mOverrideLeft;
    mOverrideRight = other.mOverrideRight;
    mOverrideBottom = other.mOverrideBottom;
    mOverrideTop = other.mOverrideTop;
    mOverrideNear = other.mOverrideNear;
    mOverrideFar = other.mOverrideFar;
    mExposure = other.mExposure;
    mFXMotionBlurActive = other.mFXMotionBlurActive;
    mFXMotionBlurIntensity = other.mFXMotionBlurIntensity;
    mFXMotionBlurMovementThresholdActive = other.mFXMotionBlurMovementThresholdActive;
    mFXMotionBlurMovementThreshold = other.mFXMotionBlurMovementThreshold;
    mFXMotionBlurRotationThresholdActive = other.mFXMotionBlurRotationThresholdActive;
    mFXMotionBlurRotationThreshold = other.mFXMotionBlurRotationThreshold;
    mbFXDelayMotionBlur = other.mbFXDelayMotionBlur;
    mhBokehPatternTexture = other.mhBokehPatternTexture;
    mAudioListenerOverride = other.mAudioListenerOverride;
    mAudioPlayerOriginOverride = other.mAudioPlayerOriginOverride;
    mpAudioListenerAgent = other.mpAudioListenerAgent;
    mpAudioPlayerOriginAgent = other.mpAudioPlayerOriginAgent;
    mhAudioReverbOverride = other.mhAudioReverbOverride;
}

Camera::~Camera() {
    // Only a bound camera has callbacks, a scene entry and a list entry to undo. A plain copy, or
    // a camera bound to a null agent, skips straight to clearing its pointers.
    if (mbBound) {
        if (mbPushed) {
            // Popped while mpScene is still set and before RemoveCamera, so the scene's stack
            // gives up the pointer before the camera leaves the scene.
            mbPushed = false;
            if (mpScene) SceneCameras::PopCamera(mpScene, this);
        }
        // An unloaded set holds no callbacks; reading it must not load it.
        if (mpAgent && mpAgent->mhAgentProps.IsLoaded())
            if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        if (mpScene) SceneCameras::RemoveCamera(mpScene, this);
        GetCameraList().Remove(this);
        mbBound = false;
    }
    mpScene = nullptr;
    mpAgent = nullptr;
    // Runs for unbound cameras too, since it stands outside the mbBound block.
    Detach();
}

// ---- module -------------------------------------------------------------------

void Camera::RegisterProperties(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue(Symbol("Field of View"), 60.0f);
    d.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
    // Zero means "use the viewport's": GetAspectRatio takes the key's value only when it is above
    // zero.
    d.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
    d.SetKeyValue(kNearClipKey, 0.01f);
    d.SetKeyValue(kFarClipKey, 200.0f);
    d.SetKeyValue(Symbol("Camera Push"), false);
    d.SetKeyValue(Symbol("Camera Blend Enable"), true);
    d.SetKeyValue(Symbol("Cull Objects"), true);
    d.SetKeyValue(Symbol("Exposure"), 0.0f);
    d.SetKeyValue(Symbol("Exclude Agents"), Set<Symbol>());
    d.SetKeyValue(Symbol("Depth Of Field Enabled"), false);
    d.SetKeyValue(Symbol("Use High Quality DOF"), true);
    d.SetKeyValue(kDOFNearKey, 2.0f);
    d.SetKeyValue(kDOFFarKey, 4.0f);
    d.SetKeyValue(kDOFNearRampKey, 1.0f);
    d.SetKeyValue(kDOFFarRampKey, 4.0f);
    d.SetKeyValue(kDOFNearMaxKey, 1.0f);
    d.SetKeyValue(kDOFFarMaxKey, 1.0f);
    d.SetKeyValue(Symbol("Depth Of Field Type"), EnumDepthOfFieldType(1));
    d.SetKeyValue(Symbol("Depth Of Field Blur Strength"), 1.0f);
    d.SetKeyValue(Symbol("Depth Of Field Debug"), 0.0f);
    d.SetKeyValue(Symbol("Depth Of Field Coverage Boost"), 1.5f);
    d.SetKeyValue(Symbol("Bokeh Pattern Texture"), Handle<K7Texture>());
    d.SetKeyValue(Symbol("Bokeh Brightness Delta Threshold"), 0.075f);
    d.SetKeyValue(Symbol("Bokeh Brightness Threshold"), 0.25f);
    d.SetKeyValue(Symbol("Bokeh Blur Threshold"), 0.25f);
    d.SetKeyValue(Symbol("Bokeh Min Size"), 0.005f);
    d.SetKeyValue(Symbol("Bokeh Max Size"), 0.025f);
    d.SetKeyValue(Symbol("Use Bokeh"), false);
    d.SetKeyValue(Symbol("Bokeh Falloff"), 0.75f);
    d.SetKeyValue(Symbol("Bokeh Aberration Offsets X"), Vector3());
    d.SetKeyValue(Symbol("Bokeh Aberration Offsets Y"), Vector3());
    // A fraction: OnMaxBokehBufferAmount holds it between 0 and 1.
    d.SetKeyValue(Symbol("Max Bokeh Buffer Amount"), 0.125f);
    d.SetKeyValue(Symbol("Exclude from Auto Director"), false);
    d.SetKeyValue(Symbol("FX Color Enabled"), false);
    d.SetKeyValue(Symbol("FX Color Tint"), Color{1.0f, 0.0f, 0.0f, 1.0f});
    d.SetKeyValue(Symbol("FX Color Opacity"), 0.5f);
    d.SetKeyValue(Symbol("FX Levels Enabled"), false);
    d.SetKeyValue(Symbol("FX Levels Black Point"), 0.0f);
    d.SetKeyValue(Symbol("FX Levels White Point"), 1.0f);
    d.SetKeyValue(Symbol("FX Levels Intensity"), 1.0f);
    d.SetKeyValue(Symbol("FX Radial Blur Enabled"), false);
    d.SetKeyValue(Symbol("FX Radial Blur Intensity"), 1.0f);
    d.SetKeyValue(Symbol("FX Radial Blur In Radius"), 0.0f);
    d.SetKeyValue(Symbol("FX Radial Blur Out Radius"), 1.0f);
    d.SetKeyValue(Symbol("FX Radial Blur Tint"), Color{1.0f, 0.0f, 0.0f, 1.0f});
    d.SetKeyValue(Symbol("FX Radial Blur Tint Intensity"), 0.0f);
    d.SetKeyValue(Symbol("FX Radial Blur Scale"), 1.0f);
    d.SetKeyValue(Symbol("FX Motion Blur Enabled"), false);
    d.SetKeyValue(Symbol("FX Motion Blur Intensity"), 1.0f);
    d.SetKeyValue(Symbol("FX Motion Blur Movement Threshold Enabled"), true);
    d.SetKeyValue(Symbol("FX Motion Blur Movement Threshold"), 8.0f);
    d.SetKeyValue(Symbol("FX Motion Blur Rotation Threshold Enabled"), true);
    d.SetKeyValue(Symbol("FX Motion Blur Rotation Threshold"), 12.0f);
    d.SetKeyValue(Symbol("FX Delay Motion Blur"), false);
    d.SetKeyValue(Symbol("Audio Listener Override"), String());
    d.SetKeyValue(Symbol("Audio Player Origin Override"), String());
    // A SoundEventName<1>: its type lives above the scenes and is found by
    // its description's name; the key waits for the type's registration.
    if (MetaClassDescription* name = MetaClassDescription::FindByTypeSymbol(Symbol(kSnapshotNameType)))
        d.CreateKey(kAudioReverbEventSnapshotOverrideKey, name);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void Camera::SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // The agent gets a camera only if its properties have the module's set among their parents; an
    // agent without properties or a node is passed over quietly.
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    auto* camera = new Camera();
    // Bound first, so the camera already holds the agent's values when it becomes reachable
    // through the node. If the node refuses it, deleting it undoes the binding through the
    // destructor.
    camera->BindProperties(agent);
    if (!node->AddObjDataAtFront(camera, Symbol())) {
        delete camera;
        return;
    }
    // Calls the applier directly. ApplyLensKit would also run all the callbacks again, and
    // BindProperties has just done that.
    if (gLensKitApplier && IsLensKitEnabled()) gLensKitApplier(camera, props);
}

// Connects the module to its hooks: agent set-up, the default-file writer, the lens-kit applier
// and the scene's camera handling. Agents set up before this call get no camera from
// SetupAgentModule.
void Camera::Install() {
    AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
    DefaultModuleFiles::SetWriter("camera", &Camera::RegisterProperties);
    SetLensKitApplier(&LensKitApplier::ApplyToCamera);
    SceneCameras::Install();
}

// Reaches bound cameras only, as the list holds no others. It just marks them; each camera
// rebuilds its matrices when they are next asked for.
void Camera::InvalidateAllCameras() {
    CameraList& list = GetCameraList();
    for (Camera* c = list.GetHead(); c; c = CameraList::Next(c))
        c->MarkLensStale();
}

// Ties the camera to an agent: listens to its node, binds a setter to each key, enters the scene
// and global lists, then pulls in the current values. Expects a camera that is not bound yet,
// because it adds the list entries without taking out earlier ones. With a null agent it only
// clears the old tie and marks the caches stale, and the camera stays unbound.
void Camera::BindProperties(Agent* agent) {
    Detach();
    mpAgent = agent;
    // Whatever was cached belonged to an earlier pose and lens, so everything is rebuilt on the
    // next read.
    mbWorldMatrixDirty = mbFrustumDirty = mbViewDirty = mbProjectionDirty = true;
    if (!agent) return;
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (Node* node = agent->GetNode()) node->AddListener(this);
    mpScene = agent->GetScene();
    if (props) {
        Bind(props, Symbol("Field of View"), this, &Camera::SetHFOV);
        Bind(props, Symbol("Field of View Scale"), this, &Camera::SetHFOVScale);
        Bind(props, Symbol("Aspect Ratio"), this, &Camera::SetAspectRatio);
        Bind(props, kNearClipKey, this, &Camera::SetNearClip);
        Bind(props, kFarClipKey, this, &Camera::SetFarClip);
        Bind(props, Symbol("Camera Push"), this, &Camera::OnCameraPush);
        Bind(props, Symbol("Camera Blend Enable"), this, &Camera::OnBlendEnable);
        Bind(props, Symbol("Cull Objects"), this, &Camera::OnCullObjects);
        Bind(props, Symbol("Exposure"), this, &Camera::OnExposure);
        Bind(props, Symbol("Exclude Agents"), this, &Camera::OnExcludeAgents);
        Bind(props, Symbol("Depth Of Field Enabled"), this, &Camera::OnDOFEnabled);
        Bind(props, Symbol("Use High Quality DOF"), this, &Camera::OnUseHQDOF);
        Bind(props, kDOFNearKey, this, &Camera::OnDOFNear);
        Bind(props, kDOFFarKey, this, &Camera::OnDOFFar);
        Bind(props, kDOFNearRampKey, this, &Camera::OnDOFNearRamp);
        Bind(props, kDOFFarRampKey, this, &Camera::OnDOFFarRamp);
        Bind(props, kDOFNearMaxKey, this, &Camera::OnDOFNearMax);
        Bind(props, kDOFFarMaxKey, this, &Camera::OnDOFFarMax);
        Bind(props, Symbol("Depth Of Field Debug"), this, &Camera::OnDOFDebug);
        Bind(props, Symbol("Depth Of Field Coverage Boost"), this, &Camera::OnDOFCoverageBoost);
        Bind(props, Symbol("Bokeh Pattern Texture"), this, &Camera::OnBokehPatternTexture);
        Bind(props, Symbol("Bokeh Brightness Delta Threshold"), this,
             &Camera::OnBokehBrightnessDeltaThreshold);
        Bind(props, Symbol("Bokeh Brightness Threshold"), this, &Camera::OnBokehBrightnessThreshold);
        Bind(props, Symbol("Bokeh Blur Threshold"), this, &Camera::OnBokehBlurThreshold);
        Bind(props, Symbol("Bokeh Min Size"), this, &Camera::OnBokehMinSize);
        Bind(props, Symbol("Bokeh Max Size"), this, &Camera::OnBokehMaxSize);
        Bind(props, Symbol("Use Bokeh"), this, &Camera::OnUseBokeh);
        Bind(props, Symbol("Bokeh Falloff"), this, &Camera::OnBokehFalloff);
        Bind(props, Symbol("Bokeh Aberration Offsets X"), this, &Camera::OnBokehAberrationOffsetsX);
        Bind(props, Symbol("Bokeh Aberration Offsets Y"), this, &Camera::OnBokehAberrationOffsetsY);
        Bind(props, Symbol("Max Bokeh Buffer Amount"), this, &Camera::OnMaxBokehBufferAmount);
        Bind(props, Symbol("FX Color Enabled"), this, &Camera::OnFXColorEnabled);
        Bind(props, Symbol("FX Color Tint"), this, &Camera::OnFXColorTint);
        Bind(props, Symbol("FX Color Opacity"), this, &Camera::OnFXColorOpacity);
        Bind(props, Symbol("FX Levels Enabled"), this, &Camera::OnFXLevelsEnabled);
        Bind(props, Symbol("FX Levels Black Point"), this, &Camera::OnFXLevelsBlack);
        Bind(props, Symbol("FX Levels White Point"), this, &Camera::OnFXLevelsWhite);
        Bind(props, Symbol("FX Levels Intensity"), this, &Camera::OnFXLevelsIntensity);
        Bind(props, Symbol("FX Radial Blur Enabled"), this, &Camera::OnFXRadialBlurEnabled);
        Bind(props, Symbol("FX Radial Blur Intensity"), this, &Camera::OnFXRadialBlurIntensity);
        Bind(props, Symbol("FX Radial Blur In Radius"), this, &Camera::OnFXRadialBlurInRadius);
        Bind(props, Symbol("FX Radial Blur Out Radius"), this, &Camera::OnFXRadialBlurOutRadius);
        Bind(props, Symbol("FX Radial Blur Tint"), this, &Camera::OnFXRadialBlurTint);
        Bind(props, Symbol("FX Radial Blur Tint Intensity"), this, &Camera::OnFXRadialBlurTintIntensity);
        Bind(props, Symbol("FX Radial Blur Scale"), this, &Camera::OnFXRadialBlurScale);
        Bind(props, Symbol("FX Motion Blur Enabled"), this, &Camera::OnFXMotionBlurEnabled);
        Bind(props, Symbol("FX Motion Blur Intensity"), this, &Camera::OnFXMotionBlurIntensity);
        Bind(props, Symbol("FX Motion Blur Movement Threshold Enabled"), this,
             &Camera::OnFXMotionBlurMovementThresholdEnabled);
        Bind(props, Symbol("FX Motion Blur Movement Threshold"), this,
             &Camera::OnFXMotionBlurMovementThreshold);
        Bind(props, Symbol("FX Motion Blur Rotation Threshold Enabled"), this,
             &Camera::OnFXMotionBlurRotationThresholdEnabled);
        Bind(props, Symbol("FX Motion Blur Rotation Threshold"), this,
             &Camera::OnFXMotionBlurRotationThreshold);
        Bind(props, Symbol("FX Delay Motion Blur"), this, &Camera::OnFXDelayMotionBlur);
        Bind(props, Symbol("Audio Listener Override"), this, &Camera::SetAudioListenerOverride);
        Bind(props, Symbol("Audio Player Origin Override"), this, &Camera::SetAudioPlayerOriginOverride);
        // The reverb and lens-kit keys are not among the values RegisterProperties always writes,
        // so each is bound only where it exists. A key added to the agent after this point gets no
        // callback from here.
        if (props->ExistKey(kAudioReverbOverrideKey, true))
            Bind(props, kAudioReverbOverrideKey, this, &Camera::SetAudioReverbOverride);
        if (props->ExistKey(kLensKitKey, true)) Bind(props, kLensKitKey, this, &Camera::OnLensKit);
    }
    // In the lists before the values arrive: "Camera Push" pushes onto the
    // scene, and the copy and destruction rules key on being bound.
    mbBound = true;
    if (mpScene) SceneCameras::AddCamera(mpScene, this);
    GetCameraList().AddTail(this);
    // Runs every bound setter with the key's present value; binding alone would leave the members
    // at their old values until a key changed.
    if (props) props->CallAllCallbacks(this);
    // For a camera already marked active, as a copy of an active one can be. The colour handlers
    // skip values that did not change, so the scene is given all three here.
    if (mbActiveInScene && mpScene) SetActiveInScene(*mpScene, true);
}

// Only raises flags, so a node moved several times in a frame costs one rebuild at the next read.
// The projection stays valid because it depends on the lens and not on the pose.
void Camera::OnNodeChanged(Node*) { mbWorldMatrixDirty = mbFrustumDirty = mbViewDirty = true; }

// ---- lens and projection --------------------------------------------------------

void Camera::UpdateFocalScale() { mFocalScale = 0.5f / std::tan(mHFOV * mHFOVScale * kHalfRadiansPerDegree); }

void Camera::SetHFOV(float degrees) {
    if (SameValue(mHFOV, degrees)) return;
    mHFOV = degrees;
    // The focal scale has no dirty flag, so it is worked out at once whenever the angle or its
    // scale changes. The matrices wait until they are read.
    UpdateFocalScale();
    MarkLensStale();
}

void Camera::SetHFOVScale(float scale) {
    if (SameValue(mHFOVScale, scale)) return;
    mHFOVScale = scale;
    UpdateFocalScale();
    MarkLensStale();
}

// A value of zero or less is stored as it comes and makes GetAspectRatio follow the viewport.
void Camera::SetAspectRatio(float aspect) {
    if (SameValue(mAspectRatio, aspect)) return;
    mAspectRatio = aspect;
    MarkLensStale();
}

void Camera::SetNearClip(float distance) {
    if (SameValue(mNearClip, distance)) return;
    // At rule level 24 the condition is false, so the distance is kept as given; with a level of
    // 23, 0.01 would become 0.1.
    if (kNearClipRuleLevel < 24) distance = std::max(distance, 0.1f);
    mNearClip = distance;
    MarkLensStale();
}

void Camera::SetFarClip(float distance) {
    if (SameValue(mFarClip, distance)) return;
    mFarClip = distance;
    MarkLensStale();
}

void Camera::SetAllowReversedDepth(bool allow) {
    if (mbAllowReversedDepth == allow) return;
    mbAllowReversedDepth = allow;
    // Only the projection goes stale. RefreshFrustumPlanes swaps its near and far clip planes
    // together with the depth direction, so the world planes come out the same either way.
    mbProjectionDirty = true;
}

// Both must agree: the camera has to allow it and the viewport has to use it.
bool Camera::UsesReversedDepth() const { return mbAllowReversedDepth && gViewport.mbReversedDepth; }

// Puts an off-centre orthographic projection in place of the perspective one. While the flag is
// up, BuildProjection ignores the field of view and aspect, and UpdateProjectionMatrix takes its
// depth range from here and not from the clip keys.
void Camera::SetProjectionOverride(float left, float right, float top, float bottom, float zNear,
                                   float zFar) {
    mOverrideLeft = left;
    mOverrideRight = right;
    mOverrideTop = top;
    mOverrideBottom = bottom;
    mOverrideNear = zNear;
    mOverrideFar = zFar;
    mbProjectionOverride = true;
    MarkLensStale();
}

bool Camera::GetProjectionOverride(float& left, float& right, float& top, float& bottom, float& zNear,
                                   float& zFar) const {
    // Without an override the six outputs are left untouched, so the caller must check the result
    // before reading them.
    if (!mbProjectionOverride) return false;
    left = mOverrideLeft;
    right = mOverrideRight;
    top = mOverrideTop;
    bottom = mOverrideBottom;
    zNear = mOverrideNear;
    zFar = mOverrideFar;
    return true;
}

// Installs a finished projection with an identity pose. Clearing all four flags keeps the next
// read from building over it; the stored frustum planes stay as they were. A later lens change or
// node move makes the caches stale again and ends the effect.
void Camera::SetProjectionMatrix(const Matrix4& projection) {
    mWorldMatrix.SetIdentity();
    mViewMatrix.SetIdentity();
    mProjectionMatrix = projection;
    mbWorldMatrixDirty = mbFrustumDirty = mbViewDirty = mbProjectionDirty = false;
}

void Camera::SetViewMatrix(const Matrix4& view) {
    mWorldMatrix.SetIdentity();
    mViewMatrix = view;
    // With the flag down the given view stands until a pose change marks it stale again.
    mbFrustumDirty = mbViewDirty = false;
}

float Camera::GetAspectRatio() const { return mAspectRatio > 0.0f ? mAspectRatio : gViewport.GetAspect(); }

// The horizontal angle is the vertical one times the aspect, a product of angles and not of
// tangents. For 60 degrees, scale 1 and aspect 1.5, vertical is 0.785 radians (45 degrees) and
// horizontal 1.178 (67.5 degrees), which is also the return value.
float Camera::GetFieldOfView(float& horizontal, float& vertical) const {
    vertical = mHFOVScale * mHFOV * kVerticalRadiansPerDegree;
    horizontal = vertical * GetAspectRatio();
    return horizontal;
}

void Camera::BuildProjection(Matrix4& out, float zNear, float zFar, bool reversed) const {
    // Equal distances would make the depth terms divide by zero, so they, like a NaN, select the
    // camera's own clip distances. Callers can pass the same number twice to ask for the defaults.
    // This must come before the swap, or the replacements would miss the reversal.
    if (zNear == zFar || std::isnan(zNear) || std::isnan(zFar)) {
        zNear = mNearClip;
        zFar = mFarClip;
    }
    // Handing the planes over in exchanged order is all that reversal takes: near then maps to
    // depth 1 and far to depth 0.
    if (reversed) std::swap(zNear, zFar);
    if (mbProjectionOverride) {
        MatrixOrthoOffCenterRH(out, mOverrideLeft, mOverrideRight, mOverrideBottom, mOverrideTop, zNear,
                               zFar);
        return;
    }
    MatrixPerspectiveFovRH(out, mHFOVScale * mHFOV * kVerticalRadiansPerDegree, GetAspectRatio(), zNear,
                           zFar);
}

// Never reversed, whatever the viewport says, and written to the caller's matrix only, so the
// cached projection is not disturbed.
void Camera::BuildDefaultProjection(Matrix4& out) const { BuildProjection(out, mNearClip, mFarClip, false); }

const Matrix4& Camera::UpdateProjectionMatrix() {
    // The override's own depth range is used with the override. The builder itself would fall back
    // to the clip keys only for equal or NaN distances.
    if (mbProjectionOverride)
        BuildProjection(mProjectionMatrix, mOverrideNear, mOverrideFar, UsesReversedDepth());
    else
        BuildProjection(mProjectionMatrix, mNearClip, mFarClip, UsesReversedDepth());
    mbProjectionDirty = false;
    return mProjectionMatrix;
}

// Projects the view-space point (0, 0, -distance, 1), as the camera looks along -Z there, and
// divides z by w. With near 1, far 5 and no reversal, m[2][2] and m[3][2] are both -1.25 and
// m[2][3] is -1, so distance 2 gives 1.25 / 2 = 0.625.
float Camera::ProjectViewDistance(float distance) {
    const Matrix4& p = GetProjectionMatrix();
    return (-distance * p.m[2][2] + p.m[3][2]) / (-distance * p.m[2][3] + p.m[3][3]);
}

const Matrix4& Camera::GetWorldMatrix() {
    if (mbWorldMatrixDirty) UpdateWorldTransformCache();
    return mWorldMatrix;
}

// Builds a right-handed view from the pose's position, forward and up rows. The result is not
// simply the inverse of the world matrix: the pose looks along its +Z, while view space looks
// along -Z, so x and z change sign between the two.
const Matrix4& Camera::UpdateViewMatrix() {
    if (mbWorldMatrixDirty) UpdateWorldTransformCache();
    const Vector3 eye = mWorldMatrix.GetRow3(3);
    MatrixLookAtRH(mViewMatrix, eye, eye + GetWorldForward(), GetWorldUp());
    mbViewDirty = false;
    return mViewMatrix;
}

void Camera::GetViewRotationMatrix(Matrix4& out) {
    const Vector3 forward = GetWorldForward();
    // The eye is at the origin, so the result turns directions into view space without moving
    // them. It is built fresh and leaves the cached view alone.
    MatrixLookAtRH(out, Vector3(), forward, GetWorldUp());
}

// Turns the clip-space limits into view-space planes, normalises them and moves them into the
// world. Normals point inward, so a positive distance means inside, which all the visibility tests
// rely on.
void Camera::RefreshFrustumPlanes() {
    const Matrix4 view = GetViewMatrix();
    Matrix4 projection;
    const bool reversed = UsesReversedDepth();
    // Always built from the clip keys into a local matrix, so the cached projection and its flag
    // stay as they are.
    BuildProjection(projection, mNearClip, mFarClip, reversed);
    // Each row is a plane whose dot product with a clip-space point is at least zero inside: {0,
    // 0, 1, 0} says z >= 0, {1, 0, 0, 1} says x >= -w, and {0, 0, -1, 1} says z <= w.
    Vector4 clip[ePlane_Count] = {{0, 0, 1, 0},  {1, 0, 0, 1}, {-1, 0, 0, 1},
                                  {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}};
    // With reversed depth the near limit lies at z = w and the far one at z = 0. The swap keeps
    // each index meaning the same side of the volume.
    if (reversed) std::swap(clip[ePlane_Near], clip[ePlane_Far]);
    // The view volume in the camera's own space (the projection's clip
    // planes, normalised), then moved into the world by the camera's pose.
    Frustum volume;
    // The clamp keeps the loops inside the plane arrays. A count below six drops planes from the
    // end of the table: 5 leaves out the last row, so the volume is open on that side.
    volume.mPlaneCount = std::clamp(mFrustumPlaneCount, 0, int32_t(ePlane_Count));
    for (int32_t i = 0; i < volume.mPlaneCount; ++i) {
        float out[4];
        const float* c = &clip[i].x;
        // Points are row vectors, so testing p * projection against a clip plane equals testing p
        // against projection * plane. Multiplying each matrix row by the clip plane therefore
        // gives the same plane in view space.
        for (int k = 0; k < 4; ++k)
            out[k] = projection.m[k][0] * c[0] + projection.m[k][1] * c[1] + projection.m[k][2] * c[2] +
                     projection.m[k][3] * c[3];
        // Dividing all four parts by the normal's length makes Distance return world units, which
        // the sphere test needs to compare with a radius. A zero normal becomes an all-zero plane,
        // avoiding a division by zero.
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        const float scale = length > 0.0f ? 1.0f / length : 0.0f;
        volume.mPlanes[i] = Plane{Vector3(out[0] * scale, out[1] * scale, out[2] * scale), out[3] * scale};
    }
    volume.Transform(view.Inverse());
    for (int32_t i = 0; i < volume.mPlaneCount; ++i) {
        const Plane& plane = volume.mPlanes[i];
        mFrustumPlanes[i] = Vector4{plane.mNormal.x, plane.mNormal.y, plane.mNormal.z, plane.mD};
    }
    mbFrustumDirty = false;
}

const Vector4* Camera::GetFrustumPlanes() {
    if (mbFrustumDirty) RefreshFrustumPlanes();
    return mFrustumPlanes;
}

// Corners in view space at two distances, four for each: lower left, upper left, upper right,
// lower right. Equal distances select the camera's clip range. For 60 degrees, scale 1 and aspect
// 1.5, distance 10 gives y = 0.4142 * 10 = 4.14 and x = 6.21, with z = -10.
void Camera::GetFrustumCornersView(Vector3 out[8], float a, float b) const {
    if (a == b) {
        a = mNearClip;
        b = mFarClip;
    }
    // With reversed depth the quad at b comes first, so callers must not take the first four
    // corners to be the nearer ones.
    if (UsesReversedDepth()) std::swap(a, b);
    const float t = std::tan(mHFOVScale * mHFOV * kHalfVerticalRadiansPerDegree);
    const float aspect = GetAspectRatio();
    const float distances[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        const float d = distances[i];
        const float y = t * d;
        const float x = y * aspect;
        out[i * 4 + 0] = {-x, -y, -d};
        out[i * 4 + 1] = {-x, y, -d};
        out[i * 4 + 2] = {x, y, -d};
        out[i * 4 + 3] = {x, -y, -d};
    }
}

// Takes the corners of the clip volume back through the inverse of view times projection. Here x
// changes fastest, then y: lower left, lower right, upper left, upper right, which is a different
// order from GetFrustumCornersView.
void Camera::GetFrustumCornersWorld(Vector3 out[8], float a, float b) {
    const bool reversed = UsesReversedDepth();
    Matrix4 projection;
    BuildProjection(projection, a, b, reversed);
    const Matrix4 inverse = (GetViewMatrix() * projection).Inverse();
    // Near lies at depth 1 when reversed, so starting there keeps the quad at a first in both
    // modes.
    const float depths[2] = {reversed ? 1.0f : 0.0f, reversed ? 0.0f : 1.0f};
    int n = 0;
    for (float depth : depths)
        for (float y : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f}) {
                // The inverse yields homogeneous points, so x, y and z still have to be divided by
                // w. A zero w gives the origin and not an infinite value.
                const Vector4 p = Vector4{x, y, depth, 1.0f} * inverse;
                const float w = p.w != 0.0f ? 1.0f / p.w : 0.0f;
                out[n++] = {p.x * w, p.y * w, p.z * w};
            }
}

// ---- pose -------------------------------------------------------------------------

Vector3 Camera::GetWorldForward() { return GetWorldMatrix().GetRow3(2); }

// The pose is stored in rows: 0 to 2 are the axes, with 1 as up and 2 as forward, and 3 is the
// position.
Vector3 Camera::GetWorldUp() { return GetWorldMatrix().GetRow3(1); }

Vector3 Camera::GetWorldPosition() { return GetWorldMatrix().GetRow3(3); }

void Camera::UpdateWorldTransformCache() {
    // Takes only rotation and position from the agent, so the axis rows do not carry its scale.
    // Without an agent the matrix itself is the pose and stays as last written; only the flag is
    // cleared.
    if (mpAgent) {
        const Transform world = Agent::GetGlobalTransform(mpAgent.get());
        mWorldMatrix = RotationAndPosition(world.mRot, world.mTrans);
    }
    mbWorldMatrixDirty = false;
}

// Writes the cache and not the agent. For a camera on a node, the matrix holds only until the next
// OnNodeChanged makes it stale and the node's pose is read again.
void Camera::SetWorldMatrix(const Matrix4& world) {
    mWorldMatrix = world;
    mbWorldMatrixDirty = false;
    mbFrustumDirty = mbViewDirty = true;
}

// The world matrix is now the current one and the view and planes derived from it are not, hence
// the opposite flags.
void Camera::WriteDirectPose(const Quaternion& rotation, const Vector3& position) {
    mWorldMatrix = RotationAndPosition(rotation, position);
    mbWorldMatrixDirty = false;
    mbFrustumDirty = mbViewDirty = true;
}

void Camera::SetWorldTransform(const Transform& world) {
    if (mpAgent && mpAgent->GetNode()) {
        // With a node the agent is moved and the cached matrix is left alone; the node's change
        // notice to OnNodeChanged is what makes it stale.
        mpAgent->GetNode()->SetWorldTransform(world, false);
        return;
    }
    WriteDirectPose(world.mRot, world.mTrans);
}

void Camera::SetWorldPosition(const Vector3& position) {
    if (mpAgent && mpAgent->GetNode()) {
        // The whole transform is read and written back so that the rotation survives the move.
        Transform world = mpAgent->GetNode()->GetGlobalTransform();
        world.mTrans = position;
        mpAgent->GetNode()->SetWorldTransform(world, false);
        return;
    }
    // Only the position row changes; the axes in rows 0 to 2 keep the rotation.
    mWorldMatrix.SetRow3(3, position);
    mbWorldMatrixDirty = false;
    mbFrustumDirty = mbViewDirty = true;
}

void Camera::SetWorldRotation(const Quaternion& rotation) {
    if (mpAgent && mpAgent->GetNode()) {
        Transform world = mpAgent->GetNode()->GetGlobalTransform();
        world.mRot = rotation;
        mpAgent->GetNode()->SetWorldTransform(world, false);
        return;
    }
    // The old position is read from the matrix before WriteDirectPose replaces it.
    WriteDirectPose(rotation, mWorldMatrix.GetRow3(3));
}

void Camera::LookAt(const Vector3& point) {
    if (mpAgent && mpAgent->GetNode()) {
        mpAgent->GetNode()->FacePosition(point);
        return;
    }
    // Without a node the camera stays where it is and only turns, its +Z pointing at the target.
    const Vector3 position = mWorldMatrix.GetRow3(3);
    WriteDirectPose(FacingRotation(point - position), position);
}

void Camera::SetPositionAndTarget(const Vector3& position, const Vector3& target) {
    if (mpAgent && mpAgent->GetNode()) {
        // Moved first, because the direction to face depends on where the node stands.
        SetWorldPosition(position);
        mpAgent->GetNode()->FacePosition(target);
        return;
    }
    WriteDirectPose(FacingRotation(target - position), position);
}

// Gives coordinates along the pose's own axes, where a point ahead has a positive z. This is not
// view space: for an unrotated camera at the origin, (0, 0, 5) stays (0, 0, 5) here but has z = -5
// in the view matrix's space.
Vector3 Camera::ToCameraSpace(const Vector3& world) {
    if (mpAgent && mpAgent->GetNode()) {
        const Transform& pose = mpAgent->GetNode()->GetGlobalTransform();
        // The conjugate of a unit rotation is its inverse, so this takes off the position and then
        // the rotation, the opposite order to FromCameraSpace.
        return (world - pose.mTrans) * pose.mRot.Conjugate();
    }
    // Without an agent the world matrix is the pose: rows 0..2 the axes.
    const Vector3 d = world - mWorldMatrix.GetRow3(3);
    return {Dot(d, mWorldMatrix.GetRow3(0)), Dot(d, mWorldMatrix.GetRow3(1)),
            Dot(d, mWorldMatrix.GetRow3(2))};
}

// The way back from ToCameraSpace. For an unrotated pose at (1, 2, 3), local (3, 0, 5) becomes
// world (4, 2, 8).
Vector3 Camera::FromCameraSpace(const Vector3& local) {
    if (mpAgent && mpAgent->GetNode()) {
        const Transform& pose = mpAgent->GetNode()->GetGlobalTransform();
        return local * pose.mRot + pose.mTrans;
    }
    return local * mWorldMatrix;
}

// ---- visibility -------------------------------------------------------------------

namespace {

// A true signed distance, positive inside, because RefreshFrustumPlanes stores unit normals.
float Distance(const Vector4& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

void PlacedCorners(Vector3 out[8], const BoundingBox& box, const Transform& xf, const Vector3& scale) {
    Matrix4 w;
    MatrixScaleRotationTranslation(w, scale, xf.mRot, xf.mTrans);
    box.GetTransformedCorners(out, w);
}

}  // namespace

// Rejects a box only when all eight corners lie on or behind the same plane. A large box beside a
// frustum edge can pass while being outside, but a box that reaches into the view is not rejected.
// With "Cull Objects" off every box passes; the other visibility tests do not look at that switch.
bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& xf, const Vector3& scale) {
    if (!mbCullObjects) return true;
    const Vector4* planes = GetFrustumPlanes();
    Vector3 corners[8];
    PlacedCorners(corners, box, xf, scale);
    for (int32_t i = 0; i < mFrustumPlaneCount; ++i) {
        bool anyInside = false;
        for (const Vector3& corner : corners)
            if (Distance(planes[i], corner) > 0.0f) {
                anyInside = true;
                break;
            }
        if (!anyInside) return false;
    }
    return true;
}

bool Camera::IsSphereVisible(const Sphere& sphere, const Transform& xf, const Vector3& scale) {
    const Vector4* planes = GetFrustumPlanes();
    const Vector3 centre = sphere.mCenter * xf.mRot + xf.mTrans;
    // The largest axis scale is used so that the sphere still covers an unevenly scaled object.
    // Radius 2 with scale (1, 3, 1) becomes 6: a centre 5 behind a plane is kept, one 7 behind is
    // rejected.
    const float radius = sphere.mRadius * std::max({scale.x, scale.y, scale.z});
    for (int32_t i = 0; i < mFrustumPlaneCount; ++i)
        if (Distance(planes[i], centre) < -radius) return false;
    return true;
}

// Stricter than IsBoxVisible: one corner behind any plane fails the box. A corner exactly on a
// plane counts as inside here, while there it does not help the box pass.
bool Camera::IsBoxInside(const BoundingBox& box, const Transform& xf, const Vector3& scale) {
    const Vector4* planes = GetFrustumPlanes();
    Vector3 corners[8];
    PlacedCorners(corners, box, xf, scale);
    for (int32_t i = 0; i < mFrustumPlaneCount; ++i)
        for (const Vector3& corner : corners)
            if (Distance(planes[i], corner) < 0.0f) return false;
    return true;
}

bool Camera::IsPointVisible(const Vector3& point) {
    // Without planes nothing can reject the point, so the cached planes need not be refreshed.
    if (mFrustumPlaneCount == 0) return true;
    const Vector4* planes = GetFrustumPlanes();
    // The comparison in the loop is written negated so that a NaN distance also counts as not
    // visible.
    for (int32_t i = 0; i < mFrustumPlaneCount; ++i)
        if (!(Distance(planes[i], point) >= 0.0f)) return false;
    return true;
}

bool Camera::IsAgentExcluded(Symbol name) const {
    // An empty name is never excluded, even if the set contains one.
    return !name.IsEmpty() && mExcludedAgents.count(name) != 0;
}

// ---- scene relations ----------------------------------------------------------------

void Camera::SetCameraPush(bool push) {
    if (mbPushed == push) return;
    // Recorded even when there is no scene to tell, so an unbound camera remembers the state
    // without touching a scene's stack.
    mbPushed = push;
    if (!mpScene || !mbBound) return;
    if (push)
        SceneCameras::PushCamera(mpScene, this);
    else
        SceneCameras::PopCamera(mpScene, this);
}

void Camera::SetActiveInScene(Scene& scene, bool active) {
    if (active) {
        // The kit comes first because its callbacks can change the colour values. On a first
        // activation mbActiveInScene is still false, so those handlers only store them, and the
        // three calls below hand the final values to the scene.
        ApplyLensKit();
        SceneCameras::SetFXColorActive(&scene, mFXColorActive);
        SceneCameras::SetFXColorOpacity(&scene, mFXColorOpacity);
        SceneCameras::SetFXColor(&scene, mFXColor);
    }
    // From here on the colour handlers pass changes straight to the scene. Deactivating only
    // lowers the flag; the scene keeps the colours it was last given.
    mbActiveInScene = active;
}

void Camera::MakeSceneCamera() {
    if (mpAgent && mpScene) SceneCameras::ActivateCamera(mpScene, this);
}

void Camera::SetLensKitApplier(LensKitFunction applier) { gLensKitApplier = applier; }
void Camera::SetLensKitEnabled(bool enabled) { gLensKitEnabled = enabled; }
bool Camera::IsLensKitEnabled() { return gLensKitEnabled; }

// Lets the applier work on the agent's properties, then runs every callback so that the members
// pick up the result. Returns false when kits are switched off, or whatever the applier returned;
// a camera without an agent counts as done.
bool Camera::ApplyLensKit() {
    if (!IsLensKitEnabled()) return false;
    if (mbApplyingLensKit || !mpAgent) return true;
    PropertySet* props = mpAgent->mhAgentProps.GetObject();
    const bool result = gLensKitApplier ? gLensKitApplier(this, props) : true;
    // CallAllCallbacks runs every callback of this camera, and one that led back here would start
    // the whole round again. With the flag up, such an inner call returns true at once.
    mbApplyingLensKit = true;
    if (props) props->CallAllCallbacks(this);
    mbApplyingLensKit = false;
    return result;
}

// ---- effects ------------------------------------------------------------------------

void Camera::GetDOFParameters(float& far, float& near, float& farRamp, float& nearRamp, float& farMax,
                              float& nearMax, float& debug, float& coverageBoost) const {
    // In each pair far comes before near. All eight outputs are floats, so a caller that mixes up
    // the order still compiles.
    far = mDOFFar;
    near = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
    farMax = mDOFFarMax;
    nearMax = mDOFNearMax;
    debug = mDOFDebug;
    coverageBoost = mDOFCoverageBoost;
}

void Camera::ClearDelayMotionBlur() {
    if (!mbFXDelayMotionBlur) return;
    // The key is cleared when there is one, and its callback brings the member into line. Clearing
    // the member alone would last only until the next CallAllCallbacks put the key's true back.
    PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
    if (props)
        props->SetKeyValue(Symbol("FX Delay Motion Blur"), false);
    else
        mbFXDelayMotionBlur = false;
}

void Camera::OnBokehPatternTexture(const Handle<K7Texture>& texture) {
    if (!(texture == mhBokehPatternTexture)) mhBokehPatternTexture = texture;
}

void Camera::OnMaxBokehBufferAmount(float value) {
    // Limits the value to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. A NaN passes std::min but
    // fails the test below, so it ends up as 0.
    value = std::min(value, 1.0f);
    mMaxBokehBufferVertexAmount = value > 0.0f ? value : 0.0f;
}

void Camera::OnFXColorEnabled(bool on) {
    if (mFXColorActive == on) return;
    mFXColorActive = on;
    // Only the active camera's colour belongs in the scene. An inactive one just stores it, and
    // SetActiveInScene sends it later.
    if (mbActiveInScene && mpScene) SceneCameras::SetFXColorActive(mpScene, on);
}

void Camera::OnFXColorTint(const Color& tint) {
    if (mFXColor == tint) return;
    mFXColor = tint;
    if (mbActiveInScene && mpScene) SceneCameras::SetFXColor(mpScene, tint);
}

void Camera::OnFXColorOpacity(float opacity) {
    if (SameValue(mFXColorOpacity, opacity)) return;
    mFXColorOpacity = opacity;
    if (mbActiveInScene && mpScene) SceneCameras::SetFXColorOpacity(mpScene, opacity);
}

void Camera::OnFXRadialBlurIntensity(float value) { mFXRadialBlurIntensity = Clamp(value, 0.0f, 2.0f); }

void Camera::OnFXRadialBlurInRadius(float value) {
    value = Clamp(value, 0.0f, 1.0f);
    // The inner radius must stay strictly below the outer one; a value that would break this is
    // dropped and the old radius kept. The outcome therefore depends on the order of calls: to
    // move both outward past the old outer radius, set the outer one first.
    if (value < mFXRadialBlurOuterRadius) mFXRadialBlurInnerRadius = value;
}

void Camera::OnFXRadialBlurOutRadius(float value) {
    value = Clamp(value, 0.0f, 1.0f);
    // The matching rule from the other side: with an inner radius of 0.5, an outer value of 0.4 or
    // 0.5 is ignored.
    if (value > mFXRadialBlurInnerRadius) mFXRadialBlurOuterRadius = value;
}

void Camera::OnFXRadialBlurTintIntensity(float value) {
    mFXRadialBlurTintIntensity = Clamp(value, 0.0f, 2.0f);
}

// ---- audio overrides ----------------------------------------------------------------

void Camera::SetAudioListenerOverride(const String& name) {
    mAudioListenerOverride = name.empty() ? Symbol() : Symbol(name.c_str());
    // The cached agent belongs to the old name. Left in place, FindAudioAgent would return it
    // without looking at the new one.
    mpAudioListenerAgent = WeakPtr<Agent>();
}

void Camera::SetAudioReverbOverride(const HandleBase& reverb) {
    if (!(reverb == mhAudioReverbOverride)) mhAudioReverbOverride = reverb;
}

void Camera::SetAudioPlayerOriginOverride(const String& name) {
    mAudioPlayerOriginOverride = name.empty() ? Symbol() : Symbol(name.c_str());
    mpAudioPlayerOriginAgent = WeakPtr<Agent>();
}

// Resolves an override name to an agent through the given cache. An empty name means no override
// and gives null. A live cached agent is returned without a search; once it is gone, the name is
// looked up again in the scene of the camera's agent.
Agent* Camera::FindAudioAgent(Symbol name, WeakPtr<Agent>& cache) {
    if (name.IsEmpty()) return nullptr;
    if (Agent* cached = cache.Get()) return cached;
    if (!mpAgent || !mpAgent->GetScene()) return nullptr;
    Scene::AgentInfo* info = mpAgent->GetScene()->FindAgentInfo(name);
    Agent* found = info ? info->mpAgent.get() : nullptr;
    // A failed search stores null, so the next call tries again and finds an agent that joined the
    // scene in the meantime.
    cache = found;
    return found;
}

Agent* Camera::GetAudioListenerAgent() {
    return FindAudioAgent(mAudioListenerOverride, mpAudioListenerAgent);
}

Agent* Camera::GetAudioPlayerOriginAgent() {
    return FindAudioAgent(mAudioPlayerOriginOverride, mpAudioPlayerOriginAgent);
}

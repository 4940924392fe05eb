// NavCam: the navigation camera, the agent module of camera agents that
// inherit both "module_nav_cam.prop" and "module_camera.prop". Each frame it
// works out where its camera should stand and look in one of eight modes
// (look at a target, orbit it, follow a navigation animation by time or by
// framing the target, a position stored in the scene, a conversation shot),
// eases towards that pose and settles. It never writes the node itself: it is
// an animation of two values played on its agent (a mover pose and the
// "Field of View" property) under an internal controller. Every navigation
// camera is in one engine-wide list.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/scriptapi/luacamera.h"

class Camera;
class ChoreAgentInst;
class PlaybackController;
class ResourceConcreteLocation;
template <class T>
class SingleValue;
template <class T>
class SingleContributionValue;

// The module file's keys, fixed by their values, in file order. The six the
// camera script functions write are theirs.
namespace NavCamKeys {
inline constexpr const char* kModuleFile = "module_nav_cam.prop";
inline constexpr Symbol kMode = LuaCamera::NavCamKeys::kMode;
inline constexpr Symbol kHome = LuaCamera::NavCamKeys::kHome;
inline constexpr Symbol kHorizontalTrigger{uint64_t(0xE5ECA20787C91254ull)};
inline constexpr Symbol kVerticalTrigger{uint64_t(0x24EF09F0CFDDE4C9ull)};
inline constexpr Symbol kTarget = LuaCamera::NavCamKeys::kTarget;
inline constexpr Symbol kTargetNode{uint64_t(0xB6787323073A8F52ull)};
inline constexpr Symbol kTargetOffset = LuaCamera::NavCamKeys::kTargetOffset;
inline constexpr Symbol kOrbitPosition{uint64_t(0xAFB61D19AF573C91ull)};
inline constexpr Symbol kOrbitMin{uint64_t(0x259B5211ABA6D176ull)};
inline constexpr Symbol kOrbitMax{uint64_t(0xFC9E5B885D0FF764ull)};
inline constexpr Symbol kAnimation = LuaCamera::NavCamKeys::kChore;
inline constexpr Symbol kAnimationTime{uint64_t(0xD7D01CB51C3881BAull)};
inline constexpr Symbol kAnimationMinTime{uint64_t(0xC93789CA78362EAEull)};
inline constexpr Symbol kAnimationMaxTime{uint64_t(0xDA910B43C52642BDull)};
inline constexpr Symbol kDampening{uint64_t(0x7CE6D78BE5877146ull)};
inline constexpr Symbol kFrozen{uint64_t(0xB25CE12AD91B6E48ull)};
inline constexpr Symbol kNameList{uint64_t(0x320212A183D86C39ull)};
inline constexpr Symbol kResetOnActivate = LuaCamera::NavCamKeys::kResetOnActivate;
inline constexpr Symbol kOrbitRelative{uint64_t(0x7D4D02DFBA0B66B3ull)};
inline constexpr Symbol kConversationAgent{uint64_t(0xAF22C0C1BB3AE257ull)};
inline constexpr Symbol kConversationDistance{uint64_t(0x880557037FFD0ED3ull)};
inline constexpr Symbol kIgnoreActiveCamera{uint64_t(0x0DB116CA409E8F29ull)};
}  // namespace NavCamKeys

// Main thread only. Object data of the camera agent's node under the empty
// name; its elements come from the "NavCam" pool.
class NavCam : public Animation, public ListNode<NavCam, 0> {
public:
    using NavCamList = LinkedList<NavCam, 0>;

    QV_ENUM_WRAPPER(EnumMode);
    enum : int32_t {
        eNone = 1,
        eLookAt = 2,
        eOrbit = 3,
        eAnimation_Track = 4,
        eAnimation_Time = 5,
        eAnimation_Pos_ProceduralLookAt = 6,
        eScenePosition = 7,
        eDynamicConversationCamera = 8,
    };
    // mOrbitFlags.
    enum : int32_t { eOrbitMinKnown = 0x1, eOrbitMaxKnown = 0x2, eOrbitPositionApplied = 0x4 };
    static constexpr int32_t kControllerPriority = -1000;
    static constexpr const char* kControllerSuffix = " - Internal NavCam controller";

    // Joins the end of the list; the pose and field-of-view values are made.
    NavCam();
    // Every member shared or copied (the controller held once more); the copy
    // joins no list, owns neither value and keeps no chore instance.
    NavCam(const NavCam& other);
    NavCam& operator=(const NavCam&) = delete;
    ~NavCam() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObject() override { return this; }

    QV_POOLED_ALLOCATION();

    static NavCamList& GetList();
    static NavCam* FindForAgent(Agent* agent);

    // ---- the module ---------------------------------------------------------

    // Writes (or merges) "module_nav_cam.prop" with its keys' defaults at the
    // location.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // An agent inheriting the module file and "module_camera.prop" gets one
    // (with its mover and animation manager), at the front of its node's
    // object data.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Binds the agent (null unbinds): the key callbacks, the internal
    // controller, the values played on the agent.
    void SetAgent(Agent* agent);
    // `Nav Cam Animation`: the navigation animation, or the animation a
    // navigation chore gives the camera agent.
    void SetNavCamAnim(AnimOrChore anim);
    // The agent's own camera, else the active camera of the target's scene.
    Camera* GetCamera() const;

    // ---- the frame ----------------------------------------------------------

    // Every camera, oldest first (frame slot "6.15").
    static void UpdateAll();
    void Update();
    // CameraSettle: the reset request, and at once an update when it is set.
    void Settle(bool settle);
    // Every camera snaps at its next update; the next frame is not drawn.
    static void ResetAll();
    // The navigation animation's time that frames the point best.
    float FindTrackTime(const Vector3& target);
    // The mode key's value type, for the camera script functions.
    static MetaClassDescription* GetModeDescription();

    // ---- the key setters ------------------------------------------------------

    void SetMode(EnumMode mode) { mMode = mode; }
    void SetHomePos(const Vector3& home) { mHomePos = home; }
    void SetHorizontalTrigger(float value) { mHorizontalTriggerPercentage = value; }
    void SetVerticalTrigger(float value) { mVerticalTriggerPercentage = value; }
    void SetTargetName(String name);
    void SetTargetNodeName(String name);
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    // Clamped into the limits once both are known; parked until then.
    void SetOrbitPos(Polar& position);
    void SetOrbitMin(Polar& limit);
    void SetOrbitMax(Polar& limit);
    void SetAnimationTime(float time);
    void SetMinAnimationTime(float time) { mMinAnimationTime = time; }
    void SetMaxAnimationTime(float time) { mMaxAnimationTime = time; }
    void SetDampenValue(float value) { mDampenValue = value; }
    void SetFrozen(bool frozen) { mbFrozen = frozen; }
    void SetNameList(DCArray<String>& names) { mNameList = names; }
    void SetResetOnActivate(const bool& reset) { mbResetOnActivate = mbResetPending = reset; }
    void SetOrbitRelative(bool relative) { mbOrbitRelative = relative; }
    void SetConversationAgent(String name) { mConversationAgentName = name; }
    void SetConversationDistance(float distance) { mConversationDistance = distance; }
    void SetIgnoreActiveCamera(bool ignore) { mbIgnoreActiveCamera = ignore; }

    // Fills the frame slot, the set-up routine, the module-file writer and
    // the seams the navigation camera answers.
    static void Install();

    Ptr<Agent> mpAgent;
    EnumMode mMode{eLookAt};
    Vector3 mHomePos;
    bool mbTargetResolved = false;
    String mTargetName;
    String mTargetNodeName;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    Camera* mpCamera = nullptr;  // not owned
    Ptr<PlaybackController> mpController;
    SingleValue<Transform>* mpTransformValue = nullptr;    // owned by the value list
    SingleContributionValue<float>* mpFOVValue = nullptr;  // owned by the value list
    DCArray<String> mNameList;                             // kept from its key; nothing reads it
    bool mbIgnoreActiveCamera = false;
    bool mbResetOnActivate = true;
    bool mbResetPending = true;
    bool mbMoving = false;
    AnimOrChore mhNavCamAnim;
    Animation* mpNavAnimation = nullptr;  // the resolved navigation animation; not owned
    float mAnimationTime = 0.0f;
    float mMinAnimationTime = 0.0f;
    float mMaxAnimationTime = 1000.0f;
    AnimationValueInterfaceBase* mpAnimTransformValue = nullptr;  // not owned
    AnimationValueInterfaceBase* mpAnimFOVValue = nullptr;        // not owned
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    bool mbFrozen = false;
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    Polar mOrbitPos{1.0f, 0.0f, 0.0f};
    Polar mOrbitMax{1.0f, 0.0f, 0.0f};
    Polar mOrbitMin{1.0f, 0.0f, 0.0f};
    bool mbOrbitRelative = false;
    String mConversationAgentName;
    float mConversationDistance = 2.0f;
    int32_t mOrbitFlags = 0;
    Polar mPendingOrbitPos{1.0f, 0.0f, 0.0f};

private:
    // The orbit position rule: clamped into both limits, or parked.
    void ApplyOrbitPos(const Polar& position);
    // The aim point of the target (the origin without one).
    Vector3 GetTargetPoint();
    // The world rotation that faces the point from the position, as the
    // camera node would turn to it there.
    Quaternion FaceFrom(const Vector3& position, const Vector3& point) const;
    void DropNavChore();
    void WriteAnimationTimeKey();
    bool IsActiveCameraOfItsScene(Camera* camera) const;

    // The agent instance a navigation chore plays on the camera agent (owned).
    ChoreAgentInst* mpNavChoreInst = nullptr;
    bool mbOwnsValues = true;
    bool mbListed = false;
};

// New and Delete through the "NavCam" pool; Construct, CopyConstruct and
// Destroy in place.
struct NavCamTypeFunctions {
    static const MetaTypeFunctions kTable;
};

QV_META_TYPE_NAME(NavCam, "class NavCam");
QV_META_DECLARE_TYPE(NavCam);
QV_ENUM_WRAPPER_META(NavCam::EnumMode, "struct NavCam::EnumMode");

// Style idle transitions ("trans"): a resource placed as a track on an agent
// inside a chore. While the chore plays, its run-time instance publishes the
// "<guide>:..." agent keys, lets the chore's values of the same names drive
// them and the contributions of the idles being left and entered, rewrites
// the chore's transition keys from its style idle track, and asks the
// agent's style idle manager to start and end transitions as the transition
// key changes.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/properties/propertyset.h"

class Agent;
class AnimationValueInterfaceBase;
class ChoreAgentInst;
class MetaClassDescription;
class MetaMemberDescription;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class StyleIdleManager;
struct SyncValue;

namespace StyleIdleTransitionKeys {
inline constexpr const char* kModuleFile = "module_style_idle_transitions.prop";
inline constexpr const char* kIncomingContribution = "Incoming Contribution";
inline constexpr const char* kOutgoingContribution = "Outgoing Contribution";
inline constexpr const char* kTransition = "Transition";
inline constexpr const char* kOwningAgent = "Owning Agent";
inline constexpr const char* kStyleGuideType = "Style Guide Type";
inline constexpr const char* kStartMarker = ":Start Transition";
inline constexpr const char* kEndMarker = ":End Transition";
// The reset value: no idle left, none entered, the end marker.
inline constexpr const char* kResetValue = "::End Transition";
inline constexpr const char* kBaseTransitionTime = "Style Idle Base Transition Time";
}  // namespace StyleIdleTransitionKeys

class StyleIdleTransitionsRes {
public:
    StyleIdleTransitionsRes() = default;
    virtual ~StyleIdleTransitionsRes() = default;

    // Attaches the run-time instance to the track's controller; false when
    // the chore agent instance has no agent.
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
    // The float preference "Style Idle Base Transition Time", 0.5 without.
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // "module_style_idle_transitions.prop" with the bare key names.
    static void CreateStyleIdleTransitionsModuleProps(ResourceConcreteLocation* location);
    // The module writer (engine start).
    static void Install();

    // "<guide>:<suffix>".
    String MakeKeyName(const String& suffix) const;

    String mGuideName;
    String mOwningAgent;  // never stored, never read here
};

// Object data of the track's controller under the empty name. Main thread only.
// Described (never stored through its pointers): the resource, the manager
// and the property set as `Ptr<PtrBase>`, the contributions, the transition
// state and value, the drivers and the chore agent instance.
class StyleIdleTransitionsResInst {
public:
    StyleIdleTransitionsResInst() = default;
    explicit StyleIdleTransitionsResInst(StyleIdleTransitionsRes* res) : mpRes(res) {}
    // Every value as it is and one more reference to the controller; a copy
    // takes none of the source's callbacks, is registered with no manager
    // and frees none of the drivers it shares with the source.
    StyleIdleTransitionsResInst(const StyleIdleTransitionsResInst& other);
    StyleIdleTransitionsResInst& operator=(const StyleIdleTransitionsResInst&) = delete;
    // Detaches first, then lets go of the resource, the controller and the
    // property set.
    virtual ~StyleIdleTransitionsResInst();

    // Cuts a value at its first three colons: every piece but the last is
    // the text between two cuts, the last keeps its leading colon; a value
    // without colons is one piece.
    static std::vector<String> SplitTransitionString(const String& value);

    void OnTransitionChanged(const String& value);
    // The contribution keys' callbacks.
    void SetIncomingContribution(float value) { mIncomingContribution = value; }
    void SetOutgoingContribution(float value) { mOutgoingContribution = value; }
    void OnControllerStopped(PlaybackController* controller);

    void SetStyleIdleManager(StyleIdleManager* manager) {
        mpStyleIdleManager = manager;
        mBorrowed &= uint8_t(~kBorrowedManager);
    }
    StyleIdleManager* GetStyleIdleManager() const { return mpStyleIdleManager; }
    void ClearStyleIdleManager() { mpStyleIdleManager = nullptr; }

    void SetPropertySet(PropertySet* props);
    // Specified with no engine user named.
    void ClearPropertySet();
    void BindProperties();
    void UnbindProperties();

    void SetIncomingController(PlaybackController* controller, float contribution);
    void SetOutgoingController(PlaybackController* controller);
    void SetIncomingDriver(SyncValue* driver);
    void SetOutgoingDriver(SyncValue* driver);
    void DropController(PlaybackController* controller);
    // While a transition is active: mTransition up to its first colon.
    String GetTransitionSource() const;

    void Detach();
    void ReleaseDrivers();
    void FindStyleIdleTrack();
    void RegenerateTransitionKeys(AnimationValueInterfaceBase* transitionValue);
    // The resource's key name of the suffix; empty without a resource.
    String MakeKeyName(String suffix) const;
    // The slot key the manager files the instance under.
    Symbol GetSlot() const;

    StyleIdleTransitionsRes* mpRes = nullptr;
    StyleIdleManager* mpStyleIdleManager = nullptr;
    float mIncomingContribution = 0.0f;
    float mOutgoingContribution = 1.0f;
    String mTransition;
    bool mbTransitionActive = false;
    String mSpareText;  // held and copied; nothing here reads it
    Ptr<PropertySet> mpProps;
    SyncValue* mpIncomingDriver = nullptr;
    SyncValue* mpOutgoingDriver = nullptr;
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    KeyframedValue<String>* mpStyleIdleTrack = nullptr;
    KeyframedValue<String>* mpTransitionTrack = nullptr;
    Ptr<PlaybackController> mpController;

private:
    // What a copy shares with its source without owning it: the manager's
    // link (registered nowhere) and the drivers, until it is given its own.
    enum : uint8_t { kBorrowedManager = 1, kBorrowedIncoming = 2, kBorrowedOutgoing = 4 };
    uint8_t mBorrowed = 0;

    void RemoveCallbacks(PropertySet* props);
    void AddCallbacks(PropertySet* props);
    // The name a transition's idles are looked up by: the actor the chore
    // agent stands for when it names one, else the agent's own name.
    String OwnerName() const;
};

// Instances are owned by their controller's object data.
inline void PtrModifyRefCount(StyleIdleTransitionsResInst*, int) {}

QV_META_TYPE_NAME(StyleIdleTransitionsRes, "class StyleIdleTransitionsRes");
QV_META_DECLARE_TYPE(StyleIdleTransitionsRes);
QV_META_TYPE_NAME(StyleIdleTransitionsResInst, "class StyleIdleTransitionsResInst");
QV_META_DECLARE_TYPE(StyleIdleTransitionsResInst);
// The plain pointers of the instance's description (the driver is the
// chore agent instance's sync value; both names are chore/choreinst.h's).
QV_META_DECLARE_TYPE(SyncValue*);
QV_META_DECLARE_TYPE(ChoreAgentInst*);
QV_DECLARE_HANDLES(StyleIdleTransitionsRes);
QV_DECLARE_CONTAINER(DCArray<Ptr<StyleIdleTransitionsResInst>>);
QV_DECLARE_CONTAINER(Map<Symbol, Ptr<StyleIdleTransitionsResInst>>);
QV_DECLARE_CONTAINER(Map<Symbol, DCArray<Ptr<StyleIdleTransitionsResInst>>>);

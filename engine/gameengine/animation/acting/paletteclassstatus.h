// Palette class statuses: the older style-idle path's players. A status plays
// one palette group of a class (or one animation or chore given directly) on
// one of an agent's style slots 1 to 4 through a controller it owns, and
// cross-fades from the status that played on the slot before it. A new
// request never replaces the playing status in place: the new status starts
// above it, fades in over it, and only then tells it to fade out. The
// monitor, made at engine start, deletes the statuses that have ended.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/handles/resourcemeta.h"

class Agent;
class PlaybackController;
class Style;
class StyleGuide;

// Main thread only.
class ActingPaletteClass::PaletteClassStatus : public Periodic {
public:
    enum : int32_t { eStatePending = 1, eStateFadingIn = 2, eStatePlaying = 3, eStateFadingOut = 4, eStateDetached = 5 };
    enum : int32_t { eSourcePaletteClass = 1, eSourceAnimOrChore = 2 };

    PaletteClassStatus();
    // `flag` is the caller's; it is kept and nothing reads it.
    explicit PaletteClassStatus(bool flag);
    // Tells mFinishedCallbacks, then detaches.
    ~PaletteClassStatus() override;

    void Update() override;
    void Start();
    // A fade below -0.999999 and above -1.000001 asks for the group's time.
    void StopWithFade(float fadeTime);
    // The settling step on its own: the predecessor fades out, state 3.
    void Settle();
    void Finish();
    void Detach();
    // The predecessor finished or went: the priority returns to -600.
    void OnPreviousFinished(PaletteClassStatus* previous);
    void OnControllerStopped(PlaybackController* controller);

    ActingPaletteGroup* GetGroup() const;

    WeakPtr<Agent> mpAgent;
    ActingPaletteClass* mpPaletteClass = nullptr;
    int32_t mPaletteGroupID = -1;
    Ptr<PlaybackController> mpController;
    PaletteClassStatus* mpPrevStatus = nullptr;
    int32_t mOwnerID = -1;
    int32_t mState = 0;
    int32_t mPriority = -600;
    Handle<StyleGuide> mhStyleGuide;
    AnimOrChore mAnimOrChore;
    int32_t mSourceKind = eSourcePaletteClass;
    bool mbFlag = false;
    // Called with the status (a PaletteClassStatus*) when it finishes, is
    // stopped without a controller, or is destroyed.
    CallbackList mFinishedCallbacks;
};

// Deletes the ended statuses once per frame; it updates after every status.
class ActingPaletteClass::PaletteClassMonitor : public Periodic {
public:
    void Update() override;
};

namespace Acting {

using PaletteClassStatus = ActingPaletteClass::PaletteClassStatus;

// Plays the class's group (-1: its default group; an id the class does not
// have plays the default group too) on slot 1..4; a null class stops the
// slot. False only when the same class and group already play there.
bool PlayPaletteClass(int32_t slot, Style* style, const Handle<StyleGuide>& guide,
                      ActingPaletteClass* paletteClass, bool flag, int32_t groupID, int32_t ownerID);
// The same for an animation or chore; an empty one stops the slot. False
// when the slot's current status plays a different animation or chore.
bool PlayAnimOrChore(int32_t slot, Style* style, const AnimOrChore& idle, bool flag, int32_t ownerID);
// The slot's last status for the style's agent key, or null.
PaletteClassStatus* FindCurrentStatus(int32_t slot, const Style* style);
PaletteClassStatus* FindCurrentStatus(int32_t slot, const String& agentKey);
// The agent key's statuses of the slot in creation order (empty when none).
// Test double's entry: the engine never calls this; tests read a slot's statuses.
std::vector<PaletteClassStatus*> GetStatuses(int32_t slot, const String& agentKey);
// Whether the slot's array for the key exists (keys are never erased).
// Test double's entry: the engine never calls this; tests check that a key's array stays.
bool HasStatusKey(int32_t slot, const String& agentKey);
// Ends every status the dialog run `ownerID` asked for at once (their
// controllers fade out by themselves), then purges.
void StopStatusesOfOwner(int32_t ownerID);
void PurgeStoppedStatuses();
// Deletes every status; the keys stay with empty arrays.
void DeleteAllStatuses();
// Advances each status's controller by the step (its own advance, the step
// as both the game and the real delta), then updates it.
// Specified with no engine user named.
void StepAllStatuses(float step);
float GetPaletteTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to);
// Null when neither the animation nor the chore loads.
Ptr<PlaybackController> CreatePaletteController(const AnimOrChore& idle, int32_t priority, Agent* agent,
                                                const Handle<StyleGuide>& guide, float fadeInTime,
                                                bool easeInOut);
// A palette class that goes takes its statuses with it (its destructor).
void ForgetPaletteClass(ActingPaletteClass* paletteClass);
// The monitor (made once), the scene teardown chain and the shutdown slot.
void InstallPaletteClassStatuses();
// The monitor alone, made when absent (engine start and tests).
void CreatePaletteClassMonitor();
// Test double's entry: the engine never calls this; tests tear the monitor down after a case.
void DestroyPaletteClassMonitor();

}  // namespace Acting

// The registry's arrays own their statuses: the pointers count nothing.
inline void PtrModifyRefCount(ActingPaletteClass::PaletteClassStatus*, int) {}

template <>
struct MetaTypeName<ActingPaletteClass::PaletteClassStatus>
    : MetaNestedTypeName<"class", ActingPaletteClass, "PaletteClassStatus"> {};
QV_DECLARE_CONTAINER(DCArray<Ptr<ActingPaletteClass::PaletteClassStatus>>);
QV_DECLARE_CONTAINER(Map<String, DCArray<Ptr<ActingPaletteClass::PaletteClassStatus>>>);

// Palette class statuses: the per-slot registry, the cross-fading status
// chain, the controllers they play, and their installation in the engine.
#include "gameengine/animation/acting/paletteclassstatus.h"

#include <algorithm>
#include <map>

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

using PC = PlaybackController;
using Status = ActingPaletteClass::PaletteClassStatus;
namespace K = StyleIdleKeys;

namespace {

constexpr int32_t kSlots = 4;
// Seconds given to a predecessor once its successor no longer needs it: the newcomer covers it by
// then, so the fade can be very short.
constexpr float kSettleFade = 0.01f;
// Keeps a requested fade of 0 above zero, so that an instant change still passes through the
// fading-in state and settles by the usual contribution test.
constexpr float kMinimumFade = 0.00001f;

// One map per slot 1..4: agent key -> that agent's statuses in creation
// order, owned by the registry (the pointers count nothing); the last is the
// slot's current one. Keys are never erased.
using StatusArray = DCArray<Ptr<Status>>;
using SlotMap = Map<String, StatusArray>;
SlotMap gSlots[kSlots];

// Copies the bare pointers so a caller can walk them while the array changes. Detaching a status
// does not delete it, so the copy stays usable until a purge or another deletion runs.
std::vector<Status*> StatusesOf(const StatusArray& statuses) {
    std::vector<Status*> out;
    out.reserve(size_t(statuses.GetSize()));
    for (const Ptr<Status>& status : statuses)
        out.push_back(status.get());
    return out;
}

// Kept for the process: the per-frame list may be gone before static
// destructors would run.
ActingPaletteClass::PaletteClassMonitor* gMonitor = nullptr;
EngineStepFunction gPreviousShutdown = nullptr;

bool ValidSlot(int32_t slot) { return slot >= 1 && slot <= kSlots; }

bool IsUnset(float value) { return value >= -1.000001f && value <= -0.999999f; }

// The value starts as the fallback, so a lookup that writes nothing returns the fallback.
float FloatPreference(Symbol key, float fallback) {
    float value = fallback;
    ActingPreferences::GetFloatPreference(key, value);
    return value;
}

// False when there are no preferences or the key is not found, which selects the rising priorities
// in AppendStatus.
bool LowerPreviousPriority() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    bool value = false;
    return prefs && prefs->GetKeyValue<bool>(ActingPreferences::kLowerPreviousPalettePriority, value,
                                             PropertySet::eSearch_Parents) &&
           value;
}

Symbol ResourceName(const AnimOrChore& idle) { return idle.GetObjectName(); }

// With the preference absent, -1 goes on to StopWithFade, which then takes the fade time from the
// status's own group.
void StopCurrent(Status* current) {
    if (current) current->StopWithFade(FloatPreference(ActingPreferences::kPaletteStopFadeTime, -1.0f));
}

// Steps 4 to 9 of a play request, shared by both sources.
void AppendStatus(int32_t slot, Style* style, Status* current, Status* status) {
    gSlots[slot - 1][style->GetAgentKey()].PushBack(Ptr<Status>(status));
    status->mpAgent = style->GetAgent();
    // A detached status can still be last in its array until the next purge, so it is turned away
    // here rather than linked as a predecessor.
    status->mpPrevStatus = current && current->mState != Status::eStateDetached ? current : nullptr;
    status->mState = Status::eStatePending;
    Status* previous = status->mpPrevStatus;
    const bool lower = LowerPreviousPriority();
    // Normally the newcomer goes one above its predecessor: over a status at kIdlePriority it gets
    // kIdlePriority + 1, and returns to kIdlePriority when that one finishes. Slot 1 ignores the
    // lowering preference; in the other slots the preference makes the newcomer start at
    // kIdlePriority itself.
    status->mPriority = !previous || (slot != 1 && lower) ? K::kIdlePriority : previous->mPriority + 1;
    // Starts the status right away, so its fields must be filled in before this point. The call
    // can also end the predecessor and clear mpPrevStatus, which is why the code below uses the
    // local pointer.
    status->Update();
    // Only the previous status was pushed down, and it may have ended on its
    // own in the update; it is still in its array until the next purge.
    if (previous && slot == 2 && lower) {
        previous->mPriority = K::kIdlePriority - 1;
        if (previous->mpController) previous->mpController->SetPriority(K::kIdlePriority - 1);
    }
}

// StopWithFade may have ended the status already; finishing it again would call its listeners a
// second time.
void FinishSteps(Status* status) {
    if (status->mState != Status::eStateDetached) status->Finish();
}

}  // namespace

// ---------------------------------------------------------------------------
// The status

Status::PaletteClassStatus() = default;

Status::PaletteClassStatus(bool flag) : mbFlag(flag) {}

// Listeners are called first, while the members are still intact. A successor that is still linked
// drops its pointer to this status in OnPreviousFinished, so it is not left pointing at freed
// memory. Detach then removes this status's own delegates from its predecessor and controller.
Status::~PaletteClassStatus() {
    mFinishedCallbacks.Call(this, nullptr);
    Detach();
    mFinishedCallbacks.Clear();
    mAnimOrChore.Clear();
    mhStyleGuide = Handle<StyleGuide>();
    mpController = nullptr;
    mpAgent.Reset();
}

// Looked up by id on each call instead of being stored. Null for a status that plays a plain
// animation or chore, and after Detach has cleared the class.
ActingPaletteGroup* Status::GetGroup() const {
    return mpPaletteClass ? mpPaletteClass->FindPaletteGroup(mPaletteGroupID) : nullptr;
}

// The first test is not part of the chain below, so a status started here can also settle in the
// same call. Contribution is compared within a millionth because a fade may end a rounding error
// away from 1 or 0.
void Status::Update() {
    if (mState == eStatePending) Start();
    if (mState == eStateFadingIn) {
        const float c = mpController ? mpController->GetContribution() : 0.0f;
        if (mpController && c >= 0.999999f && c <= 1.000001f) Settle();
    } else if (mState == eStateFadingOut) {
        const float c = mpController ? mpController->GetContribution() : 1.0f;
        if (mpController && c >= -0.000001f && c <= 0.000001f) Finish();
    }
}

// The predecessor is kept at full strength until this moment, so there is no gap under the
// incoming idle. The link to it stays until it reports that it has finished.
void Status::Settle() {
    if (mpPrevStatus) mpPrevStatus->StopWithFade(kSettleFade);
    mState = eStatePlaying;
}

void Status::Start() {
    if (mState != eStatePending) return;
    ActingPaletteGroup* group = GetGroup();
    float fade = 0.0f;
    // The first-fade preference counts only when there is nothing to fade from. If it is 0.3 a
    // first status fades in over 0.3 s; if it is unset the group's transition time applies, as it
    // does when there is a predecessor.
    const float first =
        mpPrevStatus ? -1.0f : FloatPreference(ActingPreferences::kFirstPaletteFadeInTime, -1.0f);
    if (!mpPrevStatus && !IsUnset(first))
        fade = first;
    else
        fade = Acting::GetPaletteTransitionTime(mpPrevStatus ? mpPrevStatus->GetGroup() : nullptr, group);
    // Overrides whichever time was chosen above; the minimum further down then raises the 0 to
    // 0.00001 s.
    if (mpPaletteClass && mpPaletteClass->mInstantChange) fade = 0.0f;
    if (mpPrevStatus) {
        CallbackList& finished = mpPrevStatus->mFinishedCallbacks;
        // Start can run more than once on the same status, so the delegate is removed before it is
        // added; otherwise the predecessor would report twice.
        finished.RemoveMethod(this, &Status::OnPreviousFinished);
        finished.Add(MakeMethodDelegate(this, &Status::OnPreviousFinished));
    }
    fade = std::max(fade, kMinimumFade);
    if (mpController) {
        // Without this, the old controller's later stop would detach the status while it is
        // already playing through the new one.
        mpController->GetStopCallbacks().RemoveMethod(this, &Status::OnControllerStopped);
        mpController = nullptr;
    }
    const bool eased = group && group->mIdleTransitionKind.mVal == ActingPaletteGroup::transitionEaseInOut;
    const AnimOrChore none;
    // The status's own resource comes first, then the idle of its group. Statuses made by
    // PlayPaletteClass leave their own resource empty and so play the group's idle.
    const AnimOrChore& what = ResourceName(mAnimOrChore) != Symbol() ? mAnimOrChore : group ? group->mIdle : none;
    mpController = Acting::CreatePaletteController(what, mPriority, mpAgent.Get(), mhStyleGuide, fade, eased);
    PC* previousController = mpPrevStatus ? mpPrevStatus->mpController.get() : nullptr;
    if (mpController) {
        mpController->GetStopCallbacks().Add(MakeMethodDelegate(this, &Status::OnControllerStopped));
        // Carries over plain seconds for now. Further down the time is scaled by length when the
        // predecessor has one: 1 s into a 4 s idle becomes 0.5 s in a 2 s idle, a quarter of the
        // way through both.
        if (previousController) mpController->SetTime(previousController->GetTime());
        mState = eStateFadingIn;
    }
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* props = agent->mhAgentProps.GetObject()) {
            // Written even without a group, as an empty value, so the talking idle of an earlier
            // palette does not linger. The mumble animation is written only when it loads;
            // otherwise the agent keeps the one it has.
            props->SetKeyValue<AnimOrChore>(K::kAgentTalkingIdle, group ? group->mTalkingIdle : AnimOrChore());
            if (group && !group->mMumbleMouth.IsEmpty() && group->mMumbleMouth.GetObject())
                props->SetKeyValue<AnimOrChore>(Symbol(K::kMumbleMouthAnimation), group->mMumbleMouth);
        }
    }
    // The same phase as the predecessor; one without length keeps the time
    // taken over above.
    if (mpController && previousController && previousController->GetLength() > 0.0f)
        mpController->SetTime(previousController->GetTime() / previousController->GetLength() *
                              mpController->GetLength());
    // No controller could be made, so there is no fade to wait for. The predecessor is released
    // now and the status counts as playing without a controller; a later StopWithFade ends it at
    // once.
    if (mState != eStateFadingIn) {
        if (mpPrevStatus) mpPrevStatus->StopWithFade(kSettleFade);
        mState = eStatePlaying;
    }
}

void Status::StopWithFade(float fadeTime) {
    // There is nothing to fade, or the status is pending, already fading out or detached. It ends
    // on the spot, so a second stop during a fade-out cuts the fade short instead of restarting
    // it.
    if (!mpController || (mState != eStateFadingIn && mState != eStatePlaying)) {
        if (mpPrevStatus) mpPrevStatus->StopWithFade(kSettleFade);
        mState = eStatePlaying;
        mFinishedCallbacks.Call(this, nullptr);
        Detach();
        return;
    }
    if (IsUnset(fadeTime)) fadeTime = Acting::GetPaletteTransitionTime(GetGroup(), nullptr);
    if (fadeTime > 0.0f) {
        // The status stays attached while it fades; Update finishes it when the contribution
        // reaches 0.
        mpController->FadeOut(fadeTime, 0);
        mState = eStateFadingOut;
        return;
    }
    // The stop delegate goes first because OnControllerStopped would detach the status before
    // Finish could call its listeners. The local reference keeps the controller alive while Detach
    // drops the member.
    const Ptr<PC> controller = mpController;
    controller->GetStopCallbacks().RemoveMethod(this, &Status::OnControllerStopped);
    controller->Stop();
    controller->DoStop();
    Finish();
}

// The order matters: the predecessor is sent off while the link still exists, and listeners are
// called before Detach clears the class and controller they may want to look at.
void Status::Finish() {
    if (mpPrevStatus) mpPrevStatus->StopWithFade(kSettleFade);
    mState = eStatePlaying;
    mFinishedCallbacks.Call(this, nullptr);
    Detach();
}

// Does not call the finished listeners and does not delete the status; the object waits in its
// array for the purge. The agent pointer is kept, and StopStatusesOfOwner reads it afterwards.
void Status::Detach() {
    if (mpPrevStatus) {
        mpPrevStatus->mFinishedCallbacks.RemoveMethod(this, &Status::OnPreviousFinished);
        mpPrevStatus = nullptr;
    }
    if (mpController) {
        mpController->GetStopCallbacks().RemoveMethod(this, &Status::OnControllerStopped);
        mpController = nullptr;
    }
    mState = eStateDetached;
    mpPaletteClass = nullptr;
}

// With nothing left beneath it, this status no longer needs a raised priority, so a long run of
// changes does not climb without end.
void Status::OnPreviousFinished(PaletteClassStatus* previous) {
    mPriority = K::kIdlePriority;
    if (mpController) mpController->SetPriority(K::kIdlePriority);
    if (previous) previous->mFinishedCallbacks.RemoveMethod(this, &Status::OnPreviousFinished);
    mpPrevStatus = nullptr;
}

// The controller ended by itself. Listeners are not told here; they hear of it when the purge
// deletes the status.
void Status::OnControllerStopped(PlaybackController*) { Detach(); }

void ActingPaletteClass::PaletteClassMonitor::Update() { Acting::PurgeStoppedStatuses(); }

// ---------------------------------------------------------------------------
// The registry

namespace Acting {

bool PlayPaletteClass(int32_t slot, Style* style, const Handle<StyleGuide>& guide,
                      ActingPaletteClass* paletteClass, bool flag, int32_t groupID, int32_t ownerID) {
    // For an unusable slot or style, true means there was nothing to play anyway: a stop request
    // succeeds, a play request fails.
    if (!ValidSlot(slot) || !style) return !paletteClass;
    Status* current = FindCurrentStatus(slot, style);
    // An id the class has no group of plays its default group.
    if (paletteClass && (groupID == -1 || !paletteClass->FindPaletteGroup(groupID))) {
        const ActingPaletteGroup* fallback = paletteClass->GetDefaultPaletteGroup();
        if (!fallback) return false;
        // Resolved before the comparison below, so that a request with id -1 is recognised as the
        // default group already playing.
        groupID = fallback->miUniqueID;
    }
    if (current && paletteClass && current->mSourceKind == Status::eSourcePaletteClass &&
        current->mpPaletteClass == paletteClass && current->mPaletteGroupID == groupID) {
        // The same group is already starting or playing, so the request changes nothing and
        // returns false. The range test depends on the order of the state enumerators.
        if (current->mState >= Status::eStatePending && current->mState <= Status::eStatePlaying) return false;
        if (current->mState == Status::eStateFadingOut) {
            current->mState = Status::eStatePending;
            current->Start();
        }
    }
    // A null class is a request to stop. It returns true even when the slot has no current status.
    if (!paletteClass) {
        StopCurrent(current);
        return true;
    }
    // Ownership passes to the slot's array in AppendStatus. The fields are set before that call
    // because it starts the status, and Start reads the class, group and guide.
    auto* status = new Status(flag);
    status->mpPaletteClass = paletteClass;
    status->mPaletteGroupID = groupID;
    status->mOwnerID = ownerID;
    status->mhStyleGuide = guide;
    status->mSourceKind = Status::eSourcePaletteClass;
    AppendStatus(slot, style, current, status);
    return true;
}

bool PlayAnimOrChore(int32_t slot, Style* style, const AnimOrChore& idle, bool flag, int32_t ownerID) {
    const bool empty = ResourceName(idle) == Symbol();
    if (!ValidSlot(slot) || !style) return empty;
    Status* current = FindCurrentStatus(slot, style);
    if (current && current->mSourceKind == Status::eSourceAnimOrChore &&
        ResourceName(current->mAnimOrChore) != Symbol() && !empty &&
        ResourceName(current->mAnimOrChore) != ResourceName(idle))
        return false;
    if (empty) {
        StopCurrent(current);
        return true;
    }
    auto* status = new Status(flag);
    // No group and no class, so GetGroup returns null: no talking idle or mumble animation comes
    // from this status, and its transition times come from the predecessor's group or the
    // preferences.
    status->mPaletteGroupID = -1;
    status->mOwnerID = ownerID;
    status->mAnimOrChore = idle;
    status->mSourceKind = Status::eSourceAnimOrChore;
    AppendStatus(slot, style, current, status);
    return true;
}

Status* FindCurrentStatus(int32_t slot, const String& agentKey) {
    if (!ValidSlot(slot)) return nullptr;
    const auto at = gSlots[slot - 1].find(agentKey);
    if (at == gSlots[slot - 1].end() || at->second.IsEmpty()) return nullptr;
    // The newest status, which may already be detached if the purge has not run since it ended;
    // callers check its state where that matters.
    return at->second[at->second.GetSize() - 1].get();
}

Status* FindCurrentStatus(int32_t slot, const Style* style) {
    return style ? FindCurrentStatus(slot, style->GetAgentKey()) : nullptr;
}

// The returned pointers are borrowed and go stale when a purge or another deletion runs, so use
// them at once and do not store them.
std::vector<Status*> GetStatuses(int32_t slot, const String& agentKey) {
    if (!ValidSlot(slot)) return {};
    const auto at = gSlots[slot - 1].find(agentKey);
    return at == gSlots[slot - 1].end() ? std::vector<Status*>() : StatusesOf(at->second);
}

// Stays true after the statuses are gone, because the arrays are emptied but the keys remain. It
// tells whether this agent was ever given a status in the slot, not whether one is playing.
bool HasStatusKey(int32_t slot, const String& agentKey) {
    return ValidSlot(slot) && gSlots[slot - 1].count(agentKey) != 0;
}

void StopStatusesOfOwner(int32_t ownerID) {
    for (SlotMap& map : gSlots) {
        for (auto& [key, statuses] : map) {
            bool matched = false;
            // Ending one status can end others of the array; the copy keeps
            // the walk on the elements as they were.
            const std::vector<Status*> walk = StatusesOf(statuses);
            for (Status* status : walk) {
                if (status->mOwnerID != ownerID) continue;
                matched = true;
                // The stop may begin a fade, and FinishSteps then ends it at once. By the end of
                // the walk the owner's statuses are detached, and the purge at the bottom deletes
                // them.
                status->StopWithFade(-1.0f);
                FinishSteps(status);
            }
            if (!matched || walk.empty()) continue;
            // Taken from the newest status of the walk, whoever owns it; the array belongs to one
            // agent key. Reading it is still possible here because detaching keeps the agent and
            // nothing in the array is deleted before the purge.
            Agent* agent = walk.back()->mpAgent.Get();
            if (!agent) continue;
            PropertySet* props = agent->mhAgentProps.GetObject();
            // Under manual control the flag is left as it is; the agent's style keys are cleared
            // either way.
            if (props && !Style::IsManualControl()) props->SetKeyValue<bool>(K::kStyleIdleActive, false);
            ActingPaletteClass::ClearAgentStyleKeys(agent->mhAgentProps);
        }
    }
    PurgeStoppedStatuses();
}

void PurgeStoppedStatuses() {
    for (SlotMap& map : gSlots) {
        for (auto& [key, statuses] : map) {
            // The index moves on only past a status that stays, since removal shifts the next one
            // into its place. With a detached status at 0 and a live one at 1, the live one moves
            // to 0 and is tested there.
            for (int32_t i = 0; i < statuses.GetSize();) {
                Status* status = statuses[i].get();
                if (status->mState != Status::eStateDetached) {
                    ++i;
                    continue;
                }
                // Removed before the delete, because the destructor calls listeners and a lookup
                // made from one must not find the dying status.
                statuses.RemoveElement(i);
                delete status;
            }
        }
    }
}

void DeleteAllStatuses() {
    for (SlotMap& map : gSlots) {
        for (auto& [key, statuses] : map) {
            const std::vector<Status*> doomed = StatusesOf(statuses);
            // Cleared first for the same reason: listeners called by the destructors find no
            // current status in this array.
            statuses.Clear();
            for (Status* status : doomed)
                delete status;
        }
    }
}

// The statuses are gathered before any is stepped, as an update can end others. Those that were
// detached meanwhile have no controller and their Update does nothing. Advancing comes before
// Update so that the test sees this step's contribution.
void StepAllStatuses(float step) {
    std::vector<Status*> all;
    for (SlotMap& map : gSlots)
        for (auto& [key, statuses] : map)
            for (const Ptr<Status>& status : statuses)
                all.push_back(status.get());
    for (Status* status : all) {
        // The controller's own step: a paused, stopped or owner-driven one
        // stays where it is.
        if (PC* c = status->mpController.get()) c->Advance(step, step);
        status->Update();
    }
}

// The incoming group decides if it has a time of its own; if its time is just a default, the
// outgoing group's time is used. An explicit 0.8 s on the incoming group wins over 0.3 s on the
// outgoing one, while a defaulted one yields 0.3 s. With neither group the preference applies, or
// 0.5 s.
float GetPaletteTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to) {
    if (!from && !to) return FloatPreference(ActingPreferences::kPaletteGroupTransitionTime, 0.5f);
    if (!to) return from->GetIdleTransitionTime(nullptr);
    if (!from) return to->GetIdleTransitionTime(nullptr);
    bool toDefault = true;
    const float toTime = to->GetIdleTransitionTime(&toDefault);
    return toDefault ? from->GetIdleTransitionTime(nullptr) : toTime;
}

// An animation that loads takes precedence over a chore; if neither loads the result is null,
// which Start treats as an instant change.
Ptr<PC> CreatePaletteController(const AnimOrChore& idle, int32_t priority, Agent* agent,
                                const Handle<StyleGuide>& guide, float fadeInTime, bool easeInOut) {
    Ptr<PC> controller;
    if (Animation* animation = idle.mhAnim.IsEmpty() ? nullptr : idle.mhAnim.GetObject()) {
        AnimationManager* manager = agent ? AnimationManager::GetForAgent(agent, true) : nullptr;
        controller = Ptr<PC>(new PC());
        if (!guide.IsEmpty()) controller->HoldHandle(guide);
        controller->SetLength(animation->mLength);
        controller->SetPriority(priority);
        // Every kind of value, mover values too: a palette's idle may move the agent.
        if (manager) manager->ApplyAnimation(controller.get(), animation, ~0u, HandleBase());
        controller->SetName(idle.mhAnim.GetObjectName());
    } else if (Chore* chore = idle.mhChore.IsEmpty() ? nullptr : idle.mhChore.GetObject()) {
        // Maps names used inside the chore to the real agent, so a chore written for a "default"
        // agent plays on this one. The walk animator's own table comes first, and its missing
        // default spellings are filled in without replacing entries it already has.
        Map<String, String> names;
        if (agent) {
            if (WalkAnimator* walker = WalkAnimator::FindForAgent(agent)) {
                names = walker->mChoreAgentRemap;
                for (const char* name : {"DEFAULT", "Default"})
                    if (names.find(String(name)) == names.end()) names[String(name)] = agent->GetName();
            } else {
                for (const char* name : {"default", "Default", "DEFAULT"})
                    names[String(name)] = agent->GetName();
            }
        }
        controller = Ptr<PC>(new PC());
        if (!guide.IsEmpty()) controller->HoldHandle(guide);
        // Every chore agent gets its instance, one that names no agent of the
        // scene too.
        chore->CreateInstance(agent ? agent->GetScene() : nullptr, priority, &names, controller.get(), false, true);
    } else {
        return nullptr;
    }
    controller->Play();
    controller->FadeIn(fadeInTime, easeInOut ? 1 : 0);
    controller->SetLooping(true);
    return controller;
}

// Creating it again while one exists does nothing, so repeated installation keeps a single
// monitor.
void CreatePaletteClassMonitor() {
    if (!gMonitor) gMonitor = new ActingPaletteClass::PaletteClassMonitor();
}

void DestroyPaletteClassMonitor() {
    delete gMonitor;
    gMonitor = nullptr;
}

// A palette class that goes takes its statuses with it.
void ForgetPaletteClass(ActingPaletteClass* paletteClass) {
    for (SlotMap& map : gSlots) {
        for (auto& [key, statuses] : map) {
            for (int32_t i = 0; i < statuses.GetSize();) {
                // Matches a status in any state. Detached statuses have lost their class pointer
                // and are left to the purge. The argument must be a real class, since detached and
                // plain animation statuses hold null and would match it.
                Status* status = statuses[i].get();
                if (status->mpPaletteClass != paletteClass) {
                    ++i;
                    continue;
                }
                statuses.RemoveElement(i);
                delete status;
            }
        }
    }
}

}  // namespace Acting

namespace {

// Takes no scene argument, so tearing down one scene deletes the statuses of all agents in the
// four slots.
void TeardownAll() { Acting::DeleteAllStatuses(); }

// Deletes the statuses before handing on, so the earlier step in the chain runs with the
// registry's arrays already empty.
void ShutdownStep() {
    Acting::DeleteAllStatuses();
    if (gPreviousShutdown) gPreviousShutdown();
}

}  // namespace

void Acting::InstallPaletteClassStatuses() {
    CreatePaletteClassMonitor();
    Scene::AddTeardownStep(&TeardownAll);
    EngineSteps::ChainSlot(ePhase_Shutdown, "18", &ShutdownStep, &gPreviousShutdown);
}

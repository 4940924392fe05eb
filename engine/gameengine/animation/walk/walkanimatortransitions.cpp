// Blend-graph transitions: scripted sequences of start, loop and stop chores
// played under a top-level controller while the walk graphs hand over, the
// retiring of the transition they replace, the pending freewalk manager,
// the window of the chore in which the agent slides onto a target, and the
// "time" and "contribution" keys of a generated chore's tracks.
#include <lua.h>

#include <algorithm>
#include <cmath>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace K = WalkAnimatorKeys;

namespace {

// These bits share mFlags with the animator's mode flags, so a new transition bit must not overlap
// those. ForcePathingMode clears 0x38700, which leaves the low eight bits used here untouched.
constexpr uint32_t kTransitionPlaying = 0x1;
constexpr uint32_t kTransitionEnded = 0x2;
constexpr uint32_t kTargetSet = 0x4;
constexpr uint32_t kTransitionDeferred = 0x8;
constexpr uint32_t kTargetXReached = 0x10;
constexpr uint32_t kTargetCleared = 0x20;
constexpr uint32_t kTargetZReached = 0x40;
constexpr uint32_t kStartedBelow = 0x80;
constexpr int32_t kTransitionPriority = -548;
constexpr int32_t kResourceFlags = 11;
constexpr float kTransitionFadeIn = 0.1f;
// Subtracted from chore lengths and used as the blend time of generated
// blocks; nothing changes it.
constexpr float kTransitionOverlap = 0.0f;

using Retiring = WalkAnimator::RetiringTransition;

// A chore that is not loaded counts as zero seconds, so the sums made from these lengths need no
// null check.
float LengthOf(const Handle<Chore>& chore) {
    Chore* loaded = chore.GetObject();
    return loaded ? loaded->mLength : 0.0f;
}

// Erases the first entry that holds this controller and returns at once, because the erase
// invalidates the iterator. A controller that is not listed is no error.
void RemoveFromRetiring(PlaybackController* controller) {
    auto& list = WalkAnimator::GetRetiringTransitions();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->mpController.get() == controller) {
            list.erase(it);
            return;
        }
    }
}

}  // namespace

// One list serves all animators, which is why ReleaseTransitions has to work out which entries are
// its own. An entry means one of two things: a replaced controller to be killed once its
// replacement has faded in, or a loop to be played once its intro has stopped. In both cases the
// second member is the controller being waited for, and the entry's pointer keeps the first one
// alive.
std::vector<WalkAnimator::RetiringTransition>& WalkAnimator::GetRetiringTransitions() {
    static std::vector<RetiringTransition> list;
    return list;
}

// Takes the window from the agent's boolean track: a true sample gives the start, a false one the
// end, and the last of each wins. Samples of true at 0.2 and false at 0.8 give 0.2 to 0.8. An
// output with no matching sample keeps what the caller put there, so callers fill in defaults
// first; a true result says that the track exists, not that both times were written.
bool WalkAnimator::ReadTransitionWindow(Chore* chore, const String& agentName, float* start, float* end) {
    if (!chore) return false;
    const int32_t index = chore->FindAgent(Symbol(agentName));
    ChoreAgent* choreAgent = index >= 0 ? chore->GetAgent(index) : nullptr;
    ChoreResource* resource = choreAgent ? choreAgent->GetAgentResource() : nullptr;
    AnimationValueInterfaceBase* value =
        resource ? resource->GetControlAnimation().FindValue(K::kTransitionWindowTrack) : nullptr;
    // The static_cast below is unchecked, so a track of another value type has to be turned away
    // here.
    if (!value || value->GetOwnDescription() != GetMetaClassDescription<KeyframedValue<bool>>()) return false;
    const auto* track = static_cast<KeyframedValue<bool>*>(value);
    for (int32_t i = 0; i < track->mSamples.GetSize(); ++i) {
        const auto& sample = track->mSamples[i];
        if (sample.mValue) {
            if (start) *start = sample.mTime;
        } else if (end) {
            *end = sample.mTime;
        }
    }
    return true;
}

// Adds an instance of the chore to a controller the caller owns, with agents renamed through
// mChoreAgentRemap. A null chore or controller does nothing, so callers pass the result of
// GetObject straight in.
void WalkAnimator::StartChoreUnder(Chore* chore, PlaybackController* controller, int32_t priority) {
    if (!chore || !controller) return;
    Agent* agent = mpAgent.get();
    chore->CreateInstance(agent ? agent->GetScene() : nullptr, priority, &mChoreAgentRemap, controller,
                          false);
}

// Makes a new top-level controller, parks the one it replaces in the retiring list and either
// starts the sequence or defers it. The old controller plays on until OnTransitionFadedIn finds it
// by its replacement, so the handover has no gap.
void WalkAnimator::TransitionBGM(Ptr<PlaybackController>& out, const DCArray<BGMTransitionEntry>& sequence,
                                 const Handle<BlendGraphManager>& freewalkManager, float time) {
    Ptr<PlaybackController> c = new PlaybackController();
    int32_t priority = kTransitionPriority;
    if (PlaybackController* old = mpTopLevelController.get()) {
        // The newcomer inherits the old priority, so a transition that replaces another one keeps
        // its place among the playing controllers.
        priority = old->GetPriority();
        GetRetiringTransitions().push_back({mpTopLevelController, c.get()});
    }
    // Must be set before the branch below: StartTopLevelTransition takes its controller from this
    // member and returns at once when it is null.
    mpTopLevelController = c;
    if (!freewalkManager.IsEmpty() && freewalkManager.GetObject()) {
        // The pending manager holds one lock, taken here and given back by ApplyPendingManager. If
        // an earlier manager is still pending, its lock is dropped before the handle is
        // overwritten; otherwise that count would never come down.
        if (HandleObjectInfo* info = mhPendingFreewalkManager.GetObjectInfo();
            info && info->GetLoadedObject())
            info->AdjustLockCount(-1);
        mhPendingFreewalkManager = freewalkManager;
        mhPendingFreewalkManager.GetObjectInfo()->AdjustLockCount(1);
    }
    // While freewalk is engaged, its mode player decides when it may be left. Until then the
    // sequence and time are stored instead of played, and the deferred bit keeps
    // ApplyTransitionTarget from moving the agent.
    if (IsModeEngaged(eMode_Freewalk) && !CanTakeTransition(eMode_Freewalk))
        DeferTransition(sequence, time);
    else
        StartTopLevelTransition(sequence, time, priority);
    // The mask 0x72 is the sum of the ended (0x02), X reached (0x10), target cleared (0x20) and Z
    // reached (0x40) bits, so a new transition starts with no axis settled. The target bit 0x04 is
    // not in it and survives.
    mFlags = (mFlags | kTransitionPlaying) & ~0x72u;
    out = c;
}

void WalkAnimator::DeferTransition(const DCArray<BGMTransitionEntry>& sequence, float time) {
    mFlags |= kTransitionDeferred;
    mfPendingTransitionTime = time;
    // The caller may pass the stored sequence itself, and the address test avoids assigning it to
    // itself.
    if (&sequence != &mPendingTransitions) mPendingTransitions = sequence;
}

// Chooses how to play by the number of entries: none applies the pending manager at once, one
// plays alone, and more become either an endless intro and loop or one generated chore of fixed
// length. The priority argument is for the top-level controller; the chores under it start from
// kTransitionPriority.
void WalkAnimator::StartTopLevelTransition(const DCArray<BGMTransitionEntry>& sequence, float time,
                                           int32_t priority) {
    // The default window is the whole transition, and a chore's own window track overrides it.
    // With a negative time the end lies before the start, which the movement functions treat as no
    // window.
    mfTransitionWindowStart = 0.0f;
    mfTransitionWindowEnd = time;
    mFlags &= ~kTransitionDeferred;
    // This local reference keeps the controller alive for the whole function, whatever happens to
    // the member.
    Ptr<PlaybackController> top = mpTopLevelController;
    if (!top) return;
    Agent* agent = mpAgent.get();
    const String agentName = agent ? String(agent->GetName()) : String();
    const int32_t count = sequence.GetSize();
    if (count == 0) {
        mFlags &= ~(kTransitionPlaying | kTransitionEnded | kTransitionDeferred);
        ApplyPendingManager();
    } else if (count == 1) {
        const BGMTransitionEntry& entry = sequence[0];
        Chore* chore = entry.mhChore.GetObject();
        // The window is read from the chore that plays: a generated one for
        // a loop, whose own agents carry no window track.
        Chore* played = chore;
        top->SetName(entry.mhChore.GetObjectName());
        if (chore && entry.mKind == BGMTransitionEntry::eLoop) {
            // A lone loop is wrapped in a generated chore whose single looping block runs from 0
            // to the asked time, so a short loop can fill it. A 1.5 second loop with a time of 4
            // repeats inside a block of 4 seconds.
            auto* generated = new Chore();
            generated->mName = K::kTransitionChoreName;
            const int32_t index =
                generated->AddResource(entry.mhChore.GetObjectName(), GetMetaClassDescription<Chore>(),
                                       kResourceFlags, entry.mhChore);
            DCArray<String> names;
            chore->GetAgentNames(names);
            // The agents of the inner chore are added by name to the outer one as well, so that
            // the generated chore lists the same agents as the one it plays.
            for (int32_t i = 0; i < names.GetSize(); ++i)
                generated->FindOrAddAgent(names[i]);
            if (ChoreResource* resource =
                    generated->IsValidResourceIndex(index) ? generated->GetResource(index) : nullptr) {
                resource->mBlocks.PushBack({0.0f, time, true, 1.0f, false});
                BuildTransitionKeys(Ptr<ChoreResource>(resource), 1, 0.0f, time, kTransitionOverlap, true);
            }
            generated->SetLength(time);
            const Symbol name(K::kTransitionTopLevelName);
            HandleObjectTable::AddCacheObject(mhTransitionChore, generated, GetMetaClassDescription<Chore>(),
                                              true, &name);
            StartChoreUnder(generated, top.get(), kTransitionPriority);
            played = generated;
            if (time < 0.0f) top->SetLooping(true);
        } else {
            StartChoreUnder(chore, top.get(), kTransitionPriority);
        }
        if (played)
            ReadTransitionWindow(played, agentName, &mfTransitionWindowStart, &mfTransitionWindowEnd);
        top->GetStopCallbacks().Add(MakeMethodDelegate(this, &WalkAnimator::OnTransitionStopped));
    } else {
        bool hasLoop = false;
        for (int32_t i = 0; i < count; ++i)
            hasLoop = hasLoop || sequence[i].mKind == BGMTransitionEntry::eLoop;
        // A negative time asks for a loop without end, which needs a loop entry. Without one, the
        // sequence plays once at its natural length.
        if (time < 0.0f && hasLoop) {
            PlayLoopingSequence(top, sequence);
            // In this branch the children play the chores and the top-level controller is just
            // their parent. Looping over a nominal length of one second keeps it running for as
            // long as they do.
            top->SetLength(1.0f);
            top->SetLooping(true);
        } else {
            PlayNonLoopingSequence(top, sequence, time, kTransitionPriority);
            top->GetStopCallbacks().Add(MakeMethodDelegate(this, &WalkAnimator::OnTransitionStopped));
        }
    }
    top->SetPriority(priority);
    // The fade callback is added before the fade begins. It does the second half of the handover:
    // it kills the replaced controller and applies the pending manager.
    top->GetFadeCallbacks().Add(MakeMethodDelegate(this, &WalkAnimator::OnTransitionFadedIn));
    top->SetContribution(1.0f);
    top->FadeIn(kTransitionFadeIn, 0);
    if (!top->IsPlaying()) top->Play();
}

// Lays the entries end to end in one generated chore, the loop filling the time the others leave.
// With a start of 1.0, a stop of 1.5 and a time of 4.0, the sum is 2.5 and the total 4.0: the
// start runs 0 to 1.0, the loop 1.0 to 2.5 and the stop 2.5 to 4.0.
void WalkAnimator::PlayNonLoopingSequence(Ptr<PlaybackController>& parent,
                                          const DCArray<BGMTransitionEntry>& sequence, float time,
                                          int32_t priority) {
    const float o = kTransitionOverlap;
    float sum = 0.0f;
    for (int32_t i = 0; i < sequence.GetSize(); ++i)
        if (sequence[i].mKind != BGMTransitionEntry::eLoop) sum += LengthOf(sequence[i].mhChore) - o;
    // A time shorter than the start and stop chores together does not cut them: with a time of 2.0
    // and a sum of 2.5, the total is 2.5.
    const float total = std::max(time, sum);
    auto* generated = new Chore();
    generated->mName = K::kTransitionChoreName;
    Agent* agent = mpAgent.get();
    const String agentName = agent ? String(agent->GetName()) : String();
    const int32_t count = sequence.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const BGMTransitionEntry& entry = sequence[i];
        const bool loop = entry.mKind == BGMTransitionEntry::eLoop;
        // No time is left for the loop, and its block would have no length.
        if (loop && sum >= total) continue;
        Chore* chore = entry.mhChore.GetObject();
        if (!chore) continue;
        // Minus one marks a time the chore's track does not give, so the tests at the end of this
        // pass leave the window alone.
        float c = -1.0f, d = -1.0f;
        ReadTransitionWindow(chore, agentName, &c, &d);
        const int32_t index = generated->AddResource(
            entry.mhChore.GetObjectName(), GetMetaClassDescription<Chore>(), kResourceFlags, entry.mhChore);
        DCArray<String> names;
        chore->GetAgentNames(names);
        for (int32_t n = 0; n < names.GetSize(); ++n)
            generated->FindOrAddAgent(names[n]);
        const float length = chore->mLength;
        float begin = 0.0f;
        if (i == 1) begin = LengthOf(sequence[0].mhChore) - o;
        // The third entry is placed from the end backwards, so it finishes exactly at the total
        // however long the loop before it runs.
        if (i == 2) begin = std::max(total - length, 0.0f);
        const float end = loop ? total - sum + begin : begin + length;
        if (ChoreResource* resource =
                generated->IsValidResourceIndex(index) ? generated->GetResource(index) : nullptr) {
            // Each later entry gets a priority one higher than the entry before it.
            resource->SetPriority(priority++);
            resource->mBlocks.PushBack({begin, end, loop, 1.0f, false});
            BuildTransitionKeys(Ptr<ChoreResource>(resource), loop ? 1 : 0, begin, end, o, i == count - 1);
        }
        // Window times are local to each chore and are shifted by the start of its block: 0.2 to
        // 0.8 in a chore that begins at 2.5 becomes 2.7 to 3.3. A later chore with a window
        // replaces that of an earlier one, and an end that does not lie after the current start is
        // ignored.
        if (c >= 0.0f) mfTransitionWindowStart = begin + c;
        if (d > 0.0f && begin + d > mfTransitionWindowStart) mfTransitionWindowEnd = begin + d;
    }
    generated->SetLength(total);
    const Symbol name(K::kTransitionSequenceName);
    HandleObjectTable::AddCacheObject(mhTransitionChore, generated, GetMetaClassDescription<Chore>(), true,
                                      &name);
    generated->SetSelfHandleInfo(mhTransitionChore);
    StartChoreUnder(generated, mpTopLevelController.get(), kTransitionPriority);
    if (parent) parent->SetName(Symbol(K::kTransitionChoreName));
}

// Plays the first entry as an intro, if the loop is not itself first, and then the first loop
// entry for as long as the transition lasts. Entries after the loop are not played. Each part has
// its own controller, because the loop must wait for the intro to stop.
void WalkAnimator::PlayLoopingSequence(Ptr<PlaybackController>& parent,
                                       const DCArray<BGMTransitionEntry>& sequence) {
    int32_t loopIndex = -1;
    for (int32_t i = 0; i < sequence.GetSize() && loopIndex < 0; ++i)
        if (sequence[i].mKind == BGMTransitionEntry::eLoop) loopIndex = i;
    if (loopIndex < 0) return;
    int32_t p = kTransitionPriority;
    Ptr<PlaybackController> intro;
    if (loopIndex > 0) {
        const BGMTransitionEntry& first = sequence[0];
        intro = new PlaybackController();
        StartChoreUnder(first.mhChore.GetObject(), intro.get(), p);
        intro->SetName(first.mhChore.GetObjectName());
        intro->SetPriority(p++);
        intro->SetContribution(1.0f);
        intro->SetParent(parent);
    }
    const BGMTransitionEntry& loopEntry = sequence[loopIndex];
    Ptr<PlaybackController> loop = new PlaybackController();
    StartChoreUnder(loopEntry.mhChore.GetObject(), loop.get(), p);
    loop->SetName(loopEntry.mhChore.GetObjectName());
    loop->SetPriority(p);
    loop->SetContribution(1.0f);
    loop->SetLooping(true);
    loop->GetStopCallbacks().Add(MakeMethodDelegate(this, &WalkAnimator::OnTransitionStopped));
    if (intro) {
        // The list holds the waiting loop, which has neither a parent nor been started yet.
        // OnTransitionIntroStopped looks it up by the intro, so the entry and the callback must
        // both exist before the intro plays.
        GetRetiringTransitions().push_back({loop, intro.get()});
        intro->GetStopCallbacks().Add(MakeMethodDelegate(this, &WalkAnimator::OnTransitionIntroStopped));
    } else {
        // Without an intro the loop plays at once under the top-level controller.
        loop->SetParent(parent);
        loop->Play();
    }
    if (parent) parent->SetName(Symbol(K::kLoopingTransitionName));
    if (intro) intro->Play();
}

// Starts the loop that waited for this intro, gives it the intro's priority and hangs it under the
// intro's parent.
void WalkAnimator::OnTransitionIntroStopped(PlaybackController* intro) {
    if (!intro) return;
    intro->GetStopCallbacks().RemoveMethod(this, &WalkAnimator::OnTransitionIntroStopped);
    Ptr<PlaybackController> loop;
    auto& list = GetRetiringTransitions();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->mpReplacedBy == intro) {
            // The loop is copied out before the erase, which destroys the list's own reference to
            // it.
            loop = it->mpController;
            list.erase(it);
            break;
        }
    }
    if (loop) {
        loop->SetPriority(intro->GetPriority());
        loop->Play();
        if (PlaybackController* top = intro->GetParent()) loop->SetParent(Ptr<PlaybackController>(top));
    }
    // The loop counts as the settled state, not as a transition: from here on
    // AgentBGMTransitioning answers true only if a target is still set.
    mFlags &= ~kTransitionPlaying;
}

// Ends the transition when the stopped controller is the current top-level one or its direct
// child. A controller from a transition already replaced matches neither, so the newer transition
// stays in place.
void WalkAnimator::OnTransitionStopped(PlaybackController* controller) {
    if (!controller) return;
    controller->GetStopCallbacks().RemoveMethod(this, &WalkAnimator::OnTransitionStopped);
    // The member is cleared below while the controller is still needed, so a local reference holds
    // it.
    Ptr<PlaybackController> top = mpTopLevelController;
    if (top && (controller == top.get() || controller->GetParent() == top.get())) {
        mpTopLevelController = nullptr;
        mFlags = (mFlags & ~kTransitionPlaying) | kTransitionEnded;
        // A looping top-level controller whose loop stopped would play on
        // with nobody holding it, its children bound to it: it stops too.
        if (controller != top.get() && !top->TestFlags(PlaybackController::eFinished)) top->Kill();
    }
    // The agent is still on its way to a target. ApplyTransitionTarget restarts the idle when it
    // arrives, so it is not started here.
    if (mFlags & kTargetSet) return;
    if (PlaybackController* idle =
            mbOverTheShoulder ? mpStrafeBlendIdleController.get() : mpBlendIdleController.get()) {
        idle->SetTime(0.0f);
        idle->Play();
    }
}

// Finishes the handover once the new controller has faded in. The replaced one can now go, and the
// new freewalk manager is written while the transition covers the walk graphs.
void WalkAnimator::OnTransitionFadedIn(PlaybackController* controller) {
    if (!controller) return;
    controller->GetFadeCallbacks().RemoveMethod(this, &WalkAnimator::OnTransitionFadedIn);
    Ptr<PlaybackController> older;
    auto& list = GetRetiringTransitions();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->mpReplacedBy == controller) {
            older = it->mpController;
            list.erase(it);
            break;
        }
    }
    if (older) {
        controller->SetPriority(older->GetPriority());
        KillControllerFamily(older);
    }
    ApplyPendingManager();
}

// Kills the controller and its direct children and clears the caller's pointer. The reference must
// not be to an entry of the retiring list, since RemoveFromRetiring would erase it while in use;
// callers pass a local copy or the member.
void WalkAnimator::KillControllerFamily(Ptr<PlaybackController>& controller) {
    PlaybackController* c = controller.get();
    if (!c) return;
    RemoveFromRetiring(c);
    // Each kill detaches the child from the list being walked.
    while (PlaybackController* child = c->GetFirstChild()) {
        // Holds the child through its own kill, because it is compared and perhaps detached
        // afterwards. The explicit detach guarantees progress: if the killed child stayed first in
        // the list, this loop would never end.
        Ptr<PlaybackController> hold(child);
        child->Kill();
        if (c->GetFirstChild() == child) child->DetachFromParent(c);
    }
    c->Kill();
    controller = nullptr;
}

void WalkAnimator::ReleaseTransitions() {
    // The controllers this animator retired or keeps waiting go with it, and
    // no callback of theirs reaches it afterwards.
    auto& list = GetRetiringTransitions();
    // The index moves on only past entries that are kept, since an erase shifts the next entry
    // into the same place.
    for (size_t i = 0; i < list.size();) {
        PlaybackController* c = list[i].mpController.get();
        // An entry belongs to this animator if one of its callbacks pointed here or if it waits
        // for this animator's top-level controller. The two removals are added, not joined by a
        // logical or, so both are carried out.
        const uint32_t ours =
            c ? c->GetStopCallbacks().RemoveByTarget(this) + c->GetFadeCallbacks().RemoveByTarget(this) : 0;
        if (ours == 0 && list[i].mpReplacedBy != mpTopLevelController.get()) {
            ++i;
            continue;
        }
        Ptr<PlaybackController> held = list[i].mpController;
        list.erase(list.begin() + std::ptrdiff_t(i));
        KillControllerFamily(held);
    }
    if (PlaybackController* top = mpTopLevelController.get()) {
        top->GetFadeCallbacks().RemoveByTarget(this);
        top->GetStopCallbacks().RemoveByTarget(this);
        // The loop's stop callback sits on a child, not on the top-level controller. It has to be
        // removed before the kill, which could otherwise call back into an animator that is being
        // released.
        for (PlaybackController* child = top->GetFirstChild(); child; child = child->GetNextSibling())
            child->GetStopCallbacks().RemoveByTarget(this);
        KillControllerFamily(mpTopLevelController);
    }
}

// Writes the pending manager into the agent's properties and gives back the lock taken in
// TransitionBGM. A manager that is not loaded stays pending for a later call. Clearing the handle
// makes a second call do nothing, so the lock is not released twice.
void WalkAnimator::ApplyPendingManager() {
    if (mhPendingFreewalkManager.IsEmpty() || !mhPendingFreewalkManager.GetObjectInfo()->GetLoadedObject())
        return;
    if (Agent* agent = mpAgent.get())
        if (PropertySet* props = agent->mhAgentProps.GetObject())
            props->SetKeyValue<Handle<BlendGraphManager>>(K::kFreewalkManager, mhPendingFreewalkManager);
    mhPendingFreewalkManager.GetObjectInfo()->AdjustLockCount(-1);
    mhPendingFreewalkManager.Clear();
}

// Also notes on which side of the target's height the agent is now, which ApplyTransitionTarget
// needs to tell when the height has been crossed. An equal height counts as not below.
void WalkAnimator::SetTransitionTarget(const Vector3& pos) {
    mTransitionTargetPos = pos;
    mFlags |= kTargetSet;
    Agent* agent = mpAgent.get();
    const float height = agent ? Agent::GetGlobalTransform(agent).mTrans.y : 0.0f;
    if (height < pos.y)
        mFlags |= kStartedBelow;
    else
        mFlags &= ~kStartedBelow;
    mFlags &= ~kTargetCleared;
}

// With a controller, the agent moves during the chore's window, both ends included, and an empty
// window means no movement. With a target but no controller, it moves at once.
bool WalkAnimator::IsMovingToTransitionTarget() const {
    if (!(mFlags & kTargetSet) || (mFlags & kTransitionDeferred)) return false;
    const PlaybackController* top = mpTopLevelController.get();
    if (!top) return true;
    const float t = top->GetTime();
    return mfTransitionWindowEnd > mfTransitionWindowStart && t >= mfTransitionWindowStart &&
           t <= mfTransitionWindowEnd;
}

// Minus one means outside the window, while zero means either its very end or no controller at
// all. Callers must keep the two apart.
float WalkAnimator::GetTransitionTimeLeft() const {
    const PlaybackController* top = mpTopLevelController.get();
    if (!top) return 0.0f;
    const float t = top->GetTime();
    return t >= mfTransitionWindowStart && t <= mfTransitionWindowEnd ? mfTransitionWindowEnd - t : -1.0f;
}

bool WalkAnimator::CanTakeTransition(int32_t mode) const {
    if (!mbUseNewWalkAnimator) return false;
    const WalkModePlayer* player = ModePlayer(mode);
    return player && player->CanTransitionOut();
}

bool WalkAnimator::IsBlendGraphActive(int32_t kind) const {
    if (!mbUseNewWalkAnimator) return false;
    const WalkModePlayer* player = ModePlayer(kind);
    return player && player->GetWalkState() != WalkModePlayer::eInactive;
}

// Gives the position for this frame, starting from p. During a transition the ground movement is
// spread over the window and the height is left to the chore until it crosses the target's;
// without a controller the agent eases towards the target.
void WalkAnimator::ApplyTransitionTarget(Vector3& out, const Vector3& p, float dt) {
    out = p;
    if (mFlags & kTransitionDeferred) return;
    const Vector3 target = mTransitionTargetPos;
    // Arrival is tested on each axis separately, within 0.01. The result is then set to the exact
    // target, so no remainder is left, and the idle that OnTransitionStopped held back starts from
    // its beginning.
    if ((mFlags & kTargetSet) && std::fabs(p.x - target.x) <= 0.01f && std::fabs(p.y - target.y) <= 0.01f &&
        std::fabs(p.z - target.z) <= 0.01f) {
        mFlags &= ~kTargetSet;
        out = target;
        if (PlaybackController* idle =
                mbOverTheShoulder ? mpStrafeBlendIdleController.get() : mpBlendIdleController.get()) {
            idle->SetContribution(1.0f);
            idle->SetTime(0.0f);
            idle->Play();
        }
        return;
    }
    const PlaybackController* top = mpTopLevelController.get();
    const float t = top ? top->GetTime() : 0.0f;
    const bool inWindow = top && t >= mfTransitionWindowStart && t <= mfTransitionWindowEnd;
    const float g = !top ? 0.0f : inWindow ? mfTransitionWindowEnd - t : -1.0f;
    // The share of the remaining distance covered in one frame when easing: a frame of 0.02
    // seconds covers a fifth of it. The cap at 1 keeps a long frame from stepping past the target.
    const float near = dt <= 0.1f ? dt * 10.0f : 1.0f;

    float dy = target.y - p.y;
    if (g != 0.0f) {
        // An agent that started below a target at height 1.0 gets no correction at 0.6; at 1.05 it
        // has crossed, and the step of -0.05 puts it back on 1.0.
        const bool crossed = (mFlags & kStartedBelow) ? p.y > target.y : p.y < target.y;
        if (!crossed) dy = 0.0f;
    } else {
        dy *= near;
    }
    float dx = 0.0f, dz = 0.0f;
    if (mFlags & kTargetSet) {
        float scale = 0.0f;
        if (!top || g == 0.0f) {
            scale = (!top || (inWindow && mfTransitionWindowEnd > mfTransitionWindowStart)) ? near : 0.0f;
        } else if (inWindow && mfTransitionWindowEnd > mfTransitionWindowStart && g > 0.0f) {
            // Dividing by the time left gives a steady speed that arrives as the window closes.
            // With 0.5 seconds left, a frame of 0.1 covers a fifth of the distance; the next
            // covers a quarter of what remains, which is the same length. A frame longer than the
            // time left covers it all.
            scale = dt <= g ? dt / g : 1.0f;
        }
        dx = (target.x - p.x) * scale;
        dz = (target.z - p.z) * scale;
        // A step that would pass the target is cut to end on it and sets the axis's bit. From then
        // on that axis adds nothing until the bit is cleared, as TransitionBGM does.
        const auto settle = [&](float& d, float from, float to, uint32_t bit) {
            if (mFlags & bit) {
                d = 0.0f;
            } else if ((d > 0.0f && from + d > to) || (d < 0.0f && from + d < to)) {
                d = to - from;
                mFlags |= bit;
            }
        };
        settle(dx, p.x, target.x, kTargetXReached);
        settle(dz, p.z, target.z, kTargetZReached);
    }
    out = Vector3(p.x + dx, p.y + dy, p.z + dz);
}

// ---- script functions ---------------------------------------------------------------------------

namespace {

WalkAnimator* TransitionAnimatorArg(lua_State* L, const char* function) {
    Agent* agent = lua_gettop(L) >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
    if (!animator) EngineLog("walkanimator", "%s: the agent has no walk animator", function);
    return animator;
}

// An explicit nil counts as left out, so a script can skip an argument in the middle.
bool Given(lua_State* L, int index) { return lua_gettop(L) >= index && !lua_isnil(L, index); }

// AgentTransitionBGM(agent, start chore, loop chore, stop chore, time,
// freewalk manager, use target, target): plays the loaded chores in that
// order and answers the transition's controller (nil without one).
int luaAgentTransitionBGM(lua_State* L) {
    WalkAnimator* animator = TransitionAnimatorArg(L, "AgentTransitionBGM");
    DCArray<BGMTransitionEntry> sequence;
    // The kind doubles as the argument offset: the start chore is argument 2, the loop 3 and the
    // stop 4. The enum must therefore begin at zero and keep this order. Chores that do not load
    // are left out, so an entry's place in the sequence does not tell its kind.
    for (int32_t kind = BGMTransitionEntry::eStart; kind <= BGMTransitionEntry::eStop; ++kind) {
        if (!Given(L, 2 + kind)) continue;
        BGMTransitionEntry entry;
        entry.mKind = kind;
        entry.mhChore =
            Handle<Chore>(ScriptManager::GetResourceHandle(L, 2 + kind, GetMetaClassDescription<Chore>()));
        if (entry.mhChore.GetObject()) sequence.PushBack(entry);
    }
    // A missing time is zero, which lets a start and stop play at their natural length; a negative
    // one asks for the endless loop.
    const float time = Given(L, 5) ? float(lua_tonumber(L, 5)) : 0.0f;
    Handle<BlendGraphManager> manager;
    if (Given(L, 6))
        manager = Handle<BlendGraphManager>(
            ScriptManager::GetResourceHandle(L, 6, GetMetaClassDescription<BlendGraphManager>()));
    const bool useTarget = lua_gettop(L) >= 7 && lua_toboolean(L, 7);
    Vector3 target;
    const bool hasTarget = lua_gettop(L) >= 8 && ScriptManager::GetVector3(L, 8, target);
    // Drops the arguments so that the result is alone on the stack. Everything must have been read
    // by now.
    lua_settop(L, 0);
    // An unreadable target is the origin.
    if (useTarget && !hasTarget) {
        EngineLog("walkanimator", "AgentTransitionBGM: the target is not a vector");
        target = Vector3(0.0f, 0.0f, 0.0f);
    }
    Ptr<PlaybackController> controller;
    if (animator) {
        // The target comes after the transition. TransitionBGM keeps an earlier target's bit, so
        // it has to be either replaced or cleared here.
        animator->TransitionBGM(controller, sequence, manager, time);
        if (useTarget)
            animator->SetTransitionTarget(target);
        else
            animator->mFlags &= ~kTargetSet;
    }
    ScriptManager::PushValue(L, controller.get(), GetMetaClassDescription<PlaybackController>());
    return 1;
}

// AgentSetBGMTransitionTarget(agent, position): a position not readable as
// a vector is the origin, as for AgentTransitionBGM.
int luaAgentSetBGMTransitionTarget(lua_State* L) {
    WalkAnimator* animator = TransitionAnimatorArg(L, "AgentSetBGMTransitionTarget");
    Vector3 target(0.0f, 0.0f, 0.0f);
    const bool given = lua_gettop(L) >= 2 && ScriptManager::GetVector3(L, 2, target);
    lua_settop(L, 0);
    if (!given) {
        EngineLog("walkanimator", "AgentSetBGMTransitionTarget: the position is not a vector");
        target = Vector3(0.0f, 0.0f, 0.0f);
    }
    if (animator) animator->SetTransitionTarget(target);
    return 0;
}

// AgentBGMActive(agent): whether the blend graph on the freewalk controller runs.
int luaAgentBGMActive(lua_State* L) {
    WalkAnimator* animator = TransitionAnimatorArg(L, "AgentBGMActive");
    lua_settop(L, 0);
    lua_pushboolean(L, animator && animator->IsBlendGraphActive(WalkAnimator::eMode_Freewalk));
    return 1;
}

// AgentBGMTransitioning(agent): a transition runs or a target is set.
int luaAgentBGMTransitioning(lua_State* L) {
    WalkAnimator* animator = TransitionAnimatorArg(L, "AgentBGMTransitioning");
    lua_settop(L, 0);
    lua_pushboolean(L, animator && (animator->mFlags & (kTransitionPlaying | kTargetSet)) != 0);
    return 1;
}

}  // namespace

bool WalkAnimator::BindTransitionScriptFunctions() {
    bool bound = ScriptFunctionLists::Bind("AgentTransitionBGM", &luaAgentTransitionBGM);
    // The bind call stands before the test of the earlier result, so a failed bind does not stop
    // the remaining functions from being bound.
    bound =
        ScriptFunctionLists::Bind("AgentSetBGMTransitionTarget", &luaAgentSetBGMTransitionTarget) && bound;
    bound = ScriptFunctionLists::Bind("AgentBGMTransitioning", &luaAgentBGMTransitioning) && bound;
    return ScriptFunctionLists::Bind("AgentBGMActive", &luaAgentBGMActive) && bound;
}

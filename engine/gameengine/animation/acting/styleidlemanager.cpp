// StyleIdleManager: choosing, starting and cross-fading the idles of a styled
// agent's slots, and forgetting controllers as they stop.
#include "gameengine/animation/acting/styleidlemanager.h"

#include <algorithm>

#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace K = StyleIdleKeys;
using PC = PlaybackController;

namespace {

// Tolerance for float comparisons against 0 and -1. A requested time of -0.0000005 still counts as
// given, while -1 counts as unset.
constexpr float kUnsetSlack = 0.000001f;
// The fade state that InstallIdleController strips from an idle being replaced, so that a fade
// still under way does not go on changing its weight.
constexpr uint32_t kFadeFlags = PC::eFadingIn | PC::eFadingOut | PC::eFading | PC::ePauseWhenFadeDone;

StyleIdleManager::FadeData* FadeDataOf(PC* controller) {
    // A null result means the controller carries no fade record, and the callers here test for it.
    // InstallIdleController is where the record is filled in.
    return controller ? controller->GetObjData<StyleIdleManager::FadeData>(Symbol(), false) : nullptr;
}

// A single space counts as no idle, just as PlayStyleIdle takes a toIdle of one space as a request
// to clear the slot.
bool IsNothing(Symbol name) { return name == Symbol() || name == Symbol("") || name == Symbol(" "); }

Symbol NameOf(const AnimOrChore& idle) { return idle.GetObjectName(); }

PropertySet* AgentProps(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

}  // namespace

FunctionBase* MakeIdleManagerControllerCallback(StyleIdleManager* object,
                                                void (StyleIdleManager::*method)(PlaybackController*)) {
    return MakeMethodDelegate(object, method);
}

StyleIdleManager::StyleIdleManager(Style* style) : mpStyle(style) {}

// The copy shares the same controllers through its Ptr entries and the same transitions instances
// through raw pointers. The Periodic base is built anew instead of being copied.
StyleIdleManager::StyleIdleManager(const StyleIdleManager& other)
    : Periodic(),
      mCurrentIdles(other.mCurrentIdles),
      mKeptIdles(other.mKeptIdles),
      mFadingIdles(other.mFadingIdles),
      mTransitions(other.mTransitions),
      mStandbyTransitions(other.mStandbyTransitions),
      mpStyle(other.mpStyle) {}

StyleIdleManager::~StyleIdleManager() {
    // Strong references are gathered first, so each controller outlives the changes made to the
    // slot maps and lists while it is being stopped.
    std::vector<Ptr<PC>> held;
    for (auto& [slot, c] : mCurrentIdles)
        if (c) held.push_back(c);
    for (auto& [slot, c] : mKeptIdles)
        if (c) held.push_back(c);
    for (auto& [slot, list] : mFadingIdles) {
        held.insert(held.end(), list.begin(), list.end());
        list.clear();
    }
    for (const Ptr<PC>& c : held) {
        // The callbacks go before the stop, so stopping does not call back into a manager that is
        // being destroyed.
        RemoveDelegates(c.get());
        StopAndKill(c.get());
    }
    // Detaching takes each instance out of its slot and standby list.
    for (auto& [slot, transitions] : mTransitions)
        if (StyleIdleTransitionsResInst* t = transitions) t->Detach();
    for (auto& [slot, standby] : mStandbyTransitions)
        while (!standby.empty()) {
            StyleIdleTransitionsResInst* t = standby.front();
            if (t && t->GetStyleIdleManager() == this) t->Detach();
            // Each round must shorten the list. If the front entry is still there, because it is
            // null, belongs to another manager or was left by Detach, it is erased here, and so
            // the loop ends.
            if (!standby.empty() && standby.front() == t) standby.erase(standby.begin());
        }
}

// Slots 1 and 2 have their own guide keys. Every other number gives the empty symbol, so those
// slots share one entry in each map.
Symbol StyleIdleManager::SlotKey(int32_t slot) {
    if (slot == 1) return K::kGuide[0];
    if (slot == 2) return K::kGuide[1];
    return Symbol();
}

// Maps three spellings of the default actor name to this agent, or to an empty name when there is
// no agent. CreateIdleController uses this map when the agent has no walk animator.
Map<String, String> StyleIdleManager::DefaultChoreAgentNames(Agent* agent) {
    Map<String, String> names;
    for (const char* name : {"default", "Default", "DEFAULT"})
        names[String(name)] = agent ? agent->GetName() : String();
    return names;
}

// For example, a guide called hero.guide gives hero-IDLES.prop.
String StyleIdleManager::StyleGuideIdlesName(const String& styleGuideName) {
    String name = styleGuideName.FileNameWithoutExtension();
    name += "-IDLES";
    name.SetExtension("prop");
    return name;
}

Agent* StyleIdleManager::GetAgent() const { return mpStyle ? mpStyle->GetAgent() : nullptr; }

void StyleIdleManager::RemoveDelegates(PC* controller) {
    if (!controller) return;
    controller->GetFadeCallbacks().RemoveMethod(this, &StyleIdleManager::OnFadeComplete);
    controller->GetStopCallbacks().RemoveMethod(this, &StyleIdleManager::OnControllerStopped);
}

void StyleIdleManager::StopAndKill(PC* controller) {
    // Stop can run callbacks that drop the manager's own references, so this one keeps the object
    // alive until Kill has returned.
    const Ptr<PC> held(controller);
    controller->Stop();
    controller->Kill();
}

// ---------------------------------------------------------------------------
// Requests

bool StyleIdleManager::PlayStyleIdle(int32_t slot, const String& fromIdle, const String& toIdle,
                                     Ptr<Agent> agent, const String& agentName, float transitionTime,
                                     StyleIdleTransitionsResInst* transitions) {
    // The slot number selects both the map key and the idle set. Slots other than 1 and 2 have no
    // set, so they can play an idle given as a chore or animation file, but not one given by its
    // name in a set.
    const Symbol key = SlotKey(slot);
    Handle<PropertySet> idleSet;
    if (slot == 1 || slot == 2) {
        const Handle<AgentMap> map = GetAgentMap();
        if (const AgentMap* m = map.GetObject())
            idleSet = slot == 1 ? m->GetStyleIdle(agentName) : m->GetBodyStyleIdle(agentName);
    }

    if (toIdle.empty() || toIdle == " ") {
        if (Ptr<PC> current = mCurrentIdles[key]) {
            // Its stop callback still runs and forgets it.
            StopAndKill(current.get());
            // Removed after the stop here, because OnControllerStopped has to run once to take the
            // controller out of the slot. The fading idles below lose their callbacks before the
            // stop, as their list has already been emptied.
            RemoveDelegates(current.get());
            // The second guide slot keeps its stopped controller, so CreateIdleController can use
            // it again if the same idle is the next one requested.
            if (key == K::kGuide[1]) mKeptIdles[key] = current;
        }
        std::vector<Ptr<PC>> fading;
        // Swapping leaves the slot's list empty at once, and the loop walks a private copy that
        // nothing else can change.
        fading.swap(mFadingIdles[key]);
        for (const Ptr<PC>& c : fading) {
            RemoveDelegates(c.get());
            StopAndKill(c.get());
        }
    }

    MetaClassDescription* type = MetaClassDescription::FindByExtension(toIdle.Extension().c_str());
    MetaClassDescription* animationType = GetMetaClassDescription<Animation>();
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();

    float time = kDefaultTransitionTime;
    Handle<TransitionMap> transitionMap;
    bool eased = false;
    PropertySet* set = idleSet.IsEmpty() ? nullptr : idleSet.GetObject();
    PropertySet* toProps = nullptr;
    PropertySet* fromProps = nullptr;
    if (set) {
        toProps = toIdle.empty() ? nullptr : set->GetKeyValue<PropertySet>(Symbol(toIdle));
        if (!fromIdle.empty()) fromProps = set->GetKeyValue<PropertySet>(Symbol(fromIdle));
        // A time of zero or more is used as it stands. A negative one, such as the -1 from
        // PlayTransitionIdle, asks for the idle's own setting, and the default stays if the idle
        // has none.
        if (transitionTime >= -kUnsetSlack)
            time = transitionTime;
        else
            GetTransitionTime(time, toProps);
        if (toProps) {
            if (const auto* m = toProps->GetKeyValue<Handle<TransitionMap>>(K::kIdleTransitionMap))
                transitionMap = *m;
            // A stored kind of 1 leaves the fade uneased and any other value eases it. Without the
            // property it stays uneased.
            if (const int32_t* kind = toProps->GetKeyValue<int32_t>(K::kIdleTransitionKind))
                eased = *kind != 1;
        }
    }

    if (agent) AnimationManager::GetForAgent(agent.get(), true);

    // A toIdle whose extension is neither chore nor animation is read as the name of an entry in
    // the idle set. With no such entry, or no idle stored in it, the request fails before any new
    // idle is started.
    if (type != choreType && type != animationType) {
        const AnimOrChore* to = toProps ? toProps->GetKeyValue<AnimOrChore>(K::kIdleAnimation) : nullptr;
        if (!to) return false;
        const AnimOrChore* from =
            fromProps ? fromProps->GetKeyValue<AnimOrChore>(K::kIdleAnimation) : nullptr;
        const AnimOrChore none;
        // The request's own copies: the property writes below may change the set.
        const AnimOrChore toIdleValue = *to;
        const AnimOrChore fromIdleValue = from ? *from : none;
        const AnimOrChore talking = [&] {
            const AnimOrChore* v = toProps->GetKeyValue<AnimOrChore>(K::kTalkingIdleAnimation);
            return v ? *v : AnimOrChore();
        }();
        const AnimOrChore mumble = [&] {
            const AnimOrChore* v = toProps->GetKeyValue<AnimOrChore>(K::kIdleMumbleMouth);
            return v ? *v : AnimOrChore();
        }();
        StartIdle(fromIdleValue, toIdleValue, K::kIdlePriority, agent, time, eased, transitionMap, key, true,
                  transitions);
        // Both values are written even when the new idle has none, so the talking idle and mumble
        // mouth of the previous idle do not linger on the agent.
        if (PropertySet* props = AgentProps(agent.get())) {
            props->SetKeyValue<AnimOrChore>(K::kAgentTalkingIdle, talking);
            props->SetKeyValue<AnimOrChore>(Symbol(K::kMumbleMouthAnimation), mumble);
        }
        return true;
    }

    // A file named directly has no idle to come from and does not take over the old idle's phase.
    // The agent's talking and mumble properties stay as they were.
    AnimOrChore idle;
    idle.SetFromAddress(ResourceAddress(toIdle), type);
    StartIdle(AnimOrChore(), idle, K::kIdlePriority, agent, time, eased, transitionMap, key, false,
              transitions);
    // True means the request was taken up. The controller StartIdle returns, which may be null, is
    // not looked at.
    return true;
}

Ptr<PC> StyleIdleManager::StartIdle(const AnimOrChore& from, const AnimOrChore& to, int32_t priority,
                                    Ptr<Agent> agent, float transitionTime, bool eased,
                                    const Handle<TransitionMap>& map, Symbol slot, bool syncPhase,
                                    StyleIdleTransitionsResInst* transitions) {
    AnimationManager* manager = agent ? AnimationManager::GetForAgent(agent.get(), true) : nullptr;
    PC* currentController = mCurrentIdles[slot].get();
    // Read before the branches below empty the slot, so the later IsNothing test still asks about
    // the idle that was playing on entry.
    const Symbol current = currentController ? currentController->GetName() : Symbol();

    StyleIdleRequest request;
    request.mpAgent = agent;
    request.mpSlot = &slot;
    request.mpTransitionMap = &map;
    request.mpAnimationManager = manager;
    int32_t nextPriority = priority;
    float incoming = 0.0f;
    Ptr<PC> result;
    // The idle being left, as the transition plays it beneath the new one.
    auto outgoingFrom = [&](bool play) {
        // Relies on transitions not being null, which both callers have checked. It also
        // overwrites the idle and priority in the shared request.
        request.mpIdle = &from;
        request.mPriority = priority;
        if (Ptr<PC> left = CreateIdleController(request)) {
            if (play) {
                left->Play();
                left->SetLooping(true);
            }
            InstallIdleController(slot, left, false, transitions);
            transitions->SetOutgoingController(left.get());
        }
    };
    // A transition may lead to the idle that is already playing. The running controller then
    // becomes the incoming one at full weight, and a fresh controller for the idle being left is
    // put beneath it. Without transitions the same name simply gets a new controller and a normal
    // cross-fade.
    if (current == NameOf(to)) {
        if (transitions && currentController) {
            const Ptr<PC> g(currentController);
            // Called directly for its bookkeeping. It frees the slot and removes the callbacks
            // while the controller itself runs on, held by g until it is installed again below.
            OnControllerStopped(g.get());
            result = g;
            result->SetPriority(priority + 1);
            incoming = 1.0f;
            outgoingFrom(true);
        }
    } else if (current != NameOf(from) && transitions && currentController) {
        // The running idle is neither end of the transition, so it is killed and the idle being
        // left takes its place. With a priority of 5, that one gets 5 and the new idle 6.
        const Ptr<PC> g(currentController);
        OnControllerStopped(g.get());
        g->Kill();
        outgoingFrom(false);
        nextPriority = priority + 1;
    }
    if (!result) {
        // Filled in again because outgoingFrom may have pointed the request at the other idle and
        // priority.
        request.mpIdle = &to;
        request.mPriority = nextPriority;
        result = CreateIdleController(request);
    }

    float fade = transitionTime;
    // With nothing playing there is nothing to blend from, so the idle starts at once. The kept
    // controller is let go only now, after CreateIdleController has had its chance to reuse it.
    if (IsNothing(current)) {
        mKeptIdles[slot] = nullptr;
        fade = 0.0f;
    }
    if (result) {
        result->Play();
        result->SetLooping(true);
        if (manager) {
            CallbackList& stops = result->GetStopCallbacks();
            // A reused controller may already have this callback, so removing it before adding
            // leaves a single registration.
            stops.RemoveMethod(manager, &AnimationManager::OnControllerStopped);
            stops.Add(MakeMethodDelegate(manager, &AnimationManager::OnControllerStopped));
        }
        // An instance with properties sets the weight itself, starting from 0 for a new controller
        // or 1 for the one that was already running. Otherwise the timed fade raises it.
        if (transitions && transitions->mpProps)
            transitions->SetIncomingController(result.get(), incoming);
        else
            result->FadeIn(fade, eased ? 1 : 0);
    }
    InstallIdleController(slot, result, syncPhase, transitions);
    // A fade of no length completes nothing: what it replaced goes now, or
    // it would stay at full contribution beneath the new idle for good.
    if (result && !transitions && fade <= 0.0f && mCurrentIdles[slot] == result) OnFadeComplete(result.get());
    // Null when the idle yields neither an animation nor a chore. The slot has then been emptied,
    // and without transitions its old idle is fading out.
    return result;
}

Ptr<PC> StyleIdleManager::CreateIdleController(const StyleIdleRequest& request) {
    if (!request.mpIdle || !request.mpSlot) return nullptr;
    Agent* agent = request.mpAgent.get();
    AnimationManager* manager = request.mpAnimationManager;
    if (agent && !manager) manager = AnimationManager::GetForAgent(agent, true);
    const Symbol slot = *request.mpSlot;
    const AnimOrChore& idle = *request.mpIdle;

    PC* currentController = mCurrentIdles[slot].get();
    const Symbol current = currentController ? currentController->GetName() : Symbol();
    Ptr<PC> kept;
    // Reuse needs an empty slot and a kept controller of the same name. While another idle plays,
    // a new controller is made so that the two can overlap.
    if (IsNothing(current) && CanReuseKeptIdle(NameOf(idle), slot)) kept = mKeptIdles[slot];
    const HandleBase noMap;
    const HandleBase& transitionMap = request.mpTransitionMap ? *request.mpTransitionMap : noMap;

    // The animation is tried first, so an idle that has both an animation and a chore plays the
    // animation.
    if (Animation* animation = idle.mhAnim.IsEmpty() ? nullptr : idle.mhAnim.GetObject()) {
        Ptr<PC> controller = kept ? kept : Ptr<PC>(new PC());
        controller->SetLength(animation->mLength);
        controller->SetPriority(request.mPriority);
        if (manager)
            manager->ApplyAnimation(controller.get(), animation, AnimationManager::eAllButMover,
                                    transitionMap);
        // StartIdle and CanReuseKeptIdle compare this name with that of a requested idle to tell
        // whether the two are the same.
        controller->SetName(idle.mhAnim.GetObjectName());
        return controller;
    }
    if (Chore* chore = idle.mhChore.IsEmpty() ? nullptr : idle.mhChore.GetObject()) {
        // A walking agent's chores name their actors as its walk animator does.
        WalkAnimator* walker = agent ? WalkAnimator::FindForAgent(agent) : nullptr;
        const Map<String, String> names = walker ? walker->mChoreAgentRemap : DefaultChoreAgentNames(agent);
        // A reused controller still carries the chore instance of its last run. That is removed
        // before the new one is created, so the two do not share the controller.
        Ptr<PC> controller = kept;
        if (controller)
            controller->RemoveObjData<ChoreInst>(Symbol());
        else
            controller = Ptr<PC>(new PC());
        controller->SetPriority(request.mPriority);
        // Every chore agent gets its instance, one that names no agent of
        // the scene too (it moves nothing).
        chore->CreateInstance(agent ? agent->GetScene() : nullptr, request.mPriority, &names,
                              controller.get(), false, true, nullptr, AnimationManager::eAllButMover,
                              transitionMap);
        return controller;
    }
    return nullptr;
}

void StyleIdleManager::InstallIdleController(Symbol slot, Ptr<PC> controller, bool syncPhase,
                                             StyleIdleTransitionsResInst* transitions) {
    const Ptr<PC> old = mCurrentIdles[slot];
    if (old) {
        // The old idle stays beneath at full weight while the new one comes in. If A was fading to
        // B when C arrives, OnFadeComplete sends A out, and B is held at full weight under C.
        mFadingIdles[slot].push_back(old);
        old->SetContribution(1.0f);
        // Fades out whatever the old idle had replaced itself.
        OnFadeComplete(old.get());
        old->GetFadeCallbacks().RemoveMethod(this, &StyleIdleManager::OnFadeComplete);
        old->ClearFlags(kFadeFlags);
        // Carries the phase over: an old idle 1.5 seconds into 6 starts the new one at 25 percent.
        // The length test avoids a division by zero.
        if (controller && syncPhase && old->GetLength() > 0.0f)
            controller->SetTimePercent(old->GetTime() / old->GetLength());
    }
    if (controller) {
        if (FadeData* data = controller->GetObjData<FadeData>(Symbol(), true)) {
            // OnFadeComplete reads the previous controller from this record to know what to fade
            // out, and OnControllerStopped reads the slot to know which list to clean.
            data->mpPrevious = old;
            data->mSlot = slot;
        }
        if (old) {
            // Replaces the priority set at creation. Each new idle sits one above the idle it
            // covers, until OnControllerStopped resets it.
            controller->SetPriority(old->GetPriority() + 1);
            if (transitions && transitions->mpProps) {
                // Overrides the full weight set above, because the transitions instance decides
                // how much of the old idle shows.
                old->SetContribution(transitions->mOutgoingContribution);
                transitions->SetOutgoingController(old.get());
            }
        } else if (transitions) {
            transitions->SetOutgoingController(nullptr);
        }
        // Under a transitions instance the weights follow that instance, so no completed fade
        // should send the old idle away.
        if (!transitions) {
            CallbackList& fades = controller->GetFadeCallbacks();
            fades.RemoveMethod(this, &StyleIdleManager::OnFadeComplete);
            fades.Add(MakeIdleManagerControllerCallback(this, &StyleIdleManager::OnFadeComplete));
        }
        CallbackList& stops = controller->GetStopCallbacks();
        stops.RemoveMethod(this, &StyleIdleManager::OnControllerStopped);
        stops.Add(MakeIdleManagerControllerCallback(this, &StyleIdleManager::OnControllerStopped));
    } else if (old && !transitions) {
        // Nothing replaces the old idle, so it fades out by itself. It remains in the fading list
        // until its stop callback removes it.
        old->FadeOut(kQuickFadeOut, 0);
    }
    mCurrentIdles[slot] = controller;
}

void StyleIdleManager::GetTransitionTime(float& time, PropertySet* idleProps) {
    const float* value = idleProps ? idleProps->GetKeyValue<float>(K::kIdleTransitionTime) : nullptr;
    // A missing property leaves time untouched, so the caller must have put a default in it
    // beforehand.
    if (!value) return;
    const float v = *value;
    const bool unset = v >= -1.0f - kUnsetSlack && v <= -1.0f + kUnsetSlack;
    // A stored 0.3 is used directly, while -1 or any other negative value defers to the
    // preference. With no preference the negative value is passed on, and StartIdle treats a fade
    // of zero or less as already complete.
    if (v >= 0.0f && !unset) {
        time = v;
        return;
    }
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const float* preferred = prefs ? prefs->GetKeyValue<float>(K::kPaletteGroupTransitionTime) : nullptr;
    time = preferred ? *preferred : v;
}

void StyleIdleManager::FadeOutAll() {
    float time = 0.5f;
    if (PropertySet* props = AgentProps(GetAgent()))
        if (const float* t = props->GetKeyValue<float>(K::kIdleFadeOutTime)) time = *t;
    for (Symbol key : {K::kGuide[0], K::kGuide[1]}) {
        // Collected into a separate list because OnControllerStopped, called in the loop below,
        // changes both the current entry and the fading list.
        std::vector<Ptr<PC>> held;
        if (const Ptr<PC>& current = mCurrentIdles[key]) held.push_back(current);
        const std::vector<Ptr<PC>>& fading = mFadingIdles[key];
        held.insert(held.end(), fading.begin(), fading.end());
        for (const Ptr<PC>& c : held) {
            RemoveDelegates(c.get());
            // A controller already on its way out keeps the fade it has instead of starting again
            // with this time.
            if (!c->TestFlags(PC::eFadingOut)) c->FadeOut(time, 0);
            // Its callbacks are gone by now, so the bookkeeping is run by hand. The slot counts as
            // empty at once, while the fade still goes on.
            OnControllerStopped(c.get());
        }
    }
}

// Only slots a transitions instance drives have per-frame work.
void StyleIdleManager::Update() {
    for (auto& [slot, inst] : mTransitions) {
        if (!inst) continue;
        if (inst->mbTransitionActive && inst->mpProps) {
            const Symbol key = inst->GetSlot();
            std::vector<Ptr<PC>>& fading = mFadingIdles[key];
            if (!fading.empty()) {
                const float c = fading.front()->GetContribution();
                // Tests the oldest entry alone, so at most one idle per slot ends in a frame. Its
                // stop callback takes it out of the list, and the next one moves to the front.
                if (c >= -kUnsetSlack && c <= kUnsetSlack) StopAndKill(fading.front().get());
            }
        }
        PC* own = inst->mpController.get();
        if (!own) continue;
        const int32_t p = own->GetPriority();
        const float w = own->GetContribution();
        StyleIdleTransitionsResInst* candidate = nullptr;
        const std::vector<StyleIdleTransitionsResInst*>& standby = mStandbyTransitions[slot];
        // Walks from newest to oldest and keeps overwriting the candidate, so the one waiting
        // longest wins. Against an own weight of 0.4 at priority 3, a weight of 0.6 qualifies at
        // priority 3 but not at 2.
        for (size_t i = standby.size(); i-- > 0;) {
            StyleIdleTransitionsResInst* other = standby[i];
            PC* c = other && other != inst ? other->mpController.get() : nullptr;
            if (c && c->GetContribution() > 0.0f && c->GetPriority() >= p && c->GetContribution() > w)
                candidate = other;
        }
        if (candidate) {
            const Symbol key = slot;
            // Entries are only ever set, never erased: the walk goes on
            // to the next slot.
            DeactivateTransitions(key);
            // The old instance has to leave the slot first, as this call overwrites the entry
            // without unbinding what was there.
            ActivateTransitions(key, candidate);
        }
    }
}

// ---------------------------------------------------------------------------
// Controller callbacks

void StyleIdleManager::OnFadeComplete(PC* controller) {
    if (!controller) return;
    // The callback serves a single fade, so it removes itself before anything else, even when
    // there is no previous idle to send out.
    controller->GetFadeCallbacks().RemoveMethod(this, &StyleIdleManager::OnFadeComplete);
    FadeData* data = FadeDataOf(controller);
    if (!data || !data->mpPrevious) return;
    // Clearing the record may drop a reference to the previous controller, so a local one keeps it
    // valid for the fade below.
    const Ptr<PC> previous = data->mpPrevious;
    data->mpPrevious = nullptr;
    // The previous idle may itself still cover an older one. If C covers B and B covers A, both A
    // and B fade out here. Each link is cleared before its fade starts, so a repeated call finds
    // nothing to do.
    if (FadeData* before = FadeDataOf(previous.get()); before && before->mpPrevious) {
        const Ptr<PC> oldest = before->mpPrevious;
        before->mpPrevious = nullptr;
        oldest->FadeOut(kQuickFadeOut, 0);
    }
    previous->FadeOut(kQuickFadeOut, 0);
}

void StyleIdleManager::OnControllerStopped(PC* controller) {
    if (!controller) return;
    // Erasing the controller from the slot and lists can release the manager's last reference, yet
    // it is still used at the end of this method.
    const Ptr<PC> held(controller);
    auto forgetCurrent = [&] {
        for (auto& [slot, c] : mCurrentIdles)
            if (c.get() == controller) {
                c = nullptr;
                break;
            }
    };
    if (FadeData* data = FadeDataOf(controller)) {
        const Symbol key = data->mSlot;
        std::vector<Ptr<PC>>& fading = mFadingIdles[key];
        const auto at = std::find(fading.begin(), fading.end(), held);
        if (at != fading.end()) fading.erase(at);
        forgetCurrent();
        // With nothing left beneath it, the current idle returns to the base priority. Without
        // this, the step of one added at each replacement would keep climbing.
        if (fading.empty())
            if (const Ptr<PC>& current = mCurrentIdles[key]) current->SetPriority(K::kIdlePriority);
        if (StyleIdleTransitionsResInst* t = mTransitions[key]) t->DropController(controller);
    } else {
        // Without a fade record the slot is unknown, so every slot's list and transitions instance
        // is searched.
        for (auto& [slot, list] : mFadingIdles)
            list.erase(std::remove(list.begin(), list.end(), held), list.end());
        forgetCurrent();
        for (auto& [slot, t] : mTransitions)
            if (t) t->DropController(controller);
    }
    RemoveDelegates(controller);
}

// ---------------------------------------------------------------------------
// Queries

PC* StyleIdleManager::GetCurrentController(Symbol slot) const {
    // Uses find because indexing would add an empty entry for a slot that has not been used, which
    // a const query must not do.
    const auto at = mCurrentIdles.find(slot);
    return at == mCurrentIdles.end() ? nullptr : at->second.get();
}

// Changes the entry and nothing else: no fade, no callbacks and no fade record. The controller it
// replaces is not stopped, so that is left to the caller.
void StyleIdleManager::SetCurrentController(Symbol slot, Ptr<PC> controller) {
    mCurrentIdles[slot] = std::move(controller);
}

Symbol StyleIdleManager::GetCurrentIdleName(Symbol slot) const {
    PC* c = GetCurrentController(slot);
    return c ? c->GetName() : Symbol();
}

bool StyleIdleManager::CanReuseKeptIdle(Symbol idleName, Symbol slot) const {
    const auto at = mKeptIdles.find(slot);
    return at != mKeptIdles.end() && at->second && at->second->GetName() == idleName;
}

// The pointers carry no ownership, so they should not be kept past a change to the slot's fading
// list.
std::vector<PC*> StyleIdleManager::GetFadingIdles(Symbol slot) const {
    std::vector<PC*> out;
    const auto at = mFadingIdles.find(slot);
    if (at != mFadingIdles.end())
        for (const Ptr<PC>& c : at->second)
            out.push_back(c.get());
    return out;
}

PC* StyleIdleManager::GetKeptIdle(Symbol slot) const {
    const auto at = mKeptIdles.find(slot);
    return at == mKeptIdles.end() ? nullptr : at->second.get();
}

// ---------------------------------------------------------------------------
// Transitions instances

void StyleIdleManager::AttachTransitions(Symbol slot, StyleIdleTransitionsResInst* transitions) {
    DeactivateTransitions(slot);
    // Must follow the deactivation. If this instance was already active in the slot, it has just
    // been pushed onto standby, and this clears that entry again.
    for (StyleIdleTransitionsResInst*& t : mStandbyTransitions[slot])
        if (t == transitions) t = nullptr;
    mTransitions[slot] = transitions;
    if (transitions) transitions->SetStyleIdleManager(this);
}

void StyleIdleManager::ActivateTransitions(Symbol slot, StyleIdleTransitionsResInst* transitions) {
    // The entry is nulled instead of erased, so the other instances keep their places, and code
    // that walks the list has to expect nulls.
    for (StyleIdleTransitionsResInst*& t : mStandbyTransitions[slot])
        if (t == transitions) t = nullptr;
    mTransitions[slot] = transitions;
    if (transitions) transitions->BindProperties();
}

void StyleIdleManager::DeactivateTransitions(Symbol slot) {
    StyleIdleTransitionsResInst* t = mTransitions[slot];
    if (!t) return;
    // Done while the instance is still bound, because the end marker is written through its
    // property set.
    if (t->mbTransitionActive) StoreEndTransition(t);
    t->UnbindProperties();
    mStandbyTransitions[slot].push_back(t);
    mTransitions[slot] = nullptr;
}

void StyleIdleManager::RemoveTransitions(Symbol slot, StyleIdleTransitionsResInst*& transitions) {
    StyleIdleTransitionsResInst*& current = mTransitions[slot];
    if (current && current == transitions) {
        if (current->mbTransitionActive) StoreEndTransition(current);
        current->ClearStyleIdleManager();
        current = nullptr;
    }
    std::vector<StyleIdleTransitionsResInst*>& standby = mStandbyTransitions[slot];
    // Erases every entry equal to the caller's pointer, so this has to come before that pointer is
    // set to null.
    standby.erase(std::remove(standby.begin(), standby.end(), transitions), standby.end());
    transitions = nullptr;
}

void StyleIdleManager::StoreEndTransition(StyleIdleTransitionsResInst* transitions) {
    if (!transitions) return;
    const String name = transitions->MakeKeyName(String(StyleIdleTransitionKeys::kTransition));
    // The set the instance keeps its keys in, else the agent's own.
    PropertySet* props = transitions->mpProps ? transitions->mpProps.get() : AgentProps(GetAgent());
    const Symbol key(name);
    // Updates a key that already exists and does not create one, so a set that has no record of
    // this transition stays unchanged.
    if (!props || !props->ExistKey(key, true)) return;
    // The stored value is the source name with the end marker appended, so it still tells which
    // transition ended.
    String value = transitions->GetTransitionSource();
    value += StyleIdleTransitionKeys::kEndMarker;
    props->SetKeyValue<String>(key, value);
}

void StyleIdleManager::PlayTransitionIdle(Symbol slot, const String& agentName, const String& fromIdle,
                                          const String& toIdle) {
    StyleIdleTransitionsResInst* t = mTransitions[slot];
    if (!t) return;
    // The reverse of SlotKey. A key that is not one of the two guide keys gives 0 and switches the
    // instance's control off.
    const int32_t number = slot == K::kGuide[0] ? 1 : slot == K::kGuide[1] ? 2 : 0;
    if (number == 0) {
        t->mbTransitionActive = false;
        return;
    }
    // Active only if the request was accepted. The flag keeps its earlier value while
    // PlayStyleIdle runs, and the -1 asks for the idle's own transition time.
    t->mbTransitionActive =
        PlayStyleIdle(number, fromIdle, toIdle, Ptr<Agent>(GetAgent()), agentName, -1.0f, t);
}

void StyleIdleManager::EndTransitionControl(Symbol slot) {
    StyleIdleTransitionsResInst* t = mTransitions[slot];
    if (!t || !t->mbTransitionActive) return;
    t->mbTransitionActive = false;
    const Ptr<PC> current = mCurrentIdles[slot];
    // The instance will no longer drive the weight, so the idle is set to full in case the
    // transition was cut short partway.
    if (current) current->SetContribution(1.0f);
    t->SetIncomingController(nullptr, 0.0f);
    std::vector<Ptr<PC>> fading;
    fading.swap(mFadingIdles[slot]);
    std::vector<Ptr<PC>> ended;
    for (const Ptr<PC>& c : fading) {
        // The current idle may also be in the fading list, and it must survive the end of the
        // transition.
        if (c == current) continue;
        RemoveDelegates(c.get());
        StopAndKill(c.get());
        ended.push_back(c);
    }
    // The callbacks were removed before the stop, so the bookkeeping is run here. As the slot's
    // fading list is now empty, it also puts the current idle back to the base priority.
    for (const Ptr<PC>& c : ended)
        OnControllerStopped(c.get());
}

bool StyleIdleManager::IsTransitionControlled(const String& guideKeyName) const {
    StyleIdleTransitionsResInst* t = GetTransitions(Symbol(guideKeyName));
    return t && t->mbTransitionActive;
}

StyleIdleTransitionsResInst* StyleIdleManager::GetTransitions(Symbol slot) const {
    const auto at = mTransitions.find(slot);
    return at == mTransitions.end() ? nullptr : at->second;
}

std::vector<StyleIdleTransitionsResInst*> StyleIdleManager::GetStandbyTransitions(Symbol slot) const {
    const auto at = mStandbyTransitions.find(slot);
    return at == mStandbyTransitions.end() ? std::vector<StyleIdleTransitionsResInst*>() : at->second;
}

// Compares by address, so an instance holding an equal but separate set is left alone, and a null
// argument matches nothing. Standby instances are not visited.
void StyleIdleManager::ReleaseTransitionsOf(PropertySet* props) {
    for (auto& [slot, t] : mTransitions)
        if (t && props && t->mpProps.get() == props) t->ClearPropertySet();
}

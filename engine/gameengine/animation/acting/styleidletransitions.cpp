// Style idle transitions: attaching the run-time instance to a chore track,
// the agent keys and their callbacks, the contribution drivers, the rewrite
// of the chore's transition keys and the hand-over to the style idle manager.
#include "gameengine/animation/acting/styleidletransitions.h"

#include <algorithm>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace TK = StyleIdleTransitionKeys;
using PC = PlaybackController;
using Inst = StyleIdleTransitionsResInst;

namespace {

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again and the loop ends.
String Replaced(String text, const char* from, const char* to) {
    const size_t length = std::char_traits<char>::length(from);
    const size_t with = std::char_traits<char>::length(to);
    for (size_t at = text.find(from); at != String::npos; at = text.find(from, at + with))
        text.replace(at, length, to);
    return text;
}

bool Contains(const String& text, const char* part) { return text.find(part) != String::npos; }

// The key in the set (added when neither it nor a parent has it) holding
// `value` in the set itself.
template <class T>
void WriteKey(PropertySet* props, Symbol key, const T& value) {
    props->SetKeyValue<T>(key, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// The resource

String StyleIdleTransitionsRes::MakeKeyName(const String& suffix) const {
    // The guide name as prefix keeps the keys of several style guides apart in one property set:
    // guide "Style Guide2" with suffix "X" gives "Style Guide2:X".
    String name = mGuideName;
    name += ":";
    name += suffix;
    return name;
}

int32_t StyleIdleTransitionsRes::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                         void* userData) {
    // The length is 0.5 unless the preferences or one of their parents hold the base transition
    // time. A null userData still counts as success; the result is then dropped.
    float length = 0.5f;
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) {
        float preferred = 0.0f;
        if (prefs->GetKeyValue<float>(Symbol(TK::kBaseTransitionTime), preferred, PropertySet::eSearch_Parents))
            length = preferred;
    }
    if (userData) *static_cast<float*>(userData) = length;
    return eMetaOp_Succeed;
}

// The module's defaults use the bare key suffixes, without a guide prefix. Incoming 0 and outgoing
// 1 mean that a transition starts with the old idle at full weight; the attach operation and
// BindProperties write the same pair.
void StyleIdleTransitionsRes::CreateStyleIdleTransitionsModuleProps(ResourceConcreteLocation* location) {
    PropertySet d;
    d.SetKeyValue<float>(Symbol(TK::kIncomingContribution), 0.0f);
    d.SetKeyValue<float>(Symbol(TK::kOutgoingContribution), 1.0f);
    d.SetKeyValue<Symbol>(Symbol(TK::kStyleGuideType), Symbol());
    d.SetKeyValue<Symbol>(Symbol(TK::kOwningAgent), Symbol());
    d.SetKeyValue<String>(Symbol(TK::kTransition), String());
    PropertySet::CreateOrMergePropFile(location, String(TK::kModuleFile), d);
}

void StyleIdleTransitionsRes::Install() {
    DefaultModuleFiles::SetWriter("style_idle_transitions", &StyleIdleTransitionsRes::CreateStyleIdleTransitionsModuleProps);
}

// Attaches the resource to the controller that plays its chore track. It finds or creates the
// instance on that controller, hands it to the agent's style idle manager, binds the contribution
// tracks to drivers, and then writes the agent keys and hooks their callbacks. It may run again
// for the same controller: the instance and its drivers are reused, and callbacks are removed
// before they are added.
int32_t StyleIdleTransitionsRes::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                                       MetaMemberDescription*, void* userData) {
    auto* res = static_cast<StyleIdleTransitionsRes*>(object);
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    // An incomplete context is reported as invalid, while a chore agent without an agent, or an
    // instance the controller does not accept, is reported as a failure.
    if (!res || !context || !context->mpAgentInst || !context->mpController) return eMetaOp_Invalid;
    ChoreAgentInst* agentInst = context->mpAgentInst;
    Agent* agent = agentInst->GetAgent();
    if (!agent) {
        const ChoreAgent* choreAgent = agentInst->GetChoreAgent();
        DebugLogf(eDebugLog_Debug, "Failed Obtaining Agent from ChoreAgentInst with ChoreAgent %s\n",
                  choreAgent ? choreAgent->GetAgentName().c_str() : "");
        return eMetaOp_Fail;
    }
    PC* controller = context->mpController;
    Inst* inst = controller->GetObjData<Inst>(Symbol(), false);
    if (!inst) {
        inst = new Inst(res);
        // The controller did not take the instance, so it is still owned here and has to be
        // deleted.
        if (!controller->AddObjData(inst, Symbol())) {
            delete inst;
            return eMetaOp_Fail;
        }
    }
    // The resource and the agent instance must be set before FindStyleIdleTrack, which reads both,
    // and before GetSlot below, which takes the slot from the resource's guide name.
    inst->mpRes = res;
    inst->mpChoreAgentInst = agentInst;
    inst->FindStyleIdleTrack();
    inst->mpController = controller;
    // Removing first keeps a reused instance from being registered twice.
    controller->GetStopCallbacks().RemoveMethod(inst, &Inst::OnControllerStopped);
    controller->GetStopCallbacks().Add(MakeMethodDelegate(inst, &Inst::OnControllerStopped));
    if (Style* style = Style::Find(agent)) style->GetIdleManager().AttachTransitions(inst->GetSlot(), inst);

    // The keys live where the chore's animated values of the agent land: its
    // runtime set (a parent of its own set), or its own set without one.
    PropertySet* props = agent->mhRuntimeProps.GetObject();
    if (!props) props = agent->mhAgentProps.GetObject();
    // Without a chore resource every track lookup below yields null: no driver is made and no
    // transition key is rewritten, but the agent keys still get their start values and callbacks.
    Animation* controls = context->mpResource ? &context->mpResource->GetControlAnimation() : nullptr;
    auto control = [&](const char* suffix) {
        return controls ? controls->FindValue(Symbol(res->MakeKeyName(suffix))) : nullptr;
    };
    ChoreResourceContext forwarded = *context;
    auto animate = [&](AnimationValueInterfaceBase* value) {
        AnimationValueInterfaceBase* handed = value;
        if (value) agentInst->AddAnimatedValue(forwarded, &handed);
    };

    if (AnimationValueInterfaceBase* value = control(TK::kIncomingContribution)) {
        // A reused driver only gets its new value track; SetIncomingDriver then sees the same
        // pointer and returns. The contribution tracks are not passed to animate as the transition
        // track is, but reach the controllers through these drivers.
        SyncValue* driver = inst->mpIncomingDriver ? inst->mpIncomingDriver : new SyncValue();
        driver->mpValue = value;
        inst->SetIncomingDriver(driver);
    }
    if (AnimationValueInterfaceBase* value = control(TK::kOutgoingContribution)) {
        SyncValue* driver = inst->mpOutgoingDriver ? inst->mpOutgoingDriver : new SyncValue();
        driver->mpValue = value;
        inst->SetOutgoingDriver(driver);
    }
    if (props) {
        const Symbol incoming(res->MakeKeyName(TK::kIncomingContribution));
        const Symbol outgoing(res->MakeKeyName(TK::kOutgoingContribution));
        WriteKey<float>(props, incoming, 0.0f);
        props->RemoveAllCallbacks(inst, incoming);
        props->AddKeyCallback(incoming, MakeMethodDelegate(inst, &Inst::SetIncomingContribution));
        WriteKey<float>(props, outgoing, 1.0f);
        props->RemoveAllCallbacks(inst, outgoing);
        props->AddKeyCallback(outgoing, MakeMethodDelegate(inst, &Inst::SetOutgoingContribution));
    }
    // Set directly as well, so that the instance holds the start values even when the agent has no
    // property set.
    inst->mIncomingContribution = 0.0f;
    inst->mOutgoingContribution = 1.0f;

    if (AnimationValueInterfaceBase* value = control(TK::kTransition)) {
        animate(value);
        // This edits the samples of the chore resource's own track, not a copy, so the rewritten
        // keys outlast this instance. A later attach finds them already in three-piece form and
        // leaves them alone.
        inst->RegenerateTransitionKeys(value);
    }
    if (props) {
        const Symbol transition(res->MakeKeyName(TK::kTransition));
        WriteKey<String>(props, transition, String());
        props->RemoveAllCallbacks(inst, transition);
        props->AddKeyCallback(transition, MakeMethodDelegate(inst, &Inst::OnTransitionChanged));
    }
    inst->OnTransitionChanged(String());
    animate(control(TK::kOwningAgent));
    if (props) WriteKey<String>(props, Symbol(res->MakeKeyName(TK::kOwningAgent)), agent->GetName());
    animate(control(TK::kStyleGuideType));
    if (props) WriteKey<String>(props, Symbol(res->MakeKeyName(TK::kStyleGuideType)), res->mGuideName);
    // SetPropertySet removes this instance's callbacks from the previous set only, so those just
    // added to the new one stay. The stored set is also what Detach later uses to remove them.
    inst->SetPropertySet(props);
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The instance

Inst::StyleIdleTransitionsResInst(const StyleIdleTransitionsResInst& other)
    : mpRes(other.mpRes),
      mpStyleIdleManager(other.mpStyleIdleManager),
      mIncomingContribution(other.mIncomingContribution),
      mOutgoingContribution(other.mOutgoingContribution),
      mTransition(other.mTransition),
      mbTransitionActive(other.mbTransitionActive),
      mSpareText(other.mSpareText),
      mpProps(other.mpProps),
      mpIncomingDriver(other.mpIncomingDriver),
      mpOutgoingDriver(other.mpOutgoingDriver),
      mpChoreAgentInst(other.mpChoreAgentInst),
      mpStyleIdleTrack(other.mpStyleIdleTrack),
      mpTransitionTrack(other.mpTransitionTrack),
      mpController(other.mpController),
      mBorrowed(kBorrowedManager | kBorrowedIncoming | kBorrowedOutgoing) {}

// Detach still needs the resource, because the slot it leaves is derived from the guide name; the
// pointers are therefore cleared after it.
Inst::~StyleIdleTransitionsResInst() {
    Detach();
    mpRes = nullptr;
    mpController = nullptr;
    mpProps = nullptr;
}

String Inst::MakeKeyName(String suffix) const { return mpRes ? mpRes->MakeKeyName(suffix) : String(); }

// Without a resource this is the Symbol of the empty string.
Symbol Inst::GetSlot() const { return mpRes ? Symbol(mpRes->mGuideName) : Symbol(String()); }

// Cuts at no more than the first three colons. The last piece keeps its leading colon, which the
// start and end markers carry too: "A:B:x" gives "A", "B" and ":x". Text without a colon comes
// back as one piece, so the result is never empty and its first element can be read unchecked.
std::vector<String> Inst::SplitTransitionString(const String& value) {
    std::vector<size_t> cuts;
    for (size_t at = value.find(':'); at != String::npos && cuts.size() < 3; at = value.find(':', at + 1))
        cuts.push_back(at);
    if (cuts.empty()) return {value};
    std::vector<String> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        pieces.push_back(String(value, from, cut - from));
        from = cut + 1;
    }
    pieces.push_back(String(value, cuts.back()));
    return pieces;
}

// Tries the actor name of the chore agent's binding, then the agent of the chore agent instance,
// then the agent of the manager's style. The name is empty when none of them is there.
String Inst::OwnerName() const {
    // The actor the chore agent stands for, when the chore names one.
    const ChoreAgent* choreAgent = mpChoreAgentInst ? mpChoreAgentInst->GetChoreAgent() : nullptr;
    if (choreAgent && !choreAgent->mAABinding.mActorName.empty()) return choreAgent->mAABinding.mActorName;
    Agent* agent = mpChoreAgentInst ? mpChoreAgentInst->GetAgent() : nullptr;
    if (!agent && mpStyleIdleManager && mpStyleIdleManager->GetStyle())
        agent = mpStyleIdleManager->GetStyle()->GetAgent();
    return agent ? agent->GetName() : String();
}

// Reacts to a new value of the transition key, written as source, target and marker. A start
// marker makes the manager play the target idle in the slot; an end marker ends the control of the
// slot, after putting the outgoing idle back if the transition was reversed or has no source.
// Values that do not split into three pieces are only remembered.
void Inst::OnTransitionChanged(const String& value) {
    if (value.empty() || value == mTransition) return;
    // A value refused here is not stored in mTransition, so the same text is still acted on if it
    // arrives again once the controller contributes.
    if (!mpController || !(mpController->GetContribution() > 0.0f)) return;
    const std::vector<String> pieces = SplitTransitionString(value);
    if (pieces.size() == 3) {
        const String& from = pieces[0];
        const String& to = pieces[1];
        const String& marker = pieces[2];
        const Symbol slot = GetSlot();
        if (marker == TK::kStartMarker && !to.empty() && mpStyleIdleManager) {
            // If the last value was not an end, the earlier control of the slot is closed before
            // the new transition begins. This is also the case for the very first transition, when
            // mTransition is empty.
            if (!Contains(mTransition, TK::kEndMarker)) mpStyleIdleManager->EndTransitionControl(slot);
            mpStyleIdleManager->PlayTransitionIdle(slot, OwnerName(), from, to);
        } else if (marker == TK::kEndMarker && mpStyleIdleManager) {
            if (!mTransition.empty()) {
                const std::vector<String> before = SplitTransitionString(mTransition);
                // With "A:B" started, an end whose target is "A" means the agent returned to A, so
                // B is killed and A's controller becomes current again. An end for "A:B" itself
                // has target "B" and leaves the current idle in place.
                if (before[0] == to || from.empty()) {
                    // The transition went back where it came from, or ended
                    // for good: the idle being left stays the slot's idle.
                    if (PC* current = mpStyleIdleManager->GetCurrentController(slot)) {
                        // The extra reference keeps the controller alive until Kill has returned,
                        // even if Kill makes other holders let go of it.
                        const Ptr<PC> held(current);
                        current->Kill();
                    }
                    PC* outgoing = mpOutgoingDriver ? mpOutgoingDriver->mpController.get() : nullptr;
                    // The manager has to receive the outgoing controller before the driver is
                    // emptied, since the driver is where the pointer was read from. Without an
                    // outgoing driver the slot is left with no current controller.
                    mpStyleIdleManager->SetCurrentController(slot, Ptr<PC>(outgoing));
                    SetOutgoingController(nullptr);
                }
            }
            if (mpStyleIdleManager) mpStyleIdleManager->EndTransitionControl(slot);
        }
    }
    // Stored last, because the branches above compare the new value with the previous one.
    mTransition = value;
}

// A stopped controller cuts the instance's links but does not delete it; the destructor may run
// Detach a second time.
void Inst::OnControllerStopped(PlaybackController*) { Detach(); }

void Inst::RemoveCallbacks(PropertySet* props) {
    if (props) props->RemoveAllCallbacks(this);
}

// Each key's old callback is removed first, so repeated calls leave one callback per key. Nothing
// happens without a resource, as the key names depend on its guide name.
void Inst::AddCallbacks(PropertySet* props) {
    if (!props || !mpRes) return;
    const Symbol incoming(mpRes->MakeKeyName(TK::kIncomingContribution));
    const Symbol outgoing(mpRes->MakeKeyName(TK::kOutgoingContribution));
    const Symbol transition(mpRes->MakeKeyName(TK::kTransition));
    props->RemoveAllCallbacks(this, incoming);
    props->RemoveAllCallbacks(this, outgoing);
    props->RemoveAllCallbacks(this, transition);
    props->AddKeyCallback(incoming, MakeMethodDelegate(this, &Inst::SetIncomingContribution));
    props->AddKeyCallback(outgoing, MakeMethodDelegate(this, &Inst::SetOutgoingContribution));
    props->AddKeyCallback(transition, MakeMethodDelegate(this, &Inst::OnTransitionChanged));
}

// Switches sets without hooking anything on the new one; the callbacks come from AddCallbacks,
// BindProperties or the attach operation.
void Inst::SetPropertySet(PropertySet* props) {
    if (props == mpProps.get()) return;
    RemoveCallbacks(mpProps.get());
    mpProps = props;
}

void Inst::ClearPropertySet() {
    RemoveCallbacks(mpProps.get());
    mpProps = nullptr;
}

// Puts the three keys and both contribution fields back to their start values and hooks the
// callbacks again. It works on the set stored by SetPropertySet and does nothing without one.
void Inst::BindProperties() {
    PropertySet* props = mpProps.get();
    if (!props || !mpRes) return;
    WriteKey<float>(props, Symbol(mpRes->MakeKeyName(TK::kIncomingContribution)), 0.0f);
    WriteKey<float>(props, Symbol(mpRes->MakeKeyName(TK::kOutgoingContribution)), 1.0f);
    WriteKey<String>(props, Symbol(mpRes->MakeKeyName(TK::kTransition)), String());
    AddCallbacks(props);
    mIncomingContribution = 0.0f;
    mOutgoingContribution = 1.0f;
    OnTransitionChanged(String());
}

// Unlike ClearPropertySet, this keeps the set, so BindProperties can hook the same one again
// later.
void Inst::UnbindProperties() {
    PropertySet* props = mpProps.get();
    if (!props || !mpRes) return;
    props->RemoveAllCallbacks(this, Symbol(mpRes->MakeKeyName(TK::kIncomingContribution)));
    props->RemoveAllCallbacks(this, Symbol(mpRes->MakeKeyName(TK::kOutgoingContribution)));
    props->RemoveAllCallbacks(this, Symbol(mpRes->MakeKeyName(TK::kTransition)));
}

namespace {

// Gives the driver the controller: linked at the list's tail when it had
// none, unlinked when the new one is null.
void Drive(SyncValue* driver, ChoreAgentInst* agentInst, PC* controller) {
    // A driver is in the contribution list exactly while it has a controller, so this must be read
    // before the pointer changes. Swapping one controller for another leaves the driver at its
    // place in the list. Without an agent instance only the pointer changes.
    const bool linked = driver->mpController != nullptr;
    if (!controller && linked && agentInst) agentInst->mContributionSyncs.Remove(driver);
    driver->mpController = controller;
    if (controller && !linked && agentInst) agentInst->mContributionSyncs.AddTail(driver);
}

// Drops the controller's time, contribution and additive mix syncs while the driver still knows
// the controller, then deletes the driver. The caller must replace its own pointer afterwards.
void Retire(SyncValue* driver, ChoreAgentInst* agentInst) {
    if (!driver) return;
    if (PC* c = driver->mpController.get()) {
        if (agentInst) {
            agentInst->RemoveTimeSyncs(c);
            agentInst->RemoveContributionSyncs(c);
            agentInst->RemoveAdditiveMixSyncs(c);
        }
        driver->mpController = nullptr;
    }
    driver->mpValue = nullptr;
    delete driver;
}

}  // namespace

// Without an incoming driver the call has no effect, not even on the controller's contribution. A
// null controller unlinks the driver but keeps it for the next one. The outgoing counterpart
// leaves the contribution as it is.
void Inst::SetIncomingController(PlaybackController* controller, float contribution) {
    if (!mpIncomingDriver) return;
    if (controller) controller->SetContribution(contribution);
    Drive(mpIncomingDriver, mpChoreAgentInst, controller);
}

void Inst::SetOutgoingController(PlaybackController* controller) {
    if (!mpOutgoingDriver) return;
    Drive(mpOutgoingDriver, mpChoreAgentInst, controller);
}

// Takes over the new driver and destroys the old one, unless that was borrowed from the instance
// this one was copied from. The early return matters: passing the current driver again would
// otherwise delete the very driver being set.
void Inst::SetIncomingDriver(SyncValue* driver) {
    if (driver == mpIncomingDriver) return;
    if (!(mBorrowed & kBorrowedIncoming)) Retire(mpIncomingDriver, mpChoreAgentInst);
    mBorrowed &= uint8_t(~kBorrowedIncoming);
    mpIncomingDriver = driver;
}

void Inst::SetOutgoingDriver(SyncValue* driver) {
    if (driver == mpOutgoingDriver) return;
    if (!(mBorrowed & kBorrowedOutgoing)) Retire(mpOutgoingDriver, mpChoreAgentInst);
    // The bit is cleared for this side only, so an incoming driver that is still borrowed stays
    // protected from deletion.
    mBorrowed &= uint8_t(~kBorrowedOutgoing);
    mpOutgoingDriver = driver;
}

// Drive with null takes the driver out of the list but does not delete it, so it can serve another
// controller. A null argument matches nothing.
void Inst::DropController(PlaybackController* controller) {
    for (SyncValue* driver : {mpIncomingDriver, mpOutgoingDriver})
        if (driver && controller && driver->mpController.get() == controller)
            Drive(driver, mpChoreAgentInst, nullptr);
}

// For "A:B:x" this is "A", and a value without a colon is returned whole. When no transition is
// active the result is empty, even though mTransition still holds the last value.
String Inst::GetTransitionSource() const {
    if (!mbTransitionActive) return String();
    const size_t colon = mTransition.find(':');
    return colon == String::npos ? mTransition : String(mTransition, 0, colon);
}

void Inst::ReleaseDrivers() {
    // A driver still driving a controller stays in the agent instance's
    // list, which owns it from now on. A copy's drivers are its source's.
    // A borrowed driver is not looked at: its source may have freed it.
    if (mpIncomingDriver && !(mBorrowed & kBorrowedIncoming) && !mpIncomingDriver->mpController)
        delete mpIncomingDriver;
    if (mpOutgoingDriver && !(mBorrowed & kBorrowedOutgoing) && !mpOutgoingDriver->mpController)
        delete mpOutgoingDriver;
    // Both pointers become null, so nothing is borrowed any more. The tracks are only forgotten,
    // not deleted, since they belong to the chore resources.
    mBorrowed &= uint8_t(~(kBorrowedIncoming | kBorrowedOutgoing));
    mpIncomingDriver = nullptr;
    mpOutgoingDriver = nullptr;
    mpChoreAgentInst = nullptr;
    mpStyleIdleTrack = nullptr;
    mpTransitionTrack = nullptr;
}

// Cuts the links to the property set, the manager, the drivers and the controller, in that order.
// Each link is tested and cleared, so a second call, such as from the destructor after a stop,
// finds nothing left to do.
void Inst::Detach() {
    // A copy's link to its source's manager, which may be gone already.
    if (mBorrowed & kBorrowedManager) mpStyleIdleManager = nullptr;
    mBorrowed &= uint8_t(~kBorrowedManager);
    if (mpProps) {
        RemoveCallbacks(mpProps.get());
        mpProps = nullptr;
    }
    if (StyleIdleManager* manager = mpStyleIdleManager) {
        // RemoveTransitions takes the pointer by reference and clears it, which "this" does not
        // allow, so a local copy is passed.
        StyleIdleTransitionsResInst* self = this;
        manager->RemoveTransitions(GetSlot(), self);
        mpStyleIdleManager = nullptr;
    }
    ReleaseDrivers();
    if (mpController) {
        mpController->GetStopCallbacks().RemoveMethod(this, &Inst::OnControllerStopped);
        mpController = nullptr;
    }
}

// Looks up the agent's keyed style idles, from which RegenerateTransitionKeys takes the idle
// names. Just the first two style guides have such a track here; for another guide the track stays
// null and the transition keys are left as authored.
void Inst::FindStyleIdleTrack() {
    mpStyleIdleTrack = nullptr;
    if (!mpRes || !mpChoreAgentInst) return;
    const char* trackName = mpRes->mGuideName == "Style Guide"    ? "Style Idle"
                            : mpRes->mGuideName == "Style Guide2" ? "Style Idle2"
                                                                  : nullptr;
    if (!trackName) return;
    ChoreAgent* choreAgent = mpChoreAgentInst->GetChoreAgent();
    ChoreResource* own = choreAgent ? choreAgent->GetAgentResource() : nullptr;
    if (!own) return;
    // The cast gives null when the value is missing or is not a keyed string track.
    mpStyleIdleTrack = dynamic_cast<KeyframedValue<String>*>(own->GetControlAnimation().FindValue(Symbol(trackName)));
}

// Turns bare start and end markers in the chore's transition track into full "source:target"
// values with the marker behind them, the form OnTransitionChanged acts on. Source and target come
// from the style idle track by comparing key times.
void Inst::RegenerateTransitionKeys(AnimationValueInterfaceBase* transitionValue) {
    if (!mpStyleIdleTrack) return;
    auto* track = dynamic_cast<KeyframedValue<String>*>(transitionValue);
    if (!track) return;
    mpTransitionTrack = track;
    DCArray<KeyframedValue<String>::Sample>& keys = track->mSamples;
    const DCArray<KeyframedValue<String>::Sample>& idles = mpStyleIdleTrack->mSamples;
    if (keys.GetSize() < 1 || idles.GetSize() < 1) return;

    // Key 0 must be a reset. If the first key lies after time 0, a reset is added there and sorted
    // to the front; otherwise the first key itself is turned into the reset. The loop below can
    // therefore start at 1.
    if (keys[0].mTime > 0.0f) {
        KeyframedValue<String>::Sample reset;
        reset.mTime = 0.0f;
        reset.mRecipTimeToNextSample = 1.0f;
        reset.mbInterpolateToNextKey = true;
        reset.mTangentMode = keys[0].mTangentMode == eTangentUnknown ? eTangentKnot : keys[0].mTangentMode;
        reset.mValue = TK::kResetValue;
        if (!keys.PushBack(reset)) return;
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.mTime < b.mTime; });
        track->RecomputeKeys();
    } else {
        if (keys[0].mValue != TK::kEndMarker) keys[0].mTime = 0.0f;
        keys[0].mValue = TK::kResetValue;
    }

    // Read after the possible insertion above, so the shifted last key is included.
    const int32_t count = keys.GetSize();
    const int32_t idleCount = idles.GetSize();
    for (int32_t i = 1; i < count; ++i) {
        const String old = keys[i].mValue;
        const float time = keys[i].mTime;
        String updated;
        // Already has source, target and marker, for example from an earlier attach of the same
        // chore.
        if (SplitTransitionString(old).size() == 3) continue;
        if (Contains(old, TK::kStartMarker)) {
            // A start needs the key after it to tell whether the idle changes during the
            // transition, so a start in last place is left unchanged.
            if (i + 1 >= count) continue;
            // j becomes the first idle key after this time, or idleCount if there is none. With
            // idles A at 0, B at 2 and C at 5, a start at 3 gives j = 2, and a start at 6 gives j
            // = 3.
            int32_t j = idleCount < 2 ? 1 : idleCount;
            if (idleCount >= 2)
                for (int32_t k = 1; k < idleCount; ++k)
                    if (idles[k].mTime > time) {
                        j = k;
                        break;
                    }
            // The idle changes before the next transition key. In the example, a start at 3
            // followed by a key at 6 spans C at 5 and becomes "B:C" plus the marker.
            if (j < idleCount && keys[i + 1].mTime > idles[j].mTime) {
                updated = idles[j - 1].mValue + ":" + idles[j].mValue + TK::kStartMarker;
            } else {
                // No idle change lies inside the transition, so the latest change before it is
                // used: a start at 3 followed by a key at 4 becomes "A:B". If only one idle has
                // begun, the source is empty, as in ":A", which OnTransitionChanged treats at the
                // end as a transition without a source.
                updated = j >= 2 ? idles[j - 2].mValue : String();
                updated += ":";
                updated += idles[j - 1].mValue;
                updated += TK::kStartMarker;
            }
        } else if (Contains(old, TK::kEndMarker)) {
            // An end takes its pair from the key before it, which must already be rewritten; this
            // is why the loop runs forward. "B:C" with the start marker becomes "B:C" with the end
            // marker.
            updated = Replaced(keys[i - 1].mValue, TK::kStartMarker, TK::kEndMarker);
        }
        if (!updated.empty() && updated != old) keys[i].mValue = updated;
    }
}

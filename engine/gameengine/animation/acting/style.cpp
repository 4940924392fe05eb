// Style: the style module's set-up, the slot keys' callbacks, the slots that
// animations own while they play, the base idle and the two idle paths.
#include "gameengine/animation/acting/style.h"

#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/animation/acting/paletteclassstatus.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace K = StyleIdleKeys;
using PC = PlaybackController;

namespace {

// Replacement calls for the older idle path, shared by all styles. A null entry falls back to the
// Acting function, or to -1 for the dialog ID, so a partly filled table works.
Style::LegacyServices gLegacy;
// Indexed from 0, while the slot numbers passed around start at 1: slot 3 is gPersistent[2]. The
// flags belong to the module, so changing one affects the styles of all agents.
bool gPersistent[K::kSlotCount] = {};
bool gManualControl = false;
// Cached switch that ApplyIdle uses to choose between the idle manager and the older path. It
// starts true and keeps its value when the preference is missing, whereas PreferenceUseNew answers
// false in that case.
bool gUseNewStyleIdles = true;
// True while the preference callback is registered. Binding may run several times, and this keeps
// it from adding the callback again.
bool gBound = false;
EngineStepFunction gPreviousStartStep = nullptr;
EngineStepFunction gPreviousShutdownStep = nullptr;

bool ValidSlot(int32_t slot) { return slot >= 1 && slot <= K::kSlotCount; }

// The preference as it stands now: false without loaded preferences or key.
bool PreferenceUseNew() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const bool* on = prefs ? prefs->GetKeyValue<bool>(Symbol(K::kUseNewStyleIdles)) : nullptr;
    return on && *on;
}

// Leaves `out` untouched when the preference is missing, so the caller sets its default first and
// may ignore the result.
bool FloatPreference(Symbol key, float& out) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const float* v = prefs ? prefs->GetKeyValue<float>(key) : nullptr;
    if (v) out = *v;
    return v != nullptr;
}

// -1 means no dialog is running. A status started with that owner may be cleared by
// ReleaseLegacySlot; one with another owner is left to its dialog.
int32_t CurrentDialogID() { return gLegacy.mpCurrentDialogID ? gLegacy.mpCurrentDialogID() : -1; }

// The older path's calls into the palette class statuses (a test double
// stands in for each one set).
bool PlayLegacyAnimOrChore(int32_t slot, Style* style, const AnimOrChore& idle, bool refresh, int32_t ownerID) {
    return gLegacy.mpPlayAnimOrChore ? gLegacy.mpPlayAnimOrChore(slot, style, idle, refresh, ownerID)
                                     : Acting::PlayAnimOrChore(slot, style, idle, refresh, ownerID);
}

bool PlayLegacyPaletteClass(int32_t slot, Style* style, const Handle<StyleGuide>& guide,
                            ActingPaletteClass* paletteClass, bool refresh, int32_t groupID, int32_t ownerID) {
    return gLegacy.mpPlayPaletteClass
               ? gLegacy.mpPlayPaletteClass(slot, style, guide, paletteClass, refresh, groupID, ownerID)
               : Acting::PlayPaletteClass(slot, style, guide, paletteClass, refresh, groupID, ownerID);
}

// Writes `ownerID` only when the slot has a status, so callers initialise it. The real lookup
// returns the last status of the slot for this agent key.
bool CurrentStatusOwner(int32_t slot, const String& agentKey, int32_t* ownerID) {
    if (gLegacy.mpCurrentStatusOwner) return gLegacy.mpCurrentStatusOwner(slot, agentKey, ownerID);
    const ActingPaletteClass::PaletteClassStatus* status = Acting::FindCurrentStatus(slot, agentKey);
    if (status && ownerID) *ownerID = status->mOwnerID;
    return status != nullptr;
}

// The animation manager's style consumer.
bool HasStyle(Agent* agent) {
    // A style that is being torn down counts as no style, even if the node still returns it.
    Style* style = Style::Find(agent);
    return style && !style->IsBeingDestroyed();
}
bool StyleAddValue(Agent* agent, PC* controller, AnimationValueInterfaceBase* value) {
    Style* style = Style::Find(agent);
    return style && style->AddStyleController(controller, value);
}
void StyleControllerStopped(Agent* agent, PC* controller, bool tellManager) {
    Style* style = Style::Find(agent);
    if (!style) return;
    // The idle manager's idles start fading before the slot is released, because the release can
    // change the agent's keys and run callbacks.
    if (tellManager) style->GetIdleManager().FadeOutAll();
    style->RemoveStyleController(controller);
}

void StartStep() {
    // The step that held this start-up slot before Install runs first. Dropping this call would
    // silently remove that step from the chain.
    if (gPreviousStartStep) gPreviousStartStep();
    Style::BindUseNewStyleIdles();
}

void ShutdownStep() {
    if (gPreviousShutdownStep) gPreviousShutdownStep();
    Style::UnbindUseNewStyleIdles();
}

}  // namespace

void MetaType<Style>::RegisterMetaClass(MetaClassDescription* d) {
    d->mTypeFunctions = &MetaTypeFunctionsOf<Style>::kTable;
}

void Style::SetLegacyServices(const LegacyServices& services) { gLegacy = services; }
const Style::LegacyServices& Style::GetLegacyServices() { return gLegacy; }

Style::Style() : mIdleManager(this) {}

// Copies the agent, names and controllers but registers no key callbacks, so the copy does not
// react to the agent's keys by itself.
Style::Style(const Style& other)
    : mpAgent(other.mpAgent), mpBaseIdleController(other.mpBaseIdleController), mIdleManager(other.mIdleManager) {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        mGuideNames[i] = other.mGuideNames[i];
        mIdleControllers[i] = other.mIdleControllers[i];
        mGuideControllers[i] = other.mGuideControllers[i];
    }
    // The copied manager came from the other style and must be pointed at this one.
    mIdleManager.SetStyle(this);
}

Style::~Style() {
    mbDestroying = true;
    PropertySet* props = AgentProps();
    // The callbacks go first: the releases below change the keys they watch.
    if (props) {
        props->RemoveAllCallbacks(this, K::kStyleIdleActive);
        for (int32_t i = 0; i < kSlotCount; ++i) {
            // The per-slot property sets are removed from the agent's own properties here, along
            // with the callbacks.
            props->RemoveKey(K::kSlotProps[i]);
            props->RemoveAllCallbacks(this, K::kIdle[i]);
            props->RemoveAllCallbacks(this, K::kGuide[i]);
            props->RemoveAllCallbacks(this, K::kRefresh[i]);
        }
    }
    // RemoveStyleController empties each slot that holds the given controller, so a controller
    // shared by two slots is already gone when the loop reaches the second. The null checks cover
    // that.
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (mIdleControllers[i]) RemoveStyleController(mIdleControllers[i].get());
        if (mGuideControllers[i]) RemoveStyleController(mGuideControllers[i].get());
    }
    mpBaseIdleController = nullptr;
}

// ---------------------------------------------------------------------------
// Module

void Style::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<bool>(K::kStyleIdleActive, false);
    for (int32_t i = 0; i < kSlotCount; ++i) {
        d.SetKeyValue<String>(K::kIdle[i], String());
        d.SetKeyValue<String>(K::kGuide[i], String());
    }
    d.SetKeyValue<AnimOrChore>(K::kStyleBaseIdle, AnimOrChore());
    for (int32_t i = 0; i < kSlotCount; ++i)
        d.SetKeyValue<String>(K::kRefresh[i], String());
    for (int32_t i = 0; i < kSlotCount; ++i)
        d.SetKeyValue<PropertySet>(K::kSlotProps[i], PropertySet());
}

void Style::RegisterModuleProperties(ResourceConcreteLocation* location) {
    PropertySet d;
    FillModuleDefaults(d);
    PropertySet::CreateOrMergePropFile(location, String(K::kModuleFile), d);
}

// Gives the agent a style only if its properties inherit the module's properties. Callbacks are
// bound first, then the node receives the style, and last the callbacks run once so that the
// current key values take effect.
void Style::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* style = new Style();
    style->mpAgent = agent;
    props->AddKeyCallback(K::kStyleIdleActive, MakeMethodDelegate(style, &Style::OnActiveChanged));
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        // Other slots get their callbacks from AddStyleController, and keep them just while an
        // animation owns the slot. The persistence flags therefore have to be set before the agent
        // is set up for these bindings to exist.
        if (!IsPersistent(slot)) continue;
        style->RegisterIdle(props, slot);
        style->RegisterGuide(props, slot);
        props->AddKeyCallback(K::kRefresh[slot - 1], MakeStyleStringCallback(style, &Style::OnRefresh));
    }
    // When the node refuses the style, its callbacks must go before the delete or the properties
    // would call a dead object. Clearing mpAgent makes the destructor find no properties, so it
    // leaves the agent's keys alone.
    if (!node->AddObjData<Style>(style, Symbol())) {
        props->RemoveAllCallbacks(style);
        style->mpAgent = nullptr;
        delete style;
        return;
    }
    props->CallAllCallbacks(style);
}

FunctionBase* MakeStyleStringCallback(Style* object, void (Style::*method)(const String&)) {
    return MakeMethodDelegate(object, method);
}

Style* Style::Find(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Style>(Symbol(), false) : nullptr;
}

void Style::Install() {
    AgentModules::SetSetupRoutine("Style", &Style::SetupAgent);
    // The project's style switch is read again whenever the module registry binds.
    AgentModules::SetProjectSettingsReader(AgentModules::eReader_Style, &Style::BindUseNewStyleIdles);
    DefaultModuleFiles::SetWriter("style", &Style::RegisterModuleProperties);
    // The current consumers are read, three entries replaced and the whole set written back, so
    // entries set by other modules survive.
    AnimationManager::Consumers consumers = AnimationManager::GetConsumers();
    consumers.mpHasStyle = &HasStyle;
    consumers.mpStyleAddValue = &StyleAddValue;
    consumers.mpStyleControllerStopped = &StyleControllerStopped;
    AnimationManager::SetConsumers(consumers);
    // After the acting preferences' binding in the same start-up slot.
    EngineSteps::ChainSlot(ePhase_Initialize, "46", &StartStep, &gPreviousStartStep);
    EngineSteps::ChainSlot(ePhase_Shutdown, "6", &ShutdownStep, &gPreviousShutdownStep);
}

// Can be called repeatedly: the value is read afresh each time, but the callback is added once.
// Without a preferences object nothing changes, and a later call can still bind.
void Style::BindUseNewStyleIdles() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!prefs) return;
    const Symbol key(K::kUseNewStyleIdles);
    if (const bool* on = prefs->GetKeyValue<bool>(key)) gUseNewStyleIdles = *on;
    if (!gBound) gBound = prefs->AddKeyFunctionCallback(key, &Style::SetUseNewStyleIdles, false);
}

void Style::UnbindUseNewStyleIdles() {
    if (!gBound) return;
    // Cleared even if the preferences object is already gone, so that a later bind registers
    // again.
    gBound = false;
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) {
        // The delegate is only a pattern to match the registered callback against. It stays ours,
        // hence the delete.
        const FunctionBase* pattern = MakeFunctionDelegate(&Style::SetUseNewStyleIdles);
        prefs->RemoveKeyCallback(Symbol(K::kUseNewStyleIdles), pattern);
        delete pattern;
    }
}

bool Style::UseNewStyleIdles() { return gUseNewStyleIdles; }
void Style::SetUseNewStyleIdles(bool on) { gUseNewStyleIdles = on; }

// `index` counts from 0 and a negative one means all slots; one past the end is ignored.
// SetPersistentBehavior(true, 2) makes IsPersistent(3) true. Only the flags change: callbacks of
// styles already set up stay as they are.
void Style::SetPersistentBehavior(bool on, int32_t index) {
    if (index < 0) {
        for (bool& flag : gPersistent)
            flag = on;
    } else if (index < K::kSlotCount) {
        gPersistent[index] = on;
    }
}

bool Style::IsPersistent(int32_t slot) { return ValidSlot(slot) && gPersistent[slot - 1]; }

// Turning manual control on also makes all slots persistent. Turning it off leaves them
// persistent; ResetSwitches clears both.
void Style::SetManualControl(bool on) {
    gManualControl = on;
    if (on) SetPersistentBehavior(true, -1);
}

bool Style::IsManualControl() { return gManualControl; }

void Style::ResetSwitches() {
    SetPersistentBehavior(false, -1);
    gManualControl = false;
}

// ---------------------------------------------------------------------------
// Keys

PropertySet* Style::AgentProps() const { return mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr; }

PC* Style::GetIdleController(int32_t slot) const {
    return ValidSlot(slot) ? mIdleControllers[slot - 1].get() : nullptr;
}
const String& Style::GetGuideName(int32_t slot) const {
    // The result is a reference, so an invalid slot needs a string that outlives the call.
    static const String kNone;
    return ValidSlot(slot) ? mGuideNames[slot - 1] : kNone;
}

// Builds the key under which the older path files its statuses: agent "A" in scene "B" gives
// "A:B". Without a scene the part after the colon is empty, and without an agent the key is just
// ":".
String Style::GetAgentKey() const {
    String key = mpAgent ? mpAgent->GetName() : String();
    key += ":";
    if (Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr) key += scene->GetName();
    return key;
}

void Style::SetStyleIdleActive(PropertySet* agentProps, bool value) {
    // Under manual control the style never writes the active key itself, so starting and stopping
    // animations does not switch the idles on or off.
    if (gManualControl || !agentProps) return;
    agentProps->SetKeyValue<bool>(K::kStyleIdleActive, value);
}

// A key callback receives just the new string, not the slot, so each slot has its own template
// instance with the number built in. Registering and removing both take the method from this
// table, which is how the removal finds its match. `slot` is not checked and must be 1 to 5.
Style::StringKeySetter Style::IdleSetter(int32_t slot) {
    static const StringKeySetter kIdle[] = {&Style::OnIdleChanged<1>, &Style::OnIdleChanged<2>,
                                            &Style::OnIdleChanged<3>, &Style::OnIdleChanged<4>,
                                            &Style::OnIdleChanged<5>};
    return kIdle[slot - 1];
}

Style::StringKeySetter Style::GuideSetter(int32_t slot) {
    static const StringKeySetter kGuide[] = {&Style::OnGuideChanged<1>, &Style::OnGuideChanged<2>,
                                             &Style::OnGuideChanged<3>, &Style::OnGuideChanged<4>,
                                             &Style::OnGuideChanged<5>};
    return kGuide[slot - 1];
}

void Style::RegisterIdle(PropertySet* props, int32_t slot) {
    props->AddKeyCallback<Style, String>(K::kIdle[slot - 1], this, IdleSetter(slot));
}

void Style::RegisterGuide(PropertySet* props, int32_t slot) {
    props->AddKeyCallback<Style, String>(K::kGuide[slot - 1], this, GuideSetter(slot));
}

// Every binding of the setter goes: a slot played again may have bound it
// twice.
void Style::UnregisterIdle(PropertySet* props, int32_t slot) {
    while (props->RemoveKeyCallback<Style, String>(K::kIdle[slot - 1], this, IdleSetter(slot))) {
    }
}

void Style::UnregisterGuide(PropertySet* props, int32_t slot) {
    while (props->RemoveKeyCallback<Style, String>(K::kGuide[slot - 1], this, GuideSetter(slot))) {
    }
}

template <int32_t Slot>
void Style::OnIdleChanged(const String& value) {
    IdleChanged(Slot, value);
}

template <int32_t Slot>
void Style::OnGuideChanged(const String& value) {
    GuideChanged(Slot, value);
}

void Style::IdleChanged(int32_t slot, const String& value) {
    // Uses the guide name last stored for the slot. While that is empty ApplyIdle refuses, so the
    // guide key has to be set before an idle can play.
    ApplyIdle(slot, mGuideNames[slot - 1], value, false);
}

void Style::GuideChanged(int32_t slot, const String& value) {
    // An unchanged name must not restart the idles. For a slot that is not persistent the new name
    // is merely stored and takes effect at its next idle change.
    if (value == mGuideNames[slot - 1]) return;
    mGuideNames[slot - 1] = value;
    if (IsPersistent(slot)) RefreshPersistentSlots();
}

// The string is ignored: a change to one slot's refresh key reapplies all persistent slots.
void Style::OnRefresh(const String&) { RefreshPersistentSlots(); }

void Style::OnActiveChanged(bool value) {
    if (value) {
        RefreshPersistentSlots();
        PlayBaseIdle();
        return;
    }
    // The active key is already false here. On the newer path the clearing still gets through
    // because CanApplyIdle lets the single-space idle pass while inactive.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot)
        if (IsPersistent(slot)) ClearSlot(slot);
    if (mpBaseIdleController) {
        // Default fade-out of 1.5, used when the preference is missing. PlayBaseIdle reads the
        // same preference but falls back to 0.5.
        float time = 1.5f;
        FloatPreference(K::kStyleBaseIdleFadeTime, time);
        mpBaseIdleController->FadeOut(time, 0);
    }
    // Must follow the fade, since it drops the pointer. With the pointer null, the next activation
    // can create a new base idle while the old one fades.
    FadeOutBaseIdle();
}

// ---------------------------------------------------------------------------
// Slots owned by animations

bool Style::AddStyleController(PC* controller, AnimationValueInterfaceBase* value) {
    if (!controller || !value) return false;
    PropertySet* props = AgentProps();
    const Symbol name = value->mName;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (name != K::kIdle[i]) continue;
        if (mIdleControllers[i]) return false;
        mIdleControllers[i] = controller;
        if (props) {
            // The key is created before the callback is bound below, so writing the empty string
            // does not reach IdleChanged through that binding. Persistent slots were bound in
            // SetupAgent and are not bound again.
            if (!props->ExistKey(K::kIdle[i], true)) props->SetKeyValue<String>(K::kIdle[i], String());
            SetStyleIdleActive(props, true);
            if (!IsPersistent(i + 1)) RegisterIdle(props, i + 1);
        }
        return true;
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (name != K::kGuide[i]) continue;
        if (mGuideControllers[i]) return false;
        mGuideControllers[i] = controller;
        if (props) {
            if (!props->ExistKey(K::kGuide[i], true)) props->SetKeyValue<String>(K::kGuide[i], String());
            if (!IsPersistent(i + 1)) RegisterGuide(props, i + 1);
        }
        return true;
    }
    return true;
}

// Release for the older path. With owner 7 the active key and idle value stay and the dialog ends
// the status later. With owner -1 the active key goes false, and a slot that is not persistent
// also has its idle key emptied and its status stopped.
void Style::ReleaseLegacySlot(PropertySet* props, int32_t slot) {
    const bool persistent = IsPersistent(slot);
    // Unbinding comes before the key is emptied, otherwise that write would call IdleChanged on a
    // slot being released.
    if (props && !persistent) UnregisterIdle(props, slot);
    int32_t owner = -1;
    const bool hasStatus = CurrentStatusOwner(slot, GetAgentKey(), &owner);
    if (hasStatus && owner != -1) {
        // The dialog that asked for the status ends it.
    } else {
        SetStyleIdleActive(props, false);
        if (props && !persistent) {
            props->SetKeyValue<String>(K::kIdle[slot - 1], String());
            if (hasStatus) ClearSlot(slot);
        }
    }
    mIdleControllers[slot - 1] = nullptr;
}

void Style::RemoveStyleController(PC* controller) {
    if (!controller) return;
    // The slots may hold the last references, so this one keeps the controller alive until the
    // loops have finished.
    const Ptr<PC> held(controller);
    PropertySet* props = AgentProps();
    // ReleaseLegacySlot nulls the slot, so the idle loop below finds no match after it and does
    // its work on the newer path.
    if (!PreferenceUseNew()) {
        for (int32_t i = 0; i < kSlotCount; ++i)
            if (mIdleControllers[i].get() == controller) ReleaseLegacySlot(props, i + 1);
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (mIdleControllers[i].get() != controller) continue;
        const bool persistent = IsPersistent(i + 1);
        if (props && !persistent) UnregisterIdle(props, i + 1);
        SetStyleIdleActive(props, false);
        // A single space is the form ResolveIdleName gives to "no idle". The callback was removed
        // above, so this write does not call back into the slot.
        if (props && !persistent) props->SetKeyValue<String>(K::kIdle[i], String(" "));
        mIdleControllers[i] = nullptr;
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (mGuideControllers[i].get() != controller) continue;
        if (props && !IsPersistent(i + 1)) {
            UnregisterGuide(props, i + 1);
            props->SetKeyValue<String>(K::kGuide[i], String());
        }
        mGuideControllers[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Idles

String Style::ResolveIdleName(const String& value) const {
    PropertySet* props = AgentProps();
    if (const String* named = props && !value.empty() ? props->GetKeyValue<String>(Symbol(value)) : nullptr)
        return named->empty() ? String(" ") : *named;
    return value.empty() ? String(" ") : value;
}

// Both paths require the active key to be true, but the newer one also accepts " " while inactive
// so that a slot can still be cleared. A missing key counts as inactive.
bool Style::CanApplyIdle(bool useNew, const String& idle) const {
    PropertySet* props = AgentProps();
    const bool* activeKey = props ? props->GetKeyValue<bool>(K::kStyleIdleActive) : nullptr;
    const bool active = activeKey && *activeKey;
    return useNew ? active || idle == " " : active;
}

// Plays the resolved idle on the slot. False means nothing was applied or the idle manager
// declined; on the older path the players' own results are ignored and true is returned once the
// request is made. `refresh` is passed on by the older path alone.
bool Style::ApplyIdle(int32_t slot, const String& guideName, const String& idleValue, bool refresh) {
    if (guideName.empty()) return false;
    const String idle = ResolveIdleName(idleValue);
    const bool useNew = PreferenceUseNew();
    if (!CanApplyIdle(useNew, idle)) return false;

    // The path follows the cached switch, while the check above used the preference read at this
    // moment.
    if (gUseNewStyleIdles) {
        // A transitions instance in charge of the slot plays its idles itself.
        const StyleIdleTransitionsResInst* transitions =
            mIdleManager.GetTransitions(StyleIdleManager::SlotKey(slot));
        if (transitions && transitions->mbTransitionActive) return false;
        return mIdleManager.PlayStyleIdle(slot, String(), idle, mpAgent,
                                          mpAgent ? mpAgent->GetName() : String(), -1.0f);
    }

    // The file extension decides: a chore or animation plays directly, and anything else is taken
    // as a palette class name to look up in the style guide.
    MetaClassDescription* type = MetaClassDescription::FindByExtension(idle.Extension().c_str());
    if (type == GetMetaClassDescription<Chore>() || type == GetMetaClassDescription<Animation>()) {
        AnimOrChore resource;
        resource.SetFromAddress(ResourceAddress(idle), type);
        PlayLegacyAnimOrChore(slot, this, resource, refresh, CurrentDialogID());
        return true;
    }
    String guideFile = guideName;
    // The guide may be named with or without its extension; setting it here gives the same file
    // either way.
    guideFile.SetExtension("style");
    Handle<StyleGuide> guide(ResourceAddress(guideFile), GetMetaClassDescription<StyleGuide>());
    StyleGuide* loaded = guide.GetObject();
    if (!loaded) return false;
    String className = idle;
    String groupName;
    // An optional group follows the class in parentheses. For "Idle (Happy)" the brackets are at 5
    // and 11, so the group is the 5 characters from 6, "Happy", and the class is "Idle " trimmed
    // to "Idle". Without a closing bracket after the opening one, the whole string is the class
    // name.
    const size_t open = idle.find('(');
    const size_t close = open == String::npos ? String::npos : idle.find(')', open);
    const bool hasGroup = open != String::npos && close != String::npos;
    if (hasGroup) {
        groupName = String(idle, open + 1, close - open - 1);
        className = String(idle, 0, open);
        className += String(idle, close + 1);
        className.Trim();
    }
    ActingPaletteClass* paletteClass = loaded->FindPaletteClass(className);
    // -1 asks for the class's default group, which also serves when the named group is not found.
    // A class that is not found stays null, and playing a null class stops the slot.
    int32_t groupID = -1;
    if (paletteClass && hasGroup) {
        ActingPaletteGroup* group = paletteClass->FindPaletteGroupByName(groupName);
        groupID = group ? group->miUniqueID : -1;
    }
    PlayLegacyPaletteClass(slot, this, guide, paletteClass, refresh, groupID, CurrentDialogID());
    return true;
}

void Style::ClearSlot(int32_t slot) {
    if (PreferenceUseNew() && mpAgent) {
        const String guide = GetGuideName(slot);
        // Goes through the usual checks, so a slot without a guide name is left as it is.
        ApplyIdle(slot, guide, String(" "), true);
        return;
    }
    // On the older path a null class is the request to stop the slot, with -1 because no dialog
    // owns it.
    PlayLegacyPaletteClass(slot, this, Handle<StyleGuide>(), nullptr, true, -1, -1);
}

void Style::RefreshPersistentSlots() {
    if (!mpAgent) return;
    PropertySet* props = AgentProps();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (!IsPersistent(slot)) continue;
        const String* value = props ? props->GetKeyValue<String>(K::kIdle[slot - 1]) : nullptr;
        // A missing idle key is passed as an empty string, which resolves to " " and so clears the
        // slot instead of skipping it.
        ApplyIdle(slot, mGuideNames[slot - 1], value ? *value : String(), true);
    }
}

// Starts the looping idle that runs under the slots' idles, at most one at a time. An animation is
// preferred; a chore is used when there is no animation or it does not load. With neither, no
// controller is created and a later activation tries again.
void Style::PlayBaseIdle() {
    if (mpBaseIdleController || !mpAgent) return;
    PropertySet* props = AgentProps();
    const AnimOrChore* base = props ? props->GetKeyValue<AnimOrChore>(K::kStyleBaseIdle) : nullptr;
    if (!base) return;
    float fade = 0.5f;
    FloatPreference(K::kStyleBaseIdleFadeTime, fade);
    Agent* agent = mpAgent.get();
    if (Animation* animation = base->mhAnim.IsEmpty() ? nullptr : base->mhAnim.GetObject()) {
        AnimationManager* manager = AnimationManager::GetForAgent(agent, true);
        mpBaseIdleController = Ptr<PC>(new PC());
        mpBaseIdleController->SetLength(animation->mLength);
        mpBaseIdleController->SetPriority(K::kBaseIdlePriority);
        // The base idle leaves the mover value out, here and in the chore case below.
        if (manager)
            manager->ApplyAnimation(mpBaseIdleController.get(), animation, AnimationManager::eAllButMover,
                                    HandleBase());
        mpBaseIdleController->SetName(base->mhAnim.GetObjectName());
    } else if (Chore* chore = base->mhChore.IsEmpty() ? nullptr : base->mhChore.GetObject()) {
        const Map<String, String> names = StyleIdleManager::DefaultChoreAgentNames(agent);
        mpBaseIdleController = Ptr<PC>(new PC());
        chore->CreateInstance(agent->GetScene(), K::kBaseIdlePriority, &names, mpBaseIdleController.get(),
                              false, false, nullptr, AnimationManager::eAllButMover);
    } else {
        return;
    }
    mpBaseIdleController->Play();
    mpBaseIdleController->FadeIn(fade, 0);
    mpBaseIdleController->SetLooping(true);
}

// Drops the reference without fading anything; OnActiveChanged starts the fade before calling
// this.
void Style::FadeOutBaseIdle() { mpBaseIdleController = nullptr; }

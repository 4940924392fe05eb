// The idle manager: slot settings resolved through the preferences, the
// slots' play, stop and cross-fade rules, groups, the per-frame clean-up and
// the project's slot-defaults file.
#include "gameengine/animation/acting/idlemanager.h"

#include <cmath>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"

using PC = PlaybackController;

namespace {

// These three apply when neither an override nor the slot's preference key gives a value. The time
// doubles as the value FillIdleSlotDefaults writes into the project file.
constexpr float kFallbackTime = 0.25f;
constexpr int32_t kFallbackStyle = eIdleStyle_Ease;
constexpr int32_t kFallbackPriority = 100;
constexpr int32_t kWrittenPriority = -998;

IdleManager* gManager = nullptr;
EngineStepFunction gPreviousStartStep = nullptr;
EngineStepFunction gPreviousShutdownStep = nullptr;

// The narrow band around -1 lets a value that picked up rounding error still read as "use the
// default". Other negative times, -0.5 for example, count as given.
bool IsUnsetTime(float t) { return t >= -1.000001f && t <= -0.999999f; }
bool IsZeroTime(float t) { return t >= -1e-6f && t <= 1e-6f; }

// The member pointer selects the in, between or out transition, so one function serves the three
// time getters. With an override of -1 and a preference of 0.5 the result is 0.5; with no
// preference key it is 0.25. An override of 0 is a real value and is returned as it is.
float ResolveTime(float own, const IdleSlotDefaults* defaults, IdleTransitionSettings IdleSlotDefaults::*which) {
    if (!IsUnsetTime(own)) return own;
    if (defaults && !IsUnsetTime((defaults->*which).mTransitionTime)) return (defaults->*which).mTransitionTime;
    return kFallbackTime;
}

// Same order as ResolveTime, with style 1 as the "not given" mark. The result is therefore never
// 1, but a number outside the enum passes through unchanged and is left for Play and Stop to turn
// away.
int32_t ResolveStyle(int32_t own, const IdleSlotDefaults* defaults,
                     IdleTransitionSettings IdleSlotDefaults::*which) {
    if (own != eIdleStyle_Default) return own;
    if (defaults && (defaults->*which).mTransitionStyle != eIdleStyle_Default)
        return (defaults->*which).mTransitionStyle;
    return kFallbackStyle;
}

// The caller must keep a reference to the controller across both calls, since this takes a bare
// pointer and uses it twice.
void StopAndKill(PC* controller) {
    if (!controller) return;
    controller->Stop();
    controller->Kill();
}

// The step that held this slot before runs first, so the manager is created on top of whatever
// that step sets up. ShutdownStep uses the reverse order.
void StartStep() {
    if (gPreviousStartStep) gPreviousStartStep();
    IdleManager::Create();
}

void ShutdownStep() {
    // Before the controllers go: the slots kill and release theirs.
    IdleManager::Destroy();
    if (gPreviousShutdownStep) gPreviousShutdownStep();
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

int32_t IdleTransitionSettings::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<IdleTransitionSettings*>(object);
    if (!self) return eMetaOp_Fail;
    // Seeding the carrier first matters for reading as well as writing: if the stream leaves the
    // carrier alone, the copy back below restores the style the object already had.
    self->mTransitionStyleDummy = self->mTransitionStyle;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    self->mTransitionStyle = self->mTransitionStyleDummy;
    return result;
}

// Both folds run even when the first one fails, and success needs both. The carrier field is left
// out, so two settings that differ only there get the same checksum. Changing the order of the
// folds changes the checksum.
int32_t IdleTransitionSettings::MetaOperation_ObjectCrc(void* object, MetaClassDescription*,
                                                        MetaMemberDescription*, void* userData) {
    auto* self = static_cast<IdleTransitionSettings*>(object);
    if (!self || !userData) return eMetaOp_Fail;
    const int32_t a = Meta::PerformOperation(&self->mTransitionStyle, GetMetaClassDescription<int32_t>(), nullptr,
                                             ::MetaOperation_ObjectCrc, userData);
    const int32_t b = Meta::PerformOperation(&self->mTransitionTime, GetMetaClassDescription<float>(), nullptr,
                                             ::MetaOperation_ObjectCrc, userData);
    return a == eMetaOp_Succeed && b == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// These are the marks the resolving functions skip. The style carrier is not reset, which is
// harmless to the lookups because they read mTransitionStyle alone.
void IdleSlotDefaults::SetUnset() {
    for (IdleTransitionSettings* t : {&mTransitionInDefault, &mTransitionDefault, &mTransitionOutDefault}) {
        t->mTransitionTime = IdleTransitionSettings::kUnsetTime;
        t->mTransitionStyle = eIdleStyle_Default;
    }
    mBasePriority = kUnsetPriority;
}

// The printed number is one less than the slot number: slot 2 gives "Idle Defaults: Idle Slot 1"
// and slot 11 gives "Idle Defaults: Idle Slot 10". Slots 0 and 12 give an empty string, which the
// preference lookup turns into null.
String IdleSlotKeys::KeyText(int32_t slot) {
    if (slot == kFirstSlot) return String(kBackgroundSlot);
    if (slot > kFirstSlot && slot <= kLastSlot) return String(kIdleSlotPrefix) + std::to_string(slot - 1).c_str();
    return String();
}

// The pointer leads into the preference set, so the instances do not store it; their getters look
// it up again on each call and pick up a changed preference at once.
IdleSlotDefaults* GetIdleSlotDefaultsByKey(const String& keyText) {
    if (keyText.empty()) return nullptr;
    Handle<PropertySet> prefs = GameEngine::GetPreferences();
    // Stamps the handle as used in this frame and loads the set when needed.
    PropertySet* set = prefs.GetObject();
    return set ? set->GetKeyValue<IdleSlotDefaults>(Symbol(keyText.c_str()), true) : nullptr;
}

IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot) { return GetIdleSlotDefaultsByKey(IdleSlotKeys::KeyText(slot)); }

void FillIdleSlotDefaults(PropertySet& set) {
    for (int32_t slot = IdleSlotKeys::kFirstSlot; slot <= IdleSlotKeys::kLastSlot; ++slot) {
        IdleSlotDefaults defaults;
        for (IdleTransitionSettings* t :
             {&defaults.mTransitionInDefault, &defaults.mTransitionDefault, &defaults.mTransitionOutDefault}) {
            t->mTransitionTime = kFallbackTime;
            t->mTransitionStyle = eIdleStyle_Ease;
        }
        // This differs from the "not given" mark of -99999, so GetBasePriority accepts it. A slot
        // whose preferences hold these defaults settles its idles at -998 and starts the next one
        // at -997, instead of using the built-in 100.
        defaults.mBasePriority = kWrittenPriority;
        // Friendly names follow the same shift as the keys: slot 5 is shown as "Idle Slot 4".
        const String name = slot == IdleSlotKeys::kFirstSlot
                                ? String(IdleSlotKeys::kBackgroundSlotName)
                                : String(IdleSlotKeys::kIdleSlotNamePrefix) + std::to_string(slot - 1).c_str();
        defaults.mSlotFriendlyName = Symbol(name.c_str());
        set.SetKeyValue<IdleSlotDefaults>(Symbol(IdleSlotKeys::KeyText(slot).c_str()), defaults);
    }
}

bool CreateIdleSlotDefaultsProp(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet set;
    FillIdleSlotDefaults(set);
    return PropertySet::CreateOrMergePropFile(location, String(IdleSlotKeys::kDefaultsFile), set);
}

// ---------------------------------------------------------------------------
// Instances

IdleInstance::IdleInstance(int32_t slot) : mSlot(slot) {
    // A freshly built IdleSlotDefaults holds 0.25 s, eased and 100, which would read as given
    // overrides and hide the preferences. The reset must also come before GetBasePriority, which
    // looks at the overrides first.
    mOverrides.SetUnset();
    mNextPriority = GetBasePriority();
}

IdleInstance::~IdleInstance() { KillAll(); }

float IdleInstance::GetTransitionInTime() const {
    return ResolveTime(mOverrides.mTransitionInDefault.mTransitionTime, GetSlotDefaults(),
                       &IdleSlotDefaults::mTransitionInDefault);
}
float IdleInstance::GetTransitionTime() const {
    return ResolveTime(mOverrides.mTransitionDefault.mTransitionTime, GetSlotDefaults(),
                       &IdleSlotDefaults::mTransitionDefault);
}
float IdleInstance::GetTransitionOutTime() const {
    return ResolveTime(mOverrides.mTransitionOutDefault.mTransitionTime, GetSlotDefaults(),
                       &IdleSlotDefaults::mTransitionOutDefault);
}
int32_t IdleInstance::GetTransitionInStyle() const {
    return ResolveStyle(mOverrides.mTransitionInDefault.mTransitionStyle, GetSlotDefaults(),
                        &IdleSlotDefaults::mTransitionInDefault);
}
int32_t IdleInstance::GetTransitionStyle() const {
    return ResolveStyle(mOverrides.mTransitionDefault.mTransitionStyle, GetSlotDefaults(),
                        &IdleSlotDefaults::mTransitionDefault);
}
int32_t IdleInstance::GetTransitionOutStyle() const {
    return ResolveStyle(mOverrides.mTransitionOutDefault.mTransitionStyle, GetSlotDefaults(),
                        &IdleSlotDefaults::mTransitionOutDefault);
}
int32_t IdleInstance::GetBasePriority() const {
    if (mOverrides.mBasePriority != IdleSlotDefaults::kUnsetPriority) return mOverrides.mBasePriority;
    const IdleSlotDefaults* defaults = GetSlotDefaults();
    if (defaults && defaults->mBasePriority != IdleSlotDefaults::kUnsetPriority) return defaults->mBasePriority;
    return kFallbackPriority;
}

// Controllers fading out count too. An idle started during such a fade therefore uses the
// between-idles settings, not the fade-in ones, and the manager keeps the group until the fade is
// over.
bool IdleInstance::IsActive() const {
    return mpController || mFadingInControllers.GetSize() > 0 || mFadingOutControllers.GetSize() > 0;
}

// Newer idles get higher priorities so that they lie over the ones they replace. With a base of
// 100, the first starts at 100, one started during its fade at 101, a third at 102. Playing,
// fading and looping are left to the caller.
Ptr<PC> IdleInstance::StartController(Chore* chore) {
    Ptr<PC> controller(new PC());
    chore->CreateInstance(nullptr, mNextPriority, nullptr, controller.get(), false);
    ++mNextPriority;
    return controller;
}

void IdleInstance::Play(const Handle<Chore>& chore, int32_t style, float time) {
    Chore* object = chore.IsEmpty() ? nullptr : chore.GetObject();
    if (!object) {
        Stop(style, time);
        return;
    }
    // Read before the new controller exists; afterwards the slot would look busy even when the
    // idle starts from silence.
    const bool active = IsActive();
    // With style 1 and time -1 on a silent slot that has no settings, this becomes an eased fade
    // of 0.25 s. A passed time of 0 overrides the style, so style 3 with time 0 switches at once.
    if (style == eIdleStyle_Default) style = active ? GetTransitionStyle() : GetTransitionInStyle();
    // Made on the time as passed, before any default is resolved.
    if (IsZeroTime(time)) style = eIdleStyle_Immediate;
    if (IsUnsetTime(time)) time = active ? GetTransitionTime() : GetTransitionInTime();
    // Transitions under way no longer complete on their own; only the new one will.
    RemoveFadeInCallbacks();

    if (style == eIdleStyle_Default || style == eIdleStyle_Immediate) {
        // Settling goes through the same function a finished fade calls, so the old settled idle
        // and unfinished fade-ins are killed and the priority returns to the base. The new idle is
        // already playing before the old ones are killed.
        Ptr<PC> controller = StartController(object);
        controller->Play();
        controller->SetLooping(true);
        OnFadeInComplete(controller.get());
        return;
    }
    if (style != eIdleStyle_Linear && style != eIdleStyle_Ease) return;
    Ptr<PC> controller = StartController(object);
    // The slot must hold the controller before the fade begins, because the completion handler
    // takes it over from this list. Until then the previous settled idle keeps playing underneath.
    mFadingInControllers.PushBack(controller);
    controller->GetFadeCallbacks().Add(MakeMethodDelegate(this, &IdleInstance::OnFadeInComplete));
    // A time of 0 or less runs no fade: the newcomer plays at full
    // contribution and waits for the next Play or Stop.
    controller->FadeIn(time, style == eIdleStyle_Linear ? 0 : 1);
    controller->SetLooping(true);
}

void IdleInstance::Stop(int32_t style, float time) {
    if (style == eIdleStyle_Default) style = GetTransitionOutStyle();
    // The immediate style wins over any time passed with it, so style 2 with 3 seconds still cuts
    // at once.
    if (style == eIdleStyle_Immediate)
        time = 0.0f;
    else if (IsUnsetTime(time))
        time = GetTransitionOutTime();
    // Fade-ins and fade-outs report through the same callback list. Left in place, the fade-in
    // delegate would settle a controller again at the end of its fade-out.
    RemoveFadeInCallbacks();

    // Written as a negated comparison so that a NaN time also lands here. A negative time other
    // than -1, such as -0.5, cuts at once too.
    if (IsZeroTime(time) || !(time > 0.0f)) {
        // Earlier fade-outs are left to finish.
        StopAndKill(mpController.get());
        mpController = nullptr;
        // The list is emptied before any kill, so code reached from a stop or kill finds the slot
        // already cleared and cannot disturb the loop.
        DCArray<Ptr<PC>> fadingIn;
        std::swap(fadingIn, mFadingInControllers);
        for (int32_t i = 0; i < fadingIn.GetSize(); ++i)
            StopAndKill(fadingIn[i].get());
        return;
    }
    if (style != eIdleStyle_Linear && style != eIdleStyle_Ease) return;
    const int32_t curve = style == eIdleStyle_Linear ? 0 : 1;
    if (mpController) {
        // The settled idle joins the unfinished fade-ins so that a single loop sends all of them
        // out with the same time and curve.
        mFadingInControllers.PushBack(mpController);
        mpController = nullptr;
    }
    DCArray<Ptr<PC>> leaving;
    std::swap(leaving, mFadingInControllers);
    for (int32_t i = 0; i < leaving.GetSize(); ++i) {
        PC* controller = leaving[i].get();
        controller->FadeOut(time, curve);
        // A controller without contribution (a newcomer whose fade has not
        // stepped yet) stops at once and completes no fade: keeping it would
        // keep the group alive for good.
        if (!controller->TestFlags(PC::eFadingOut)) continue;
        controller->GetFadeCallbacks().Add(MakeMethodDelegate(this, &IdleInstance::OnFadeOutComplete));
        mFadingOutControllers.PushBack(leaving[i]);
    }
}

void IdleInstance::OnFadeInComplete(PC* controller) {
    if (!controller) return;
    // The argument is a bare pointer, and the list that may own it is emptied below. This
    // reference keeps the controller alive throughout and is the one the slot stores.
    Ptr<PC> keep(controller);
    controller->GetFadeCallbacks().RemoveByTarget(this);
    if (mpController && mpController.get() != controller) StopAndKill(mpController.get());
    DCArray<Ptr<PC>> fadingIn;
    std::swap(fadingIn, mFadingInControllers);
    for (int32_t i = 0; i < fadingIn.GetSize(); ++i)
        if (fadingIn[i].get() != controller) StopAndKill(fadingIn[i].get());
    mpController = keep;
    // Dropping to the base keeps priorities from climbing with each change of idle: an idle that
    // faded in at 101 over a base of 100 now runs at 100, and the next one starts at 101 again.
    // Controllers fading out keep the priority they had.
    const int32_t base = GetBasePriority();
    controller->SetPriority(base);
    mNextPriority = base + 1;
}

// The controller is neither stopped nor killed here; the slot just gives up its reference. Once
// the last one leaves a silent slot, IsActive turns false and the manager may remove the group.
void IdleInstance::OnFadeOutComplete(PC* controller) {
    if (!controller) return;
    controller->GetFadeCallbacks().RemoveByTarget(this);
    for (int32_t i = 0; i < mFadingOutControllers.GetSize(); ++i) {
        if (mFadingOutControllers[i].get() != controller) continue;
        mFadingOutControllers.RemoveElement(i);
        return;
    }
}

void IdleInstance::RemoveFadeInCallbacks() {
    for (int32_t i = 0; i < mFadingInControllers.GetSize(); ++i)
        if (PC* c = mFadingInControllers[i].get()) c->GetFadeCallbacks().RemoveByTarget(this);
}

// The members are emptied before the controllers are stopped, so anything called back sees an
// empty slot. The next priority is not reset; it returns to the base when another idle settles.
void IdleInstance::KillAll() {
    Ptr<PC> settled = mpController;
    mpController = nullptr;
    StopAndKill(settled.get());
    // The delegates go too: a killed controller whose fade an owner still
    // steps must not call back into a deleted slot.
    for (DCArray<Ptr<PC>>* list : {&mFadingOutControllers, &mFadingInControllers}) {
        DCArray<Ptr<PC>> controllers;
        std::swap(controllers, *list);
        for (int32_t i = 0; i < controllers.GetSize(); ++i) {
            PC* c = controllers[i].get();
            if (!c) continue;
            c->GetFadeCallbacks().RemoveByTarget(this);
            StopAndKill(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Groups

IdleGroup::~IdleGroup() { RemoveAllInstances(); }

// Slot numbers are not checked. Slot 42 gets an instance as well; having no preference key, it
// runs on its overrides and the built-in fallbacks.
IdleInstance* IdleGroup::GetInstance(int32_t slot) {
    if (IdleInstance* found = FindInstance(slot)) return found;
    return CreateInstance(slot);
}

IdleInstance* IdleGroup::CreateInstance(int32_t slot) {
    if (mInstances.count(slot)) return nullptr;
    auto& entry = mInstances[slot];
    entry = std::make_unique<IdleInstance>(slot);
    return entry.get();
}

IdleInstance* IdleGroup::FindInstance(int32_t slot) const {
    const auto it = mInstances.find(slot);
    return it == mInstances.end() ? nullptr : it->second.get();
}

bool IdleGroup::RemoveInstance(int32_t slot) {
    const auto it = mInstances.find(slot);
    if (it == mInstances.end()) return false;
    // Out of the map first: its destructor's kills may reach this group.
    std::unique_ptr<IdleInstance> instance = std::move(it->second);
    mInstances.erase(it);
    instance.reset();
    return true;
}

void IdleGroup::RemoveAllInstances() {
    // RemoveInstance erases from the map, which would invalidate an iterator walking it, so the
    // slot numbers are copied first.
    std::vector<int32_t> slots;
    for (const auto& [slot, instance] : mInstances)
        slots.push_back(slot);
    for (int32_t slot : slots)
        RemoveInstance(slot);
}

// The instances stay in the map with their overrides; they go when the whole group is removed.
void IdleGroup::StopAll(int32_t style, float time) {
    for (auto& [slot, instance] : mInstances)
        instance->Stop(style, time);
}

int32_t IdleGroup::CountActiveInstances() const {
    int32_t count = 0;
    for (const auto& [slot, instance] : mInstances)
        if (instance->IsActive()) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// The manager

IdleManager::~IdleManager() { RemoveAllGroups(); }

IdleManager* IdleManager::Get() { return gManager; }

void IdleManager::Create() {
    if (!gManager) gManager = new IdleManager();
}

void IdleManager::Destroy() {
    // The global pointer is cleared before the delete, so a SetIdle or StopGroup reached from the
    // groups' teardown finds no manager and does nothing.
    IdleManager* manager = gManager;
    gManager = nullptr;
    delete manager;
}

void IdleManager::Install() {
    // After the agent modules' start-up work; gone before the controllers are.
    EngineSteps::ChainSlot(ePhase_Initialize, "46", &StartStep, &gPreviousStartStep);
    EngineSteps::ChainSlot(ePhase_Shutdown, "12", &ShutdownStep, &gPreviousShutdownStep);
    ScriptHooks::RegisterType(ScriptHooks::eType_IdleSlotDefaults, GetMetaClassDescription<IdleSlotDefaults>());
}

IdleGroup* IdleManager::GetGroup(Symbol key, bool create) {
    if (IdleGroup* found = FindGroup(key)) return found;
    return create ? CreateGroup(key) : nullptr;
}

IdleGroup* IdleManager::CreateGroup(Symbol key) {
    if (mGroups.count(key)) return nullptr;
    auto& entry = mGroups[key];
    entry = std::make_unique<IdleGroup>();
    return entry.get();
}

IdleGroup* IdleManager::FindGroup(Symbol key) const {
    const auto it = mGroups.find(key);
    return it == mGroups.end() ? nullptr : it->second.get();
}

bool IdleManager::RemoveGroup(Symbol key) {
    const auto it = mGroups.find(key);
    if (it == mGroups.end()) return false;
    // As with the instances, the group leaves the map before its destructor kills controllers, so
    // a lookup made meanwhile no longer finds it.
    std::unique_ptr<IdleGroup> group = std::move(it->second);
    mGroups.erase(it);
    group.reset();
    return true;
}

void IdleManager::RemoveAllGroups() {
    std::vector<Symbol> keys;
    for (const auto& [key, group] : mGroups)
        keys.push_back(key);
    for (Symbol key : keys)
        RemoveGroup(key);
}

// A group that was created but has nothing playing goes at the next update, together with any
// overrides set on its instances. Do not keep group or instance pointers across updates unless
// something in the group is active. The keys are gathered first because removal changes the map.
void IdleManager::Update() {
    std::vector<Symbol> silent;
    for (const auto& [key, group] : mGroups)
        if (group->CountActiveInstances() == 0) silent.push_back(key);
    for (Symbol key : silent)
        RemoveGroup(key);
}

// An empty idle still creates the group and slot, then acts as a stop; the next Update removes the
// group again if nothing is active in it. Without a manager the request is dropped.
void IdleManager::SetIdle(Symbol group, int32_t slot, const HandleBase& idle, int32_t style, float time) {
    IdleManager* manager = Get();
    IdleGroup* g = manager ? manager->GetGroup(group, true) : nullptr;
    IdleInstance* instance = g ? g->GetInstance(slot) : nullptr;
    if (instance) instance->Play(Handle<Chore>(idle), style, time);
}

// Looks the group up without creating it, so stopping an unknown key leaves no empty group behind.
void IdleManager::StopGroup(Symbol group) {
    IdleManager* manager = Get();
    if (IdleGroup* g = manager ? manager->FindGroup(group) : nullptr)
        g->StopAll(eIdleStyle_Default, IdleTransitionSettings::kUnsetTime);
}

// ActingPreferences: the automatic-acting defaults, their bindings to the
// global preferences and the default file's writer.
#include "gameengine/animation/acting/actingpreferences.h"

#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/walk/pathrequest.h"

namespace ActingPreferences {

// Keeps process-wide acting values in step with the global preferences through key callbacks, and
// separately writes the defaults of the project's acting file. Install chains one step onto a
// start-up slot and one onto a shutdown slot; the first binds a setter to each key in EachBinding,
// the second takes them off. Binding ends by running the set's callbacks, so stored values reach
// the variables at once and later changes arrive through the same setters. The file writer fills a
// temporary property set and touches neither the live preferences nor the variables.
constinit float gDefaultOverrideFloat1 = 0.25f;
constinit float gDefaultOverrideFloat2 = 0.0f;
constinit float gDefaultOverrideFloat3 = 0.0f;
constinit int32_t gDefaultOverridePriority = 30;
constinit EnumeTangentModes gDefaultOverrideTangentMode{4};
constinit TRange<float> gDefaultOverrideRange1{1.0f, 1.0f};
constinit TRange<float> gDefaultOverrideRange2{1.0f, 1.0f};
constinit bool gUnreadSwitch = false;
constinit bool gWalkingSwitch = false;

namespace {

// Each key has a named function of its own because Bind and Unbind recognise a callback by its key
// and function pointer.
void SetFloat1(float value) { gDefaultOverrideFloat1 = value; }
void SetFloat2(float value) { gDefaultOverrideFloat2 = value; }
void SetFloat3(float value) { gDefaultOverrideFloat3 = value; }
void SetPriority(int32_t value) { gDefaultOverridePriority = value; }
void SetTangentMode(EnumeTangentModes value) { gDefaultOverrideTangentMode = value; }
void SetRange1(const TRange<float>& value) { gDefaultOverrideRange1 = value; }
void SetRange2(const TRange<float>& value) { gDefaultOverrideRange2 = value; }
void SetUnreadSwitch(bool on) { gUnreadSwitch = on; }
void SetWalkingSwitch(bool on) { gWalkingSwitch = on; }
void SetLookAtAlternatePath(bool on) { gLookAtAlternatePath = on; }
void SetCurvedPaths(bool on) { UseCurvedPaths = on; }

// One callback per key: binding twice (the preference set-up binds the
// two shell switches as well) leaves a single one.
template <class A>
void Bind(PropertySet& prefs, Symbol key, void (*function)(A)) {
    // The pattern is a stack object used only for the comparison; the callback that stays in the
    // set is the separate one from MakeFunctionDelegate.
    const FunctionImpl<void(A), void (*)(A)> pattern(function);
    if (prefs.HasKeyCallback(key, &pattern)) return;
    if (FunctionBase* callback = MakeFunctionDelegate(function)) prefs.AddKeyCallback(key, callback);
}

// Removes until no match is left, whoever added it, so a switch that the preference set-up bound
// with the same function comes off as well. A key without a match ends the loop at the first call.
template <class A>
void Unbind(PropertySet& prefs, Symbol key, void (*function)(A)) {
    const FunctionImpl<void(A), void (*)(A)> pattern(function);
    while (prefs.RemoveKeyCallback(key, &pattern)) {
    }
}

// Both directions walk the same list, so bind and unbind never disagree.
template <class Visit>
void EachBinding(PropertySet& prefs, Visit visit) {
    // The setter's parameter decides the callback's type: A is float for SetFloat1 and const
    // TRange<float>& for SetRange1. A new bound key needs its line only here to be both bound and
    // unbound.
    visit(prefs, kDefaultOverrideFloat1Key, &SetFloat1);
    visit(prefs, kDefaultOverrideFloat2Key, &SetFloat2);
    visit(prefs, kDefaultOverrideFloat3Key, &SetFloat3);
    visit(prefs, kDefaultOverridePriorityKey, &SetPriority);
    visit(prefs, kDefaultOverrideTangentModeKey, &SetTangentMode);
    visit(prefs, kDefaultOverrideRange1Key, &SetRange1);
    visit(prefs, kDefaultOverrideRange2Key, &SetRange2);
    visit(prefs, kUnreadSwitchKey, &SetUnreadSwitch);
    visit(prefs, kWalkingSwitchKey, &SetWalkingSwitch);
    visit(prefs, kLookAtAlternatePathKey, &SetLookAtAlternatePath);
    visit(prefs, kUseCurvedPathsKey, &SetCurvedPaths);
    visit(prefs, kLookAtRateSourceKey, &PreferenceFlags::SetLookAt);
    visit(prefs, kWalkAnimatorSwitchKey, &PreferenceFlags::SetWalkAnimator);
}

// An object with a templated call operator, since one visitor has to accept setters of several
// parameter types; a plain function pointer could take only one.
struct BindVisit {
    template <class A>
    void operator()(PropertySet& prefs, Symbol key, void (*function)(A)) const {
        Bind(prefs, key, function);
    }
};

struct UnbindVisit {
    template <class A>
    void operator()(PropertySet& prefs, Symbol key, void (*function)(A)) const {
        Unbind(prefs, key, function);
    }
};

// What the two slots held before Install chained onto them; null means there is nothing to call
// first.
EngineStepFunction gPreviousStartStep = nullptr;
EngineStepFunction gPreviousShutdownStep = nullptr;

void StartStep() {
    // The earlier step has to be called from here, or chaining would cut it off. It runs first, so
    // the binding sees whatever it has set up.
    if (gPreviousStartStep) gPreviousStartStep();
    BindAutoActingPreferences();
}

// The shutdown slot also held an empty hook of the style guides; nothing
// else is to be released there.
void ShutdownStep() {
    if (gPreviousShutdownStep) gPreviousShutdownStep();
    UnbindAutoActingPreferences();
}

}  // namespace

void BindTo(PropertySet& prefs) {
    EachBinding(prefs, BindVisit());
    // Adding a callback does not by itself bring the current value over; without this call the
    // variables would keep their old values until a key next changed. It also runs callbacks that
    // others put on the set, and a second BindTo adds nothing but runs them all again.
    prefs.CallAllCallbacks(nullptr);
}

// The variables keep the last values they received; unbinding does not bring the defaults back.
void UnbindFrom(PropertySet& prefs) { EachBinding(prefs, UnbindVisit()); }

void BindAutoActingPreferences() {
    // Without a preferences object nothing is bound, and nothing here tries again later.
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) BindTo(*prefs);
}

void UnbindAutoActingPreferences() {
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) UnbindFrom(*prefs);
}

// Writes the variables directly, past the preferences, so a key that is still bound overrides them
// again when its callback next runs. The numbers repeat the initialisers at the top and have to
// change together with them.
void ResetDefaults() {
    gDefaultOverrideFloat1 = 0.25f;
    gDefaultOverrideFloat2 = 0.0f;
    gDefaultOverrideFloat3 = 0.0f;
    gDefaultOverridePriority = 30;
    gDefaultOverrideTangentMode = EnumeTangentModes(4);
    gDefaultOverrideRange1 = TRange<float>(1.0f, 1.0f);
    gDefaultOverrideRange2 = TRange<float>(1.0f, 1.0f);
    gUnreadSwitch = false;
    gWalkingSwitch = false;
    gLookAtAlternatePath = false;
}

// The template argument fixes the type a key is stored with, so it has to agree with the readers:
// a key read through GetFloatPreference must stay a float here. The defaults of bound keys repeat
// the variables' start values, for example 30 for the priority.
void FillAutoActingDefaults(PropertySet& d) {
    const TRange<float> one(1.0f, 1.0f);
    d.SetKeyValue<int32_t>(Symbol(0x79E37DC8F4EA91E5ull), 0);
    d.SetKeyValue<int32_t>(Symbol(0xA398C78DEBB2D503ull), 10);
    d.SetKeyValue<float>(Symbol(0x31E84EFD0F4F164Aull), 0.3f);
    d.SetKeyValue<float>(kDefaultOverrideFloat1Key, 0.25f);
    d.SetKeyValue<float>(Symbol(0xEE55C02999ED1F98ull), 1.0f);
    d.SetKeyValue<float>(kDefaultOverrideFloat2Key, 0.0f);
    d.SetKeyValue<float>(kDefaultOverrideFloat3Key, 0.0f);
    d.SetKeyValue<int32_t>(kDefaultOverridePriorityKey, 30);
    d.SetKeyValue<TRange<float>>(kDefaultOverrideRange1Key, one);
    d.SetKeyValue<TRange<float>>(kDefaultOverrideRange2Key, one);
    // The legacy dialogs' key.
    d.SetKeyValue<float>(Symbol(0xFB9EDBBE2BE479B2ull), 2.0f);
    d.SetKeyValue<float>(kFirstActionDelayTalkingMin, 0.0f);
    d.SetKeyValue<float>(kFirstActionDelayTalkingMax, 1.0f);
    d.SetKeyValue<float>(kFirstActionDelayListeningMin, 0.0f);
    d.SetKeyValue<float>(kFirstActionDelayListeningMax, 1.0f);
    d.SetKeyValue<float>(kFirstActionDelayAlwaysMin, 0.0f);
    d.SetKeyValue<float>(kFirstActionDelayAlwaysMax, 1.0f);
    d.SetKeyValue<bool>(Symbol(0x1CD8B1FCD7E493C8ull), true);
    // The same 0.5 that ActingPaletteGroup::GetIdleTransitionTime falls back to when the key is
    // missing.
    d.SetKeyValue<float>(kPaletteGroupTransitionTime, 0.5f);
    d.SetKeyValue<float>(kFirstPaletteFadeInTime, -1.0f);
    d.SetKeyValue<float>(kPaletteStopFadeTime, -1.0f);
    d.SetKeyValue<float>(kStyleBaseIdleFadeTime, 0.5f);
    d.SetKeyValue<float>(WalkAnimatorKeys::kTalkFadeTime, 0.1f);
    d.SetKeyValue<bool>(Symbol(0xEA4E8DD73A00249Dull), true);
    d.SetKeyValue<String>(Symbol("Style Guide Preview Agent"), String());
    d.SetKeyValue<String>(Symbol("Style Guide Preview Lip Sync"), String());
    d.SetKeyValue<bool>(Symbol(0x1D7F3F7C5E624254ull), false);
    d.SetKeyValue<bool>(kUnreadSwitchKey, false);
    d.SetKeyValue<bool>(kWalkingSwitchKey, false);
    d.SetKeyValue<bool>(Symbol(0xE29CC88BC83A9DA8ull), false);
    d.SetKeyValue<float>(Symbol(0x8B0C232138FF0D8Aull), 1.0f);
    d.SetKeyValue<bool>(Symbol(0x7F3B16B6CB2F79FEull), false);
    d.SetKeyValue<bool>(kLowerPreviousPalettePriority, false);
    // The shell's scene-open switch.
    d.SetKeyValue<bool>(Symbol(0x6961EFFDCDAE4D59ull), true);
    d.SetKeyValue<bool>(WalkAnimatorKeys::kLookAtTargetsByScript, false);
    d.SetKeyValue<bool>(WalkAnimatorKeys::kIdleLayersLowPriority, false);
    d.SetKeyValue<bool>(kLookAtRateSourceKey, false);
    d.SetKeyValue<bool>(kLookAtAlternatePathKey, false);
    d.SetKeyValue<bool>(kUseCurvedPathsKey, false);
    // The chores' block-while-attaching switch.
    d.SetKeyValue<bool>(Symbol(0x6B8EE0DEAD524B98ull), true);
    d.SetKeyValue<bool>(kWalkAnimatorSwitchKey, false);
    // This constant and the next are texts in the header, not symbols, hence the conversion.
    d.SetKeyValue<bool>(Symbol(kUseNewStyleIdles), true);
    d.SetKeyValue<float>(Symbol(kStyleIdleBaseTransitionTime), 0.5f);
    d.SetKeyValue<bool>(Symbol(0x73AF59848641A183ull), false);
}

bool WriteAutoActingDefaults(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet defaults;
    FillAutoActingDefaults(defaults);
    return PropertySet::CreateOrMergePropFile(location, String(kAutoActingFile), defaults);
}

bool GetFloatPreference(Symbol key, float& out) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    // The null test comes first, so a missing preferences object answers false. Parent sets are
    // searched too, so an inherited value counts as found.
    return prefs && prefs->GetKeyValue<float>(key, out, PropertySet::eSearch_Parents);
}

void WriteProjectFile(ResourceConcreteLocation* location) {
    // A null location is passed over silently; WriteAutoActingDefaults answers false for it as
    // well, which would otherwise be logged as a failed write.
    if (location && !WriteAutoActingDefaults(location)) EngineLog("acting", "could not write %s", kAutoActingFile);
}

void Install() {
    // Only registers functions: no file is written and no key is bound until the writer or the
    // steps are called.
    DefaultModuleFiles::SetWriter("project_auto_acting", &WriteProjectFile);
    EngineSteps::ChainSlot(ePhase_Initialize, "46", &StartStep, &gPreviousStartStep);
    EngineSteps::ChainSlot(ePhase_Shutdown, "6", &ShutdownStep, &gPreviousShutdownStep);
}

}  // namespace ActingPreferences

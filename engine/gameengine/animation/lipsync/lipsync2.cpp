// LipSync2: the settings and their bindings, the agent's keys, the style
// guide transitions, the lines it plays and the per-frame pass.
#include "gameengine/animation/lipsync/lipsync2.h"

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace {

LipSync2Settings gSettings;
LipSync2::StyleIdleLookup gStyleIdleLookup = nullptr;
EngineStepFunction gPreviousStartStep = nullptr;

// A transition value is a name followed by one of these markers, such as "Walk:Start Transition";
// OnTransition tells a start from an end by them.
constexpr const char* kStartTransition = ":Start Transition";
constexpr const char* kEndTransition = ":End Transition";

bool Contains(const String& text, const String& part) { return text.find(part) != String::npos; }

// One preference callback per setting; settings 3 and 7 store nothing.
template <class T, T LipSync2Settings::*Member>
void Store(T value) {
    gSettings.*Member = value;
}
void StoreNothing(float) {}

// Adds the callback only when the key does not have it yet, because BindSettings can run many
// times: from the start step and again from the module registry's reader. Without the test each
// run would stack another callback on the key. The argument type A has to be the type the key
// holds, bool or float here.
template <class A>
void Bind(PropertySet& prefs, Symbol key, void (*function)(A)) {
    const FunctionImpl<void(A), void (*)(A)> pattern(function);
    if (prefs.HasKeyCallback(key, &pattern)) return;
    if (FunctionBase* callback = MakeFunctionDelegate(function)) prefs.AddKeyCallback(key, callback);
}

void StartStep() {
    if (gPreviousStartStep) gPreviousStartStep();
    LipSync2::BindSettings();
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

LipSync2Settings& LipSync2::GetSettings() { return gSettings; }

// The keys here and in BindSettingsTo match one for one, with the same value types. A new setting
// needs a line in both, and a member of LipSync2Settings to be stored in.
void LipSync2::CreateSettingsProps(ResourceConcreteLocation* location) {
    using namespace LipSync2Keys;
    PropertySet d;
    d.SetKeyValue(kUseLipSync2, true);
    d.SetKeyValue(kOwnController, false);
    d.SetKeyValue(kIgnoredTime, 0.0f);
    d.SetKeyValue(kExtraTime, 0.0f);
    d.SetKeyValue(kReservedTime, -1.0f);
    d.SetKeyValue(kTableFadeTime, 0.25f);
    d.SetKeyValue(kIgnoredValue, 0.0f);
    d.SetKeyValue(kDefaultFadeInStartWeight, 0.0f);
    d.SetKeyValue(kDefaultFadeInEndWeight, 1.0f);
    d.SetKeyValue(kDefaultFadeInTime, 0.25f);
    d.SetKeyValue(kDefaultFadeOutStartWeight, 1.0f);
    d.SetKeyValue(kDefaultFadeOutEndWeight, 0.0f);
    d.SetKeyValue(kDefaultFadeOutTime, 0.25f);
    d.SetKeyValue(kBlendJumpLimit, 0.5f);
    d.SetKeyValue(kReservedFlag, false);
    d.SetKeyValue(kOverrideDefaultFadeIn, false);
    d.SetKeyValue(kDefaultFadeInOverrideTime, 0.0f);
    d.SetKeyValue(kReservedFlag2, false);
    d.SetKeyValue(kReservedValue, 0.0f);
    PropertySet::CreateOrMergePropFile(location, String(kSettingsFile), d);
}

void LipSync2::BindSettingsTo(PropertySet& prefs) {
    using namespace LipSync2Keys;
    using S = LipSync2Settings;
    Bind(prefs, kUseLipSync2, &Store<bool, &S::mbUseLipSync2>);
    Bind(prefs, kOwnController, &Store<bool, &S::mbOwnController>);
    Bind(prefs, kIgnoredTime, &StoreNothing);
    Bind(prefs, kExtraTime, &Store<float, &S::mExtraTime>);
    Bind(prefs, kReservedTime, &Store<float, &S::mReservedTime>);
    Bind(prefs, kTableFadeTime, &Store<float, &S::mTableFadeTime>);
    Bind(prefs, kIgnoredValue, &StoreNothing);
    Bind(prefs, kDefaultFadeInStartWeight, &Store<float, &S::mDefaultFadeInStartWeight>);
    Bind(prefs, kDefaultFadeInEndWeight, &Store<float, &S::mDefaultFadeInEndWeight>);
    Bind(prefs, kDefaultFadeInTime, &Store<float, &S::mDefaultFadeInTime>);
    Bind(prefs, kDefaultFadeOutStartWeight, &Store<float, &S::mDefaultFadeOutStartWeight>);
    Bind(prefs, kDefaultFadeOutEndWeight, &Store<float, &S::mDefaultFadeOutEndWeight>);
    Bind(prefs, kDefaultFadeOutTime, &Store<float, &S::mDefaultFadeOutTime>);
    Bind(prefs, kBlendJumpLimit, &Store<float, &S::mBlendJumpLimit>);
    Bind(prefs, kReservedFlag, &Store<bool, &S::mbReservedFlag>);
    Bind(prefs, kOverrideDefaultFadeIn, &Store<bool, &S::mbOverrideDefaultFadeIn>);
    Bind(prefs, kDefaultFadeInOverrideTime, &Store<float, &S::mDefaultFadeInOverrideTime>);
    Bind(prefs, kReservedFlag2, &Store<bool, &S::mbReservedFlag2>);
    Bind(prefs, kReservedValue, &Store<float, &S::mReservedValue>);
}

void LipSync2::BindSettings() {
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) BindSettingsTo(*prefs);
}

void LipSync2::SetStyleIdleLookup(StyleIdleLookup lookup) { gStyleIdleLookup = lookup; }

LipSync2::StyleIdleLookup LipSync2::GetStyleIdleLookup() { return gStyleIdleLookup; }

// ---------------------------------------------------------------------------
// The player

String ConcatWithColon(String a, String b) {
    a += ":";
    a += b;
    return a;
}

LipSync2::LipSync2() = default;

LipSync2::LipSync2(const LipSync2& other)
    : Periodic(),
      mpAgent(other.mpAgent),
      mhPhonemeTable(other.mhPhonemeTable),
      mhPreviousTable(other.mhPreviousTable),
      mhStyleIdleProps(other.mhStyleIdleProps),
      mIncomingContribution(other.mIncomingContribution),
      mOutgoingContribution(other.mOutgoingContribution),
      mTransition(other.mTransition),
      mbInTransition(other.mbInTransition),
      mbTableChangedInTransition(other.mbTableChangedInTransition),
      mbEnabled(other.mbEnabled) {
    // The copied data stay keyed by the same controllers but take this player as their owner
    // before they are stored, since each player's map holds data of its own. The callbacks on the
    // agent's keys are not copied; SetAgent makes those.
    for (const auto& [controller, data] : other.mAnimationData) {
        auto copy = std::make_unique<PhonemeAnimationData>(*data);
        copy->SetOwner(this);
        mAnimationData.emplace(controller, std::move(copy));
    }
}

LipSync2::~LipSync2() {
    // Goes first so that no key change can reach a handler while the lines' data is being cleared.
    ClearAgent();
    for (auto& [controller, data] : mAnimationData) {
        // The data holds the controller until it is cleared.
        if (PlaybackController* held = data->GetLipSyncController())
            held->GetStopCallbacks().RemoveByTarget(this);
        data->Clear();
    }
    mAnimationData.clear();
    mTransition.clear();
}

Agent* LipSync2::GetAgent() const { return mpAgent.Get(); }

void LipSync2::ClearAgent() {
    if (Agent* agent = mpAgent.Get())
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mpAgent = nullptr;
}

void LipSync2::SetAgent(Agent* agent) {
    ClearAgent();
    mpAgent = agent;
    // Cleared ahead of the test below, so a player given no agent, or one without properties, does
    // not keep the former agent's style idle.
    mhStyleIdleProps.Clear();
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    mhStyleIdleProps =
        gStyleIdleLookup ? gStyleIdleLookup(agent->GetName()) : ActorMapping::GetStyleIdle(agent->GetName());
    props->AddKeyCallback(LipSyncKeys::kPhonemeTable, MakeMethodDelegate(this, &LipSync2::OnPhonemeTable));
    props->AddKeyCallback(LipSyncKeys::kLipSyncEnabled, MakeMethodDelegate(this, &LipSync2::OnEnabled));
    // The three style guide keys may not exist on the agent yet, so each is added if missing,
    // reset and then bound. Resetting before binding keeps the new handler from running on the
    // reset itself, and removing this object's callbacks from the key first leaves just one
    // registration.
    const String slot(LipSync2Keys::kStyleGuideSlot);
    const Symbol incoming(ConcatWithColon(slot, String("Incoming Contribution")));
    const Symbol outgoing(ConcatWithColon(slot, String("Outgoing Contribution")));
    const Symbol transition(ConcatWithColon(slot, String("Transition")));
    props->AddKeyIfMissing(incoming, GetMetaClassDescription<float>());
    props->SetKeyValue(incoming, 0.0f);
    props->RemoveAllCallbacks(this, incoming);
    props->AddKeyCallback(incoming, MakeMethodDelegate(this, &LipSync2::OnIncomingContribution));
    props->AddKeyIfMissing(outgoing, GetMetaClassDescription<float>());
    props->SetKeyValue(outgoing, 0.0f);
    props->RemoveAllCallbacks(this, outgoing);
    props->AddKeyCallback(outgoing, MakeMethodDelegate(this, &LipSync2::OnOutgoingContribution));
    props->AddKeyIfMissing(transition, GetMetaClassDescription<String>());
    props->SetKeyValue(transition, String());
    props->RemoveAllCallbacks(this, transition);
    props->AddKeyCallback(transition, MakeMethodDelegate(this, &LipSync2::OnTransition));
    // The handlers get their first values here, with both contributions at 0 and the transition
    // empty. If this player was still inside a started transition from its former agent, the empty
    // value makes OnTransition end it.
    props->CallAllCallbacks(this);
}

void LipSync2::OnPhonemeTable(const Handle<PhonemeTable>& table) {
    // An empty or unloaded table is ignored and the current one stays, unlike in LipSync, where it
    // leaves no current table.
    if (table.IsEmpty() || !table.GetObject() || table == mhPhonemeTable) return;
    const Handle<PhonemeTable> current = mhPhonemeTable;
    if (!mbInTransition) {
        for (auto& [controller, data] : mAnimationData)
            data->SwitchTable(current, table, true);
    } else {
        mbTableChangedInTransition = true;
        // At most one previous table is kept beside the current one. If a transition changes from
        // A to B and then to C, the second change switches A out, makes B the previous table and
        // crossfades from B to C.
        if (mhPreviousTable.GetObject())
            for (auto& [controller, data] : mAnimationData)
                data->SwitchTable(mhPreviousTable, Handle<PhonemeTable>(), false);
        mhPreviousTable = current;
        for (auto& [controller, data] : mAnimationData)
            data->Crossfade(current, mOutgoingContribution, table, mIncomingContribution);
    }
    mhPhonemeTable = table;
}

void LipSync2::OnEnabled(bool enabled) {
    if (enabled == mbEnabled) return;
    mbEnabled = enabled;
    for (auto& [controller, data] : mAnimationData)
        if (PlaybackController* lipSync = data->GetLipSyncController())
            lipSync->SetContribution(enabled ? 1.0f : 0.0f);
}

// A transition is left by its own end marker or by an emptied value. After "Walk:Start
// Transition", the value "Walk:End Transition" yields the name "Walk", which the stored value
// contains, so EndTransition runs; "Run:End Transition" does not match and the transition stays
// open. A value equal to the stored one is ignored, so setting the same start again does not reset
// the transition's flags.
void LipSync2::OnTransition(const String& value) {
    if (value == mTransition) return;
    if (Contains(value, String(kStartTransition))) {
        BeginTransition();
    } else if (Contains(value, String(kEndTransition))) {
        const size_t colon = value.find(':');
        const String from = colon == String::npos ? value : String(value.substr(0, colon));
        if (Contains(mTransition, from)) EndTransition();
    } else if (value.empty() && Contains(mTransition, String(kStartTransition))) {
        EndTransition();
    }
    mTransition = value;
}

void LipSync2::BeginTransition() {
    mbInTransition = true;
    mbTableChangedInTransition = false;
}

void LipSync2::EndTransition() {
    mbInTransition = false;
    for (auto& [controller, data] : mAnimationData) {
        // The previous table is cleared only after the loop, as every line needs it to settle on
        // the current one. It is an empty handle here if no table change came since the last
        // transition ended.
        data->SettleTables(mhPreviousTable, mhPhonemeTable);
        data->ResetPriority(mhPhonemeTable);
    }
    mhPreviousTable.Clear();
}

void LipSync2::Update() { UpdateBy(GameEngine::GetFrameTime()); }

void LipSync2::UpdateBy(float delta) {
    // A transition that has not yet changed the table leaves all data as it is: running fades
    // stand still, and data without a controller is not swept until the table changes or the
    // transition ends.
    if (mbInTransition && !mbTableChangedInTransition) return;
    for (auto it = mAnimationData.begin(); it != mAnimationData.end();) {
        PhonemeAnimationData& data = *it->second;
        // Catches data whose controller has gone without OnControllerStopped removing the entry.
        if (!data.GetLipSyncController()) {
            data.Clear();
            it = mAnimationData.erase(it);
            continue;
        }
        if (mbInTransition)
            data.Blend(mhPreviousTable, mOutgoingContribution, mhPhonemeTable, mIncomingContribution, delta);
        else
            data.UpdateFades(delta);
        ++it;
    }
}

LipSync2::PhonemeAnimationData& LipSync2::GetAnimationData(PlaybackController* controller) {
    // The index operator makes an empty slot for a new controller, which the next line fills. The
    // returned reference stays valid while other lines are added, since the data lives on the heap
    // behind the map's pointer; it ends when the entry is erased.
    std::unique_ptr<PhonemeAnimationData>& slot = mAnimationData[controller];
    if (!slot) slot = std::make_unique<PhonemeAnimationData>(this);
    return *slot;
}

LipSync2::PhonemeAnimationData* LipSync2::FindAnimationData(PlaybackController* controller) const {
    auto it = mAnimationData.find(controller);
    return it == mAnimationData.end() ? nullptr : it->second.get();
}

std::vector<PlaybackController*> LipSync2::GetLipSyncControllers() const {
    std::vector<PlaybackController*> out;
    out.reserve(mAnimationData.size());
    for (const auto& entry : mAnimationData)
        out.push_back(entry.first);
    return out;
}

void LipSync2::PlayLipSync(const Handle<Animation>& lineAnimation, PlaybackController* line,
                           PlaybackController* lipSync, const ChoreResourceContext* request) {
    if (!lineAnimation.GetObject() || !lipSync) return;
    PhonemeAnimationData& data = GetAnimationData(lipSync);
    lipSync->SetContribution(mbEnabled ? 1.0f : 0.0f);
    data.Init(mpAgent.Get(), line, lipSync, lineAnimation, request);
    // Init has tied the data to the line by now. The switch starts from an empty handle, as a line
    // that is just starting has no earlier table to leave.
    data.SwitchTable(Handle<PhonemeTable>(), mhPhonemeTable, false);
    // Removing first keeps one registration when the same controller is played again through this
    // player; a second one would call OnControllerStopped twice for one stop.
    lipSync->GetStopCallbacks().RemoveMethod(this, &LipSync2::OnControllerStopped);
    lipSync->GetStopCallbacks().Add(MakeMethodDelegate(this, &LipSync2::OnControllerStopped));
}

// Ends the player's record of a line as soon as its controller stops. The callback is taken off
// before the lookup, so that happens even for a controller the map no longer holds.
void LipSync2::OnControllerStopped(PlaybackController* controller) {
    if (!controller) return;
    controller->GetStopCallbacks().RemoveMethod(this, &LipSync2::OnControllerStopped);
    auto it = mAnimationData.find(controller);
    if (it == mAnimationData.end()) return;
    it->second->Clear();
    mAnimationData.erase(it);
}

// ---------------------------------------------------------------------------
// The module

void LipSync2::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    Node* node = LipSync::ModuleNode(agent, moduleProps);
    if (!node) return;
    auto* lipSync = new LipSync2();
    // As in LipSync, SetAgent follows only once the node has accepted the object, so a refused one
    // is deleted before it has any callback on the agent.
    if (!node->AddObjData(lipSync, Symbol())) {
        delete lipSync;
        return;
    }
    lipSync->SetAgent(agent);
}

LipSync2* LipSync2::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<LipSync2>(Symbol(), false) : nullptr;
}

void LipSync2::Install() {
    AgentModules::SetSetupRoutine("LipSync2", &LipSync2::AttachToAgent);
    // The project's lip-sync settings are read again whenever the module
    // registry binds (each start and restart of the engine).
    AgentModules::SetProjectSettingsReader(AgentModules::eReader_LipSync, &LipSync2::BindSettings);
    DefaultModuleFiles::SetWriter("project_lipsync2", &LipSync2::CreateSettingsProps);
    // The step that held the slot before is kept in gPreviousStartStep, and StartStep runs it
    // ahead of the binding. Settings are thus bound both from here and from the reader above, and
    // Bind keeps that to one callback per key.
    EngineSteps::ChainSlot(ePhase_Initialize, "46", &StartStep, &gPreviousStartStep);
}

// LipSync: the module's keys and file, the table entries with their mixing
// animation, the phoneme states and their envelope, and the per-frame pass.
#include "gameengine/animation/lipsync/lipsync.h"

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace {

using StateList = LinkedList<LipSync::PhonemeState, 0>;

constexpr int32_t kSkeletonValue = 3;
constexpr int32_t kCompoundValue = 8;
const Symbol kSkeletonPoseName("SkeletonPose");

// Names are compared because mTables is keyed by the same object name, so a handle that repeats
// the current table does not build a second entry for it.
bool SameTable(const HandleBase& a, const HandleBase& b) { return a.GetObjectName() == b.GetObjectName(); }

}  // namespace

// ---------------------------------------------------------------------------
// Phoneme states

void LipSync::PhonemeState::SetConstantWeight(float weight) {
    mElapsed = mFadeInTime = mHoldTime = mFadeOutTime = 0.0f;
    mTargetContribution = weight;
    if (mpController) mpController->SetContribution(weight);
}

void LipSync::PhonemeState::SetPriority(int32_t priority) {
    if (mpController) mpController->SetPriority(priority);
}

// Each phase maps its share of the elapsed time to u in 0..1 and scales a polynomial by the
// target. The curve passes through the target at both ends of the hold and rises an eighth above
// it in the middle. With target 0.8, fade-in 0.1, hold 0.2 and fade-out 0.1 it gives 0.4 at 0.05,
// 0.9 at 0.2 and 0.4 at 0.35, so the target is not the maximum.
float LipSync::Envelope(float target, float fadeIn, float hold, float fadeOut, float elapsed) {
    // The uniform Catmull-Rom segments through 0, 0, T, T, 0, 0.
    auto clamp01 = [](float u) { return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u); };
    // For an elapsed time of 0 or more the strict comparison also guards the division: with a
    // fade-in of 0 the branch is not entered. The hold below works the same way.
    if (elapsed < fadeIn) {
        const float u = clamp01(elapsed / fadeIn);
        return target * (-u * u * u + 1.5f * u * u + 0.5f * u);
    }
    if (elapsed < fadeIn + hold) {
        const float u = clamp01((elapsed - fadeIn) / hold);
        return target * (1.0f + 0.5f * u - 0.5f * u * u);
    }
    if (fadeOut <= 0.0f) return 0.0f;
    const float u = clamp01((elapsed - fadeIn - hold) / fadeOut);
    return target * (1.0f - 0.5f * u - 1.5f * u * u + u * u * u);
}

// ---------------------------------------------------------------------------
// Table entries

LipSync::TableEntry::~TableEntry() {
    if (mpController) mpController->Kill();
    auto release = [](PhonemeState* state) {
        if (!state) return;
        if (state->mpController && !state->mpController->TestFlags(PlaybackController::eDrivenByOwner))
            state->mpController->Kill();
        delete state;
    };
    while (PhonemeState* state = mActiveStates.GetHead()) {
        mActiveStates.Remove(state);
        release(state);
    }
    for (auto& [phoneme, state] : mIdleStates)
        release(state);
    mIdleStates.clear();
}

// Phonemes that drive the same value, matched by name, class and type code, share one mixer in
// mAnimation. Each state's value goes in under that state's own controller, whose contribution
// Update sets and whose priority comes from OnPhonemeKey.
void LipSync::TableEntry::AddToMixer(PhonemeState* state, AnimationValueInterfaceBase* value,
                                     int32_t typeCode) {
    MetaClassDescription* valueClass = value->GetValueClass();
    AnimationValueInterfaceBase* found = mAnimation.FindValue(value->mName, valueClass, typeCode);
    AnimationMixerBase* mixer = found ? found->AsMixer() : nullptr;
    if (!mixer) {
        mixer = MetaClassDescription::CreateAnimMixer(valueClass);
        if (!mixer) {
            EngineLog("animation", "lip sync: no mixer for value %s; the value is left out",
                      value->mName.AsDebugString());
            if (value->mFlags & eAnimValue_OwnedByHolder) delete value;
            return;
        }
        mixer->mName = value->mName;
        mixer->mFlags = value->mFlags & ~eAnimValue_OwnedByHolder;
        mixer->SetType(typeCode);
        AnimationValueInterfaceBase* added = mixer;
        mAnimation.AddValue(&added);
        // AddValue reports through the pointer: one still set after the call means the animation
        // did not take the mixer, so the mixer is deleted here, along with a value that its holder
        // owns.
        if (added) {
            delete mixer;
            if (value->mFlags & eAnimValue_OwnedByHolder) delete value;
            return;
        }
    }
    AnimationValueInterfaceBase* handed = value;
    mixer->AddValue(state->mpController.get(), &handed, HandleBase(), nullptr, 0);
}

// Gives null when the table is not loaded, when it has no animation name for the phoneme, or when
// no animation comes back; callers have to expect all three. The controller is made before the
// animation because GetPhonemeAnimation is given it, and its contribution starts at 0 so that the
// envelope alone raises it.
LipSync::PhonemeState* LipSync::TableEntry::CreatePhonemeState(Symbol phoneme, Agent* agent) {
    const PhonemeTable* table = mhTable.GetObject();
    if (!table) return nullptr;
    const Symbol name = table->GetAnimationName(phoneme);
    if (name.IsEmpty()) return nullptr;
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(name);
    controller->SetParent(mpController);
    controller->SetLooping(true);
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetAnimationLength(phoneme));
    controller->SetPriority(mpController ? mpController->GetPriority() : kIdlePriority);
    Animation* animation = table->GetPhonemeAnimation(phoneme, agent, controller.get());
    if (!animation) {
        controller->Kill();
        return nullptr;
    }
    auto* state = new PhonemeState();
    state->mpController = controller;
    state->mPhoneme = phoneme;
    // All skeleton values of the animation end up in one compound, made on the first of them,
    // which also supplies its 0x180000 flag bits. The compound goes to the mixer after the loop,
    // once every entry is in it. An animation without skeleton values makes none.
    SkeletonPoseCompoundValue* compound = nullptr;
    for (int32_t i = 0; i < animation->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation->GetValue(i);
        if (!value) continue;
        if (value->GetType() == kSkeletonValue) {
            if (!compound && (compound = new SkeletonPoseCompoundValue())) {
                compound->mName = kSkeletonPoseName;
                compound->SetType(kCompoundValue);
                compound->mFlags |= eAnimValue_OwnedByHolder | (value->mFlags & 0x180000u);
            }
            if (compound) compound->AddEntry(value, 1.0f);
        } else {
            AddToMixer(state, value, value->GetType());
        }
    }
    if (compound) AddToMixer(state, compound, kCompoundValue);
    return state;
}

// A state follows one key at a time, so a phoneme keyed again while its state is still active gets
// a second state and the two overlap. Both return to mIdleStates later, which is why that map
// allows several states per phoneme.
LipSync::PhonemeState* LipSync::TableEntry::ActivatePhoneme(Symbol phoneme, Agent* agent) {
    PhonemeState* state = nullptr;
    auto [first, last] = mIdleStates.equal_range(phoneme);
    // Null entries are passed over and stay in the map; if nothing else is found, creation is
    // tried again for this key.
    for (auto it = first; it != last; ++it)
        if (it->second) {
            state = it->second;
            mIdleStates.erase(it);
            break;
        }
    if (!state) state = CreatePhonemeState(phoneme, agent);
    if (!state) return nullptr;
    state->mpController->Play();
    mActiveStates.AddTail(state);
    return state;
}

// The controller is stopped rather than killed so that ActivatePhoneme can play it again. The
// state must be in mActiveStates when this is called, as it is unlinked from there first.
void LipSync::TableEntry::RetireState(PhonemeState* state) {
    mActiveStates.Remove(state);
    if (state->mpController) {
        state->mpController->Stop();
        state->mpController->SetContribution(0.0f);
        state->mpController->SetPriority(kIdlePriority);
    }
    state->mElapsed = state->mFadeInTime = state->mHoldTime = state->mFadeOutTime = 0.0f;
    state->mTargetContribution = 0.0f;
    mIdleStates.emplace(state->mPhoneme, state);
}

void LipSync::TableEntry::Update(float delta) {
    PhonemeState* next = nullptr;
    for (PhonemeState* state = mActiveStates.GetHead(); state; state = next) {
        // Read before the state is handled, since RetireState unlinks it and its own link then no
        // longer leads on.
        next = StateList::Next(state);
        const float length = state->mFadeInTime + state->mHoldTime + state->mFadeOutTime;
        if (state->mElapsed >= length) {
            RetireState(state);
            continue;
        }
        // The envelope is sampled before the time moves, so the first update shows elapsed 0. With
        // fades of 0.25, a hold of 0.5 and a delta of 0.25, four updates sample 0, 0.25, 0.5 and
        // 0.75; the fourth then reaches 1.0 and retires the state in the same call.
        const float c = Envelope(state->mTargetContribution, state->mFadeInTime, state->mHoldTime,
                                 state->mFadeOutTime, state->mElapsed);
        if (state->mpController) state->mpController->SetContribution(c);
        state->mElapsed += delta;
        if (state->mElapsed >= length) RetireState(state);
    }
}

void LipSync::TableEntry::Apply(Agent* agent) {
    if (!agent || !mpController) return;
    if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
        manager->ApplyAnimation(mpController.get(), &mAnimation,
                                AnimationManager::eSkeleton | AnimationManager::eMesh, HandleBase());
    mpController->Play();
}

// ---------------------------------------------------------------------------
// The player

LipSync::LipSync() = default;

LipSync::LipSync(const LipSync& other)
    : Periodic(),
      mAgent(other.mAgent),
      mNextPriority(other.mNextPriority),
      mCurrentKey(other.mCurrentKey),
      mbEnabled(other.mbEnabled) {}

LipSync::~LipSync() {
    for (auto& [name, entry] : mTables)
        delete entry.get();
    mTables.clear();
    mCurrentTable = nullptr;
    ClearAgent();
    PlaybackController::DeleteUnreferenced();
}

Agent* LipSync::GetAgent() const { return mAgent.Get(); }

// The agent is held weakly and may already be gone. While it lives, its property set must lose the
// callbacks to this object before the object is destroyed or moves to another agent, or a key
// change would still call it.
void LipSync::ClearAgent() {
    if (Agent* agent = mAgent.Get())
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mAgent = nullptr;
}

void LipSync::SetAgent(Agent* agent) {
    ClearAgent();
    mAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    props->AddKeyCallback<LipSync, PhonemeKey>(LipSyncKeys::kPhoneme, this, &LipSync::OnPhonemeKey);
    props->AddKeyCallback<LipSync, PhonemeKey>(LipSyncKeys::kPhoneme2, this, &LipSync::OnPhonemeKey);
    props->AddKeyCallback(LipSyncKeys::kPhonemeTable, MakeMethodDelegate(this, &LipSync::OnPhonemeTable));
    props->AddKeyCallback(LipSyncKeys::kLipSyncEnabled, MakeMethodDelegate(this, &LipSync::OnEnabled));
    props->CallAllCallbacks(this);
}

LipSync::TableEntry* LipSync::CreateTableEntry(const Handle<PhonemeTable>& table) {
    if (!table.GetObject()) return nullptr;
    auto* entry = new TableEntry();
    entry->mpController = Ptr<PlaybackController>(new PlaybackController());
    entry->mpController->SetName(table.GetObjectName());
    entry->mpController->SetLength(1.0f);
    entry->mpController->SetContribution(mbEnabled ? 1.0f : 0.0f);
    entry->mpController->SetLooping(true);
    entry->mpController->SetPriority(kIdlePriority);
    entry->mhTable = table;
    Set<Symbol> phonemes;
    table->GetAvailablePhonemes(phonemes);
    // One state per phoneme is built ahead, so the first key of each can start without building an
    // animation. A phoneme that gives no state leaves a null in the map.
    for (Symbol phoneme : phonemes)
        entry->mIdleStates.emplace(phoneme, entry->CreatePhonemeState(phoneme, mAgent.Get()));
    return entry;
}

void LipSync::OnPhonemeTable(const Handle<PhonemeTable>& table) {
    if (mCurrentTable && SameTable(mCurrentTable->mhTable, table)) return;
    // An empty or unloaded table leaves no current one. Keys are then recorded but play nothing,
    // while the former table's states run out their envelopes and UpdateBy removes its entry.
    if (table.IsEmpty() || !table.GetObject()) {
        mCurrentTable = nullptr;
        return;
    }
    const Symbol name = table.GetObjectName();
    if (auto it = mTables.find(name); it != mTables.end()) {
        mCurrentTable = it->second.get();
        return;
    }
    TableEntry* entry = CreateTableEntry(table);
    if (!entry) {
        mCurrentTable = nullptr;
        return;
    }
    mTables[name] = entry;
    mCurrentTable = entry;
    entry->Apply(mAgent.Get());
}

void LipSync::OnPhonemeKey(const PhonemeKey& key) {
    mCurrentKey = key;
    if (!mCurrentTable) return;
    PhonemeState* state = mCurrentTable->ActivatePhoneme(key.mPhoneme, mAgent.Get());
    if (!state) return;
    state->mTargetContribution = key.mTargetContribution;
    state->mElapsed = 0.0f;
    state->mFadeInTime = key.mFadeInTime;
    state->mHoldTime = key.mHoldTime;
    state->mFadeOutTime = key.mFadeOutTime;
    // Keys take 11100, 11200, 11300 and so on, so a later key has a higher priority than those
    // still playing and than the idle 11000.
    state->SetPriority(mNextPriority);
    mNextPriority += kPriorityStep;
}

// Only the tables' own controllers change; the active states go on along their envelopes while lip
// sync is off.
void LipSync::OnEnabled(bool enabled) {
    if (enabled == mbEnabled) return;
    mbEnabled = enabled;
    for (auto& [name, entry] : mTables)
        if (entry->mpController) entry->mpController->SetContribution(enabled ? 1.0f : 0.0f);
}

void LipSync::Update() { UpdateBy(GameEngine::GetFrameTime()); }

void LipSync::UpdateBy(float delta) {
    for (auto& [name, entry] : mTables)
        entry->Update(delta);
    bool anyActive = false;
    // A table that is no longer current is kept until its last active state has retired, so its
    // mouth shapes can fade out. Erasing moves the iterator on before the entry is deleted.
    for (auto it = mTables.begin(); it != mTables.end();) {
        TableEntry* entry = it->second.get();
        if (entry != mCurrentTable && !entry->HasActiveStates()) {
            it = mTables.erase(it);
            delete entry;
            continue;
        }
        anyActive = anyActive || entry->HasActiveStates();
        ++it;
    }
    // The counter goes back only when every table is quiet; reset earlier, a new key could land
    // below one that is still playing.
    if (!anyActive) mNextPriority = kFirstKeyPriority;
}

// ---------------------------------------------------------------------------
// The module

void LipSync::CreateModuleProps(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(LipSyncKeys::kPhoneme, PhonemeKey());
    defaults.SetKeyValue(LipSyncKeys::kPhoneme2, PhonemeKey());
    defaults.SetKeyValue(LipSyncKeys::kPhonemeTable, Handle<PhonemeTable>());
    defaults.SetKeyValue(LipSyncKeys::kLipSyncEnabled, true);
    defaults.SetKeyValue(LipSyncKeys::kMumbleMouthAnimation, AnimOrChore());
    defaults.SetKeyValue(LipSyncKeys::kTalkAnimation, AnimOrChore());
    PropertySet::CreateOrMergePropFile(location, String(LipSyncKeys::kModuleFile), defaults);
}

Node* LipSync::ModuleNode(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    return props && node && props->IsMyParent(moduleProps, true) ? node : nullptr;
}

void LipSync::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    Node* node = ModuleNode(agent, moduleProps);
    if (!node) return;
    auto* lipSync = new LipSync();
    // SetAgent waits until the node has taken the object. A refused object is still owned here and
    // is deleted before it has registered any callback on the agent.
    if (!node->AddObjData(lipSync, Symbol())) {
        delete lipSync;
        return;
    }
    lipSync->SetAgent(agent);
}

LipSync* LipSync::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<LipSync>(Symbol(), false) : nullptr;
}

void LipSync::Install() {
    // Lines' "Phoneme" tracks are read by their description's name.
    GetMetaClassDescription<KeyframedValue<PhonemeKey>>();
    AgentModules::SetSetupRoutine("LipSync", &LipSync::AttachToAgent);
    DefaultModuleFiles::SetWriter("lipsync", &LipSync::CreateModuleProps);
}

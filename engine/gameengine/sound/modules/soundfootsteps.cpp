// The footsteps modules: step detection, the material under the agent, the
// choice of sound or event and its play.
#include "gameengine/sound/modules/soundfootsteps.h"

#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundmodules.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

using SoundAgentModules::Watch;

// Projections onto the walk boxes reach this far.
constexpr float kWalkBoxRadius = 0.1f;

// Null without an agent as well as without a property object, so callers need a single test.
PropertySet* PropsOf(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

SoundData* LoadedSound(const Handle<SoundData>& sound) { return static_cast<SoundData*>(LoadNow(sound)); }

HandleAndSoundEventName AssetOf(const HandleBase& handle, int32_t kind) {
    HandleAndSoundEventName asset;
    asset.mHandle = handle;
    asset.mKind = kind;
    return asset;
}

// The agent's nodes of those names, in order; names without a node are skipped.
template <class Names, class Make>
void ResolveFeet(Agent* agent, const Names& names, Make make) {
    // Skipped names leave no gap: if the second of three names has no node, the third becomes
    // entry 1. An index into the feet is therefore no index into the names.
    if (!agent) return;
    for (const auto& name : names)
        if (Ptr<Node> node = Agent::FindNode(agent, Symbol(name))) make(std::move(node));
}

// A foot node may belong to another agent than the module's. Its height and its scene are then
// taken from that agent; the fallback serves nodes that name none.
Agent* AgentOfFoot(Node* foot, Agent* fallback) {
    Agent* agent = foot ? foot->GetAgent() : nullptr;
    return agent ? agent : fallback;
}

}  // namespace

// ---- shared -------------------------------------------------------------------

namespace SoundFootsteps {

// The lookup uses the agent's position, not that of the foot that landed. Each failure on the way,
// from a missing scene to a point off the walk boxes, answers the default material, which the play
// methods take as the bank's plain sounds or event.
int32_t MaterialUnderAgent(Agent* agent) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!scene) return kDefaultMaterial;
    const Handle<WalkBoxes>& boxes = static_cast<const Handle<WalkBoxes>&>(scene->mSettings.mhFootstepWalkBoxes);
    auto* walkBoxes = static_cast<WalkBoxes*>(LoadNow(boxes));
    // The cast above checks nothing, so the handle's type is compared here before any member of
    // the walk boxes is used.
    if (!walkBoxes || boxes.GetTypeDescription() != GetMetaClassDescription<WalkBoxes>()) return kDefaultMaterial;
    Vector3 projected;
    if (!walkBoxes->GetPosOnWalkBoxes(Agent::GetGlobalPosition(agent), kWalkBoxRadius, &projected, false))
        return kDefaultMaterial;
    const int32_t tri = walkBoxes->FindTriangle(projected);
    if (tri < 0 || tri >= walkBoxes->mTris.GetSize()) return kDefaultMaterial;
    return walkBoxes->mTris[tri].mFootstepMaterial.mVal;
}

// Tells whether scene time moves this frame. A scale of 1 with a frame of 0.016 s passes; a scale
// of 0, an inactive scene or no scene gives 0 and fails, and the feet are then left as they are.
bool SceneRuns(Agent* agent) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    const float scale = scene && scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    return scale * GameEngine::GetFrameTime() >= 1e-6f;
}

// Update takes the module agent's frame once and shares it among the feet; only a foot of another
// agent needs a frame of its own.
void BodyFrame::Take(Agent* agent) {
    mpAgent = agent;
    mbRuns = SceneRuns(agent);
    Node* origin = agent ? agent->GetNode() : nullptr;
    mbHasBody = origin != nullptr;
    if (!origin) {
        mInverseRotation = Quaternion::Identity;
        mOrigin = Vector3{};
        return;
    }
    const Transform& body = origin->GetGlobalTransform();
    // The conjugate equals the inverse only for a unit quaternion, so the body's rotation has to
    // be normalized.
    mInverseRotation = body.mRot.Conjugate();
    mOrigin = body.mTrans;
}

// The height is measured along the body's own up axis, so it still fits when the agent is tilted.
// With an unrotated body at y = 1 and a foot at y = 1.04 it is 0.04, under the default down height
// of 0.05.
float BodyFrame::HeightOf(Node* foot) const {
    if (!foot || !mbHasBody) return 0.0f;
    return ((foot->GetGlobalPosition() - mOrigin) * mInverseRotation).y;
}

}  // namespace SoundFootsteps

// ---- FootSteps ------------------------------------------------------------------

void FootSteps::FootstepBank::SetMaterialFootsteps(const FootstepMaterialSounds& materials) {
    // Each material needs a turn counter, since PlayStepSound treats a material without one as
    // missing. Material lists should therefore be set through here, which also starts their turns
    // over.
    mMaterialFootsteps = materials;
    mNextMaterialSound.clear();
    for (const auto& [material, sounds] : mMaterialFootsteps)
        mNextMaterialSound[material.mVal] = 0;
}

// Duplicates are not filtered: a sound listed under two materials is visited twice.
void FootSteps::FootstepBank::ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) const {
    for (const Handle<SoundData>& sound : mSounds)
        visit(sound);
    for (const auto& [material, sounds] : mMaterialFootsteps)
        for (const Handle<SoundData>& sound : sounds)
            visit(sound);
}

FootSteps::FootSteps() = default;

FootSteps::FootSteps(Agent* agent) : mpAgent(agent) {
    PropertySet* props = PropsOf(agent);
    if (!props) return;
    Watch(props, kDefaultSoundsKey, this, &FootSteps::SetDefaultSounds);
    Watch(props, kDefaultMaterialSoundsKey, this, &FootSteps::SetDefaultMaterialSounds);
    Watch(props, kVolumeKey, this, &FootSteps::SetVolume);
    Watch(props, kFootDownHeightKey, this, &FootSteps::SetFootDownHeight);
    Watch(props, kFootUpHeightKey, this, &FootSteps::SetFootUpHeight);
    Watch(props, kOnlyWhenWalkingKey, this, &FootSteps::SetOnlyWhenWalking);
    Watch(props, kPreloadKey, this, &FootSteps::SetPreloadSounds);
    Watch(props, kFootNodesKey, this, &FootSteps::SetFootNodeNames);
    Watch(props, kBusKey, this, &FootSteps::SetBusName);
    Watch(props, kBankNameKey, this, &FootSteps::SetBankName);
    Watch(props, kBanksKey, this, &FootSteps::SetBanks);
    // Applies the present property values through the setters registered above, so it has to
    // follow the last Watch.
    props->CallAllCallbacks(this);
}

// The copy takes over settings and monitors but registers no property callbacks. It starts as not
// preloaded, so its destructor does not unload sounds that the other module preloaded.
FootSteps::FootSteps(const FootSteps& other)
    : Periodic(),
      mpAgent(other.mpAgent),
      mbOnlyWhenWalking(other.mbOnlyWhenWalking),
      mbPreloadSounds(other.mbPreloadSounds),
      mbSoundsPreloaded(false),
      mBusName(other.mBusName),
      mfVolume(other.mfVolume),
      mfFootDownHeight(other.mfFootDownHeight),
      mfFootUpHeight(other.mfFootUpHeight),
      mFootNodeNames(other.mFootNodeNames),
      mDefaultBank(other.mDefaultBank),
      mBankName(other.mBankName),
      mBanks(other.mBanks),
      mMonitors(other.mMonitors) {}

FootSteps::~FootSteps() {
    // The callbacks hold a pointer to this module and the property set can outlive it, so they are
    // removed before anything else.
    if (PropertySet* props = PropsOf(mpAgent.get())) props->RemoveAllCallbacks(this);
    // Unloads only if this module has run a preload itself.
    if (mbSoundsPreloaded)
        ForEachSound([](const Handle<SoundData>& sound) {
            if (SoundData* data = LoadedSound(sound)) data->Unload();
        });
    mMonitors.Clear();
    mpAgent = nullptr;
}

// Every key the constructor watches gets a default here, in the type its setter takes. A property
// added in one place belongs in the other as well.
void FootSteps::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kFootNodesKey, DCArray<String>());
    defaults.SetKeyValue(kDefaultSoundsKey, FootstepSoundList());
    defaults.SetKeyValue(kDefaultMaterialSoundsKey, FootstepMaterialSounds());
    defaults.SetKeyValue(kVolumeKey, 0.9f);
    defaults.SetKeyValue(kFootDownHeightKey, 0.05f);
    defaults.SetKeyValue(kFootUpHeightKey, 0.075f);
    defaults.SetKeyValue(kOnlyWhenWalkingKey, true);
    defaults.SetKeyValue(kPreloadKey, false);
    defaults.SetKeyValue(kBusKey, Symbol());
    defaults.SetKeyValue(kBankNameKey, Symbol());
    defaults.SetKeyValue(kBanksKey, BankMap());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void FootSteps::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<FootSteps>(agent, moduleProps);
}

void FootSteps::ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) const {
    mDefaultBank.ForEachSound(visit);
    for (const auto& [name, bank] : mBanks)
        bank.ForEachSound(visit);
}

void FootSteps::Update() {
    SoundFootsteps::BodyFrame own;
    own.Take(mpAgent.get());
    bool landed = false;
    // Unlike ||, the |= calls UpdateMonitor for each foot even after one has landed. A skipped
    // foot would miss this frame's change of state.
    for (FootStepMonitor& monitor : mMonitors)
        landed |= UpdateMonitor(monitor, own);
    // One sound however many feet land together.
    if (landed) OnFootDown();
}

// An agent without a walk animator counts as walking, so the option does not silence it. One that
// has an animator but no forward controller does not walk.
bool FootSteps::Walks(Agent* agent) const {
    if (!mbOnlyWhenWalking) return true;
    WalkAnimator* walker = WalkAnimator::FindForAgent(agent);
    if (!walker) return true;
    PlaybackController* forward = walker->mpForwardController.get();
    return forward && forward->GetEffectiveContribution() >= kWalkingContribution;
}

bool FootSteps::UpdateMonitor(FootStepMonitor& monitor, const SoundFootsteps::BodyFrame& own) {
    Agent* agent = AgentOfFoot(monitor.mpNode.get(), mpAgent.get());
    SoundFootsteps::BodyFrame other;
    const SoundFootsteps::BodyFrame* body = &own;
    if (agent != own.mpAgent) {
        other.Take(agent);
        body = &other;
    }
    // The foot's state is kept while the scene stands still or the agent does not walk. A foot
    // that was up can thus land in the first frame that counts again.
    if (!body->mbRuns || (mbOnlyWhenWalking && !Walks(agent))) return false;
    const float h = body->HeightOf(monitor.mpNode.get());
    if (monitor.mbFootDown) {
        if (h > monitor.mfUpHeight) monitor.mbFootDown = false;
        return false;
    }
    if (!(h >= monitor.mfDownHeight)) {
        monitor.mbFootDown = true;
        return true;
    }
    return false;
}

void FootSteps::OnFootDown() { PlayStepSound(mBankName, SoundFootsteps::MaterialUnderAgent(mpAgent.get())); }

// The longest way uses all four rounds. Take an unknown configured bank and a material that the
// default bank lacks: round one empties the bank name, round two finds no such material and
// returns to the configured name with the default material, round three empties the name again,
// and round four plays from the default bank's plain list.
void FootSteps::PlayStepSound(Symbol bankName, int32_t material) {
    // Each fallback moves toward (empty bank, Default), so a few rounds end it.
    for (int round = 0; round < 4; ++round) {
        FootstepBank* bank = &mDefaultBank;
        if (!bankName.IsEmpty()) {
            auto found = mBanks.find(bankName);
            if (found == mBanks.end()) {
                bankName = Symbol();
                continue;
            }
            bank = &found->second;
        }
        FootstepSoundList* list = &bank->mSounds;
        int32_t* counter = &bank->mNextSound;
        if (material != SoundFootsteps::kDefaultMaterial) {
            auto sounds = bank->mMaterialFootsteps.find(SoundFootsteps::EnumMaterial(material));
            auto next = bank->mNextMaterialSound.find(material);
            if (sounds == bank->mMaterialFootsteps.end() || next == bank->mNextMaterialSound.end() ||
                sounds->second.IsEmpty()) {
                // An earlier round may have emptied the bank name. Going back to the configured
                // one tries that bank's plain sounds before those of the default bank.
                bankName = mBankName;
                material = SoundFootsteps::kDefaultMaterial;
                continue;
            }
            list = &sounds->second;
            counter = &next->second;
        } else if (list->IsEmpty()) {
            // A bank that exists but has no plain sounds stays silent; the default bank stands in
            // only for a name that is not found.
            return;
        }
        // The first step that finds a list preloads every bank, for good.
        if (!mbPreloadSounds) SetPreloadSounds(true);
        // In turn, skipping sounds that do not load.
        const int32_t n = list->GetSize();
        const Handle<SoundData>* candidate = nullptr;
        for (int32_t tries = 0; tries <= n && !candidate; ++tries) {
            int32_t i = *counter;
            // The wrap happens on reading. With three sounds and a counter of 2, this step takes
            // index 2 and leaves 3, and the next takes 0. A counter left beyond the end of a list
            // that has since been replaced by a shorter one is caught the same way.
            if (i >= n) i = 0;
            *counter = i + 1;
            if (LoadedSound((*list)[i])) candidate = &(*list)[i];
        }
        if (!candidate) {
            // When nothing in the plain list loads there is no further fallback, and the step is
            // silent.
            if (material == SoundFootsteps::kDefaultMaterial) return;
            bankName = mBankName;
            material = SoundFootsteps::kDefaultMaterial;
            continue;
        }
        // No position is passed, unlike in Footsteps2, where the event is given the place of the
        // foot.
        ThreePtrRecord options;
        options.mpScene = mpAgent ? mpAgent->GetScene() : nullptr;
        options.mBus = mBusName;
        options.mfVolume = mfVolume;
        options.mbPlayNow = true;
        SoundSystem::Play(AssetOf(*candidate, HandleAndSoundEventName::eSoundData), options);
        return;
    }
}

// Nodes are looked up only at this moment. A name whose node appears later stays unwatched until
// the names are set again.
void FootSteps::SetFootNodeNames(const DCArray<String>& names) {
    mMonitors.Clear();
    mFootNodeNames = names;
    ResolveFeet(mpAgent.get(), mFootNodeNames, [this](Ptr<Node> node) {
        // Feet start as down, so an agent already standing on the floor makes no sound at once; a
        // foot must first rise above its up height.
        mMonitors.PushBack(FootStepMonitor{std::move(node), mfFootDownHeight, mfFootUpHeight, true});
    });
}

void FootSteps::SetDefaultSounds(const FootstepSoundList& sounds) {
    mDefaultBank.mSounds = sounds;
    // Handing the flag its own value preloads the new sounds when preloading is on and does
    // nothing when it is off.
    SetPreloadSounds(mbPreloadSounds);
}

void FootSteps::SetDefaultMaterialSounds(const FootstepMaterialSounds& materials) {
    mDefaultBank.SetMaterialFootsteps(materials);
    SetPreloadSounds(mbPreloadSounds);
}

void FootSteps::SetFootDownHeight(float height) {
    mfFootDownHeight = height;
    // Each monitor has its own copy of the height, so existing ones are updated too. This way it
    // does not matter whether the heights or the foot names are set first.
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mfDownHeight = height;
}

void FootSteps::SetFootUpHeight(float height) {
    mfFootUpHeight = height;
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mfUpHeight = height;
}

void FootSteps::SetPreloadSounds(bool preload) {
    mbPreloadSounds = preload;
    // Switching preloading off unloads nothing; sounds already preloaded stay so until the
    // destructor.
    if (!preload) return;
    ForEachSound([](const Handle<SoundData>& sound) {
        if (SoundData* data = LoadedSound(sound)) data->Preload();
    });
    mbSoundsPreloaded = true;
}

void FootSteps::SetBanks(const BankMap& banks) {
    // The banks are rebuilt, not assigned, so that each gets its material counters from
    // SetMaterialFootsteps. Turns reached in the old banks are lost.
    mBanks.clear();
    for (const auto& [name, stored] : banks) {
        FootstepBank& bank = mBanks[name];
        bank.mSounds = stored.mSounds;
        bank.SetMaterialFootsteps(stored.mMaterialFootsteps);
    }
    SetPreloadSounds(mbPreloadSounds);
}

// ---- Footsteps2 -----------------------------------------------------------------

Footsteps2::Footsteps2(Agent* agent) : mpAgent(agent) {
    PropertySet* props = PropsOf(agent);
    if (!props) return;
    Watch(props, kFootDownHeightKey, this, &Footsteps2::SetFootDownHeight);
    Watch(props, kFootUpHeightKey, this, &Footsteps2::SetFootUpHeight);
    Watch(props, kVolumeKey, this, &Footsteps2::SetVolume);
    Watch(props, kBankNameKey, this, &Footsteps2::SetBankName);
    Watch(props, kFootNodesKey, this, &Footsteps2::SetFootNodeNames);
    Watch(props, kDefaultBankKey, this, &Footsteps2::SetDefaultBank);
    Watch(props, kBanksKey, this, &Footsteps2::SetBanks);
    // The first values arrive through the same setters as later edits, so this too comes after the
    // last Watch.
    props->CallAllCallbacks(this);
}

Footsteps2::~Footsteps2() {
    if (PropertySet* props = PropsOf(mpAgent.get())) props->RemoveAllCallbacks(this);
    mFeet.clear();
    mpAgent = nullptr;
}

void Footsteps2::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kFootDownHeightKey, 0.05f);
    defaults.SetKeyValue(kFootUpHeightKey, 0.075f);
    defaults.SetKeyValue(kVolumeKey, 1.0f);
    defaults.SetKeyValue(kBankNameKey, Symbol());
    // Foot names are symbols here, while FootSteps stores strings; the type has to match the
    // parameter of SetFootNodeNames.
    defaults.SetKeyValue(kFootNodesKey, DCArray<Symbol>());
    defaults.SetKeyValue(kDefaultBankKey, FootstepBank());
    defaults.SetKeyValue(kBanksKey, BankMap());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void Footsteps2::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<Footsteps2>(agent, moduleProps);
}

// Each foot that lands plays an event of its own, so two feet landing in one frame give two events
// where FootSteps gives one sound. There is no test for walking: feet are followed whenever their
// agent's scene runs.
void Footsteps2::Update() {
    SoundFootsteps::BodyFrame own;
    own.Take(mpAgent.get());
    for (FootState& foot : mFeet) {
        Node* node = foot.mpNode.get();
        Agent* agent = AgentOfFoot(node, mpAgent.get());
        SoundFootsteps::BodyFrame other;
        const SoundFootsteps::BodyFrame* body = &own;
        if (agent != own.mpAgent) {
            other.Take(agent);
            body = &other;
        }
        if (!body->mbRuns) continue;
        const float h = body->HeightOf(node);
        // Both thresholds are read from the module, so a changed height holds for all feet from
        // the next update on.
        if (foot.mbFootDown) {
            if (h > mfFootUpHeight) foot.mbFootDown = false;
        } else if (!(h >= mfFootDownHeight)) {
            foot.mbFootDown = true;
            OnFootDown(node->GetGlobalPosition());
        }
    }
}

// The event plays where the foot is, but the material is the one under the agent's own position.
void Footsteps2::OnFootDown(const Vector3& position) {
    PlayStepEvent(position, mBankName, SoundFootsteps::MaterialUnderAgent(mpAgent.get()));
}

// Falls back as FootSteps::PlayStepSound does, with the same longest way of four rounds, but each
// bank or material names a single event, so no turns are kept.
void Footsteps2::PlayStepEvent(const Vector3& position, Symbol bankName, int32_t material) {
    for (int round = 0; round < 4; ++round) {
        const FootstepBank* bank = &mDefaultBank;
        if (!bankName.IsEmpty()) {
            auto found = mBanks.find(bankName);
            if (found == mBanks.end()) {
                bankName = Symbol();
                continue;
            }
            bank = &found->second;
        }
        const SoundEventName<0>* event = &bank->mEventName;
        if (material != SoundFootsteps::kDefaultMaterial) {
            auto entry = bank->mMaterialMap.find(SoundFootsteps::EnumMaterial(material));
            if (entry == bank->mMaterialMap.end()) {
                bankName = mBankName;
                material = SoundFootsteps::kDefaultMaterial;
                continue;
            }
            event = &entry->second;
        }
        // An empty event silences its material: no fallback.
        if (event->mEventGuid.IsEmpty()) return;
        Handle<SoundEventData> handle = SoundEventData::FindOrCreateHandle(event->mEventGuid);
        // Event data that does not load sends a material's step back to the configured bank's own
        // event; if that one fails as well, nothing plays.
        if (!LoadNow(handle)) {
            if (material == SoundFootsteps::kDefaultMaterial) return;
            bankName = mBankName;
            material = SoundFootsteps::kDefaultMaterial;
            continue;
        }
        ThreePtrRecord options;
        options.mpScene = mpAgent ? mpAgent->GetScene() : nullptr;
        options.mPosition = position;
        options.mfVolume = mfVolume;
        options.mbPlayNow = true;
        options.mbUsePosition = true;
        const SoundSystem::PlayResult played =
            SoundSystem::Play(AssetOf(handle, HandleAndSoundEventName::eEvent), options);
        // Flag 0x40000 keeps the script-unlock stop off it; the module holds
        // nothing of it.
        if (PlaybackController* controller = played.mpController.get())
            controller->SetFlags(PlaybackController::eDrift);
        return;
    }
}

void Footsteps2::SetFootNodeNames(const DCArray<Symbol>& names) {
    mFootNodeNames = names;
    // All states are dropped with the old names. A foot in mid-step counts as down again and has
    // to rise above the up height before its next landing is heard.
    mFeet.clear();
    ResolveFeet(mpAgent.get(), mFootNodeNames,
                [this](Ptr<Node> node) { mFeet.push_back(FootState{std::move(node), true}); });
}

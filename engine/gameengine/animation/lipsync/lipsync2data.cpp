// LipSync2::PhonemeAnimationData: one line's generated phoneme chores (built
// from the "Phoneme" track, cached by line and table), their table
// controllers and fades, and the sync curves that tie the lip-sync
// controller to the chore playing the line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/scene/world/agents/agent.h"

using Data = LipSync2::PhonemeAnimationData;

namespace {

// The curve argument handed to both FadeTo calls in SwitchTable, so the outgoing and incoming
// tables fade the same way.
constexpr int32_t kFadeCurve = 2;
// Serves twice: a hold no longer than this gets no key of its own, and the active curve's steps
// sit this far inside the line's ends.
constexpr float kCurveEpsilon = 1e-6f;

// A missing preferences object or key counts as on. The value is read afresh on every call, so a
// change counts from the next switch or play.
bool UseNewStyleIdles() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const bool* on = prefs ? prefs->GetKeyValue<bool>(Symbol(ActingPreferences::kUseNewStyleIdles)) : nullptr;
    return on ? *on : true;
}

// The line's keyframed "Phoneme" track, or null.
AnimationValueInterfaceBase* PhonemeTrack(const Handle<Animation>& line) {
    Animation* animation = line.GetObject();
    AnimationValueInterfaceBase* track =
        animation ? animation->FindValue(LipSyncKeys::kPhoneme, GetMetaClassDescription<PhonemeKey>())
                  : nullptr;
    // GetKeys with null buffers only counts. A track without keys is reported as null, so callers
    // that get a track can rely on at least one key.
    return track && track->GetKeys(nullptr, nullptr, nullptr) > 0 ? track : nullptr;
}

KeyframedValue<float>* WeightCurve(ChoreResource* resource) {
    AnimationValueInterfaceBase* value =
        resource ? resource->FindControlValue(LipSync2Keys::kWeightCurve, 0) : nullptr;
    // The exact type is compared before the cast below, so a control value of another type under
    // the same key gives null instead of a wrongly typed pointer.
    if (!value || value->GetOwnDescription() != GetMetaClassDescription<KeyframedValue<float>>())
        return nullptr;
    return static_cast<KeyframedValue<float>*>(value);
}

// Emptiness carries meaning here: SetupSyncCurves and ReuseChore take curves without samples as
// "not tied to the chore yet".
void ClearKeys(KeyframedValue<float>& curve) {
    curve.mSamples.Clear();
    curve.RecomputeKeys();
}

}  // namespace

// Writes both name hashes in decimal, back to back, then the suffix: hashes 12 and 345 give
// "12345.chore". A 64-bit number needs at most 20 digits, so 46 characters is the longest result
// and the buffer holds it. to_chars writes no terminator, hence the explicit length.
String Data::ChoreName(const HandleBase& lineAnimation, const HandleBase& table) {
    char text[64];
    char* end = std::to_chars(text, text + 20, lineAnimation.GetObjectName().GetCRC()).ptr;
    end = std::to_chars(end, end + 20, table.GetObjectName().GetCRC()).ptr;
    std::memcpy(end, ".chore", 6);
    return String(text, size_t(end + 6 - text));
}

Data::PhonemeAnimationData(const PhonemeAnimationData& other) { CopyFrom(other); }

Data& Data::operator=(const PhonemeAnimationData& other) {
    if (this != &other) {
        // Must come before CopyFrom, which overwrites the controller pointers. Afterwards the old
        // controllers could no longer be reached to remove the delegates that point at this
        // object.
        TakeCallbacksOff();
        CopyFrom(other);
    }
    return *this;
}

Data& Data::operator=(PhonemeAnimationData&& other) noexcept {
    if (this == &other) return *this;
    // Neither keeps callbacks on the controllers it hands over.
    TakeCallbacksOff();
    other.TakeCallbacksOff();
    // Both maps are parked in locals so that CopyFrom copies an empty map instead of adding
    // references to each controller. The source ends up with this object's former table
    // controllers and keeps its other fields.
    std::map<Handle<PhonemeTable>, Ptr<PlaybackController>> mine, theirs;
    mine.swap(mTableControllers);
    theirs.swap(other.mTableControllers);
    CopyFrom(other);
    mTableControllers.swap(theirs);
    other.mTableControllers.swap(mine);
    return *this;
}

Data::~PhonemeAnimationData() { TakeCallbacksOff(); }

void Data::CopyFrom(const PhonemeAnimationData& other) {
    mpOwner = other.mpOwner;
    mpAgent = other.mpAgent;
    mbInitialized = other.mbInitialized;
    mpChoreAgentInst = other.mpChoreAgentInst;
    mpChoreInst = other.mpChoreInst;
    mpChoreController = other.mpChoreController;
    mpLineController = other.mpLineController;
    mpLipSyncController = other.mpLipSyncController;
    mhLineAnimation = other.mhLineAnimation;
    mTableControllers = other.mTableControllers;
    // The curves are copied by value, but the chore agent instance was given the addresses of the
    // source's curves. Changing a copy's curves does not move the playing line.
    mActiveCurve = other.mActiveCurve;
    mTimeCurve = other.mTimeCurve;
    mStartTime = other.mStartTime;
    mEndTime = other.mEndTime;
    mNamedTable = other.mNamedTable;
    mChoreName = other.mChoreName;
    // Makes Clear leave the chore instances and syncs alone, since they hang on controllers shared
    // with the source. Assignment from a temporary sets it too.
    mbCopy = true;
}

void Data::TakeCallbacksOff() {
    // Removal goes by target, so delegates that another object has on the same shared controllers
    // stay in place.
    for (auto& [table, controller] : mTableControllers)
        if (controller) controller->GetFadeCallbacks().RemoveByTarget(this);
    if (mpLipSyncController) mpLipSyncController->GetStopCallbacks().RemoveByTarget(this);
}

// The agent instance is a plain pointer that cannot tell when its object is gone. The weak pointer
// to its chore instance stands guard, so go through this before dereferencing it.
ChoreAgentInst* Data::LiveAgentInst() const { return mpChoreInst.Get() ? mpChoreAgentInst : nullptr; }

// Two look-ups: the agent's own properties give the name of the current style idle, and that name
// is the key of a nested set in the owner's style-idle sets. A missing agent, owner, set or name
// ends in null.
PropertySet* Data::CurrentIdleSet() const {
    Agent* agent = mpAgent.Get();
    PropertySet* agentProps = agent ? agent->mhAgentProps.GetObject() : nullptr;
    PropertySet* idles = mpOwner ? mpOwner->GetStyleIdleProps().GetObject() : nullptr;
    const String* idle =
        agentProps ? agentProps->GetKeyValue<String>(Symbol(LipSync2Keys::kStyleIdle)) : nullptr;
    if (!idles || !idle) return nullptr;
    return idles->GetKeyValue<PropertySet>(Symbol(*idle));
}

// Runs in two parts. Every call rebinds the controllers and takes the end time from the
// controller's length; only the first call goes on to bind the agent, the animation and the chore
// that plays the line.
void Data::Init(Agent* agent, PlaybackController* line, PlaybackController* lipSync,
                const Handle<Animation>& lineAnimation, const ChoreResourceContext* request) {
    mpLipSyncController = Ptr<PlaybackController>(lipSync);
    mpLineController = Ptr<PlaybackController>(line);
    // Removed before it is added, so a repeated Init on the same controller leaves one stop
    // callback, not two.
    lipSync->GetStopCallbacks().RemoveMethod(this, &Data::OnLipSyncControllerStopped);
    lipSync->GetStopCallbacks().Add(MakeMethodDelegate(this, &Data::OnLipSyncControllerStopped));
    mEndTime = line ? line->GetLength() : lipSync->GetLength();
    if (mbInitialized) return;
    mbInitialized = true;
    mpAgent = agent;
    mhLineAnimation = lineAnimation;
    // Without a request there is no chore to follow: the start stays 0, and SetupSyncCurves does
    // nothing later because LiveAgentInst gives null.
    if (!request) return;
    mpChoreAgentInst = request->mpAgentInst;
    if (mpChoreAgentInst && mpChoreAgentInst->mpChoreInst) {
        mpChoreInst = mpChoreAgentInst->mpChoreInst;
        // Kept so that SwitchTable can tell whether the chore has moved past its first instant.
        mpChoreController = Ptr<PlaybackController>(mpChoreAgentInst->mpChoreInst->GetController());
    }
    ChoreResource* resource = request->mpResource;
    if (!resource || resource->mBlocks.IsEmpty()) return;
    mStartTime = resource->mBlocks[0].mStartTime;
    AnimationValueInterfaceBase* range = resource->FindControlValue(LipSync2Keys::kResourceRange, 0);
    const int32_t count = range ? range->GetKeys(nullptr, nullptr, nullptr) : 0;
    if (count > 0) {
        std::vector<float> times(static_cast<size_t>(count), 0.0f);
        range->GetKeys(times.data(), nullptr, nullptr);
        // The range keys are in the chore's time, while mEndTime is a length counted from the
        // block's start. A block starting at 2.0 with its last key at 5.5 gives 3.5.
        // BuildPhonemeChore adds the start back when it sets up the sync curves.
        mEndTime = times.back() - mStartTime;
    }
}

PlaybackController* Data::FindTableController(const Handle<PhonemeTable>& table) const {
    auto it = mTableControllers.find(table);
    return it == mTableControllers.end() ? nullptr : it->second.get();
}

// Fades the old table to 0 and the new one to 1 over x seconds. A non-zero x leaves the finish to
// OnFadeDone; with x at 0 the switch is completed before the call returns. The immediate flag
// counts only with the new style idles.
void Data::SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to, bool immediate) {
    if (!mpLipSyncController) return;
    float x = LipSync2::GetSettings().mTableFadeTime;
    const bool newStyleIdles = UseNewStyleIdles();
    if (newStyleIdles) {
        if (immediate) {
            x = 0.0f;
        } else if (PropertySet* idle = CurrentIdleSet()) {
            if (const float* time = idle->GetKeyValue<float>(LipSync2Keys::kIdleTransitionTime)) x = *time;
            // A negative time in the idle's set stands for "no time of its own" and hands the
            // choice to the acting preference.
            if (x < 0.0f)
                ActingPreferences::GetFloatPreference(ActingPreferences::kPaletteGroupTransitionTime, x);
        }
    }
    int32_t p = LipSync2::kTablePriority;
    PlaybackController* old = FindTableController(from);
    if (old) {
        // The incoming table is placed one above the outgoing one, whatever that has reached.
        // Starting at 11000, a switch puts the new table at 11001, and another switch before that
        // fade ends puts the next at 11002. The end of a fade brings a table back to 11000.
        p = old->GetPriority();
        old->GetFadeCallbacks().RemoveByTarget(this);
        old->GetFadeCallbacks().Add(MakeMethodDelegate(this, &Data::OnFadeDone));
        old->FadeTo(x, old->GetMixContribution(), 0.0f, true, kFadeCurve);
    } else {
        // With no old table playing there is nothing to fade against, so the new one goes to full
        // weight at once.
        x = 0.0f;
    }
    // An empty target is allowed and just fades the old table out. PlayTable can fail, so the
    // controller is looked up again below instead of being taken for granted.
    if (to.GetObject() && !FindTableController(to)) PlayTable(to);
    PlaybackController* incoming = FindTableController(to);
    if (incoming) {
        // A chore still at time 0 has shown nothing yet, so the line starts with the new table at
        // full weight. The old table's fade may already have begun with a longer time; the block
        // for x at 0 below drops that table altogether.
        if (mpChoreController && !(mpChoreController->GetTime() > 0.0f)) x = 0.0f;
        if (newStyleIdles) incoming->SetPriority(p + 1);
        incoming->GetFadeCallbacks().RemoveByTarget(this);
        incoming->GetFadeCallbacks().Add(MakeMethodDelegate(this, &Data::OnFadeDone));
        incoming->FadeTo(x, incoming->GetMixContribution(), 1.0f, true, kFadeCurve);
    }
    // After a timed fade the old table keeps its entry in the map, so switching back finds its
    // controller and need not play the table again.
    if (x != 0.0f) return;
    if ((old = FindTableController(from))) {
        old->GetFadeCallbacks().RemoveByTarget(this);
        old->SetTransitionMap(HandleBase());
        old->SetPriority(LipSync2::kTablePriority);
        // Erasing drops this object's reference to the controller, so it comes after the last use
        // of old.
        mTableControllers.erase(from);
    }
    if ((incoming = FindTableController(to))) {
        incoming->GetFadeCallbacks().RemoveByTarget(this);
        incoming->SetTransitionMap(HandleBase());
        incoming->SetPriority(LipSync2::kTablePriority);
    }
}

// Moves in one direction only: min keeps the outgoing table from rising and max keeps the incoming
// one from falling. With the old table at 0.6, an outgoing value of 0.8 leaves it at 0.6; with the
// new one at 0, an incoming value of 0.2 lifts it to 0.2.
void Data::Crossfade(const Handle<PhonemeTable>& from, float outgoing, const Handle<PhonemeTable>& to,
                     float incoming) {
    int32_t p = LipSync2::kTablePriority;
    if (PlaybackController* old = FindTableController(from)) {
        p = old->GetPriority();
        old->SetContribution(std::min(outgoing, old->GetMixContribution()));
    }
    if (!FindTableController(to)) PlayTable(to);
    if (PlaybackController* next = FindTableController(to)) {
        next->SetPriority(p + 1);
        next->SetContribution(std::max(incoming, next->GetMixContribution()));
    }
}

void Data::Blend(const Handle<PhonemeTable>& from, float outgoing, const Handle<PhonemeTable>& to,
                 float incoming, float delta) {
    UpdateFades(delta);
    const float limit = LipSync2::GetSettings().mBlendJumpLimit;
    auto follow = [limit](PlaybackController* controller, float target) {
        if (!controller) return;
        const float c = controller->GetMixContribution();
        // A target too far from the current weight is ignored for this frame, which avoids a
        // visible jump. With a limit of 0.5 and a weight of 1.0, a target of 0.5 is taken and 0.4
        // is not.
        if (!(std::abs(target - c) > limit)) controller->SetContribution(target);
    };
    follow(FindTableController(to), incoming);
    follow(FindTableController(from), outgoing);
}

// Puts both tables in their final state without waiting for a fade. A table that is empty or not
// playing is skipped.
void Data::SettleTables(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to) {
    auto settle = [this](const Handle<PhonemeTable>& table, float contribution) {
        PlaybackController* controller = table.GetObject() ? FindTableController(table) : nullptr;
        if (!controller) return;
        controller->SetContribution(contribution);
        controller->SetTransitionMap(HandleBase());
        controller->SetPriority(LipSync2::kTablePriority);
        // From here on a later fade of this controller depends on UpdateFades to advance.
        controller->Pause();
    };
    settle(from, 0.0f);
    settle(to, 1.0f);
}

void Data::UpdateFades(float delta) {
    // Finishing a fade may call OnFadeDone from within this loop. That method leaves the map
    // alone, and must go on doing so, or the iteration would break.
    for (auto& [table, controller] : mTableControllers)
        if (controller && controller->TestFlags(PlaybackController::eFading))
            controller->UpdateFade(controller->GetTime(), delta);
}

void Data::ResetPriority(const Handle<PhonemeTable>& table) {
    if (PlaybackController* controller = FindTableController(table))
        controller->SetPriority(LipSync2::kTablePriority);
}

void Data::OnFadeDone(PlaybackController* controller) {
    if (!controller) return;
    // SwitchTable adds the callback anew for each fade, so it is dropped once it has done its
    // work. The table's entry in the map stays, even if it faded to 0.
    controller->GetFadeCallbacks().RemoveByTarget(this);
    controller->SetTransitionMap(HandleBase());
    controller->SetPriority(LipSync2::kTablePriority);
}

// Gives the table a controller under the lip-sync controller and creates the generated chore's
// instance on it. Null means that nothing plays and no entry was added.
PlaybackController* Data::PlayTable(const Handle<PhonemeTable>& table) {
    Agent* agent = mpAgent.Get();
    if (!table.GetObject() || !mpLipSyncController) return nullptr;
    Map<String, String> remap;
    const Handle<Chore> chore = BuildPhonemeChore(table, remap);
    Chore* generated = chore.GetObject();
    if (!generated) return nullptr;
    // A chore taken from the cache skips the building that fills the remap, so its "default" agent
    // is pointed at the speaking agent here.
    if (remap.empty() && agent) remap[String("default")] = agent->GetName();
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetParent(mpLipSyncController);
    controller->SyncTimeToParent();
    // Starts silent. The caller raises the weight by a fade or a set contribution, so a newly
    // played table does not pop in.
    controller->SetContribution(0.0f);
    // With the new style idles the current idle's transition map mixes the
    // table's mouth shapes.
    Handle<TransitionMap> transitionMap;
    if (UseNewStyleIdles())
        if (PropertySet* idle = CurrentIdleSet())
            if (const auto* map = idle->GetKeyValue<Handle<TransitionMap>>(StyleIdleKeys::kIdleTransitionMap))
                transitionMap = *map;
    if (!generated->CreateInstance(agent ? agent->GetScene() : nullptr, LipSync2::kTablePriority, &remap,
                                   controller.get(), false, false, nullptr, 0xFFFFFFFFu, transitionMap)) {
        controller->Kill();
        return nullptr;
    }
    // Entered only once the instance exists, so a controller found in the map belongs to a table
    // that did start.
    mTableControllers[table] = controller;
    return controller.get();
}

// Adds one resource to the chore agents it must move. The agents map goes from name to index and
// is carried from key to key; emplace never overwrites, so a name bound by an earlier key keeps
// its index.
void Data::BindPhonemeResource(Chore* chore, const AnimOrChore& shape, std::map<String, int32_t>& agents,
                               Map<String, String>& remap, int32_t resource) {
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i)
        agents.emplace(chore->GetAgent(i)->GetAgentName(), i);
    Chore* phonemeChore = shape.mhChore.IsEmpty() ? nullptr : shape.mhChore.GetObject();
    if (!phonemeChore) {
        Agent* agent = mpAgent.Get();
        const String name = agent ? agent->GetName() : String("default");
        auto it = agents.find(name);
        // The speaker is stored in the chore as "default" and named only through the remap. For an
        // agent "Guard", the map sends "Guard" to the index of "default", and the remap turns
        // "default" into "Guard" when the instance is created.
        if (it == agents.end()) {
            const int32_t index = chore->FindOrAddAgent(String("default"));
            it = agents.emplace(name, index).first;
            remap[String("default")] = name;
        }
        if (ChoreAgent* target = chore->GetAgent(it->second)) target->AddResourceIndex(resource);
        return;
    }
    // A shape that is itself a chore may move several agents, so the resource joins each of them
    // by name, and agents the generated chore lacks are added.
    for (int32_t i = 0; i < phonemeChore->GetNumAgents(); ++i) {
        const String& name = phonemeChore->GetAgent(i)->GetAgentName();
        auto it = agents.find(name);
        if (it == agents.end()) it = agents.emplace(name, chore->FindOrAddAgent(name)).first;
        if (ChoreAgent* target = chore->GetAgent(it->second)) target->AddResourceIndex(resource);
    }
}

// A cached chore skips the build, which also sets the controller's length and the sync curves, so
// both are made up for here. Curves that already have keys, or a line without a chore agent
// instance, need neither.
Handle<Chore> Data::ReuseChore(const Handle<Chore>& chore) {
    if (!mTimeCurve.mSamples.IsEmpty() || !mActiveCurve.mSamples.IsEmpty() || !mpChoreAgentInst) return chore;
    if (!PhonemeTrack(mhLineAnimation)) return Handle<Chore>();
    const float length = chore.GetObject() ? chore->mLength : 0.0f;
    if (mpLipSyncController) mpLipSyncController->SetLength(length);
    SetupSyncCurves(mStartTime, mStartTime + length);
    return chore;
}

// Makes one resource per phoneme key, each with its own weight curve, plus the default shape
// beneath them, and puts the chore in the cache. An empty handle means there is no table or track,
// or the chore could not be cached.
Handle<Chore> Data::BuildPhonemeChore(const Handle<PhonemeTable>& tableHandle, Map<String, String>& remap) {
    PhonemeTable* table = tableHandle.GetObject();
    if (!table) return Handle<Chore>();
    // The line is fixed, so a table's chore name is made once.
    if (mNamedTable != tableHandle.GetObjectName() || mChoreName.IsEmpty()) {
        mNamedTable = tableHandle.GetObjectName();
        mChoreName = Symbol(ChoreName(mhLineAnimation, tableHandle));
    }
    const ResourceAddress address(mChoreName, eResourceAddress_Cache);
    Handle<Chore> cached;
    ObjCacheMgr::FindCachedObject(cached, address);
    // Not found gives the shared empty record, which must never take an object.
    const bool inCache = !cached.IsEmpty();
    // A record can be in the cache without a loaded object. Then the chore is built as usual and
    // put into that record at the end.
    if (inCache && cached.GetObjectInfo()->GetLoadedObject()) return ReuseChore(cached);

    AnimationValueInterfaceBase* track = PhonemeTrack(mhLineAnimation);
    if (!track) return Handle<Chore>();
    MetaClassDescription* tableType = GetMetaClassDescription<PhonemeTable>();
    // The shapes must be loaded before any resource is added, because typeOf decides between
    // animation and chore by whether the animation handle has an object.
    Meta::PerformOperation(table, tableType, nullptr, MetaOperation_LoadDependentResources, nullptr);
    const int32_t count = track->GetKeys(nullptr, nullptr, nullptr);
    std::vector<float> times(static_cast<size_t>(count), 0.0f);
    std::vector<PhonemeKey> keys(static_cast<size_t>(count));
    track->GetKeys(times.data(), nullptr, keys.data());

    const String name = ChoreName(mhLineAnimation, tableHandle);
    auto* chore = new Chore();
    chore->mName = name;
    std::map<String, int32_t> agents;
    // Starts from the line's length, so the chore is never shorter than the line. With a length of
    // 3.5, a last fade-out ending at 3.7 stretches it to 3.7.
    float end = mEndTime;
    float firstPeak = 0.0f, lastPeak = 0.0f, last = 0.0f;
    int32_t rank = 0;
    auto typeOf = [](const AnimOrChore& shape) {
        return shape.mhAnim.GetObject() ? GetMetaClassDescription<Animation>()
                                        : GetMetaClassDescription<Chore>();
    };
    for (int32_t i = 0; i < count; ++i) {
        const float t = times[size_t(i)];
        const PhonemeKey& k = keys[size_t(i)];
        if (k.mPhoneme == PhonemeTable::kDefaultPhoneme) continue;
        PhonemeTable::PhonemeEntry& entry = table->mAnimations[k.mPhoneme];
        const int32_t r =
            chore->AddResource(table->GetAnimationName(k.mPhoneme), typeOf(entry.mAnimation),
                               Chore::eAdd_SubChoreAgents | Chore::eAdd_ToSharedAgents, HandleBase());
        if (r < 0) continue;
        BindPhonemeResource(chore, entry.mAnimation, agents, remap, r);
        // Later shapes lie above earlier ones, and keys at the same time share a rank: times 0.1,
        // 0.1 and 0.4 give 1, 1 and 2.
        if (t > last) ++rank;
        last = std::max(last, t);
        ChoreResource* resource = chore->GetResource(r);
        resource->SetPriority(rank);
        KeyframedValue<float>* w = WeightCurve(resource);
        if (!w) continue;
        // Three factors multiply and only the top is capped: 1.5 * 0.8 * 1.0 makes 1.2 and becomes
        // 1.0.
        const float weight =
            std::min(1.0f, entry.mContributionScalar * k.mTargetContribution * table->mContributionScaler);
        // The curve rises, holds and falls. A key at 1.0 with fade-in 0.1, hold 0.2 and fade-out
        // 0.1 gives 0 at 1.0, the weight at 1.1 and 1.3, and 0 at 1.4. Only this first key is held
        // at 0 or later.
        w->AddKey(std::max(t, 0.0f), 0.0f, eTangentFlat);
        float n = t + k.mFadeInTime;
        w->AddKey(n, weight, eTangentSmooth);
        if (i == 0) firstPeak = n;
        if (i == count - 1) lastPeak = n;
        // Without a real hold the peak gets a single key; a second one would fall on practically
        // the same time.
        if (k.mHoldTime - kCurveEpsilon > 0.0f) {
            n += k.mHoldTime;
            w->AddKey(n, weight, eTangentSmooth);
        }
        n += k.mFadeOutTime;
        w->AddKey(n, 0.0f, eTangentFlat);
        end = std::max(end, n);
    }
    chore->SetLength(end);
    if (mpLipSyncController) mpLipSyncController->SetLength(end);

    const LipSync2Settings& s = LipSync2::GetSettings();
    PhonemeTable::PhonemeEntry& fallback = table->mAnimations[PhonemeTable::kDefaultPhoneme];
    const int32_t q = chore->AddResource(table->GetAnimationName(PhonemeTable::kDefaultPhoneme),
                                         typeOf(fallback.mAnimation), 0, HandleBase());
    if (q >= 0) {
        ChoreResource* resource = chore->GetResource(q);
        resource->SetPriority(0);
        if (KeyframedValue<float>* u = WeightCurve(resource)) {
            // With the start-up settings and a start of 0.1, the default shape goes from 0 at 0.1
            // to 1 at 0.35. The override changes only where this fade-in begins, not how long it
            // takes.
            if (s.mbOverrideDefaultFadeIn) firstPeak = s.mDefaultFadeInOverrideTime;
            u->AddKey(firstPeak, s.mDefaultFadeInStartWeight, eTangentFlat);
            u->AddKey(firstPeak + s.mDefaultFadeInTime, s.mDefaultFadeInEndWeight, eTangentFlat);
            u->AddKey(lastPeak, s.mDefaultFadeOutStartWeight, eTangentFlat);
            u->AddKey(lastPeak + s.mDefaultFadeOutTime, s.mDefaultFadeOutEndWeight, eTangentFlat);
        }
        // The default shape was added without agent flags, so it is joined by hand to the agents
        // collected while the phoneme shapes were bound.
        for (auto& [agentName, index] : agents)
            if (ChoreAgent* agent = chore->GetAgent(index)) agent->AddResourceIndex(q);
    }
    SetupSyncCurves(mStartTime, mStartTime + end);

    Handle<Chore> result;
    if (!inCache) {
        ObjCacheMgr::AddCachedObject(result, address, chore, GetMetaClassDescription<Chore>());
    } else {
        // Filling the existing record, instead of adding another, lets handles that already refer
        // to it reach the new chore.
        cached.GetObjectInfo()->SetObject(chore);
        result = cached;
    }
    // Without a record nothing else holds the chore, so it is deleted here. The name in the log
    // comes from the local string, not from the chore.
    if (!result.GetObjectInfo()) {
        EngineLog("animation", "lip sync: the chore %s could not be cached", name.c_str());
        delete chore;
        return Handle<Chore>();
    }
    chore->SetSelfHandleInfo(result);
    return result;
}

// Takes its times in the timeline of the chore playing the line, not the line's own. The curves
// belong to the lip-sync controller, so a second table of the same line finds them filled and adds
// no second pair of syncs.
void Data::SetupSyncCurves(float start, float end) {
    ChoreAgentInst* agentInst = LiveAgentInst();
    if (!mTimeCurve.mSamples.IsEmpty() || !mActiveCurve.mSamples.IsEmpty() || !agentInst) return;
    mTimeCurve.AddKey(start, 0.0f, eTangentKnot);
    mTimeCurve.AddKey(end, 1.0f, eTangentKnot);
    // Stepped keys make this a switch: 0 at the start, 1 just inside both ends, and 0 again at the
    // end.
    mActiveCurve.AddKey(start, 0.0f, eTangentStepped);
    mActiveCurve.AddKey(start + kCurveEpsilon, 1.0f, eTangentStepped);
    mActiveCurve.AddKey(end - kCurveEpsilon, 1.0f, eTangentStepped);
    mActiveCurve.AddKey(end, 0.0f, eTangentStepped);
    // The syncs get the addresses of this object's members, so it must neither move nor go away
    // while they are registered. The owner keeps it behind a unique_ptr, and Clear deletes the
    // syncs.
    ChoreAgentInst::AddSync(agentInst->mTimeSyncs, mpLipSyncController.get(), &mTimeCurve);
    ChoreAgentInst::AddSync(agentInst->mContributionSyncs, mpLipSyncController.get(), &mActiveCurve);
}

// Lets go of all the line plays. The order matters: the syncs are deleted while the chore instance
// and the lip-sync controller are still known, and the pointers are reset last. With nothing bound
// it does no harm to call it again.
void Data::Clear() {
    for (auto& [table, controller] : mTableControllers) {
        if (!controller) continue;
        controller->GetFadeCallbacks().RemoveByTarget(this);
        if (!mbCopy) controller->RemoveObjData<ChoreInst>(Symbol());
    }
    mTableControllers.clear();
    ClearKeys(mTimeCurve);
    ClearKeys(mActiveCurve);
    // Syncs are deleted by controller, and a copy shares that controller, so a copy must skip this
    // or it would cut the source's line loose from its chore.
    if (ChoreAgentInst* agentInst = LiveAgentInst(); agentInst && mpLipSyncController && !mbCopy) {
        agentInst->DeleteTimeSyncs(mpLipSyncController.get());
        agentInst->DeleteContributionSyncs(mpLipSyncController.get());
    }
    if (mpLipSyncController) {
        mpLipSyncController->GetStopCallbacks().RemoveByTarget(this);
        mpLipSyncController = nullptr;
    }
    mpLineController = nullptr;
    mpChoreController = nullptr;
    mpChoreAgentInst = nullptr;
    mpChoreInst = nullptr;
}

// Bound by Init to this line's lip-sync controller, so the argument adds nothing. Clear also takes
// this callback off again.
void Data::OnLipSyncControllerStopped(PlaybackController*) { Clear(); }

// The animated parameters of a playing sound: evaluating a slot, the slot
// table, and binding the tracks of a new sound to its chore track and the
// chores that play it.
#include "gameengine/sound/mix/soundparameters.h"

#include <algorithm>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/sound/audiothread/audiothread.h"

namespace SoundSystemInternal::MainThread {

namespace {

// The value's float at the controller's time, its additive part added.
float FloatAt(AnimationValueInterfaceBase* value, PlaybackController* controller, float time) {
    AnimatedValueResult<float> result;
    value->ComputeValue(&result, controller, time, GetFullWeightTable());
    return result.mValue + result.mAdditiveValue;
}

// Null answers false, so lookups can pass their result on unchecked. FloatAt computes into a float
// result, hence the exact class test before a value is bound.
bool IsFloatValue(const AnimationValueInterfaceBase* value) {
    return value && value->GetValueClass() == GetMetaClassDescription<float>();
}

constexpr Symbol S(uint64_t crc) { return Symbol(crc); }

// Indexed by SoundParameterSlot, so the rows must follow the order of that enum. Bind looks for
// chore tracks only for the rows that have three chore keys; the rows with empty braces take just
// a track of their own.
const SoundParameterKeys kSlotKeys[eSoundSlotCount] = {
    {Symbol("volume"), {S(0x1B3D31AA31D64541ull), S(0x6ADAB5C7F1EA5E1Eull), S(0xCFAB77E26FF81581ull)}},
    {S(0x40FCC48BF884A11Bull), {}},
    {Symbol("pan"), {}},
    {S(0xE9D2BFCBADD2DAF7ull), {}},
    {S(0x5D5352786B989C31ull), {}},
    {S(0x3CC9BE5DA247BA5Eull), {}},
    {Symbol("pitch"), {S(0x37AFD10687C79C9Aull), S(0x92EF75117BFCF924ull), S(0x67C77F3A25E33F6Eull)}},
    {Symbol("Reverb Wet Level"),
     {S(0xE2E467D0E6A54029ull), S(0xD6C7C65A27E3C160ull), S(0xC7B5557229447FF2ull)}},
    {S(0x8D24454462AFB9FDull),
     {S(0x2F11B3F42F500786ull), S(0xE5BE8BADC675F108ull), S(0xD3D0131DF657357Eull)}},
    {S(0x918230451B22110Bull),
     {S(0x2094419E76E916D3ull), S(0xB4D4F0FF8B1079A9ull), S(0xBCD96C5D45600061ull)}},
};

// Names of a chore track's control values that no event parameter takes.
constexpr Symbol kNotEventParameters[] = {Symbol("time"), Symbol("contribution"), S(0xEE35ABE9F75875D2ull),
                                          kStartContributionKey, S(0x40FCC48BF884A11Bull)};

// The float value under the key in the animation a chore plays on the
// agent (the instance that started the sound first, then the one bound to
// the agent, then any of the chore's).
AnimationValueInterfaceBase* FindChoreValue(ChoreInst* chore, ChoreAgentInst* starter, Agent* agent,
                                            Symbol key) {
    // The null returned for an empty key is dropped later by AddContribution, so the slot simply
    // gains no factor.
    if (key.IsEmpty()) return nullptr;
    const auto inAnimation = [&](ChoreAgentInst* instance) -> AnimationValueInterfaceBase* {
        AnimationValueInterfaceBase* value = instance ? instance->mAnimation.FindValue(key) : nullptr;
        return IsFloatValue(value) ? value : nullptr;
    };
    // The starter counts only for its own chore. Once the walk over the parents has reached
    // another chore, that chore's own instances are asked instead.
    if (starter && starter->mpChoreInst == chore)
        if (AnimationValueInterfaceBase* value = inAnimation(starter)) return value;
    if (agent)
        if (AnimationValueInterfaceBase* value = inAnimation(chore->FindAgentInstForAgent(agent)))
            return value;
    // As a last resort the first instance in list order with a float under the key wins, whichever
    // agent it animates.
    for (ChoreAgentInst* i = chore->GetAgentInsts().GetHead(); i; i = LinkedList<ChoreAgentInst, 0>::Next(i))
        if (AnimationValueInterfaceBase* value = inAnimation(i)) return value;
    return nullptr;
}

// The slot's chore contributions: for the sound's controller and each of
// its parents that plays a chore, the chore's own track, then its language
// or its effects track.
void BindToChores(AnimatedParameter& slot, const Symbol (&keys)[3], ChoreAgentInst* starter,
                  PlaybackController* controller, Agent* agent, bool languageTracks) {
    // The climb goes on past controllers without a chore, so nested chores all have their say. If
    // the sound's controller belongs to one chore and its parent to another, up to 2 x 2 = 4
    // contributions gather in the slot, each timed by the controller of its own chore.
    for (PlaybackController* c = controller; c; c = c->GetParent()) {
        ChoreInst* chore = ChoreInst::FindForController(c);
        if (!chore) continue;
        slot.AddContribution(FindChoreValue(chore, starter, agent, keys[0]), c);
        slot.AddContribution(FindChoreValue(chore, starter, agent, languageTracks ? keys[1] : keys[2]), c);
    }
}

}  // namespace

// ---- AnimatedParameter ----

void AnimatedParameter::AddContribution(AnimationValueInterfaceBase* value, PlaybackController* controller) {
    // EvaluateContributions reads the controller of an entry without a test, so an entry must not
    // be stored without one.
    if (!value || !controller) return;
    mContributions.push_back({Ptr<AnimationValueInterfaceBase>(value), Ptr<PlaybackController>(controller)});
}

void AnimatedParameter::Remove(const AnimationValueInterfaceBase* value) {
    if (!value) return;
    if (mpTrack.get() == value) mpTrack = nullptr;
    // One value can be listed several times with different controllers; all its entries go, and
    // the others keep their order.
    mContributions.erase(std::remove_if(mContributions.begin(), mContributions.end(),
                                        [&](const Contribution& c) { return c.mpValue.get() == value; }),
                         mContributions.end());
}

void AnimatedParameter::Clear() {
    mpTrack = nullptr;
    mContributions.clear();
}

int32_t AnimatedParameter::GetTrackKeyCount() const {
    return mpTrack ? mpTrack->GetKeys(nullptr, nullptr, nullptr) : 0;
}

float AnimatedParameter::Evaluate(PlaybackController* driving, float fallback) const {
    float x = fallback;
    if (driving && mpTrack && !mpTrack->IsEmpty()) x = FloatAt(mpTrack.get(), driving, driving->GetTime());
    return x * EvaluateContributions();
}

float AnimatedParameter::EvaluateContributions() const {
    // Starting at 1 leaves the value unchanged when no chore contributes.
    float x = 1.0f;
    for (const Contribution& c : mContributions)
        x *= c.mpValue ? FloatAt(c.mpValue.get(), c.mpController.get(), c.mpController->GetTime()) : 1.0f;
    return x;
}

// ---- SoundParameters ----

SoundParameters::SoundParameters() {
    for (int32_t i = 0; i < eSoundSlotCount; ++i)
        mSlots[i].mKey = kSlotKeys[i].mKey;
}

// The fixed slots keep the keys given by the constructor, because clearing a slot leaves its key
// alone. Event slots take their names from a chore track, so they are removed whole.
void SoundParameters::Clear() {
    for (AnimatedParameter& slot : mSlots)
        slot.Clear();
    mEventSlots.clear();
    mpStartContribution = nullptr;
}

void SoundParameters::Remove(const AnimationValueInterfaceBase* value) {
    for (AnimatedParameter& slot : mSlots)
        slot.Remove(value);
    // An event slot that loses its track stays in the list with its key and its remaining
    // contributions.
    for (AnimatedParameter& slot : mEventSlots)
        slot.Remove(value);
    if (mpStartContribution.get() == value) mpStartContribution = nullptr;
}

// Contributions and event slots are appended to whatever is already there. An object that was
// bound before therefore needs Clear first, or the factors of its chores would be multiplied in
// twice.
void SoundParameters::Bind(const ChoreResource* track, ChoreAgentInst* starter,
                           PlaybackController* controller, Agent* agent, bool languageTracks, bool event) {
    const Animation* control = track ? &const_cast<ChoreResource*>(track)->GetControlAnimation() : nullptr;
    const auto controlValue = [&](Symbol name) -> AnimationValueInterfaceBase* {
        AnimationValueInterfaceBase* value = control ? control->FindValue(name) : nullptr;
        return IsFloatValue(value) ? value : nullptr;
    };
    if (control) {
        AnimationValueInterfaceBase* start = controlValue(kStartContributionKey);
        mpStartContribution =
            Ptr<AnimationValueInterfaceBase>(start ? start : controlValue(Symbol("contribution")));
    }
    // The volume slot is bound for sounds and events alike, and with chore contributions only.
    // Neither branch below gives it a track of its own, so Bind leaves its base value to the
    // fallback passed to Evaluate.
    BindToChores(mSlots[eSoundSlot_Volume], kSlotKeys[eSoundSlot_Volume].mChoreKeys, starter, controller,
                 agent, languageTracks);
    if (event && control) {
        // Every other float control value names an event parameter; the gain goes to its slot.
        for (int32_t i = 0; i < control->GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = control->GetValue(i);
            if (!IsFloatValue(value)) continue;
            const Symbol name = value->mName;
            // The gain key is also in kNotEventParameters, so the test below keeps the gain from
            // becoming an event parameter as well.
            if (name == kSlotKeys[eSoundSlot_Gain].mKey) mSlots[eSoundSlot_Gain].SetTrack(value);
            if (std::find(std::begin(kNotEventParameters), std::end(kNotEventParameters), name) !=
                    std::end(kNotEventParameters) ||
                IsReservedParameter(name))
                continue;
            // The reference is good only until the next emplace_back, which may move the vector's
            // elements.
            AnimatedParameter& slot = mEventSlots.emplace_back();
            slot.mKey = name;
            slot.SetTrack(value);
        }
        for (AnimatedParameter& slot : mEventSlots) {
            // A parameter named "wind" is looked up in the chores as "wind - Chore", then as "wind
            // - Chore Language" or "wind - Chore Sfx". The names are built here because event
            // parameters have no row in kSlotKeys.
            Symbol keys[3] = {slot.mKey, slot.mKey, slot.mKey};
            keys[0].Concat(" - Chore");
            keys[1].Concat(" - Chore Language");
            keys[2].Concat(" - Chore Sfx");
            BindToChores(slot, keys, starter, controller, agent, languageTracks);
        }
        return;
    }
    // An event without a chore track has no control values to name its parameters, so it ends with
    // its volume contributions alone. The slots below serve sound data.
    if (event) return;
    // A control value that is missing or not a float sets a null track, which also replaces a
    // track bound earlier.
    for (int32_t i = eSoundSlot_Gain; i < eSoundSlotCount; ++i)
        mSlots[i].SetTrack(controlValue(kSlotKeys[i].mKey));
    for (int32_t i : {eSoundSlot_Pitch, eSoundSlot_Reverb, eSoundSlot_LowPass, eSoundSlot_HighPass})
        BindToChores(mSlots[i], kSlotKeys[i].mChoreKeys, starter, controller, agent, languageTracks);
}

// The time comes from the caller, not from the controller, so the track can be read at a moment
// other than the controller's current one.
float SoundParameters::EvaluateStartContribution(PlaybackController* driving, float time) const {
    if (!mpStartContribution || !driving) return 1.0f;
    return FloatAt(mpStartContribution.get(), driving, time);
}

}  // namespace SoundSystemInternal::MainThread

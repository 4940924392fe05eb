// DialogActing: the dialog hooks answered by the acting-command parser, the
// actor mapping and the style idles.
#include "gameengine/dialog/engine/dialogacting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gameengine/animation/acting/actingcommand.h"
#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/paletteclassstatus.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/math/random.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

using Context = ActingCommandSequence::Context;

namespace DialogActing {

namespace {

float DurationOf(const Context& context) {
    float duration = 0.0f;
    if (context.mCommandKind == Context::eKind_Pause)
        context.GetFloatParameter(String(Context::kPauseTime), duration);
    else if (context.mCommandKind == Context::eKind_Silent)
        context.GetFloatParameter(String(Context::kLineLength), duration);
    return duration;
}

bool IsKnownSpeaker(const String& speaker) { return IsActorName(speaker); }
bool IsActionActor(const String& speaker) { return IsActionActorName(speaker); }
String ActorToAgent(const String& speaker) { return GetAgentNameForActor(speaker); }

bool FindPaletteClassIdle(const String& agentName, const String& paletteClass, AnimOrChore* out) {
    const Handle<AgentMap> map = GetAgentMap();
    const AgentMap* agents = map.GetObject();
    const Handle<StyleGuide> guide = agents ? agents->GetStyleGuide(agentName) : Handle<StyleGuide>();
    StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.GetObject();
    ActingPaletteClass* found = loaded ? loaded->FindPaletteClass(paletteClass) : nullptr;
    ActingPaletteGroup* group = found ? found->GetDefaultPaletteGroup() : nullptr;
    if (!group) return false;
    if (out) *out = group->mIdle;
    return true;
}

bool FindStyleIdle(const String& agentName, const String& idleName, AnimOrChore* out) {
    const Handle<AgentMap> map = GetAgentMap();
    const AgentMap* agents = map.GetObject();
    const Handle<PropertySet> idles = agents ? agents->GetStyleIdle(agentName) : Handle<PropertySet>();
    PropertySet* set = idles.IsEmpty() ? nullptr : idles.GetObject();
    if (!set) return false;
    PropertySet* idle = set->GetKeyValue<PropertySet>(Symbol(idleName));
    const AnimOrChore* animation =
        idle ? idle->GetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation) : nullptr;
    if (animation && out) *out = *animation;
    return true;
}

int32_t CurrentDialogID() { return DialogManager::Get().GetCurrentOrSoloID(); }

// A line's look fades in and out over this long (at most half its span), as
// a head turns rather than snaps.
constexpr float kLookFade = 0.25f;
// The look-at keys an agent's own set may hold to shape the looks its lines
// place (the look-at module's defaults fill the rest).
const Symbol kAgentLookKeys[] = {
    LookAtKeys::kHostAgentNode,   LookAtKeys::kUsePrivateNode,        LookAtKeys::kRotateHostNode,
    LookAtKeys::kConstraints,     LookAtKeys::kComputeStage,          LookAtKeys::kMaxPerSecondAngleIncrement,
    LookAtKeys::kTargetAgentNode, LookAtKeys::kTargetAgentNodeOffset,
};

bool IsLookTrack(const ChoreResource* track) {
    return track && track->mhObject.GetTypeDescription() == GetMetaClassDescription<Procedural_LookAt>();
}

// Keys the track's contribution up over [start, end]: the look-at weighs
// nothing outside its span.
void KeyLookSpan(ChoreResource* track, float start, float end) {
    for (const char* name : {"time", "contribution"})
        if (auto* keys =
                dynamic_cast<KeyframedValue<float>*>(track->mControlAnimation.FindValue(Symbol(name))))
            keys->mSamples.Clear();
    track->mBlocks.Clear();
    track->mBlocks.PushBack(ChoreResource::Block{start, end});
    BuildTransitionKeys(Ptr<ChoreResource>(track), 0, start, end, std::min(kLookFade, 0.5f * (end - start)),
                        true);
}

// The agent a look target names: an actor's agent, else the word as written
// (an agent's name, or "cam", which the look-at takes as the camera).
String LookTargetAgent(const String& target) {
    if (target == "cam") return target;
    const String agent = IsActorName(target) ? GetAgentNameForActor(target) : String();
    return agent.empty() ? target : agent;
}

// "{look at GUIDE}": a look-at on the actor's chore agent turns its host node
// towards the target's look-at node ("LookHere") from `start` for
// `duration`; "{stop look}" ("{stop look at GUIDE}") ends, at `start`, the
// actor's looks placed before it in the chore (those at that target).
void PlaceLook(Chore* chore, ChoreAgent* target, const Context& context, const String& actor, float start,
               float duration) {
    String looked;
    context.GetStringParameter(String(Context::kLookTarget), looked);
    const String lookedAgent = looked.empty() ? String() : LookTargetAgent(looked);
    if (context.IsStop()) {
        for (int32_t r = 0; r < target->GetNumResources(); ++r) {
            const int32_t index = target->GetResourceIndex(r);
            ChoreResource* track = chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
            if (!IsLookTrack(track) || track->mBlocks.IsEmpty()) continue;
            const ChoreResource::Block block = track->mBlocks[0];
            const String* at = track->mResourceProperties.GetKeyValue<String>(LookAtKeys::kTargetAgent);
            if (!lookedAgent.empty() && !(at && *at == lookedAgent)) continue;
            if (block.mStartTime < start && start < block.mEndTime)
                KeyLookSpan(track, block.mStartTime, start);
        }
        return;
    }
    if (!context.IsStart() || lookedAgent.empty() || !(duration > 0.0f)) return;
    // The look-at lives in the chore: embedded, under a name of its own.
    static uint32_t sLooks = 0;
    const String name =
        chore->mName + ":" + target->GetAgentName() + " look " + String(std::to_string(++sLooks)) + ".look";
    HandleBase handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, new Procedural_LookAt(),
                                      GetMetaClassDescription<Procedural_LookAt>(), true, &symbol);
    const int32_t index =
        chore->AddResource(symbol, GetMetaClassDescription<Procedural_LookAt>(), Chore::eAdd_Embed, handle);
    ChoreResource* track = index >= 0 ? chore->GetResource(index) : nullptr;
    if (!track) {
        EngineLog("Dialog", "chore %s: no room for the look of %s", chore->mName.c_str(),
                  target->GetAgentName().c_str());
        HandleObjectInfo* info = handle.GetObjectInfo();
        handle.Clear();
        HandleObjectTable::RemoveIfUnused(info);
        return;
    }
    PropertySet& keys = track->mResourceProperties;
    Procedural_LookAt::FillDefaultProperties(keys);
    const Agent* scene = Agent::FindAgent(Symbol(GetAgentNameForActor(actor)));
    if (!scene) scene = Agent::FindAgent(Symbol(target->GetAgentName()));
    if (PropertySet* own = scene ? scene->mhAgentProps.GetObject() : nullptr)
        for (Symbol key : kAgentLookKeys)
            if (PropertySet::KeyInfo* found = own->FindKey(key);
                found && found->GetType() && found->GetValue())
                keys.SetKeyValue(key, static_cast<const void*>(found->GetValue()), found->GetType());
    keys.SetKeyValue(LookAtKeys::kTargetAgent, lookedAgent);
    ChoreResource::SetupDefaultControlValues(nullptr, GetMetaClassDescription<Procedural_LookAt>(), nullptr,
                                             track);
    KeyLookSpan(track, start, start + duration);
    target->AddResourceIndex(index);
}


// ---- the actor's own track -------------------------------------------------------------------------

// The agent's own track (an agent resource): its property values are what
// the agent's keys hold while the chore plays. Made when `make`.
ChoreResource* OwnTrack(Chore* chore, ChoreAgent* target, bool make) {
    for (int32_t r = 0; r < target->GetNumResources(); ++r) {
        const int32_t candidate = target->GetResourceIndex(r);
        ChoreResource* track = chore->IsValidResourceIndex(candidate) ? chore->GetResource(candidate) : nullptr;
        if (track && track->mbIsAgentResource) return track;
    }
    if (!make) return nullptr;
    const int32_t index =
        chore->AddResource(Symbol(target->GetAgentName()), nullptr, Chore::eAdd_AgentResource, HandleBase());
    if (index < 0) return nullptr;
    target->AddResourceIndex(index);
    return chore->GetResource(index);
}

// The keyed property value of that name on the track, made when `make`.
template <class T>
KeyframedValue<T>* OwnKeys(ChoreResource* track, Symbol name, bool make) {
    if (!track) return nullptr;
    Animation& controls = track->mControlAnimation;
    if (auto* found = dynamic_cast<KeyframedValue<T>*>(controls.FindValue(name))) return found;
    if (!make) return nullptr;
    auto* made = new KeyframedValue<T>;
    made->mName = name;
    made->SetType(5);
    AnimationValueInterfaceBase* added = made;
    controls.AddValue(&added);
    if (added) {
        delete made;
        return nullptr;
    }
    return made;
}

// The key of `keys` in force at `time`: the last one at or before it.
template <class T>
const typename KeyframedValue<T>::Sample* KeyInForce(const KeyframedValue<T>* keys, float time) {
    const typename KeyframedValue<T>::Sample* found = nullptr;
    if (keys)
        for (int32_t k = 0; k < keys->mSamples.GetSize(); ++k)
            if (keys->mSamples[k].mTime <= time && (!found || keys->mSamples[k].mTime >= found->mTime))
                found = &keys->mSamples[k];
    return found;
}

// The actor's agent in the scene: the one the actor plays, else the chore
// agent's name.
const Agent* SceneAgentOf(const String& actor, const ChoreAgent* target) {
    const Agent* scene = Agent::FindAgent(Symbol(GetAgentNameForActor(actor)));
    return scene ? scene : Agent::FindAgent(Symbol(target->GetAgentName()));
}

// The idle the scene agent's idle key of the slot ("Style Idle", the body's
// "Style Idle2") holds now, before the chore plays.
String StandingIdle(const String& actor, const ChoreAgent* target, int32_t slot = 0) {
    const Agent* scene = SceneAgentOf(actor, target);
    PropertySet* props = scene ? scene->mhAgentProps.GetObject() : nullptr;
    const String* standing = props ? props->GetKeyValue<String>(StyleIdleKeys::kIdle[slot]) : nullptr;
    return standing ? *standing : String();
}

// The style slot of the body: a "body-" class word ("{body-slouch}") names a
// class of the actor's body style guide (the parser's style key is the actor
// followed by "-body"), which his second slot plays; `name` is the word past
// "body-".
constexpr int32_t kBodySlot = 1;
bool IsBodyClass(const String& word, String* name) {
    if (word.size() < 5 || !String(word, 0, 5).IsEqualNoCase("body-")) return false;
    if (name) *name = String(word, 5);
    return true;
}

// The intensity the actor acts at outside his lines: the scene agent's own
// "Acting Intensity", else the middle of the range acting is made for.
float StandingIntensity(const String& actor, const ChoreAgent* target) {
    const Agent* scene = SceneAgentOf(actor, target);
    PropertySet* props = scene ? scene->mhAgentProps.GetObject() : nullptr;
    const float* standing = props ? props->GetKeyValue<float>(kIntensityKey) : nullptr;
    return standing && std::isfinite(*standing) ? *standing : kStandingIntensity;
}

// The actor's intensity at `time`: the chore's key in force there, else
// his standing one.
float IntensityAt(Chore* chore, ChoreAgent* target, const String& actor, float time) {
    const auto* keys = OwnKeys<float>(OwnTrack(chore, target, false), kIntensityKey, false);
    const auto* key = KeyInForce(keys, time);
    return key ? key->mValue : StandingIntensity(actor, target);
}

// The actor's guide of the slot (the body slot's is his body style guide),
// loaded; null without one.
const StyleGuide* GuideOf(const String& actor, Handle<StyleGuide>& held, int32_t slot = 0) {
    held = GetStyleGuideForActor(actor, slot == kBodySlot ? String("-body") : String());
    return held.IsEmpty() ? nullptr : held.GetObject();
}

// A class by its own name where a word of another (an alternate name,
// another case) finds it in the guide; the word as written otherwise.
String ClassName(const StyleGuide* guide, const String& word) {
    if (const ActingPaletteClass* found = guide ? guide->FindPaletteClass(word) : nullptr)
        if (!found->mName.empty()) return found->mName;
    return word;
}

// A value in the range, drawn from the engine's generator.
float DrawIn(const TRange<float>& range) {
    if (!(range.max > range.min)) return range.min;
    const float unit = float(Random::SharedGenerator().NextUInt()) * 2.3283064e-10f;
    return range.min + unit * (range.max - range.min);
}

// ---- moods -------------------------------------------------------------------------------------------

// A mood: a palette class of the actor's guide and the group of it that
// plays. Accents belong to a group: while a group is the actor's mood, only
// its accents play, and an accent that may not overrun its mood ends where
// the mood does.
struct Mood {
    ActingPaletteClass* mpClass = nullptr;
    int32_t mGroupID = -1;
    bool operator==(const Mood&) const = default;
};

// An idle value's class and, in brackets after it, its group's name.
String SplitIdle(const String& idle, String* groupName) {
    String className = idle;
    const size_t open = idle.find('(');
    const size_t close = open == String::npos ? String::npos : idle.find(')', open);
    if (close != String::npos) {
        if (groupName) *groupName = String(idle, open + 1, close - open - 1);
        className = String(idle, 0, open);
        className += String(idle, close + 1);
        className.Trim();
    }
    return className;
}

// The mood an idle value names in the guide, as the style plays it: a class
// and, in brackets after it, the name of its group ("happy (excited)"); a
// class alone, or a group it does not have, plays its default group. An idle
// that names no class of the guide (none, an animation, a style idle) leaves
// the guide's default class acting in its default group.
Mood MoodOfIdle(const StyleGuide* guide, const String& idle) {
    Mood mood;
    if (!guide) return mood;
    String groupName;
    const String className = SplitIdle(idle, &groupName);
    mood.mpClass = className.empty() ? nullptr : guide->FindPaletteClass(className);
    const ActingPaletteGroup* group = nullptr;
    if (!mood.mpClass) {
        mood.mpClass = guide->GetDefaultPaletteClass();
    } else if (!groupName.empty()) {
        group = mood.mpClass->FindPaletteGroupByName(groupName);
    }
    if (!group && mood.mpClass) group = mood.mpClass->GetDefaultPaletteGroup();
    mood.mGroupID = group ? group->miUniqueID : -1;
    return mood;
}

// The actor's mood at `time`: the class his own track keys there, else the
// idle his scene agent stands in.
Mood MoodAt(Chore* chore, ChoreAgent* target, const String& actor, const StyleGuide* guide, float time) {
    const auto* idles = OwnKeys<String>(OwnTrack(chore, target, false), StyleIdleKeys::kIdle[0], false);
    const auto* keyed = KeyInForce(idles, time);
    return MoodOfIdle(guide, keyed ? keyed->mValue : StandingIdle(actor, target));
}

// Where the actor's mood of `from` first changes in (from, until): the time
// of the first key of his own track that puts him in another mood; `until`
// when none does.
float MoodEnd(Chore* chore, ChoreAgent* target, const StyleGuide* guide, const Mood& mood, float from,
              float until) {
    const auto* idles = OwnKeys<String>(OwnTrack(chore, target, false), StyleIdleKeys::kIdle[0], false);
    float end = until;
    if (idles)
        for (int32_t k = 0; k < idles->mSamples.GetSize(); ++k) {
            const auto& key = idles->mSamples[k];
            if (key.mTime > from && key.mTime < end && !(MoodOfIdle(guide, key.mValue) == mood)) end = key.mTime;
        }
    return end;
}

// The intensities a mood's acting is made for: the span of the valid ranges
// of its group's palettes and accents (those not switched off); what acting
// is made for by default when it has none.
TRange<float> MoodIntensityRange(const Mood& mood) {
    TRange<float> range(0.0f, 2.0f);
    bool found = false;
    auto widen = [&](const TRange<float>& valid) {
        if (!found) range = valid;
        range.min = std::min(range.min, valid.min);
        range.max = std::max(range.max, valid.max);
        found = true;
    };
    if (!mood.mpClass) return range;
    for (const Ptr<ActingPalette>& palette : mood.mpClass->GetPalettes())
        if (palette.get() && !palette->mDisableAct && palette->mGroupMembershipUID == mood.mGroupID)
            widen(palette->mValidIntensityRange);
    for (const Ptr<ActingAccentPalette>& accent : mood.mpClass->GetAccentPalettes())
        if (accent.get() && !accent->mDisableAct && accent->mGroupMembershipUID == mood.mGroupID)
            widen(accent->mValidIntensityRange);
    return range;
}

// ---- accent tracks -----------------------------------------------------------------------------------

// An accent fades in and out over this long (at most a quarter of its span).
constexpr float kAccentFade = 0.15f;

// The accent an accent word names: the palette of that name, or of the word
// past its kind and the one character after it ("FaceAccent_smile" names
// "smile"); any case.
bool NamesAccent(const String& word, const String& name) {
    const size_t kind = std::char_traits<char>::length("FaceAccent");
    return word.IsEqualNoCase(name) || (word.size() > kind + 1 && word.substr(kind + 1).IsEqualNoCase(name));
}

bool IsAccentTrack(ChoreResource* track) {
    return track && !track->mbIsAgentResource && track->mResourceProperties.GetKeyValue<String>(kAccentKey);
}

// Keys an accent's track: its resource plays once from `start` (over its
// length), weighing all of itself between fades until `end`.
void KeyAccentSpan(ChoreResource* track, float start, float end) {
    track->mBlocks.Clear();
    track->mBlocks.PushBack(ChoreResource::Block{start, end});
    const float length = track->mResLength;
    const float fade = std::min(kAccentFade, 0.25f * (end - start));
    if (auto* time = dynamic_cast<KeyframedValue<float>*>(track->mControlAnimation.FindValue(Symbol("time")))) {
        time->mSamples.Clear();
        time->AddKey(start, 0.0f, eTangentKnot);
        time->AddKey(start + length, 1.0f, eTangentKnot);
    }
    if (auto* weight =
            dynamic_cast<KeyframedValue<float>*>(track->mControlAnimation.FindValue(Symbol("contribution")))) {
        weight->mSamples.Clear();
        weight->AddKey(start, 0.0f, eTangentKnot);
        weight->AddKey(start + fade, 1.0f, eTangentKnot);
        weight->AddKey(end - fade, 1.0f, eTangentKnot);
        weight->AddKey(end, 0.0f, eTangentKnot);
    }
}

// After the actor's own track keys a new idle at `time`: the accents playing
// there that may not overrun their mood, and whose mood that idle ends, end
// there (fading out).
void EndAccentsOutOfMood(Chore* chore, ChoreAgent* target, const String& actor, float time) {
    Handle<StyleGuide> held;
    const StyleGuide* guide = GuideOf(actor, held);
    const Mood now = MoodAt(chore, target, actor, guide, time);
    for (int32_t r = 0; r < target->GetNumResources(); ++r) {
        const int32_t index = target->GetResourceIndex(r);
        ChoreResource* track = chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
        if (!IsAccentTrack(track) || track->mBlocks.IsEmpty()) continue;
        const bool* overruns = track->mResourceProperties.GetKeyValue<bool>(kAccentOverrunsMoodKey);
        if (overruns && *overruns) continue;
        const ChoreResource::Block block = track->mBlocks[0];
        if (!(block.mStartTime < time && time < block.mEndTime)) continue;
        if (!(MoodAt(chore, target, actor, guide, block.mStartTime) == now))
            KeyAccentSpan(track, block.mStartTime, time);
    }
}

// ---- palette classes ---------------------------------------------------------------------------------

// How a modifier word scales the intensity a class is acted at:
// "{slightly happy}" is a milder way of it, "{very happy}" a stronger one.
constexpr float kSlightlyScale = 0.5f;
constexpr float kVeryScale = 1.5f;

// Keys the agent's own "Acting Intensity" at `start`, stepping back to his
// standing intensity where a lasting command ends.
void KeyLineIntensity(Chore* chore, ChoreAgent* target, const String& actor, float start, float duration,
                      float value) {
    KeyframedValue<float>* keys = OwnKeys<float>(OwnTrack(chore, target, true), kIntensityKey, true);
    if (!keys) return;
    keys->AddKey(start, value, eTangentStepped);
    if (duration <= 0.0f) return;
    const float standing = StandingIntensity(actor, target);
    if (standing != value) keys->AddKey(start + duration, standing, eTangentStepped);
}

// The intensity a modified class command acts at, from the one in force
// before it: scaled by the modifier, within the intensities the mood's
// acting is made for, and never against the modifier ("very" never milder
// than before, "slightly" never stronger, even from outside that range).
float ModifiedIntensity(const String& modifier, float before, const TRange<float>& range) {
    const bool stronger = modifier == "very";
    const float scaled = before * (stronger ? kVeryScale : kSlightlyScale);
    const float kept = std::clamp(scaled, range.min, std::max(range.min, range.max));
    return stronger ? std::max(before, kept) : std::min(before, kept);
}

// "{happy}", "{BOB sad}": the agent's own track keys its "Style Idle" to the
// class at `start`; for a command that lasts (the rest of its line) the
// agent's standing idle comes back as it ends. The accents playing that may
// not overrun their mood end where the class changes it.
// "{slightly happy}", "{very happy}": the same, acted more mildly or more
// strongly: the own track also keys "Acting Intensity" at `start` to the
// intensity in force there, scaled by the modifier within the range the
// class's acting is made for; a lasting command steps back to the standing
// intensity as it ends.
// "{body-slouch}": the same on the body's slot ("Style Idle2") with a class
// of the actor's body style guide; accents follow the mood of the first slot
// only.
void PlacePaletteClass(Chore* chore, ChoreAgent* target, const Context& context, const String& word,
                       const String& actor, float start, float duration) {
    String bodyClass;
    const int32_t slot = IsBodyClass(word, &bodyClass) ? kBodySlot : 0;
    Handle<StyleGuide> held;
    const StyleGuide* guide = GuideOf(actor, held, slot);
    const String paletteClass = ClassName(guide, slot == kBodySlot ? bodyClass : word);
    const float before = IntensityAt(chore, target, actor, start);
    KeyframedValue<String>* idle =
        OwnKeys<String>(OwnTrack(chore, target, true), StyleIdleKeys::kIdle[slot], true);
    if (!idle) return;
    idle->AddKey(start, paletteClass, 0);
    if (slot == 0) EndAccentsOutOfMood(chore, target, actor, start);
    const String standing = StandingIdle(actor, target, slot);
    if (duration > 0.0f && !standing.empty() && standing != paletteClass) {
        idle->AddKey(start + duration, standing, 0);
        if (slot == 0) EndAccentsOutOfMood(chore, target, actor, start + duration);
    }
    String modifier;
    if (!context.GetStringParameter(String(Context::kNatLangMod), modifier) || modifier.empty()) return;
    if (modifier != "slightly" && modifier != "very") {
        EngineLog("Dialog", "chore %s: %s's modifier %s is neither \"slightly\" nor \"very\": %s is acted as it is",
                  chore->mName.c_str(), actor.c_str(), modifier.c_str(), paletteClass.c_str());
        return;
    }
    // A class the guide does not have is acted over the default range.
    const bool known = guide && guide->FindPaletteClass(paletteClass);
    const float value = ModifiedIntensity(
        modifier, before, known ? MoodIntensityRange(MoodOfIdle(guide, paletteClass)) : TRange<float>(0.0f, 2.0f));
    KeyLineIntensity(chore, target, actor, start, duration, value);
}

// ---- intensities ---------------------------------------------------------------------------------------

// "{Intensity_1.5}": the agent's own track keys its "Acting Intensity" at
// `start`, stepping back to his standing intensity where a lasting command
// ends. The accents placed after it choose by it.
void PlaceIntensity(Chore* chore, ChoreAgent* target, const Context& context, const String& actor, float start,
                    float duration) {
    String text;
    // "{Intensity}" alone names none.
    if (!context.GetStringParameter(String(Context::kIntensity), text) || text.empty()) return;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value) || value < 0.0f) {
        EngineLog("Dialog", "chore %s: the intensity %s of %s is no number of 0 or more: it is not placed",
                  chore->mName.c_str(), text.c_str(), actor.c_str());
        return;
    }
    KeyLineIntensity(chore, target, actor, start, duration, value);
}

// ---- accents -----------------------------------------------------------------------------------------

// The accent palette the word names for an actor in `mood`: one of the
// mood's group in its class. When that class has none of that name, one of
// the default group of the guide's default class, else of another class (a
// class the actor does not act stands in its default group). Sets
// `otherGroup` when the mood's class has it only in other groups: then the
// mood has no such accent and none plays.
ActingAccentPalette* FindAccent(const StyleGuide* guide, const Mood& mood, const String& word, bool* otherGroup) {
    *otherGroup = false;
    if (!guide) return nullptr;
    if (mood.mpClass) {
        for (const Ptr<ActingAccentPalette>& accent : mood.mpClass->GetAccentPalettes())
            if (accent.get() && NamesAccent(word, accent->mName)) {
                if (accent->mGroupMembershipUID == mood.mGroupID) return accent.get();
                *otherGroup = true;
            }
        if (*otherGroup) return nullptr;
    }
    std::vector<ActingPaletteClass*> classes;
    if (ActingPaletteClass* fallback = guide->GetDefaultPaletteClass()) classes.push_back(fallback);
    for (const Ptr<ActingPaletteClass>& other : guide->GetPaletteClasses())
        if (other.get()) classes.push_back(other.get());
    for (ActingPaletteClass* paletteClass : classes) {
        if (paletteClass == mood.mpClass) continue;
        const ActingPaletteGroup* group = paletteClass->GetDefaultPaletteGroup();
        for (const Ptr<ActingAccentPalette>& accent : paletteClass->GetAccentPalettes())
            if (accent.get() && group && accent->mGroupMembershipUID == group->miUniqueID &&
                NamesAccent(word, accent->mName))
                return accent.get();
    }
    return nullptr;
}

// "{FaceAccent_smile}", "{BodyAccent_nod}": one resource of the accent
// palette the word names in the actor's mood there, valid at his intensity
// there, plays once on his chore agent from the command's place (after the
// palette's start offset), cut where a lasting command ends (after the
// palette's spill-out) and, unless the palette may overrun its mood, where
// his mood changes. A face accent names a palette of the face track, a body
// accent one of the body or head tracks.
void PlaceAccent(Chore* chore, ChoreAgent* target, const Context& context, const String& actor, float start,
                 float duration) {
    String word;
    const bool face = context.GetStringParameter(String(Context::kFaceAccent), word);
    if (!face && !context.GetStringParameter(String(Context::kBodyAccent), word)) return;
    Handle<StyleGuide> held;
    const StyleGuide* guide = GuideOf(actor, held);
    const Mood mood = MoodAt(chore, target, actor, guide, start);
    bool otherGroup = false;
    ActingAccentPalette* accent = FindAccent(guide, mood, word, &otherGroup);
    if (!accent) {
        if (otherGroup) {
            const ActingPaletteGroup* group = mood.mpClass->FindPaletteGroup(mood.mGroupID);
            EngineLog("Dialog", "chore %s: %s acts in the group %s of %s, which has no accent %s: it is not placed",
                      chore->mName.c_str(), actor.c_str(), group ? group->mName.c_str() : "?",
                      mood.mpClass->mName.c_str(), word.c_str());
        } else {
            EngineLog("Dialog", "chore %s: %s has no accent %s", chore->mName.c_str(), actor.c_str(),
                      word.c_str());
        }
        return;
    }
    if (face != (accent->mTrackID == ActingAccentPalette::eTrackFace)) {
        EngineLog("Dialog", "chore %s: the accent %s of %s is a %s accent: it is not placed", chore->mName.c_str(),
                  word.c_str(), actor.c_str(), face ? "body" : "face");
        return;
    }
    const float intensity = IntensityAt(chore, target, actor, start);
    if (accent->mDisableAct || !accent->mValidIntensityRange.Contains(intensity)) return;
    if (accent->mRandomChance < 1.0f &&
        !(float(Random::SharedGenerator().NextUInt()) * 2.3283064e-10f < accent->mRandomChance))
        return;
    std::vector<ActingResource*> valid;
    for (ActingResource* resource : accent->GetResources())
        if (resource && !resource->mResource.IsEmpty() && resource->mValidIntensityRange.Contains(intensity))
            valid.push_back(resource);
    if (valid.empty()) return;
    ActingResource* chosen = valid[Random::SharedGenerator().NextUInt() % uint32_t(valid.size())];
    const bool animation = !chosen->mResource.mhAnim.IsEmpty();
    MetaClassDescription* type =
        animation ? GetMetaClassDescription<Animation>() : GetMetaClassDescription<Chore>();
    const Symbol name = chosen->GetName();
    float length = 0.0f;
    if (animation) {
        if (const Animation* loaded = chosen->mResource.mhAnim.GetObject()) length = loaded->mLength;
    } else if (const Chore* loaded = chosen->mResource.mhChore.GetObject()) {
        length = loaded->mLength;
    }
    if (!(std::isfinite(length) && length > 0.0f)) {
        EngineLog("Dialog", "chore %s: the accent %s of %s plays %s, which does not load or lasts no time",
                  chore->mName.c_str(), word.c_str(), actor.c_str(), name.AsDebugString());
        return;
    }
    const float at = start + std::max(DrawIn(accent->mStartOffsetRange), 0.0f);
    float end = at + length;
    if (duration > 0.0f) end = std::min(end, start + duration + std::max(DrawIn(accent->mSpilloutBufPostRange), 0.0f));
    // Any value but "disallowed" (0) lets it play on into another mood.
    const bool overrunsMood = accent->mMoodOverrunAllowed.mVal != 0;
    if (!overrunsMood) end = MoodEnd(chore, target, guide, mood, start, end);
    if (!(end > at)) return;
    const int32_t index = chore->AddResource(name, type, 0, HandleBase());
    ChoreResource* track = index >= 0 ? chore->GetResource(index) : nullptr;
    if (!track) return;
    track->mResLength = length;
    ChoreResource::SetupDefaultControlValues(nullptr, type, nullptr, track);
    track->mResourceProperties.SetKeyValue(kAccentKey, accent->mName);
    track->mResourceProperties.SetKeyValue(kAccentOverrunsMoodKey, overrunsMood);
    KeyAccentSpan(track, at, end);
    target->AddResourceIndex(index);
}

// ---- acting stops --------------------------------------------------------------------------------------

// What of the actor's acting is in force at `time`, and since when (-1 for
// nothing): the class his own track keys (other than his standing idle),
// the intensity (other than his standing one), the accents playing.
struct InForce {
    float mClassSince = -1.0f, mIntensitySince = -1.0f, mAccentSince = -1.0f, mLookSince = -1.0f;
    String mClass;
    float mIntensity = 0.0f;
};

InForce ActingInForce(Chore* chore, ChoreAgent* target, const String& actor, float time) {
    InForce found;
    ChoreResource* own = OwnTrack(chore, target, false);
    if (const auto* key = KeyInForce(OwnKeys<String>(own, StyleIdleKeys::kIdle[0], false), time))
        if (!key->mValue.empty() && key->mValue != StandingIdle(actor, target)) {
            found.mClassSince = key->mTime;
            found.mClass = key->mValue;
        }
    if (const auto* key = KeyInForce(OwnKeys<float>(own, kIntensityKey, false), time))
        if (key->mValue != StandingIntensity(actor, target)) {
            found.mIntensitySince = key->mTime;
            found.mIntensity = key->mValue;
        }
    for (int32_t r = 0; r < target->GetNumResources(); ++r) {
        const int32_t index = target->GetResourceIndex(r);
        ChoreResource* track = chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
        if (!track || track->mBlocks.IsEmpty() || !(IsAccentTrack(track) || IsLookTrack(track))) continue;
        const ChoreResource::Block& block = track->mBlocks[0];
        if (!(block.mStartTime < time && time < block.mEndTime)) continue;
        float& since = IsLookTrack(track) ? found.mLookSince : found.mAccentSince;
        since = std::max(since, block.mStartTime);
    }
    return found;
}

// "{stop}" of the acting channel ("{stop act}", "{stop happy}",
// "{stop Intensity}", "{stop BodyAccent_nod}"): at `start` it ends the
// actor's acting in force there that the stop names (all of it when it
// names none): the class gives way to his standing idle (to none without
// one), the intensity to his standing intensity, the accents fade out.
void PlaceActingStop(Chore* chore, ChoreAgent* target, const Context& context, const String& actor,
                     float start) {
    String paletteClass, intensity, accent;
    const bool namesClass = context.GetStringParameter(String(Context::kPalClass), paletteClass);
    const bool namesIntensity = context.GetStringParameter(String(Context::kIntensity), intensity);
    const bool namesAccent = context.GetStringParameter(String(Context::kFaceAccent), accent) ||
                             context.GetStringParameter(String(Context::kBodyAccent), accent);
    const bool all = !namesClass && !namesIntensity && !namesAccent;
    const InForce in = ActingInForce(chore, target, actor, start);
    bool classEnded = false;
    // "{stop body-slouch}" ends the body's class; an acting stop naming
    // nothing ends it too.
    String bodyClass;
    const bool namesBody = namesClass && IsBodyClass(paletteClass, &bodyClass);
    if (all || namesBody)
        if (auto* idle = OwnKeys<String>(OwnTrack(chore, target, false), StyleIdleKeys::kIdle[kBodySlot], false)) {
            Handle<StyleGuide> held;
            const StyleGuide* guide = GuideOf(actor, held, kBodySlot);
            const String standing = StandingIdle(actor, target, kBodySlot);
            const auto* key = KeyInForce(idle, start);
            if (key && !key->mValue.empty() && key->mValue != standing &&
                (all || ClassName(guide, bodyClass).IsEqualNoCase(ClassName(guide, key->mValue))))
                idle->AddKey(start, standing, 0);
        }
    if ((all || (namesClass && !namesBody)) && in.mClassSince >= 0.0f) {
        Handle<StyleGuide> held;
        const StyleGuide* guide = GuideOf(actor, held);
        // "{stop happy}" ends "happy" in whichever of its groups.
        if (all || ClassName(guide, paletteClass).IsEqualNoCase(ClassName(guide, SplitIdle(in.mClass, nullptr))))
            if (auto* idle = OwnKeys<String>(OwnTrack(chore, target, false), StyleIdleKeys::kIdle[0], false)) {
                idle->AddKey(start, StandingIdle(actor, target), 0);
                EndAccentsOutOfMood(chore, target, actor, start);
                classEnded = true;
            }
    }
    // "{stop Intensity}" names no value: it ends any. A class that ends takes
    // the intensity keyed with it ("{very happy}") along.
    const bool withClass = classEnded && in.mIntensitySince == in.mClassSince;
    if ((all || namesIntensity || withClass) && in.mIntensitySince >= 0.0f &&
        (withClass || intensity.empty() || std::strtof(intensity.c_str(), nullptr) == in.mIntensity))
        if (auto* keys = OwnKeys<float>(OwnTrack(chore, target, false), kIntensityKey, false))
            keys->AddKey(start, StandingIntensity(actor, target), eTangentStepped);
    if (!(all || namesAccent) || in.mAccentSince < 0.0f) return;
    for (int32_t r = 0; r < target->GetNumResources(); ++r) {
        const int32_t index = target->GetResourceIndex(r);
        ChoreResource* track = chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
        if (!IsAccentTrack(track) || track->mBlocks.IsEmpty()) continue;
        const ChoreResource::Block block = track->mBlocks[0];
        const String* name = track->mResourceProperties.GetKeyValue<String>(kAccentKey);
        if (!all && !(name && NamesAccent(accent, *name))) continue;
        if (block.mStartTime < start && start < block.mEndTime) KeyAccentSpan(track, block.mStartTime, start);
    }
}

}  // namespace

bool ParseActingCommand(const String& command, const String& speaker, ActingCommandInfo* info) {
    Context context;
    if (!context.Parse(command, speaker)) return false;
    if (info) {
        info->mKind = context.mCommandChannel;
        info->mSecondary = context.mCommandKind;
        info->mDuration = DurationOf(context);
    }
    return true;
}

bool ParseSilentCommand(const String& piece, const String& speaker, float* lineLength) {
    Context context;
    if (!context.Parse(piece, speaker) || context.mCommandKind != Context::eKind_Silent) return false;
    if (lineLength) *lineLength = DurationOf(context);
    return true;
}

String StyleGuideForSpeaker(const String& speaker) { return GetStyleGuideNameForActor(speaker, String()); }

void PlaceActing(Chore* chore, int32_t agent, const String& command, const String& speaker, float start,
                 float duration, const StyleGuideRef*) {
    ChoreAgent* target = chore ? chore->GetAgent(agent) : nullptr;
    if (!target) return;
    Context context;
    if (!context.Parse(command, speaker)) return;
    // Pauses, silences and aliases time the line; they act nothing.
    if (!context.IsStart() && !context.IsStop()) return;
    const String actor = context.mActor.empty() ? speaker : context.mActor;
    // A command naming another actor acts on that actor's chore agent, named
    // as the caller names the speaker's: by the agent the actor plays when
    // the speaker's chore agent bears the name of the speaker's agent, else
    // by the actor.
    if (!context.mActor.empty() && !context.mActor.IsEqualNoCase(speaker)) {
        String named = context.mActor;
        const String speakerAgent = GetAgentNameForActor(speaker);
        if (!speakerAgent.empty() && target->GetAgentName() == speakerAgent) {
            const String played = GetAgentNameForActor(context.mActor);
            if (!played.empty()) named = played;
        }
        target = chore->GetAgent(chore->FindOrAddAgent(named));
    }
    if (!target) return;
    int32_t channel = context.mCommandChannel;
    // A stop of no channel stops what the actor began last of what is in
    // force where it stands: a look, else his acting.
    if (context.IsStop() && channel == Context::eChannel_Unspecified) {
        const InForce in = ActingInForce(chore, target, actor, start);
        const float acting = std::max({in.mClassSince, in.mIntensitySince, in.mAccentSince});
        if (in.mLookSince < 0.0f && acting < 0.0f) return;
        channel = in.mLookSince > acting ? Context::eChannel_Looking : Context::eChannel_Acting;
    }
    if (channel == Context::eChannel_Looking) {
        PlaceLook(chore, target, context, actor, start, duration);
        return;
    }
    if (channel != Context::eChannel_Acting) return;
    if (context.IsStop()) {
        PlaceActingStop(chore, target, context, actor, start);
        return;
    }
    String paletteClass;
    if (context.GetStringParameter(String(Context::kPalClass), paletteClass) && !paletteClass.empty())
        PlacePaletteClass(chore, target, context, paletteClass, actor, start, duration);
    else if (context.mCommandParams.find(String(Context::kIntensity)) != context.mCommandParams.end())
        PlaceIntensity(chore, target, context, actor, start, duration);
    else
        PlaceAccent(chore, target, context, actor, start, duration);
}

void Install() {
    LegacyDialogHooks legacy = LegacyDialogServices::GetHooks();
    legacy.mpParseActingCommand = &ParseActingCommand;
    legacy.mpIsKnownSpeaker = &IsKnownSpeaker;
    legacy.mpIsActionActor = &IsActionActor;
    legacy.mpActorToAgent = &ActorToAgent;
    legacy.mpStyleGuideForSpeaker = &StyleGuideForSpeaker;
    legacy.mpPlaceActing = &PlaceActing;
    LegacyDialogServices::SetHooks(legacy);
    DialogHooks dialog = DialogServices::GetHooks();
    dialog.mpParseSilentCommand = &ParseSilentCommand;
    DialogServices::SetHooks(dialog);
    LinePlaybackHooks lines = LinePlayback::GetHooks();
    lines.mpFindPaletteClassIdle = &FindPaletteClassIdle;
    lines.mpFindStyleIdle = &FindStyleIdle;
    LinePlayback::SetHooks(lines);
    // The legacy dialogs own the style's requests they make.
    Style::LegacyServices style = Style::GetLegacyServices();
    style.mpCurrentDialogID = &CurrentDialogID;
    Style::SetLegacyServices(style);
    // A run that ends takes the statuses it asked for with it.
    LegacyDialogRuntimeHooks runtime = DialogManager::GetHooks();
    runtime.mpEndActingStatusesForDialog = &Acting::StopStatusesOfOwner;
    DialogManager::SetHooks(runtime);
}

}  // namespace DialogActing

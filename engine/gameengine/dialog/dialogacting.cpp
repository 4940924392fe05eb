// DialogActing: the dialog hooks answered by the acting-command parser, the
// actor mapping and the style idles.
#include "gameengine/dialog/dialogacting.h"

#include <algorithm>
#include <string>

#include "gameengine/animation/actingcommand.h"
#include "gameengine/animation/actingpaletteclass.h"
#include "gameengine/animation/actingpalettegroup.h"
#include "gameengine/animation/actormapping.h"
#include "gameengine/animation/animation.h"
#include "gameengine/animation/chore.h"
#include "gameengine/animation/paletteclassstatus.h"
#include "gameengine/animation/procedurallookat.h"
#include "gameengine/animation/style.h"
#include "gameengine/animation/styleguide.h"
#include "gameengine/animation/styleidlenames.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/log.h"
#include "gameengine/dialog/dialoghooks.h"
#include "gameengine/dialog/dialogmanager.h"
#include "gameengine/dialog/legacydialoghooks.h"
#include "gameengine/dialog/lineplayback.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/scene/agent.h"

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
    const String actor = context.mActor.empty() ? speaker : context.mActor;
    // A command naming another actor acts on that actor's chore agent.
    const auto actorsAgent = [&]() -> ChoreAgent* {
        if (context.mActor.empty() || context.mActor.IsEqualNoCase(speaker)) return target;
        return chore->GetAgent(chore->FindOrAddAgent(context.mActor));
    };
    if (context.mCommandChannel == Context::eChannel_Looking) {
        if ((target = actorsAgent())) PlaceLook(chore, target, context, actor, start, duration);
        return;
    }
    String paletteClass;
    if (context.mCommandChannel != Context::eChannel_Acting || !context.IsStart() ||
        !context.GetStringParameter(String(Context::kPalClass), paletteClass) || paletteClass.empty())
        return;
    if (!(target = actorsAgent())) return;
    // The class by its own name where a word of another (an alternate name,
    // another case) found it in the actor's guide.
    const Handle<StyleGuide> guide = GetStyleGuideForActor(actor, String());
    const StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.GetObject();
    if (const ActingPaletteClass* found = loaded ? loaded->FindPaletteClass(paletteClass) : nullptr)
        if (!found->mName.empty()) paletteClass = found->mName;
    // The agent's own track: its "Style Idle" value is what the agent's
    // style follows while the chore plays.
    const Symbol own(target->GetAgentName());
    int32_t index = -1;
    for (int32_t r = 0; r < target->GetNumResources() && index < 0; ++r) {
        const int32_t candidate = target->GetResourceIndex(r);
        ChoreResource* track =
            chore->IsValidResourceIndex(candidate) ? chore->GetResource(candidate) : nullptr;
        if (track && track->mbIsAgentResource) index = candidate;
    }
    if (index < 0) {
        index = chore->AddResource(own, nullptr, Chore::eAdd_AgentResource, HandleBase());
        if (index < 0) return;
        target->AddResourceIndex(index);
    }
    Animation& controls = chore->GetResource(index)->mControlAnimation;
    auto* idle = dynamic_cast<KeyframedValue<String>*>(controls.FindValue(StyleIdleKeys::kIdle[0]));
    if (!idle) {
        auto* made = new KeyframedValue<String>;
        made->mName = StyleIdleKeys::kIdle[0];
        made->SetType(5);
        AnimationValueInterfaceBase* added = made;
        controls.AddValue(&added);
        idle = made;
    }
    idle->AddKey(start, paletteClass, 0);
    // For a command that lasts (the rest of its line), the agent's own idle
    // comes back as it ends: the value its "Style Idle" holds now, before
    // the chore plays.
    if (duration <= 0.0f) return;
    const Agent* scene = Agent::FindAgent(Symbol(GetAgentNameForActor(actor)));
    PropertySet* props = scene ? scene->mhAgentProps.GetObject() : nullptr;
    const String* standing = props ? props->GetKeyValue<String>(StyleIdleKeys::kIdle[0]) : nullptr;
    if (standing && !standing->empty() && *standing != paletteClass)
        idle->AddKey(start + duration, *standing, 0);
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

// DialogActing: the dialog hooks answered by the acting-command parser, the
// actor mapping and the style idles.
#include "gameengine/dialog/dialogacting.h"

#include "gameengine/animation/actingcommand.h"
#include "gameengine/animation/actingpaletteclass.h"
#include "gameengine/animation/actingpalettegroup.h"
#include "gameengine/animation/actormapping.h"
#include "gameengine/animation/paletteclassstatus.h"
#include "gameengine/animation/style.h"
#include "gameengine/animation/styleguide.h"
#include "gameengine/animation/styleidlenames.h"
#include "gameengine/dialog/dialoghooks.h"
#include "gameengine/dialog/dialogmanager.h"
#include "gameengine/dialog/legacydialoghooks.h"
#include "gameengine/dialog/lineplayback.h"
#include "gameengine/meta/propertyset.h"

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

void Install() {
    LegacyDialogHooks legacy = LegacyDialogServices::GetHooks();
    legacy.mpParseActingCommand = &ParseActingCommand;
    legacy.mpIsKnownSpeaker = &IsKnownSpeaker;
    legacy.mpIsActionActor = &IsActionActor;
    legacy.mpActorToAgent = &ActorToAgent;
    legacy.mpStyleGuideForSpeaker = &StyleGuideForSpeaker;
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

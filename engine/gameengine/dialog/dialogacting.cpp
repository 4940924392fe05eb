// DialogActing: the dialog hooks answered by the acting-command parser and
// the actor mapping.
#include "gameengine/dialog/dialogacting.h"

#include "gameengine/animation/actingcommand.h"
#include "gameengine/animation/actormapping.h"
#include "gameengine/dialog/dialoghooks.h"
#include "gameengine/dialog/legacydialoghooks.h"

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
}

}  // namespace DialogActing

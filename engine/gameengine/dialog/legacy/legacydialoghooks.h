// What the legacy dialog data asks of systems built elsewhere: the acting
// command parser and the actor mapper (speakers, their agents and style
// guides), the placing of parsed acting on a chore agent, and the run-time
// item visibility test. Each entry answers its neutral value until its owner
// registers it: nothing parses, no speaker is known or left out, no agent or
// style guide is named, nothing is placed, and items are tested in their
// initial state.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"

class Chore;
class DialogItem;
class StyleGuideRef;

// What the acting parser reports of one parsed command.
struct ActingCommandInfo {
    int32_t mKind = 3;       // 0 and 1 are the two kinds the line report sorts by
    int32_t mSecondary = 0;  // 1 marks a command both strip options cut
    float mDuration = 0.0f;  // seconds, as the parser gives them
};

struct LegacyDialogHooks {
    // Parses one acting command (the text between braces, trimmed) for the
    // speaker; true when it parsed, and *info is filled.
    bool (*mpParseActingCommand)(const String& command, const String& speaker,
                                 ActingCommandInfo* info) = nullptr;
    // The acting system knows the speaker.
    bool (*mpIsKnownSpeaker)(const String& speaker) = nullptr;
    // The speaker is one of the action actors, left out of acting.
    bool (*mpIsActionActor)(const String& speaker) = nullptr;
    // The agent name the actor mapping gives the speaker; empty for none.
    String (*mpActorToAgent)(const String& speaker) = nullptr;
    // The name of the style guide the acting system names for the speaker;
    // empty for none (the speaker's own ".style" resource is used then).
    String (*mpStyleGuideForSpeaker)(const String& speaker) = nullptr;
    // Places one parsed command on the chore agent `agent` of `chore`, from
    // `start` for `duration` seconds, with the speaker's style guide (or null).
    void (*mpPlaceActing)(Chore* chore, int32_t agent, const String& command, const String& speaker,
                          float start, float duration, const StyleGuideRef* guide) = nullptr;
    // The run-time visibility test of an item (a temporary item instance).
    bool (*mpIsItemVisible)(DialogItem* item) = nullptr;
};

namespace LegacyDialogServices {

void SetHooks(const LegacyDialogHooks& hooks);
const LegacyDialogHooks& GetHooks();

bool ParseActingCommand(const String& command, const String& speaker, ActingCommandInfo* info);
// Tool's routine (the dialog editor): the line report asks it.
bool IsKnownSpeaker(const String& speaker);
bool IsActionActor(const String& speaker);
String ActorToAgent(const String& speaker);
// Tool's routine (the dialog editor): the acting-chore writer asks it.
String StyleGuideForSpeaker(const String& speaker);
void PlaceActing(Chore* chore, int32_t agent, const String& command, const String& speaker, float start,
                 float duration, const StyleGuideRef* guide);

}  // namespace LegacyDialogServices

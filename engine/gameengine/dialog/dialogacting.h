// DialogActing: the acting commands and actor mapping answering what the
// dialog data asks of acting (the legacy dialogs' parser and speaker hooks,
// the language resources' silent-command length).
#pragma once

#include "gameengine/core/string.h"

struct ActingCommandInfo;

namespace DialogActing {

// Fills the acting entries of the legacy dialog and dialog hooks; the
// placing of parsed acting on a chore agent stays unfilled.
void Install();

// What the hooks answer: a parsed command's channel as the report's kind
// (0 acting, 1 looking, any other neither), its kind as the secondary value
// (a stop of no channel, 1, is what both strip options cut) and the pause's
// "pausetime" or the silent command's "linelength" as the duration.
bool ParseActingCommand(const String& command, const String& speaker, ActingCommandInfo* info);
// A valid silent command and its "linelength" (0 when it has none).
bool ParseSilentCommand(const String& piece, const String& speaker, float* lineLength);
// The resource name of the speaker's style guide from the agent map; "" for none.
String StyleGuideForSpeaker(const String& speaker);

}  // namespace DialogActing

// What the conversation node kinds (conditions, wait, choices, text and
// exchange, chore and idle) share and hand to the dialog graph: their class
// registrations, the graph hooks they fill, the chore preload of chore and
// exchange nodes, and the builder of a chore that speaks a list of lines.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/meta/system/containers/dcarray.h"

namespace DlgConversation {

// Gives the class registry the factories and prototypes of these kinds and
// of the choices node's children.
void RegisterProviders();
// Fills the graph hooks these kinds answer (choice selection and state,
// pausing offered choices, the exchange remap, node chores); entries of
// other owners stay.
void InstallHooks();

// Asks the loads for the chore with the priority of the preload user data (a
// float, taken whole) when the handle names one; always succeeds.
int32_t PreloadChore(const HandleBase& chore, void* userData);

// The object-data name of a controller's generated chore.
Symbol GetGeneratedChoreName();

// Each braced acting command of a line's text, parsed for the speaker by
// the acting parser, goes onto the chore agent `agent` through the acting
// placement, at the time its place in the text gives within the line's
// [start, start + length]; a command that does not parse is logged and
// left out.
void PlaceLineActing(Chore* chore, int32_t agent, const String& text, const String& speaker, float start,
                     float length);

// A chore (length recomputed from its tracks) holding each line's language
// resource as a "lang" track on the agent of the line's speaker, one after
// another in list order, with the line's acting commands placed on that
// agent (PlaceLineActing); lines without a resource are passed over.
// Null when no line was placed.
Chore* BuildLineChore(const DCArray<LanguageResProxy>& lines, const String& name);

}  // namespace DlgConversation

QV_DECLARE_CONTAINER(DCArray<LanguageResProxy>);

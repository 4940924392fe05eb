// DialogActing: the acting commands and actor mapping answering what the
// dialog data asks of acting (the legacy dialogs' parser and speaker hooks,
// the language resources' silent-command length).
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

struct ActingCommandInfo;
class Chore;
class StyleGuideRef;

namespace DialogActing {

// Fills the acting entries of the legacy dialog and dialog hooks, the
// placing of parsed acting on a chore agent among them.
void Install();

// What the hooks answer: a parsed command's channel as the report's kind
// (0 acting, 1 looking, any other neither), its kind as the secondary value
// (a stop of no channel, 1, is what both strip options cut) and the pause's
// "pausetime" or the silent command's "linelength" as the duration.
bool ParseActingCommand(const String& command, const String& speaker, ActingCommandInfo* info);
// A valid silent command and its "linelength" (0 when it has none).
bool ParseSilentCommand(const String& piece, const String& speaker, float* lineLength);
// The agent key a line's intensity command keys on the actor's own track
// ("{Intensity_1.5}"): how strongly he acts while the line plays. Outside
// his lines it is his scene agent's own value, else kStandingIntensity.
inline constexpr Symbol kIntensityKey{"Acting Intensity"};
inline constexpr float kStandingIntensity = 1.0f;
// The resource key naming the accent palette an accent's track plays.
inline constexpr Symbol kAccentKey{"Acting Accent"};
// The bool resource key saying whether an accent's track may play on into
// another mood (its palette's mood overrun).
inline constexpr Symbol kAccentOverrunsMoodKey{"Acting Accent Overruns Mood"};

// Places a parsed command on the chore agent of its actor (the speaker's,
// `agent`, unless the command names another).
// A palette class ("{happy}", "{BOB sad}"): the agent's own track keys its
// "Style Idle" to the class at `start`, so the agent's style plays that idle
// while the chore plays; with a `duration`, the idle the actor's scene agent
// has now ("Style Idle") is keyed back at `start + duration`. A modifier
// ("{slightly happy}", "{very happy}") also keys "Acting Intensity" there:
// the intensity in force, halved or made half as much again, kept within
// the intensities the class's acting is made for (never against the word).
// A body class ("{body-slouch}"): the same on the body's style slot ("Style
// Idle2"), with a class of the actor's body style guide. A line names
// classes, not their palette groups: the group plays as the class's style
// chooses it (a "class (group)" idle keyed elsewhere is kept).
// An intensity ("{Intensity_1.5}"): the agent's own track keys its
// "Acting Intensity" at `start` (back to the standing intensity at
// `start + duration`).
// An accent ("{FaceAccent_smile}", "{BodyAccent_nod}"): one resource of the
// accent palette of that name in the actor's mood there (the palette group
// his class plays: "happy (excited)" names one, a class alone plays its
// default group), valid at the actor's intensity there, plays once from
// `start` (after the palette's start offset) on a track of its own, fading
// in and out, cut after `start + duration` by the palette's spill-out and,
// unless the palette may overrun its mood, where his mood changes; its
// random chance may leave it out. An accent of his class that belongs to
// another group does not play.
// A look ("{look at GUIDE}", "{look at cam}"): a look-at kept in the chore
// turns the agent towards the target's agent (at its look-at node,
// "LookHere") from `start` for `duration`, fading in and out; the look-at
// keys the actor's scene agent holds (host node, constraints, ...) shape it.
// A look stop ("{stop look}") ends the actor's looks placed before it; an
// acting stop ("{stop act}", "{stop happy}", "{stop BodyAccent_nod}") ends
// there the acting it names (all of it when it names none) that is in force:
// the class and intensity go back to the standing ones (a class ending takes
// the intensity its modifier keyed along), accents fade out. A
// stop of no channel ("{stop}") stops what the actor began last of what is
// in force: a look, else his acting.
// Pauses, silent commands and aliases time the line and place nothing.
void PlaceActing(Chore* chore, int32_t agent, const String& command, const String& speaker, float start,
                 float duration, const StyleGuideRef* guide);
// The resource name of the speaker's style guide from the agent map; "" for none.
String StyleGuideForSpeaker(const String& speaker);

}  // namespace DialogActing

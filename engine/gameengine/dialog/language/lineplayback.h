// Line playback: a "lang" track of a playing chore becomes one spoken line
// on its playback controller (a voice controller beneath it, the dialog
// run's tag, the subtitle, the mouth animation, the voice). What it needs of
// chores, acting, lip sync, the walk animator and the sound system comes
// through LinePlaybackHooks, each answering "nothing there" until its owner
// registers it.
#pragma once

#include <cstdint>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/scene/world/agents/agent.h"

namespace SoundVoiceLine {
struct Facts;
}

// What line playback reads of the chore engine's play request.
struct LinePlayRequest {
    bool mbHasAgentInstance = false;  // the chore agent instance being started
    Agent* mpAgent = nullptr;         // its agent; null for none
    String mChoreName;                // the playing chore's name
    Symbol mTrackName;                // the track's resource name
    uint32_t mTrackFlags = 0;
    int32_t mBlockCount = 0;
    float mFirstBlockStart = 0.0f;
    Ptr<PlaybackController> mpController;  // the track's (line) controller
    void* mpChoreRequest = nullptr;        // the chore engine's own record
};

struct LinePlaybackHooks {
    // The chore engine's request read into the record above; without it the
    // user data is taken to be a LinePlayRequest.
    bool (*mpReadRequest)(void* userData, LinePlayRequest* out) = nullptr;
    // Attaches the controller to the track's time value (true when there is
    // one; *keySpan gets its last key time minus its first, -1 without keys)
    // and to its contribution value.
    bool (*mpAttachTimeControl)(const LinePlayRequest& request, PlaybackController* voice,
                                float* keySpan) = nullptr;
    void (*mpAttachContributionControl)(const LinePlayRequest& request, PlaybackController* voice) = nullptr;
    // The mumble or style-idle stand-in for a line without lip sync (asked
    // only for a one-block track): a chore it plays itself (true, *animation
    // left empty) or an animation it hands back.
    bool (*mpFindMouthSubstitute)(const LinePlayRequest& request, PlaybackController* voice,
                                  Handle<Animation>* animation) = nullptr;
    // Acting's answers to the chore stand-in: the animation or chore of the
    // default palette group of the named palette class in the acting style
    // guide of an agent name (false while no guide or class is there), and
    // the style-idle sets of an agent name: false while they are not there,
    // else true with *out set when the idle's set holds its animation or
    // chore (left alone otherwise).
    bool (*mpFindPaletteClassIdle)(const String& agentName, const String& paletteClass,
                                   AnimOrChore* out) = nullptr;
    bool (*mpFindStyleIdle)(const String& agentName, const String& idleName, AnimOrChore* out) = nullptr;
    bool (*mpHasTalkAnimation)(Agent* agent) = nullptr;
    bool (*mpIsLipSyncModuleOn)() = nullptr;
    bool (*mpHasLipSyncModule)(Agent* agent) = nullptr;
    // The lip-sync module plays the animation: the line controller, the
    // controller the animation runs on and the one its request carries.
    void (*mpStartLipSync)(const LinePlayRequest& request, const Handle<Animation>& animation,
                           PlaybackController* line, PlaybackController* runsOn,
                           PlaybackController* carried) = nullptr;
    // An animation played directly, then the agent's second talk property.
    void (*mpPlayAnimation)(const LinePlayRequest& request, PlaybackController* voice,
                            const Handle<Animation>& animation) = nullptr;
    void (*mpPlayTalkProperty)(const LinePlayRequest& request, PlaybackController* voice) = nullptr;
    // The speaker's voice event for the line (true when there was one), else the voice file.
    bool (*mpPlayVoiceEvent)(const LinePlayRequest& request, const LanguageRes& line,
                             PlaybackController* voice) = nullptr;
    void (*mpPlaySound)(const LinePlayRequest& request, PlaybackController* voice,
                        const Handle<SoundData>& sound) = nullptr;
};

namespace LinePlayback {

inline constexpr int32_t kLinePriority = 10000;

void SetHooks(const LinePlaybackHooks& hooks);
const LinePlaybackHooks& GetHooks();

// The chore engine's part of the hooks, which DialogEngine::Install
// registers: the user data is the ChoreResourceContext of the line's track
// (animation/chore/choreinst.h); the track's "time" and "contribution" values
// drive the voice controller as sync values of the track's agent instance.
bool ReadChoreRequest(void* userData, LinePlayRequest* out);
bool AttachChoreTimeControl(const LinePlayRequest& request, PlaybackController* voice, float* keySpan);
void AttachChoreContributionControl(const LinePlayRequest& request, PlaybackController* voice);
// The sound system's part, which DialogEngine::Install registers too: the
// line's voice file plays under the voice controller (it starts, pauses and
// ends with it) on the track's agent; on a chore's track through the sound's
// own chore operation, in the track's blocks.
void PlayVoiceSound(const LinePlayRequest& request, PlaybackController* voice, const Handle<SoundData>& sound);
// The chore's stand-in for a line's mouth when the line has no lip sync,
// from the control values of the agent's own track in the chore: the
// "Mumble Mouth Animation" key in force at the line's block, else with a
// "Style Idle" value the agent's mumble property, or what the style guide's
// palette class or the style idle of the idle keyed there gives (by the
// "Use New Style Idles" preference). An animation is handed back; a chore is
// played at once under the voice controller.
bool FindChoreMouthSubstitute(const LinePlayRequest& request, PlaybackController* voice,
                              Handle<Animation>* animation);
inline constexpr const char* kMumbleMouthAnimation = "Mumble Mouth Animation";
inline constexpr const char* kStyleIdle = "Style Idle";
inline constexpr const char* kUseNewStyleIdles = "Use New Style Idles";

// What the event of a voice line learns of its line: its voice data name and
// its id (the alias when it has one); through a handle, for the sound
// system's voice-line reader (false for a handle of anything else).
void ReadVoiceLine(const LanguageRes& line, SoundVoiceLine::Facts* facts);
bool ReadVoiceLineHandle(const HandleBase& line, SoundVoiceLine::Facts* facts);

// The sound system's voice event of the speaker (SoundSystem::GetSpeakerVoiceEvent,
// with the line's voice sound properties), played as PlayVoiceSound plays a
// voice file; false when the speaker has none (the voice file plays then).
bool PlaySpeakerVoiceEvent(const LinePlayRequest& request, const LanguageRes& line,
                           PlaybackController* voice);

// LanguageRes's MetaOperation_AddToPlaybackController: 1 when the line was
// set up, 2 when the request or the stored line is missing.
int32_t AddToPlaybackController(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                void* userData);

// The older line's (LanguageResource's) MetaOperation_AddToPlaybackController:
// on the track's own controller (priority 10000, flag 0x2000), the dialog
// run's tag, a subtitle put first in the controller's object data, the line's
// mouth unless the track or the line forbids it (its animation, played by
// the animation type's own operation) and its voice unless the line is
// silent. 2 when the request or the record is
// missing.
int32_t AddLegacyLineToPlaybackController(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData);

}  // namespace LinePlayback

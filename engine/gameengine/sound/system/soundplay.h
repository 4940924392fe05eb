// What a play names and asks for: the asset (a sound resource or an event by
// name), the play options, the play request a scheduler keeps a copy of, and
// the play's result.
#pragma once

#include <cstdint>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/sound/system/soundsystem.h"

class ChoreAgentInst;
class HandleObjectInfo;
class PropertySet;

// The handle's object, loaded on the main thread when it can be loaded now;
// null for an empty handle and for one that cannot load.
void* LoadNow(const HandleBase& handle);

struct HandleAndSoundEventName {
    enum Kind : int32_t {
        eNone = 0,
        eSoundData = 1,
        eEvent = 2,
        eSnapshot = 3,
        eNamedEvent = 4,
        eAmbience = 5
    };

    HandleBase mHandle;
    SoundEventNameBase mEventName;
    int32_t mKind = eNone;

    // The kind follows the resource's class; a class that is no sound gives
    // kind 0 and the empty handle.
    void SetResource(HandleObjectInfo* info);
    // Loads the object on the main thread when it can be loaded now.
    bool IsLoaded() const;
    bool IsSoundData() const { return mKind == eSoundData && IsLoaded(); }
    bool IsEvent() const { return mKind == eEvent && IsLoaded(); }
    bool IsSnapshot() const { return mKind == eSnapshot && IsLoaded(); }
    bool IsAmbience() const { return mKind == eAmbience && IsLoaded(); }
    bool IsNamedEvent() const { return mKind == eNamedEvent && !mEventName.mEventGuid.IsEmpty(); }
    bool operator==(const HandleAndSoundEventName& other) const;
};

// The play options.
struct ThreePtrRecord {
    Ptr<Agent> mpAgent;
    Ptr<Scene> mpScene;
    Ptr<PlaybackController> mpController;
    Symbol mBus;
    Vector3 mPosition;
    float mfVolume = 1.0f;
    float mfFadeIn = 0.0f;
    uint32_t mControllerFlags = 0;
    bool mbLooping = false;
    bool mbPositional = false;
    bool mbPlayNow = false;
    bool mbUsePosition = false;
};

struct SoundSystem::PlayRequest {
    HandleAndSoundEventName mAsset;
    Handle<PropertySet> mhSoundProperties;
    WeakPtr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    Ptr<PlaybackController> mpDrivingController;
    const void* mpChoreResource = nullptr;
    // The chore agent instance whose track started the sound (null for others).
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    Symbol mBus;
    Symbol mVoiceDataName;
    Symbol mSpeaker;
    Vector3 mPosition;
    int32_t mVoiceLineId = 0;
    float mfBaseVolume = 1.0f;
    bool mbUsePosition = false;
    bool mbLanguageTracks = false;
    bool mbPositional = false;
    bool mbNoChannelHolder = false;
    bool mbDirectMode = false;
    bool mbLengthPending = false;
};

// What the event of a voice line's chore track learns of its line: the name
// of the line's voice data resource and the line's id (its alias when it has
// one). The dialog area, which owns the lines, registers the reader; without
// it, or for a track of no line, the event plays without them.
namespace SoundVoiceLine {
struct Facts {
    Symbol mVoiceDataName;
    int32_t mLineId = 0;
};
// Fills the facts of the line the handle holds; false when it holds none.
using Reader = bool (*)(const HandleBase& line, Facts* facts);
void SetReader(Reader reader);
// Test double's entry: the engine never calls this; tests read the reader in place.
Reader GetReader();
}  // namespace SoundVoiceLine

struct SoundSystem::PlayResult {
    Ptr<PlaybackController> mpController;
    int32_t mId = -1;
};

// Line playback: the controllers, tag, subtitle, mouth animation (with the
// chore's stand-in for a line without lip sync) and voice of one spoken line.
#include "gameengine/dialog/language/lineplayback.h"

#include <vector>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundplay.h"

namespace {

// One table for the whole process. Any entry may be null, so each use tests it first, and a
// missing hook skips its step or takes another route.
LinePlaybackHooks gHooks;

// Bits of the chore track's own flags, which ReadChoreRequest copies unchanged into mTrackFlags,
// so the values must agree with those the tracks carry. Either of the no-mouth and no-lip-sync
// bits is enough to suppress the mouth animation.
enum : uint32_t {
    eTrackNoMouth = 0x2,
    eTrackBeginsSequence = 0x100,
    eTrackEndsSequence = 0x200,
    eTrackNoLipSync = 0x400,
};

// A child of the line controller that runs with it: driven by its owner,
// the line's length and priority, its no-pose bit, the track's name, and
// stopped and activated with it.
void ConfigureChild(const Ptr<PlaybackController>& child, PlaybackController* line, float length,
                    Symbol name) {
    // Priority and the no-pose bit are copied once, here, so the line must have its priority
    // before any child is configured. A later change on the line does not reach the child through
    // this function.
    child->SetFlags(PlaybackController::eDrivenByOwner);
    child->SetParent(Ptr<PlaybackController>(line));
    child->SetLength(length);
    child->SetPriority(line->GetPriority());
    if (line->TestFlags(PlaybackController::eNoPose)) child->SetFlags(PlaybackController::eNoPose);
    child->SetName(name);
    line->GetStopCallbacks().Add(
        MakePlaybackControllerDelegate(child.get(), &PlaybackController::StopWithOther));
    line->GetPlayStateCallbacks().Add(
        MakePlaybackControllerDelegate(child.get(), &PlaybackController::FollowActive));
}

// Creates the object through its type description. The caller receives a bare pointer, possibly
// null, and must hand it to an owner.
template <class T>
T* NewOfType() {
    return static_cast<T*>(GetMetaClassDescription<T>()->New());
}

// The dialog run's tag of the controller a line plays on (while a run
// creates its chores), then the line's subtitle with the track's sequence
// flags and chore name, shown by `display` and owned by the controller as
// its object data (put first, or last).
template <class Display>
void TagRunAndAddSubtitle(const LinePlayRequest& request, PlaybackController* controller, bool subtitleFirst,
                          Display&& display) {
    // -1 means that no dialog run is creating chores at the moment, and the controller then gets
    // no tag.
    const int32_t run = DialogServices::GetChoreInstanceDialogID();
    if (run != -1)
        if (auto* tag = DialogInstanceRecords::NewInstanceID(run))
            controller->AddObjData(tag, Symbol(DialogNames::kDialogInstanceName));
    auto* subtitle = NewOfType<Subtitle>();
    if (!subtitle) return;
    if (request.mTrackFlags & eTrackBeginsSequence) subtitle->mSequenceFlags |= Subtitle::eBeginsSequence;
    if (request.mTrackFlags & eTrackEndsSequence) subtitle->mSequenceFlags |= Subtitle::eEndsSequence;
    subtitle->mChoreName = request.mChoreName;
    // The sequence flags and chore name are set before this call so that they are in place when
    // the subtitle is displayed. The controller takes the subtitle over only afterwards.
    display(*subtitle);
    if (subtitleFirst)
        controller->AddObjDataAtFront(subtitle, subtitle->GetAnonName());
    else
        controller->AddObjData(subtitle, subtitle->GetAnonName());
}

// The control value of the name when it is keyed with values of T.
template <class T>
KeyframedValue<T>* KeyedControlValue(const ChoreResource* track, const char* name) {
    // The exact class is compared because the cast below checks nothing. A value of the right name
    // but another class counts as absent, as does a null track.
    AnimationValueInterfaceBase* value = track ? track->FindControlValue(Symbol(name), 0) : nullptr;
    if (!value || value->GetOwnDescription() != GetMetaClassDescription<KeyframedValue<T>>()) return nullptr;
    return static_cast<KeyframedValue<T>*>(value);
}

// The key in force at the time; null without keys.
template <class T>
const T* KeyAt(KeyframedValue<T>* keys, float time) {
    // The result points into the value's own samples, so it holds only while those keys stay
    // unchanged.
    const int32_t key = FindKeyAtOrBefore(time, keys);
    return key >= 0 ? &keys->mSamples[key].mValue : nullptr;
}

// A handle that names something without yielding an object does not count.
bool RefersToSomething(const AnimOrChore& value) {
    return value.mhAnim.GetObject() || value.mhChore.GetObject();
}

// Without preferences, or without the key, the older palette-class idles are used.
bool UseNewStyleIdles() {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const bool* on = prefs ? prefs->GetKeyValue<bool>(Symbol(LinePlayback::kUseNewStyleIdles)) : nullptr;
    return on && *on;
}

}  // namespace

namespace LinePlayback {

// The whole table is replaced, so an entry left null in the new table switches off the hook that
// was set before.
void SetHooks(const LinePlaybackHooks& hooks) { gHooks = hooks; }

const LinePlaybackHooks& GetHooks() { return gHooks; }

// Translates a chore's track context into a line request. On false, the output is untouched. A
// missing agent instance is no failure here: it is recorded in mbHasAgentInstance, and the two
// playback operations turn the request down on it.
bool ReadChoreRequest(void* userData, LinePlayRequest* out) {
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    if (!context || !out || !context->mpResource) return false;
    const ChoreAgentInst* agentInst = context->mpAgentInst;
    const ChoreInst* instance = agentInst ? agentInst->mpChoreInst : nullptr;
    const Chore* chore = instance ? instance->GetChore() : nullptr;
    out->mbHasAgentInstance = agentInst != nullptr;
    out->mpAgent = agentInst ? agentInst->GetAgent() : nullptr;
    out->mChoreName = chore ? chore->mName : String();
    out->mTrackName = context->mpResource->mResName;
    out->mTrackFlags = context->mpResource->mFlags.mFlags;
    out->mBlockCount = context->mpResource->mBlocks.GetSize();
    out->mFirstBlockStart = context->mpResource->GetFirstBlockStart();
    out->mpController = context->mpController;
    // Borrowed, not copied: the request must not outlive the chore's context. Later steps cast
    // this pointer back to reach the track's blocks, control values and syncs.
    out->mpChoreRequest = userData;
    return true;
}

// True means that the chore's time value now drives the voice; on false the caller falls back to
// the parent's time. keySpan is written only on success: keys at 2.0 and 5.5 give 3.5, a single
// key gives 0, and no keys give -1, which tells the caller to keep its own length.
bool AttachChoreTimeControl(const LinePlayRequest& request, PlaybackController* voice, float* keySpan) {
    const auto* context = static_cast<const ChoreResourceContext*>(request.mpChoreRequest);
    AnimationValueInterfaceBase* time = context ? context->mpTimeValue : nullptr;
    if (!time || !context->mpAgentInst || !voice) return false;
    if (!ChoreAgentInst::AddSync(context->mpAgentInst->mTimeSyncs, voice, time)) return false;
    // The span of the key times the value gives (compact values answer no
    // start or end time of their own).
    const int32_t keys = time->GetKeys(nullptr, nullptr, nullptr);
    if (keySpan) {
        *keySpan = -1.0f;
        if (keys > 0) {
            // The call above, with null buffers, only counted the keys; this buffer is sized by
            // that count and filled by a second call. Taking last minus first relies on the times
            // being in ascending order.
            std::vector<float> times(size_t(keys), 0.0f);
            time->GetKeys(times.data(), nullptr, nullptr);
            *keySpan = times.back() - times.front();
        }
    }
    return true;
}

// Contribution control is optional: if any part is missing, nothing is attached and nobody is
// told, unlike the time control, whose result the caller needs.
void AttachChoreContributionControl(const LinePlayRequest& request, PlaybackController* voice) {
    const auto* context = static_cast<const ChoreResourceContext*>(request.mpChoreRequest);
    if (!context || !context->mpAgentInst || !context->mpResource || !voice) return;
    AnimationValueInterfaceBase* contribution = context->mpResource->FindControlValue(ChoreNames::kContribution, 0);
    // As for the track itself: a float value with keys.
    if (contribution && !contribution->IsEmpty() && contribution->GetValueClass() == GetMetaClassDescription<float>())
        ChoreAgentInst::AddSync(context->mpAgentInst->mContributionSyncs, voice, contribution);
}

// The alias takes precedence, so id 5 with alias 9 reports 9, the same number the derived voice
// name is made of. The voice name comes from the stored handle alone; a derived wave name is not
// reported here.
void ReadVoiceLine(const LanguageRes& line, SoundVoiceLine::Facts* facts) {
    facts->mVoiceDataName = line.mhVoiceData.GetObjectName();
    facts->mLineId = int32_t(line.mIDAlias != 0 ? line.mIDAlias : line.mID);
}

// The handle's type is compared first because the cast of its object is unchecked. On false the
// facts are left as they were.
bool ReadVoiceLineHandle(const HandleBase& line, SoundVoiceLine::Facts* facts) {
    if (line.GetTypeDescription() != GetMetaClassDescription<LanguageRes>()) return false;
    const auto* res = static_cast<const LanguageRes*>(line.GetObject());
    if (!res) return false;
    ReadVoiceLine(*res, facts);
    return true;
}

namespace {

// The voice (a sound file or an event) under the voice controller, on the
// track's agent. A chore's line plays it as the track would play a sound: in
// the track's blocks on the chore's clock. Started at once, the voice of a
// chore's second line would run out unheard before its block came.
// The line's event, played at once, plays that line: a chore's track tells
// it through the sound system's voice-line reader.
void PlayVoice(const LinePlayRequest& request, PlaybackController* voice, const HandleBase& handle,
               MetaClassDescription* type, const LanguageRes* line = nullptr) {
    void* object = handle.GetObject();
    bool started = false;
    if (const auto* context = static_cast<const ChoreResourceContext*>(request.mpChoreRequest)) {
        // The context is copied so that only the copy names the voice's controller. The chore's
        // own context still names the line's controller for whatever uses it afterwards.
        ChoreResourceContext forwarded = *context;
        forwarded.mpController = voice;
        const MetaOperation add =
            type ? type->FindOperation(::MetaOperation_AddToPlaybackController) : nullptr;
        started = object && add && add(object, type, nullptr, &forwarded) == eMetaOp_Succeed;
    } else if (line && type == GetMetaClassDescription<SoundEventData>()) {
        // Outside a chore there is no track to tell the sound system which line is speaking, so
        // the voice name and line id travel in the play request itself.
        SoundSystem::PlayRequest play;
        play.mAsset.SetResource(handle.GetObjectInfo());
        play.mpAgent = WeakPtr<Agent>(request.mpAgent);
        play.mpController = Ptr<PlaybackController>(voice);
        play.mbLanguageTracks = true;
        SoundVoiceLine::Facts facts;
        ReadVoiceLine(*line, &facts);
        play.mVoiceDataName = facts.mVoiceDataName;
        play.mVoiceLineId = facts.mLineId;
        // A negative result means that nothing started. An event without a loaded object is not
        // even tried.
        started = object && SoundSystem::PlayPrepared(play) >= 0;
    } else {
        HandleAndSoundEventName asset;
        asset.SetResource(handle.GetObjectInfo());
        ThreePtrRecord options;
        options.mpAgent = Ptr<Agent>(request.mpAgent);
        options.mpController = Ptr<PlaybackController>(voice);
        started = SoundSystem::Play(asset, options).mId >= 0;
    }
    // A voice that does not start is only logged. The caller gets no result, so the subtitle and
    // mouth animation carry on.
    if (!started)
        EngineLog("dialog", "line %s: its voice %s did not start", request.mTrackName.AsDebugString(),
                  handle.GetObjectName().AsDebugString());
}

}  // namespace

void PlayVoiceSound(const LinePlayRequest& request, PlaybackController* voice,
                    const Handle<SoundData>& sound) {
    // Without a sound system (no audio device, tools) a line is only shown.
    if (!voice || !sound.GetObjectInfo() || !SoundSystem::IsCreated()) return;
    PlayVoice(request, voice, sound, GetMetaClassDescription<SoundData>());
}

// True means that the speaker has an event for this line, not that it started.
// AddToPlaybackController then leaves the plain wave alone, so the line is not spoken twice.
bool PlaySpeakerVoiceEvent(const LinePlayRequest& request, const LanguageRes& line,
                           PlaybackController* voice) {
    if (!voice || !request.mpAgent || !SoundSystem::IsCreated()) return false;
    // Only the name is needed to look up the sound's properties, so the voice file does not have
    // to exist.
    const Handle<SoundData> sound = line.GetVoiceDataHandle(false);
    Handle<PropertySet> soundProperties = SoundData::GetSoundPropertySet(sound.GetObjectName());
    const Symbol event = SoundSystem::GetSpeakerVoiceEvent(soundProperties.GetObject(), request.mpAgent);
    if (event.IsEmpty()) return false;
    PlayVoice(request, voice, SoundEventData::FindOrCreateHandle(event),
              GetMetaClassDescription<SoundEventData>(), &line);
    return true;
}

// Looks for a mouth movement for a line without its own animation. There are three outcomes: false
// for none, true with an animation for the caller to play, and true with an empty handle when a
// chore was found and handed to the voice controller here. The caller must therefore test the
// handle as well as the result.
bool FindChoreMouthSubstitute(const LinePlayRequest& request, PlaybackController* voice,
                              Handle<Animation>* animation) {
    const auto* context = static_cast<const ChoreResourceContext*>(request.mpChoreRequest);
    // The start of the single block is the time at which the keyed values below are read, so a
    // track with none or several has no one answer.
    if (!context || !context->mpAgentInst || !context->mpResource || !voice || request.mBlockCount != 1 ||
        context->mpResource->mBlocks.GetSize() != 1)
        return false;
    const float start = context->mpResource->mBlocks[0].mStartTime;
    const ChoreAgent* choreAgent = context->mpAgentInst->mpChoreAgent;
    const ChoreResource* own = choreAgent ? choreAgent->GetAgentResource() : nullptr;
    if (!own) return false;

    AnimOrChore substitute;
    // A mumble value on the agent's own resource decides alone. When it has another class or no
    // key in force, the search ends without turning to the style idle or the agent's properties.
    if (own->FindControlValue(Symbol(kMumbleMouthAnimation), 0)) {
        KeyframedValue<AnimOrChore>* mumble = KeyedControlValue<AnimOrChore>(own, kMumbleMouthAnimation);
        const AnimOrChore* keyed = mumble ? KeyAt(mumble, start) : nullptr;
        if (!keyed) return false;
        substitute = *keyed;
    } else {
        // The style idle value must exist even when the agent's properties would supply the mouth
        // animation.
        if (!own->FindControlValue(Symbol(kStyleIdle), 0)) return false;
        // This is only a default, which the idle lookup below may replace.
        if (PropertySet* props = request.mpAgent ? request.mpAgent->mhAgentProps.GetObject() : nullptr)
            if (const AnimOrChore* mumble = props->GetKeyValue<AnimOrChore>(Symbol(kMumbleMouthAnimation)))
                substitute = *mumble;
        KeyframedValue<String>* idles = KeyedControlValue<String>(own, kStyleIdle);
        const String* idle = idles ? KeyAt(idles, start) : nullptr;
        const bool named = idle && !idle->empty();
        const String& agentName = choreAgent->GetAgentName();
        // The two modes treat a failed lookup differently. With the older idles, an unnamed or
        // unknown idle keeps the default from the agent's properties; with the new ones it ends
        // the search, and that default is dropped.
        if (!UseNewStyleIdles()) {
            AnimOrChore found;
            if (named && gHooks.mpFindPaletteClassIdle &&
                gHooks.mpFindPaletteClassIdle(agentName, *idle, &found) && RefersToSomething(found))
                substitute = found;
        } else if (!named || !gHooks.mpFindStyleIdle ||
                   !gHooks.mpFindStyleIdle(agentName, *idle, &substitute)) {
            return false;
        }
    }

    // When the substitute holds both an animation and a chore, the animation wins.
    if (substitute.mhAnim.GetObject()) {
        *animation = substitute.mhAnim;
        return true;
    }
    Chore* chore = substitute.mhChore.GetObject();
    MetaClassDescription* type = GetMetaClassDescription<Chore>();
    const MetaOperation add = type->FindOperation(::MetaOperation_AddToPlaybackController);
    if (!chore || !add) return false;
    ChoreResourceContext forwarded = *context;
    forwarded.mpController = voice;
    add(chore, type, nullptr, &forwarded);
    animation->Clear();
    return true;
}

// Starts a line on the request's controller: priority and length first, then the voice controller,
// subtitle, mouth and voice. An unusable request or unknown line is refused before the controller
// is touched. The record found in the database, not the object passed in, supplies what is shown
// and played.
int32_t AddToPlaybackController(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    LinePlayRequest read;
    const LinePlayRequest* request = nullptr;
    // With a reader hook, userData is in the hook's own format and is translated into the local
    // request; without one it must already be a LinePlayRequest.
    if (gHooks.mpReadRequest) {
        if (userData && gHooks.mpReadRequest(userData, &read)) request = &read;
    } else {
        request = static_cast<const LinePlayRequest*>(userData);
    }
    auto* self = static_cast<LanguageRes*>(object);
    if (!request || !self || !request->mbHasAgentInstance || !request->mpController ||
        request->mBlockCount <= 0)
        return eMetaOp_Invalid;
    const Ptr<PlaybackController> line = request->mpController;
    LanguageDB* database = nullptr;
    // Aliases are followed only when the object passed in has one.
    LanguageRes* record = LanguageDB::FindLanguageRes(self->mID, &database, self->mIDAlias != 0);
    if (!record) return eMetaOp_Invalid;

    line->SetPriority(kLinePriority);
    const bool tail = DialogServices::IsLipSyncTailOn();
    // Recovers the spoken part from the full length: 5.0 seconds with a lead-in of 0 and a tail of
    // 0.2 leaves 4.8.
    float lineLength = line->GetLength();
    if (tail) lineLength -= LanguageRes::GetVoiceLeadIn() + DialogServices::GetLipSyncTail();

    // Without the tail, the line and its voice share one controller. With it, the voice gets a
    // child of the shorter length, so that the line can run on after the speech ends.
    Ptr<PlaybackController> voice = line;
    if (tail) {
        float keySpan = -1.0f;
        Ptr<PlaybackController> child(new PlaybackController());
        if (gHooks.mpAttachTimeControl && gHooks.mpAttachTimeControl(*request, child.get(), &keySpan)) {
            // A value with keys gives the length, 0 for a single key.
            if (keySpan >= 0.0f) lineLength = keySpan;
        } else {
            line->SyncTimeToParent();
        }
        ConfigureChild(child, line.get(), lineLength, request->mTrackName);
        if (gHooks.mpAttachContributionControl) gHooks.mpAttachContributionControl(*request, child.get());
        voice = child;
    }
    line->SetFlags(PlaybackController::eVoice);

    // The subtitle belongs to the voice's controller, which is the shorter child when the tail is
    // on. The database goes along because it determines the language shown.
    TagRunAndAddSubtitle(*request, voice.get(), false, [&](Subtitle& subtitle) {
        subtitle.DisplayLanguageRes(voice, Handle<LanguageRes>(record->mResName), database);
    });

    Agent* agent = request->mpAgent;
    // Without an agent there is no one to speak: the subtitle alone counts as success.
    if (!agent) return eMetaOp_Succeed;

    if (!(request->mTrackFlags & (eTrackNoMouth | eTrackNoLipSync))) {
        Handle<Animation> lipsync = record->GetLipsyncAnimationHandle();
        bool exists = lipsync.GetObject() != nullptr;
        bool substitute = false;
        // A substitute is sought only when the line's own animation is absent and the track has
        // exactly one block.
        if (!exists && request->mBlockCount == 1 && gHooks.mpFindMouthSubstitute) {
            Handle<Animation> found;
            // A substitute chore answers true with an empty handle. It is already running under
            // the voice, so exists stays false and no animation is started on top of it.
            if (gHooks.mpFindMouthSubstitute(*request, voice.get(), &found) && found.GetObject()) {
                lipsync = found;
                exists = substitute = true;
            }
        }
        // An agent with a talk animation takes the plain animation route even while the lip-sync
        // module is on.
        const bool walker = gHooks.mpHasTalkAnimation && gHooks.mpHasTalkAnimation(agent);
        if (gHooks.mpIsLipSyncModuleOn && gHooks.mpIsLipSyncModuleOn() && !walker) {
            if (exists && gHooks.mpHasLipSyncModule && gHooks.mpHasLipSyncModule(agent) &&
                gHooks.mpStartLipSync) {
                Ptr<PlaybackController> lipController;
                // The line's own lip sync gets a separate child of the spoken length when the tail
                // is on. A substitute does not: it runs on the voice's controller, as does all lip
                // sync when the tail is off.
                if (tail && !substitute) {
                    lipController = Ptr<PlaybackController>(new PlaybackController());
                    ConfigureChild(lipController, line.get(), lineLength, request->mTrackName);
                }
                gHooks.mpStartLipSync(*request, lipsync, line.get(),
                                      lipController ? lipController.get() : voice.get(),
                                      lipController ? lipController.get() : line.get());
            }
        } else {
            if (exists && gHooks.mpPlayAnimation) gHooks.mpPlayAnimation(*request, voice.get(), lipsync);
            if (gHooks.mpPlayTalkProperty) gHooks.mpPlayTalkProperty(*request, voice.get());
        }
    }

    // The silent flag stops only the sound; the mouth step above has already run for such a line.
    if (!record->mFlags.Test(LanguageRes::eIsSilent)) {
        // The speaker's event has first claim. The wave is played only when there is no event hook
        // or the hook declines, and a line without a wave is simply shown.
        if (!(gHooks.mpPlayVoiceEvent && gHooks.mpPlayVoiceEvent(*request, *record, voice.get()))) {
            Handle<SoundData> sound = record->GetVoiceDataHandle(true);
            if (sound.GetObject() && gHooks.mpPlaySound) gHooks.mpPlaySound(*request, voice.get(), sound);
        }
    }
    return eMetaOp_Succeed;
}

namespace {

// The line's animation handed to the animation type's own playback on the
// track's request, as the chore would start an animation track.
void PlayLegacyAnimation(const LinePlayRequest& request, PlaybackController* controller,
                         const Handle<Animation>& animation) {
    Animation* loaded = animation.GetObject();
    if (!loaded) return;
    MetaClassDescription* type = GetMetaClassDescription<Animation>();
    const MetaOperation add = type->FindOperation(::MetaOperation_AddToPlaybackController);
    if (const auto* context = static_cast<const ChoreResourceContext*>(request.mpChoreRequest)) {
        // Inside a chore there is no fallback to the animation hook: without the operation,
        // nothing plays.
        if (!add) return;
        ChoreResourceContext forwarded = *context;
        forwarded.mpController = controller;
        add(loaded, type, nullptr, &forwarded);
    } else if (gHooks.mpPlayAnimation) {
        gHooks.mpPlayAnimation(request, controller, animation);
    }
}

}  // namespace

// The older kind of line needs no database lookup, because the object passed in is the record
// itself. Subtitle, mouth and voice share the line's controller, with no child for a tail, and the
// block count is not tested.
int32_t AddLegacyLineToPlaybackController(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData) {
    LinePlayRequest read;
    const LinePlayRequest* request = nullptr;
    if (gHooks.mpReadRequest) {
        if (userData && gHooks.mpReadRequest(userData, &read)) request = &read;
    } else {
        request = static_cast<const LinePlayRequest*>(userData);
    }
    auto* record = static_cast<LanguageResource*>(object);
    if (!request || !record || !request->mbHasAgentInstance || !request->mpController) return eMetaOp_Invalid;
    const Ptr<PlaybackController> line = request->mpController;
    line->SetPriority(kLinePriority);
    line->SetFlags(PlaybackController::eVoice);

    // The subtitle below refers to the record by name, so an unnamed record must get its name
    // first.
    if (record->mResourceName.IsEmpty()) record->UpdateResourceName();
    TagRunAndAddSubtitle(*request, line.get(), true, [&](Subtitle& subtitle) {
        subtitle.DisplayLanguageResource(line, Handle<LanguageResource>(record->mResourceName));
    });

    // Here silence suppresses the mouth animation as well as the voice, unlike in
    // AddToPlaybackController. The subtitle has already been attached, so a silent line is still
    // shown.
    const bool silent = record->mFlags.Test(LanguageResource::eIsSilent);
    if (!(request->mTrackFlags & (eTrackNoMouth | eTrackNoLipSync)) && !silent)
        PlayLegacyAnimation(*request, line.get(), record->GetAnimationHandle());
    if (!silent) {
        const Handle<SoundData> voice = record->GetVoiceDataHandle();
        if (voice.GetObject() && gHooks.mpPlaySound) gHooks.mpPlaySound(*request, line.get(), voice);
    }
    return eMetaOp_Succeed;
}

}  // namespace LinePlayback

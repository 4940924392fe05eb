// Sounds played as chore tracks: a track whose resource is sound data, an
// event or a snapshot starts a playback scheduler when the chore starts it
// (MetaOperation_AddToPlaybackController, handed the ChoreResourceContext).
// The scheduler plays the sound while the chore's controller is inside one
// of the track's blocks, at the track controller's contribution (its own
// times the chore's), and stops it with the track's controller.
#include <cstring>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"

namespace {

using Impl = SoundSystem::Implementation;

// A dialog line's track plays its sound as a voice line.
bool IsVoiceLine(const ChoreResource& track) {
    const MetaClassDescription* type = track.mhObject.GetTypeDescription();
    return type && type->mTypeName && std::strcmp(type->mTypeName, "class LanguageRes") == 0;
}

// The play request of the track's sound: the asset, the track's property
// set, the agent the track plays on, the track's controller and the
// controller that drives it (the chore's, in whose time the blocks lie), and
// one window per block.
Impl::ExtendedRequest TrackRequest(const ChoreResourceContext& context, HandleObjectInfo* info) {
    Impl::ExtendedRequest extended;
    SoundSystem::PlayRequest& request = extended.mRequest;
    request.mAsset.SetResource(info);
    // The set's own entry: a handle that finds nothing once the chore is gone.
    request.mhSoundProperties = context.mpResource->mResourceProperties.GetHandleToSelf();
    if (context.mpAgentInst) request.mpAgent = WeakPtr<Agent>(context.mpAgentInst->GetAgent());
    const ChoreResource& resource = *context.mpResource;
    request.mbLanguageTracks = IsVoiceLine(resource);
    // With the lip-sync tail on, a line plays its voice under a controller
    // of its own below the line's: the chore's is one step further up.
    const bool tail = request.mbLanguageTracks && ChoreResource::GetLipSyncLeadSettings().mbEnabled[1];
    PlaybackController* track = context.mpController;
    request.mpController = Ptr<PlaybackController>(track);
    PlaybackController* chore = track->GetParent();
    if (tail && chore && chore->GetParent()) chore = chore->GetParent();
    request.mpDrivingController = Ptr<PlaybackController>(chore ? chore : track);
    request.mpChoreResource = context.mpResource;
    request.mpChoreAgentInst = context.mpAgentInst;
    // A voice line's windows leave out the lip-sync lead-in and lead-out.
    const float leadIn = request.mbLanguageTracks ? resource.GetLanguageLeadIn() : 0.0f;
    const float leadOut = request.mbLanguageTracks ? resource.GetLanguageLeadOut() : 0.0f;
    for (int32_t i = 0; i < resource.mBlocks.GetSize(); ++i) {
        const ChoreResource::Block& block = resource.mBlocks[i];
        extended.mWindows.push_back({block.mStartTime + leadIn, block.mEndTime - leadOut});
    }
    return extended;
}

// The scheduler of the request and, unless the request asks for none, its
// holder on the track's controller; -1 without a working sound system.
int32_t ScheduleRequest(const Impl::ExtendedRequest& request) {
    SoundSystem* system = SoundSystem::Get();
    Impl* impl = system ? system->GetImplementation() : nullptr;
    if (!impl || impl->mbAudioStartFailed) return -1;
    const int32_t id = impl->CreateScheduler(request);
    if (!request.mRequest.mbNoChannelHolder)
        SoundSystem::AttachChannelHolder(request.mRequest.mpController.get(), id);
    return id;
}

const ChoreResourceContext* ReadContext(void* userData, const char* what) {
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    if (context && context->mpResource && context->mpController) return context;
    EngineLog("sound", "a chore track's %s came without its track or controller: it plays nothing", what);
    return nullptr;
}

SoundVoiceLine::Reader gVoiceLineReader = nullptr;

// An event's track: a snapshot stops when the chore leaves its block while
// paused; an event of a voice line plays that line (its voice data and id)
// and follows the line's language tracks.
template <class Event>
int32_t AddEvent(void* object, void* userData, bool isSnapshot) {
    auto* event = static_cast<Event*>(object);
    const ChoreResourceContext* context = ReadContext(userData, "event");
    if (!event || !context) return eMetaOp_Invalid;
    Impl::ExtendedRequest request = TrackRequest(*context, event->mpCacheInfo);
    request.mbStopWhenPaused = isSnapshot;
    if (isSnapshot) {
        request.mRequest.mbLanguageTracks = false;
    } else if (request.mRequest.mbLanguageTracks && gVoiceLineReader) {
        SoundVoiceLine::Facts facts;
        if (gVoiceLineReader(context->mpResource->mhObject, &facts)) {
            request.mRequest.mVoiceDataName = facts.mVoiceDataName;
            request.mRequest.mVoiceLineId = facts.mLineId;
        }
    }
    ScheduleRequest(request);
    return eMetaOp_Succeed;
}

}  // namespace

void SoundVoiceLine::SetReader(Reader reader) { gVoiceLineReader = reader; }
SoundVoiceLine::Reader SoundVoiceLine::GetReader() { return gVoiceLineReader; }

int32_t SoundData::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                         MetaMemberDescription*, void* userData) {
    auto* sound = static_cast<SoundData*>(object);
    const ChoreResourceContext* context = ReadContext(userData, "sound");
    if (!sound || !context) return eMetaOp_Invalid;
    const Ptr<PlaybackController> track(context->mpController);
    // A long track streams its sound; a short one plays it from memory.
    sound->SetStream(track->GetLength() > 10.0f);
    Impl::ExtendedRequest request = TrackRequest(*context, sound->mpCacheInfo);
    if (request.mRequest.mbLanguageTracks) {
        Agent* agent = request.mRequest.mpAgent.Get();
        if (SoundSystem::IsStudioMode())
            request.mRequest.mBus = Symbol("/Voice");
        else if (agent)
            request.mRequest.mBus = agent->GetNameSymbol();
    }
    // Soonest needed now, on the object cache's clock.
    const ObjCacheMgr* cache = ObjCacheMgr::Get();
    sound->Preload(cache ? cache->GetClock() : 0.0f);
    ScheduleRequest(request);
    return eMetaOp_Succeed;
}

int32_t SoundEventData::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* userData) {
    return AddEvent<SoundEventData>(object, userData, /*isSnapshot=*/false);
}

int32_t SoundEventSnapshotData::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription*,
                                                                      MetaMemberDescription*, void* userData) {
    return AddEvent<SoundEventSnapshotData>(object, userData, /*isSnapshot=*/true);
}

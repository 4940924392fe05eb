// Stream play: a scheduler and channel record for a PCM source, the stream
// channel's creation on queue A; and voice data as such a source.
#include "gameengine/sound/system/soundstream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/sound/audiothread/audiomessagequeue.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "gameengine/sound/resources/voicedata.h"

using namespace SoundSystemInternal;
using Impl = SoundSystem::Implementation;

namespace {

// Owned by the stream channel once it exists: released through the
// description's release function.
struct VoiceStream {
    // Filled once by the decoder before the stream is handed over; after that ReadVoice just reads
    // it.
    std::vector<int16_t> mSamples;
    // Counted in samples, not bytes. ReadVoice never moves it past the end of mSamples.
    std::atomic<uint64_t> mPosition{0};  // samples given out
};

// Specified with no engine user named: the voice stream of PlayVoiceData.
void ReadVoice(void* context, void* destination, uint32_t bytes) {
    // Copies what is left and fills the rest of the request with zeros. With 10 samples, 8 given
    // out and 8 bytes asked for, wanted is 4 and left is 2: 4 bytes are copied, 4 are zeroed, and
    // the position becomes 10. Later calls then give pure silence.
    auto* stream = static_cast<VoiceStream*>(context);
    auto* out = static_cast<uint8_t*>(destination);
    const uint64_t at = stream->mPosition.load(std::memory_order_relaxed);
    const uint64_t wanted = bytes / sizeof(int16_t);
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // count if the position were past the end.
    const uint64_t left = at < stream->mSamples.size() ? stream->mSamples.size() - at : 0;
    const uint64_t given = std::min(wanted, left);
    if (given) std::memcpy(out, stream->mSamples.data() + at, given * sizeof(int16_t));
    // Also covers the odd last byte when the byte count is not a multiple of the sample size.
    std::memset(out + given * sizeof(int16_t), 0, bytes - given * sizeof(int16_t));
    stream->mPosition.store(at + given, std::memory_order_relaxed);
}

// Specified with no engine user named: the voice stream of PlayVoiceData.
void ReleaseVoice(void* context) { delete static_cast<VoiceStream*>(context); }

// Specified with no engine user named: PlayStream's release of a description it does not play.
void Release(const SoundSystem::StreamDescription& stream) {
    if (stream.mpRelease) stream.mpRelease(stream.mpReleaseContext);
}

}  // namespace

// Takes over the description in every case: either the channel releases it later or a failing path
// here does, so the caller must not release it again. The returned record lives in the channel map
// and is gone once Update erases it.
MainThread::ChannelRecord* SoundSystem::PlayStream(const StreamDescription& stream) {
    SoundSystem* system = Get();
    if (!system || !system->mpImpl || system->mpImpl->mbAudioStartFailed) {
        Release(stream);
        return nullptr;
    }
    Impl& impl = *system->mpImpl;
    // Scheduler and channel draw from the same counter, so their ids differ: with the counter at 7
    // the scheduler gets 7 and the channel 8.
    const int32_t schedulerId = impl.mCount++;
    MainThread::PlaybackScheduler& scheduler = impl.mSchedulers[schedulerId];
    scheduler.mId = schedulerId;
    scheduler.mpImpl = &impl;
    scheduler.mbStartAtOnce = true;
    scheduler.mpInstance = Ptr<MainThread::SoundInstance>(new MainThread::SoundInstance());
    Ptr<PlaybackController> controller(new PlaybackController());
    scheduler.mpInstance->mRequest.mpController = controller;
    scheduler.mpInstance->mRequest.mpDrivingController = controller;

    const int32_t channelId = impl.mCount++;
    MainThread::ChannelRecord& record = impl.mChannels[channelId];
    record.mParams.mChannelId = channelId;
    record.mParams.mbKeepUpdating = true;
    record.mParams.mbReportStart = true;
    // Scheduler and record share one sound instance, and through it the controller that the caller
    // uses to start the stream.
    record.mpInstance = scheduler.mpInstance;
    scheduler.mWindowChannels[0] = channelId;

    controller->SetLength(1.23f);
    controller->SetFlags(PlaybackController::eLooping);
    // The controller ends up playing but paused, and the record's flags say the same. The stream
    // stays quiet until the caller calls Play on the controller.
    controller->Play();
    controller->Pause();
    record.mParams.mbLooping = true;
    record.mParams.mbPaused = true;

    CreateStreamChannelMsg msg;
    msg.mChannelId = channelId;
    // The message takes the parameters as they stand now, so the looping and paused flags have to
    // be set before this.
    msg.mParams = record.mParams;
    msg.mpRead = stream.mpRead;
    msg.mpRelease = stream.mpRelease;
    msg.mpReadContext = stream.mpReadContext;
    msg.mpReleaseContext = stream.mpReleaseContext;
    msg.mChannels = stream.mChannels;
    msg.mSampleRate = stream.mSampleRate;
    msg.mDecodeBufferSize = stream.mDecodeBufferSize;
    msg.mBufferLength = stream.mBufferLength;
    msg.mFormat = stream.mFormat;
    AudioMessageBuffer* buffer = system->mpThread->GetQueueA().GetWriteBuffer();
    // A stream whose channel is never made gives its producer back now: no
    // channel will release it.
    if (buffer->used + 200 > buffer->capacity ||
        !PushMessage(buffer, AudioMessageKey::kCreateStreamChannel, msg)) {
        SoundLog("sound system: no room for a stream channel; the stream is dropped");
        Release(stream);
        // Both map entries made above are taken out again, so no record stays behind for a channel
        // that will not exist.
        impl.mChannels.erase(channelId);
        impl.mSchedulers.erase(schedulerId);
        return nullptr;
    }
    return &record;
}

namespace SoundSystemInternal::MainThread {

bool MakeVoiceDataStream(const VoiceData& voice, const Blowfish* cipher,
                         SoundSystem::StreamDescription& out) {
    if (voice.mSampleRate <= 0) return false;
    VoiceDataDecoder decoder(voice, cipher);
    if (!decoder.IsOpen()) return false;
    // Owned by this function until the decode succeeds; from then on the description carries it,
    // and its release function deletes it.
    auto* stream = new VoiceStream();
    if (!decoder.DecodeAll(stream->mSamples)) {
        delete stream;
        return false;
    }
    // Starts from defaults, so both buffer sizes stay 0 whatever the caller's description held
    // before.
    out = SoundSystem::StreamDescription();
    out.mpRead = &ReadVoice;
    out.mpRelease = &ReleaseVoice;
    out.mpReadContext = stream;
    out.mpReleaseContext = stream;
    out.mChannels = 1;
    out.mSampleRate = voice.mSampleRate;
    out.mFormat = 2;  // 16-bit PCM
    return true;
}

int32_t PlayVoiceData(const VoiceData& voice, const Blowfish* cipher) {
    SoundSystem::StreamDescription stream;
    if (!MakeVoiceDataStream(voice, cipher, stream)) {
        SoundLog("sound system: a voice record did not decode; it does not play");
        return -1;
    }
    ChannelRecord* record = SoundSystem::PlayStream(stream);
    if (!record) return -1;
    // PlayStream leaves the controller paused; this starts the voice.
    if (record->mpInstance && record->mpInstance->mRequest.mpController)
        record->mpInstance->mRequest.mpController->Play();
    // This is the id of the channel record, not that of the scheduler made alongside it.
    return record->mParams.mChannelId;
}

}  // namespace SoundSystemInternal::MainThread

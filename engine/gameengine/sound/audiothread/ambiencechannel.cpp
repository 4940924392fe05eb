// The ambience channel's schedule: per event of its definition a timer, a
// chance test when it runs out, then either a silence or a play (a new event
// channel, or a glide of the playing one to a new volume) with random values
// for the event's parameters. Every draw comes from the audio thread's
// generator, in the order the decisions below take them.
#include "gameengine/sound/audiothread/ambiencechannel.h"

#include <new>

#include "gameengine/core/math/random.h"

namespace SoundSystemInternal {

namespace {

// 100 / 2^32: a draw as a percentage.
constexpr float kPercentPerDraw = 2.3283064e-8f;

// The multiplier is a power-of-two fraction, so a draw of 2^30 gives 25 and one of 2^31 gives 50.
// The largest draws round up to 2^32 as floats and give exactly 100, never more, so a chance of
// 100 passes the test in Decide on every draw.
float DrawPercent(Random& random) { return float(random.NextUInt()) * kPercentPerDraw; }

float Draw(const TRange<float>& range, Random& random) {
    return RandomRangeSampleWith(range.min, range.max, random);
}

}  // namespace

AudioThread::AmbienceChannel::AmbienceChannel(AudioThread& owner, int32_t serial, const ChannelParams& params,
                                              Symbol name, SoundAmbience::AmbienceDefinition* definition)
    : Channel(owner, serial, eChannelKind_Ambience, params, name), mpDefinition(definition) {
    // Decide copies mParams into each event channel request, so the events it starts carry the
    // looping flag too.
    mParams.mbLooping = true;
}

// Slots hold serials, not references, so destroying this object does not by itself end the events
// it started; they have to be asked to stop here. Once the owner is stopping, its channels are
// left alone.
AudioThread::AmbienceChannel::~AmbienceChannel() {
    if (!mOwner.IsStopping()) StopEventsSoftly();
}

void AudioThread::AmbienceChannel::Install() { AudioThread::SetAmbienceChannelFactory(&Make); }

Ptr<AudioThread::Channel> AudioThread::AmbienceChannel::Make(AudioThread& owner, int32_t serial,
                                                             const CreateAmbienceChannelMsg& msg) {
    // The definition travels as a void pointer, so the sender must have stored exactly this type;
    // nothing checks it here.
    auto* definition = static_cast<SoundAmbience::AmbienceDefinition*>(msg.mpDefinition);
    return Ptr<Channel>(new AmbienceChannel(owner, serial, msg.mParams, msg.mName, definition));
}

// Going through the serial each time means that a channel the audio thread has dropped comes back
// as null instead of as a dangling pointer. Callers must test the result.
AudioThread::Channel* AudioThread::AmbienceChannel::FindEventChannel(const Slot& slot) {
    return slot.mEventSerial >= 0 ? mOwner.FindChannelBySerial(slot.mEventSerial) : nullptr;
}

void AudioThread::AmbienceChannel::StopSoftly(Channel* channel) {
    // The stop request of the channel itself: a playing event gets its soft
    // stop, one that has not started never starts.
    channel->RequestStop();
}

void AudioThread::AmbienceChannel::StopEventsSoftly() {
    for (const Slot& slot : mSlots)
        if (Channel* event = FindEventChannel(slot)) StopSoftly(event);
}

// The slots keep their serials and timers, so IsPlaying can still follow the events while they
// fade out.
void AudioThread::AmbienceChannel::Stop(bool immediate) {
    for (const Slot& slot : mSlots) {
        Channel* event = FindEventChannel(slot);
        if (!event) continue;
        if (immediate)
            event->Stop(true);
        else
            StopSoftly(event);
    }
}

// The clone gets its own copy of the definition and no slots, because a slot's mpContext points
// into the definition of the channel that made it. Its own Start builds them. It is registered
// under a new serial with -1 for the game id.
Ptr<AudioThread::Channel> AudioThread::AmbienceChannel::Clone() {
    SoundAmbience::AmbienceDefinition* copy =
        mpDefinition ? SoundAmbience::AmbienceDefinition::CreateCopy(*mpDefinition) : nullptr;
    const int32_t serial = mOwner.NextChannelSerial();
    Ptr<Channel> clone(new AmbienceChannel(mOwner, serial, mParams, mName, copy));
    mOwner.RegisterChannel(clone, serial, -1);
    return clone;
}

bool AudioThread::AmbienceChannel::Start(float) {
    if (!mpDefinition) return true;
    for (const SoundAmbience::EventContext& context : mpDefinition->mEvents) {
        // A second Start adds no second slot for a context that has one, so running timers and
        // playing events are kept.
        bool scheduled = false;
        for (const Slot& slot : mSlots)
            scheduled = scheduled || slot.mpContext == &context;
        if (!scheduled) {
            Slot slot;
            // This points into the vector held by the definition, so mEvents must not change while
            // slots exist. The new slot's timer is 0, so its first decision falls on the next
            // unpaused Update.
            slot.mpContext = &context;
            mSlots.push_back(slot);
        }
    }
    return true;
}

void AudioThread::AmbienceChannel::Release() {
    if (!mOwner.IsStopping()) StopEventsSoftly();
}

void AudioThread::AmbienceChannel::Update(float seconds) {
    if (mParams.mbPaused) return;
    for (Slot& slot : mSlots) {
        slot.mfTimer -= seconds;
        // Decide sets a new time instead of adding to the old one, so an overshoot is not carried
        // over: a timer at 0.01 and a tick of 0.03 leave -0.02, and a draw of 5 then makes it 5,
        // not 4.98. A slot decides at most once per tick.
        if (slot.mfTimer > 0.0f) continue;
        Decide(slot);
    }
}

void AudioThread::AmbienceChannel::Decide(Slot& slot) {
    Random& random = mOwner.GetRandom();
    const SoundAmbience::EventContext& context = *slot.mpContext;
    Channel* event = nullptr;
    // An event channel that is no longer active is neither reused nor stopped; event stays null,
    // and a play then starts a new channel.
    if (Channel* found = FindEventChannel(slot)) {
        if (found->GetKind() != eChannelKind_Event)
            StopSoftly(found);
        else if (found->IsActive())
            event = found;
    }
    // With a chance of 30, a draw of 25 plays and a draw of 50 falls silent.
    if (DrawPercent(random) > context.mPlayChance) {
        if (event) StopSoftly(event);
        // Forgetting the serial makes the next play start a new channel instead of picking up the
        // one that is fading out.
        slot.mEventSerial = -1;
        slot.mfTimer = Draw(context.mSilentTimeRange, random);
        return;
    }
    slot.mfVolume = Draw(context.mVolumeRangedB, random);
    float fadeTime = 0.0f;
    if (event) {
        fadeTime = Draw(context.mVolumeFadeTimeRange, random);
    } else if (mbStopRequested) {
        // After a stop request no new event may start, but the timer is still drawn so that the
        // slot does not decide again on every tick.
        slot.mfTimer = Draw(context.mPlayTimeRange, random);
        return;
    } else {
        // The event channel answers nothing to the main thread: no game id.
        CreateEventChannelMsg request;
        request.mChannelId = -1;
        request.mEventName = context.mEventname.mEventGuid;
        request.mParams = mParams;
        request.mParams.mChannelId = -1;
        request.mKind = 0;
        const int32_t serial = mOwner.NextChannelSerial();
        mOwner.RegisterChannel(mOwner.MakeEventChannel(serial, request), serial, -1);
        slot.mEventSerial = serial;
        // The channel is looked up again and its kind checked because the cast to EventChannel
        // below is valid for that kind only.
        event = mOwner.FindChannelBySerial(serial);
        if (event && event->GetKind() != eChannelKind_Event) {
            StopSoftly(event);
            event = nullptr;
        }
        // The old fade id belonged to the previous channel and means nothing on the new one.
        slot.mFadeId = -1;
    }
    if (event) {
        slot.mFadeId = event->AddFade(slot.mFadeId, slot.mfVolume, fadeTime);
        auto* played = static_cast<EventChannel*>(event);
        audio::studio::EventDescription description = played->GetDescription();
        int count = 0;
        if (description.isValid() && description.getParameterCount(&count) == audio::kOk) {
            for (int i = 0; i < count; ++i) {
                audio::studio::ParameterDescription parameter;
                // A skipped parameter takes no draw, so the length of the random sequence depends
                // on the event's parameters. The rest are drawn anew on each play decision, also
                // when the event only glides.
                if (description.getParameterByIndex(i, &parameter) != audio::kOk ||
                    !IsRandomizableParameter(parameter))
                    continue;
                played->SetParameter(Symbol(parameter.name),
                                     RandomRangeSampleWith(parameter.minimum, parameter.maximum, random));
            }
        }
    }
    slot.mfTimer = Draw(context.mPlayTimeRange, random);
}

void AudioThread::AmbienceChannel::SetVolume(float gain) {
    for (const Slot& slot : mSlots)
        if (Channel* event = FindEventChannel(slot)) event->SetBaseVolume(gain);
}

void AudioThread::AmbienceChannel::SetPaused(bool paused) {
    for (const Slot& slot : mSlots)
        if (Channel* event = FindEventChannel(slot)) event->SetUserPaused(paused);
}

bool AudioThread::AmbienceChannel::IsPlaying() {
    // A running ambience counts as playing even while all its slots are silent. After a stop it
    // does so until the last event has ended.
    if (!IsStoppingOrFinished()) return true;
    for (const Slot& slot : mSlots) {
        Channel* event = FindEventChannel(slot);
        if (event && !event->IsFinished() && event->IsPlaying()) return true;
    }
    return false;
}

}  // namespace SoundSystemInternal

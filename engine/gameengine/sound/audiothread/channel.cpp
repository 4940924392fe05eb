// Channels: the state machine, fades and stop rules of every channel, and
// the event and snapshot channels.
#include "gameengine/sound/audiothread/channel.h"

#include <cmath>
#include <new>

#include "gameengine/sound/common/soundengine.h"
#include "platform/os/time.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

namespace {

// Drives each sound on the audio thread through a state machine. UpdateState takes a channel from
// Created through Pending, with a detour to Loading when data is not ready, on to Playing,
// Stopping and Finished; Suspended parks a channel that can go back to Pending. Virtual hooks such
// as Start, Stop and IsPlaying supply the sound, and event and snapshot channels answer them with
// studio instances. A stop request leaves a flag that the next update acts on. Middleware
// callbacks reach a channel through a holder guarded by two locks.
constexpr Symbol kTrue("true");
os::CriticalSection* gEventCallbackLock = nullptr;
std::atomic<int32_t> gFadeCounter{0};

}  // namespace

os::CriticalSection* GetEventCallbackLock() { return gEventCallbackLock; }
void CreateEventCallbackLock() {
    os::CriticalSection* previous = gEventCallbackLock;
    gEventCallbackLock = new os::CriticalSection(4000);
    delete previous;
}
// Once the pointer is null, OnEventCallback returns early and FreeHolder deletes without locking.
// Call this only when no callback can still be running, since a callback holds the lock while it
// works.
void DeleteEventCallbackLock() {
    delete gEventCallbackLock;
    gEventCallbackLock = nullptr;
}

// Interpolates linearly in decibels: a fade from 0 to -20 over 2 s gives -5 after 0.5 s. A zero
// duration, as in a default fade, returns the target and avoids a division by zero.
float ChannelFade::Current() const {
    if (std::fabs(mfDuration) <= 1e-6f) return mfTo;
    return mfFrom + (mfTo - mfFrom) * mfElapsed / mfDuration;
}

void PtrModifyRefCount(AudioThread::Channel* channel, int delta) {
    // fetch_add returns the count before the change, so adding delta gives the new count. Only the
    // caller that brings it to zero deletes the channel.
    if (channel->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete channel;
}

// The update stamp is copied from the position stamp, so mPositionStamp must stay declared before
// mUpdateStamp in the class.
AudioThread::Channel::Channel(AudioThread& owner, int32_t serial, int32_t kind, const ChannelParams& params,
                              Symbol name)
    : mSerial(serial),
      mKind(kind),
      mParams(params),
      mName(name),
      mPositionStamp(os::QueryPerformanceCounter()),
      mUpdateStamp(mPositionStamp),
      mOwner(owner) {}

AudioThread::Channel::~Channel() = default;

void AudioThread::Channel::Stop(bool) {}
float AudioThread::Channel::GetTimelinePosition() { return 0.0f; }
float AudioThread::Channel::GetLength() { return 0.0f; }
bool AudioThread::Channel::IsLooping() { return false; }
bool AudioThread::Channel::CanStartAtOffset() { return true; }
bool AudioThread::Channel::IsEventUnloaded() { return false; }
void AudioThread::Channel::SetUserLanguage() {}
void AudioThread::Channel::Unsuspend() { mbSuspended = false; }
// The base reports failure, so a channel type must override this or UpdateState will never get as
// far as Start.
bool AudioThread::Channel::HasFailed() { return true; }
void AudioThread::Channel::BeginLoad() {}
bool AudioThread::Channel::IsReady() { return true; }
bool AudioThread::Channel::Start(float) { return true; }
void AudioThread::Channel::PollLoad() {}
bool AudioThread::Channel::IsLoading() { return mbSuspended; }
void AudioThread::Channel::Release() {}
bool AudioThread::Channel::IgnoresPlayerOrigin() { return false; }
void AudioThread::Channel::Update(float) {}
void AudioThread::Channel::Set3DAttributes(const Vector3&) {}
void AudioThread::Channel::SetVolume(float) {}
void AudioThread::Channel::SetPaused(bool) {}
void AudioThread::Channel::SetParameter(Symbol, float) {}
void AudioThread::Channel::SetTimelinePosition(float) {}
bool AudioThread::Channel::IsPlaying() { return false; }

void AudioThread::Channel::Suspend() {
    // Written directly because the SetState table has no step from Playing to Suspended. A channel
    // already stopping or finished keeps its state.
    if (IsActive()) mState = eChannelState_Suspended;
    mParams.mfStartOffset = GetTimelinePosition();
    mbSuspended = true;
}

// A looping channel waits out a middleware release; a one-shot is held only by its own suspend
// flag.
bool AudioThread::Channel::IsHeld() const {
    return (mOwner.IsMiddlewareReleased() && mParams.mbLooping) || mbSuspended;
}

float AudioThread::Channel::SecondsSince(int64_t stamp) {
    // The stamps are subtracted as integers before the conversion, so large counter values cost no
    // precision.
    return float(double(os::QueryPerformanceCounter() - stamp) / double(os::QueryPerformanceFrequency()));
}

void AudioThread::Channel::SetStartOffset(float seconds) {
    mParams.mfStartOffset = seconds;
    CanStartAtOffset();
}

// Applies a step only if the table allows it and otherwise silently keeps the current state, so
// callers can't assume that the change happened.
void AudioThread::Channel::SetState(ChannelState next) {
    // Indexed by the current state's enum value, with one bit per permitted next state, so row
    // order must follow ChannelState. Row 3, Playing, permits only Stopping; row 5, Finished,
    // permits nothing.
    static constexpr uint8_t kAllowed[7] = {
        1u << eChannelState_Pending,
        (1u << eChannelState_Loading) | (1u << eChannelState_Playing) | (1u << eChannelState_Stopping) |
            (1u << eChannelState_Suspended),
        (1u << eChannelState_Pending) | (1u << eChannelState_Stopping),
        1u << eChannelState_Stopping,
        1u << eChannelState_Finished,
        0,
        (1u << eChannelState_Pending) | (1u << eChannelState_Stopping),
    };
    if (mState >= 0 && mState < 7 && (kAllowed[mState] & (1u << next))) mState = next;
}

void AudioThread::Channel::PostStarted(bool started) {
    if (!mParams.mbReportStart) return;
    ChannelReportMsg report;
    report.mChannelId = mParams.mChannelId;
    report.mbFlag = started ? 1 : 0;
    mOwner.PostReturn(AudioMessageKey::kChannelEnded, report);
}

// Handles one state per call: a case that changes the state returns, and the new state is acted on
// at the next call.
void AudioThread::Channel::UpdateState() {
    if (mState > eChannelState_Suspended) {
        Stop(true);
        mState = eChannelState_Stopping;
        return;
    }
    // Created is promoted before the switch, so the first call already runs the Pending checks.
    if (mState == eChannelState_Created) SetState(eChannelState_Pending);
    switch (mState) {
        case eChannelState_Pending: {
            const bool released = mOwner.IsMiddlewareReleased();
            // A one-shot met while the middleware is away ends here. A looping channel goes on to
            // the suspend check below and can start once the middleware is back.
            if (mbStopRequested || (released && !mParams.mbLooping)) {
                SetState(eChannelState_Stopping);
                return;
            }
            if (HasFailed()) {
                PostStarted(false);
                SetState(eChannelState_Stopping);
                return;
            }
            if ((released && mParams.mbLooping) || mbSuspended) {
                SetState(eChannelState_Suspended);
                return;
            }
            // Runs on each pass through Pending that gets this far, including the one after
            // Loading, so an override must tolerate repeated calls.
            BeginLoad();
            if (!IsReady()) {
                SetState(eChannelState_Loading);
                return;
            }
            // Minus one means that no seek was chosen; EventChannel::Start seeks only for offsets
            // above zero.
            float offset = -1.0f;
            if (CanStartAtOffset() && mParams.mfStartOffset > 0.0f) {
                // With a 0.5 s tail and a 10 s sound, a start offset of 3 is passed on as 3, an
                // offset of 0.3 leaves -1, and 12 lies past the end, so the channel stops without
                // having started.
                if (mParams.mfStartOffset > mParams.mfTailTime) offset = mParams.mfStartOffset;
                const float length = GetLength();
                if (length > 0.0f && offset > length) {
                    SetState(eChannelState_Stopping);
                    return;
                }
                // A sound no longer than its tail, or an offset of at most 0.1 s, plays from the
                // beginning. The stored offset is cleared too, because Playing adds elapsed time
                // to it.
                if (length <= mParams.mfTailTime || mParams.mfStartOffset <= 0.1f) {
                    mParams.mfStartOffset = 0.0f;
                    offset = 0.0f;
                }
            }
            // A failed Start leaves the channel in Pending, so the next update tries again.
            if (!Start(offset)) return;
            PostStarted(true);
            // Restarting both clocks keeps time spent waiting out of the first fade step and out
            // of the start offset.
            mPositionStamp = mUpdateStamp = os::QueryPerformanceCounter();
            SetState(eChannelState_Playing);
            return;
        }
        case eChannelState_Loading:
            if (HasFailed()) {
                SetState(eChannelState_Stopping);
                return;
            }
            if (mbStopRequested) {
                // A stop request ends a channel that is still loading, without a report.
                SetState(eChannelState_Stopping);
                return;
            }
            PollLoad();
            // Goes back to Pending rather than straight to Playing, so stop, failure and
            // suspension are checked again before Start.
            if (!IsLoading()) SetState(eChannelState_Pending);
            return;
        case eChannelState_Playing: {
            const float dt = SecondsSince(mUpdateStamp);
            mUpdateStamp = os::QueryPerformanceCounter();
            if (AdvanceFades(dt)) SetBaseVolume(mParams.mfVolume);
            Update(dt);
            const bool playing = IsPlaying();
            // Adds the time since the last stamp to a one-shot's start offset, then restamps so
            // that no span counts twice. Paused time stays out because SetUserPaused resets the
            // stamp on resuming.
            if (!IsLooping() && playing && !mParams.mbPaused) {
                mParams.mfStartOffset += SecondsSince(mPositionStamp);
                mPositionStamp = os::QueryPerformanceCounter();
            }
            if (mbStopRequested || !playing) SetState(eChannelState_Stopping);
            return;
        }
        case eChannelState_Stopping: {
            const float dt = SecondsSince(mUpdateStamp);
            mUpdateStamp = os::QueryPerformanceCounter();
            if (AdvanceFades(dt)) SetBaseVolume(mParams.mfVolume);
            Update(dt);
            // Release waits for the sound to end, so an ending begun by a trigger or cue can play
            // out. A channel that never started is not playing and finishes on its first pass
            // here.
            if (!IsPlaying()) {
                Release();
                SetState(eChannelState_Finished);
            }
            return;
        }
        case eChannelState_Suspended: {
            const float dt = SecondsSince(mUpdateStamp);
            mUpdateStamp = os::QueryPerformanceCounter();
            AdvanceFades(dt);
            Update(dt);
            if (mbStopRequested)
                SetState(eChannelState_Stopping);
            else if (!IsHeld())
                SetState(eChannelState_Pending);
            return;
        }
        default:
            return;
    }
}

// Stores the gain without the fades, so reapplying it never compounds them: a base of 0.5 with
// fades at -20 dB sends 0.05 and still stores 0.5.
void AudioThread::Channel::SetBaseVolume(float gain) {
    mParams.mfVolume = gain;
    SetVolume(GetFadeGain() * gain);
}

void AudioThread::Channel::SetUserPaused(bool paused) {
    mParams.mbPaused = paused;
    mPositionStamp = mUpdateStamp = os::QueryPerformanceCounter();
    SetPaused(paused);
}

// Keeps the untransformed position, so ReapplyPosition and Start can put it through
// ListenerTransform afresh.
void AudioThread::Channel::SetPosition(const Vector3& position) {
    mParams.mPosition = position;
    Set3DAttributes(mOwner.ListenerTransform(position, IgnoresPlayerOrigin()));
}

// Retargets a known fade. An unknown id is dropped and replaced by a fresh one, so the caller must
// keep the returned id to reach the fade again.
int32_t AudioThread::Channel::AddFade(int32_t fadeId, float targetDb, float seconds) {
    auto it = mFades.find(fadeId);
    if (it == mFades.end()) {
        fadeId = gFadeCounter.fetch_add(1);
        it = mFades.emplace(fadeId, ChannelFade{}).first;
    }
    ChannelFade& fade = it->second;
    // Starting from the present value avoids a jump: a fade at -5 dB that is redirected to 0 rises
    // from -5. A new fade starts at 0 dB.
    fade.mfFrom = fade.Current();
    fade.mfTo = targetDb;
    fade.mfElapsed = 0.0f;
    // The 1 ms floor leaves elapsed below duration at first, so even an instant fade is noticed by
    // AdvanceFades and its volume gets applied.
    fade.mfDuration = seconds > 0.001f ? seconds : 0.001f;
    return fadeId;
}

bool AudioThread::Channel::AdvanceFades(float seconds) {
    for (auto& [id, fade] : mFades) {
        if (fade.mfElapsed >= fade.mfDuration) continue;
        float elapsed = fade.mfElapsed + seconds;
        // Together with the cap at the duration, this keeps Current between mfFrom and mfTo even
        // for a negative time step.
        if (elapsed < 0.0f) elapsed = 0.0f;
        fade.mfElapsed = elapsed < fade.mfDuration ? elapsed : fade.mfDuration;
        return true;
    }
    return false;
}

// Adding decibels multiplies the gains: fades at -6 and -14 make -20 dB, a gain of 0.1. No fades
// means unity gain.
float AudioThread::Channel::GetFadeGain() const {
    if (mFades.empty()) return 1.0f;
    float db = 0.0f;
    for (const auto& [id, fade] : mFades)
        db += fade.Current();
    return std::pow(10.0f, 0.05f * db);
}

void AudioThread::Channel::RequestStop() {
    // Set before any early return, so a channel that is pending, loading or suspended still ends
    // at a later update.
    mbStopRequested = true;
    const bool askable = mState < eChannelState_Finished || mState == eChannelState_Suspended;
    if (!askable) return;
    if (!IsPlaying()) return;
    // A one-shot in its tail is left to ring out: at 9.7 s of 10 with a 0.5 s tail, 0.3 s remain
    // and Stop is not called. A paused one would not reach its end by itself, so it is stopped.
    if (!IsLooping() && !mParams.mbPaused && GetLength() - GetTimelinePosition() < mParams.mfTailTime) return;
    Stop(false);
}

void AudioThread::Channel::RequestVolume(float gain) {
    // An ignored zero leaves mfVolume untouched as well, so later fade steps still work from the
    // old volume.
    if (std::fabs(gain) <= 0.000001f && !IsLooping() &&
        GetLength() - GetTimelinePosition() < mParams.mfTailTime)
        return;
    SetBaseVolume(gain);
}

// Event channels.

AudioThread::EventChannel::EventChannel(AudioThread& owner, int32_t serial, const ChannelParams& params,
                                        Symbol eventName)
    : Channel(owner, serial, eChannelKind_Event, params, eventName) {
    ResolveDescription();
}

// Covers a channel destroyed before it reached Finished. After an earlier Release the holder and
// the instance are already empty, so the repeat does nothing.
AudioThread::EventChannel::~EventChannel() { Release(); }

// Turns the event name into a GUID and fetches its description. An unknown name or a failed fetch
// leaves the handle invalid and marks the channel failed, which UpdateState reads through
// HasFailed.
void AudioThread::EventChannel::ResolveDescription() {
    // Made while the middleware is away: left unresolved, not failed; Unsuspend resolves it.
    if (mOwner.IsMiddlewareReleased() || !mOwner.GetStudio()) return;
    const GuidEntry* entry = mOwner.FindEventGuid(mName);
    if (entry) mOwner.GetStudio()->getEventByID(&entry->mGuid, &mDescription);
    if (!mDescription.isValid()) mbFailed = true;
}

// Expects a position already put through ListenerTransform. Velocity is zero and orientation a
// fixed pair of perpendicular unit vectors, so only the position varies.
void AudioThread::EventChannel::Apply3D(const Vector3& p) {
    bool is3D = false;
    if (!mInstance.isValid() || mDescription.is3D(&is3D) != kOk || !is3D) return;
    studio::Attributes3D a;
    a.position = {p.x, p.y, p.z};
    a.velocity = {0, 0, 0};
    a.forward = {1, 0, 0};
    a.up = {0, 1, 0};
    mInstance.set3DAttributes(&a);
}

// Brings the instance up to date with what was stored before it existed and starts it last, so it
// is heard with its position, parameters and volume in place.
bool AudioThread::EventChannel::Start(float offset) {
    if (!mInstance.isValid() && mDescription.createInstance(&mInstance) != kOk) return false;
    // The timeline counts whole milliseconds: 2.5 s becomes 2500.
    if (offset > 0.0f) mInstance.setTimelinePosition(int(offset * 1000.0f));
    Apply3D(mOwner.ListenerTransform(mParams.mPosition, IgnoresPlayerOrigin()));
    // SetParameter finds each name already stored and only overwrites its value, so the map being
    // walked gains no entries.
    for (const auto& [name, value] : mParameterValues)
        SetParameter(name, value);
    SetVolume(GetFadeGain() * mParams.mfVolume);
    FreeHolder();
    mpHolder = new (std::nothrow) EventCallbackHolder;
    // The holder is attached before the callback is registered, so a callback can find it. If the
    // allocation fails, the event still plays, without callbacks.
    if (mpHolder) {
        mpHolder->mpChannel = this;
        mInstance.setUserData(mpHolder);
        mInstance.setCallback(&EventChannel::OnEventCallback, studio::kEventCallbackAll);
    }
    mInstance.setPaused(mParams.mbPaused);
    SetUserLanguage();
    mInstance.start();
    return true;
}

// A paused event can't play out an ending, so it is cut at once. Otherwise a stop trigger is tried
// first, then a cue, then an immediate stop. Trigger and cue only ask the event to end; the
// Stopping state waits until it has.
void AudioThread::EventChannel::Stop(bool immediate) {
    if (!mInstance.isValid()) return;
    if (immediate || mParams.mbPaused) {
        mInstance.stop(studio::kStopImmediate);
        return;
    }
    studio::ParameterInstance trigger;
    if (mInstance.getParameter("Stop Trigger", &trigger) == kOk && trigger.isValid()) {
        trigger.setValue(1.0f);
        return;
    }
    bool cue = false;
    if (mDescription.hasCue(&cue) == kOk && cue) {
        mInstance.triggerCue();
        return;
    }
    mInstance.stop(studio::kStopImmediate);
}

void AudioThread::EventChannel::Set3DAttributes(const Vector3& position) { Apply3D(position); }

void AudioThread::EventChannel::SetVolume(float gain) {
    if (mInstance.isValid()) mInstance.setVolume(gain);
}

void AudioThread::EventChannel::SetPaused(bool paused) {
    if (mInstance.isValid()) mInstance.setPaused(paused);
}

// Remembers the value even without an instance, so that Start can apply it later. On a live
// instance the name is matched against game-controlled parameters only; a name with no match is
// kept but changes nothing.
void AudioThread::EventChannel::SetParameter(Symbol name, float value) {
    auto it = mParameterValues.find(name);
    if (it == mParameterValues.end()) {
        mParameterNames.push_back(name);
        mParameterValues.emplace(name, value);
    } else {
        it->second = value;
    }
    if (!mInstance.isValid()) return;
    int count = 0;
    mInstance.getParameterCount(&count);
    for (int i = 0; i < count; ++i) {
        studio::ParameterInstance parameter;
        studio::ParameterDescription d;
        if (mInstance.getParameterByIndex(i, &parameter) != kOk || parameter.getDescription(&d) != kOk)
            continue;
        if (d.type == studio::kParameterGameControlled && d.name && Symbol(d.name) == name) {
            parameter.setValue(value);
            return;
        }
    }
}

void AudioThread::EventChannel::SetUserLanguage() {
    studio::ParameterInstance parameter;
    if (mInstance.isValid() && mInstance.getParameter("UserLanguageInt", &parameter) == kOk &&
        parameter.isValid())
        parameter.setValue(float(GetUserLanguageIndex()));
}

float AudioThread::EventChannel::GetTimelinePosition() {
    int ms = 0;
    if (!mInstance.isValid() || mInstance.getTimelinePosition(&ms) != kOk) return 0.0f;
    return float(ms) * 0.001f;
}

float AudioThread::EventChannel::GetLength() {
    int ms = 0;
    // An unresolved event reports 0, which makes UpdateState skip its past-the-end test.
    if (!mDescription.isValid() || mDescription.getLength(&ms) != kOk) return 0.0f;
    return float(ms) * 0.001f;
}

void AudioThread::EventChannel::SetTimelinePosition(float seconds) {
    if (!mInstance.isValid()) return;
    const int target = int(seconds * 1000.0f);
    int now = 0;
    if (mInstance.getTimelinePosition(&now) == kOk && now == target) return;
    mInstance.setTimelinePosition(target);
}

float AudioThread::EventChannel::GetAudibility() {
    ChannelGroup group;
    float audibility = 0.0f;
    if (!mInstance.isValid() || mInstance.getChannelGroup(&group) != kOk ||
        group.getAudibility(&audibility) != kOk)
        return 0.0f;
    return audibility;
}

bool AudioThread::EventChannel::IsLooping() {
    bool oneshot = false;
    // A failed query counts as looping, so the one-shot tail rules in RequestStop and
    // RequestVolume do not apply.
    if (mDescription.isOneshot(&oneshot) != kOk) return true;
    return !oneshot;
}

bool AudioThread::EventChannel::IsPlaying() {
    if (!mInstance.isValid()) return false;
    studio::PlaybackState state = studio::kPlaybackStopped;
    if (mInstance.getPlaybackState(&state) != kOk) return false;
    // Anything but stopped counts as playing, including an event still running out after its
    // trigger or cue.
    return state != studio::kPlaybackStopped;
}

// Accepts the property in several types: a nonzero number, a true boolean or a string matching
// kTrue. A missing property means false.
bool AudioThread::EventChannel::IgnoresPlayerOrigin() {
    studio::UserProperty p;
    if (!mDescription.isValid() || mDescription.getUserProperty("IgnorePlayerOrigin", &p) != kOk)
        return false;
    switch (p.type) {
        case studio::kUserPropertyInteger:
            return p.intValue != 0;
        case studio::kUserPropertyBoolean:
            return p.boolValue;
        case studio::kUserPropertyFloat:
            // Both comparisons fail for NaN, so it reads as false; a plain test against zero would
            // read it as true.
            return p.floatValue < 0.0f || p.floatValue > 0.0f;
        case studio::kUserPropertyString:
            return p.stringValue && Symbol(p.stringValue) == kTrue;
    }
    return false;
}

void AudioThread::EventChannel::Suspend() {
    // The instance is released only while the middleware is present. Either way the handles are
    // emptied below, and Unsuspend and Start fetch new ones.
    if (mInstance.isValid() && !mOwner.IsMiddlewareReleased()) mInstance.release();
    FreeHolder();
    mInstance = studio::EventInstance();
    mDescription = studio::EventDescription();
    if (IsActive()) mState = eChannelState_Suspended;
    mParams.mfStartOffset = GetTimelinePosition();
    mbSuspended = true;
}

void AudioThread::EventChannel::Unsuspend() {
    // Cleared first because ResolveDescription only ever sets this flag; an old failure would
    // otherwise outlast a successful lookup.
    mbFailed = false;
    ResolveDescription();
    mbSuspended = false;
}

void AudioThread::EventChannel::FreeHolder() {
    if (!mpHolder) return;
    {
        // Taking the holder's lock waits for a running OnProgrammerSound; once the pointer is
        // cleared, no later callback can reach the channel.
        os::ScopedLock hold(mpHolder->mLock);
        mpHolder->mpChannel = nullptr;
        if (mInstance.isValid()) mInstance.setUserData(nullptr);
    }
    // The callback fetches and uses the holder under this lock, so the delete can't fall in
    // between. The holder's own lock is let go first: the callback takes this lock and then the
    // holder's, and nesting them the other way round could deadlock.
    os::CriticalSection* lock = GetEventCallbackLock();
    if (lock) lock->Enter();
    delete mpHolder;
    mpHolder = nullptr;
    if (lock) lock->Leave();
}

void AudioThread::EventChannel::Release() {
    // Done while the instance handle is still valid, so that its user data can be cleared.
    FreeHolder();
    if (mInstance.isValid()) mInstance.release();
    mInstance = studio::EventInstance();
}

Result AudioThread::EventChannel::OnEventCallback(studio::EventCallbackType type,
                                                  studio::EventInstance instance, void* parameters) {
    // Other callback types return before any lock is taken, so they never wait for the audio
    // thread.
    if (type != studio::kEventCallbackCreateProgrammerSound &&
        type != studio::kEventCallbackDestroyProgrammerSound)
        return kOk;
    os::CriticalSection* lock = GetEventCallbackLock();
    if (!lock) return kOk;
    os::ScopedLock hold(*lock);
    void* data = nullptr;
    if (instance.getUserData(&data) != kOk || !data) return kOk;
    auto* holder = static_cast<EventCallbackHolder*>(data);
    os::ScopedLock holdChannel(holder->mLock);
    // The holder's lock stays held during the call, so FreeHolder, and with it the channel's
    // destruction, can't complete until the call returns.
    if (holder->mpChannel) static_cast<EventChannel*>(holder->mpChannel)->OnProgrammerSound(type, parameters);
    return kOk;
}

// Copies the parameters as they stand now, volume and start offset included, not as they were at
// creation.
CreateEventChannelMsg AudioThread::EventChannel::CloneRequest() {
    CreateEventChannelMsg msg;
    msg.mChannelId = mParams.mChannelId;
    msg.mEventName = mName;
    msg.mParams = mParams;
    msg.mKind = 0;
    return msg;
}

// CloneRequest is virtual, so a snapshot clones as a snapshot. The request carries the same
// channel id, while the serial is new.
Ptr<AudioThread::Channel> AudioThread::EventChannel::Clone() {
    const int32_t serial = mOwner.NextChannelSerial();
    Ptr<Channel> clone = mOwner.MakeEventChannel(serial, CloneRequest());
    mOwner.RegisterChannel(clone, serial, -1);
    return clone;
}

// Snapshot channels.

AudioThread::EventSnapshotChannel::EventSnapshotChannel(AudioThread& owner, int32_t serial,
                                                        const ChannelParams& params, Symbol eventName)
    : EventChannel(owner, serial, params, eventName) {
    // Set in the body because the EventChannel constructor passes the event kind to the base.
    mKind = eChannelKind_Snapshot;
}

// Takes no offset and sets up no position or callback holder; loudness is expressed through the
// intensity parameter alone.
bool AudioThread::EventSnapshotChannel::Start(float) {
    if (!mInstance.isValid() && mDescription.createInstance(&mInstance) != kOk) return false;
    ApplyIntensity(mParams.mfVolume);
    SetUserLanguage();
    mInstance.start();
    return true;
}

void AudioThread::EventSnapshotChannel::SetVolume(float gain) {
    if (mInstance.isValid()) ApplyIntensity(gain);
}

// Maps 0 to 1 onto the parameter's own range: with a range of 0 to 100, 0.25 gives 25. The input
// is not clamped here, and an event without an Intensity parameter is left as it is.
void AudioThread::EventSnapshotChannel::ApplyIntensity(float x) {
    studio::ParameterInstance parameter;
    studio::ParameterDescription d;
    if (mInstance.getParameter("Intensity", &parameter) != kOk || !parameter.isValid() ||
        parameter.getDescription(&d) != kOk)
        return;
    parameter.setValue(d.minimum + (d.maximum - d.minimum) * x);
}

CreateEventChannelMsg AudioThread::EventSnapshotChannel::CloneRequest() {
    CreateEventChannelMsg msg = EventChannel::CloneRequest();
    msg.mKind = 1;
    return msg;
}

}  // namespace SoundSystemInternal

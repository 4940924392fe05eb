// Audio layer: the studio handles: event descriptions and instances, parameters, buses and banks.
#include <cmath>
#include <cstring>

#include "platform/audio/studioimpl.h"

namespace audio::studio {

using detail::BankObj;
using detail::BusObj;
using detail::EventDescObj;
using detail::InstanceObj;
using detail::StudioImpl;

namespace {

// Resolves a handle to its object and runs f on it with the studio lock held throughout. A default
// handle has no system and a stale one no longer finds its id; both give kErrInvalidHandle and f
// does not run. The pointer passed to f must not be kept past the call, since after the lock is
// released another thread may remove the object.
template <class F>
Result WithDesc(const Handle& h, F&& f) {
    StudioImpl* s = detail::Access::Sys(h);
    if (!s) return kErrInvalidHandle;
    os::ScopedLock hold(s->lock);
    EventDescObj* d = s->desc(detail::Access::Id(h));
    return d ? f(s, d) : kErrInvalidHandle;
}

// Same contract as WithDesc, with one more case: an instance marked dead is refused even while the
// table still finds it, so no API call can change it on its way out.
template <class F>
Result WithInstance(const Handle& h, F&& f) {
    StudioImpl* s = detail::Access::Sys(h);
    if (!s) return kErrInvalidHandle;
    os::ScopedLock hold(s->lock);
    InstanceObj* in = s->instance(detail::Access::Id(h));
    return in && !in->dead ? f(s, in) : kErrInvalidHandle;
}

template <class F>
Result WithBus(const Handle& h, F&& f) {
    StudioImpl* s = detail::Access::Sys(h);
    if (!s) return kErrInvalidHandle;
    os::ScopedLock hold(s->lock);
    BusObj* b = s->buses.get(detail::Access::Id(h));
    return b ? f(s, b) : kErrInvalidHandle;
}

template <class F>
Result WithBank(const Handle& h, F&& f) {
    StudioImpl* s = detail::Access::Sys(h);
    if (!s) return kErrInvalidHandle;
    os::ScopedLock hold(s->lock);
    BankObj* b = s->banks.get(detail::Access::Id(h));
    return b ? f(s, b) : kErrInvalidHandle;
}

// Turns an event's own parameter index into an entry of the bank-wide table: with firstParameter
// 10, index 2 reads entry 12. There is no range check here, so callers test index against
// parameterCount first. The name handed out points at the bank's text and is not a copy.
void Describe(StudioImpl* s, const EventDescObj* d, int index, ParameterDescription* out) {
    const audio::detail::BankParameter& p = d->bank->data.parameters[d->ev->firstParameter + uint32_t(index)];
    out->name = s->string(d->bank, p.name);
    out->index = index;
    out->minimum = p.minimum;
    out->maximum = p.maximum;
    out->defaultValue = p.defaultValue;
    out->type = ParameterType(p.type);
}

// Linear, case-sensitive search through the event's own slice of the parameter table. Returns the
// index within the event, not within the bank, or -1. If two parameters share a name, the first
// wins.
int FindParameter(StudioImpl* s, const EventDescObj* d, const char* name) {
    for (uint32_t k = 0; k < d->ev->parameterCount; ++k)
        if (std::strcmp(s->string(d->bank, d->bank->data.parameters[d->ev->firstParameter + k].name), name) ==
            0)
            return int(k);
    return -1;
}

// Shared by the handle and by-name setters, so both obey the same range. It stores the value in
// the instance and does nothing else.
Result SetValue(StudioImpl* s, InstanceObj* in, int index, float value) {
    // NaN has to be refused here: both comparisons of the clamp below are false for it, so it
    // would be stored as it is. Infinities are refused too rather than clamped.
    if (index < 0 || uint32_t(index) >= in->desc->ev->parameterCount || !std::isfinite(value))
        return kErrInvalidParam;
    const audio::detail::BankParameter& p =
        in->desc->bank->data.parameters[in->desc->ev->firstParameter + uint32_t(index)];
    (void)s;
    // Out-of-range values are clamped and still answer kOk: for a range of 0 to 10, 12 is stored
    // as 10 and -3 as 0.
    in->values[size_t(index)] = value < p.minimum ? p.minimum : (value > p.maximum ? p.maximum : value);
    return kOk;
}

}  // namespace

// Needs both a live instance and an index that exists in its event.
bool ParameterInstance::isValid() const {
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
               return index_ >= 0 && uint32_t(index_) < in->desc->ev->parameterCount ? kOk
                                                                                     : kErrInvalidHandle;
           }) == kOk;
}

Result ParameterInstance::setValue(float value) {
    return WithInstance(*this,
                        [&](StudioImpl* s, InstanceObj* in) { return SetValue(s, in, index_, value); });
}

// Reads back the stored value, which may differ from the one passed to setValue because of the
// clamp.
Result ParameterInstance::getValue(float* value) {
    if (!value) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        if (index_ < 0 || size_t(index_) >= in->values.size()) return kErrInvalidHandle;
        *value = in->values[size_t(index_)];
        return kOk;
    });
}

Result ParameterInstance::getDescription(ParameterDescription* description) {
    if (!description) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        // Guards the unchecked table access in Describe.
        if (index_ < 0 || uint32_t(index_) >= in->desc->ev->parameterCount) return kErrInvalidHandle;
        Describe(s, in->desc, index_, description);
        return kOk;
    });
}

// The lookup itself is the test, so the callback has nothing to do. The answer holds for the
// moment of the call, as the lock is released before it returns.
bool EventDescription::isValid() const {
    return WithDesc(*this, [](StudioImpl*, EventDescObj*) { return kOk; }) == kOk;
}

Result EventDescription::getID(Guid* id) {
    if (!id) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl*, EventDescObj* d) {
        *id = detail::FromBank(d->ev->id);
        return kOk;
    });
}

Result EventDescription::getLength(int* lengthMs) {
    if (!lengthMs) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl*, EventDescObj* d) {
        *lengthMs = int(d->ev->lengthMs);
        return kOk;
    });
}

// The output is reset before the lookup, so after any failure past the null check the caller holds
// an empty handle and not an older instance.
Result EventDescription::createInstance(EventInstance* instance) {
    if (!instance) return kErrInvalidParam;
    *instance = EventInstance();
    return WithDesc(*this, [&](StudioImpl* s, EventDescObj* d) {
        InstanceObj* in = nullptr;
        Result r = s->createInstance(d, &in);
        // The handle is made only on success, because `in` is not known to be set otherwise.
        if (r == kOk) *instance = s->instanceHandle(in);
        return r;
    });
}

Result EventDescription::is3D(bool* value) {
    if (!value) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl*, EventDescObj* d) {
        *value = d->ev->flags & audio::detail::kEventFlag3D;
        return kOk;
    });
}

// Negative loopStartMs and sustainMs stand for "none"; 0 is a real position, so an event with
// sustainMs 0 is not a one-shot.
Result EventDescription::isOneshot(bool* value) {
    if (!value) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl*, EventDescObj* d) {
        // A one-shot ends by itself: no loop region, no sustain point, not a snapshot.
        *value = d->ev->loopStartMs < 0 && d->ev->sustainMs < 0 &&
                 !(d->ev->flags & audio::detail::kEventFlagSnapshot);
        return kOk;
    });
}

// Uses the same test as triggerCue, so an event that answers true here does not get
// kErrEventNotFound there.
Result EventDescription::hasCue(bool* value) {
    if (!value) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl*, EventDescObj* d) {
        *value = d->ev->sustainMs >= 0;
        return kOk;
    });
}

// Searches the event's slice of the bank's property table by exact name and takes the first match.
// The name, and the text of a string property, point into the bank's strings, so the caller must
// copy what has to outlive the bank.
Result EventDescription::getUserProperty(const char* name, UserProperty* property) {
    if (!name || !property) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl* s, EventDescObj* d) {
        const audio::detail::BankData& data = d->bank->data;
        for (uint32_t k = 0; k < d->ev->propertyCount; ++k) {
            const audio::detail::BankProperty& p = data.properties[d->ev->firstProperty + k];
            if (std::strcmp(s->string(d->bank, p.name), name) != 0) continue;
            *property = UserProperty();
            property->name = s->string(d->bank, p.name);
            property->type = UserPropertyType(p.type);
            // One stored value serves all types, and the type decides how it is read and which
            // union member is set. Callers must check type before they read the union.
            switch (p.type) {
                case kUserPropertyInteger:
                    property->intValue = int(p.value);
                    break;
                case kUserPropertyBoolean:
                    property->boolValue = p.value != 0;
                    break;
                case kUserPropertyFloat:
                    // The value holds the bits of the float, so they are copied and not converted:
                    // 0x3F800000 reads as 1.0, while a cast would give 1065353216.
                    std::memcpy(&property->floatValue, &p.value, 4);
                    break;
                // Every type other than the three above is treated as a string, with the value as
                // an index into the bank's string table.
                default:
                    property->stringValue = s->string(d->bank, p.value);
            }
            return kOk;
        }
        return kErrEventNotFound;
    });
}

Result EventDescription::getParameterCount(int* count) {
    if (!count) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl*, EventDescObj* d) {
        *count = int(d->ev->parameterCount);
        return kOk;
    });
}

Result EventDescription::getParameterByIndex(int index, ParameterDescription* parameter) {
    if (!parameter) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl* s, EventDescObj* d) {
        if (index < 0 || uint32_t(index) >= d->ev->parameterCount) return kErrInvalidParam;
        Describe(s, d, index, parameter);
        return kOk;
    });
}

Result EventDescription::loadSampleData() {
    return WithDesc(*this, [&](StudioImpl* s, EventDescObj* d) { return s->acquireSamples(d); });
}

Result EventDescription::unloadSampleData() {
    return WithDesc(*this, [&](StudioImpl* s, EventDescObj* d) {
        // With no sample reference outstanding the call is refused, so releaseSamples is not
        // entered from here with a count of zero or less.
        if (d->sampleRefs <= 0) return kErrNotLoaded;
        s->releaseSamples(d);
        return kOk;
    });
}

Result EventDescription::getSampleLoadingState(LoadingState* state) {
    if (!state) return kErrInvalidParam;
    return WithDesc(*this, [&](StudioImpl* s, EventDescObj* d) {
        *state = s->sampleState(d);
        return kOk;
    });
}

bool EventInstance::isValid() const {
    return WithInstance(*this, [](StudioImpl*, InstanceObj*) { return kOk; }) == kOk;
}

// Makes no sound itself: it sets kPlaybackStarting and leaves the actual start to the studio
// thread's step.
Result EventInstance::start() {
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        // Also taken when the instance is still starting or stopping. Clearing pendingPositionMs
        // drops an earlier seek request, and clearing the segments drops the old clock-to-timeline
        // mapping. The stopped path below keeps pendingPositionMs, so a position set before the
        // first start survives.
        if (in->state != kPlaybackStopped) {
            // Starting a playing instance restarts it from the beginning.
            in->group.stop();
            in->stopRequested = false;
            in->pendingPositionMs = -1;
            in->segments.clear();
            in->state = kPlaybackStarting;
            return kOk;
        }
        // The flag keeps it to one acquire per instance: a start after a stop does not take
        // another while holdsSamples is still set.
        if (!in->holdsSamples) s->acquireSamples(in->desc);
        in->holdsSamples = true;
        in->stopRequested = false;
        in->state = kPlaybackStarting;
        return kOk;
    });
}

Result EventInstance::stop(StopMode mode) {
    (void)mode;  // both modes stop at once; there are no authored fade-outs
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        // Stopping a stopped instance succeeds and changes nothing; otherwise it would be put back
        // into kPlaybackStopping.
        if (in->state == kPlaybackStopped) return kOk;
        in->group.stop();
        in->stopRequested = true;
        // The sound is cut here, but the state does not reach kPlaybackStopped in this call, so a
        // caller that polls getPlaybackState sees kPlaybackStopping first.
        in->state = kPlaybackStopping;
        return kOk;
    });
}

// Works in two ways: an instance already held at its sustain point is let go at once, while one
// that has not reached it gets the cue remembered in cueTriggered.
Result EventInstance::triggerCue() {
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        if (in->desc->ev->sustainMs < 0) return kErrEventNotFound;
        if (in->frozen) {
            // Leave the sustain point now; the timeline goes on from where it waited.
            const uint64_t now = s->coreImpl->groupClock(in->group);
            const detail::Segment& held = in->segments[in->segments.size() - 1];
            // The hold may begin at a clock still to come, so the later of the two is used and
            // segments stay in clock order: held.clock 48000 gives 48000 when now is 47000, and
            // 60000 when now is 60000. It is worked out before the push, as `held` refers into the
            // array that the push may move.
            const uint64_t from = now > held.clock ? now : held.clock;
            in->frozen = false;
            in->sustainPassed = true;
            // The time spent waiting does not count: the new stretch begins at the sustain
            // position. With sustainMs 2000 and `from` at 96000, clock 120000 at 48000 ticks a
            // second is timeline position 2500.
            in->segments.push(detail::Segment{from, double(in->desc->ev->sustainMs), false});
            // The cursor has to move together with the new segment, so that both describe the same
            // point of the timeline.
            in->cursorClock = from;
            in->cursorMs = in->desc->ev->sustainMs;
        } else {
            in->cueTriggered = true;
        }
        return kOk;
    });
}

// Only records the request, so a playing instance plays on and its handle keeps working for now.
// Calling it twice is harmless.
Result EventInstance::release() {
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        in->releaseRequested = true;
        return kOk;
    });
}

Result EventInstance::setPaused(bool paused) {
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        in->paused = paused;
        s->applyInstance(in);
        return kOk;
    });
}

Result EventInstance::setVolume(float volume) {
    // NaN, infinities and negative values are refused; values above 1 are accepted as
    // amplification.
    if (!std::isfinite(volume) || volume < 0) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        in->volume = volume;
        s->applyInstance(in);
        return kOk;
    });
}

Result EventInstance::set3DAttributes(const Attributes3D* attributes) {
    if (!attributes) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        // Stored for every event, 3D or not, but only 3D events pass it on to their channels.
        // Forward and up stay in the stored copy; the channels get position and velocity.
        in->attributes = *attributes;
        if (in->desc->ev->flags & audio::detail::kEventFlag3D)
            for (detail::Playing& p : in->playing)
                if (p.channel) p.channel.set3DAttributes(&attributes->position, &attributes->velocity);
        return kOk;
    });
}

Result EventInstance::setTimelinePosition(int positionMs) {
    if (positionMs < 0) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        // The state is tested as well as `started`, because a restart sets kPlaybackStarting
        // without clearing `started`. A later call replaces the pending position.
        if (in->state == kPlaybackStopped || in->state == kPlaybackStarting || !in->started) {
            in->pendingPositionMs = positionMs;
            return kOk;
        }
        // There is no callback list outside the step, hence the null; destroy callbacks owed for
        // sounds cut off by the seek wait in owedDestroy.
        s->seek(in, positionMs, s->coreImpl->groupClock(in->group), nullptr);
        return kOk;
    });
}

// Answers 0 until the instance has started, even if a position is pending: after
// setTimelinePosition(5000) on a fresh instance this still reads 0. Fractions of a millisecond are
// cut off.
Result EventInstance::getTimelinePosition(int* positionMs) {
    if (!positionMs) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        *positionMs = in->started ? int(s->timelineMs(in, s->coreImpl->groupClock(in->group))) : 0;
        return kOk;
    });
}

// The output is set to stopped before the lookup, so a caller that ignores the result reads a
// vanished instance as stopped.
Result EventInstance::getPlaybackState(PlaybackState* state) {
    if (!state) return kErrInvalidParam;
    *state = kPlaybackStopped;
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        *state = in->state;
        return kOk;
    });
}

Result EventInstance::getChannelGroup(ChannelGroup* group) {
    if (!group) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        *group = in->group;
        return kOk;
    });
}

Result EventInstance::getDescription(EventDescription* description) {
    if (!description) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        *description = s->descHandle(in->desc);
        return kOk;
    });
}

// Callback and mask are replaced together under the lock; an instance has one callback, so a
// second call replaces the first.
Result EventInstance::setCallback(EventCallback callback, EventCallbackType mask) {
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        in->callback = callback;
        in->mask = mask;
        return kOk;
    });
}

Result EventInstance::setUserData(void* userData) {
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        in->userData = userData;
        return kOk;
    });
}

// The output is null after a failed lookup, so null alone does not tell a dead instance from one
// with no user data set.
Result EventInstance::getUserData(void** userData) {
    if (!userData) return kErrInvalidParam;
    *userData = nullptr;
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        *userData = in->userData;
        return kOk;
    });
}

// The handle carries the instance's id and the index found, so later calls on it skip the name
// search. It stops working together with the instance.
Result EventInstance::getParameter(const char* name, ParameterInstance* parameter) {
    if (!name || !parameter) return kErrInvalidParam;
    *parameter = ParameterInstance();
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        const int index = FindParameter(s, in->desc, name);
        if (index < 0) return kErrEventNotFound;
        *parameter = detail::Access::Make<ParameterInstance>(s, in->id, index);
        return kOk;
    });
}

Result EventInstance::getParameterByIndex(int index, ParameterInstance* parameter) {
    if (!parameter) return kErrInvalidParam;
    *parameter = ParameterInstance();
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        if (index < 0 || uint32_t(index) >= in->desc->ev->parameterCount) return kErrInvalidParam;
        *parameter = detail::Access::Make<ParameterInstance>(s, in->id, index);
        return kOk;
    });
}

Result EventInstance::getParameterCount(int* count) {
    if (!count) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl*, InstanceObj* in) {
        *count = int(in->desc->ev->parameterCount);
        return kOk;
    });
}

// Searches by name on each call; for frequent changes a ParameterInstance avoids that. The value
// is clamped as in setValue.
Result EventInstance::setParameterValue(const char* name, float value) {
    if (!name) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        const int index = FindParameter(s, in->desc, name);
        return index < 0 ? kErrEventNotFound : SetValue(s, in, index, value);
    });
}

Result EventInstance::getParameterValue(const char* name, float* value) {
    if (!name || !value) return kErrInvalidParam;
    return WithInstance(*this, [&](StudioImpl* s, InstanceObj* in) {
        const int index = FindParameter(s, in->desc, name);
        if (index < 0) return kErrEventNotFound;
        *value = in->values[size_t(index)];
        return kOk;
    });
}

bool Bus::isValid() const {
    return WithBus(*this, [](StudioImpl*, BusObj*) { return kOk; }) == kOk;
}

Result Bus::getID(Guid* id) {
    if (!id) return kErrInvalidParam;
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        *id = detail::FromBank(b->guid);
        return kOk;
    });
}

// getID takes the lock and releases it before lookupPath is called, so the two are separate steps.
// Its success also proves that sys_ is not null. The rules for size and retrieved are those of
// lookupPath.
Result Bus::getPath(char* path, int size, int* retrieved) {
    Guid id;
    Result r = getID(&id);
    return r == kOk ? sys_->facade->lookupPath(&id, path, size, retrieved) : r;
}

// Only stores the level, without touching the group; bus levels are applied in the studio step.
// Pause and mute, by contrast, go to the group at once.
Result Bus::setVolume(float volume) {
    if (!std::isfinite(volume) || volume < 0) return kErrInvalidParam;
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        b->volume = volume;
        return kOk;
    });
}

Result Bus::setPaused(bool paused) {
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        b->paused = paused;
        b->group.setPaused(paused);
        return kOk;
    });
}

Result Bus::setMute(bool mute) {
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        b->mute = mute;
        b->group.setMute(mute);
        return kOk;
    });
}

// Locks are counted, so each one needs its own unlockChannelGroup.
Result Bus::lockChannelGroup() {
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        ++b->locks;
        return kOk;
    });
}

Result Bus::unlockChannelGroup() {
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        // More unlocks than locks are refused, which keeps the count from going below zero.
        if (b->locks <= 0) return kErrInvalidParam;
        --b->locks;
        return kOk;
    });
}

// Hands out the group whatever the lock count is.
Result Bus::getChannelGroup(ChannelGroup* group) {
    if (!group) return kErrInvalidParam;
    return WithBus(*this, [&](StudioImpl*, BusObj* b) {
        *group = b->group;
        return kOk;
    });
}

bool Bank::isValid() const {
    return WithBank(*this, [](StudioImpl*, BankObj*) { return kOk; }) == kOk;
}

// A bank that can be found answers loaded; one that cannot gives kErrInvalidHandle and leaves
// state untouched.
Result Bank::getLoadingState(LoadingState* state) {
    if (!state) return kErrInvalidParam;
    return WithBank(*this, [&](StudioImpl*, BankObj*) {
        *state = kLoadingLoaded;
        return kOk;
    });
}

Result Bank::getEventCount(int* count) {
    if (!count) return kErrInvalidParam;
    return WithBank(*this, [&](StudioImpl*, BankObj* b) {
        *count = int(b->events.size());
        return kOk;
    });
}

// Fills at most capacity entries, and count receives the number written, not the total: a bank
// with 5 events and capacity 3 gives 3. getEventCount gives the size to allocate. A null array is
// allowed with capacity 0, and count may be null.
Result Bank::getEventList(EventDescription* array, int capacity, int* count) {
    if (!array && capacity > 0) return kErrInvalidParam;
    return WithBank(*this, [&](StudioImpl* s, BankObj* b) {
        int n = 0;
        for (EventDescObj* d : b->events) {
            if (n >= capacity) break;
            array[n++] = s->descHandle(d);
        }
        if (count) *count = n;
        return kOk;
    });
}

Result Bank::getBusCount(int* count) {
    if (!count) return kErrInvalidParam;
    return WithBank(*this, [&](StudioImpl*, BankObj* b) {
        *count = int(b->buses.size());
        return kOk;
    });
}

// Follows the same rules as getEventList: a short array is filled as far as it goes, and count is
// what was written.
Result Bank::getBusList(Bus* array, int capacity, int* count) {
    if (!array && capacity > 0) return kErrInvalidParam;
    return WithBank(*this, [&](StudioImpl* s, BankObj* b) {
        int n = 0;
        for (BusObj* bus : b->buses) {
            if (n >= capacity) break;
            array[n++] = s->busHandle(bus);
        }
        if (count) *count = n;
        return kOk;
    });
}

Result Bank::unload() {
    return WithBank(*this, [&](StudioImpl* s, BankObj* b) {
        // `b` must not be used after this call. WithBank touches nothing but the lock afterwards,
        // and that belongs to the system and not to the bank.
        s->unloadBank(b);
        return kOk;
    });
}

}  // namespace audio::studio

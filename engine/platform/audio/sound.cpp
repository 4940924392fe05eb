// Audio layer: the sound handle: open state, length, sub-sounds, loop and sync points, release.
#include <cstdio>
#include <cstring>

#include "platform/audio/systemimpl.h"

namespace audio {

namespace detail {

// Answers queries on a sound handle and releases it. The public methods go through WithSound,
// which resolves the handle under the system lock, optionally insists on a finished open, and runs
// the method's lambda with the lock still held. Lengths and offsets are kept in frames and
// converted on the way out by FramesToUnit. UnitToFrames goes the other way with a 64-bit product,
// as 100,000 ms at 48000 Hz passes 32 bits before the division; 4096 bytes of stereo give 1024
// frames at two bytes a sample.
bool UnitToFrames(int rate, int channels, unsigned int value, TimeUnit unit, uint32_t* frames) {
    if (rate <= 0) rate = 48000;
    switch (unit) {
        case kTimeUnitMs:
            *frames = uint32_t(uint64_t(value) * uint64_t(rate) / 1000);
            return true;
        case kTimeUnitPcm:
            *frames = value;
            return true;
        case kTimeUnitPcmBytes:
            *frames = value / uint32_t(2 * (channels > 0 ? channels : 1));
            return true;
    }
    return false;
}

// Fractions are dropped, so a round trip can lose frames: 1000 frames at 48000 Hz give 20 ms,
// which convert back to 960. An unknown unit returns false and leaves *value alone.
bool FramesToUnit(int rate, int channels, double frames, TimeUnit unit, unsigned int* value) {
    if (rate <= 0) rate = 48000;
    switch (unit) {
        case kTimeUnitMs:
            *value = unsigned(frames * 1000.0 / rate);
            return true;
        case kTimeUnitPcm:
            *value = unsigned(frames);
            return true;
        // Cut to whole frames before multiplying, so the byte offset falls on a frame boundary:
        // 10.7 stereo frames give 40 bytes.
        case kTimeUnitPcmBytes:
            *value = unsigned(frames) * unsigned(2 * (channels > 0 ? channels : 1));
            return true;
    }
    return false;
}

}  // namespace detail

using detail::Access;
using detail::SoundObj;
using detail::SystemImpl;

namespace {

// Runs f(sys, sound) under the lock; with `ready`, a sound still opening answers 46 and one that
// failed its open answers its open result.
template <class F>
Result WithSound(const Sound& h, bool ready, F&& f) {
    SystemImpl* sys = Access::Sys(h);
    if (!sys) return kErrInvalidHandle;
    // Taken before the lookup, so a release() on another thread cannot free the sound between
    // finding it and using it.
    os::ScopedLock hold(sys->lock);
    SoundObj* s = sys->sound(Access::Id(h));
    if (!s) return kErrInvalidHandle;
    if (ready) {
        const int state = s->openState.load(std::memory_order_acquire);
        if (state == kOpenLoading) return kErrNotReady;
        // An open marked as failed with no result recorded answers kErrFormat, so the failure is
        // never returned as kOk.
        if (state == kOpenError) return s->openResult != kOk ? s->openResult : kErrFormat;
    }
    return f(sys, s);
}

bool FromFrames(const SoundObj* s, uint32_t frames, TimeUnit unit, unsigned int* value) {
    return detail::FramesToUnit(s->rate, s->channels, frames, unit, value);
}

}  // namespace

// Passes ready as false, so a sound that is loading or has failed can still be asked. Buffering is
// reported as 0 or 100, nothing between.
Result Sound::getOpenState(OpenState* state, unsigned int* percentBuffered, bool* starving, bool* diskBusy) {
    if (!state) return kErrInvalidParam;
    return WithSound(*this, false, [&](SystemImpl*, SoundObj* s) {
        *state = OpenState(s->openState.load(std::memory_order_acquire));
        if (percentBuffered) *percentBuffered = *state == kOpenReady ? 100 : 0;
        if (starving) *starving = false;
        if (diskBusy) *diskBusy = *state == kOpenLoading;
        return kOk;
    });
}

Result Sound::getLength(unsigned int* length, TimeUnit unit) {
    if (!length) return kErrInvalidParam;
    *length = 0;
    return WithSound(*this, true, [&](SystemImpl*, SoundObj* s) {
        // This answer comes before any conversion, so it is the same for every unit. A sound that
        // is not a stream and has no frames reports 0.
        if (s->isStream && !s->frames) {
            *length = 0xFFFFFFFFu;  // a stream whose end is not known
            return kOk;
        }
        return FromFrames(s, s->frames, unit, length) ? kOk : kErrInvalidParam;
    });
}

Result Sound::getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits) {
    return WithSound(*this, true, [&](SystemImpl*, SoundObj* s) {
        if (type) *type = s->type;
        // Without a user format, 16-bit PCM is reported, in line with the two bytes a sample used
        // by the unit conversions.
        if (format) *format = s->userFormat != kFormatNone ? s->userFormat : kFormatPcm16;
        if (channels) *channels = s->channels;
        if (bits) *bits = s->bits;
        return kOk;
    });
}

Result Sound::getNumSubSounds(int* count) {
    if (!count) return kErrInvalidParam;
    *count = 0;
    return WithSound(*this, true, [&](SystemImpl*, SoundObj* s) {
        *count = int(s->subs.size());
        return kOk;
    });
}

Result Sound::getSubSound(int index, Sound* subSound) {
    if (!subSound) return kErrInvalidParam;
    *subSound = Sound();
    return WithSound(*this, true, [&](SystemImpl* sys, SoundObj* s) {
        if (index < 0 || size_t(index) >= s->subs.size()) return kErrInvalidParam;
        SoundObj* sub = s->subs[size_t(index)];
        if (!sub || sub->openResult == kErrInvalidParam) return kErrInvalidParam;  // released or not included
        *subSound = sys->soundHandle(sub);
        return kOk;
    });
}

Result Sound::getLoopPoints(unsigned int* start, TimeUnit startUnit, unsigned int* end, TimeUnit endUnit) {
    return WithSound(*this, true, [&](SystemImpl*, SoundObj* s) {
        unsigned int a = 0, b = 0;
        // Both conversions finish before either result is written, so a bad unit for one leaves
        // both outputs untouched. Units are checked even when the matching pointer is null.
        if (!FromFrames(s, s->loopStart, startUnit, &a) || !FromFrames(s, s->loopEnd, endUnit, &b))
            return kErrInvalidParam;
        if (start) *start = a;
        if (end) *end = b;
        return kOk;
    });
}

Result Sound::getNumSyncPoints(int* count) {
    if (!count) return kErrInvalidParam;
    *count = 0;
    return WithSound(*this, true, [&](SystemImpl*, SoundObj* s) {
        *count = int(s->syncs.size());
        return kOk;
    });
}

Result Sound::getSyncPointInfo(int index, char* name, int nameLength, unsigned int* offset, TimeUnit unit) {
    return WithSound(*this, true, [&](SystemImpl*, SoundObj* s) {
        if (index < 0 || size_t(index) >= s->syncs.size()) return kErrInvalidParam;
        const detail::SyncPoint& p = s->syncs[size_t(index)];
        // Cuts a long name to fit and always terminates it: a nameLength of 8 keeps at most 7
        // bytes. It is written before the offset's unit is checked, so it can be filled in even
        // when the call fails.
        if (name && nameLength > 0) std::snprintf(name, size_t(nameLength), "%s", p.name);
        if (offset && !FromFrames(s, p.offset, unit, offset)) return kErrInvalidParam;
        return kOk;
    });
}

// Allowed while the sound is still loading, as the open state is not checked.
Result Sound::setUserData(void* userData) {
    return WithSound(*this, false, [&](SystemImpl*, SoundObj* s) {
        s->userData = userData;
        return kOk;
    });
}

Result Sound::getUserData(void** userData) {
    if (!userData) return kErrInvalidParam;
    *userData = nullptr;
    return WithSound(*this, false, [&](SystemImpl*, SoundObj* s) {
        *userData = s->userData;
        return kOk;
    });
}

Result Sound::getSystemObject(System** system) {
    if (!system) return kErrInvalidParam;
    *system = nullptr;
    return WithSound(*this, false, [&](SystemImpl* sys, SoundObj*) {
        *system = sys->facade;
        return kOk;
    });
}

// Takes one of three paths: a loading sound is left to its loader, a sub-sound is taken apart
// here, and any other sound goes to freeSound(). On the first two the id is removed at once, so
// the handle stops resolving.
Result Sound::release() {
    return WithSound(*this, false, [&](SystemImpl* sys, SoundObj* s) {
        if (s->openState.load(std::memory_order_acquire) == kOpenLoading) {
            // The loader owns it until its open ends; it frees it then.
            s->releasePending = true;
            s->userData = nullptr;
            sys->sounds.remove(s->id);
            return kOk;
        }
        if (SoundObj* parent = s->parent) {
            // Channels hold a plain pointer to the sound, so those playing it are stopped before
            // its data goes.
            for (detail::ChannelObj& c : sys->channels)
                if (c.active && c.sound == s) sys->stopChannel(&c, true);
            // The slot is emptied, not erased; getSubSound() answers kErrInvalidParam for it and
            // later indices do not shift.
            for (SoundObj*& sub : parent->subs)
                if (sub == s) sub = nullptr;
            sys->sounds.remove(s->id);
            detail::FreeSoundData(s);
            detail::PoolDelete(s);
            return kOk;
        }
        sys->freeSound(s);
        return kOk;
    });
}

}  // namespace audio

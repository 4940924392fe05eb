// Audio layer: the core system: life cycle, outputs, file access, sound creation and the loader thread.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio/log.h"
#include "platform/audio/output.h"
#include "platform/audio/systemimpl.h"

namespace audio {

using detail::Access;
using detail::ChannelObj;
using detail::GroupObj;
using detail::Log;
using detail::PoolAlloc;
using detail::PoolFree;
using detail::PoolVec;
using detail::SoundObj;
using detail::SystemImpl;

namespace detail {

namespace {

// Serves two ends in ReadFile: the starting buffer when the file size is unknown, and the most
// that one call of the read callback is asked for.
constexpr size_t kReadChunk = 64 * 1024;
constexpr int kMaxGroupDepth = 32;
// Room for one decode window of a streaming or user-fed channel. At 2 channels of 16-bit samples
// that is 4096 * 2 * 2 = 16384 bytes.
constexpr int kStreamWindowFrames = 4096;

// Hooked into the pool by System::create with the SystemImpl as context, so a failed allocation
// reaches the application through its system callback. It runs on whichever thread made the
// allocation.
void OnPoolFailure(size_t, void* context) {
    static_cast<SystemImpl*>(context)->fireSystemCallback(kSystemCallbackMemoryAllocationFailed);
}

// Reads a whole file through the installed callbacks (or stdio) into pool memory.
Result ReadFile(SystemImpl* sys, const char* name, uint32_t offset, uint32_t length, uint8_t** data,
                size_t* size) {
    *data = nullptr;
    *size = 0;
    // Without an open callback the file goes through stdio. Both paths hand back a pool buffer
    // that the caller owns and must PoolFree, and leave data null and size zero on failure.
    if (!sys->fileOpen) {
        std::FILE* f = std::fopen(name, "rb");
        if (!f) {
            Log("cannot open \"%s\"", name);
            return errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrFileBad;
        }
        std::fseek(f, 0, SEEK_END);
        long total = std::ftell(f);
        if (total < 0 || std::fseek(f, long(offset), SEEK_SET) != 0) {
            std::fclose(f);
            return kErrFileBad;
        }
        // Clips the request to what the file holds. With 1000 bytes, offset 200 and length 300,
        // 800 bytes remain and 300 are read; an offset past the end gives 0, which succeeds with
        // an empty result. A length of 0 means up to the end.
        size_t want = size_t(total) > offset ? size_t(total) - offset : 0;
        if (length && length < want) want = length;
        // Asks for at least one byte, so a null result means the pool ran out and not that the
        // file was empty.
        uint8_t* buf = static_cast<uint8_t*>(PoolAlloc(want ? want : 1));
        if (!buf) {
            std::fclose(f);
            return kErrMemory;
        }
        const size_t got = std::fread(buf, 1, want, f);
        std::fclose(f);
        *data = buf;
        *size = got;
        return kOk;
    }
    unsigned int fileSize = 0;
    void* handle = nullptr;
    Result r = sys->fileOpen(name, &fileSize, &handle, sys->fileUserData);
    if (r != kOk) {
        Log("cannot open \"%s\" (%s)", name, ResultText(r));
        // Narrows whatever the callback returned to three codes: not found, out of memory, or bad
        // file.
        return r == kErrFileNotFound ? kErrFileNotFound : (r == kErrMemory ? kErrMemory : kErrFileBad);
    }
    if (offset && sys->fileSeek && sys->fileSeek(handle, offset, sys->fileUserData) != kOk) {
        sys->fileClose(handle, sys->fileUserData);
        return kErrFileCouldNotSeek;
    }
    // An expect of 0 means the size is unknown, because the open callback reported 0 and no length
    // was given. The loop below then reads until end of file rather than to a count.
    size_t expect = fileSize > offset ? size_t(fileSize) - offset : 0;
    if (length && (length < expect || !expect)) expect = length;
    size_t capacity = expect ? expect : kReadChunk;
    uint8_t* buf = static_cast<uint8_t*>(PoolAlloc(capacity));
    size_t have = 0;
    // A failed allocation skips the loop but still runs on to the close call below, so the handle
    // is not leaked.
    Result result = buf ? kOk : kErrMemory;
    // With a known size of 150000 the buffer is allocated in full and filled by reads of 65536,
    // 65536 and 18928 bytes.
    while (buf && (!expect || have < expect)) {
        // Reached only when the size is unknown, since otherwise have stops at expect, which
        // equals capacity. The buffer doubles: 64 KiB, 128 KiB, 256 KiB and so on.
        if (have == capacity) {
            uint8_t* grown = static_cast<uint8_t*>(PoolAlloc(capacity * 2));
            if (!grown) {
                result = kErrMemory;
                break;
            }
            std::memcpy(grown, buf, have);
            PoolFree(buf);
            buf = grown;
            capacity *= 2;
        }
        size_t want = capacity - have;
        if (want > kReadChunk) want = kReadChunk;
        unsigned int got = 0;
        r = sys->fileRead(handle, buf + have, unsigned(want), &got, sys->fileUserData);
        // Cuts back a count larger than the request, so have can't pass capacity and the
        // subtraction above can't wrap round.
        if (got > want) got = unsigned(want);
        have += got;
        // The bytes are counted before this test because a read may deliver its last data together
        // with the end-of-file code. A successful read of zero bytes also ends the loop, which
        // would otherwise spin forever.
        if (r == kErrFileEof || (r == kOk && got == 0)) break;
        if (r != kOk) {
            Log("reading \"%s\" failed (%s)", name, ResultText(r));
            result = kErrFileBad;
            break;
        }
    }
    sys->fileClose(handle, sys->fileUserData);
    if (result != kOk) {
        PoolFree(buf);
        return result;
    }
    // A file shorter than announced is logged but still counts as success; size tells the caller
    // how much arrived.
    if (expect && have < expect) Log("\"%s\" ended after %zu of %zu bytes", name, have, expect);
    *data = buf;
    *size = have;
    return kOk;
}

// Tells whether the sub-sound at this index is wanted. Without an inclusion list every index is.
bool Included(const SoundObj* s, int index) {
    if (!s->inclusion) return true;
    for (int i = 0; i < s->inclusionNum; ++i)
        if (s->inclusion[i] == index) return true;
    return false;
}

// Fills a sound from decoded or kept bytes; the lock is not held. Sub-sounds are made here and
// registered by the caller.
Result DecodeInto(SoundObj* s, const uint8_t* bytes, size_t size, bool ownsBytes, int depth) {
    // The format is judged from the bytes themselves, not from a file name. Whatever the outcome,
    // bytes passed with ownsBytes set are no longer the caller's: they are either kept in the
    // sound or freed before returning.
    const FileKind kind = SniffKind(bytes, size);
    Result r = kOk;
    bool keepBytes = false;
    if (kind == FileKind::kWav) {
        PcmData pcm;
        r = DecodeWav(bytes, size, &pcm, &s->syncs);
        if (r == kOk) {
            s->type = kSoundTypeWav;
            s->pcm = pcm.samples;
            s->frames = pcm.frames;
            s->channels = pcm.channels;
            s->rate = pcm.rate;
            s->bits = pcm.sourceBits;
            s->loopStart = pcm.hasLoop ? pcm.loopStart : 0;
            // loopEnd is the last frame played, not one past it: 44100 frames without loop points
            // give 0 to 44099.
            s->loopEnd = pcm.hasLoop ? pcm.loopEnd : (pcm.frames ? pcm.frames - 1 : 0);
        }
    } else if (kind == FileKind::kOgg) {
        s->type = kSoundTypeOggVorbis;
        // For a stream the decoder is opened just to read channels, rate and length, then closed
        // again. The compressed bytes are kept, and SystemImpl::playSound opens a decoder of its
        // own on them for the channel.
        if (s->mode & (kModeCreateStream | kModeOpenOnly)) {
            VorbisStream* v = VorbisOpen(bytes, size, &r);
            if (v) {
                s->channels = VorbisChannels(v);
                s->rate = VorbisRate(v);
                s->frames = VorbisFrames(v);
                VorbisClose(v);
                // Open-only sounds come this way without the stream flag in their mode, so it is
                // set here; playSound needs it to build a cursor, as there is no decoded pcm.
                s->isStream = true;
                keepBytes = true;
            }
        } else {
            PcmData pcm;
            r = DecodeVorbis(bytes, size, &pcm);
            if (r == kOk) {
                s->pcm = pcm.samples;
                s->frames = pcm.frames;
                s->channels = pcm.channels;
                s->rate = pcm.rate;
            }
        }
        s->loopStart = 0;
        // Containers are taken at the top level only. One nested inside another has depth 1, falls
        // to the last branch and gets kErrFormat.
        s->loopEnd = s->frames ? s->frames - 1 : 0;
    } else if (kind == FileKind::kContainer && depth == 0) {
        s->type = kSoundTypeContainer;
        PoolVec<ContainerEntry> entries;
        r = ParseContainer(bytes, size, &entries);
        for (size_t i = 0; r == kOk && i < entries.size(); ++i) {
            SoundObj* sub = PoolNew<SoundObj>();
            // Once pushed, the sub-sound belongs to the parent's list and is freed with it; if the
            // push fails nobody else holds it, so it is deleted here.
            if (!sub || !s->subs.push(sub)) {
                PoolDelete(sub);
                r = kErrMemory;
                break;
            }
            sub->parent = s;
            // Sub-sounds complete together with their parent, so the non-blocking flag is dropped
            // from their mode.
            sub->mode = s->mode & ~kModeNonBlocking;
            // An entry left out still takes its place in subs, so positions in the list go on
            // matching the container's entries. Playing it returns kErrInvalidParam.
            if (!Included(s, int(i))) {
                sub->openState.store(kOpenError);
                sub->openResult = kErrInvalidParam;
                continue;
            }
            // The sub-sound gets a view into the container's bytes without owning them, so the
            // parent's buffer has to live as long as its sub-sounds.
            Result sr = DecodeInto(sub, bytes + entries[i].offset, entries[i].size, false, depth + 1);
            sub->openResult = sr;
            sub->openState.store(sr == kOk ? kOpenReady : kOpenError);
            // Running out of memory fails the whole container. Any other error stays with the one
            // sub-sound and the rest remain playable.
            if (sr == kErrMemory) r = sr;
        }
        keepBytes = true;  // streamed sub-sounds read from the container's bytes
    } else {
        Log("not a format the layer decodes (neither WAV nor Ogg Vorbis)");
        r = kErrFormat;
    }
    // A WAV opened as a stream arrives here with isStream already set by createSound, so its bytes
    // are kept next to the decoded samples.
    if (r == kOk && s->isStream && !keepBytes) keepBytes = true;
    if (keepBytes && r == kOk) {
        s->file = bytes;
        s->fileSize = size;
        s->ownsFile = ownsBytes;
    } else if (ownsBytes) {
        // The bytes are not needed after a full decode or a failure. When they are borrowed, as
        // for a sub-sound or point memory, they are left alone.
        PoolFree(const_cast<uint8_t*>(bytes));
    }
    return r;
}

// Body of the loader thread. createSound posts loaderWake once for each sound it queues, and each
// wake takes at most one sound from the front, so sounds load in the order they were queued.
void LoaderMain(void* context) {
    SystemImpl* sys = static_cast<SystemImpl*>(context);
    while (true) {
        sys->loaderWake.Wait();
        // Tested before the queue is looked at, so sounds still waiting at shutdown are not
        // loaded; System::release frees them after joining this thread.
        if (sys->loaderQuit.load()) break;
        SoundObj* s = nullptr;
        {
            // The lock covers just the removal. It is dropped before LoadSound, which may take
            // long and takes the system lock itself.
            os::ScopedLock hold(sys->loaderLock);
            if (!sys->loaderQueue.empty()) {
                s = sys->loaderQueue[0];
                sys->loaderQueue.erase(0);
            }
        }
        if (!s) continue;
        LoadSound(sys, s);
        // Counted down after LoadSound returns, thus after the sound's callback has run. The
        // release order pairs with the acquire load in getPendingOpens, so whoever sees the lower
        // count also sees the loaded state.
        sys->loaderOpens.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace

// Frees what the sound holds, sub-sounds included, but neither the SoundObj itself nor its id.
// freeSound removes the ids first, since the sub-sounds are gone once this returns.
void FreeSoundData(SoundObj* s) {
    for (SoundObj* sub : s->subs) {
        if (!sub) continue;
        FreeSoundData(sub);
        PoolDelete(sub);
    }
    s->subs.clear();
    PoolFree(s->pcm);
    s->pcm = nullptr;
    if (s->ownsFile) PoolFree(const_cast<uint8_t*>(s->file));
    s->file = nullptr;
    if (s->memoryOwned) PoolFree(const_cast<uint8_t*>(s->memory));
    s->memory = nullptr;
    PoolFree(s->name);
    s->name = nullptr;
    PoolFree(s->inclusion);
    s->inclusion = nullptr;
}

// Runs on the loader thread for non-blocking sounds and on the caller's thread otherwise. The
// system lock is held briefly at the start and the end but not while reading and decoding, so
// other calls that need it are not held up meanwhile.
void LoadSound(SystemImpl* sys, SoundObj* s) {
    bool cancelled;
    {
        os::ScopedLock hold(sys->lock);
        // A sound released while still waiting in the queue skips the read and the decode and is
        // freed in the locked part below.
        cancelled = s->releasePending;
    }
    Result r = kOk;
    if (!cancelled) {
        const uint8_t* bytes = s->memory;
        size_t size = s->memorySize;
        bool owns = false;
        if (!bytes) {
            uint8_t* read = nullptr;
            r = ReadFile(sys, s->name, 0, 0, &read, &size);
            bytes = read;
            owns = true;
        } else if (s->memoryOwned) {
            // Hands the private copy over to DecodeInto, which keeps or frees it. Clearing memory
            // and memoryOwned stops FreeSoundData from freeing the same block a second time.
            owns = true;
            s->memoryOwned = false;
            s->memory = nullptr;
        }
        if (r == kOk) r = DecodeInto(s, bytes, size, owns, 0);
    }
    SoundNonBlockCallback callback = nullptr;
    Sound handle;
    {
        os::ScopedLock hold(sys->lock);
        // Ids are given out under the lock and before openState is published, so no sub-sound of a
        // ready container lacks one. Running out of ids' storage turns the whole open into
        // kErrMemory.
        for (SoundObj* sub : s->subs) {
            if (sub) sub->id = sys->sounds.add(sub);
            if (sub && !sub->id) r = kErrMemory;
        }
        s->openResult = r;
        // Checked again because the release may have come during the decode. The sound is gone
        // after freeSound, so nothing below may touch it and no callback fires.
        if (s->releasePending) {
            sys->freeSound(s);
            return;
        }
        // The release store pairs with the acquire load in playSound: a thread that reads
        // kOpenReady also sees the samples, format and loop points written before. openResult must
        // therefore be set first.
        s->openState.store(r == kOk ? kOpenReady : kOpenError, std::memory_order_release);
        if (s->mode & kModeNonBlocking) {
            callback = s->nonBlock;
            handle = sys->soundHandle(s);
        }
    }
    // Called after the lock is dropped, using copies taken under it, because the sound may be
    // released by another thread from then on.
    if (callback) callback(handle, r);
}

// An id holds the slot index in its low 32 bits and the generation in its high 32. Slot 5 in
// generation 3 is 0x0000000300000005; once that channel stops, the slot moves to generation 4 and
// the old id yields null.
ChannelObj* SystemImpl::channel(uint64_t id) {
    const uint32_t index = uint32_t(id);
    if (index >= uint32_t(kMaxChannels)) return nullptr;
    ChannelObj* c = &channels[index];
    return c->active && c->generation == uint32_t(id >> 32) ? c : nullptr;
}

Channel SystemImpl::channelHandle(ChannelObj* c) { return Access::Make<Channel>(this, channelId(c)); }
ChannelGroup SystemImpl::groupHandle(GroupObj* g) { return Access::Make<ChannelGroup>(this, g->id); }
Sound SystemImpl::soundHandle(SoundObj* s) { return Access::Make<Sound>(this, s->id); }

void SystemImpl::fireSystemCallback(SystemCallbackType type) {
    // Loaded once into a local, so the pointer tested is the one called even if setCallback
    // changes it in between.
    SystemCallback cb = callback.load();
    if (cb && (callbackMask.load() & type)) cb(facade, type, nullptr, nullptr, userData);
}

// Appends the channel to the end of the group's linked list. The channel must not be in another
// group, as its old links are overwritten; detachFromGroup clears them.
void SystemImpl::attachToGroup(ChannelObj* c, GroupObj* g) {
    c->group = g;
    c->groupPrev = g->tail;
    c->groupNext = nullptr;
    if (g->tail)
        g->tail->groupNext = c;
    else
        g->head = c;
    g->tail = c;
    ++g->numChannels;
}

void SystemImpl::detachFromGroup(ChannelObj* c) {
    GroupObj* g = c->group;
    if (!g) return;
    if (c->groupPrev)
        c->groupPrev->groupNext = c->groupNext;
    else
        g->head = c->groupNext;
    if (c->groupNext)
        c->groupNext->groupPrev = c->groupPrev;
    else
        g->tail = c->groupPrev;
    c->groupPrev = c->groupNext = nullptr;
    c->group = nullptr;
    --g->numChannels;
}

// Unlinks from both sides: the owner's list loses the DSP and the DSP forgets its owner, so
// neither keeps a pointer to the other.
void SystemImpl::detachDsp(DspObj* d) {
    if (d->ownerChannel) d->ownerChannel->ctl.dsps.remove(d);
    if (d->ownerGroup) d->ownerGroup->ctl.dsps.remove(d);
    d->ownerChannel = nullptr;
    d->ownerGroup = nullptr;
}

// Ends a playing channel and returns its slot for reuse; on an idle slot it does nothing. fireEnd
// is false during shutdown, where no end callback is wanted. The callback runs before the
// teardown, while the handle is still valid.
void SystemImpl::stopChannel(ChannelObj* c, bool fireEnd) {
    if (!c->active) return;
    if (fireEnd && c->ctl.callback) {
        ChannelCallback cb = c->ctl.callback;
        c->ctl.callback = nullptr;  // an END callback that stops the channel again finds nothing to do
        cb(channelHandle(c), kChannelCallbackEnd, nullptr, nullptr);
        // The callback may itself have stopped the channel. Going on would detach it and advance
        // its generation a second time.
        if (!c->active) return;
    }
    if (c->cursor) {
        VorbisClose(c->cursor->vorbis);
        PoolFree(c->cursor->window);
        PoolFree(c->cursor->userBytes);
        PoolDelete(c->cursor);
        c->cursor = nullptr;
    }
    // DSPs outlive the channel: they lose their owner but are not deleted, as their handles may
    // still be in use.
    for (DspObj* d : c->ctl.dsps)
        d->ownerChannel = nullptr;
    c->ctl.dsps.clear();
    if (c->sound && c->sound->streamChannel == c) c->sound->streamChannel = nullptr;
    detachFromGroup(c);
    c->sound = nullptr;
    c->active = false;
    // Makes handles to the finished playback stale. On overflow the generation goes from
    // 0xFFFFFFFF to 1, skipping 0.
    c->generation = c->generation + 1 == 0 ? 1 : c->generation + 1;
}

// Takes a sound out of use in order: first the channels, which point to it, then the ids, then the
// data. For a container the channels playing its sub-sounds are stopped too. The caller holds the
// system lock.
void SystemImpl::freeSound(SoundObj* s) {
    for (ChannelObj& c : channels) {
        if (!c.active || !c.sound) continue;
        if (c.sound == s || c.sound->parent == s) stopChannel(&c, true);
    }
    for (SoundObj* sub : s->subs)
        if (sub) sounds.remove(sub->id);
    sounds.remove(s->id);
    FreeSoundData(s);
    PoolDelete(s);
}

// Starts a sound on the first free slot; the callers in this file hold the system lock. Nothing in
// the slot is changed until the cursor allocations have succeeded, so an error leaves it free. A
// null group means the master group.
Result SystemImpl::playSound(SoundObj* s, GroupObj* g, bool paused, uint64_t startClock, ChannelObj** out) {
    *out = nullptr;
    const int state = s->openState.load(std::memory_order_acquire);
    if (state == kOpenLoading) return kErrNotReady;
    if (state == kOpenError) return s->openResult != kOk ? s->openResult : kErrFormat;
    if (!s->pcm && !s->isStream && !(s->mode & kModeOpenUser)) return kErrInvalidParam;  // a container
    // A sound that streams or is fed by the user plays on one channel at a time, so playing it
    // again ends the earlier playback, end callback included.
    if (s->streamChannel) stopChannel(s->streamChannel, true);
    ChannelObj* c = nullptr;
    // Searches just the slots granted to init, though the array holds kMaxChannels.
    for (int i = 0; i < maxChannels; ++i) {
        if (!channels[i].active) {
            c = &channels[i];
            break;
        }
    }
    if (!c) {
        Log("playSound: all %d channels are playing", maxChannels);
        return kErrChannelAlloc;
    }
    if (s->isStream || (s->mode & kModeOpenUser)) {
        detail::StreamCursor* cur = detail::PoolNew<detail::StreamCursor>();
        if (!cur) return kErrMemory;
        cur->capacity = kStreamWindowFrames;
        // Two bytes for each sample, since the window holds 16-bit samples.
        cur->window = static_cast<int16_t*>(PoolAlloc(size_t(cur->capacity) * size_t(s->channels) * 2));
        // The raw buffer for the user's read callback allows 4 bytes a sample, the widest format
        // createSound accepts.
        if (s->mode & kModeOpenUser)
            cur->userBytes =
                static_cast<uint8_t*>(PoolAlloc(size_t(cur->capacity) * size_t(s->channels) * 4));
        Result r = kOk;
        if (cur->window && s->type == kSoundTypeOggVorbis) {
            cur->vorbis = VorbisOpen(s->file, s->fileSize, &r);
        }
        // One exit for every failure above: whatever part was obtained is given back, and the
        // decoder's error is preferred to kErrMemory.
        if (!cur->window || ((s->mode & kModeOpenUser) && !cur->userBytes) || r != kOk) {
            VorbisClose(cur->vorbis);
            PoolFree(cur->window);
            PoolFree(cur->userBytes);
            PoolDelete(cur);
            return r != kOk ? r : kErrMemory;
        }
        if (s->mode & kModeOpenUser) {
            // The user's decode size can shrink the window but not enlarge it: 1024 gives 1024,
            // 8192 stays at 4096, and 0 means no preference. The buffers keep their full size.
            cur->capacity = int(s->decodeFrames) < cur->capacity && s->decodeFrames ? int(s->decodeFrames)
                                                                                    : cur->capacity;
        }
        c->cursor = cur;
        s->streamChannel = c;
    }
    c->active = true;
    // Rebuilds the control state in place, so volume-like settings, callbacks and DSPs of the
    // slot's previous playback don't carry over. paused has to be set after this.
    c->ctl.~ControlState();
    new (&c->ctl) ControlState();
    c->ctl.paused = paused;
    c->sound = s;
    c->position = 0;
    c->frequency = float(s->rate > 0 ? s->rate : format.sampleRate);
    c->mode = s->mode;
    // A sound opened without a loop flag plays once.
    if (!(c->mode & (kModeLoopOff | kModeLoopNormal))) c->mode |= kModeLoopOff;
    c->loopCount = s->loopCount;
    c->loopStart = s->loopStart;
    c->loopEnd = s->loopEnd;
    // Streamed and user-fed sounds loop over their whole length whatever loop points the sound
    // has. With an unknown length the end is set so far out that it is not expected to be reached.
    if (s->isStream || (s->mode & kModeOpenUser)) {
        c->loopStart = 0;
        c->loopEnd = s->frames ? s->frames - 1 : 0xFFFFFFFEu;
    }
    c->nextSync = 0;
    c->startClock = startClock;
    c->gainL = c->gainR = -1;
    c->audibility = 0;
    c->serial = ++channelSerial;
    attachToGroup(c, g ? g : master);
    *out = c;
    return kOk;
}

// Starts a sound at a given time on the group's clock. Here, unlike in System::playSound, the
// group is required.
Result SystemImpl::playSoundAt(Sound sound, ChannelGroup group, uint64_t startClock, Channel* channel) {
    *channel = Channel();
    os::ScopedLock hold(lock);
    // Ids are unique within one system only, so the handle's owner is compared before its id is
    // looked up.
    SoundObj* s = Access::Sys(sound) == this ? this->sound(Access::Id(sound)) : nullptr;
    GroupObj* g = Access::Sys(group) == this ? this->group(Access::Id(group)) : nullptr;
    if (!s || !g) return kErrInvalidHandle;
    ChannelObj* c = nullptr;
    // A time already reached becomes 0, which is also what an ordinary play passes: with the clock
    // at 50000, a start of 48000 turns into 0 and 60000 stays.
    Result r = playSound(s, g, false, startClock > g->clock ? startClock : 0, &c);
    if (r == kOk) *channel = channelHandle(c);
    return r;
}

uint64_t SystemImpl::groupClock(ChannelGroup h) {
    os::ScopedLock hold(lock);
    GroupObj* g = Access::Sys(h) == this ? group(Access::Id(h)) : nullptr;
    return g ? g->clock : 0;
}

Result SystemImpl::readFile(const char* name, uint8_t** data, size_t* size) {
    return ReadFile(this, name, 0, 0, data, size);
}

}  // namespace detail

Result System::create(System** system) {
    if (!system) return kErrInvalidParam;
    *system = nullptr;
    SystemImpl* impl = detail::PoolNew<SystemImpl>();
    System* facade = detail::PoolNew<System>(System());
    if (!impl || !facade) {
        detail::PoolDelete(impl);
        detail::PoolDelete(facade);
        return kErrMemory;
    }
    for (int i = 0; i < kMaxChannels; ++i)
        impl->channels[i].index = uint32_t(i);
    impl->facade = facade;
    facade->impl_ = impl;
    // The hook holds a raw pointer to impl, so release has to remove it before impl is deleted.
    detail::AddPoolFailureHook(&detail::OnPoolFailure, impl);
    *system = facade;
    return kOk;
}

// Tears down from the threads inward: the output and the loader are stopped before the objects
// they use are freed. The System itself is deleted too, so the pointer is dead after this call.
Result System::release() {
    SystemImpl* s = impl_;
    if (s->output) {
        detail::DestroyOutput(s->output);  // joins the mixer thread before anything goes
        s->output = nullptr;
    }
    if (s->loader) {
        s->loaderQuit.store(true);
        // The loader sleeps on loaderWake, so it needs this post to notice loaderQuit; without it
        // the join would wait forever.
        s->loaderWake.Post();
        os::ThreadJoin(s->loader);
        os::ThreadClose(s->loader);
        s->loader = nullptr;
    }
    {
        // The lock lives inside SystemImpl, so this block has to end and unlock it before the
        // object is deleted below.
        os::ScopedLock hold(s->lock);
        for (SoundObj* q : s->loaderQueue)
            s->freeSound(q);
        s->loaderQueue.clear();
        for (ChannelObj& c : s->channels)
            s->stopChannel(&c, false);
        // The sounds are collected first because freeSound removes entries from the table that
        // forEach is walking. Sub-sounds are passed over, as their parent deletes them.
        PoolVec<SoundObj*> all;
        s->sounds.forEach([&](SoundObj* o) {
            if (!o->parent) all.push(o);
        });
        for (SoundObj* o : all)
            s->freeSound(o);
        PoolVec<detail::DspObj*> dsps;
        s->dsps.forEach([&](detail::DspObj* d) { dsps.push(d); });
        for (detail::DspObj* d : dsps)
            detail::PoolDelete(d);
        PoolVec<GroupObj*> groups;
        s->groups.forEach([&](GroupObj* g) { groups.push(g); });
        for (GroupObj* g : groups) {
            PoolFree(g->name);
            detail::PoolDelete(g);
        }
        s->reverb.release();
        PoolFree(s->groupBuffers);
        PoolFree(s->voiceBuffer);
        PoolFree(s->reverbIn);
    }
    detail::RemovePoolFailureHook(&detail::OnPoolFailure, s);
    detail::PoolDelete(s);
    detail::PoolDelete(this);
    return kOk;
}

Result System::setOutput(OutputType output) {
    if (impl_->initialized) return kErrInitialized;
    impl_->outputType = output;
    return kOk;
}

Result System::init(int maxChannels, InitFlags flags, void* extraDriverData) {
    (void)extraDriverData;
    SystemImpl* s = impl_;
    if (s->initialized) return kErrInitialized;
    if (maxChannels < 1 || maxChannels > kMaxChannels) return kErrInvalidParam;
    s->maxChannels = maxChannels;
    s->initFlags = flags;
    s->maxDepth = detail::kMaxGroupDepth;
    s->groupBuffers =
        static_cast<float*>(PoolAlloc(size_t(s->maxDepth) * kMixBlockFrames * 2 * sizeof(float)));
    s->voiceBuffer = static_cast<float*>(PoolAlloc(kMixBlockFrames * 2 * sizeof(float)));
    s->reverbIn = static_cast<float*>(PoolAlloc(kMixBlockFrames * sizeof(float)));
    GroupObj* master = detail::PoolNew<GroupObj>();
    if (!s->groupBuffers || !s->voiceBuffer || !s->reverbIn || !master ||
        !s->reverb.init(s->format.sampleRate)) {
        detail::PoolDelete(master);
        return kErrMemory;
    }
    master->name = detail::PoolStrDup("Master");
    master->id = s->groups.add(master);
    s->master = master;
    // The two offline types differ in the flag they pass; any other output type opens the SDL
    // device.
    switch (s->outputType) {
        case kOutputOffline:
            s->output = detail::CreateOfflineOutput(s, false);
            break;
        case kOutputOfflineClocked:
            s->output = detail::CreateOfflineOutput(s, true);
            break;
        default:
            s->output = detail::CreateSdlOutput(s);
            break;
    }
    if (!s->output) return kErrMemory;
    s->initialized = true;
    // The output starts last, when the buffers, the reverb and the master group it mixes with
    // exist. If it fails, initialized goes back to false and later calls report kErrUninitialized.
    Result r = s->output->start();
    if (r != kOk) {
        Log("the output could not start (%s)", ResultText(r));
        detail::DestroyOutput(s->output);
        s->output = nullptr;
        s->initialized = false;
        return r;
    }
    return kOk;
}

Result System::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                             FileSeekCallback seek, void* asyncRead, void* asyncCancel, int blockAlign) {
    (void)blockAlign;
    if (asyncRead || asyncCancel) return kErrUnsupported;
    // Passing four nulls goes back to stdio. Otherwise open, close and read are required together,
    // because ReadFile calls them without testing; seek may be left out.
    if ((open || close || read || seek) && !(open && close && read)) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    impl_->fileOpen = open;
    impl_->fileClose = close;
    impl_->fileRead = read;
    impl_->fileSeek = seek;
    return kOk;
}

Result System::setFileUserData(void* userData) {
    os::ScopedLock hold(impl_->lock);
    impl_->fileUserData = userData;
    return kOk;
}

Result System::setCallback(SystemCallback callback, SystemCallbackType mask) {
    impl_->callback.store(callback);
    impl_->callbackMask.store(mask);
    return kOk;
}

Result System::setUserData(void* userData) {
    impl_->userData = userData;
    return kOk;
}

Result System::getVersion(uint32_t* version) {
    if (!version) return kErrInvalidParam;
    *version = kVersion;
    return kOk;
}

Result System::update() {
    if (!impl_->initialized) return kErrUninitialized;
    uint32_t events;
    {
        // The output is polled under the lock but the callbacks fire after it is dropped, so the
        // application's code doesn't run while holding it.
        os::ScopedLock hold(impl_->lock);
        events = impl_->output->poll();
    }
    if (events & kSystemCallbackDeviceListChanged)
        impl_->fireSystemCallback(kSystemCallbackDeviceListChanged);
    if (events & kSystemCallbackDeviceLost) impl_->fireSystemCallback(kSystemCallbackDeviceLost);
    return kOk;
}

Result System::getNumDrivers(int* count) {
    if (!count) return kErrInvalidParam;
    if (!impl_->initialized) return kErrUninitialized;
    os::ScopedLock hold(impl_->lock);
    *count = impl_->output->numDrivers();
    return kOk;
}

Result System::setDriver(int index) {
    if (!impl_->initialized) return kErrUninitialized;
    os::ScopedLock hold(impl_->lock);
    Result r = impl_->output->setDriver(index);
    if (r == kOk) impl_->driver = index;
    return r;
}

Result System::getSoftwareFormat(int* sampleRate, SpeakerMode* speakerMode, int* numRawSpeakers) {
    if (sampleRate) *sampleRate = impl_->format.sampleRate;
    if (speakerMode) *speakerMode = impl_->format.speakerMode;
    if (numRawSpeakers) *numRawSpeakers = impl_->format.numRawSpeakers;
    return kOk;
}

Result System::mixerSuspend() {
    os::ScopedLock hold(impl_->lock);
    impl_->suspended = true;
    return kOk;
}

Result System::mixerResume() {
    os::ScopedLock hold(impl_->lock);
    impl_->suspended = false;
    return kOk;
}

Result System::setReverbProperties(int instance, const ReverbProperties* properties) {
    if (instance != 0 || !properties) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    if (!impl_->initialized) return kErrUninitialized;
    impl_->reverb.setProperties(*properties);
    return kOk;
}

Result System::getReverbProperties(int instance, ReverbProperties* properties) {
    if (instance != 0 || !properties) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    *properties = impl_->reverb.properties();
    return kOk;
}

Result System::set3DListenerAttributes(int listener, const Vector3* position, const Vector3* velocity,
                                       const Vector3* forward, const Vector3* up) {
    if (listener != 0) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    // A null pointer leaves that attribute as it was, so a caller can move the listener without
    // giving its orientation again.
    if (position) impl_->listenerPos = *position;
    if (velocity) impl_->listenerVel = *velocity;
    if (forward) impl_->listenerForward = *forward;
    if (up) impl_->listenerUp = *up;
    return kOk;
}

// Checks the arguments, builds the SoundObj and then takes one of three ways: user-fed sounds are
// ready at once, non-blocking ones go to the loader thread, and the rest load before the call
// returns. The handle stays empty on every failure.
Result System::createSound(const char* nameOrData, Mode mode, CreateSoundExInfo* ex, Sound* sound) {
    if (!sound) return kErrInvalidParam;
    *sound = Sound();
    SystemImpl* sys = impl_;
    if (!sys->initialized) return kErrUninitialized;
    const bool user = mode & kModeOpenUser;
    const bool memory = mode & (kModeOpenMemory | kModeOpenMemoryPoint);
    if (!user && !nameOrData) return kErrInvalidParam;
    // Memory and user-fed sounds take their length from the extended settings, so these can't be
    // left out.
    if ((memory || user) && !ex) return kErrInvalidParam;
    if (ex && ex->cbSize != int(sizeof(CreateSoundExInfo))) {
        Log("createSound: extended settings of %d bytes, expected %zu", ex->cbSize,
            sizeof(CreateSoundExInfo));
        return kErrInvalidParam;
    }
    SoundObj* s = detail::PoolNew<SoundObj>();
    if (!s) return kErrMemory;
    s->mode = mode;
    s->isStream = (mode & kModeCreateStream) != 0;
    if (ex) {
        s->userData = ex->userData;
        s->nonBlock = ex->nonBlockCallback;
        if (ex->inclusionList && ex->inclusionListNum > 0) {
            s->inclusion = static_cast<int*>(PoolAlloc(size_t(ex->inclusionListNum) * sizeof(int)));
            if (!s->inclusion) {
                detail::PoolDelete(s);
                return kErrMemory;
            }
            // The list is copied because loading may happen after this call has returned and the
            // caller's array is gone.
            std::memcpy(s->inclusion, ex->inclusionList, size_t(ex->inclusionListNum) * sizeof(int));
            s->inclusionNum = ex->inclusionListNum;
        }
    }
    if (user) {
        const int bytesPer = ex->format == kFormatPcm8                                     ? 1
                             : ex->format == kFormatPcm16                                  ? 2
                             : ex->format == kFormatPcm24                                  ? 3
                             : ex->format == kFormatPcm32 || ex->format == kFormatPcmFloat ? 4
                                                                                           : 0;
        if (ex->numChannels < 1 || ex->numChannels > 2 || ex->defaultFrequency < 1000 || !bytesPer) {
            Log("createSound: open-user needs 1 or 2 channels, a frequency and a PCM format");
            detail::FreeSoundData(s);
            detail::PoolDelete(s);
            return kErrInvalidParam;
        }
        s->type = kSoundTypeUser;
        s->channels = ex->numChannels;
        s->rate = ex->defaultFrequency;
        s->bits = bytesPer * 8;
        s->userFormat = ex->format;
        // length counts bytes. At 2 channels of 16 bits, 176400 bytes are 44100 frames and loopEnd
        // becomes 44099; a length of 0 gives 0 frames, which playSound treats as an unknown
        // length.
        s->frames = ex->length / unsigned(ex->numChannels * bytesPer);
        s->decodeFrames = ex->decodeBufferSize;
        s->pcmRead = ex->pcmReadCallback;
        s->pcmSetPos = ex->pcmSetPosCallback;
        s->loopEnd = s->frames ? s->frames - 1 : 0;
        s->openState.store(kOpenReady);
        os::ScopedLock hold(sys->lock);
        s->id = sys->sounds.add(s);
        if (!s->id) {
            detail::PoolDelete(s);
            return kErrMemory;
        }
        *sound = sys->soundHandle(s);
        return kOk;
    }
    if (memory) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(nameOrData) + ex->fileOffset;
        // Opens that outlive this call (non-blocking, streamed) keep a copy all the same.
        if ((mode & kModeOpenMemoryPoint) && !(mode & (kModeNonBlocking | kModeCreateStream))) {
            s->memory = data;
        } else {
            uint8_t* copy = static_cast<uint8_t*>(PoolAlloc(ex->length ? ex->length : 1));
            if (!copy) {
                detail::FreeSoundData(s);
                detail::PoolDelete(s);
                return kErrMemory;
            }
            std::memcpy(copy, data, ex->length);
            s->memory = copy;
            s->memoryOwned = true;
        }
        s->memorySize = ex->length;
    } else {
        s->name = detail::PoolStrDup(nameOrData);
        if (!s->name) {
            detail::PoolDelete(s);
            return kErrMemory;
        }
    }
    {
        // Registered before loading, so the sound already has its id while openState still says
        // loading; playSound answers kErrNotReady during that time.
        os::ScopedLock hold(sys->lock);
        s->id = sys->sounds.add(s);
    }
    if (!s->id) {
        detail::FreeSoundData(s);
        detail::PoolDelete(s);
        return kErrMemory;
    }
    if (mode & kModeNonBlocking) {
        // Held until the handle is made. The loader can't take the sound from the queue before
        // then, so the sound can't be freed under the lines below and the count rises before
        // LoaderMain lowers it.
        os::ScopedLock hold(sys->loaderLock);
        // The loader thread is started by the first non-blocking open. It is created suspended so
        // that it has its name before it runs.
        if (!sys->loader) {
            sys->loader = os::ThreadCreateSuspended(&detail::LoaderMain, sys, 256 * 1024);
            if (sys->loader) {
                os::ThreadSetName(sys->loader, "Audio Loader");
                os::ThreadResume(sys->loader);
            }
        }
        if (!sys->loader || !sys->loaderQueue.push(s)) {
            // Taken inside loaderLock. LoaderMain lets go of loaderLock before it takes the system
            // lock, so the two threads can't block each other here.
            os::ScopedLock hold2(sys->lock);
            sys->freeSound(s);
            return sys->loader ? kErrMemory : kErrInternal;
        }
        sys->loaderOpens.fetch_add(1, std::memory_order_relaxed);
        sys->loaderWake.Post();
        *sound = sys->soundHandle(s);
        return kOk;
    }
    detail::LoadSound(sys, s);
    os::ScopedLock hold(sys->lock);
    // A blocking open reports the load's own result and removes the failed sound. A non-blocking
    // one has already returned kOk, so its errors show up in the callback and when it is played.
    Result r = s->openResult;
    if (r != kOk) {
        sys->freeSound(s);
        return r;
    }
    *sound = sys->soundHandle(s);
    return kOk;
}

Result System::createStream(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound* sound) {
    return createSound(nameOrData, mode | kModeCreateStream, exInfo, sound);
}

Result System::playSound(Sound sound, ChannelGroup group, bool paused, Channel* channel) {
    if (channel) *channel = Channel();
    if (Access::Sys(sound) != impl_) return kErrInvalidHandle;
    os::ScopedLock hold(impl_->lock);
    SoundObj* s = impl_->sound(Access::Id(sound));
    if (!s) return kErrInvalidHandle;
    GroupObj* g = nullptr;
    // An empty group handle means the master group, but a handle that is stale or from another
    // system is an error and doesn't fall back to it.
    if (group) {
        if (Access::Sys(group) != impl_ || !(g = impl_->group(Access::Id(group)))) return kErrInvalidHandle;
    }
    ChannelObj* c = nullptr;
    Result r = impl_->playSound(s, g, paused, 0, &c);
    if (r == kOk && channel) *channel = impl_->channelHandle(c);
    return r;
}

Result System::createDSPByType(DspType type, Dsp* dsp) {
    if (!dsp) return kErrInvalidParam;
    *dsp = Dsp();
    if (type != kDspLowPassSimple && type != kDspHighPassSimple && type != kDspPan) {
        Log("createDSPByType: type %d is not supported", int(type));
        return kErrUnsupported;
    }
    detail::DspObj* d = detail::PoolNew<detail::DspObj>();
    if (!d) return kErrMemory;
    d->type = type;
    // Starting values for the supported types, set before the DSP is registered and can be found
    // by its id.
    if (type == kDspLowPassSimple) d->params[0] = 5000;
    if (type == kDspHighPassSimple) d->params[0] = 1000;
    if (type == kDspPan) d->params[kPan2DExtent] = 360;
    os::ScopedLock hold(impl_->lock);
    d->id = impl_->dsps.add(d);
    if (!d->id) {
        detail::PoolDelete(d);
        return kErrMemory;
    }
    *dsp = Access::Make<Dsp>(impl_, d->id);
    return kOk;
}

Result System::createChannelGroup(const char* name, ChannelGroup* group) {
    if (!group) return kErrInvalidParam;
    *group = ChannelGroup();
    os::ScopedLock hold(impl_->lock);
    if (!impl_->initialized) return kErrUninitialized;
    GroupObj* g = detail::PoolNew<GroupObj>();
    if (!g) return kErrMemory;
    g->name = detail::PoolStrDup(name ? name : "");
    g->parent = impl_->master;
    // The steps stop at the first failure. The cleanup then takes the group off the master's list
    // before deleting it, as a pointer left there would dangle.
    if (!g->name || !impl_->master->children.push(g) || !(g->id = impl_->groups.add(g))) {
        impl_->master->children.remove(g);
        PoolFree(g->name);
        detail::PoolDelete(g);
        return kErrMemory;
    }
    *group = impl_->groupHandle(g);
    return kOk;
}

Result System::getMasterChannelGroup(ChannelGroup* group) {
    if (!group) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    if (!impl_->master) return kErrUninitialized;
    *group = impl_->groupHandle(impl_->master);
    return kOk;
}

Result System::getChannel(int index, Channel* channel) {
    // The index is checked against the count given to init. An idle slot within range returns
    // kErrInvalidHandle and an empty handle.
    if (!channel || index < 0 || index >= impl_->maxChannels) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    ChannelObj* c = &impl_->channels[index];
    *channel = c->active ? impl_->channelHandle(c) : Channel();
    return c->active ? kOk : kErrInvalidHandle;
}

Result System::getChannelsPlaying(int* playing) {
    if (!playing) return kErrInvalidParam;
    os::ScopedLock hold(impl_->lock);
    int n = 0;
    for (const ChannelObj& c : impl_->channels)
        n += c.active ? 1 : 0;
    *playing = n;
    return kOk;
}

Result System::renderOffline(float* out, int frames) {
    if (!out || frames < 0) return kErrInvalidParam;
    // Pulling frames by hand is for the plain offline output; the clocked offline type is refused
    // as well.
    if (impl_->outputType != kOutputOffline) return kErrUnsupported;
    if (!impl_->initialized) return kErrUninitialized;
    impl_->render(out, frames);
    return kOk;
}

Result System::getPendingOpens(int* count) {
    if (!count) return kErrInvalidParam;
    *count = impl_->loaderOpens.load(std::memory_order_acquire);
    return kOk;
}

Result System::getMixClock(uint64_t* frames) {
    // Reads the atomic without the system lock. Relaxed order is enough for a lone number, but it
    // says nothing about other state.
    if (!frames) return kErrInvalidParam;
    *frames = impl_->mixClock.load(std::memory_order_relaxed);
    return kOk;
}

}  // namespace audio

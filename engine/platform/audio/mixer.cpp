// Audio layer: the mixer: resampling voices through their effects into the group tree, 3D gains,
// loops, sync points and the reverb send.
#include <cmath>
#include <cstring>

#include "platform/audio/systemimpl.h"

namespace audio::detail {

namespace {

// Mixes the playing channels into stereo blocks. render splits a request into blocks and takes the
// lock for each; mixBlock walks the group tree from the master, and each channel is resampled, run
// through its effects, ramped in gain and added to its group's buffer. Groups add into their
// parents, and the reverb comes last, fed by a mono send the channels fill on the way. Sync-point
// callbacks run in the middle of this and may stop channels, so the code checks a channel again
// after them.
constexpr float kInv32768 = 1.0f / 32768.0f;

// Random access to the frames of a sample held in memory.
template <int kChannels>
struct PcmAccess {
    const int16_t* data;
    // Mono is copied to both sides. The index is widened before doubling so that long sounds do
    // not overflow 32 bits.
    bool frame(uint32_t i, float* l, float* r) {
        if (kChannels == 1) {
            *l = *r = data[i] * kInv32768;
        } else {
            *l = data[2 * size_t(i)] * kInv32768;
            *r = data[2 * size_t(i) + 1] * kInv32768;
        }
        return true;
    }
    // Nothing to do in memory; it exists because RenderVoice calls it on either kind of access.
    void rewound() {}
};

// Frames of a stream or an open-user sound, decoded into the cursor's window on demand. A refill
// that moves forward keeps the window's last frame so interpolation never seeks back.
struct StreamAccess {
    SystemImpl* sys;
    SoundObj* sound;
    StreamCursor* cur;

    // Moves the source first and the bookkeeping after it, so a failed Vorbis seek leaves the
    // cursor's position unchanged. A WAV decoded on open needs only the new position.
    bool seek(uint32_t frame) {
        if (cur->vorbis) {
            if (!VorbisSeek(cur->vorbis, frame)) return false;
        } else if (sound->pcmSetPos) {
            sound->pcmSetPos(sys->soundHandle(sound), 0, frame, kTimeUnitPcm);
        }
        cur->decodePos = frame;
        cur->exhausted = false;
        return true;
    }

    int decode(int16_t* dst, int frames) {
        const int ch = sound->channels;
        if (cur->vorbis) return VorbisRead(cur->vorbis, dst, frames);
        // A frame count of 0 means the length is unknown, and then only the source itself can end
        // the sound.
        if (sound->frames && cur->decodePos >= sound->frames) return 0;
        if (sound->frames && uint32_t(frames) > sound->frames - cur->decodePos)
            frames = int(sound->frames - cur->decodePos);
        // A WAV opened as a stream was decoded whole on open: its window is
        // filled from those frames (there is no read callback to ask).
        if (!(sound->mode & kModeOpenUser)) {
            if (!sound->pcm) return 0;
            std::memcpy(dst, sound->pcm + size_t(cur->decodePos) * size_t(ch), size_t(frames) * size_t(ch) * 2);
            return frames;
        }
        const int bytesPer = sound->userFormat == kFormatPcm8                                            ? 1
                             : sound->userFormat == kFormatPcm24                                         ? 3
                             : sound->userFormat == kFormatPcm32 || sound->userFormat == kFormatPcmFloat ? 4
                                                                                                         : 2;
        const size_t bytes = size_t(frames) * size_t(ch) * size_t(bytesPer);
        // Cleared so that bytes the callback leaves unwritten do not repeat the previous call's
        // data.
        std::memset(cur->userBytes, 0, bytes);
        if (sound->pcmRead) sound->pcmRead(sys->soundHandle(sound), cur->userBytes, unsigned(bytes));
        const uint8_t* p = cur->userBytes;
        for (size_t k = 0; k < size_t(frames) * size_t(ch); ++k, p += bytesPer) {
            float f;
            switch (sound->userFormat) {
                case kFormatPcm8:
                    // 8-bit samples are unsigned around 128: 0 becomes -1 and 192 becomes 0.5.
                    f = (int(p[0]) - 128) / 128.0f;
                    break;
                case kFormatPcm24:
                    // The three bytes go into the top of the word so that the shift back down
                    // extends the sign: FF FF FF becomes -1.
                    f = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >>
                              8) /
                        8388608.0f;
                    break;
                case kFormatPcm32: {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    f = float(double(v) / 2147483648.0);
                    break;
                }
                case kFormatPcmFloat:
                    std::memcpy(&f, p, 4);
                    break;
                default: {
                    int16_t v;
                    std::memcpy(&v, p, 2);
                    f = v * kInv32768;
                }
            }
            // Limited before the conversion, since a value outside the 16-bit range would not
            // convert properly.
            f = f > 1 ? 1 : (f < -1 ? -1 : f);
            dst[k] = int16_t(f * 32767.0f);
        }
        return frames;
    }

    // Makes frame i available in the window, or returns false at the end or on a failed seek.
    bool refill(uint32_t i) {
        const int ch = sound->channels;
        // True only when i directly follows the window and the decoder already stands there.
        const bool forward =
            cur->length > 0 && i == cur->start + uint32_t(cur->length) && i == cur->decodePos;
        int keep = 0;
        if (forward) {
            // With a window of 1024 frames from 0, asking for 1024 moves frame 1023 to the front,
            // sets start to 1023 and decodes up to 1023 new frames behind it. Interpolation may
            // still need 1023 for further output frames.
            std::memcpy(cur->window, cur->window + size_t(cur->length - 1) * size_t(ch), size_t(ch) * 2);
            keep = 1;
            cur->start = i - 1;
        } else {
            // No seek when the decoder is already at i, as on the first read of a fresh cursor.
            if (i != cur->decodePos && !seek(i)) return false;
            cur->start = i;
        }
        // Stays set until a seek, so a finished source is not asked again.
        if (cur->exhausted) return false;
        int got = decode(cur->window + size_t(keep) * size_t(ch), cur->capacity - keep);
        if (got <= 0) {
            cur->exhausted = true;
            cur->length = keep;
            return false;
        }
        cur->decodePos += uint32_t(got);
        cur->length = keep + got;
        return i - cur->start < uint32_t(cur->length);
    }

    // A loop went back. An open-user sound's frames come from its read
    // callback each time they play, so the window's frames are not reused.
    void rewound() {
        // An empty window rules out the forward case, so the next read seeks back to the loop.
        if (!cur->vorbis && (sound->mode & kModeOpenUser)) cur->length = 0;
    }

    bool frame(uint32_t i, float* l, float* r) {
        // The unsigned difference catches both sides at once: with start 1000, frame 999 gives
        // 4294967295 and fails the test too.
        if (i - cur->start >= uint32_t(cur->length) && !refill(i)) return false;
        const int16_t* f = cur->window + size_t(i - cur->start) * size_t(sound->channels);
        if (sound->channels == 1) {
            *l = *r = f[0] * kInv32768;
        } else {
            *l = f[0] * kInv32768;
            *r = f[1] * kInv32768;
        }
        return true;
    }
};

// A stream of unknown length gets the largest value, so it ends when its frames run out; any other
// sound without frames ends at once.
uint32_t SoundLength(const SoundObj* s) {
    if (s->frames) return s->frames;
    return s->isStream ? 0xFFFFFFFFu : 0;
}

// Renders up to n frames of the channel's sound into out (stereo); sets *ended at the sound's end.
template <class A>
int RenderVoice(SystemImpl* sys, ChannelObj* c, A& access, float* out, int n, double step, bool* ended) {
    // Each turn of the loop renders up to the nearer of the next sync point and the end, then
    // deals with whichever was reached. One call can therefore pass several sync points and loop
    // several times.
    SoundObj* s = c->sound;
    const uint32_t length = SoundLength(s);
    int produced = 0;
    while (produced < n) {
        // Only positive counts are reduced, so a negative count loops without end; at 0 the sound
        // plays on past the loop to its own end. loopEnd is inclusive, hence the + 1 below.
        const bool looping = (c->mode & kModeLoopNormal) && c->loopCount != 0 && c->loopEnd >= c->loopStart;
        const uint32_t end = looping ? c->loopEnd + 1 : length;
        double limit = double(end);
        int sync = -1;
        if (c->ctl.callback && c->nextSync < s->syncs.size()) {
            const double off = s->syncs[c->nextSync].offset;
            // Points more than one step behind are dropped without a callback, as after a jump
            // forward. The step of tolerance still lets a point fire when the position has landed
            // just past it, for example at the start of a loop.
            if (off < c->position - step) {
                ++c->nextSync;
                continue;
            }
            if (off < limit) {
                limit = off;
                sync = int(c->nextSync);
            }
        }
        if (c->position < limit) {
            const double span = (limit - c->position) / step;
            int k = n - produced;
            // The number of output frames needed to reach the limit. From 10 to 12 in steps of
            // 0.75 the span is 2.67, so 3 frames are made, at 10, 10.75 and 11.5, and the position
            // ends at 12.25.
            if (span < double(k)) k = int(std::ceil(span));
            if (k < 1) k = 1;
            double pos = c->position;
            float* o = out + 2 * produced;
            for (int j = 0; j < k; ++j) {
                const uint32_t i = uint32_t(pos);
                // Adding the step repeatedly can round differently from the division above, so the
                // end is checked for each frame as well.
                if (i >= end) {
                    k = j;
                    break;
                }
                const float frac = float(pos - double(i));
                float l0, r0, l1, r1;
                // The source ran dry. The rest of the output keeps the silence the caller put
                // there.
                if (!access.frame(i, &l0, &r0)) {
                    c->position = pos;
                    *ended = true;
                    return produced + j;
                }
                // The neighbour of a loop's last frame is its first, so the seam is interpolated
                // too; without a loop the last frame is held.
                const uint32_t next = i + 1 < end ? i + 1 : (looping ? c->loopStart : i);
                if (!access.frame(next, &l1, &r1)) l1 = l0, r1 = r0;
                o[2 * j] = l0 + (l1 - l0) * frac;
                o[2 * j + 1] = r0 + (r1 - r0) * frac;
                pos += step;
            }
            c->position = pos;
            produced += k;
        }
        if (c->position < limit) continue;
        if (sync >= 0) {
            // Moved on before the callback, so the same point is not reported again when the loop
            // resumes.
            ++c->nextSync;
            const uint64_t id = sys->channelId(c);
            c->ctl.callback(sys->channelHandle(c), kChannelCallbackSyncPoint,
                            reinterpret_cast<void*>(intptr_t(sync)), nullptr);
            // The callback may have stopped the channel, or the object may already serve another
            // sound; the id tells the two apart.
            if (!c->active || sys->channelId(c) != id) return produced;
            continue;
        }
        if (c->position >= double(end)) {
            if (looping) {
                const double region = double(end) - double(c->loopStart);
                // Subtracting keeps the fraction: with a loop over frames 0 to 99, position 100.4
                // becomes 0.4. It repeats because a large step can jump over a short loop more
                // than once; loopEnd >= loopStart makes the region at least 1, so it finishes.
                while (c->position >= double(end))
                    c->position -= region;
                access.rewound();
                if (c->loopCount > 0) --c->loopCount;
                // Sync points inside the loop fire on every round. The search stops at the first
                // point not before the loop, so it relies on ascending offsets.
                c->nextSync = 0;
                while (c->nextSync < s->syncs.size() && s->syncs[c->nextSync].offset < c->loopStart)
                    ++c->nextSync;
            } else {
                *ended = true;
                return produced;
            }
        }
    }
    return produced;
}

float Rolloff(Mode mode, float d, float mn, float mx) {
    if (mn < 0) mn = 0;
    // Keeps the divisor of the linear laws above zero.
    if (mx <= mn) mx = mn + 1e-3f;
    if (d <= mn) return 1.0f;
    if (mode & kMode3DLinearSquareRolloff) {
        if (d >= mx) return 0.0f;
        const float t = 1.0f - (d - mn) / (mx - mn);
        return t * t;
    }
    if (mode & kMode3DLinearRolloff) return d >= mx ? 0.0f : 1.0f - (d - mn) / (mx - mn);
    // Beyond the maximum the inverse law stops falling but does not reach silence.
    if (d > mx) d = mx;
    return mn > 0 ? mn / d : 0.0f;
}

void ApplyDsps(SystemImpl* sys, PoolVec<DspObj*>& chain, float* buf, int frames) {
    // Index 0 is the head: the signal runs from the last effect to the first.
    for (size_t k = chain.size(); k-- > 0;) {
        DspObj* d = chain[k];
        if (d->bypass) continue;
        if (d->type == kDspPan) {
            float l, r;
            PanEffectGains(d->params, &l, &r);
            for (int i = 0; i < frames; ++i) {
                buf[2 * i] *= l;
                buf[2 * i + 1] *= r;
            }
            continue;
        }
        // Coefficients are computed here, at the mixer's rate, and only after a parameter change.
        if (d->dirty) {
            const float rate = float(sys->format.sampleRate);
            if (d->type == kDspLowPassSimple)
                DesignLowPass(&d->filter, d->params[0], rate);
            else
                DesignHighPass(&d->filter, d->params[0], rate);
            d->dirty = false;
        }
        ProcessOnePole(&d->filter, buf, frames);
    }
}

}  // namespace

// The caller holds the lock and passes at most kMixBlockFrames, the size of each group's share of
// groupBuffers.
void SystemImpl::mixBlock(float* out, int frames) {
    // Cleared before the early return, so a suspended system yields silence.
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    if (suspended || !master) return;
    std::memset(reverbIn, 0, size_t(frames) * sizeof(float));

    struct Mixer {
        SystemImpl* sys;
        int frames;
        Vector3 right;

        void channel(ChannelObj* c, float* dst, float cumGain, float cumPitch, uint64_t groupClock) {
            if (c->ctl.paused) return;
            int offset = 0;
            if (c->startClock) {
                // The start lies beyond this block, so the channel waits. With a group clock of
                // 4800 and 256 frames, a start at 4900 begins 100 frames in, while one at 5056
                // waits for the next block.
                if (c->startClock >= groupClock + uint64_t(frames)) return;
                if (c->startClock > groupClock) offset = int(c->startClock - groupClock);
                c->startClock = 0;
            }
            float gl, gr;
            sys->gainsOf(c, right, &gl, &gr);
            float* buf = sys->voiceBuffer;
            // RenderVoice writes only the frames it produces, so a delayed start and an early end
            // rely on this silence.
            std::memset(buf, 0, size_t(frames) * 2 * sizeof(float));
            double step = double(c->frequency) / double(sys->format.sampleRate) * double(c->ctl.pitch) *
                          double(cumPitch);
            // Written as a negated test so that NaN is caught too. A step of 0 would never move
            // the position, and RenderVoice divides by it. A 44100 Hz sound at 48000 and normal
            // pitch steps by 0.91875.
            if (!(step > 1e-6)) step = 1e-6;
            if (step > 64) step = 64;
            bool ended = false;
            const uint64_t id = sys->channelId(c);
            if (c->cursor) {
                StreamAccess a{sys, c->sound, c->cursor};
                RenderVoice(sys, c, a, buf + 2 * offset, frames - offset, step, &ended);
            } else if (c->sound->channels == 1) {
                PcmAccess<1> a{c->sound->pcm};
                RenderVoice(sys, c, a, buf + 2 * offset, frames - offset, step, &ended);
            } else {
                PcmAccess<2> a{c->sound->pcm};
                RenderVoice(sys, c, a, buf + 2 * offset, frames - offset, step, &ended);
            }
            if (!c->active || sys->channelId(c) != id) return;  // a sync-point callback stopped it
            if (c->ctl.dsps.size()) ApplyDsps(sys, c->ctl.dsps, buf, frames);
            // A negative stored gain means there is no earlier block, so the channel starts at its
            // target; otherwise the gain slides from the old value over the block to avoid clicks.
            const float l0 = c->gainL < 0 ? gl : c->gainL;
            const float r0 = c->gainR < 0 ? gr : c->gainR;
            const float dl = (gl - l0) / float(frames), dr = (gr - r0) / float(frames);
            // The half averages the two sides to mono. The send skips the group buffers, so the
            // groups' volumes have to be multiplied in here.
            const float send = 0.5f * c->ctl.reverbWet * cumGain;
            float* rin = sys->reverbIn;
            const bool sendOn = send > 0 && sys->reverb.active();
            for (int i = 0; i < frames; ++i) {
                const float l = buf[2 * i] * (l0 + dl * float(i));
                const float r = buf[2 * i + 1] * (r0 + dr * float(i));
                dst[2 * i] += l;
                dst[2 * i + 1] += r;
                if (sendOn) rin[i] += (l + r) * send;
            }
            c->gainL = gl;
            c->gainR = gr;
            c->audibility = (gl > gr ? gl : gr) * cumGain;
            // Stopping waits until the last rendered frames are in the mix.
            if (ended) sys->stopChannel(c, true);
        }

        void group(GroupObj* g, int depth, float parentGain, float parentPitch, float* dst) {
            // A paused group leaves its clock standing, so scheduled starts inside it are delayed
            // by the pause. The depth limit keeps the buffer index within groupBuffers.
            if (g->ctl.paused || depth >= sys->maxDepth) return;
            // One buffer per depth is enough: a group is added to its parent before the next group
            // of the same depth clears it.
            float* buf = sys->groupBuffers + size_t(depth) * kMixBlockFrames * 2;
            std::memset(buf, 0, size_t(frames) * 2 * sizeof(float));
            // Muting is a gain of zero, so muted sounds keep advancing, unlike paused ones.
            const float target = g->ctl.mute ? 0.0f : g->ctl.volume;
            const float cumGain = parentGain * target;
            const float cumPitch = parentPitch * g->ctl.pitch;
            for (size_t k = 0; k < g->children.size(); ++k)
                group(g->children[k], depth + 1, cumGain, cumPitch, buf);
            for (ChannelObj* c = g->head; c;) {
                // Read beforehand, because mixing the channel can stop it and change its links.
                ChannelObj* next = c->groupNext;
                channel(c, buf, cumGain, cumPitch, g->clock);
                // A callback may also have stopped or moved the next channel; the walk then ends
                // instead of following its links into another list.
                c = next && next->active && next->group == g ? next : nullptr;
            }
            if (g->ctl.dsps.size()) ApplyDsps(sys, g->ctl.dsps, buf, frames);
            const float g0 = g->gain < 0 ? target : g->gain;
            const float dg = (target - g0) / float(frames);
            for (int i = 0; i < frames; ++i) {
                const float gain = g0 + dg * float(i);
                dst[2 * i] += buf[2 * i] * gain;
                dst[2 * i + 1] += buf[2 * i + 1] * gain;
            }
            g->gain = target;
            // Advanced after the channels, which compare their start with the block's first frame.
            g->clock += uint64_t(frames);
        }
    };

    Mixer m{this, frames, listenerRight()};
    m.group(master, 0, 1.0f, 1.0f, out);
    if (reverb.active()) reverb.process(reverbIn, out, frames);
    // Relaxed order is enough for a plain counter that publishes no other data. It advances while
    // the master group is paused, but not while the system is suspended.
    mixClock.fetch_add(uint64_t(frames), std::memory_order_relaxed);
}

void SystemImpl::render(float* out, int frames) {
    while (frames > 0) {
        const int n = frames < kMixBlockFrames ? frames : kMixBlockFrames;
        {
            // Taken per block, so other threads can get in between the blocks of a long request.
            os::ScopedLock hold(lock);
            mixBlock(out, n);
        }
        out += 2 * n;
        frames -= n;
    }
}

// The cross product of the listener's axes, in the order its handedness asks for. Forward (0, 0,
// 1) and up (0, 1, 0) give (1, 0, 0) by default and (-1, 0, 0) when right-handed.
Vector3 SystemImpl::listenerRight() const {
    const Vector3& f = listenerForward;
    const Vector3& u = listenerUp;
    Vector3 r;
    if (initFlags & kInit3DRightHanded)
        r = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    else
        r = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // Parallel axes give a vector near zero; it is returned without dividing, and 3D sounds then
    // sit in the centre.
    return len > 1e-6f ? Vector3{r.x / len, r.y / len, r.z / len} : r;
}

void SystemImpl::gainsOf(const ChannelObj* c, const Vector3& right, float* gl, float* gr) const {
    const float base = c->ctl.mute ? 0.0f : c->ctl.volume;
    if (c->mode & kMode3D) {
        const Vector3 d{c->ctl.position.x - listenerPos.x, c->ctl.position.y - listenerPos.y,
                        c->ctl.position.z - listenerPos.z};
        const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float att = Rolloff(c->mode, dist, c->ctl.minDistance, c->ctl.maxDistance);
        // The cosine of the angle to the right axis: 1 is fully right, 0 ahead or behind. A source
        // at the listener's own position is centred, which also avoids dividing by zero.
        const float pan = dist > 1e-6f ? (d.x * right.x + d.y * right.y + d.z * right.z) / dist : 0.0f;
        BalanceGains(pan, gl, gr);
        *gl *= base * att;
        *gr *= base * att;
    } else {
        BalanceGains(c->ctl.pan, gl, gr);
        *gl *= base;
        *gr *= base;
    }
}

// Estimates loudness from the current settings without rendering: the louder side times the volume
// of each group up to the root. A pause or mute on the way gives 0, and effects are not counted.
float SystemImpl::audibilityOf(const ChannelObj* c) const {
    if (c->ctl.paused) return 0.0f;
    float gl, gr;
    gainsOf(c, listenerRight(), &gl, &gr);
    float gain = gl > gr ? gl : gr;
    for (const GroupObj* g = c->group; g; g = g->parent) {
        if (g->ctl.paused || g->ctl.mute) return 0.0f;
        gain *= g->ctl.volume;
    }
    return gain;
}

}  // namespace audio::detail

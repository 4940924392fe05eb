// Audio layer: WAV and Ogg Vorbis decoding (stb_vorbis) into pool memory, and the sound container.
#include "platform/audio/decoder.h"

#include <cstring>

#include "platform/audio/log.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace audio::detail {

namespace {

// Builds the value byte by byte, so p needs no alignment and the result does not depend on the
// host's byte order.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int16_t ToPcm16(float f) {
    // Written as a negated comparison so that NaN lands here too and becomes -32768; converting
    // NaN to an integer would be undefined.
    if (!(f > -1.0f)) return -32768;
    if (f >= 1.0f) return 32767;
    // The cast cuts towards zero: 0.5 gives 16383.5 and is stored as 16383.
    return int16_t(f * 32767.0f);
}

// One source sample of the given encoding as a float in [-1, 1].
float ReadSample(const uint8_t* p, int bits, bool isFloat) {
    // Float samples are passed on as they are, even beyond 1; ToPcm16 does the clamping later. The
    // memcpy avoids a misaligned read.
    if (isFloat) {
        if (bits == 32) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return float(d);
    }
    switch (bits) {
        case 8:
            // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1 and 255 gives about
            // 0.992.
            return (int(p[0]) - 128) / 128.0f;
        case 16:
            return int16_t(Le16(p)) / 32768.0f;
        case 24:
            // The three bytes go into the top of the word so that shifting back down by 8 copies
            // the sign: FF FF FF becomes 0xFFFFFF00 and then -1.
            return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) /
                   8388608.0f;
        case 32:
            return float(int32_t(Le32(p)) / 2147483648.0);
    }
    return 0.0f;
}

// Stereo mix-down of a multichannel frame: even channels left, odd right.
void MixDown(const float* in, int channels, float* left, float* right) {
    // Each side is the average of its channels, so adding channels does not make it louder. With
    // three channels, left is (in[0] + in[2]) / 2 and right is in[1].
    float l = 0, r = 0;
    int nl = 0, nr = 0;
    for (int c = 0; c < channels; ++c) {
        if (c % 2 == 0)
            l += in[c], ++nl;
        else
            r += in[c], ++nr;
    }
    *left = nl ? l / nl : 0;
    *right = nr ? r / nr : *left;
}

// What the comment-header check found.
enum class CommentCheck { kFits, kDamaged, kNoMemory };

// The bytes of a stream's second Ogg packet (the Vorbis comment header),
// gathered from its pages' segments into pool memory; kDamaged when the
// pages end before it does or are not whole.
CommentCheck CommentPacket(const uint8_t* data, size_t size, PoolVec<uint8_t>* packet) {
    constexpr size_t kPageHeader = 27;
    int packetIndex = 0;
    for (size_t at = 0; at + kPageHeader <= size;) {
        if (std::memcmp(data + at, "OggS", 4) != 0) return CommentCheck::kDamaged;
        // An Ogg page header is 27 bytes, the last of which says how many segment lengths follow
        // it. The page's data starts behind that table.
        const size_t segments = data[at + 26];
        size_t body = at + kPageHeader + segments;
        if (body > size) return CommentCheck::kDamaged;
        for (size_t i = 0; i < segments; ++i) {
            const size_t length = data[at + kPageHeader + i];
            if (body + length > size) return CommentCheck::kDamaged;
            if (packetIndex == 1) {
                // With the room reserved here, the pushes in the loop below need no check.
                if (!packet->reserve(packet->size() + length)) return CommentCheck::kNoMemory;
                for (size_t b = 0; b < length; ++b)
                    packet->push(data[body + b]);
            }
            body += length;
            // A segment shorter than 255 bytes ends its packet, so 600 bytes are stored as 255,
            // 255, 90 and 510 bytes as 255, 255, 0. A packet whose last segment on a page is 255
            // long goes on in the next page, which is why packetIndex lives outside the page loop.
            if (length < 255 && ++packetIndex == 2) return CommentCheck::kFits;
        }
        at = body;
    }
    return CommentCheck::kDamaged;
}

// stb_vorbis takes the vendor and comment lengths of the comment header as
// they stand: one past the packet's end (a negative one among them) has it
// write far outside its memory. Every length must fit the packet itself.
CommentCheck CommentHeaderFits(const uint8_t* data, size_t size) {
    PoolVec<uint8_t> packet;
    if (const CommentCheck found = CommentPacket(data, size, &packet); found != CommentCheck::kFits)
        return found;
    const uint8_t* bytes = packet.begin();
    const size_t end = packet.size();
    size_t at = 7;  // packet type 3, "vorbis"
    // The packet must hold at least 11 bytes, the 7 of its signature and the 4 of the vendor
    // length, before those are read.
    if (end < at + 4 || bytes[0] != 3 || std::memcmp(bytes + 1, "vorbis", 6) != 0) return CommentCheck::kDamaged;
    const uint32_t vendor = Le32(bytes + at);
    at += 4;
    // Here and below, at never passes end, so end - at cannot wrap. Comparing against the rest
    // also avoids a sum that could overflow, and a length that is negative as a signed number is
    // huge as a uint32_t and fails.
    if (vendor > end - at) return CommentCheck::kDamaged;
    at += vendor;
    if (end - at < 4) return CommentCheck::kDamaged;
    const uint32_t count = Le32(bytes + at);
    at += 4;
    // Each comment takes at least the 4 bytes of its length, so with 40 bytes left a count above
    // 10 cannot be true.
    if (count > (end - at) / 4) return CommentCheck::kDamaged;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 4) return CommentCheck::kDamaged;
        const uint32_t length = Le32(bytes + at);
        at += 4;
        if (length > end - at) return CommentCheck::kDamaged;
        at += length;
    }
    return CommentCheck::kFits;
}

}  // namespace

// The size is tested before the bytes are compared, so short or empty input gives kUnknown without
// being read.
FileKind SniffKind(const uint8_t* data, size_t size) {
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return FileKind::kWav;
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) return FileKind::kOgg;
    if (size >= 4 && Le32(data) == kContainerMagic) return FileKind::kContainer;
    return FileKind::kUnknown;
}

// Walks the chunks once to collect the format, the data, loop and cue points, then checks the
// format and converts to 16-bit mono or stereo. Nothing is allocated for samples until the checks
// pass, so the early returns have none to free.
Result DecodeWav(const uint8_t* data, size_t size, PcmData* out, PoolVec<SyncPoint>* syncs) {
    if (SniffKind(data, size) != FileKind::kWav) return kErrFormat;
    int format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    const uint8_t* pcm = nullptr;
    size_t pcmBytes = 0;
    bool truncated = false;
    struct Cue {
        uint32_t id, offset;
    };
    PoolVec<Cue> cues;
    // The text points into the input file and is not terminated there; length is its limit.
    struct Label {
        uint32_t id;
        const uint8_t* text;
        uint32_t length;
    };
    PoolVec<Label> labels;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const uint8_t* chunk = data + pos;
        uint32_t chunkSize = Le32(chunk + 4);
        const uint8_t* body = chunk + 8;
        size_t avail = size - pos - 8;
        // A chunk that claims more bytes than the file has is cut to what is left, which keeps the
        // reads below inside the file and saves the audio of a shortened one.
        if (chunkSize > avail) {
            truncated = true;
            chunkSize = uint32_t(avail);
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16) {
            format = Le16(body);
            channels = Le16(body + 2);
            rate = Le32(body + 4);
            blockAlign = Le16(body + 12);
            bits = Le16(body + 14);
            // 0xFFFE marks the extensible header, where the real format code is the first two
            // bytes of the subformat at offset 24; hence the need for 26 bytes.
            if (format == 0xFFFE && chunkSize >= 26) format = Le16(body + 24);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            pcm = body;
            pcmBytes = chunkSize;
        } else if (std::memcmp(chunk, "cue ", 4) == 0 && chunkSize >= 4) {
            uint32_t n = Le32(body);
            // The loop is bound by the chunk's size as well as by the stated count: a 52-byte
            // chunk holds 4 + 2 * 24 bytes, so at most two cues are read.
            for (uint32_t i = 0; i < n && 4 + size_t(i + 1) * 24 <= chunkSize; ++i) {
                const uint8_t* c = body + 4 + size_t(i) * 24;
                if (!cues.push(Cue{Le32(c), Le32(c + 20)})) return kErrMemory;
            }
        } else if (std::memcmp(chunk, "smpl", 4) == 0 && chunkSize >= 36 + 24) {
            // Only the first loop of the chunk is used. Its 24-byte record starts at 36, with the
            // start at 8 and the end at 12 inside it.
            if (Le32(body + 28) > 0) {
                out->hasLoop = true;
                out->loopStart = Le32(body + 36 + 8);
                out->loopEnd = Le32(body + 36 + 12);
            }
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && chunkSize >= 4 &&
                   std::memcmp(body, "adtl", 4) == 0) {
            size_t q = 4;
            while (q + 8 <= chunkSize) {
                uint32_t sub = Le32(body + q + 4);
                if (sub > chunkSize - q - 8) break;
                if (std::memcmp(body + q, "labl", 4) == 0 && sub >= 4)
                    if (!labels.push(Label{Le32(body + q + 8), body + q + 12, sub - 4})) return kErrMemory;
                // Chunks are padded to an even length and the padding is not part of the stated
                // size: a size of 5 moves on by 8 + 5 + 1 = 14.
                q += 8 + sub + (sub & 1);
            }
        }
        pos += 8 + size_t(chunkSize) + (chunkSize & 1);
    }
    const bool isFloat = format == 3;
    // At most 8 channels fit the frame array below, and the match of blockAlign with channels and
    // bits makes it non-zero for the division and equal to the bytes read per frame.
    if ((format != 1 && format != 3) || channels < 1 || channels > 8 || rate < 1000 || rate > 384000 ||
        !(bits == 8 || bits == 16 || bits == 24 || bits == 32 || (isFloat && bits == 64)) ||
        (isFloat && bits < 32) || blockAlign != channels * bits / 8 || !pcm) {
        Log("WAV: unsupported or damaged header (format %d, %d channels, %d bits)", format, channels, bits);
        return kErrFormat;
    }
    if (truncated) Log("WAV: the file is cut short; keeping the %zu data bytes it has", pcmBytes);
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
    const uint32_t frames = uint32_t(pcmBytes / size_t(blockAlign));
    const int outChannels = channels == 1 ? 1 : 2;
    int16_t* samples =
        static_cast<int16_t*>(PoolAlloc(size_t(frames ? frames : 1) * size_t(outChannels) * 2));
    if (!samples) return kErrMemory;
    const int bytesPer = bits / 8;
    // 16-bit mono and stereo already have the output's layout, so they are copied whole.
    if (format == 1 && bits == 16 && channels <= 2) {
        std::memcpy(samples, pcm, size_t(frames) * size_t(blockAlign));
    } else {
        float frame[8];
        for (uint32_t f = 0; f < frames; ++f) {
            const uint8_t* src = pcm + size_t(f) * size_t(blockAlign);
            for (int c = 0; c < channels; ++c)
                frame[c] = ReadSample(src + c * bytesPer, bits, isFloat);
            if (channels <= 2) {
                for (int c = 0; c < channels; ++c)
                    samples[size_t(f) * size_t(outChannels) + size_t(c)] = ToPcm16(frame[c]);
            } else {
                float l, r;
                MixDown(frame, channels, &l, &r);
                samples[size_t(f) * 2] = ToPcm16(l);
                samples[size_t(f) * 2 + 1] = ToPcm16(r);
            }
        }
    }
    out->samples = samples;
    out->frames = frames;
    out->channels = outChannels;
    out->rate = int(rate);
    out->sourceBits = bits;
    // The end must be an existing frame: with 1000 frames, 999 keeps the loop and 1000 drops it.
    // This waits until now because the loop chunk may come before the data.
    if (out->hasLoop && (out->loopEnd >= frames || out->loopStart > out->loopEnd)) out->hasLoop = false;
    if (syncs) {
        for (const Cue& c : cues) {
            // A cue exactly at the end, equal to frames, is kept.
            if (c.offset > frames) continue;
            SyncPoint sp;
            sp.offset = c.offset;
            for (const Label& l : labels) {
                if (l.id != c.id) continue;
                // Long names are cut to leave room for the terminating zero. If several labels
                // share the cue's id, the last one stays.
                uint32_t n = l.length < sizeof sp.name - 1 ? l.length : uint32_t(sizeof sp.name - 1);
                std::memcpy(sp.name, l.text, n);
                sp.name[n] = 0;
            }
            size_t at = 0;
            // Inserting behind equal offsets keeps the list ascending and cues at the same offset
            // in file order. ResetSyncCursor in channel.cpp needs a sound's points in that order.
            while (at < syncs->size() && (*syncs)[at].offset <= sp.offset)
                ++at;
            if (!syncs->insert(at, sp)) {
                PoolFree(samples);
                out->samples = nullptr;
                return kErrMemory;
            }
        }
    }
    return kOk;
}

// The decoder lives inside arena, which the stream owns. fileChannels is the count in the file,
// while channels is the 1 or 2 that callers get.
struct VorbisStream {
    stb_vorbis* vorbis = nullptr;
    void* arena = nullptr;
    int fileChannels = 0;
    int channels = 0;
    int rate = 0;
    uint32_t frames = 0;
};

// The caller's data is not copied and must stay in place as long as the stream is open. On success
// the caller owns the stream and ends it with VorbisClose; on failure the return is null and
// *result says why.
VorbisStream* VorbisOpen(const uint8_t* data, size_t size, Result* result) {
    *result = kErrFormat;
    // stb_vorbis takes the length as an int, so larger input is refused.
    if (size > 0x7FFFFFFF || SniffKind(data, size) != FileKind::kOgg) return nullptr;
    const CommentCheck comments = CommentHeaderFits(data, size);
    if (comments == CommentCheck::kNoMemory) {
        *result = kErrMemory;
        return nullptr;
    }
    if (comments == CommentCheck::kDamaged) {
        Log("Ogg Vorbis: the comment header is damaged (a length runs past its packet)");
        return nullptr;
    }
    VorbisStream* s = PoolNew<VorbisStream>();
    if (!s) {
        *result = kErrMemory;
        return nullptr;
    }
    // stb_vorbis works inside one arena of ours; grow it until the stream's setup fits.
    for (int arenaBytes = 256 << 10; arenaBytes <= (16 << 20); arenaBytes *= 2) {
        s->arena = PoolAlloc(size_t(arenaBytes));
        if (!s->arena) {
            *result = kErrMemory;
            break;
        }
        stb_vorbis_alloc alloc{static_cast<char*>(s->arena), arenaBytes};
        int error = 0;
        s->vorbis = stb_vorbis_open_memory(data, int(size), &error, &alloc);
        if (s->vorbis) break;
        PoolFree(s->arena);
        s->arena = nullptr;
        // Only a lack of arena space is worth another try with twice the size; a different error
        // would come back the same. The sizes go from 256 KB to 16 MB.
        if (error != VORBIS_outofmem) {
            Log("Ogg Vorbis: cannot open the stream (decoder error %d)", error);
            break;
        }
    }
    if (!s->vorbis) {
        PoolDelete(s);
        return nullptr;
    }
    stb_vorbis_info info = stb_vorbis_get_info(s->vorbis);
    s->fileChannels = info.channels;
    s->channels = info.channels == 1 ? 1 : 2;
    s->rate = int(info.sample_rate);
    s->frames = stb_vorbis_stream_length_in_samples(s->vorbis);
    if (info.channels < 1 || info.channels > 6 || s->rate < 1000) {
        Log("Ogg Vorbis: unsupported stream (%d channels, %d Hz)", info.channels, s->rate);
        VorbisClose(s);
        return nullptr;
    }
    *result = kOk;
    return s;
}

void VorbisClose(VorbisStream* stream) {
    if (!stream) return;
    // The decoder is closed before its arena is freed, since its own state is stored there.
    if (stream->vorbis) stb_vorbis_close(stream->vorbis);
    PoolFree(stream->arena);
    PoolDelete(stream);
}

int VorbisChannels(const VorbisStream* stream) { return stream->channels; }
int VorbisRate(const VorbisStream* stream) { return stream->rate; }
uint32_t VorbisFrames(const VorbisStream* stream) { return stream->frames; }

// stb_vorbis counts the buffer in shorts but returns frames: 512 stereo frames are passed as 1024.
// out must have room for that many, and 0 means no more audio.
int VorbisRead(VorbisStream* stream, int16_t* out, int frames) {
    return stb_vorbis_get_samples_short_interleaved(stream->vorbis, stream->channels, out,
                                                    frames * stream->channels);
}

bool VorbisSeek(VorbisStream* stream, uint32_t frame) { return stb_vorbis_seek(stream->vorbis, frame) != 0; }

Result DecodeVorbis(const uint8_t* data, size_t size, PcmData* out) {
    Result r;
    VorbisStream* s = VorbisOpen(data, size, &r);
    if (!s) return r;
    const int ch = s->channels;
    // A known length gets 4096 frames on top, so the room test below does not force a needless
    // copy near the end. With an unknown length, reported as 0, it starts with one second.
    size_t capacity = s->frames ? size_t(s->frames) + 4096 : size_t(s->rate);
    int16_t* samples = static_cast<int16_t*>(PoolAlloc(capacity * size_t(ch) * 2));
    size_t have = 0;
    while (samples) {
        // A Vorbis packet gives at most 4096 frames, and samples that do not fit the buffer would
        // be lost. At 44100 frames of capacity, growth to 88200 starts once more than 40004 are
        // filled.
        if (capacity - have < 4096) {
            size_t grown = capacity * 2;
            int16_t* bigger = static_cast<int16_t*>(PoolAlloc(grown * size_t(ch) * 2));
            if (bigger) std::memcpy(bigger, samples, have * size_t(ch) * 2);
            // The old block is freed even when the larger one could not be had; samples is then
            // null, which ends the loop and becomes kErrMemory after the stream is closed.
            PoolFree(samples);
            samples = bigger;
            capacity = grown;
            if (!samples) break;
        }
        int n = stb_vorbis_get_frame_short_interleaved(s->vorbis, ch, samples + have * size_t(ch),
                                                       int((capacity - have) * size_t(ch)));
        if (n <= 0) break;
        have += size_t(n);
    }
    // Error and rate are read before VorbisClose frees the memory they come from.
    const int error = stb_vorbis_get_error(s->vorbis);
    const int rate = s->rate;
    VorbisClose(s);
    if (!samples) return kErrMemory;
    if (have == 0) {
        PoolFree(samples);
        Log("Ogg Vorbis: no audio could be decoded (decoder error %d)", error);
        return kErrFormat;
    }
    // Audio decoded before an error is kept, and the call still returns kOk. Running out of input
    // is the normal end and is not logged.
    if (error != VORBIS__no_error && error != VORBIS_need_more_data)
        Log("Ogg Vorbis: decoding stopped early (decoder error %d); keeping %zu frames", error, have);
    out->samples = samples;
    out->frames = uint32_t(have);
    out->channels = ch;
    out->rate = rate;
    return kOk;
}

Result ParseContainer(const uint8_t* data, size_t size, PoolVec<ContainerEntry>* entries) {
    if (size < 8 || Le32(data) != kContainerMagic) return kErrFormat;
    const uint32_t count = Le32(data + 4);
    // Dividing the space left avoids an overflow in count * 8: a 24-byte container has room for at
    // most 2 entries.
    if (count > (size - 8) / 8) {
        Log("sound container: %u entries do not fit in %zu bytes", count, size);
        return kErrFormat;
    }
    if (!entries->reserve(count)) return kErrMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 8 + size_t(i) * 8;
        ContainerEntry entry{Le32(e), Le32(e + 4)};
        // Offsets count from the start of the container. The offset is tested first so that size -
        // entry.offset cannot wrap; an empty entry right at the end passes.
        if (entry.offset > size || entry.size > size - entry.offset) {
            Log("sound container: entry %u lies outside the container", i);
            return kErrFormat;
        }
        entries->push(entry);
    }
    return kOk;
}

}  // namespace audio::detail

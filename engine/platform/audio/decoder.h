// Audio layer: decoding of WAV and Ogg Vorbis files and reading of our sound container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"
#include "platform/audio/memorypool.h"

namespace audio::detail {

struct SyncPoint {
    uint32_t offset = 0;  // frames
    char name[32] = {};
};

// Decoded audio: interleaved 16-bit frames of one or two channels (more are mixed down to two).
struct PcmData {
    int16_t* samples = nullptr;  // pool memory, owned by whoever takes it
    uint32_t frames = 0;
    int channels = 0;
    int rate = 0;
    int sourceBits = 16;
    bool hasLoop = false;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;  // inclusive
};

enum class FileKind { kUnknown, kWav, kOgg, kContainer };
FileKind SniffKind(const uint8_t* data, size_t size);

// Cue points become sync points, the first "smpl" loop the loop region. A data chunk cut short
// keeps the frames it has; a damaged header is kErrFormat.
Result DecodeWav(const uint8_t* data, size_t size, PcmData* out, PoolVec<SyncPoint>* syncs);
Result DecodeVorbis(const uint8_t* data, size_t size, PcmData* out);

// The sound container: "QVSC", u32 count, count x {u32 offset, u32 size} from the container's
// start, then the files. Every entry is checked against the container's size.
constexpr uint32_t kContainerMagic = 0x43535651;  // "QVSC"
struct ContainerEntry {
    uint32_t offset;
    uint32_t size;
};
Result ParseContainer(const uint8_t* data, size_t size, PoolVec<ContainerEntry>* entries);

// Incremental Vorbis decoding over bytes that stay in memory.
struct VorbisStream;
VorbisStream* VorbisOpen(const uint8_t* data, size_t size, Result* result);
void VorbisClose(VorbisStream* stream);
int VorbisChannels(const VorbisStream* stream);  // 1 or 2 after mix-down
int VorbisRate(const VorbisStream* stream);
uint32_t VorbisFrames(const VorbisStream* stream);
// Decodes up to `frames` frames of VorbisChannels() channels; 0 at the end or on damage.
int VorbisRead(VorbisStream* stream, int16_t* out, int frames);
bool VorbisSeek(VorbisStream* stream, uint32_t frame);

}  // namespace audio::detail

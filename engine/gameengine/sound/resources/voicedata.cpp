// AudioData and VoiceData: their descriptions, the voice record's packet
// section, and the Speex decoder and encoder of its packets.
#include "gameengine/sound/resources/voicedata.h"

#include <speex/speex.h>

#include <algorithm>
#include <cstring>

#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

// The packet buffer is rounded up to whole cipher blocks.
// Specified with no engine user named: a step of the decoding recipe.
size_t RoundUpToBlock(size_t n) {
    // Adding one less than a block before the division rounds up without moving exact multiples.
    // With Blowfish's 8-byte blocks, 13 becomes 16, 16 stays 16 and 0 stays 0.
    return (n + Blowfish::kBlockBytes - 1) / Blowfish::kBlockBytes * Blowfish::kBlockBytes;
}

// Specified with no engine user named: a step of the decoding recipe.
const SpeexMode* ModeOf(int32_t mode) {
    // The range test comes first because the mode number comes straight from a record or a caller.
    // A null result makes the decoder stay closed and the encoder return false.
    return mode >= 0 && mode < SPEEX_NB_MODES ? speex_lib_get_mode(mode) : nullptr;
}

// Specified with no engine user named: a step of the decoding recipe.
bool IsEncipheredPacket(const VoiceData& voice, int32_t index, int32_t size) {
    // Packets 0, 64, 128 and so on qualify, and only when longer than one block: an 8-byte packet
    // at index 64 stays plain, a 9-byte one has its first 8 bytes enciphered. EncodeVoiceData
    // applies the same test by hand, so a change to either must be made in both.
    return voice.mbEncrypted && index % VoiceData::kEncipheredPacketStride == 0 &&
           size > int32_t(Blowfish::kBlockBytes);
}

// The whole-block prefix of a packet, the part the cipher covers.
// Specified with no engine user named: a step of the decoding recipe.
uint32_t CipheredBytes(int32_t size) { return uint32_t(size) - uint32_t(size) % Blowfish::kBlockBytes; }

}  // namespace

// Only start positions are stored, so a size is the distance to the next start, and the last
// packet ends at mAllPacketsSize. With positions 0, 38, 76 and a total of 114, packet 1 has 76 -
// 38 = 38 bytes and packet 2 has 114 - 76 = 38. The result is non-negative only for a layout that
// CheckLayout accepts.
int32_t VoiceData::GetPacketSize(int32_t index) const {
    const int32_t count = GetPacketCount();
    if (index < 0 || index >= count) return 0;
    const int32_t end = index + 1 < count ? mPacketPositions[index + 1] : mAllPacketsSize;
    return end - mPacketPositions[index];
}

// Run before a record is written, after its members are read, and again when a decoder is built,
// since the members are public and may have changed in between.
bool VoiceData::CheckLayout(uint64_t packetBytes) const {
    if (mMode < 0 || mMode > 2) {
        SoundLog("voice data: unknown codec mode %d", mMode);
        return false;
    }
    if (mSampleRate <= 0 || mPacketSamples <= 0) {
        SoundLog("voice data: sample rate %d and packet samples %d must be positive", mSampleRate,
                 mPacketSamples);
        return false;
    }
    if (mAllPacketsSize < 0 || uint64_t(mAllPacketsSize) > packetBytes) {
        SoundLog("voice data: %d bytes of packets, %llu stored", mAllPacketsSize,
                 static_cast<unsigned long long>(packetBytes));
        return false;
    }
    // Starting from 0 rejects a negative first position with the same comparison that keeps later
    // ones in order.
    int32_t previous = 0;
    for (int32_t i = 0; i < GetPacketCount(); ++i) {
        const int32_t position = mPacketPositions[i];
        // Equal neighbours pass and describe an empty packet, as does a last position equal to
        // mAllPacketsSize. Positions 0, 40, 30 fail at packet 2, because its start would give
        // packet 1 a size of -10.
        if (position < previous || position > mAllPacketsSize) {
            SoundLog("voice data: packet %d starts at %d, outside [%d, %d]", i, position, previous,
                     mAllPacketsSize);
            return false;
        }
        previous = position;
    }
    return true;
}

// The members go through the default operation, and the raw packet bytes follow them directly. No
// separate byte count is stored: the reader takes whatever is left in the stream as packet data,
// so nothing else may be written after the packets.
int32_t VoiceData::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    auto* voice = static_cast<VoiceData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    MetaOperation members = Meta::GetDefaultOperation(::MetaOperation_Serialize);
    if (!voice || !stream || !members) return eMetaOp_Fail;

    if (!stream->IsRead()) {
        // A record without a packet stream counts as having 0 bytes, so one that still claims
        // packets is refused before anything is written.
        const uint64_t stored = voice->mpPacketStream ? voice->mpPacketStream->GetSize() : 0;
        if (!voice->CheckLayout(stored)) return eMetaOp_Fail;
        const int32_t result = members(object, d, m, userData);
        if (result != eMetaOp_Succeed) return result;
        // Just mAllPacketsSize bytes are copied out, even when the packet stream is longer.
        std::vector<uint8_t> bytes(size_t(voice->mAllPacketsSize));
        if (!bytes.empty()) {
            DataStreamCursor cursor(voice->mpPacketStream, 0, nullptr);
            uint32_t done = 0;
            // A short read counts as a failure too. The members have already been written at this
            // point, so the caller has to discard the output on eMetaOp_Fail.
            if (!cursor.Read(bytes.data(), uint32_t(bytes.size()), &done) || done != bytes.size()) {
                SoundLog("voice data: its packet stream could not be read");
                return eMetaOp_Fail;
            }
        }
        return stream->WriteData(bytes.data(), uint32_t(bytes.size())) == bytes.size() ? eMetaOp_Succeed
                                                                                       : eMetaOp_Fail;
    }

    const int32_t result = members(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    // The position is taken after the members have been read, which makes it the start of the
    // packet bytes.
    const uint64_t pos = stream->GetPos();
    const uint64_t size = stream->GetSize();
    // The subtraction is unsigned and would wrap to a huge size if the position were past the end,
    // hence the clamp to 0. At position 60 of 1084 bytes the rest is 1024.
    const uint64_t rest = size > pos ? size - pos : 0;
    // Packets from an earlier read are dropped before the check, so a rejected record does not
    // keep a stream that belongs to other members.
    voice->mpPacketStream.Clear();
    // A damaged record fails here rather than sending a decoder past its data.
    if (!voice->CheckLayout(rest)) {
        SoundLog("voice data: damaged record, not loaded");
        return eMetaOp_Fail;
    }
    stream->ReadDataStream(voice->mpPacketStream, rest);
    // A missing stream is an error only when there were bytes to read; a record without packets
    // may stay without one.
    if (rest > 0 && !voice->mpPacketStream) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

// The cache entry arrives through userData and is stored as a plain pointer, so it does not keep
// the entry alive.
int32_t VoiceData::MetaOperation_AddToCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    if (auto* voice = static_cast<VoiceData*>(object))
        voice->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    return eMetaOp_Succeed;
}

// Does nothing and reports success; being in the operation table is its whole effect.
int32_t VoiceData::MetaOperation_VoiceDataMarker(void*, MetaClassDescription*, MetaMemberDescription*,
                                                 void*) {
    return eMetaOp_Succeed;
}

// ---- decoding -------------------------------------------------------------

VoiceDataDecoder::VoiceDataDecoder(const VoiceData& voice, const Blowfish* cipher)
    : mVoice(voice), mpCipher(cipher) {
    // Each early return below leaves mpState null, which is how IsOpen and ReadPacket learn that
    // the decoder cannot be used.
    const uint64_t stored = voice.mpPacketStream ? voice.mpPacketStream->GetSize() : 0;
    if (!voice.CheckLayout(stored)) return;
    const SpeexMode* mode = ModeOf(voice.mMode);
    if (!mode) return;
    // The engine's cipher is fetched only for an encrypted record without a cipher from the
    // caller. mpHeldCipher keeps it alive for as long as mpCipher points to it. If there is none,
    // the decoder still opens, and only the enciphered packets fail.
    if (voice.mbEncrypted && !mpCipher) {
        mpHeldCipher = Blowfish::GetInstance();
        mpCipher = mpHeldCipher.get();
    }
    void* state = speex_decoder_init(mode);
    if (!state) {
        SoundLog("voice data: the decoder could not be created");
        return;
    }
    // Turns on Speex's perceptual enhancement of the decoded sound.
    spx_int32_t on = 1;
    speex_decoder_ctl(state, SPEEX_SET_ENH, &on);
    spx_int32_t rate = voice.mSampleRate;
    speex_decoder_ctl(state, SPEEX_SET_SAMPLING_RATE, &rate);
    // The codec reports its own frame length for the mode: 160 samples in narrow band, 320 in wide
    // band and 640 in ultra-wide band.
    spx_int32_t frame = 0;
    speex_decoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frame);
    if (frame <= 0) {
        // The state is not yet in mpState, so the destructor would not free it here.
        speex_decoder_destroy(state);
        return;
    }
    auto* bits = new SpeexBits;
    speex_bits_init(bits);
    // The members are set only once every step has succeeded, and from then on the destructor owns
    // both objects.
    mpState = state;
    mpBits = bits;
    mFrameSize = frame;
    mFrame.resize(size_t(frame));
}

VoiceDataDecoder::~VoiceDataDecoder() {
    if (mpBits) {
        speex_bits_destroy(static_cast<SpeexBits*>(mpBits));
        delete static_cast<SpeexBits*>(mpBits);
    }
    if (mpState) speex_decoder_destroy(mpState);
}

bool VoiceDataDecoder::ReadPacket(int32_t index, int32_t* size) {
    if (!mpState || index < 0 || index >= mVoice.GetPacketCount()) return false;
    const int32_t n = mVoice.GetPacketSize(index);
    // The buffer is zero-filled up to a whole block, so a 38-byte packet sits in 40 bytes with two
    // zeros at the end. It is reused, so the next call overwrites what GetPacketBuffer shows.
    mPacket.assign(RoundUpToBlock(size_t(n)), 0);
    if (n > 0) {
        DataStreamCursor cursor(mVoice.mpPacketStream, uint64_t(mVoice.mPacketPositions[index]), nullptr);
        uint32_t done = 0;
        if (!cursor.Read(mPacket.data(), uint32_t(n), &done) || done != uint32_t(n)) {
            SoundLog("voice data: packet %d could not be read", index);
            return false;
        }
    }
    if (IsEncipheredPacket(mVoice, index, n)) {
        // Only whole blocks are deciphered: of 38 bytes the first 32 change and the last 6 were
        // stored plain.
        if (!mpCipher || !mpCipher->DecryptBlocks(mPacket.data(), CipheredBytes(n))) {
            SoundLog("voice data: packet %d is enciphered and no keyed cipher is configured", index);
            return false;
        }
    }
    *size = n;
    return true;
}

// Speex predicts from earlier frames and mpState carries that history, so packets should be
// decoded in ascending order for continuous sound.
bool VoiceDataDecoder::DecodePacket(int32_t index, int16_t* out) {
    // A closed decoder may refer to a record with a negative sample count, which would turn into a
    // huge size in the clearing below.
    const size_t samples = size_t(std::max(mVoice.mPacketSamples, 0));
    if (out) std::memset(out, 0, samples * sizeof(int16_t));
    int32_t size = 0;
    if (!out || !ReadPacket(index, &size)) return false;
    auto* bits = static_cast<SpeexBits*>(mpBits);
    speex_bits_read_from(bits, reinterpret_cast<char*>(mPacket.data()), size);
    // The codec writes a whole frame; only mPacketSamples of it belong to the packet.
    if (speex_decode_int(mpState, bits, mFrame.data()) != 0) {
        SoundLog("voice data: packet %d does not decode", index);
        return false;
    }
    // With 160 packet samples and a 320-sample frame the first 160 are copied. With 400 packet
    // samples all 320 are copied and the last 80 keep the zeros set above.
    std::memcpy(out, mFrame.data(), std::min(samples, mFrame.size()) * sizeof(int16_t));
    return true;
}

// On failure the output keeps its full size: the packets before the failing one are decoded, and
// the rest are silence.
bool VoiceDataDecoder::DecodeAll(std::vector<int16_t>& out) {
    const size_t samples = size_t(std::max(mVoice.mPacketSamples, 0));
    out.assign(samples * size_t(mVoice.GetPacketCount()), 0);
    for (int32_t i = 0; i < mVoice.GetPacketCount(); ++i)
        if (!DecodePacket(i, out.data() + size_t(i) * samples)) return false;
    // With no packets the loop never runs, so this is what tells an empty record from an unusable
    // one.
    return IsOpen();
}

bool EncodeVoiceData(const int16_t* samples, size_t count, int32_t mode, int32_t sampleRate,
                     const Blowfish* cipher, VoiceData& out) {
    const SpeexMode* speexMode = ModeOf(mode);
    if (!speexMode || sampleRate <= 0) return false;
    void* state = speex_encoder_init(speexMode);
    if (!state) return false;
    spx_int32_t rate = sampleRate;
    speex_encoder_ctl(state, SPEEX_SET_SAMPLING_RATE, &rate);
    // Speex quality runs from 0 to 10.
    spx_int32_t quality = 8;
    speex_encoder_ctl(state, SPEEX_SET_QUALITY, &quality);
    spx_int32_t frame = 0;
    speex_encoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frame);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<uint8_t> data;
    std::vector<int16_t> block(static_cast<size_t>(frame));
    out.mPacketPositions = DArray<int32_t>();
    // 500 samples in 160-sample frames start at 0, 160, 320 and 480, giving four packets; the last
    // holds 20 samples and 140 zeros.
    for (size_t first = 0; first < count; first += size_t(frame)) {
        std::fill(block.begin(), block.end(), int16_t(0));
        std::copy_n(samples + first, std::min(size_t(frame), count - first), block.begin());
        // Without the reset, each packet would also contain the bits of the frames before it.
        speex_bits_reset(&bits);
        speex_encode_int(state, block.data(), &bits);
        char packet[2048];
        const int n = speex_bits_write(&bits, packet, int(sizeof(packet)));
        // Read before the position is added, so the array size is this packet's index.
        const int32_t index = out.mPacketPositions.GetSize();
        out.mPacketPositions.Add(int32_t(data.size()));
        const size_t at = data.size();
        data.insert(data.end(), packet, packet + n);
        if (cipher && index % VoiceData::kEncipheredPacketStride == 0 && n > int(Blowfish::kBlockBytes))
            cipher->EncryptBlocks(data.data() + at, CipheredBytes(n));
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(state);
    out.mbEncrypted = cipher != nullptr;
    out.mMode = mode;
    out.mSampleRate = sampleRate;
    out.mPacketSamples = frame;
    out.mAllPacketsSize = int32_t(data.size());
    // Counts the real samples without the padding of the last frame: 500 samples at 8000 Hz give
    // 0.0625 seconds, although four packets decode to 640.
    out.mLength = float(double(count) / double(sampleRate));
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol("voice packets"), nullptr);
    if (!stream) return false;
    DataStreamCursor cursor(stream, 0, nullptr);
    if (!data.empty() && !cursor.Write(data.data(), uint32_t(data.size()), nullptr, true)) return false;
    out.mpPacketStream = stream;
    return true;
}

// ---- descriptions ---------------------------------------------------------

void MetaType<AudioData>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description is handed the addresses of these entries, which have to
    // outlive this call.
    static MetaMemberDescription sMembers[2];
    // A real object is needed because the offsets are measured from its address to the addresses
    // of its fields.
    const AudioData probe;
    d->mTypeFunctions = &MetaTypeFunctionsOf<AudioData>::kTable;
    d->AddMember(&sMembers[0], "mFilename", Meta::MemberOffset(probe, &probe.mFilename), 0,
                 GetMetaClassDescription<String>());
    d->AddMember(&sMembers[1], "mLength", Meta::MemberOffset(probe, &probe.mLength), 0,
                 GetMetaClassDescription<float>());
}

void MetaType<VoiceData>::RegisterMetaClass(MetaClassDescription* d) {
    // Serialize is replaced so that the packet bytes can follow the members.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &VoiceData::MetaOperation_Serialize},
        {MetaOperation_AddToCache, &VoiceData::MetaOperation_AddToCache},
        {MetaOperation_VoiceDataMarker, &VoiceData::MetaOperation_VoiceDataMarker},
    };
    // mpCacheInfo, mpPacketStream and mText are not described, so the default member pass does not
    // see them; the packet stream is handled by the record's own serialize operation. A new
    // described member needs a larger array.
    static MetaMemberDescription sMembers[7];
    const VoiceData probe;
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    MetaClassDescription* i32 = GetMetaClassDescription<int32_t>();
    d->mTypeFunctions = &MetaTypeFunctionsOf<VoiceData>::kTable;
    d->InstallOperations(sOperations);
    d->AddMember(&sMembers[0], "mbEncrypted", at(&probe.mbEncrypted), 0, GetMetaClassDescription<bool>());
    d->AddMember(&sMembers[1], "mLength", at(&probe.mLength), 0, GetMetaClassDescription<float>());
    d->AddMember(&sMembers[2], "mAllPacketsSize", at(&probe.mAllPacketsSize), 0, i32);
    d->AddMember(&sMembers[3], "mPacketSamples", at(&probe.mPacketSamples), 0, i32);
    d->AddMember(&sMembers[4], "mSampleRate", at(&probe.mSampleRate), 0, i32);
    d->AddMember(&sMembers[5], "mMode", at(&probe.mMode), 0, i32);
    d->AddMember(&sMembers[6], "mPacketPositions", at(&probe.mPacketPositions), 0,
                 GetMetaClassDescription<DArray<int32_t>>());
}

QV_INSTANTIATE_HANDLES(AudioData);
QV_INSTANTIATE_HANDLES(VoiceData);

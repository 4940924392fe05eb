// The older audio records some resources still refer to: AudioData (a file
// name and a length) and VoiceData (Speex packets stored after the record's
// members), with the decoder that turns voice packets into 16-bit samples.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/datastream.h"

class HandleObjectInfo;

class AudioData {
public:
    String mFilename;
    float mLength = 0.0f;
};

class VoiceData {
public:
    // Packets at indices that are multiples of this are the enciphered ones.
    static constexpr int32_t kEncipheredPacketStride = 64;

    bool mbEncrypted = false;
    float mLength = 0.0f;
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 0;
    int32_t mSampleRate = 0;
    int32_t mMode = 0;  // 0 narrow band, 1 wide band, 2 ultra-wide band
    DArray<int32_t> mPacketPositions;
    HandleObjectInfo* mpCacheInfo = nullptr;  // keeps no count
    Ptr<DataStream> mpPacketStream;           // the packet bytes, set when the record is read
    String mText;

    int32_t GetPacketCount() const { return mPacketPositions.GetSize(); }
    // Bytes of packet `index`; 0 for an index out of range.
    // Specified with no engine user named: a step of the decoding recipe.
    int32_t GetPacketSize(int32_t index) const;
    // Whether the members describe packet data a decoder can walk safely:
    // positions ascending from 0 up and inside mAllPacketsSize, which fits the
    // `packetBytes` that follow the members; a known mode; positive rate and
    // packet samples. Logs what is wrong.
    bool CheckLayout(uint64_t packetBytes) const;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_VoiceDataMarker(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
};

// Decodes the packets of one VoiceData. Enciphered packets are deciphered
// with the cipher given (null: the engine's configured legacy cipher).
class VoiceDataDecoder {
public:
    // Specified with no engine user named: the decoding recipe; no engine path plays voice data.
    VoiceDataDecoder(const VoiceData& voice, const Blowfish* cipher = nullptr);
    ~VoiceDataDecoder();
    VoiceDataDecoder(const VoiceDataDecoder&) = delete;
    VoiceDataDecoder& operator=(const VoiceDataDecoder&) = delete;

    // False (logged) when the record's layout is unusable or the codec could
    // not be set up; every decode then fails.
    // Specified with no engine user named: the decoding recipe.
    bool IsOpen() const { return mpState != nullptr; }
    // The codec's own frame size for the record's mode.
    // Specified with no engine user named: the decoding recipe.
    int32_t GetFrameSize() const { return mFrameSize; }
    // The stored bytes of packet `index`, deciphered where the record says
    // so, in `mPacket` (rounded up to whole cipher blocks); the packet's size
    // in `*size`. False for an index out of range or a failed read.
    // Specified with no engine user named: the decoding recipe.
    bool ReadPacket(int32_t index, int32_t* size);
    // Specified with no engine user named: the decoding recipe.
    const std::vector<uint8_t>& GetPacketBuffer() const { return mPacket; }
    // Packet `index` into `out`, exactly mPacketSamples samples (the codec's
    // frame, cut or padded with zeros). False for a read, cipher or decode
    // failure, with `out` zeroed.
    // Specified with no engine user named: the decoding recipe.
    bool DecodePacket(int32_t index, int16_t* out);
    // Every packet, one after the other; false at the first failure.
    // Specified with no engine user named: the decoding recipe.
    bool DecodeAll(std::vector<int16_t>& out);

private:
    const VoiceData& mVoice;
    const Blowfish* mpCipher = nullptr;
    Ptr<Blowfish> mpHeldCipher;
    void* mpState = nullptr;
    void* mpBits = nullptr;
    int32_t mFrameSize = 0;
    std::vector<uint8_t> mPacket;
    std::vector<int16_t> mFrame;
};

// Encodes 16-bit samples as the packets of a VoiceData, one codec frame per
// packet (the content tools' form; tests make records with it). `samples`
// is cut into frames, the last padded with zeros. Packets at the enciphered
// stride are enciphered with `cipher` when it is given. False when the codec
// could not be set up.
// Test double's entry: the engine never calls this; tests make voice data to decode.
bool EncodeVoiceData(const int16_t* samples, size_t count, int32_t mode, int32_t sampleRate,
                     const Blowfish* cipher, VoiceData& out);

QV_META_TYPE_NAME(AudioData, "class AudioData");
template <>
struct MetaType<AudioData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
QV_META_TYPE_NAME(VoiceData, "class VoiceData");
template <>
struct MetaType<VoiceData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_HANDLES(AudioData);
QV_DECLARE_HANDLES(VoiceData);

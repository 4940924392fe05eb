// Voice data: the record and its packet section through the object stream,
// the layout checks a damaged record fails, the enciphered-packet rule, and
// Speex packets made by the encoder decoding close to their source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/sound/resources/voicedata.h"
#include "gameengine/stream/datastreamfactory.h"
#include "stream/resourcetest.h"

namespace voicedata_test {

// Keyed and unkeyed ciphers in these tests are built with this same order, so they differ in the
// key alone.
const uint8_t kOrder[5] = {0, 1, 2, 3, 4};
const char kKey[] = "voice packets key";

Ptr<Blowfish> MakeCipher() {
    // The length leaves out the terminating zero: sizeof gives 18 for this array, so 17 key bytes
    // are passed.
    return Ptr<Blowfish>(
        new Blowfish(reinterpret_cast<const uint8_t*>(kKey), uint32_t(sizeof(kKey) - 1), kOrder));
}

Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("packets"), nullptr);
    DataStreamCursor cursor(s, 0, nullptr);
    // An empty vector skips the write, so the caller gets a stream with nothing in it rather than
    // a write from a pointer that may be null.
    if (!bytes.empty()) cursor.Write(bytes.data(), uint32_t(bytes.size()), nullptr, true);
    return s;
}

// Null stands for a refusal at any stage: attaching, serializing or closing. The damage test
// relies on that to see that a bad record was turned down.
Ptr<DataStream> Write(VoiceData& voice) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("line.voice"), nullptr);
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(out, MetaStream::eMode_Write, &compress)) return nullptr;
    if (Meta::PerformOperation(&voice, GetMetaClassDescription<VoiceData>(), nullptr, MetaOperation_Serialize,
                               &stream) != eMetaOp_Succeed)
        return nullptr;
    // The stream is handed out only after Close, and a result of 0 from Close counts as a failed
    // write.
    return stream.Close() == 0 ? nullptr : out;
}

// Gives back the operation's own result, so a test can tell a failed load from a successful one; a
// stream that can't be attached reports the same failure value.
int32_t Read(const Ptr<DataStream>& in, VoiceData& voice) {
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(in, MetaStream::eMode_Read, &compress)) return eMetaOp_Fail;
    return Meta::PerformOperation(&voice, GetMetaClassDescription<VoiceData>(), nullptr,
                                  MetaOperation_Serialize, &stream);
}

// A tone with a slow swell, as speech-band material.
std::vector<int16_t> Tone(int32_t rate, float seconds) {
    // Samples are rate times seconds, so 8000 Hz for 0.5 s gives 4000.
    std::vector<int16_t> s(size_t(float(rate) * seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        // The swell factor runs from 0.2 to 1.0, so the amplitude moves between 1800 and 9000 and
        // the cast to 16 bits can't overflow.
        s[i] =
            int16_t(9000.0 * std::sin(2.0 * M_PI * 440.0 * t) * (0.6 + 0.4 * std::sin(2.0 * M_PI * 3.0 * t)));
    }
    return s;
}

// The best normalized correlation of `decoded` against `source` over the
// codec's delay.
double BestCorrelation(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded) {
    // Starting from 0 means silence, or a signal that only correlates negatively, scores 0 and
    // fails a threshold test.
    double best = 0.0;
    for (size_t lag = 0; lag < 600 && lag < decoded.size(); ++lag) {
        double xy = 0, xx = 0, yy = 0;
        // The overlap shrinks as the lag grows. Both energies are summed over that same overlap,
        // which keeps scores at different lags comparable and independent of loudness.
        for (size_t i = 0; i + lag < decoded.size() && i < source.size(); ++i) {
            const double x = source[i], y = decoded[i + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Silence on either side would divide by zero, so such a lag is passed over.
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

class VoiceDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Memory comes up before the types are registered, and both precede the streams and class
        // descriptions every test uses.
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(VoiceDataTest, EncodedPacketsRoundTripAndDecodeCloseToTheSourceInEveryMode) {
    struct Case {
        int32_t mode, rate;
    } cases[] = {{0, 8000}, {1, 16000}, {2, 32000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::vector<int16_t> source = Tone(c.rate, 0.5f);
        VoiceData voice;
        ASSERT_TRUE(EncodeVoiceData(source.data(), source.size(), c.mode, c.rate, nullptr, voice));
        Ptr<DataStream> stored = Write(voice);
        ASSERT_TRUE(stored);
        VoiceData back;
        ASSERT_EQ(Read(stored, back), eMetaOp_Succeed);
        EXPECT_EQ(back.mMode, c.mode);
        EXPECT_EQ(back.mSampleRate, c.rate);
        EXPECT_EQ(back.GetPacketCount(), voice.GetPacketCount());
        EXPECT_EQ(back.mAllPacketsSize, voice.mAllPacketsSize);
        ASSERT_TRUE(back.mpPacketStream);
        EXPECT_EQ(back.mpPacketStream->GetSize(), uint64_t(voice.mAllPacketsSize));
        VoiceDataDecoder decoder(back);
        ASSERT_TRUE(decoder.IsOpen());
        std::vector<int16_t> decoded;
        ASSERT_TRUE(decoder.DecodeAll(decoded));
        // Decoding yields whole packets, so the expected length comes from the packet count and
        // not from the source's length.
        EXPECT_EQ(decoded.size(), size_t(back.mPacketSamples) * size_t(back.GetPacketCount()));
        // The codec is lossy and delays its output, so closeness is judged by correlation instead
        // of sample equality.
        EXPECT_GT(BestCorrelation(source, decoded), 0.8);
    }
}

TEST_F(VoiceDataTest, EncipheredPacketsAreTheEveryStrideOnesLongerThanABlock) {
    const Ptr<Blowfish> cipher = MakeCipher();
    // 66 packets: 0 of 16 bytes, 1 of 16 bytes, 2..63 of 1 byte, 64 of 13, 65 of 8.
    std::vector<std::vector<uint8_t>> plain(66);
    for (size_t i = 0; i < plain.size(); ++i) {
        // The sizes separate the two conditions. Packets 0 and 64 are enciphered; packet 1 is as
        // long as packet 0 but stays plain because of its index. The 13 bytes of packet 64 hold
        // one whole block of 8 and a tail of 5 that stays plain.
        const size_t n = i == 0 || i == 1 ? 16 : i == 64 ? 13 : i == 65 ? 8 : 1;
        for (size_t b = 0; b < n; ++b)
            plain[i].push_back(uint8_t(i * 7 + b));
    }
    VoiceData voice;
    voice.mbEncrypted = true;
    voice.mMode = 0;
    voice.mSampleRate = 8000;
    voice.mPacketSamples = 160;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < plain.size(); ++i) {
        // Taken before the bytes are appended, this is the packet's start: 0, 16, 32, 33 and so
        // on, then 94 for packet 64 and 107 for packet 65. The last packet has no successor, so
        // its 8 bytes follow from the total of 115.
        voice.mPacketPositions.Add(int32_t(bytes.size()));
        std::vector<uint8_t> stored = plain[i];
        if (i == 0) cipher->EncryptBlocks(stored.data(), 16);
        if (i == 64) cipher->EncryptBlocks(stored.data(), 8);
        bytes.insert(bytes.end(), stored.begin(), stored.end());
    }
    voice.mAllPacketsSize = int32_t(bytes.size());
    voice.mpPacketStream = StreamOf(bytes);
    VoiceDataDecoder decoder(voice, cipher.get());
    ASSERT_TRUE(decoder.IsOpen());
    for (int32_t i : {0, 1, 2, 64, 65}) {
        SCOPED_TRACE(i);
        int32_t size = 0;
        ASSERT_TRUE(decoder.ReadPacket(i, &size));
        ASSERT_EQ(size_t(size), plain[size_t(i)].size());
        // The buffer is held in whole blocks, so the 13-byte packet needs at least 16 bytes; the
        // comparison below covers only the reported size.
        EXPECT_EQ(decoder.GetPacketBuffer().size() % 8, 0u);
        EXPECT_EQ(std::memcmp(decoder.GetPacketBuffer().data(), plain[size_t(i)].data(), size_t(size)), 0);
    }
    // Encoded with the cipher, the packets decode as those encoded without it.
    const std::vector<int16_t> source = Tone(8000, 1.5f);
    VoiceData a, b;
    ASSERT_TRUE(EncodeVoiceData(source.data(), source.size(), 0, 8000, nullptr, a));
    ASSERT_TRUE(EncodeVoiceData(source.data(), source.size(), 0, 8000, cipher.get(), b));
    // The tone must be long enough to reach index 64, or only packet 0 would exercise the cipher.
    // At 160 samples a packet, 12000 samples make 75.
    ASSERT_GT(b.GetPacketCount(), 64);
    std::vector<int16_t> da, db;
    VoiceDataDecoder decodeA(a), decodeB(b, cipher.get());
    ASSERT_TRUE(decodeA.DecodeAll(da));
    ASSERT_TRUE(decodeB.DecodeAll(db));
    EXPECT_EQ(da, db);
    // Without a keyed cipher an enciphered packet fails and leaves silence.
    const Ptr<Blowfish> unkeyed(new Blowfish(nullptr, 0, kOrder));
    VoiceDataDecoder refused(b, unkeyed.get());
    // Filled with 1 so that zeros afterwards prove the failed decode wrote silence and didn't just
    // leave the buffer alone.
    std::vector<int16_t> out(size_t(b.mPacketSamples), 1);
    EXPECT_FALSE(refused.DecodePacket(0, out.data()));
    EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0));
    // Packet 1 is stored plain, so it decodes without a key, even after the failure on packet 0.
    EXPECT_TRUE(refused.DecodePacket(1, out.data()));
}

TEST_F(VoiceDataTest, ADamagedRecordFailsItsLoad) {
    struct Case {
        const char* name;
        void (*damage)(VoiceData&);
    } cases[] = {
        {"positions descending",
         [](VoiceData& v) { std::swap(v.mPacketPositions[1], v.mPacketPositions[2]); }},
        {"position past the end", [](VoiceData& v) { v.mPacketPositions[2] = v.mAllPacketsSize + 1; }},
        {"negative first position", [](VoiceData& v) { v.mPacketPositions[0] = -4; }},
        {"size past the section", [](VoiceData& v) { v.mAllPacketsSize += 1000; }},
        {"negative size", [](VoiceData& v) { v.mAllPacketsSize = -1; }},
        {"mode 3", [](VoiceData& v) { v.mMode = 3; }},
        {"rate 0", [](VoiceData& v) { v.mSampleRate = 0; }},
        {"packet samples 0", [](VoiceData& v) { v.mPacketSamples = 0; }},
    };
    const std::vector<int16_t> source = Tone(8000, 0.2f);
    VoiceData good;
    ASSERT_TRUE(EncodeVoiceData(source.data(), source.size(), 0, 8000, nullptr, good));
    // The damage functions index positions 1 and 2, so at least three packets must exist.
    ASSERT_GE(good.GetPacketCount(), 3);
    Ptr<DataStream> stored = Write(good);
    ASSERT_TRUE(stored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer refuses the damaged record, so it is damaged in the stored bytes' place:
        // written as stored data with the packets of the good record after it.
        VoiceData bad = good;
        c.damage(bad);
        EXPECT_EQ(Write(bad), nullptr);
        VoiceDataDecoder decoder(bad);
        EXPECT_FALSE(decoder.IsOpen());
        // Bypass the writer's check: the members only, then the good packet bytes.
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("bad.voice"), nullptr);
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        // Calling the default operation directly writes the members without the record's own
        // serialize step, which has just refused them.
        ASSERT_EQ(Meta::GetDefaultOperation(MetaOperation_Serialize)(
                      &bad, GetMetaClassDescription<VoiceData>(), nullptr, &stream),
                  eMetaOp_Succeed);
        // Sized from the good record, since the damaged size may be -1, which would turn into an
        // enormous count.
        std::vector<uint8_t> bytes(size_t(good.mAllPacketsSize));
        DataStreamCursor(good.mpPacketStream, 0, nullptr).Read(bytes.data(), uint32_t(bytes.size()));
        stream.WriteData(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(stream.Close(), 0u);
        VoiceData back;
        EXPECT_EQ(Read(out, back), eMetaOp_Fail);
        // A failed load must not leave a packet stream behind in the record.
        EXPECT_FALSE(back.mpPacketStream);
    }
    VoiceData back;
    // The undamaged bytes still load, so the failures above come from the damage and not from the
    // way records are stored.
    EXPECT_EQ(Read(stored, back), eMetaOp_Succeed);
}

TEST_F(VoiceDataTest, DecodingWritesOnlyThePacketSamples) {
    const std::vector<int16_t> source = Tone(8000, 0.1f);
    VoiceData voice;
    ASSERT_TRUE(EncodeVoiceData(source.data(), source.size(), 0, 8000, nullptr, voice));
    VoiceDataDecoder decoder(voice);
    ASSERT_EQ(decoder.GetFrameSize(), 160);
    // Fewer packet samples than the codec's frame: the rest of the frame is dropped.
    voice.mPacketSamples = 100;
    // The element past the 100 samples is a sentinel; a full 160-sample frame written straight to
    // the output would overwrite it.
    std::vector<int16_t> out(101, 7);
    EXPECT_TRUE(decoder.DecodePacket(1, out.data()));
    EXPECT_EQ(out[100], 7);
    // More: the packet's tail is silence.
    voice.mPacketSamples = 200;
    // Prefilled with 7, so zeros in the last 40 samples must have been written by the decoder.
    std::vector<int16_t> longer(200, 7);
    EXPECT_TRUE(decoder.DecodePacket(1, longer.data()));
    for (size_t i = 160; i < 200; ++i)
        EXPECT_EQ(longer[i], 0);
    // The count itself is one past the last valid index and is refused.
    EXPECT_FALSE(decoder.DecodePacket(voice.GetPacketCount(), longer.data()));
}

TEST_F(VoiceDataTest, AudioDataIsDescribedWithItsTwoMembers) {
    MetaClassDescription* d = GetMetaClassDescription<AudioData>();
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->GetMemberDescription("mFilename"), nullptr);
    EXPECT_NE(d->GetMemberDescription("mLength"), nullptr);
    EXPECT_NE(GetMetaClassDescription<Handle<AudioData>>(), nullptr);
    EXPECT_NE(GetMetaClassDescription<VoiceData>()->FindOperation(MetaOperation_VoiceDataMarker), nullptr);
}

}  // namespace voicedata_test

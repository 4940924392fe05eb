// Sound resources through the object stream: the ".audiobus" bus holder and
// the ".reverb" definition, and the writer of the fuzz seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/serializedversioninfo.h"
#include "gameengine/sound/soundbus.h"
#include "gameengine/sound/soundmeta.h"
#include "gameengine/sound/soundreverb.h"
#include "gameengine/sound/voicedata.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/audio/audiotestutil.h"
#include "stream/resourcetest.h"

namespace soundresource_test {

using namespace SoundSystemInternal;

// Writes the object to a memory stream and returns the stream.
Ptr<DataStream> WriteObject(const char* name, void* object, MetaClassDescription* type) {
    // Returns null when attaching, serializing or closing fails, so one check by the caller covers
    // all three.
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol(name), nullptr);
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(out, MetaStream::eMode_Write, &compress)) return nullptr;
    if (Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
        return nullptr;
    // The stream is closed before it is handed out, as a reader must not get one whose writing is
    // unfinished. A result of 0 counts as a failure.
    if (stream.Close() == 0) return nullptr;
    return out;
}

// The type must be the one the stream was written with. On false the object may already be partly
// filled, so the callers stop there.
bool ReadObject(const Ptr<DataStream>& in, void* object, MetaClassDescription* type) {
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(in, MetaStream::eMode_Read, &compress)) return false;
    return Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed;
}

class SoundResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(SoundResourceTest, ABusHolderRoundTripsWithTheHoldersVersionCrc) {
    SoundBusSystem::BusHolder holder;
    holder.masterBus.fVolumedB = -3.0f;
    // The child differs from a default bus in its filter, cutoff and masks, so nested buses and
    // their collections go through the stream too and not just the master's own fields.
    SoundBusSystem::BusDescription child;
    child.bEnableLowPass = true;
    child.fLowPassFrequencyCutoff = 900.0f;
    child.autoAssignPatternCollection.mIncludeMasks.AddElement(0, nullptr, nullptr, nullptr);
    holder.masterBus.children[String("music")] = child;
    holder.assetMap[Symbol("a.wav")] = Symbol("music");
    MetaClassDescription* type = GetMetaClassDescription<SoundBusSystem::BusHolder>();
    EXPECT_STREQ(type->mExtension, "audiobus");
    Ptr<DataStream> out = WriteObject("h.audiobus", &holder, type);
    ASSERT_TRUE(out);
    SoundBusSystem::BusHolder back;
    ASSERT_TRUE(ReadObject(out, &back, type));
    // Compares the bus tree only; the asset map lies beside it in the holder and is counted
    // separately.
    EXPECT_TRUE(back.masterBus == holder.masterBus);
    EXPECT_EQ(back.assetMap.size(), 1u);
    // Reading must not leave a reference on the new holder.
    EXPECT_EQ(back.mRefCount.load(), 0);
    // The holder's layout CRC folds one byte more than its plain layout.
    SerializedVersionInfo plain;
    // Computes the CRC from the layout alone. The registered one must equal this with a single
    // byte of value 1 folded in after it, so a change to either part of the holder's version shows
    // up here.
    MetaClassDescription::ComputeVersionCrc(nullptr, type, nullptr, &plain);
    const uint8_t one = 1;
    EXPECT_EQ(type->GetVersionInfo()->mVersionCrc, ComputeCRC32(plain.mVersionCrc, &one, 1));
}

TEST_F(SoundResourceTest, AReverbDefinitionRoundTripsEveryField) {
    MetaClassDescription* type = GetMetaClassDescription<SoundReverbDefinition>();
    EXPECT_STREQ(type->mExtension, "reverb");
    SoundReverbDefinition hall = ReverbPresetToTarget(7);
    // The enabled flag is switched off and checked by itself below, so the test does not depend on
    // Differs comparing it.
    hall.mbEnabled = false;
    Ptr<DataStream> out = WriteObject("hall.reverb", &hall, type);
    ASSERT_TRUE(out);
    SoundReverbDefinition back;
    ASSERT_TRUE(ReadObject(out, &back, type));
    EXPECT_FALSE(ReverbTarget::Differs(hall, back));
    EXPECT_FALSE(back.mbEnabled);
}

// Writes the fuzz seeds (each a stream file, in one folder per target) when
// asked to: QV_WRITE_SOUND_SEEDS=<folder>.
TEST_F(SoundResourceTest, SeedsAreWrittenWhenAsked) {
    const char* folder = std::getenv("QV_WRITE_SOUND_SEEDS");
    // A normal run has no folder to write to and reports the test as skipped, not as passed.
    if (!folder) GTEST_SKIP() << "QV_WRITE_SOUND_SEEDS not set";
    // A failed ASSERT inside the lambda leaves only the lambda, so the seeds after it are still
    // written while the test is marked as failed.
    const auto write = [folder](const char* name, void* object, MetaClassDescription* type) {
        Ptr<DataStream> out = WriteObject(name, object, type);
        ASSERT_TRUE(out);
        std::vector<uint8_t> bytes(size_t(out->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        // Reads from the start, wherever the writing left the stream, and the buffer has the size
        // of the whole stream.
        op.mOffset = 0;
        ASSERT_TRUE(out->Read(op));
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // The name carries its target's folder, as in "reverb/hall.reverb", and that folder may
        // not exist yet.
        std::filesystem::create_directories(path.parent_path());
        audiotest::WriteFile(path.string(), bytes);
    };
    SoundBusSystem::BusHolder holder;
    holder.masterBus.children[String("music")].bEnableHighPass = true;
    holder.assetMap[Symbol("a.wav")] = Symbol("music");
    write("audiobus/holder.audiobus", &holder, GetMetaClassDescription<SoundBusSystem::BusHolder>());
    SoundReverbDefinition reverb = ReverbPresetToTarget(7);
    write("reverb/hall.reverb", &reverb, GetMetaClassDescription<SoundReverbDefinition>());
    std::vector<int16_t> tone(1600);
    // A repeating ramp between -1000 and 999, the same in every run: sample 0 is -1000, sample 1
    // is -903, and sample 21 has wrapped to 37 - 1000 = -963. The subtraction is done unsigned,
    // and narrowing to 16 bits brings the negative values back.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t((i * 97) % 2000 - 1000);
    VoiceData voice;
    // Stops before writing when the encoding fails, so no seed is made from an unfilled voice.
    ASSERT_TRUE(EncodeVoiceData(tone.data(), tone.size(), 0, 8000, nullptr, voice));
    write("voicedata/line.voice", &voice, GetMetaClassDescription<VoiceData>());
}

}  // namespace soundresource_test

// Sound resources through the object stream: the ".audiobus" bus holder, the
// ".reverb" definition, the ".ambience" definition with its event contexts,
// and the writer of the fuzz seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/mix/soundbus.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/sound/common/soundreverb.h"
#include "gameengine/sound/resources/voicedata.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/audio/audiotestutil.h"
#include "stream/resourcetest.h"

namespace soundresource_test {

using namespace SoundSystemInternal;

// Writes the object to a memory stream and returns the stream.
Ptr<DataStream> WriteObject(const char* name, void* object, MetaClassDescription* type) {
    // Returns null when the attach is refused, the serialize operation fails or Close reports 0,
    // so callers test the pointer before they use it.
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol(name), nullptr);
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(out, MetaStream::eMode_Write, &compress)) return nullptr;
    if (Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
        return nullptr;
    // Closing comes before the return, so the caller receives the stream once the MetaStream is
    // done with it.
    if (stream.Close() == 0) return nullptr;
    return out;
}

bool ReadObject(const Ptr<DataStream>& in, void* object, MetaClassDescription* type) {
    // Runs the same Serialize operation as WriteObject; the direction comes from the mode the
    // stream was attached with. False covers both a refused attach and a failed read.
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
    EXPECT_TRUE(back.masterBus == holder.masterBus);
    EXPECT_EQ(back.assetMap.size(), 1u);
    EXPECT_EQ(back.mRefCount.load(), 0);
    // The holder's layout CRC folds one byte more than its plain layout.
    SerializedVersionInfo plain;
    // The plain CRC is computed into a local and then serves as the seed for one more byte of
    // value 1. The expected value thus follows the layout, and a changed member needs no new
    // number here.
    MetaClassDescription::ComputeVersionCrc(nullptr, type, nullptr, &plain);
    const uint8_t one = 1;
    EXPECT_EQ(type->GetVersionInfo()->mVersionCrc, ComputeCRC32(plain.mVersionCrc, &one, 1));
}

TEST_F(SoundResourceTest, AReverbDefinitionRoundTripsEveryField) {
    MetaClassDescription* type = GetMetaClassDescription<SoundReverbDefinition>();
    EXPECT_STREQ(type->mExtension, "reverb");
    SoundReverbDefinition hall = ReverbPresetToTarget(7);
    // Turned off after the preset filled the definition. The flag is checked by itself at the end,
    // so its round trip does not rest on what Differs compares.
    hall.mbEnabled = false;
    Ptr<DataStream> out = WriteObject("hall.reverb", &hall, type);
    ASSERT_TRUE(out);
    SoundReverbDefinition back;
    ASSERT_TRUE(ReadObject(out, &back, type));
    EXPECT_FALSE(ReverbTarget::Differs(hall, back));
    EXPECT_FALSE(back.mbEnabled);
}

// Two events that between them set each of the stored members: wind has the play chance and volume
// range, birds the silent, play and fade ranges. What an event leaves unset keeps its default, for
// example a chance of 100 for birds, so values swapped between members or events show up in
// SameContext.
SoundAmbience::AmbienceDefinition TwoEvents() {
    SoundAmbience::AmbienceDefinition definition;
    SoundAmbience::EventContext wind;
    wind.mEventname.mEventGuid = Symbol("{6e8c6f0a-1b2c-4d5e-8f90-123456789abc}");
    wind.mEventname.mEventDisplayName = Symbol("/Amb/Wind");
    wind.mPlayChance = 35.0f;
    wind.mVolumeRangedB = {-9.0f, -3.0f};
    SoundAmbience::EventContext birds;
    // No display name is set for this event, so an empty symbol goes through the stream too.
    birds.mEventname.mEventGuid = Symbol("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
    birds.mSilentTimeRange = {2.0f, 4.5f};
    birds.mPlayTimeRange = {0.5f, 1.0f};
    birds.mVolumeFadeTimeRange = {0.25f, 0.75f};
    definition.mEvents.PushBack(wind);
    definition.mEvents.PushBack(birds);
    return definition;
}

// Reads the whole stream from offset 0, with the buffer sized by GetSize. A failed read is
// reported by EXPECT and the function still returns a vector of full size, because gtest's ASSERT
// macros need a function returning void.
std::vector<uint8_t> Bytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    EXPECT_TRUE(stream->Read(op));
    return bytes;
}

// Compares floats exactly, since storing and loading must give back the same values without
// rounding. It covers the members listed in the member test below, with the event name compared by
// both of its symbols; a new member has to be added here as well.
bool SameContext(const SoundAmbience::EventContext& a, const SoundAmbience::EventContext& b) {
    const auto same = [](const TRange<float>& x, const TRange<float>& y) {
        return x.min == y.min && x.max == y.max;
    };
    return a.mEventname.mEventGuid == b.mEventname.mEventGuid &&
           a.mEventname.mEventDisplayName == b.mEventname.mEventDisplayName &&
           a.mPlayChance == b.mPlayChance && same(a.mSilentTimeRange, b.mSilentTimeRange) &&
           same(a.mPlayTimeRange, b.mPlayTimeRange) && same(a.mVolumeRangedB, b.mVolumeRangedB) &&
           same(a.mVolumeFadeTimeRange, b.mVolumeFadeTimeRange);
}

TEST_F(SoundResourceTest, AnEventContextFromNothingHoldsTheAuthoringDefaults) {
    MetaClassDescription* type = GetMetaClassDescription<SoundAmbience::EventContext>();
    // The function table and its New entry are checked first, as the next step calls through both.
    ASSERT_NE(type->mTypeFunctions, nullptr);
    ASSERT_NE(type->mTypeFunctions->New, nullptr);
    auto* made = static_cast<SoundAmbience::EventContext*>(type->mTypeFunctions->New());
    ASSERT_NE(made, nullptr);
    // The defaults are not all zero: an event starts with a chance of 100 and silent and play
    // times from 10 to 15, whereas the volume and fade ranges are 0 to 0.
    EXPECT_EQ(made->mPlayChance, 100.0f);
    EXPECT_EQ(made->mSilentTimeRange.min, 10.0f);
    EXPECT_EQ(made->mSilentTimeRange.max, 15.0f);
    EXPECT_EQ(made->mPlayTimeRange.min, 10.0f);
    EXPECT_EQ(made->mPlayTimeRange.max, 15.0f);
    EXPECT_EQ(made->mVolumeRangedB.min, 0.0f);
    EXPECT_EQ(made->mVolumeRangedB.max, 0.0f);
    EXPECT_EQ(made->mVolumeFadeTimeRange.min, 0.0f);
    EXPECT_EQ(made->mVolumeFadeTimeRange.max, 0.0f);
    EXPECT_TRUE(made->mEventname.mEventGuid.IsEmpty());
    // The object came from the type's New, so it goes back through the Delete of the same table.
    type->mTypeFunctions->Delete(made);
}

TEST_F(SoundResourceTest, AnAmbienceDefinitionIsStoredMemberByMember) {
    MetaClassDescription* type = GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    EXPECT_STREQ(type->mExtension, "ambience");
    std::vector<std::string> members;
    // Members form a linked list that ends in null. Comparing the collected vector fixes the names
    // and also their order.
    for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
        members.push_back(m->mName);
    EXPECT_EQ(members, std::vector<std::string>{"mEvents"}) << "the count is never stored";
    members.clear();
    for (MetaMemberDescription* m = GetMetaClassDescription<SoundAmbience::EventContext>()->mFirstMember; m;
         m = m->mNextMember)
        members.push_back(m->mName);
    EXPECT_EQ(members,
              (std::vector<std::string>{"mEventname", "mPlayChance", "mSilentTimeRange", "mPlayTimeRange",
                                        "mVolumeRangedB", "mVolumeFadeTimeRange"}));

    SoundAmbience::AmbienceDefinition stored = TwoEvents();
    // A count that is not 0, set by hand with no Ptr behind it: if it were stored, the object read
    // back would show 3.
    stored.mRefCount = 3;
    Ptr<DataStream> out = WriteObject("forest.ambience", &stored, type);
    ASSERT_TRUE(out);
    SoundAmbience::AmbienceDefinition back;
    ASSERT_TRUE(ReadObject(out, &back, type));
    EXPECT_EQ(back.mRefCount.load(), 0);
    // Fatal on a mismatch, because the lines below index both events.
    ASSERT_EQ(back.mEvents.GetSize(), 2);
    EXPECT_TRUE(SameContext(back.mEvents[0], stored.mEvents[0]));
    EXPECT_TRUE(SameContext(back.mEvents[1], stored.mEvents[1]));
    // Written again, the same bytes.
    Ptr<DataStream> again = WriteObject("forest.ambience", &back, type);
    ASSERT_TRUE(again);
    // Comparing bytes also catches differences in what SameContext does not look at.
    EXPECT_EQ(Bytes(again), Bytes(out));
    // The channel's copy: uncounted, the same events.
    SoundAmbience::AmbienceDefinition* copy = SoundAmbience::AmbienceDefinition::CreateCopy(stored);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mRefCount.load(), 0);
    EXPECT_TRUE(SameContext(copy->mEvents[1], stored.mEvents[1]));
    // CreateCopy returns a raw pointer with a count of 0, so nothing holds the copy until this Ptr
    // takes it and the count becomes 1.
    Ptr<SoundAmbience::AmbienceDefinition> held(copy);
    EXPECT_EQ(copy->mRefCount.load(), 1);
}

TEST_F(SoundResourceTest, ATruncatedAmbienceIsRefused) {
    MetaClassDescription* type = GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    SoundAmbience::AmbienceDefinition stored = TwoEvents();
    std::vector<uint8_t> bytes = Bytes(WriteObject("forest.ambience", &stored, type));
    // One cut loses half the file, the other just the last 6 bytes: a file of 200 bytes would be
    // kept to 100 and to 194. The short cut matters because nearly all of the data is still there
    // and the loss appears at the very end of the read.
    for (size_t keep : {bytes.size() / 2, bytes.size() - 6}) {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep));
        // The stream is declared after the vector it was made from, so it is destroyed first and
        // the bytes outlast it.
        Ptr<DataStream> in =
            DataStreamFactory::CreateMemoryBufferStream(Symbol("cut.ambience"), cut.data(), cut.size());
        SoundAmbience::AmbienceDefinition back;
        EXPECT_FALSE(ReadObject(in, &back, type));
    }
}

// Writes the fuzz seeds (each a stream file, in one folder per target) when
// asked to: QV_WRITE_SOUND_SEEDS=<folder>.
TEST_F(SoundResourceTest, SeedsAreWrittenWhenAsked) {
    const char* folder = std::getenv("QV_WRITE_SOUND_SEEDS");
    // An unset variable skips the test. One that is set but empty does not, and the seeds then go
    // below the working directory.
    if (!folder) GTEST_SKIP() << "QV_WRITE_SOUND_SEEDS not set";
    // The name serves both as the stream's name and as the path below the folder. A failed ASSERT
    // in here leaves the lambda but not the test, so the seeds after it are still attempted.
    const auto write = [folder](const char* name, void* object, MetaClassDescription* type) {
        Ptr<DataStream> out = WriteObject(name, object, type);
        ASSERT_TRUE(out);
        std::vector<uint8_t> bytes(size_t(out->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        op.mOffset = 0;
        // Fatal, unlike in Bytes, so a failed read leaves no seed file behind.
        ASSERT_TRUE(out->Read(op));
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // The names carry a folder of their own, as in "audiobus/holder.audiobus", which has to
        // exist before the file is written.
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
    // A repeatable ramp between -1000 and 999, well inside 16 bits: sample 0 is -1000, sample 20
    // is 1940 - 1000 = 940, and sample 21 wraps to 37 - 1000 = -963.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t((i * 97) % 2000 - 1000);
    VoiceData voice;
    // This ASSERT stands in the test body, so a failed encode ends the test before the voice and
    // ambience seeds are written.
    ASSERT_TRUE(EncodeVoiceData(tone.data(), tone.size(), 0, 8000, nullptr, voice));
    write("voicedata/line.voice", &voice, GetMetaClassDescription<VoiceData>());
    SoundAmbience::AmbienceDefinition ambience = TwoEvents();
    write("ambience/forest.ambience", &ambience,
          GetMetaClassDescription<SoundAmbience::AmbienceDefinition>());
}

}  // namespace soundresource_test

// The older audio records through their descriptions' type functions: a
// construction in place, a copy that owns its text and positions and counts
// its packet stream once more, destruction, and Delete of nothing.
#include <gtest/gtest.h>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/sound/resources/voicedata.h"
#include "gameengine/stream/datastreamfactory.h"
#include "stream/resourcetest.h"

namespace audiorecords_test {

// Runs the type functions of AudioData and VoiceData through their descriptions and watches which
// storage outlives which object. Objects live either in raw aligned buffers or on the heap through
// New, and the tests destroy source and copy at different times to show that neither depends on
// the other. SetUp initializes memory before it registers the engine types, and both tests then
// fetch their description from that registration.
class AudioRecords : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(AudioRecords, AudioDataTypeFunctions) {
    MetaClassDescription* d = GetMetaClassDescription<AudioData>();
    // Raw storage: the compiler runs no constructor or destructor here, so Construct or
    // CopyConstruct has to be paired with Destroy. Delete is for objects that came from New.
    alignas(AudioData) unsigned char made[sizeof(AudioData)];
    d->Construct(made);
    auto* audio = reinterpret_cast<AudioData*>(made);
    EXPECT_TRUE(audio->mFilename.empty());
    EXPECT_EQ(audio->mLength, 0.0f);
    audio->mFilename = "line_042.wav";
    audio->mLength = 2.5f;

    alignas(AudioData) unsigned char copied[sizeof(AudioData)];
    d->CopyConstruct(copied, made);
    auto* copy = reinterpret_cast<AudioData*>(copied);
    EXPECT_EQ(copy->mFilename, "line_042.wav");
    EXPECT_NE(copy->mFilename.c_str(), audio->mFilename.c_str());
    EXPECT_EQ(copy->mLength, 2.5f);
    // The source goes first, so the next check reads the copy's text after the original's is gone.
    d->Destroy(made);
    EXPECT_EQ(copy->mFilename, "line_042.wav");
    d->Destroy(copied);

    d->Delete(nullptr);
    void* fresh = d->New();
    ASSERT_NE(fresh, nullptr);
    d->Delete(fresh);
}

TEST_F(AudioRecords, VoiceDataTypeFunctions) {
    MetaClassDescription* d = GetMetaClassDescription<VoiceData>();
    auto* voice = static_cast<VoiceData*>(d->New());
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetPacketCount(), 0);
    voice->mbEncrypted = true;
    voice->mLength = 1.25f;
    voice->mAllPacketsSize = 96;
    voice->mPacketSamples = 320;
    voice->mSampleRate = 16000;
    voice->mMode = 1;
    for (int32_t p : {0, 40, 70})
        voice->mPacketPositions.Add(p);
    voice->mpPacketStream = DataStreamFactory::CreateMemoryStream(Symbol("packets"), nullptr);
    voice->mText = "hello";
    // A baseline taken before the copy, so the checks hold whatever count creation left: n here, n
    // + 1 after CopyConstruct, n again after Destroy.
    const int32_t streamRefs = voice->mpPacketStream->GetRefCount();

    alignas(VoiceData) unsigned char copied[sizeof(VoiceData)];
    d->CopyConstruct(copied, voice);
    auto* copy = reinterpret_cast<VoiceData*>(copied);
    EXPECT_TRUE(copy->mbEncrypted);
    EXPECT_EQ(copy->mLength, 1.25f);
    EXPECT_EQ(copy->mAllPacketsSize, 96);
    EXPECT_EQ(copy->mPacketSamples, 320);
    EXPECT_EQ(copy->mSampleRate, 16000);
    EXPECT_EQ(copy->mMode, 1);
    ASSERT_EQ(copy->GetPacketCount(), 3);
    EXPECT_EQ(copy->mPacketPositions[2], 70);
    EXPECT_NE(copy->mPacketPositions.begin(), voice->mPacketPositions.begin());
    // The packet bytes are shared through the counted stream, never a raw buffer.
    EXPECT_EQ(copy->mpPacketStream.get(), voice->mpPacketStream.get());
    EXPECT_EQ(voice->mpPacketStream->GetRefCount(), streamRefs + 1);
    EXPECT_EQ(copy->mText, "hello");
    EXPECT_NE(copy->mText.c_str(), voice->mText.c_str());

    // Destroying the copy must give back exactly one stream reference and leave the source's
    // positions alone, since voice is still read and deleted below.
    d->Destroy(copied);
    EXPECT_EQ(voice->mpPacketStream->GetRefCount(), streamRefs);
    EXPECT_EQ(voice->mPacketPositions[1], 40);
    d->Delete(voice);
    d->Delete(nullptr);

    // An empty record copies without position storage.
    alignas(VoiceData) unsigned char empty[sizeof(VoiceData)], emptyCopy[sizeof(VoiceData)];
    d->Construct(empty);
    d->CopyConstruct(emptyCopy, empty);
    // With no positions to copy, begin() stays null instead of pointing at an allocation of size
    // zero.
    EXPECT_EQ(reinterpret_cast<VoiceData*>(emptyCopy)->mPacketPositions.begin(), nullptr);
    d->Destroy(emptyCopy);
    d->Destroy(empty);
}

}  // namespace audiorecords_test

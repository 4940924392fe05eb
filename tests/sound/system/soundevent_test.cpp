// Sound events and snapshots as resources, and the event channels made for
// them: events, snapshots, named events and dialog lines (from a speaker's
// wave maps or as loose files), with their event parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "sound/soundsystemfixture.h"

namespace soundevent_test {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::MainThread;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Checks how events and snapshots are found or made by name, and which messages a channel record
// turns into. SetUp creates the sound system on top of the stepped fixture, so a test can call the
// main-thread side directly. The write buffer of queue A is the shared observation point: what
// CreateEventChannel puts there is read back and compared, and an empty buffer shows that nothing
// was sent. Since messages pile up in that buffer, it has to be cleared before each measurement.
class SoundEventTest : public soundtest::SteppedSoundSystemTest {
protected:
    void SetUp() override {
        SteppedSoundSystemTest::SetUp();
        SoundSystem::Create();
    }
    static AudioMessageBuffer* QueueA() {
        return SoundSystem::Get()->GetAudioThread()->GetQueueA().GetWriteBuffer();
    }
};

TEST_F(SoundEventTest, EventsAreMadeOnceByNameAndLoadWithoutReading) {
    Handle<SoundEventData> first = SoundEventData::FindOrCreateHandle(Symbol("{guid-1}"));
    Handle<SoundEventData> second = SoundEventData::FindOrCreateHandle(Symbol("{guid-1}"));
    ASSERT_TRUE(first.GetObject());
    // Comparing the object infos rather than the names proves that the second call found the first
    // registration; two separate handles of equal name would fail here.
    EXPECT_EQ(first.GetObjectInfo(), second.GetObjectInfo());
    EXPECT_TRUE(first.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    EXPECT_EQ(first->mEventName, Symbol("{guid-1}"));
    EXPECT_EQ(first->mDisplayName, Symbol("{guid-1}"));
    // No record holds an event of no name: none is made (it would be no one's).
    EXPECT_EQ(SoundEventData::FindOrCreateHandle(Symbol()).GetObjectInfo(), nullptr);
    EXPECT_EQ(SoundEventSnapshotData::FindOrCreateHandle(Symbol()).GetObjectInfo(), nullptr);

    // The load operation is called with null for its object, class and context, so the request
    // carries everything: mode and address go in, mbFound and mpObject come out.
    ResourceLoadRequest request;
    request.mMode = eResourceLoad_Load;
    request.mAddress = ResourceAddress(Symbol("{any}"));
    ASSERT_EQ(SoundEventSnapshotData::MetaOperation_Load(nullptr, nullptr, nullptr, &request),
              eMetaOp_Succeed);
    EXPECT_TRUE(request.mbFound) << "any name exists";
    auto* snapshot = static_cast<SoundEventSnapshotData*>(request.mpObject);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->mEventName, Symbol("{any}"));
    // Starts at zero so that the 0.5 expected below can only have been written by the operation.
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(snapshot, GetMetaClassDescription<SoundEventSnapshotData>(), nullptr,
                                     MetaOperation_GetLength, &length),
              eMetaOp_Succeed);
    EXPECT_EQ(length, 0.5f);
    // The load handed back a bare object that was not put under a handle here, so the test deletes
    // it itself through the type's own functions.
    MetaTypeFunctionsOf<SoundEventSnapshotData>::Delete(snapshot);

    // A length other than zero is returned as it stands. Zero means not known yet, which makes
    // GetLength ask the audio thread; that question leaves no message in queue A.
    first->mLength = 2.0f;
    EXPECT_EQ(first->GetLength(), 2.0f);
    first->mLength = 0.0f;
    EXPECT_EQ(first->GetLength(), 0.0f) << "asked; the audio thread knows no such event";
    EXPECT_TRUE(QueueA()->IsEmpty());
}

TEST_F(SoundEventTest, ASnapshotPlaysUnderAHalfSecondController) {
    HandleAndSoundEventName asset;
    // The kind is not set by hand: SetResource has to derive eSnapshot from the type of the
    // resource behind the object info.
    asset.SetResource(SoundEventSnapshotData::FindOrCreateHandle(Symbol("{snap}")).GetObjectInfo());
    EXPECT_EQ(asset.mKind, HandleAndSoundEventName::eSnapshot);
    const SoundSystem::PlayResult result = SoundSystem::Play(asset, ThreePtrRecord());
    ASSERT_TRUE(result.mpController);
    EXPECT_EQ(result.mpController->GetLength(), 0.5f);
}

TEST_F(SoundEventTest, EventChannelsTakeTheirKindFromWhatPlays) {
    WriteResource("12.wav", {0});
    SoundBankWaveMap lines;
    lines.mWaveMap[Symbol("7.wav")].fLengthSeconds = 2.5f;
    System().mWaveTable.mSpeakers[Symbol("Alice")][Symbol("vo.bank")] =
        Ptr<SoundBankWaveMap>(new SoundBankWaveMap(lines));
    const auto event = [](const char* name) {
        HandleAndSoundEventName a;
        a.SetResource(SoundEventData::FindOrCreateHandle(Symbol(name)).GetObjectInfo());
        return a;
    };
    // A named event has no resource behind it, so the number given to SoundEventNameBase alone
    // decides: 1 gives a snapshot channel, 3 gives none.
    const auto named = [](int32_t kind) {
        HandleAndSoundEventName a;
        a.mKind = HandleAndSoundEventName::eNamedEvent;
        a.mEventName = SoundEventNameBase(kind);
        a.mEventName.mEventGuid = Symbol("{named}");
        return a;
    };
    HandleAndSoundEventName snapshot;
    snapshot.SetResource(SoundEventSnapshotData::FindOrCreateHandle(Symbol("{snap}")).GetObjectInfo());
    // One row of input and expected outcome. The kind expected in the message is 0 for an event, 1
    // for a snapshot and 2 for a dialog line. A null voice means that the message must name
    // neither a file nor a location; kind, voice and length are not looked at when no channel is
    // created.
    struct Case {
        const char* what;
        HandleAndSoundEventName asset;
        int32_t line;
        const char* speaker;
        bool created;
        int32_t kind;
        const char* voice;  // loose file
        float length;
    };
    const Case cases[] = {
        {"an event", event("{e}"), 0, "", true, 0, nullptr, 0.0f},
        {"a snapshot with a line id stays a snapshot", snapshot, 12, "", true, 1, nullptr, 0.0f},
        {"an event of a line in the speaker's wave maps", event("{e}"), 7, "Alice", true, 2, nullptr, 2.5f},
        {"an event of a loose line file", event("{e}"), 12, "", true, 2, "12.wav", 0.0f},
        {"a line found nowhere has no channel", event("{e}"), 13, "", false, 0, nullptr, 0.0f},
        {"a named snapshot", named(1), 0, "", true, 1, nullptr, 0.0f},
        {"a name of an unknown kind has no channel", named(3), 0, "", false, 0, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRecord record;
        record.mParams.mChannelId = 5;
        record.mpInstance = Ptr<SoundInstance>(new SoundInstance());
        record.mpInstance->mRequest.mAsset = c.asset;
        record.mpInstance->mRequest.mVoiceLineId = c.line;
        record.mpInstance->mRequest.mSpeaker = Symbol(c.speaker);
        // Inserted as b, a, c, so that sending them in order of insertion would not pass for key
        // order.
        record.mEventValues[Symbol("b")] = 2.0f;
        record.mEventValues[Symbol("a")] = 1.0f;
        record.mEventValues[Symbol("c")] = 3.0f;
        QueueA()->Clear();
        EXPECT_EQ(System().CreateEventChannel(QueueA(), 5, record), c.created);
        Symbol key;
        // A null cursor starts the walk; ForEach moves it to the payload of each message and
        // returns false after the last.
        const uint8_t* cursor = nullptr;
        std::vector<Symbol> keys;
        CreateEventChannelMsg created;
        std::vector<Symbol> parameters;
        while (AudioMessageQueue::ForEach(QueueA(), &key, &cursor)) {
            keys.push_back(key);
            if (key == K::kCreateEventChannel) created = ReadPayload<CreateEventChannelMsg>(cursor);
            if (key == K::kSetChannelParameters)
                parameters.push_back(ReadPayload<SetChannelParametersMsg>(cursor).mName);
        }
        // A refused channel must leave the queue untouched, not a create message without its
        // parameters or the reverse.
        if (!c.created) {
            EXPECT_TRUE(keys.empty());
            continue;
        }
        // One create message and three parameters. The create message has to come first, as the
        // parameters address a channel by its id.
        ASSERT_EQ(keys.size(), 4u);
        EXPECT_EQ(keys[0], K::kCreateEventChannel);
        EXPECT_EQ(created.mChannelId, 5);
        EXPECT_EQ(created.mKind, c.kind);
        EXPECT_EQ(created.mVoiceName, c.voice ? Symbol(c.voice) : Symbol());
        EXPECT_EQ(created.mVoiceLocation, c.voice ? location->GetName() : Symbol());
        EXPECT_FLOAT_EQ(created.mfKnownLength, c.length);
        // Sorted by the ordering of Symbol itself, which need not be alphabetical, so the expected
        // order is computed instead of written down.
        std::vector<Symbol> inKeyOrder = {Symbol("a"), Symbol("b"), Symbol("c")};
        std::sort(inKeyOrder.begin(), inKeyOrder.end());
        EXPECT_EQ(parameters, inKeyOrder);
    }
    QueueA()->Clear();
}

}  // namespace soundevent_test

// The generic playback module over a stepped sound system with a WAV: the
// first pass of a new instance, a NaN volume, several changes in one frame
// making one pass at the highest level, one-shots piling up against one
// looped sound, a controller that stops leaving the playing list, readiness
// holding the queue (studio mode before its banks settle), an instance
// destroyed while its sounds play, the queue's order within a pass, and
// queuing that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundmodules.h"
#include "platform/audio/audiotestutil.h"
#include "platform/audio/bankbuilder.h"
#include "sound/soundsystemfixture.h"

namespace soundmodules_test {

using namespace soundtest;

// Names of the instances whose play record was asked for, in order. All tests of this fixture
// share it, so SetUp empties it, and a test that looks at a later pass alone clears it itself.
std::vector<std::string> gLog;

// A playback module of the test's own: plays its record and counts the hooks.
class TestPlayback : public SoundGenericPlaybackModuleInstance<TestPlayback> {
public:
    explicit TestPlayback(const char* name) : SoundGenericPlaybackModuleInstance(nullptr), mName(name) {}

    // The base class asks for the record while it processes an instance that is set to play, so
    // the log doubles as the order of processing. An instance with play off leaves no entry.
    HandleAndSoundEventName GetPlayRecord() {
        gLog.push_back(mName);
        return mRecord;
    }
    // Leaves the options as the base filled them; the count stands for the number of sounds
    // started.
    void FillPlayOptions(ThreePtrRecord&) { ++mFills; }
    // Called for the sounds in the playing list during a pass, so mUpdates grows by the number of
    // sounds still listed. Marking another instance from here queues it while the pass is still
    // running, which the test of the queue's order needs.
    void UpdateController(PlayingSound&) {
        ++mUpdates;
        if (mpMarkWhileProcessed) mpMarkWhileProcessed->MarkDirty(eReplay);
    }

    std::string mName;
    HandleAndSoundEventName mRecord;
    int mFills = 0;
    int mUpdates = 0;
    // Not owned; the marked instance must outlive each pass that runs while this is set.
    TestPlayback* mpMarkWhileProcessed = nullptr;
};

// Walks the links from the head. An instance queued twice would show up here as a wrong count, so
// the tests compare it with 1 after several changes.
int QueueCount() {
    int count = 0;
    for (TestPlayback* p = TestPlayback::GetPendingQueue().GetHead(); p;
         p = TestPlayback::PendingQueue::Next(p))
        ++count;
    return count;
}

class SoundModuleTest : public SteppedSoundSystemTest {
protected:
    void SetUp() override {
        SteppedSoundSystemTest::SetUp();
        // The clock goes in after the base SetUp and, in TearDown, comes out after the base
        // TearDown, so the sound system is still shut down under the stepped clock.
        InstallClock();
        // Four seconds of samples, all at 0.5. With a constant signal the peak of a frame is 0.5
        // times the volume, whatever part of the sound the frame covers.
        WriteResource("tone.wav", audiotest::MakeWav(std::vector<float>(kRate * 4, 0.5f)));
        // Connects the test class's own queue to the sound system's pass; without it Frame would
        // leave the instances pending.
        SoundModulePass::SetQueue(SoundModulePass::eQueue_Sound3d, &TestPlayback::ProcessQueue);
        gLog.clear();
    }
    void TearDown() override {
        // The registration is static and would outlive the test, so it is taken back before the
        // system goes down.
        SoundModulePass::SetQueue(SoundModulePass::eQueue_Sound3d, nullptr);
        SteppedSoundSystemTest::TearDown();
        RemoveClock();
    }
    static HandleAndSoundEventName Tone() {
        Handle<SoundData> sound(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
        HandleAndSoundEventName asset;
        asset.SetResource(sound.GetObjectInfo());
        return asset;
    }
    // The instance comes back still queued from its construction, with nothing started yet. Its
    // record and both switches are therefore in place before the first Frame processes it.
    std::unique_ptr<TestPlayback> Make(const char* name, bool play, bool looping = false) {
        auto p = std::make_unique<TestPlayback>(name);
        p->mRecord = Tone();
        p->SetPlaying(play);
        p->SetLooping(looping);
        return p;
    }
    static std::vector<float> Frame() { return SteppedSoundSystem::Frame(1.0f / 60.0f); }
    // Frames until one is heard (the WAV opens on the layer's loader thread).
    static float HeardLevel() {
        // Returns 0 if nothing is heard within 300 frames, so a caller's comparison fails instead
        // of hanging.
        for (int i = 0; i < 300; ++i) {
            const float peak = Peak(Frame());
            if (peak > 0.0f) {
                float level = peak;
                // The first audible frame may hold only the beginning of the sound; ten more
                // frames let the level settle, and the last one is returned.
                for (int k = 0; k < 10; ++k)
                    level = Peak(Frame());
                return level;
            }
            // Stepped frames pass faster than real time, so the loader thread needs a real pause
            // to get its work done.
            SoundRig::SleepBriefly();
        }
        return 0.0f;
    }
};

// Construction alone queues an instance at the source change level. Other tests run one Frame
// right after Make to get past this first pass before they look at levels.
TEST_F(SoundModuleTest, ANewInstanceWithPlayFalseEndsItsFirstPassSilent) {
    SoundSystem::Create();
    auto p = Make("p", false);
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eSourceChange) << "queued at construction";
    EXPECT_EQ(QueueCount(), 1);
    Frame();
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eNothingPending);
    EXPECT_EQ(QueueCount(), 0);
    EXPECT_TRUE(p->GetPlaying().empty());
    EXPECT_TRUE(gLog.empty()) << "no record asked for without play";
}

TEST_F(SoundModuleTest, AVolumeChangeIsAnUpdateAndNaNIsIgnored) {
    SoundSystem::Create();
    auto p = Make("p", false);
    Frame();
    // NaN compares unequal to every number, so a plain test for a changed value would take it as a
    // change. The module has to refuse it before storing: the volume stays 1 and nothing is
    // queued.
    p->SetVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eNothingPending);
    EXPECT_EQ(p->GetVolume(), 1.0f);
    p->SetVolume(0.25f);
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eUpdate);
    // The same value again, with the instance already queued: it must still be linked once.
    p->SetVolume(0.25f);
    EXPECT_EQ(QueueCount(), 1);
    EXPECT_EQ(Peak(Frame()), 0.0f) << "nothing plays, nothing changes audibly";
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eNothingPending);
    EXPECT_TRUE(p->GetPlaying().empty());
}

TEST_F(SoundModuleTest, ChangesOfOneFrameMakeOnePassAtTheHighestLevel) {
    SoundSystem::Create();
    auto p = Make("p", false);
    Frame();
    // Three calls, two levels: the volume asks for an update, play raises that to a replay, and
    // the repeated volume must not lower it again. The frame then handles all of it in one pass.
    p->SetVolume(0.5f);
    p->SetPlaying(true);
    p->SetVolume(0.5f);
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eReplay);
    EXPECT_EQ(QueueCount(), 1);
    Frame();
    EXPECT_EQ(p->mFills, 1) << "one start";
    ASSERT_EQ(p->GetPlaying().size(), 1u);
    EXPECT_EQ(p->GetPlaying()[0].mpController->GetContribution(), 0.5f);
    EXPECT_TRUE(p->GetPlaying()[0].mpController->TestFlags(PlaybackController::eDisableTimeSync));
    // Tone 0.5 times volume 0.5 gives 0.25.
    EXPECT_NEAR(HeardLevel(), 0.25f, 0.02f) << "the tone at the new volume";
}

TEST_F(SoundModuleTest, OneShotsPileUpWhileALoopedSoundIsReplaced) {
    SoundSystem::Create();
    auto shots = Make("shots", true, false);
    auto loop = Make("loop", true, true);
    Frame();
    std::vector<PlaybackController*> first;
    for (const auto& sound : loop->GetPlaying())
        first.push_back(sound.mpController.get());
    // The first Frame started one sound for each instance. Two more replays bring the one-shots to
    // 1 + 2 = 3, while the looped instance ends its old sound each time and stays at one.
    for (int i = 0; i < 2; ++i) {
        // A flag key of the module changed.
        shots->MarkDirty(TestPlayback::eReplay);
        loop->MarkDirty(TestPlayback::eReplay);
        Frame();
    }
    EXPECT_EQ(shots->GetPlaying().size(), 3u) << "each pass starts one more one-shot";
    ASSERT_EQ(loop->GetPlaying().size(), 1u) << "the looped sound is replaced";
    EXPECT_NE(loop->GetPlaying()[0].mpController.get(), first[0]);
    EXPECT_TRUE(loop->GetPlaying()[0].mpController->TestFlags(PlaybackController::eLooping));
    for (const auto& sound : shots->GetPlaying())
        EXPECT_TRUE(sound.mpController->IsPlaying());
    // Play off stops everything.
    shots->SetPlaying(false);
    Frame();
    EXPECT_TRUE(shots->GetPlaying().empty());
}

TEST_F(SoundModuleTest, AControllerThatStopsLeavesThePlayingList) {
    SoundSystem::Create();
    auto p = Make("p", true);
    Frame();
    // A replay without looping adds a second sound beside the first, so there is one to kill and
    // one that must remain.
    p->MarkDirty(TestPlayback::eReplay);
    Frame();
    ASSERT_EQ(p->GetPlaying().size(), 2u);
    // The test's own reference keeps the killed controller alive after the list lets go of it, so
    // it can still be read at the end.
    Ptr<PlaybackController> gone = p->GetPlaying()[0].mpController;
    gone->Kill();  // as ControllerKill or a scene's shutdown end it
    ASSERT_EQ(p->GetPlaying().size(), 1u) << "its stop callback removed it";
    EXPECT_NE(p->GetPlaying()[0].mpController.get(), gone.get());
    const int updates = p->mUpdates;
    p->SetVolume(0.5f);
    Frame();
    EXPECT_EQ(p->mUpdates, updates + 1) << "a later update touches only the remaining one";
    // The new volume of 0.5 never reached the killed controller, which keeps the contribution it
    // started with.
    EXPECT_EQ(gone->GetContribution(), 1.0f);
}

TEST_F(SoundModuleTest, ReadinessHoldsTheQueueAtTheHighestLevelRaised) {
    // Studio mode: the module waits until the bank requests are handled.
    std::vector<uint8_t> bank;
    std::string error;
    ASSERT_TRUE(audio::bank::BuildFromJson(R"({ "name": "Master Bank", "buses": [ { "path": "bus:/" } ] })",
                                           "", &bank, &error))
        << error;
    // Both banks are written before Create; the system is expected to come up in studio mode with
    // them there.
    WriteResource("Master Bank.bank", bank);
    ASSERT_TRUE(audio::bank::BuildFromJson(R"({ "name": "Master Bank.strings" })", "", &bank, &error));
    WriteResource("Master Bank.strings.bank", bank);
    SoundSystem::Create();
    ASSERT_TRUE(SoundSystem::IsStudioMode());
    auto p = Make("p", false);
    // The rounds ask for volumes 0.1, 0.2 and 0.3 and for play on, off, on. None of these changes
    // gets its own pass: the level stays at the source change from construction, and the last
    // values count, so the one pass later on starts one sound.
    for (int i = 0; i < 3; ++i) {
        p->SetVolume(0.1f * float(i + 1));
        p->SetPlaying(i % 2 == 0);
        Frame();
        EXPECT_FALSE(SoundSystem::AreEventBanksReady());
        EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eSourceChange);
        EXPECT_EQ(QueueCount(), 1) << "queued once";
    }
    EXPECT_TRUE(gLog.empty());
    // The first Frame handles the bank request and makes the system ready; the second gives the
    // module a pass that begins with the banks settled.
    SoundSystem::LoadEventBank(Symbol("Master Bank.bank"), Symbol("scene"));
    Frame();
    ASSERT_TRUE(SoundSystem::AreEventBanksReady());
    Frame();
    EXPECT_EQ(p->GetPendingLevel(), TestPlayback::eNothingPending);
    EXPECT_EQ(gLog.size(), 1u) << "one pass once ready";
    EXPECT_EQ(p->GetPlaying().size(), 1u);
}

TEST_F(SoundModuleTest, AnInstanceDestroyedWhileItsSoundsPlayEndsThem) {
    SoundSystem::Create();
    auto p = Make("p", true);
    Frame();
    p->MarkDirty(TestPlayback::eReplay);
    Frame();
    // These references keep the controllers alive beyond the instance, so their state can be
    // checked after it is gone.
    std::vector<Ptr<PlaybackController>> controllers;
    for (const auto& sound : p->GetPlaying())
        controllers.push_back(sound.mpController);
    ASSERT_EQ(controllers.size(), 2u);
    // Only the address is kept, as the key under which the stop callbacks were registered. It is
    // never dereferenced after the reset.
    const void* destroyed = p.get();
    p.reset();
    EXPECT_EQ(QueueCount(), 0);
    for (const Ptr<PlaybackController>& c : controllers) {
        EXPECT_TRUE(c->TestFlags(PlaybackController::eEnded));
        // RemoveByTarget returns how many callbacks it removed; 0 means the destructor had already
        // taken its own away, so a controller that ends later can't call into the freed instance.
        EXPECT_EQ(c->GetStopCallbacks().RemoveByTarget(destroyed), 0u) << "no stop callback left for it";
    }
    // The controllers end at their next update; nothing reaches the instance.
    for (int i = 0; i < 3; ++i)
        Frame();
    for (const Ptr<PlaybackController>& c : controllers)
        EXPECT_FALSE(c->IsPlaying());
}

TEST_F(SoundModuleTest, APassTakesTheQueueOldestFirstAndOnlyWhatWasQueued) {
    SoundSystem::Create();
    auto a = Make("a", true);
    auto b = Make("b", true);
    auto c = Make("c", true);
    Frame();
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b", "c"}));
    // b marks a (already done) while it is processed: a waits for the next pass.
    gLog.clear();
    // c is marked before b, so the pass runs c, then b. While b is processed it marks a, which
    // joins the queue after the pass has taken its entries and stays there: the count is 1 until
    // the next Frame.
    b->mpMarkWhileProcessed = a.get();
    c->MarkDirty(TestPlayback::eReplay);
    b->MarkDirty(TestPlayback::eReplay);
    Frame();
    EXPECT_EQ(gLog, (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(QueueCount(), 1);
    b->mpMarkWhileProcessed = nullptr;
    Frame();
    // The log wasn't cleared in between, so the pass of a shows as the third entry.
    EXPECT_EQ(gLog, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(SoundModuleTest, QueuingAndUnlinkingAllocateNothing) {
    std::vector<std::unique_ptr<TestPlayback>> instances;
    for (int i = 0; i < 1000; ++i)
        instances.push_back(std::make_unique<TestPlayback>("q"));
    // The constructors queued all 1000 instances, so they are unlinked first to let every round
    // start from an empty queue.
    for (auto& p : instances)
        p->ClearPending();
    // Counted from here, after the instances and their vector exist. The count belongs to this
    // thread, so allocations on other threads don't disturb it.
    const uint64_t before = Memory::GetThreadAllocationCount();
    for (int round = 0; round < 3; ++round) {
        // The rounds use three successive levels starting at eUpdate, so linking is covered for
        // each of them.
        for (auto& p : instances)
            p->MarkDirty(TestPlayback::eUpdate + round % 3);
        for (auto& p : instances)
            p->ClearPending();
    }
    EXPECT_EQ(Memory::GetThreadAllocationCount(), before);
    EXPECT_EQ(QueueCount(), 0);
}

}  // namespace soundmodules_test

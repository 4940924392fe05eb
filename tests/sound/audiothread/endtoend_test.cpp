// End to end from qvarch2 archives packed by qvarch-pack: with both master
// banks the audio thread plays an event on "/Music"; without them it builds
// its buses from "master.audiobus" loaded through a handle and plays a WAV
// as a 3D low-level sound whose level follows the bus volumes and the
// listener across a middleware shutdown and restart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/audio/audiotestutil.h"
#include "sound/soundarchive.h"
#include "support/soundrig.h"

namespace endtoend_test {

using namespace SoundSystemInternal;
using namespace soundtest;
using audiotest::Constant;
using audiotest::MakeWav;
using audiotest::Rms;
namespace K = AudioMessageKey;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        // A failure here skips the test body, but GoogleTest still runs TearDown.
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
    }
    void TearDown() override {
        // The current holder is shared by the whole process, so it is cleared to keep one test's
        // buses out of the next.
        SoundBusSystem::SetCurrentBusHolder(nullptr);
        // Locations go with the rig's tree: let go of them first.
        archive.Clear();
        packsLocation.Clear();
        // The rig is destroyed by hand because, as a plain member, it would outlive this function
        // and so still exist after the handle table has shut down.
        rig.reset();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
    }
    // Packs the rig's folder into an archive and mounts that instead of the folder.
    void PackAndMount() { soundtest::PackAndMount(rig->mFolder.Path(), packs, packsLocation, archive); }
    // Serializes the holder to memory and writes the bytes as a loose file in the rig's folder. It
    // has to run before PackAndMount, which packs what that folder holds at the time.
    void StoreHolder(SoundBusSystem::BusHolder& holder) {
        Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("master.audiobus"), nullptr);
        MetaStream stream;
        bool compress = false;
        ASSERT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
        ASSERT_EQ(Meta::PerformOperation(&holder, GetMetaClassDescription<SoundBusSystem::BusHolder>(),
                                         nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        // Close ends the writing and returns the size that the buffer for reading back needs, so
        // it has to come before the Read.
        const uint64_t size = stream.Close();
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(size);
        ASSERT_TRUE(out->Read(op));
        rig->WriteFile("master.audiobus", bytes);
    }
    // The test sounds are constant signals, whose RMS equals their sample value: a file of 0.3 at
    // full volume measures 0.3. Measuring also moves playback on by the given time.
    double Level(int ms = 100) { return Rms(rig->Run(ms), 0); }

    std::unique_ptr<SoundRig> rig = std::make_unique<SoundRig>(QV_BANK_BUILD);
    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation, archive;
};

TEST_F(EndToEnd, TheMasterBanksPlayAnEventOnMusic) {
    // Half a second of samples fills the event's loop region of 0 to 500 ms, so the level has no
    // gap at the loop point.
    rig->WriteFile("loop.wav", MakeWav(Constant(0.3f, kRate / 2)));
    rig->BuildMasterBanks(R"({ "name": "Master Bank",
        "buses": [ { "path": "bus:/" }, { "path": "bus:/Music" } ],
        "audio": [ { "name": "loop", "file": "loop.wav" } ],
        "events": [ { "path": "event:/Theme", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "loop" } ],
                      "loop": { "start": 0, "end": 500 } } ] })");
    // A failed ASSERT inside a helper returns only from the helper; this wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(PackAndMount());
    ASSERT_TRUE(rig->Start());
    ASSERT_TRUE(rig->Thread().IsStudioMode());
    CreateEventChannelMsg msg;
    msg.mChannelId = 1;
    // The message names the event by the key looked up for its path, not by the path itself.
    msg.mEventName = rig->Thread().LookupEventGuidKey(Symbol("/Theme"));
    msg.mParams.mChannelId = 1;
    msg.mParams.mbLooping = true;
    rig->Send(K::kCreateEventChannel, msg);
    ASSERT_TRUE(rig->StepUntilAudible());
    EXPECT_NEAR(Level(), 0.3, 0.02);
    rig->Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.5f});
    // The mixer ramps a volume change, so 40 ms pass before the level is measured. Index 1 is the
    // music bus here, and 0.3 x 0.5 gives the expected 0.15.
    rig->Run(40);
    EXPECT_NEAR(Level(), 0.15, 0.02);
}

TEST_F(EndToEnd, TheBusHolderBuildsTheBusesForA3DSound) {
    rig->WriteFile("engine.wav", MakeWav(Constant(0.4f, kRate)));
    SoundBusSystem::BusHolder authored;
    authored.masterBus.children[String("music")] = SoundBusSystem::BusDescription();
    authored.masterBus.children[String("sfx")].fVolumedB = -6.0f;
    StoreHolder(authored);
    ASSERT_NO_FATAL_FAILURE(PackAndMount());
    // With the loose folder gone, the handle below can only load master.audiobus from the archive.
    rig->mLocation.Clear();  // only the archive is mounted
    Handle<SoundBusSystem::BusHolder> handle(ResourceAddress(Symbol("master.audiobus")),
                                             GetMetaClassDescription<SoundBusSystem::BusHolder>());
    ASSERT_NE(handle.GetObject(), nullptr);
    SoundBusSystem::SetCurrentBusHolder(handle.GetObject());
    EXPECT_TRUE(handle.GetObjectInfo()->Unload());  // the current holder is a copy of its own
    ASSERT_TRUE(rig->Start());
    EXPECT_TRUE(rig->Thread().AreBusesFromBusHolder());

    CreateLowLevelChannelMsg msg =
        rig->LowLevelMessage(2, "engine.wav", true, Symbol("music"), archive->GetName());
    SoundRig::Place3D(msg, {0, 0, 1}, 1.0f, 10.0f);
    rig->Send(K::kCreateLowLevelChannel, msg);
    ASSERT_TRUE(rig->StepUntilAudible());
    const double full = Level();
    // The level of a placed sound is not taken to be the file's 0.4; it only has to be clearly
    // audible, and the later checks compare against this measured value.
    EXPECT_GT(full, 0.2);
    // The changes add up: the master at 0.5 leaves half of the full level, music at 0.5 as well
    // leaves a quarter, and then the listener moves to z = 40. That is 39 from the sound at z = 1,
    // far beyond its maximum distance of 10, so nothing is heard.
    const auto levels = [&]() {
        rig->Send(K::kSetBusVolume, SetBusVolumeMsg{0, 0.5f});
        rig->Run(40);
        const double master = Level();
        rig->Send(K::kSetBusVolume, SetBusVolumeMsg{1, 0.5f});
        rig->Run(40);
        const double both = Level();
        SetListenerAttributesMsg far;
        far.mPosition = {0, 0, 40};
        rig->Send(K::kSetListenerAttributes, far);
        rig->Run(40);
        const double away = Level();
        // Volumes and listener go back to their starting values, so the steps can be repeated
        // after the restart and the full level can be compared again.
        rig->Send(K::kSetBusVolume, SetBusVolumeMsg{0, 1.0f});
        rig->Send(K::kSetBusVolume, SetBusVolumeMsg{1, 1.0f});
        rig->Send(K::kSetListenerAttributes, SetListenerAttributesMsg{});
        rig->Run(40);
        return std::vector<double>{master, both, away};
    };
    const std::vector<double> before = levels();
    EXPECT_NEAR(before[0], full * 0.5, 0.02);
    EXPECT_NEAR(before[1], full * 0.25, 0.02);
    EXPECT_LT(before[2], 1e-3);
    // The same across a middleware shutdown and restart.
    EXPECT_EQ(rig->Request(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)), 1);
    rig->Run(40);
    EXPECT_EQ(rig->Request(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)), 1);
    // No new create message is sent: the channel made before the shutdown has to become audible
    // again by itself.
    ASSERT_TRUE(rig->StepUntilAudible());
    EXPECT_NEAR(Level(), full, 0.02);
    const std::vector<double> after = levels();
    EXPECT_NEAR(after[0], full * 0.5, 0.02);
    EXPECT_NEAR(after[1], full * 0.25, 0.02);
    EXPECT_LT(after[2], 1e-3);
}

}  // namespace endtoend_test

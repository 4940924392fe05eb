// Sound test rig: the stepped audio thread over the offline output.
#include "support/soundrig.h"

#include <cmath>
#include <cstdlib>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"

namespace soundtest {

using namespace SoundSystemInternal;

// Drives an audio thread in steps from the test's own thread, with time standing still except
// where Step moves the value behind Now. Files and banks go into a temporary folder, Mount puts it
// under the resource root, and Start begins stepping. Messages travel out through queues A and B,
// and Collect copies the answers from queue C into mReturned. Rendered audio gathers in mOutput,
// whose length follows the stepped time. A GateLocation can hold back or refuse reads, which lets
// a test keep a sound in its opening state.
int64_t& Now() {
    static int64_t now = 1000000000;
    return now;
}

namespace {
int64_t ReadClock() { return Now(); }
}  // namespace

void InstallClock() { os::SetClockOverride(&ReadClock); }
void RemoveClock() { os::SetClockOverride(nullptr); }

void PassAndFinishStudioStep(AudioThread& thread) {
    thread.Pass(0);
    // As the pass itself: no studio step while the middleware is away.
    audio::studio::StudioSystem* studio = thread.GetStudio();
    if (studio && !thread.IsMiddlewareReleased()) studio->flushCommands();
}

ChannelParams Params(int32_t channelId) {
    ChannelParams p;
    p.mChannelId = channelId;
    return p;
}

SoundRig::SoundRig(const char* bankTool) : mBankTool(bankTool) {
    restest::InitializeMemory();
    ::Thread::InitMainThread();
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    InstallClock();
    // The thread is only built and configured here. Start launches it, so a test can still change
    // settings through Thread() first.
    mpThread = std::make_unique<AudioThread>();
    mpThread->SetReturnQueue(&mQueueC);
    mpThread->GetSettings().mOutput = audio::kOutputOffline;
    mpThread->GetSettings().mPoolBytes = 48 << 20;
}

namespace {

// The stream keeps a plain reference to its gate, so the gate has to outlive each stream it
// opened. The rig's destructor therefore ends the audio thread before it clears mGate.
class GatedStream : public DataStream {
public:
    GatedStream(Ptr<DataStream> inner, GateLocation& gate)
        : DataStream(inner->GetResourceAddress()), mInner(std::move(inner)), mGate(gate) {}
    bool ReadImpl(DataStreamOp& op) override {
        ++mGate.mReads;
        // The read blocks its own thread and polls once a millisecond. mWaiting lets SettleLoader
        // see that the open cannot finish yet.
        if (mGate.mbShut.load()) {
            ++mGate.mWaiting;
            while (mGate.mbShut.load())
                os::SleepMs(1);
            --mGate.mWaiting;
        }
        // Tested after the wait, so a read held by the shut gate also fails if the flag was set
        // before the gate opened.
        if (mGate.mbFailReads.load()) return false;
        return mInner->Read(op);
    }
    bool WriteImpl(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mInner->GetInfo(info, flags); }

private:
    Ptr<DataStream> mInner;
    GateLocation& mGate;
};

}  // namespace

GateLocation::~GateLocation() = default;

Ptr<DataStream> GateLocation::OpenStream(Symbol name, int32_t mode, int32_t flags) {
    if (!HasResource(name)) return Ptr<DataStream>();
    // Counted before the source is asked, so mOpens includes opens the source refuses, but not
    // names outside the list.
    ++mOpens;
    Ptr<DataStream> inner = mSource->OpenStream(name, mode, flags);
    if (!inner) return inner;
    return Ptr<DataStream>(new GatedStream(inner, *this));
}

// Call this after Mount, because the gate takes mLocation as its source at construction.
GateLocation& SoundRig::MountGate(const char* name, std::vector<const char*> files) {
    mGate = Ptr<GateLocation>(new GateLocation(name, mLocation, std::move(files)));
    ResourceGetRootLocation()->AddChild(Symbol(name), 1, mGate.get());
    return *mGate;
}

SoundRig::~SoundRig() {
    // The gate opens first: a read still waiting behind it would otherwise loop on while the
    // thread is being torn down. The clock override goes only after the thread, which reads
    // injected time until its end.
    if (mGate) mGate->mbShut = false;
    mpThread.reset();
    RemoveClock();
    if (mGate) ResourceGetRootLocation()->RemoveChild(mGate->GetName(), mGate.get());
    mGate.Clear();
    mLocation.Clear();
    ResourceShutdownLocations();
}

void SoundRig::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Building the string from a range keeps zero bytes in binary data.
    mFolder.Write(name, std::string(bytes.begin(), bytes.end()));
    ResourceDirectory::RefreshAll();
}

// The description is written beside the bank as bankFile plus ".json". The quotes keep names with
// spaces, such as "Master Bank.bank", as one shell argument. A failed assertion returns from this
// function only, so the caller carries on.
void SoundRig::BuildBank(const std::string& json, const std::string& bankFile) {
    const std::string description = mFolder.File(bankFile + ".json");
    mFolder.Write(bankFile + ".json", json);
    const std::string command =
        "'" + mBankTool + "' '" + description + "' '" + mFolder.File(bankFile) + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ResourceDirectory::RefreshAll();
}

void SoundRig::BuildMasterBanks(const std::string& json) {
    BuildBank(json, "Master Bank.bank");
    BuildBank(R"({ "name": "Master Bank.strings" })", "Master Bank.strings.bank");
}

void SoundRig::Mount() {
    mLocation =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SoundTest>/"), mFolder.Folder(), false);
    ASSERT_TRUE(mLocation);
    ResourceGetRootLocation()->AddChild(Symbol("soundtest"), 0, mLocation.get());
}

bool SoundRig::Start() { return mpThread->StartStepped(); }

void SoundRig::Step(int ms) {
    // As the main thread does each frame: what is still unpublished goes now.
    if (!mpThread->GetQueueA().GetWriteBuffer()->IsEmpty() ||
        !mpThread->GetQueueB().GetWriteBuffer()->IsEmpty())
        Publish();
    // The clock moves before the pass, so the pass sees the time at the end of the step. A 20 ms
    // step adds 20000000 ns.
    Now() += int64_t(ms) * 1000000;
    PassAndFinishStudioStep(*mpThread);
    if (audio::System* core = mpThread->GetCore()) {
        // A 20 ms step gives 48000 * 20 / 1000 = 960 frames, or 1920 floats for two interleaved
        // channels.
        const int frames = kRate * ms / 1000;
        std::vector<float> block(size_t(frames) * 2);
        core->renderOffline(block.data(), frames);
        mOutput.insert(mOutput.end(), block.begin(), block.end());
    } else {
        // Without a core the step adds silence of the same length, so positions in mOutput still
        // match elapsed time.
        mOutput.insert(mOutput.end(), size_t(kRate * ms / 1000) * 2, 0.0f);
    }
    Collect();
}

void SoundRig::Collect() {
    while (AudioMessageBuffer* buffer = mQueueC.SwapForReading()) {
        Symbol key;
        const uint8_t* cursor = nullptr;
        while (AudioMessageQueue::ForEach(buffer, &key, &cursor)) {
            uint64_t size = 0;
            // The payload's size sits in the 8 bytes just before the cursor. The payload is
            // copied, so a record does not depend on the queue's buffer.
            std::memcpy(&size, cursor - 8, 8);
            mReturned.push_back(Returned{key, std::vector<uint8_t>(cursor, cursor + size)});
        }
    }
}

// Whole steps only: 50 ms in steps of 20 runs three steps and returns 60 ms of output. The start
// is kept as an index because growing mOutput may move its storage.
std::vector<float> SoundRig::Run(int ms, int stepMs) {
    const size_t from = mOutput.size();
    for (int done = 0; done < ms; done += stepMs) {
        Step(stepMs);
        SettleLoader();
    }
    return std::vector<float>(mOutput.begin() + std::ptrdiff_t(from), mOutput.end());
}

void SoundRig::SleepBriefly() { os::SleepMs(1); }

void SoundRig::SettleLoader() {
    audio::System* core = mpThread->GetCore();
    // No core means no opens to wait for.
    if (!core) return;
    // A loader that never finishes fails the test's own condition; the bound
    // only keeps a broken build from hanging the run.
    for (int waited = 0; waited < 60000; ++waited) {
        int opens = 0;
        if (core->getPendingOpens(&opens) != audio::kOk || opens == 0) return;
        if (mGate && mGate->mWaiting.load() > 0) return;
        os::SleepMs(1);
    }
}

// Only samples of the current step are examined, so sound rendered earlier does not count. The
// threshold of 1e-4 passes over near-silent residue.
bool SoundRig::StepUntilAudible(int maxSteps, int stepMs) {
    for (int i = 0; i < maxSteps; ++i) {
        const size_t from = mOutput.size();
        Step(stepMs);
        for (size_t k = from; k < mOutput.size(); ++k)
            if (std::fabs(mOutput[k]) > 1e-4f) return true;
        SettleLoader();
    }
    return false;
}

// The id goes into both the message and its parameters. An empty location means the rig's own
// folder, which needs Mount to have run.
CreateLowLevelChannelMsg SoundRig::LowLevelMessage(int32_t id, const char* file, bool looping, Symbol bus,
                                                   Symbol location) {
    CreateLowLevelChannelMsg msg;
    msg.mChannelId = id;
    msg.mName = Symbol(file);
    msg.mLocation = location.IsEmpty() ? mLocation->GetName() : location;
    msg.mParams.mChannelId = id;
    msg.mParams.mbLooping = looping;
    msg.mParams.mBusName = bus;
    return msg;
}

void SoundRig::Place3D(CreateLowLevelChannelMsg& msg, const Vector3& position, float minDistance,
                       float maxDistance) {
    msg.mParams.mb3D = true;
    msg.mParams.mfMinDistance = minDistance;
    msg.mParams.mfMaxDistance = maxDistance;
    msg.mParams.mPosition = position;
}

void SoundRig::PlayLowLevel(int32_t id, const char* file, bool looping, Symbol bus, Symbol location) {
    Send(AudioMessageKey::kCreateLowLevelChannel, LowLevelMessage(id, file, looping, bus, location));
}

void SoundRig::SendKey(Symbol key) {
    ASSERT_TRUE(AudioMessageQueue::PushKey(mpThread->GetQueueA().GetWriteBuffer(), key));
    Publish();
}

// Both queues are published before the event is set, so a thread woken by it finds the messages
// there.
void SoundRig::Publish() {
    mpThread->GetQueueB().Publish();
    mpThread->GetQueueA().Publish();
    mpThread->GetWakeEvent().Set();
}

std::vector<Returned> SoundRig::TakeReturned() {
    Collect();
    std::vector<Returned> out;
    // The swap empties mReturned, so each record is handed out once.
    out.swap(mReturned);
    return out;
}

// Records with other keys are taken and dropped too. After Returns(a), a call of Returns(b) finds
// only what arrived since; use TakeReturned to look at several keys from one period.
std::vector<Returned> SoundRig::Returns(Symbol key) {
    std::vector<Returned> all = TakeReturned(), matching;
    for (Returned& r : all)
        if (r.mKey == key) matching.push_back(r);
    return matching;
}

}  // namespace soundtest

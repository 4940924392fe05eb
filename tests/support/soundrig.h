// Sound test rig: an audio thread stepped on the test's thread under an
// injected clock, its data (banks built by qvbank-build, WAV files) in a
// mounted folder, the offline output rendered for exactly the elapsed time,
// and queue C read back as records.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "resource/listlocation.h"
#include "stream/resourcetest.h"

namespace soundtest {

// A location serving some files of another location through a gate: while
// the gate is shut every read waits (a sound stays opening on the layer's
// loader thread), and with failing reads set every read is refused.
class GateLocation : public ListLocation {
public:
    GateLocation(const char* name, Ptr<ResourceConcreteLocation> source, std::vector<const char*> names)
        : ListLocation(name, std::move(names)), mSource(std::move(source)) {}
    ~GateLocation() override;
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;

    std::atomic<bool> mbShut{false};
    std::atomic<bool> mbFailReads{false};
    std::atomic<int> mReads{0};
    std::atomic<int> mOpens{0};
    // Reads waiting behind the shut gate now.
    std::atomic<int> mWaiting{0};

private:
    Ptr<ResourceConcreteLocation> mSource;
};

// The injected performance counter, in nanoseconds.
int64_t& Now();
void InstallClock();
void RemoveClock();

// One loop pass of a stepped audio thread, then the studio step that pass
// asks for, finished before the caller renders. A running thread's pass only
// wakes the studio thread; a stepped test that rendered at once would race
// it, and a late studio step starts and ends events frames later.
void PassAndFinishStudioStep(SoundSystemInternal::AudioThread& thread);

struct Returned {
    Symbol mKey;
    std::vector<uint8_t> mPayload;
    template <class T>
    T As() const {
        T value{};
        std::memcpy(static_cast<void*>(&value), mPayload.data(), std::min(sizeof(T), mPayload.size()));
        return value;
    }
};

class SoundRig {
public:
    static constexpr int kRate = 48000;

    // `bankTool` is the built qvbank-build.
    explicit SoundRig(const char* bankTool);
    ~SoundRig();
    SoundRig(const SoundRig&) = delete;
    SoundRig& operator=(const SoundRig&) = delete;

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    // Builds `bankFile` in the folder from a JSON description (audio files
    // named in it are looked for in the folder).
    void BuildBank(const std::string& json, const std::string& bankFile);
    // The two master banks from one description (the strings bank holds no events).
    void BuildMasterBanks(const std::string& json);
    void Mount();
    // A gate over the rig's folder, mounted beside it; opened again before the rig goes.
    GateLocation& MountGate(const char* name, std::vector<const char*> files);

    SoundSystemInternal::AudioThread& Thread() { return *mpThread; }
    bool Start();
    // Advances the clock by `ms`, runs one loop pass, lets the studio step
    // finish and renders the frames of those milliseconds.
    void Step(int ms);
    // Steps of `stepMs` for `ms` in all, each settling the loader; the
    // output rendered meanwhile.
    std::vector<float> Run(int ms, int stepMs = 20);
    // Steps until a step renders sound (sounds open on the layer's loader
    // thread; each step waits for the opens it started, see SettleLoader);
    // false when none does within `maxSteps`.
    bool StepUntilAudible(int maxSteps = 200, int stepMs = 20);
    // Steps until `done` answers true; each step waits for the loader
    // thread's opens, so the answer follows the steps, not the machine's speed.
    template <class Done>
    bool StepUntil(Done done, int maxSteps = 200, int stepMs = 20) {
        for (int i = 0; i < maxSteps; ++i) {
            if (done()) return true;
            Step(stepMs);
            SettleLoader();
        }
        return done();
    }
    // Waits until the loader thread has no open queued or running, or its
    // only ones wait behind a shut gate (a sound a test keeps opening).
    void SettleLoader();
    static void SleepBriefly();
    const std::vector<float>& Output() const { return mOutput; }
    void ClearOutput() { mOutput.clear(); }

    // Queue A (and B): pushed, published and the thread woken; handled at the next Step.
    template <class T>
    void Send(Symbol key, const T& payload) {
        ASSERT_TRUE(SoundSystemInternal::PushMessage(mpThread->GetQueueA().GetWriteBuffer(), key, payload));
        Publish();
    }
    template <class T>
    void SendB(Symbol key, const T& payload) {
        ASSERT_TRUE(SoundSystemInternal::PushMessage(mpThread->GetQueueB().GetWriteBuffer(), key, payload));
        Publish();
    }
    void SendKey(Symbol key);
    // The CreateLowLevelChannel message of a file in the mounted folder (or
    // `location`), and its sending; a 3D one between the two distances.
    SoundSystemInternal::CreateLowLevelChannelMsg LowLevelMessage(int32_t id, const char* file,
                                                                  bool looping = true, Symbol bus = Symbol(),
                                                                  Symbol location = Symbol());
    static void Place3D(SoundSystemInternal::CreateLowLevelChannelMsg& msg, const Vector3& position,
                        float minDistance, float maxDistance);
    void PlayLowLevel(int32_t id, const char* file, bool looping = true, Symbol bus = Symbol(),
                      Symbol location = Symbol());
    void Publish();
    // A synchronous queue-B request answered within one Step.
    template <class Msg, class Result>
    Result Request(Symbol key, Msg msg, Result none) {
        Result result = none;
        AudioReplyCell cell{&result};
        msg.mpReply = &cell;
        SendB(key, msg);
        for (int i = 0; i < 200 && cell.load() != nullptr; ++i)
            Step(10);
        EXPECT_EQ(cell.load(), nullptr) << "no reply";
        return result;
    }

    // Everything queue C carried since the last call.
    std::vector<Returned> TakeReturned();
    // Reads what queue C published into the record list.
    void Collect();
    std::vector<Returned> Returns(Symbol key);

    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    AudioMessageQueue mQueueC{81920, false};
    std::vector<Returned> mReturned;
    Ptr<GateLocation> mGate;

private:
    std::string mBankTool;
    std::unique_ptr<SoundSystemInternal::AudioThread> mpThread;
    std::vector<float> mOutput;
};

// A channel block with the sync time taken now.
ChannelParams Params(int32_t channelId = -1);

// The rig's sample rate, for the tests' signal lengths.
inline constexpr int kRate = SoundRig::kRate;

}  // namespace soundtest

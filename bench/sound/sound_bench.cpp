// Sound system: pushing a frame of ChannelTimeControl messages against a
// memcpy of their bytes, dispatching them against find-and-call in a
// std::map, and one audio-thread loop pass with 256 playing channels against
// the 20 ms wake period.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "platform/audio/bankbuilder.h"
#include "platform/os/thread.h"
#include "sound/benchwav.h"

namespace {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;

constexpr int kFrameMessages = 512;

// Varies all three fields by index: message 15 is {15, 2, 0.15}, as 1 + 15 % 14 is 2.
ChannelTimeControlMsg Message(int i) { return ChannelTimeControlMsg{i, 1 + i % 14, float(i) * 0.01f}; }

// The frame's records, made once for both benchmarks.
const std::vector<ChannelTimeControlMsg>& Frame() {
    static const std::vector<ChannelTimeControlMsg> frame = [] {
        std::vector<ChannelTimeControlMsg> f;
        for (int i = 0; i < kFrameMessages; ++i)
            f.push_back(Message(i));
        return f;
    }();
    return frame;
}

void BM_PushChannelTimeControlFrame(benchmark::State& state) {
    AudioMessageQueue queue(81920, true);
    const std::vector<ChannelTimeControlMsg>& frame = Frame();
    for (auto _ : state) {
        // The batch is never published, so the same buffer is rewound by hand. A frame takes 512 *
        // 28 = 14336 bytes, and without the reset the sixth one would run past the 81920 the queue
        // was made with.
        AudioMessageBuffer* b = queue.GetWriteBuffer();
        b->used = 0;
        for (const ChannelTimeControlMsg& m : frame)
            PushMessage(b, K::kChannelTimeControl, m);
        benchmark::DoNotOptimize(b->data);
        benchmark::ClobberMemory();
    }
    // 28 is one record: an 8-byte key, an 8-byte size and a 12-byte payload. The memcpy baselines
    // count the same bytes, so the throughputs compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameMessages * 28);
}
BENCHMARK(BM_PushChannelTimeControlFrame);

// The frame's bytes as they lie in the buffer (key, size, payload), made once.
const std::vector<uint8_t>& FrameBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(size_t(kFrameMessages) * 28);
        const uint64_t key = K::kChannelTimeControl.GetCRC(), size = 12;
        for (int i = 0; i < kFrameMessages; ++i) {
            const ChannelTimeControlMsg m = Message(i);
            // Records are packed with no padding, so record i starts at i * 28 and its payload 16
            // bytes later. Record 2, for example, starts at 56 and its payload at 72.
            std::memcpy(b.data() + size_t(i) * 28, &key, 8);
            std::memcpy(b.data() + size_t(i) * 28 + 8, &size, 8);
            std::memcpy(b.data() + size_t(i) * 28 + 16, &m, 12);
        }
        return b;
    }();
    return bytes;
}

// The baseline: the same bytes copied one message (28 bytes) at a time.
void BM_MemcpyChannelTimeControlFrame(benchmark::State& state) {
    // As large as the queue's buffer, though a frame fills only the first 14336 bytes.
    std::vector<uint8_t> out(81920);
    const std::vector<uint8_t>& bytes = FrameBytes();
    for (auto _ : state) {
        // Copying per record keeps the loop overhead that pushing one message at a time also has;
        // the one-block variant below drops it.
        for (size_t at = 0; at < bytes.size(); at += 28)
            std::memcpy(out.data() + at, bytes.data() + at, 28);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameMessages * 28);
}
BENCHMARK(BM_MemcpyChannelTimeControlFrame);

// For comparison: the frame's bytes in one block.
void BM_MemcpyChannelTimeControlFrameAsOneBlock(benchmark::State& state) {
    std::vector<uint8_t> out(81920);
    const std::vector<uint8_t>& bytes = FrameBytes();
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameMessages * 28);
}
BENCHMARK(BM_MemcpyChannelTimeControlFrameAsOneBlock);

// Gives the handler a visible effect, so its calls can't be optimized away.
float gSink;
void HandleTimeControl(void*, const uint8_t* payload) {
    const auto m = ReadPayload<ChannelTimeControlMsg>(payload);
    gSink += m.mfValue;
}

// Every handler of queue A is in the map, as in the audio thread.
void FillLikeQueueA(AudioMessageDispatcher& d, std::map<uint64_t, void (*)(void*, const uint8_t*)>& plain) {
    // Static, so the key addresses put into the entries stay valid after this function returns.
    // With the time control key added below, the map holds 13 entries, and a lookup has to search
    // among them.
    static const Symbol kOthers[] = {
        K::kSetBusVolume,         K::kSetBusMute,   K::kCreateLowLevelChannel,  K::kCreateEventChannel,
        K::kStopChannel,          K::kPauseChannel, K::kSetChannelLooping,      K::kSetChannelFilter,
        K::kSetChannelParameters, K::kSetBusFade,   K::kSetChannel3DAttributes, K::kSetListenerAttributes};
    for (const Symbol& key : kOthers) {
        const AudioMessageDispatcher::Entry e{&key, &HandleTimeControl};
        d.Fill(&e, 1);
        plain[key.GetCRC()] = &HandleTimeControl;
    }
    // Only this key is sent by the benchmarks; the others just fill the tables.
    const AudioMessageDispatcher::Entry e{&K::kChannelTimeControl, &HandleTimeControl};
    d.Fill(&e, 1);
    plain[K::kChannelTimeControl.GetCRC()] = &HandleTimeControl;
}

void BM_DispatchChannelTimeControlFrame(benchmark::State& state) {
    AudioMessageQueue queue(81920, false);
    AudioMessageDispatcher d;
    std::map<uint64_t, void (*)(void*, const uint8_t*)> plain;
    FillLikeQueueA(d, plain);
    for (auto _ : state) {
        // The queue is refilled in each iteration because dispatching consumes the batch. Publish
        // has to come before the dispatch, which reads what was published and not the buffer being
        // written.
        for (int i = 0; i < kFrameMessages; ++i)
            PushMessage(queue.GetWriteBuffer(), K::kChannelTimeControl, Message(i));
        queue.Publish();
        // Only the dispatch is timed.
        const double t0 = benchclock::WallSeconds();
        DispatchAudioMessages(queue, d);
        // Under UseManualTime the reported time is the one handed over here, which leaves out the
        // pushes and the publish.
        state.SetIterationTime(benchclock::WallSeconds() - t0);
    }
    benchmark::DoNotOptimize(gSink);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrameMessages);
}
BENCHMARK(BM_DispatchChannelTimeControlFrame)->UseManualTime();

// The reference: the same keys and payloads found in a std::map and called.
void BM_MapFindAndCallFrame(benchmark::State& state) {
    AudioMessageDispatcher d;
    std::map<uint64_t, void (*)(void*, const uint8_t*)> plain;
    FillLikeQueueA(d, plain);
    // Bare payloads 12 bytes apart, built before the loop, so the timed part is only the lookup
    // and the call.
    std::vector<uint8_t> payloads(size_t(kFrameMessages) * 12);
    for (int i = 0; i < kFrameMessages; ++i) {
        const ChannelTimeControlMsg m = Message(i);
        std::memcpy(payloads.data() + size_t(i) * 12, &m, 12);
    }
    const uint64_t key = K::kChannelTimeControl.GetCRC();
    for (auto _ : state) {
        const double t0 = benchclock::WallSeconds();
        for (int i = 0; i < kFrameMessages; ++i) {
            // Looked up again for each message although the key stays the same, since a dispatcher
            // can't know the next key in advance.
            auto it = plain.find(key);
            if (it != plain.end()) it->second(nullptr, payloads.data() + size_t(i) * 12);
        }
        state.SetIterationTime(benchclock::WallSeconds() - t0);
    }
    benchmark::DoNotOptimize(gSink);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrameMessages);
}
BENCHMARK(BM_MapFindAndCallFrame)->UseManualTime();

std::vector<uint8_t> Wav(int frames) { return BenchWav(frames, 50); }

// The temporary stream closes at the end of the statement, so the file is flushed before anything
// reads it.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void BM_LoopPassWith256Channels(benchmark::State& state) {
    Memory::InitializeAllocators();
    AsyncHeap::Create();
    // An event's loop restarts its sound while the last voice still holds its channel; quiet that.
    audio::SetLogHandler([](const char*) {});
    ::Thread::InitMainThread();
    InitializeAddressInterning();
    ResourceCreateRootLocation();
    // The process id keeps two runs at the same time out of each other's folder, which is removed
    // at the end.
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/qvsoundbench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // 48000 frames are one second of sound. The file comes before the bank build, whose JSON names
    // it.
    Write(dir + "/loop.wav", Wav(48000));
    const char* json = R"({ "name": "Master Bank",
        "buses": [ { "path": "bus:/" }, { "path": "bus:/SFX" } ],
        "audio": [ { "name": "loop", "file": "loop.wav" } ],
        "events": [ { "path": "event:/Loop", "bus": "bus:/SFX", "instruments": [ { "start": 0, "sound": "loop" } ],
                      "loop": { "start": 0, "end": 1000 } } ] })";
    std::vector<uint8_t> bank;
    std::string error;
    audio::bank::BuildFromJson(json, dir, &bank, &error);
    Write(dir + "/Master Bank.bank", bank);
    audio::bank::BuildFromJson(R"({ "name": "Master Bank.strings" })", dir, &bank, &error);
    Write(dir + "/Master Bank.strings.bank", bank);
    {
        // This block ends before ResourceShutdownLocations, so the thread, the queue and the
        // location reference are gone by then.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<Bench>/"), String((dir + "/").c_str()), false);
        ResourceGetRootLocation()->AddChild(Symbol("bench"), 0, location.get());
        // Declared before the thread, and so destroyed after it, because the thread is given its
        // address.
        AudioMessageQueue returns(81920, false);
        AudioThread thread;
        thread.SetReturnQueue(&returns);
        thread.GetSettings().mOutput = audio::kOutputOffline;
        thread.GetSettings().mPoolBytes = 64 << 20;
        // Stepped mode leaves the passes to this function, which calls Pass itself and can time
        // each one.
        thread.StartStepped();
        const Symbol event = thread.LookupEventGuidKey(Symbol("/Loop"));
        // Each turn requests one event channel and one low-level channel, 256 in all. The ids run
        // 0 to 127 and 1000 to 1127, so the two kinds never collide.
        for (int i = 0; i < 128; ++i) {
            CreateEventChannelMsg e;
            e.mChannelId = i;
            e.mEventName = event;
            // The id goes in twice, in the message and in its parameters, and both must agree.
            e.mParams.mChannelId = i;
            e.mParams.mbLooping = true;
            PushMessage(thread.GetQueueA().GetWriteBuffer(), K::kCreateEventChannel, e);
            CreateLowLevelChannelMsg l;
            l.mChannelId = 1000 + i;
            l.mName = Symbol("loop.wav");
            l.mLocation = location->GetName();
            l.mParams.mChannelId = 1000 + i;
            l.mParams.mbLooping = true;
            l.mParams.mfVolume = 0.01f;
            PushMessage(thread.GetQueueA().GetWriteBuffer(), K::kCreateLowLevelChannel, l);
        }
        thread.GetQueueA().Publish();
        thread.GetWakeEvent().Set();
        std::vector<float> out(2048);
        // Warm-up: 200 untimed rounds let the channels be created and start playing, so that the
        // loop below measures steady state. The 2048 floats hold 1024 frames of two channels.
        for (int i = 0; i < 200; ++i) {
            thread.Pass(0);
            thread.GetStudio()->flushCommands();
            thread.GetCore()->renderOffline(out.data(), 1024);
            // Drains the return queue and ignores its messages, so that they don't pile up over
            // the passes.
            while (returns.SwapForReading()) {
            }
            os::SleepMs(1);
        }
        int playing = 0;
        // Read once, after the warm-up, so the counter shows how many channels really played when
        // timing began.
        thread.GetCore()->getChannelsPlaying(&playing);
        double cpu = 0;
        for (auto _ : state) {
            // CPU time of this thread, not wall time, so being preempted doesn't count, nor does
            // draining the returns.
            const double t0 = benchclock::ThreadCpuSeconds();
            thread.Pass(0);
            cpu += benchclock::ThreadCpuSeconds() - t0;
            while (returns.SwapForReading()) {
            }
        }
        const double cpuMs = 1000.0 * cpu / double(state.iterations());
        state.counters["channels"] = double(thread.GetChannels().size());
        state.counters["core_channels_playing"] = playing;
        state.counters["cpu_ms_per_pass"] = cpuMs;
        // The goal of 0.05 means 1 ms of CPU time for each 20 ms period.
        state.counters["share_of_period"] = cpuMs / 20.0;  // goal: below 0.05
        // The thread is stopped before the location it loads sounds from is released.
        thread.StopStepped();
        location.Clear();
    }
    ResourceShutdownLocations();
    std::filesystem::remove_all(dir);
    audio::SetLogHandler(nullptr);
}
// With a fixed count the library needn't rerun the function to find one, so the costly setup,
// which has no run-once guard here, happens a single time.
BENCHMARK(BM_LoopPassWith256Channels)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

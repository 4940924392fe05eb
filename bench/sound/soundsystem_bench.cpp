// The sound system's frame: SoundSystem::Update with 256 playing sounds whose
// values do not change against 1% of a 60 Hz frame, and the frame's channel
// requests for 256 records' volume changes against pushing the same messages
// straight into the queue.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/audio/audio.h"
#include "sound/benchwav.h"

namespace soundsystem_bench {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

constexpr int kSounds = 256;
constexpr double kOnePercentOfFrameUs = 1e6 / 60.0 / 100.0;

std::vector<uint8_t> ToneWav(int frames) { return BenchWav(frames, 20); }

// The engine pieces a sound system needs, a folder with the tone, and the
// system stepped on this thread with 256 sounds playing.
struct Playing {
    std::string dir;
    Ptr<ResourceConcreteLocation> location;
    std::vector<Ptr<PlaybackController>> controllers;

    Playing() {
        static const bool once = [] {
            Memory::InitializeAllocators();
            AsyncHeap::Create();
            ::Thread::InitMainThread();
            InitializeAddressInterning();
            Meta::RegisterEngineTypes();
            HandleObjectTable::Initialize();
            HandleObjectInfo::CreateEmptyInfo();
            return true;
        }();
        (void)once;
        ResourceCreateRootLocation();
        dir = std::filesystem::temp_directory_path().string() + "/qvsoundsystembench-" +
              std::to_string(getpid());
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> wav = ToneWav(48000);
        std::ofstream(dir + "/tone.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Bench>/"),
                                                                     String((dir + "/").c_str()), false);
        ResourceGetRootLocation()->AddChild(Symbol("bench"), 0, location.get());
        SoundSystem::SetOutputType(audio::kOutputOffline);
        SoundSystem::SetStepped(true);
        SoundSystem::Create();
        Handle<SoundData> tone(ResourceAddress(Symbol("tone.wav")), GetMetaClassDescription<SoundData>());
        tone->SetLength(1.0f);
        HandleAndSoundEventName asset;
        asset.SetResource(tone.GetObjectInfo());
        for (int i = 0; i < kSounds; ++i) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->SetLength(1000.0f);
            controller->SetLooping(true);
            controller->Play();
            ThreePtrRecord options;
            options.mpController = controller;
            SoundSystem::Play(asset, options);
            controllers.push_back(controller);
        }
        // Channels made and their first values sent; from here nothing changes.
        for (int i = 0; i < 4; ++i)
            Frame();
    }
    ~Playing() {
        SoundSystem::Destroy();
        SoundSystem::SetStepped(false);
        controllers.clear();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        location.Clear();
        ResourceShutdownLocations();
        std::filesystem::remove_all(dir);
    }
    static void Frame() {
        SoundSystem::Update();
        SoundSystem::Get()->GetAudioThread()->Pass(0);
    }
};

// Made once for both benchmarks and kept to the end of the run.
Playing& ThePlaying() {
    static Playing* playing = new Playing();
    return *playing;
}

void BM_SoundSystemUpdateWith256UnchangedSounds(benchmark::State& state) {
    ThePlaying();
    AudioThread& thread = *SoundSystem::Get()->GetAudioThread();
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = benchclock::ThreadCpuSeconds();
        SoundSystem::Update();
        cpu += benchclock::ThreadCpuSeconds() - t0;
        // The audio thread takes the batch, untimed, as it would beside us.
        thread.Pass(0);
    }
    const double us = 1e6 * cpu / double(state.iterations());
    state.counters["channels"] = double(SoundSystem::Get()->GetImplementation()->mChannels.size());
    state.counters["cpu_us_per_update"] = us;
    state.counters["share_of_1pct_frame"] = us / kOnePercentOfFrameUs;  // goal: below 1
}
BENCHMARK(BM_SoundSystemUpdateWith256UnchangedSounds)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The frame's channel requests for 256 records whose volume changed.
void BM_SendVolumeChangesOf256Records(benchmark::State& state) {
    ThePlaying();
    Impl& impl = *SoundSystem::Get()->GetImplementation();
    AudioMessageQueue queue(81920, false);
    Impl::RecordList changed;
    changed.reserve(impl.mChannels.size());
    std::vector<int32_t> erase;
    float volume = 0.5f;
    for (auto _ : state) {
        volume = volume == 0.5f ? 0.25f : 0.5f;
        // The frame's update: each record's new volume, listed as the update
        // lists it (untimed: the record is at hand while it is computed).
        changed.clear();
        for (auto& [id, record] : impl.mChannels) {
            record.mParams.mfVolume = volume;
            record.mParams.mDirtyFlags = eChannelParam_Volume | eChannelParam_UnscaledVolume;
            changed.push_back(Impl::ChangedRecord::Of(record));
        }
        AudioMessageBuffer* buffer = queue.GetWriteBuffer();
        buffer->used = 0;
        const double t0 = benchclock::WallSeconds();
        impl.SendChannelRequests(buffer, changed, erase);
        state.SetIterationTime(benchclock::WallSeconds() - t0);
        benchmark::DoNotOptimize(buffer->data);
    }
    for (auto& [id, record] : impl.mChannels)
        record.mParams.mDirtyFlags = 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(changed.size()));
}
BENCHMARK(BM_SendVolumeChangesOf256Records)->UseManualTime();

// The baseline: the same 256 ChannelTimeControl messages pushed straight.
void BM_PushVolumeMessagesOf256Records(benchmark::State& state) {
    AudioMessageQueue queue(81920, false);
    std::vector<ChannelTimeControlMsg> messages;
    for (int i = 0; i < kSounds; ++i)
        messages.push_back(ChannelTimeControlMsg{i, eChannelCode_Volume, 0.25f});
    for (auto _ : state) {
        AudioMessageBuffer* buffer = queue.GetWriteBuffer();
        buffer->used = 0;
        const double t0 = benchclock::WallSeconds();
        for (const ChannelTimeControlMsg& m : messages)
            AudioMessageQueue::Push(buffer, K::kChannelTimeControl, &m, sizeof m);
        state.SetIterationTime(benchclock::WallSeconds() - t0);
        benchmark::DoNotOptimize(buffer->data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSounds);
}
BENCHMARK(BM_PushVolumeMessagesOf256Records)->UseManualTime();

}  // namespace soundsystem_bench

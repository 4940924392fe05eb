// Media layer: libFuzzer target for the movie path as the engine opens a
// movie: the FFmpeg player given the file (an MPEG-TS file, the container
// the game's movies come in, though FFmpeg takes whatever it recognizes),
// played on an injected clock to its end or its error, each picture
// converted into a texture of the null GPU device and the sound pulled as
// the mixer pulls it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"
#include "platform/media/media.h"
#include "platform/os/time.h"

namespace {

std::atomic<int64_t> gNowNs{1'000'000'000};
int64_t Now() { return gNowNs.load(); }

struct Rig {
    Rig() {
        media::SetLogHandler([](media::LogLevel, const char*, void*) {}, nullptr);
        os::SetClockOverride(&Now);
        path = "/tmp/qv-fuzz-movie-" + std::to_string(::getpid()) + ".ts";
        gpu::CreateNullDevice(gpu::DeviceParams(), &device, nullptr, nullptr);
        gpu::Texture2DDesc desc;
        desc.width = 64;
        desc.height = 64;
        desc.format = gpu::Format::R8G8B8A8_UNORM;
        desc.bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::RenderTarget;
        if (device) device->CreateTexture2D(desc, nullptr, &texture);
    }
    // The input's file goes when the fuzzer ends.
    ~Rig() { std::remove(path.c_str()); }
    std::string path;
    gpu::Device* device = nullptr;
    gpu::Texture* texture = nullptr;
};

class Listener final : public media::Receiver {
public:
    void OnNotify(media::Notification n) override {
        if (n == media::eNotify_Ended || n == media::eNotify_Error) done = true;
        if (n == media::eNotify_CanPlayThrough) ready = true;
    }
    bool done = false;
    bool ready = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (!rig.texture || !media::IsSupported()) return 0;
    if (FILE* file = std::fopen(rig.path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    std::unique_ptr<media::Player> player = media::CreatePlayer();
    Listener listener;
    player->Initialize(&listener);
    const std::u16string source(rig.path.begin(), rig.path.end());
    player->SetSource(source.c_str());
    bool playing = false;
    float sound[2 * 256];
    // A tenth of a second of movie per tick; a movie that neither ends nor
    // fails within a second of real time is left there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!listener.done && std::chrono::steady_clock::now() < deadline) {
        int64_t presentation = 0;
        if (player->OnVideoStreamTick(&presentation)) {
            uint32_t width = 0, height = 0;
            if (player->GetNativeVideoSize(&width, &height))
                player->TransferVideoFrame(rig.texture, width, height);
            gpu::NullDevice::From(rig.device)->TakeCallLog();
        }
        if (listener.ready && !playing) {
            player->Play();
            playing = true;
        }
        player->ReadAudio(sound, 256);
        player->GetCurrentTime();
        player->GetDuration();
        gNowNs += 100'000'000;
        std::this_thread::yield();
    }
    player->Shutdown();
    return 0;
}

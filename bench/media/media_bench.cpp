// A 720p movie decoded by the media layer's player and transferred frame by
// frame into a texture of a headless GL device, against FFmpeg's own decode
// loop with the same conversion to RGBA into memory, built here as the
// baseline.
//
// The stream: 30 frames of 1280 x 720 MPEG-2 in HLS segments, written once.
// A pass plays it whole, from opening the source to its last frame; the
// player's clock is driven so that each frame is presented once, and the
// loop polls it every millisecond. Both are measured in process CPU time
// (the player decodes on its own thread). The goal: the player takes at most
// 1.3 times the baseline's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/gpu/device.h"
#include "platform/media/media.h"
#include "platform/os/time.h"
#include "support/teststream.h"

namespace media_bench {
namespace {

constexpr int kFrames = 30;

std::atomic<int64_t> gNowNs{0};
int64_t Now() { return gNowNs.load(); }

const std::string& Stream() {
    static const std::string path = [] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("qv-mediabench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        teststream::Options o;
        o.mWidth = 1280;
        o.mHeight = 720;
        o.mFrames = kFrames;
        return teststream::Write(folder.string(), o);
    }();
    return path;
}

class Counter final : public media::Receiver {
public:
    void OnNotify(media::Notification n) override {
        if (n == media::eNotify_Ended) mbEnded = true;
        if (n == media::eNotify_Error) mbFailed = true;
    }
    bool mbEnded = false;
    bool mbFailed = false;
};

void BM_MoviePlayerIntoTexture(benchmark::State& state) {
    const std::string& path = Stream();
    gpu::Device* device = nullptr;
    if (path.empty() || gpu::Failed(gpu::CreateDevice(gpu::DeviceParams{}, &device, nullptr, nullptr))) {
        state.SkipWithError("no stream or no headless GL device");
        return;
    }
    gpu::Texture2DDesc desc;
    desc.width = 1280;
    desc.height = 720;
    desc.format = gpu::Format::R8G8B8A8_UNORM;
    desc.bindFlags = gpu::BindFlag::ShaderResource | gpu::BindFlag::RenderTarget;
    gpu::Texture* texture = nullptr;
    device->CreateTexture2D(desc, nullptr, &texture);
    os::SetClockOverride(&Now);
    const std::u16string url(path.begin(), path.end());
    int64_t frames = 0;
    for (auto _ : state) {
        std::unique_ptr<media::Player> player = media::CreatePlayer();
        Counter counter;
        player->Initialize(&counter);
        player->SetSource(url.c_str());
        const int64_t start = gNowNs.load();
        player->Play();
        // The clock stands at the next frame's time (25 a second from 0), so
        // each frame is presented once; while it is not decoded yet the
        // loop waits for the decoder, not for the clock.
        int64_t shown = 0;
        while (!counter.mbEnded && !counter.mbFailed) {
            gNowNs = start + shown * 40'000'000;
            if (player->OnVideoStreamTick(nullptr)) {
                player->TransferVideoFrame(texture, 1280, 720);
                ++shown;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        frames += shown;
    }
    os::SetClockOverride(nullptr);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    if (texture) texture->Release();
    device->Release();
}

void BM_FFmpegDecodeLoopBaseline(benchmark::State& state) {
    const std::string& path = Stream();
    if (path.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    std::vector<uint8_t> rgba(1280 * 720 * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) break;
        avformat_find_stream_info(format, nullptr);
        const AVCodec* decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              AVPixelFormat(frame->format), frame->width, frame->height,
                                              AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
                int pitches[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                benchmark::DoNotOptimize(rgba.data());
                ++frames;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_MoviePlayerIntoTexture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FFmpegDecodeLoopBaseline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace media_bench

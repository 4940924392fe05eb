// qvmovie-build: writes the demo's cut-scene movie from generated pictures
// and a generated tone: MPEG-2 video at 25 frames a second and a stereo MP2
// tone at 44.1 kHz in one MPEG-TS file, the container and codecs the
// engine's movie player reads. Each picture is a colour gradient that
// slides and shifts hue with the frame, with a bright square crossing it
// from left to right, so that no two frames are alike. The tone fades in
// and out over its first and last tenth of a second.
//
// usage: qvmovie-build [--frames N] [--size WxH] [--tone HZ] OUT.ts
// The file is written beside OUT under a scratch name and renamed over it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "common/toolusage.h"

namespace {

// Both rates double as time bases: picture timestamps count frames in units of 1/25 s and tone
// timestamps count samples in units of 1/44100 s, which is why Write can use the loop index and
// the sample count as pts.
constexpr int kRate = 25;
constexpr int kSampleRate = 44100;

struct Options {
    int mFrames = 50;
    int mWidth = 320;
    int mHeight = 180;
    double mTone = 523.25;  // C5
    std::string mOut;
};

constexpr char kUsage[] =
    "usage: qvmovie-build [--frames N] [--size WxH] [--tone HZ] OUT.ts\n"
    "       qvmovie-build --help\n";

// Accepts a number that ends at the end of the text or at an 'x', so one parser can read the width
// straight out of "320x180"; callers that want a bare number must refuse the 'x' themselves. The
// range is tested on the long, before narrowing to int, and an overflowing number saturates in
// strtol and fails that test.
bool ParseInt(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || v < low || v > high) return false;
    *value = int(v);
    return *end == '\0' || *end == 'x';
}

// Moves every packet the encoder has ready into the file. EAGAIN means the encoder wants more
// input and EOF that a flush is complete, so both count as success. The one packet can be reused
// because the muxer takes over its contents on each write.
bool Drain(AVCodecContext* codec, AVFormatContext* out, AVStream* stream, AVPacket* packet) {
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        // The muxer may replace the stream's time base when the header is written. MPEG-TS counts
        // in 1/90000 s, so picture 1 at 1/25 s becomes timestamp 3600.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
}

// Adding 0.5 before the cast rounds to nearest, as the cast alone truncates: 99.6 becomes 100. The
// limits come first because converting an out-of-range double to uint8_t is undefined.
uint8_t Clamp(double v) { return uint8_t(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v + 0.5); }

// Picture `index` of `count` in YUV 4:2:0 (studio range).
void DrawPicture(AVFrame* frame, int index, int count) {
    const int w = frame->width, h = frame->height;
    // Runs from 0 on the first picture to 1 on the last; a single picture stays at 0 instead of
    // dividing by zero. At 320x180 the square is 45 pixels wide and its left edge goes from 0 to
    // 275.
    const double t = count > 1 ? double(index) / double(count - 1) : 0.0;
    const int size = h / 4;
    const int squareX = int(t * double(w - size));
    const int squareY = (h - size) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool square = x >= squareX && x < squareX + size && y >= squareY && y < squareY + size;
            // The ramp moves six pixels to the left per frame and wraps at the width. The
            // brightest background stays below 40 + 150 + 30 = 220, so the square at 235 stands
            // out everywhere.
            const double ramp = double((x + index * 6) % w) / double(w);
            // Rows are linesize bytes apart, which can exceed the width because of alignment
            // padding.
            frame->data[0][y * frame->linesize[0] + x] =
                square ? uint8_t(235) : Clamp(40.0 + 150.0 * ramp + 30.0 * double(y) / double(h));
        }
    // The hue makes one full turn over the movie. Chroma planes have half the width and height,
    // which is why main insists on even sizes.
    const double angle = 2.0 * M_PI * t;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const double across = double(x) / double(w / 2) - 0.5;
            frame->data[1][y * frame->linesize[1] + x] = Clamp(128.0 + 90.0 * std::cos(angle + across));
            frame->data[2][y * frame->linesize[2] + x] = Clamp(128.0 + 90.0 * std::sin(angle + across));
        }
}

// Each stage runs only while ok holds, and all paths meet at the cleanup at the end, whose free
// calls accept null. A new step should follow the same pattern rather than return early.
bool Write(const Options& o, const std::string& path) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mpegts", path.c_str()) < 0) return false;
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    AVStream* video = videoCodec ? avformat_new_stream(out, nullptr) : nullptr;
    AVStream* audio = audioCodec ? avformat_new_stream(out, nullptr) : nullptr;
    AVCodecContext* v = video ? avcodec_alloc_context3(videoCodec) : nullptr;
    AVCodecContext* a = audio ? avcodec_alloc_context3(audioCodec) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVFrame* samples = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = v && a && picture && samples && packet;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (ok) {
        v->width = o.mWidth;
        v->height = o.mHeight;
        v->time_base = AVRational{1, kRate};
        v->framerate = AVRational{kRate, 1};
        v->pix_fmt = AV_PIX_FMT_YUV420P;
        v->gop_size = 12;
        v->max_b_frames = 0;
        v->bit_rate = 2000000;
        // The parameters are copied after the encoder is opened, since opening fills in fields
        // that the muxer needs.
        ok = avcodec_open2(v, videoCodec, nullptr) >= 0 && avcodec_parameters_from_context(video->codecpar, v) >= 0;
        video->time_base = v->time_base;
    }
    if (ok) {
        a->sample_rate = kSampleRate;
        a->sample_fmt = AV_SAMPLE_FMT_S16;
        a->bit_rate = 192000;
        a->time_base = AVRational{1, kSampleRate};
        av_channel_layout_copy(&a->ch_layout, &stereo);
        ok = avcodec_open2(a, audioCodec, nullptr) >= 0 && avcodec_parameters_from_context(audio->codecpar, a) >= 0;
        audio->time_base = a->time_base;
    }
    if (ok) {
        picture->format = v->pix_fmt;
        picture->width = v->width;
        picture->height = v->height;
        samples->format = AV_SAMPLE_FMT_S16;
        // The encoder sets frame_size on opening, so the sample buffer can't be sized any earlier.
        // MP2 takes 1152 samples per channel at a time.
        samples->nb_samples = a->frame_size;
        samples->sample_rate = kSampleRate;
        av_channel_layout_copy(&samples->ch_layout, &stereo);
        ok = av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(samples, 0) >= 0;
    }
    if (ok) ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = avformat_write_header(out, nullptr) >= 0;
    const double length = double(o.mFrames) / double(kRate);
    int64_t written = 0;  // samples
    // Sound is topped up after each picture to keep the streams interleaved. Picture 0 ends at
    // sample 1764, so two blocks of 1152 are sent, reaching 2304; picture 2 ends at 5292 and needs
    // just one, from 4608 to 5760.
    for (int i = 0; ok && i < o.mFrames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; this gives a
        // private copy before drawing over it.
        ok = av_frame_make_writable(picture) >= 0;
        if (ok) DrawPicture(picture, i, o.mFrames);
        picture->pts = i;
        ok = ok && avcodec_send_frame(v, picture) >= 0 && Drain(v, out, video, packet);
        // The tone up to this picture's end, in the encoder's frame size.
        while (ok && double(written) / kSampleRate < double(i + 1) / kRate) {
            ok = av_frame_make_writable(samples) >= 0;
            auto* s = reinterpret_cast<int16_t*>(samples->data[0]);
            for (int k = 0; ok && k < samples->nb_samples; ++k) {
                const double at = double(written + k) / kSampleRate;
                // Gain rises over 0.1 s, so it is 0.5 at 0.05 s. The last block usually runs past
                // the movie's end, where length - at is negative and silence is written: 50 frames
                // need 88200 samples, but 77 blocks hold 88704.
                const double fade = std::fmin(1.0, std::fmin(at, length - at) / 0.1);
                s[2 * k] = s[2 * k + 1] =
                    fade <= 0.0 ? int16_t(0) : int16_t(12000.0 * fade * std::sin(2.0 * M_PI * o.mTone * at));
            }
            samples->pts = written;
            written += samples->nb_samples;
            ok = ok && avcodec_send_frame(a, samples) >= 0 && Drain(a, out, audio, packet);
        }
    }
    // A null frame flushes the encoder, so Drain also collects delayed packets. Both flushes must
    // precede the trailer.
    if (ok) ok = avcodec_send_frame(a, nullptr) >= 0 && Drain(a, out, audio, packet);
    if (ok) ok = avcodec_send_frame(v, nullptr) >= 0 && Drain(v, out, video, packet);
    if (ok) ok = av_write_trailer(out) >= 0;
    // The close stands left of the && so that it runs after a failure too, and a failed final
    // flush to disk still makes the result false.
    if (out && out->pb) ok = avio_closep(&out->pb) >= 0 && ok;
    av_packet_free(&packet);
    av_frame_free(&samples);
    av_frame_free(&picture);
    avcodec_free_context(&a);
    avcodec_free_context(&v);
    avformat_free_context(out);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "qvmovie-build", kUsage,
                                      {{"--frames", true}, {"--size", true}, {"--tone", true}});
    if (line.Answer() >= 0) return line.Answer();
    Options o;
    // The strchr test refuses "50x", which ParseInt alone would let through.
    if (const char* text = line.Value("--frames");
        text && (!ParseInt(text, 1, 25 * 60, &o.mFrames) || std::strchr(text, 'x')))
        return line.Wrong("--frames needs a count of 1 to 1500");
    if (const char* text = line.Value("--size")) {
        const char* x = std::strchr(text, 'x');
        if (!x || !ParseInt(text, 16, 1920, &o.mWidth) || !ParseInt(x + 1, 16, 1080, &o.mHeight) ||
            std::strchr(x + 1, 'x') || o.mWidth % 2 || o.mHeight % 2)
            return line.Wrong("--size needs WxH, even, from 16x16 to 1920x1080");
    }
    if (const char* text = line.Value("--tone")) {
        char* end = nullptr;
        o.mTone = std::strtod(text, &end);
        // Written as a negated range so that NaN is refused as well. Text without a number yields
        // 0 and fails the lower bound.
        if (!end || *end || !(o.mTone >= 20.0 && o.mTone <= 20000.0))
            return line.Wrong("--tone needs a frequency of 20 to 20000 Hz");
    }
    if (const int answer = line.NeedFiles(1, "one output file is needed"); answer >= 0) return answer;
    o.mOut = line.Files()[0];
    av_log_set_level(AV_LOG_ERROR);
    // The scratch file sits in the same folder as the output, so the rename stays within one file
    // system. If writing fails, an existing output is left as it was.
    const std::string scratch = o.mOut + ".part";
    if (!Write(o, scratch)) {
        std::remove(scratch.c_str());
        std::fprintf(stderr, "qvmovie-build: %s could not be written\n", o.mOut.c_str());
        return 1;
    }
    if (std::rename(scratch.c_str(), o.mOut.c_str()) != 0) {
        std::remove(scratch.c_str());
        std::fprintf(stderr, "qvmovie-build: %s could not be replaced\n", o.mOut.c_str());
        return 1;
    }
    return 0;
}

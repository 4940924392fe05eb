// Media layer: the player over FFmpeg. A decoder thread demuxes and decodes
// the video stream into a short queue of decoded pictures; the caller's
// thread presents them on the OS clock and receives the notifications, and
// the transfer converts the current one to RGBA in strips that go straight
// into the texture.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/gpu/device.h"
#include "platform/media/ffmpegload.h"
#include "platform/media/media.h"
#include "platform/media/rgbaconverter.h"
#include "platform/os/time.h"

namespace media {

namespace {

// The decoder stays this many frames ahead of presentation.
constexpr size_t kQueuedFrames = 3;
// The sound is read from the same file as the pictures, so a presenter
// that takes them slowly (a game drawing a few frames a second) would
// starve it: the sound decoded after the few queued pictures comes late to
// the mixer, and late sound is dropped. While less than this much sound
// lies ahead of the clock the decoder reads on past a full queue, up to
// this many pictures; past that, pictures the clock has already passed
// (never shown: a later one is due too) give way, so even a presenter that
// takes no picture for longer than the queue holds hears all the sound.
constexpr double kAudioLead = 0.4;
constexpr size_t kMaxQueuedFrames = 25;
// Nested opens (playlists, segments, keys) may use only these.
constexpr const char* kProtocolWhitelist = "file,http,https,tcp,tls,crypto,hls";
// Playback this far past the newest frame while the decoder has not
// delivered the next one counts as buffering.
constexpr double kBufferingSlack = 0.25;
// A frame this close to the clock is due: stream and clock times round
// differently.
constexpr double kDueTolerance = 1e-4;
// Decoded sound kept ahead of the mixer; older samples give way.
constexpr size_t kMaxAudioSamples = 2 * 2 * kAudioRate;
// The sound is placed on the presentation clock when it starts (playing,
// seeking, after running dry) and set right again only when it drifts
// further than this from the clock: the mixer reads in blocks, so its reads
// never quite meet the clock.
constexpr double kAudioDrift = 0.06;

std::string ToUtf8(const char16_t* text) {
    std::string out;
    for (size_t i = 0; text && text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::string();  // a lone surrogate: not an address
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What the player opens: http, https, hls (its "hls+" forms among them),
// file, and plain paths.
bool IsAllowedSource(const std::string& url) {
    const size_t colon = url.find(':');
    const size_t slash = url.find('/');
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) return !url.empty();
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "hls" ||
           scheme == "hls+http" || scheme == "hls+https" || scheme == "hls+file";
}

std::atomic<ClockSource> gClockSource{nullptr};

double Seconds() {
    if (const ClockSource source = gClockSource.load(std::memory_order_acquire)) return source();
    return double(os::QueryPerformanceCounter()) / double(os::QueryPerformanceFrequency());
}

struct PictureDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Picture = std::unique_ptr<AVFrame, PictureDeleter>;

// A decoded picture in the decoder's own format, holding a reference to the
// decoder's buffers; the shell outlives the reference and is reused.
struct Frame {
    double mTime = 0.0;  // seconds from the stream's start
    Picture mpPicture;
    bool HasPicture() const { return mpPicture && mpPicture->data[0]; }
};

class FFmpegPlayer final : public Player {
public:
    // The receiver may be gone already: nothing is told.
    ~FFmpegPlayer() override {
        mpReceiver = nullptr;
        Shutdown();
    }

    bool Initialize(Receiver* receiver) override {
        mpReceiver = receiver;
        return true;
    }

    void SetSource(const char16_t* url) override {
        StopDecoder();
        ResetPresentation();
        const std::string source = ToUtf8(url);
        if (!IsAllowedSource(source)) {
            Log(LogLevel::Warning, "source refused: \"%s\"", source.c_str());
            Notify(eNotify_Error);
            return;
        }
        mStop = false;
        mThread = std::thread([this, source] { Decode(source); });
    }

    void Play() override {
        if (IsPlaying()) return;
        if (mEnded) SetCurrentTime(0.0);
        {
            std::lock_guard<std::mutex> lock(mClockLock);
            mPlaying = true;
            mClockBase = Seconds();
        }
        mAudioPlaying = true;
        Notify(eNotify_Playing);
    }

    void Pause() override {
        if (!IsPlaying()) return;
        StopClock(ClockTime());
        mAudioPlaying = false;
        Notify(eNotify_Pause);
    }

    void SetVolume(double volume) override { mVolume = float(std::clamp(volume, 0.0, 1.0)); }

    // The samples due at the clock's time: those the picture shows now.
    // Decoded sound that is late is dropped, sound not due yet waits behind
    // silence.
    void ReadAudio(float* out, uint32_t frames) override {
        const size_t wanted = size_t(frames) * 2;
        size_t silent = 0, given = 0;
        bool low = false;
        if (mAudioPlaying) {
            const double due = ClockTime() + mOrigin.load(std::memory_order_relaxed);
            std::lock_guard<std::mutex> lock(mAudioLock);
            const double offset = mAudio.empty() ? 0.0 : mAudioTime - due;
            if (!mAudio.empty() && (mbAudioAlign || std::fabs(offset) > kAudioDrift)) {
                mbAudioAlign = false;
                const size_t shift = size_t(std::lround(std::fabs(offset) * kAudioRate)) * 2;
                if (offset < 0.0)
                    DropAudio(std::min(shift, mAudio.size()));
                else
                    mAudioGap = shift;
            }
            silent = std::min(wanted, mAudioGap);
            mAudioGap -= silent;
            std::fill(out, out + silent, 0.0f);
            given = std::min(wanted - silent, mAudio.size());
            const float volume = mVolume;
            for (size_t i = 0; i < given; ++i)
                out[silent + i] = mAudio[i] * volume;
            DropAudio(given);
            // Run dry (buffering): placed on the clock again when sound comes.
            if (silent + given < wanted) mbAudioAlign = true;
            low = mAudio.empty() || AudioEnd() < due + kAudioLead;
        }
        std::fill(out + silent + given, out + wanted, 0.0f);
        // The decoder may wait on a full picture queue: it reads on for more.
        if (low) mWake.notify_all();
    }

    void SetCurrentTime(double seconds) override {
        seconds = std::max(0.0, seconds);
        {
            std::lock_guard<std::mutex> lock(mLock);
            mSeekTarget = seconds;
            mSeekRequested = true;
            mEof = false;
            Recycle(mQueue);
        }
        ClearAudio();
        mWake.notify_all();
        {
            std::lock_guard<std::mutex> lock(mClockLock);
            mPosition = seconds;
            mClockBase = Seconds();
        }
        mEnded = false;
        mBuffering = false;
    }

    double GetCurrentTime() override {
        double t = ClockTime();
        const double duration = GetDuration();
        if (duration > 0.0) t = std::min(t, duration);
        return std::max(0.0, t);
    }

    double GetDuration() override {
        std::lock_guard<std::mutex> lock(mLock);
        return mDuration;
    }

    bool GetNativeVideoSize(uint32_t* width, uint32_t* height) override {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mWidth || !mHeight) return false;
        *width = mWidth;
        *height = mHeight;
        return true;
    }

    bool OnVideoStreamTick(int64_t* presentationTime) override {
        Deliver();
        if (!IsPlaying()) return false;
        // Unclamped: the last frames may lie past the container's duration.
        const double now = ClockTime();
        Frame due;
        bool found = false;
        bool empty = false;
        bool eof = false;
        {
            std::lock_guard<std::mutex> lock(mLock);
            while (!mQueue.empty() && mQueue.front().mTime <= now + kDueTolerance) {
                if (found) Recycle(due);
                due = std::move(mQueue.front());
                mQueue.pop_front();
                found = true;
            }
            empty = mQueue.empty();
            eof = mEof;
        }
        mWake.notify_all();
        if (found) {
            {
                std::lock_guard<std::mutex> lock(mFrameLock);
                std::swap(mCurrent, due);
                mHasCurrent = true;
            }
            {
                std::lock_guard<std::mutex> lock(mLock);
                Recycle(due);
            }
            if (mBuffering) {
                mBuffering = false;
                Notify(eNotify_BufferingEnded);
            }
            Notify(eNotify_TimeUpdate);
            if (presentationTime) *presentationTime = int64_t(mCurrent.mTime * 1e7);
            return true;
        }
        if (empty && eof) {
            if (!mEnded) {
                mEnded = true;
                StopClock(now);
                Notify(eNotify_Ended);
            }
        } else if (empty && !mBuffering && mHasCurrent && now > mCurrent.mTime + kBufferingSlack) {
            mBuffering = true;
            Notify(eNotify_BufferingStarted);
        }
        return false;
    }

    bool TransferVideoFrame(gpu::Texture* texture, uint32_t width, uint32_t height) override {
        if (!texture) return false;
        std::lock_guard<std::mutex> lock(mFrameLock);
        if (!mHasCurrent || !mCurrent.HasPicture()) return false;
        const AVFrame* picture = mCurrent.mpPicture.get();
        gpu::Context* context = nullptr;
        texture->GetDevice()->GetImmediateContext(&context);
        if (!context) return false;
        const uint32_t right = std::min(width, uint32_t(picture->width));
        const int rows = int(std::min(height, uint32_t(picture->height)));
        const uint32_t pitch = uint32_t(picture->width) * 4;
        auto put = [&](int top, int count, const uint8_t* pixels) {
            gpu::Box box;
            box.top = uint32_t(top);
            box.right = right;
            box.bottom = uint32_t(top + count);
            box.back = 1;
            context->UpdateSubresource(texture, 0, &box, pixels, pitch, 0);
        };
        const bool converted = right && rows && mConverter.Convert(picture, rows, put);
        context->Release();
        return converted;
    }

    void Shutdown() override {
        const bool hadSource = mThread.joinable();
        StopDecoder();
        ResetPresentation();
        if (hadSource) Notify(eNotify_Emptied);
    }

private:
    // The stream time just after the last decoded sample (mAudioLock held).
    double AudioEnd() const { return mAudioTime + double(mAudio.size() / 2) / kAudioRate; }
    // Whether a stream with sound holds less of it ahead of the clock than
    // kAudioLead (mLock may be held: the clock's and the sound's locks are
    // taken inside it, never around it).
    bool SoundRunsShort() {
        if (!mHasAudio) return false;
        const double due = ClockTime() + mOrigin.load(std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mAudioLock);
        return mAudio.empty() || AudioEnd() < due + kAudioLead;
    }
    // The presentation clock, read by the mixer's thread too.
    double ClockTime() const {
        std::lock_guard<std::mutex> lock(mClockLock);
        return mPlaying ? mPosition + (Seconds() - mClockBase) : mPosition;
    }
    bool IsPlaying() const {
        std::lock_guard<std::mutex> lock(mClockLock);
        return mPlaying;
    }
    void StopClock(double at) {
        std::lock_guard<std::mutex> lock(mClockLock);
        mPosition = at;
        mPlaying = false;
    }

    // Under mAudioLock: the first `count` samples go, the timeline with them.
    void DropAudio(size_t count) {
        mAudio.erase(mAudio.begin(), mAudio.begin() + ptrdiff_t(count));
        mAudioTime += double(count / 2) / kAudioRate;
    }
    void ClearAudio() {
        std::lock_guard<std::mutex> lock(mAudioLock);
        mAudio.clear();
        mAudioGap = 0;
        mbAudioAlign = true;
    }

    void Notify(Notification n) {
        if (mpReceiver) mpReceiver->OnNotify(n);
    }

    void Post(Notification n) {
        std::lock_guard<std::mutex> lock(mLock);
        mPosted.push_back(n);
    }

    // Called on every tick: the two lists trade places, so delivering
    // allocates nothing once they have grown.
    void Deliver() {
        std::vector<Notification> posted = std::move(mDelivered);
        posted.clear();
        {
            std::lock_guard<std::mutex> lock(mLock);
            posted.swap(mPosted);
        }
        for (Notification n : posted)
            Notify(n);
        posted.clear();
        mDelivered = std::move(posted);
    }

    // Under mLock: the decoder takes spare frames too. A spare frame keeps
    // its shell and lets go of the decoder's buffers.
    void Recycle(Frame& frame) {
        if (frame.mpPicture) {
            av_frame_unref(frame.mpPicture.get());
            mSpare.push_back(std::move(frame));
        }
        frame = Frame{};
    }
    // Drops the queued pictures that a later queued one supersedes at the
    // clock's time: the next tick would skip them (mLock held).
    void DropPassedPictures() {
        const double now = ClockTime();
        while (mQueue.size() > 1 && mQueue[1].mTime <= now + kDueTolerance) {
            Recycle(mQueue.front());
            mQueue.pop_front();
        }
    }
    void Recycle(std::deque<Frame>& frames) {
        for (Frame& f : frames)
            Recycle(f);
        frames.clear();
    }

    void StopDecoder() {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable()) mThread.join();
    }

    void ResetPresentation() {
        std::lock_guard<std::mutex> lock(mLock);
        Recycle(mQueue);
        mPosted.clear();
        mEof = mSeekRequested = false;
        mDuration = 0.0;
        mWidth = mHeight = 0;
        {
            std::lock_guard<std::mutex> frameLock(mFrameLock);
            mHasCurrent = false;
            Recycle(mCurrent);
            mConverter.Reset();
        }
        StopClock(0.0);
        mEnded = mBuffering = false;
        mAudioPlaying = false;
        mHasAudio = false;
        mOrigin = 0.0;
        ClearAudio();
    }

    static int Interrupt(void* self) { return static_cast<FFmpegPlayer*>(self)->mStop.load() ? 1 : 0; }

    // The decoder thread. It touches the queue, the size, the duration and
    // the posted notifications only under mLock.
    void Decode(const std::string& url) {
        AVFormatContext* format = avformat_alloc_context();
        if (!format) {
            Post(eNotify_Error);
            return;
        }
        format->interrupt_callback.callback = &FFmpegPlayer::Interrupt;
        format->interrupt_callback.opaque = this;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
        const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            Log(LogLevel::Warning, "\"%s\" does not open (%d)", url.c_str(), opened);
            Post(eNotify_Error);
            return;  // avformat_open_input freed the context
        }
        AVCodecContext* codec = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int stream = -1;
        const AVCodec* decoder = nullptr;
        if (packet && frame && avformat_find_stream_info(format, nullptr) >= 0)
            stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream >= 0 && decoder) {
            codec = avcodec_alloc_context3(decoder);
            if (codec && (avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
                          avcodec_open2(codec, decoder, nullptr) < 0))
                avcodec_free_context(&codec);
        }
        AudioTrack audio;
        if (codec) audio.Open(format, stream);
        mHasAudio = audio.mpCodec != nullptr;
        if (!codec) {
            Log(LogLevel::Warning, "\"%s\" has no video stream that decodes", url.c_str());
            Post(eNotify_Error);
        } else {
            const AVStream* video = format->streams[stream];
            const AVRational base = video->time_base;
            const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
            mOrigin = double(start) * av_q2d(base);
            {
                std::lock_guard<std::mutex> lock(mLock);
                if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                    mDuration = double(format->duration) / AV_TIME_BASE;
                else if (video->duration != AV_NOPTS_VALUE)
                    mDuration = double(video->duration) * av_q2d(base);
                mWidth = uint32_t(std::max(0, codec->width));
                mHeight = uint32_t(std::max(0, codec->height));
                mPosted.push_back(eNotify_LoadedMetadata);
                mPosted.push_back(eNotify_DurationChange);
                if (mWidth && mHeight) mPosted.push_back(eNotify_FormatChange);
            }
            bool first = true;
            bool draining = false;
            double dropUntil = -1.0;
            // Presentation starts at the first frame, wherever the stream's
            // clock stands then (segments of a live playlist rarely start at 0).
            int64_t origin = AV_NOPTS_VALUE;
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mLock);
                    mWake.wait(lock, [&] {
                        if (mStop || mSeekRequested) return true;
                        if (mEof) return false;
                        if (mQueue.size() < kQueuedFrames) return true;
                        if (!SoundRunsShort()) return false;
                        if (mQueue.size() >= kMaxQueuedFrames) DropPassedPictures();
                        return mQueue.size() < kMaxQueuedFrames;
                    });
                    if (mStop) break;
                    if (mSeekRequested) {
                        mSeekRequested = false;
                        const double target = mSeekTarget;
                        lock.unlock();
                        const int64_t ts =
                            (origin != AV_NOPTS_VALUE ? origin : start) + int64_t(target / av_q2d(base));
                        av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD);
                        avcodec_flush_buffers(codec);
                        if (audio.mpCodec) avcodec_flush_buffers(audio.mpCodec);
                        draining = false;
                        dropUntil = target;
                        Post(eNotify_Seeked);
                        continue;
                    }
                }
                int got = 0;
                if (!draining) {
                    const int read = av_read_frame(format, packet);
                    if (read == AVERROR(EAGAIN)) continue;
                    if (read < 0) {
                        if (read != AVERROR_EOF && !mStop) Log(LogLevel::Warning, "read failed (%d)", read);
                        draining = true;
                        avcodec_send_packet(codec, nullptr);
                        if (audio.mpCodec) {
                            avcodec_send_packet(audio.mpCodec, nullptr);
                            DecodeAudio(format, audio, frame);
                        }
                    } else {
                        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) < 0)
                            Log(LogLevel::Warning, "a packet does not decode");
                        if (audio.mpCodec && packet->stream_index == audio.mStream &&
                            avcodec_send_packet(audio.mpCodec, packet) >= 0)
                            DecodeAudio(format, audio, frame);
                        av_packet_unref(packet);
                    }
                }
                for (;;) {
                    const int r = avcodec_receive_frame(codec, frame);
                    if (r == AVERROR_EOF) {
                        std::lock_guard<std::mutex> lock(mLock);
                        mEof = true;
                        break;
                    }
                    if (r < 0) break;
                    ++got;
                    int64_t pts = frame->best_effort_timestamp;
                    if (pts == AV_NOPTS_VALUE) pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : start;
                    if (origin == AV_NOPTS_VALUE) {
                        origin = pts;
                        mOrigin = double(origin) * av_q2d(base);
                    }
                    const double time = double(pts - origin) * av_q2d(base);
                    if (time + 1e-6 < dropUntil) {
                        av_frame_unref(frame);
                        continue;
                    }
                    dropUntil = -1.0;
                    Queue(frame, time);
                    if (first) {
                        first = false;
                        Post(eNotify_CanPlay);
                        Post(eNotify_CanPlayThrough);
                    }
                }
                (void)got;
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // The sound track: its decoder and the conversion to stereo float at
    // kAudioRate.
    struct AudioTrack {
        int mStream = -1;
        AVCodecContext* mpCodec = nullptr;
        SwrContext* mpResampler = nullptr;
        std::vector<float> mBuffer;

        // What the resampler takes in: the shape of the frames it was made for.
        int mInFormat = -1;
        int mInRate = 0;
        int mInChannels = 0;

        void Open(AVFormatContext* format, int video) {
            const AVCodec* decoder = nullptr;
            mStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, video, &decoder, 0);
            if (mStream < 0 || !decoder) return;
            mpCodec = avcodec_alloc_context3(decoder);
            if (!mpCodec || avcodec_parameters_to_context(mpCodec, format->streams[mStream]->codecpar) < 0 ||
                avcodec_open2(mpCodec, decoder, nullptr) < 0 ||
                !MakeResampler(mpCodec->ch_layout, mpCodec->sample_fmt, mpCodec->sample_rate)) {
                Log(LogLevel::Warning, "the sound track does not decode; the movie plays silent");
                Close();
            }
        }
        bool MakeResampler(const AVChannelLayout& layout, int format, int rate) {
            swr_free(&mpResampler);
            mInFormat = format;
            mInRate = rate;
            mInChannels = layout.nb_channels;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            AVChannelLayout in = layout;  // read only, as the resampler's setter takes it
            if (format < 0 || rate <= 0 || layout.nb_channels <= 0 ||
                swr_alloc_set_opts2(&mpResampler, &stereo, AV_SAMPLE_FMT_FLT, int(kAudioRate), &in,
                                    AVSampleFormat(format), rate, 0, nullptr) < 0 ||
                swr_init(mpResampler) < 0) {
                swr_free(&mpResampler);
                return false;
            }
            return true;
        }
        // A damaged stream can change its sound's shape from one frame to the
        // next (channels, sample format, rate); the resampler, which reads as
        // many planes as it was made for, is made again for the new shape.
        bool Takes(const AVFrame* frame) {
            if (!frame->extended_data || frame->nb_samples <= 0) return false;
            if (frame->format == mInFormat && frame->sample_rate == mInRate &&
                frame->ch_layout.nb_channels == mInChannels)
                return mpResampler != nullptr;
            return MakeResampler(frame->ch_layout, frame->format, frame->sample_rate);
        }
        void Close() {
            swr_free(&mpResampler);
            avcodec_free_context(&mpCodec);
        }
        ~AudioTrack() { Close(); }
    };

    // The decoded sound joins the queue; a queue that was empty starts at
    // the frame's stream time (seconds on the stream's own clock).
    void DecodeAudio(const AVFormatContext* format, AudioTrack& audio, AVFrame* frame) {
        const AVRational base = format->streams[audio.mStream]->time_base;
        while (avcodec_receive_frame(audio.mpCodec, frame) == 0) {
            if (!audio.Takes(frame)) {
                av_frame_unref(frame);
                continue;
            }
            const int64_t pts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const int room = swr_get_out_samples(audio.mpResampler, frame->nb_samples);
            if (room > 0) {
                audio.mBuffer.resize(size_t(room) * 2);
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audio.mBuffer.data())};
                const int made =
                    swr_convert(audio.mpResampler, out, room,
                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (made > 0) {
                    std::lock_guard<std::mutex> lock(mAudioLock);
                    if (mAudio.empty()) {
                        if (pts != AV_NOPTS_VALUE) {
                            // The resampler's delay: its first output lies that much after the frame's start.
                            const int64_t delay = swr_get_delay(audio.mpResampler, int64_t(kAudioRate));
                            mAudioTime = double(pts) * av_q2d(base) - double(delay + made) / kAudioRate +
                                         double(frame->nb_samples) / audio.mInRate;
                        }
                        mbAudioAlign = true;
                    }
                    mAudio.insert(mAudio.end(), audio.mBuffer.begin(),
                                  audio.mBuffer.begin() + size_t(made) * 2);
                    if (mAudio.size() > kMaxAudioSamples) DropAudio(mAudio.size() - kMaxAudioSamples);
                }
            }
            av_frame_unref(frame);
        }
    }

    // Moves the decoded picture into the queue; a spare frame's shell
    // takes it, or a new one.
    void Queue(AVFrame* frame, double time) {
        const int w = frame->width, h = frame->height;
        if (w <= 0 || h <= 0) {
            av_frame_unref(frame);
            return;
        }
        Frame out;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (!mSpare.empty()) {
                out = std::move(mSpare.back());
                mSpare.pop_back();
            }
            if (uint32_t(w) != mWidth || uint32_t(h) != mHeight) {
                mWidth = uint32_t(w);
                mHeight = uint32_t(h);
                mPosted.push_back(eNotify_FormatChange);
            }
        }
        if (!out.mpPicture) out.mpPicture.reset(av_frame_alloc());
        if (!out.mpPicture) {
            av_frame_unref(frame);
            return;
        }
        out.mTime = time;
        av_frame_move_ref(out.mpPicture.get(), frame);
        std::lock_guard<std::mutex> lock(mLock);
        mQueue.push_back(std::move(out));
    }

    Receiver* mpReceiver = nullptr;
    std::thread mThread;
    std::mutex mLock;
    std::condition_variable mWake;
    std::atomic<bool> mStop{false};
    // Shared with the decoder thread, under mLock.
    std::vector<Notification> mPosted;
    std::deque<Frame> mQueue;
    std::vector<Frame> mSpare;
    bool mEof = false;
    bool mSeekRequested = false;
    double mSeekTarget = 0.0;
    double mDuration = 0.0;
    uint32_t mWidth = 0, mHeight = 0;
    // The current frame and its conversion, used by the transfer on the
    // device's thread.
    std::mutex mFrameLock;
    Frame mCurrent;
    RgbaConverter mConverter;
    bool mHasCurrent = false;
    // Presentation, on the caller's thread.
    std::vector<Notification> mDelivered;  // the last delivered list, kept for its storage
    bool mEnded = false;
    bool mBuffering = false;
    // The clock, under mClockLock: read by the mixer's thread.
    mutable std::mutex mClockLock;
    bool mPlaying = false;
    double mPosition = 0.0;
    double mClockBase = 0.0;
    // The stream time presentation starts at (the first picture's).
    std::atomic<double> mOrigin{0.0};
    // The sound, pulled from the mixer's thread, under mAudioLock: the
    // decoded samples, the stream time of the first, silence owed before
    // them, and whether they are to be placed on the clock at the next read.
    std::mutex mAudioLock;
    std::deque<float> mAudio;
    double mAudioTime = 0.0;
    size_t mAudioGap = 0;
    bool mbAudioAlign = true;
    std::atomic<bool> mAudioPlaying{false};
    std::atomic<bool> mHasAudio{false};
    std::atomic<float> mVolume{1.0f};
};

}  // namespace

namespace {

// FFmpeg's own warnings and errors go to the layer's log; its chatter does not.
void FFmpegLog(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = 0;
    Log(level <= AV_LOG_ERROR ? LogLevel::Error : LogLevel::Warning, "ffmpeg: %s", line);
}

}  // namespace

bool IsSupported() { return ffmpeg::Load(); }

void SetPresentationClock(ClockSource seconds) { gClockSource.store(seconds, std::memory_order_release); }

std::unique_ptr<Player> CreatePlayer() {
    if (!ffmpeg::Load()) return CreateNullPlayer();
    static const bool logged = [] {
        av_log_set_callback(&FFmpegLog);
        return true;
    }();
    (void)logged;
    return std::make_unique<FFmpegPlayer>();
}

}  // namespace media

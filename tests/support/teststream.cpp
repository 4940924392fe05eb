// The test movie writer over libavformat's HLS and MPEG-TS muxers.
#include "support/teststream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>

extern "C" {}

namespace teststream {

namespace {

// Generates a short MPEG-2 movie with an optional MP2 tone and muxes it as an HLS playlist or a
// single transport stream. Write sets up both encoders, opens the output and writes the header,
// then alternates one picture with the tone up to that picture's end. Both encoders pass their
// packets through Drain to the shared muxer. A single ok flag carries failure through the stages:
// once false, later encoding is skipped but the cleanup still runs. At the end the encoders are
// flushed before the trailer is written.
struct Tone {
    AVStream* mpStream = nullptr;
    AVCodecContext* mpCodec = nullptr;
    AVFrame* mpFrame = nullptr;
    int64_t mNext = 0;  // samples written
};

// Takes packets until the encoder wants more input (EAGAIN) or has been fully flushed (EOF); both
// count as success. Timestamps change from the encoder's units to the stream's: with a 1/90000
// stream time base, picture 1 at 1/25 becomes 3600. The muxer takes over the packet's reference,
// so one packet serves all calls.
bool Drain(AVCodecContext* codec, AVFormatContext* out, AVStream* stream, AVPacket* packet) {
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
}

}  // namespace

std::string Write(const std::string& folder, const Options& options) {
    const std::string path = folder + (options.mHls ? "/stream.m3u8" : "/movie.ts");
    av_log_set_level(AV_LOG_ERROR);  // the muxers' notes are no test output
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, options.mHls ? "hls" : "mpegts", path.c_str()) < 0)
        return {};
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // A missing encoder leaves codec null, so this one test covers it along with the failed
    // allocations.
    bool ok = stream && codec && frame && packet;
    if (ok) {
        codec->width = options.mWidth;
        codec->height = options.mHeight;
        codec->time_base = AVRational{1, 25};
        codec->framerate = AVRational{25, 1};
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // A key frame at least every 5 pictures, 0.2 seconds, gives the HLS muxer places to cut
        // its one-second segments. Without B-frames, pictures are encoded in display order.
        codec->gop_size = 5;
        codec->max_b_frames = 0;
        codec->bit_rate = 400000;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(codec, encoder, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
        // This is a request: writing the header may replace it, which is why Drain rescales each
        // packet.
        stream->time_base = codec->time_base;
    }
    Tone tone;
    if (ok && options.mAudio) {
        const AVCodec* mp2 = avcodec_find_encoder(AV_CODEC_ID_MP2);
        tone.mpStream = mp2 ? avformat_new_stream(out, nullptr) : nullptr;
        tone.mpCodec = tone.mpStream ? avcodec_alloc_context3(mp2) : nullptr;
        tone.mpFrame = av_frame_alloc();
        ok = tone.mpCodec && tone.mpFrame;
        if (ok) {
            tone.mpCodec->sample_rate = 44100;
            tone.mpCodec->sample_fmt = AV_SAMPLE_FMT_S16;
            tone.mpCodec->bit_rate = 128000;
            tone.mpCodec->time_base = AVRational{1, 44100};
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&tone.mpCodec->ch_layout, &stereo);
            ok = avcodec_open2(tone.mpCodec, mp2, nullptr) >= 0 &&
                 avcodec_parameters_from_context(tone.mpStream->codecpar, tone.mpCodec) >= 0;
            tone.mpStream->time_base = tone.mpCodec->time_base;
            tone.mpFrame->format = AV_SAMPLE_FMT_S16;
            // The encoder sets frame_size when it opens, so the frame can be sized only now.
            // Format, sample count and layout must be set before av_frame_get_buffer.
            tone.mpFrame->nb_samples = tone.mpCodec->frame_size;
            tone.mpFrame->sample_rate = 44100;
            av_channel_layout_copy(&tone.mpFrame->ch_layout, &stereo);
            ok = ok && av_frame_get_buffer(tone.mpFrame, 0) >= 0;
        }
    }
    // The tone's frames up to the given time.
    auto writeTone = [&](double until) {
        // Writes whole audio frames, so the tone may run slightly past the given time. With 1152
        // samples a frame, 0.04 seconds takes two frames and leaves mNext at 2304, about 0.052
        // seconds.
        while (ok && tone.mpCodec && double(tone.mNext) / 44100.0 < until) {
            // The encoder may still hold a reference to the last buffer, so it must be made
            // writable before new samples go in.
            ok = av_frame_make_writable(tone.mpFrame) >= 0;
            auto* samples = reinterpret_cast<int16_t*>(tone.mpFrame->data[0]);
            // Step frame 25 gives 1.0 second, and the switch falls on the exact sample, even
            // inside an audio frame. A negative step frame gives 0, so the tone sounds from the
            // start.
            const double stepAt = options.mStepFrame >= 0 ? double(options.mStepFrame) / 25.0 : 0.0;
            for (int i = 0; ok && i < tone.mpFrame->nb_samples; ++i) {
                const double t = double(tone.mNext + i) / 44100.0;
                samples[2 * i] = samples[2 * i + 1] =
                    t < stepAt ? int16_t(0) : int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
            }
            tone.mpFrame->pts = tone.mNext;
            tone.mNext += tone.mpFrame->nb_samples;
            ok = ok && avcodec_send_frame(tone.mpCodec, tone.mpFrame) >= 0 &&
                 Drain(tone.mpCodec, out, tone.mpStream, packet);
        }
    };
    AVDictionary* muxer = nullptr;
    if (options.mHls) {
        av_dict_set(&muxer, "hls_time", "1", 0);
        // A list size of 0 keeps all segments in the playlist.
        av_dict_set(&muxer, "hls_list_size", "0", 0);
        av_dict_set(&muxer, "hls_playlist_type", "vod", 0);
        av_dict_set(&muxer, "hls_segment_filename", (folder + "/segment%03d.ts").c_str(), 0);
    }
    // Formats flagged AVFMT_NOFILE, such as HLS, open their own files, so pb is opened and closed
    // here only for the others.
    if (ok && !(out->oformat->flags & AVFMT_NOFILE))
        ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = avformat_write_header(out, &muxer) >= 0;
    av_dict_free(&muxer);
    if (ok) {
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    for (int i = 0; ok && i < options.mFrames; ++i) {
        ok = av_frame_make_writable(frame) >= 0;
        const bool stepped = options.mStepFrame >= 0;
        // With step frame 25, picture 24 gets 16 and picture 25 gets 235. When no step is asked
        // for, this level goes unused and a moving gradient is drawn.
        const uint8_t level = i < options.mStepFrame ? 16 : 235;  // black, then white
        for (int y = 0; ok && y < codec->height; ++y)
            for (int x = 0; x < codec->width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = stepped ? level : uint8_t(x * 3 + y + i * 5);
        // The colour planes have half the width and height in YUV420P; 128 in both is neutral
        // grey.
        for (int y = 0; ok && y < codec->height / 2; ++y)
            for (int x = 0; x < codec->width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = stepped ? 128 : uint8_t(128 + y + i * 2);
                frame->data[2][y * frame->linesize[2] + x] = stepped ? 128 : uint8_t(64 + x + i * 3);
            }
        frame->pts = i;
        ok = ok && avcodec_send_frame(codec, frame) >= 0 && Drain(codec, out, stream, packet);
        // Picture i ends at (i + 1) / 25 seconds; bringing the tone up to there keeps the two
        // streams close together for interleaving.
        writeTone(double(i + 1) / 25.0);
    }
    // A null frame starts the flush, and Drain then collects the packets the encoder held back.
    // Both flushes must come before the trailer.
    if (ok && tone.mpCodec)
        ok =
            avcodec_send_frame(tone.mpCodec, nullptr) >= 0 && Drain(tone.mpCodec, out, tone.mpStream, packet);
    if (ok) ok = avcodec_send_frame(codec, nullptr) >= 0 && Drain(codec, out, stream, packet);
    if (ok) ok = av_write_trailer(out) >= 0;
    // Reached on success and failure alike; the free functions accept pointers that are still
    // null.
    if (out && !(out->oformat->flags & AVFMT_NOFILE) && out->pb) avio_closep(&out->pb);
    av_frame_free(&tone.mpFrame);
    avcodec_free_context(&tone.mpCodec);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(out);
    // An empty string reports failure, though a partly written file may remain in the folder.
    return ok ? path : std::string();
}

}  // namespace teststream

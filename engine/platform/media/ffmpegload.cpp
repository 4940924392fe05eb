// Media layer: FFmpeg's libraries opened on first use, and the forwarders of
// the functions the layer calls.
#include "platform/media/ffmpegload.h"

#include <dlfcn.h>

#include <cstddef>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/macros.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/media/media.h"

namespace media::ffmpeg {

namespace {

// The major versions the headers were built for, in the order of Library.
constexpr const char* kFiles[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// The outcome of the one attempt to open FFmpeg. The handles share their index with kFiles and
// with the values of Library, so the three orders must change together: Library::Codec is 3,
// kFiles[3] names libavcodec and mHandles[3] holds its handle.
struct Libraries {
    // Null where opening was not reached or failed: if libswscale (index 2) does not open, entries
    // 0 and 1 hold handles and 2 to 4 stay null.
    void* mHandles[std::size(kFiles)] = {};
    // Starts true so that the loop in Opened runs at all; the first failure clears it and nothing
    // sets it again. FFmpeg counts as open only with all its libraries.
    bool mbOpen = true;
};

// Opened once and kept for the process: FFmpeg's threads and registrations
// outlive any one player. Local, so only Find reaches them: the forwarders
// that carry the same names stay the callers' only way in.
const Libraries& Opened() {
    // The language runs a local static's initializer once, and other threads that arrive meanwhile
    // wait for it, so the decoder thread and the caller's may both come here first. A failure is
    // kept like a success: nothing is tried again until the process restarts.
    static const Libraries libraries = [] {
        Libraries opened;
        // Stops at the first library that fails, since those after it may need it; the log then
        // gets one warning with the cause and not one for each library that follows from it.
        for (size_t i = 0; i < std::size(kFiles) && opened.mbOpen; ++i) {
            // RTLD_NOW resolves the library's functions here, so one that cannot be resolved fails
            // the open, where it is reported, and not a later call in the middle of a movie.
            // RTLD_LOCAL keeps the library's names from libraries loaded later; dlsym still finds
            // them through the handle.
            opened.mHandles[i] = dlopen(kFiles[i], RTLD_NOW | RTLD_LOCAL);
            if (!opened.mHandles[i]) {
                // Read once into a local, because dlerror clears the message as it returns it. It
                // may also be null, which %s must not be given.
                const char* why = dlerror();
                Log(LogLevel::Warning, "%s does not open (%s); movies do not play", kFiles[i],
                    why ? why : "no reason given");
                // Handles opened before the failure are not closed, but Find gives out nothing
                // from them.
                opened.mbOpen = false;
            }
        }
        return opened;
    }();
    return libraries;
}

}  // namespace

bool Load() { return Opened().mbOpen; }

// A forwarder keeps the answer in a static, null included, so each function is looked up once and
// a missing one is logged once, however often it is called.
void* Find(Library library, const char* name) {
    const Libraries& opened = Opened();
    // Must come before dlsym: a null handle is RTLD_DEFAULT on Linux, which searches the program's
    // global symbols and could find the forwarder of the same name.
    if (!opened.mbOpen) return nullptr;
    const size_t index = size_t(library);
    // Searches the handle's library and the libraries it depends on.
    void* function = dlsym(opened.mHandles[index], name);
    // The forwarder then returns Missing's value, which callers meet as an ordinary failure:
    // avformat_open_input gives -ENOSYS, and Decode takes its path for a source that does not
    // open.
    if (!function) Log(LogLevel::Error, "%s has no function %s", kFiles[index], name);
    return function;
}

}  // namespace media::ffmpeg

// Kept as written: the formatter reads a first pointer parameter as a product.
// clang-format off
QV_FFMPEG_FORWARD(Util, AVFrame*, av_frame_alloc, (void), ())
QV_FFMPEG_FORWARD(Util, void, av_frame_free, (AVFrame** frame), (frame))
QV_FFMPEG_FORWARD(Util, void, av_frame_unref, (AVFrame* frame), (frame))
QV_FFMPEG_FORWARD(Util, void, av_frame_move_ref, (AVFrame* dst, AVFrame* src), (dst, src))
QV_FFMPEG_FORWARD(Util, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align))
QV_FFMPEG_FORWARD(Util, int, av_dict_set, (AVDictionary** pm, const char* key, const char* value, int flags),
                  (pm, key, value, flags))
QV_FFMPEG_FORWARD(Util, void, av_dict_free, (AVDictionary** m), (m))
QV_FFMPEG_FORWARD(Util, const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt), (pix_fmt))
QV_FFMPEG_FORWARD(Util, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)),
                  (callback))

QV_FFMPEG_FORWARD(Resample, int, swr_alloc_set_opts2,
                  (struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                   int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                   int in_sample_rate, int log_offset, void* log_ctx),
                  (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
                   log_offset, log_ctx))
QV_FFMPEG_FORWARD(Resample, int, swr_init, (struct SwrContext* s), (s))
QV_FFMPEG_FORWARD(Resample, void, swr_free, (struct SwrContext** s), (s))
QV_FFMPEG_FORWARD(Resample, int, swr_get_out_samples, (struct SwrContext* s, int in_samples), (s, in_samples))
QV_FFMPEG_FORWARD(Resample, int64_t, swr_get_delay, (struct SwrContext* s, int64_t base), (s, base))
QV_FFMPEG_FORWARD(Resample, int, swr_convert,
                  (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                  (s, out, out_count, in, in_count))

QV_FFMPEG_FORWARD(Scale, struct SwsContext*, sws_getContext,
                  (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                   enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                   const double* param),
                  (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
QV_FFMPEG_FORWARD(Scale, void, sws_freeContext, (struct SwsContext* swsContext), (swsContext))
QV_FFMPEG_FORWARD(Scale, int, sws_scale,
                  (struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                   int srcSliceH, uint8_t* const dst[], const int dstStride[]),
                  (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

QV_FFMPEG_FORWARD(Codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
QV_FFMPEG_FORWARD(Codec, void, avcodec_free_context, (AVCodecContext** avctx), (avctx))
QV_FFMPEG_FORWARD(Codec, int, avcodec_parameters_to_context,
                  (AVCodecContext* codec, const AVCodecParameters* par), (codec, par))
QV_FFMPEG_FORWARD(Codec, int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options),
                  (avctx, codec, options))
QV_FFMPEG_FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt))
QV_FFMPEG_FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame))
QV_FFMPEG_FORWARD(Codec, void, avcodec_flush_buffers, (AVCodecContext* avctx), (avctx))
QV_FFMPEG_FORWARD(Codec, AVPacket*, av_packet_alloc, (void), ())
QV_FFMPEG_FORWARD(Codec, void, av_packet_free, (AVPacket** pkt), (pkt))
QV_FFMPEG_FORWARD(Codec, void, av_packet_unref, (AVPacket* pkt), (pkt))

QV_FFMPEG_FORWARD(Format, AVFormatContext*, avformat_alloc_context, (void), ())
QV_FFMPEG_FORWARD(Format, int, avformat_open_input,
                  (AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                  (ps, url, fmt, options))
QV_FFMPEG_FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options),
                  (ic, options))
QV_FFMPEG_FORWARD(Format, void, avformat_close_input, (AVFormatContext** s), (s))
QV_FFMPEG_FORWARD(Format, int, av_find_best_stream,
                  (AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                   const AVCodec** decoder_ret, int flags),
                  (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
QV_FFMPEG_FORWARD(Format, int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
QV_FFMPEG_FORWARD(Format, int, av_seek_frame, (AVFormatContext* s, int stream_index, int64_t timestamp, int flags),
                  (s, stream_index, timestamp, flags))
// clang-format on

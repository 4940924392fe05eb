// The FFmpeg functions that only the tests call (the movie writer's encoding
// and muxing, the media tests' format names), forwarded as the media layer
// forwards its own to the libraries it opens on first use.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/ffmpegload.h"

// Kept as written: the formatter reads a first pointer parameter as a product.
// clang-format off
QV_FFMPEG_FORWARD(Util, int, av_frame_make_writable, (AVFrame* frame), (frame))
QV_FFMPEG_FORWARD(Util, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
QV_FFMPEG_FORWARD(Util, const char*, av_get_pix_fmt_name, (enum AVPixelFormat pix_fmt), (pix_fmt))
QV_FFMPEG_FORWARD(Util, void, av_log_set_level, (int level), (level))

QV_FFMPEG_FORWARD(Codec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
QV_FFMPEG_FORWARD(Codec, int, avcodec_parameters_from_context, (AVCodecParameters* par, const AVCodecContext* codec),
                  (par, codec))
QV_FFMPEG_FORWARD(Codec, int, avcodec_send_frame, (AVCodecContext* avctx, const AVFrame* frame), (avctx, frame))
QV_FFMPEG_FORWARD(Codec, int, avcodec_receive_packet, (AVCodecContext* avctx, AVPacket* avpkt), (avctx, avpkt))
QV_FFMPEG_FORWARD(Codec, void, av_packet_rescale_ts, (AVPacket* pkt, AVRational tb_src, AVRational tb_dst),
                  (pkt, tb_src, tb_dst))

QV_FFMPEG_FORWARD(Format, int, avformat_alloc_output_context2,
                  (AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name,
                   const char* filename),
                  (ctx, oformat, format_name, filename))
QV_FFMPEG_FORWARD(Format, void, avformat_free_context, (AVFormatContext* s), (s))
QV_FFMPEG_FORWARD(Format, AVStream*, avformat_new_stream, (AVFormatContext* s, const AVCodec* c), (s, c))
QV_FFMPEG_FORWARD(Format, int, avformat_write_header, (AVFormatContext* s, AVDictionary** options), (s, options))
QV_FFMPEG_FORWARD(Format, int, av_interleaved_write_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
QV_FFMPEG_FORWARD(Format, int, av_write_trailer, (AVFormatContext* s), (s))
QV_FFMPEG_FORWARD(Format, int, avio_open, (AVIOContext** s, const char* url, int flags), (s, url, flags))
QV_FFMPEG_FORWARD(Format, int, avio_closep, (AVIOContext** s), (s))
// clang-format on

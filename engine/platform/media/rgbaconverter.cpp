// Media layer: the conversion of decoded pictures to RGBA, in strips where
// that gives the same bytes as whole pictures.
#include "platform/media/rgbaconverter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/media/media.h"

namespace media {

namespace {

// About this many bytes of RGBA in a strip: it and the source rows it comes
// from stay in the cache until the texture upload has read it.
constexpr size_t kStripBytes = 256 * 1024;
// Strip heights are a multiple of this: whole chroma rows in every
// subsampled format.
constexpr int kStripAlign = 16;
// Sizes and formats whose strip verdict is kept.
constexpr size_t kVerdictsKept = 16;

// The scaler settings every conversion uses.
SwsContext* MakeScaler(int w, int h, int format) {
    // Source and destination have the same size, so only the pixel format changes. The result is
    // null when swscale cannot make the conversion; the caller checks for that and frees the
    // context.
    return sws_getContext(w, h, AVPixelFormat(format), w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                          nullptr);
}

}  // namespace

RgbaConverter::~RgbaConverter() { Reset(); }

// Freeing null contexts is harmless, so this works on a new, half-built or already reset
// converter. Size 0 and format -1 make the next usable picture look new to Prepare.
void RgbaConverter::Reset() {
    sws_freeContext(mpWhole);
    sws_freeContext(mpStrip);
    sws_freeContext(mpTail);
    mpWhole = mpStrip = mpTail = nullptr;
    mWidth = mHeight = 0;
    mFormat = -1;
    mbUsable = mbStrips = false;
    mStripRows = 0;
    mBuffer.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back.
    mBuffer.shrink_to_fit();
}

// A false return comes before the first sink call, so the sink has then seen no rows.
bool RgbaConverter::Convert(const AVFrame* picture, int rows, Sink sink, void* user) {
    if (!picture || !Prepare(picture)) return false;
    const int h = picture->height;
    rows = std::clamp(rows, 0, h);
    uint8_t* out[4] = {mBuffer.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {picture->width * 4, 0, 0, 0};
    if (!mbStrips) {
        // The whole picture is converted even when fewer rows are wanted; the limit applies only
        // to what the sink is told.
        sws_scale(mpWhole, picture->data, picture->linesize, 0, h, out, pitches);
        if (rows) sink(user, 0, rows, mBuffer.data());
        return true;
    }
    for (int y = 0; y < rows; y += mStripRows) {
        // With strips of 32 rows and a height of 1080, n is 32 up to y = 1024 and 24 at y = 1056,
        // where mpTail takes over.
        const int n = std::min(mStripRows, h - y);
        sws_scale(n == mStripRows ? mpStrip : mpTail, StripSource(picture, y), picture->linesize, 0, n, out,
                  pitches);
        // The strip is converted in full but handed on only as far as asked: for rows = 1000, the
        // strip at y = 992 passes on 8 rows. The next strip overwrites the same buffer.
        sink(user, y, std::min(n, rows - y), mBuffer.data());
    }
    return true;
}

// Points each plane at the given row, so that a strip looks like a picture of its own to the
// scaler. The result is the member array, which the next call overwrites.
const uint8_t* const* RgbaConverter::StripSource(const AVFrame* picture, int row) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    for (int i = 0; i < 4; ++i) {
        // Planes 1 and 2 may have fewer rows: in 4:2:0, row 32 is chroma row 16. Strips start at
        // multiples of kStripAlign, so the shift loses nothing.
        const int planeRow = (i == 1 || i == 2) ? (row >> desc->log2_chroma_h) : row;
        mSource[i] =
            picture->data[i] ? picture->data[i] + ptrdiff_t(planeRow) * picture->linesize[i] : nullptr;
    }
    return mSource;
}

bool RgbaConverter::Prepare(const AVFrame* picture) {
    const int w = picture->width, h = picture->height, format = picture->format;
    // A refusal is remembered too: mbUsable is then false, and further pictures of that kind fail
    // here without a new scaler attempt or log line.
    if (w == mWidth && h == mHeight && format == mFormat) return mbUsable;
    Reset();
    mWidth = w;
    mHeight = h;
    mFormat = format;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (w <= 0 || h <= 0 || !desc || !picture->data[0]) {
        Log(LogLevel::Warning, "a %dx%d picture of format %d does not convert", w, h, format);
        return false;
    }
    const size_t pitch = size_t(w) * 4;
    // Rounds down to whole multiples of 16. A width of 1920 has a pitch of 7680 bytes, so 34 rows
    // fit and 32 are used. Above a width of 4096 fewer than 16 fit, rows becomes 0 and whole
    // pictures are used.
    const int rows = int(std::min<size_t>(kStripBytes / pitch, size_t(h))) / kStripAlign * kStripAlign;
    // Planar and packed formats of whole bytes only: no palettes, bit
    // fields or pictures in device memory.
    const bool stripsFit =
        rows >= kStripAlign && rows < h && (1 << desc->log2_chroma_h) <= kStripAlign &&
        !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
    if (stripsFit) {
        // The strip height and both strip scalers must be set before StripsVerdict, because
        // StripsMatchWhole runs its trial with them.
        mStripRows = rows;
        mpStrip = MakeScaler(w, rows, format);
        mpTail = h % rows ? MakeScaler(w, h % rows, format) : nullptr;
        mbStrips = mpStrip && (!(h % rows) || mpTail) && StripsVerdict(w, h, format);
        if (!mbStrips) {
            sws_freeContext(mpStrip);
            sws_freeContext(mpTail);
            mpStrip = mpTail = nullptr;
            mStripRows = 0;
        }
    }
    if (mbStrips) {
        mBuffer.resize(pitch * size_t(mStripRows));
        return mbUsable = true;
    }
    // Reached when strips do not fit, a strip scaler could not be made, or the trial found
    // different bytes.
    mpWhole = MakeScaler(w, h, format);
    if (!mpWhole) {
        Log(LogLevel::Warning, "no conversion of %dx%d %s pictures to RGBA", w, h, desc->name);
        return false;
    }
    mBuffer.resize(pitch * size_t(h));
    return mbUsable = true;
}

// The lock is free during the trial, so a slow comparison does not hold up other converters. Two
// of them may then try the same format at once and both store a verdict; the search takes the
// first.
bool RgbaConverter::StripsVerdict(int w, int h, int format) {
    struct Verdict {
        int mWidth, mHeight, mFormat;
        bool mbSame;
    };
    static std::mutex sLock;
    static std::vector<Verdict> sVerdicts;
    {
        std::lock_guard<std::mutex> lock(sLock);
        for (const Verdict& v : sVerdicts)
            if (v.mWidth == w && v.mHeight == h && v.mFormat == format) return v.mbSame;
    }
    const bool same = StripsMatchWhole(w, h, format);
    std::lock_guard<std::mutex> lock(sLock);
    // The oldest verdict makes room; if its format returns, the trial runs again.
    if (sVerdicts.size() == kVerdictsKept) sVerdicts.erase(sVerdicts.begin());
    sVerdicts.push_back(Verdict{w, h, format, same});
    return same;
}

bool RgbaConverter::StripsMatchWhole(int w, int h, int format) {
    AVFrame* pattern = av_frame_alloc();
    SwsContext* whole = MakeScaler(w, h, format);
    // Failing to get the frame, its buffers or the scaler counts as a mismatch, which leads to
    // whole pictures.
    bool same = pattern && whole;
    if (same) {
        pattern->width = w;
        pattern->height = h;
        pattern->format = format;
        same = av_frame_get_buffer(pattern, 0) >= 0;
    }
    if (same) {
        // Every byte differs from its neighbours, so a filter reaching
        // across a strip's edge shows.
        uint32_t seed = 0x9E3779B9u;
        for (int i = 0; i < AV_NUM_DATA_POINTERS && pattern->buf[i]; ++i)
            for (size_t b = 0; b < pattern->buf[i]->size; ++b) {
                seed = seed * 1664525u + 1013904223u;
                pattern->buf[i]->data[b] = uint8_t(seed >> 24);
            }
        const size_t pitch = size_t(w) * 4;
        std::vector<uint8_t> expected(pitch * size_t(h)), strip(pitch * size_t(mStripRows));
        uint8_t* out[4] = {expected.data(), nullptr, nullptr, nullptr};
        int pitches[4] = {int(pitch), 0, 0, 0};
        sws_scale(whole, pattern->data, pattern->linesize, 0, h, out, pitches);
        out[0] = strip.data();
        for (int y = 0; same && y < h; y += mStripRows) {
            const int n = std::min(mStripRows, h - y);
            // The fill wipes the previous strip's pixels, so rows the scaler leaves unwritten are
            // not compared as leftovers.
            std::fill(strip.begin(), strip.end(), uint8_t(0xA5));
            sws_scale(n == mStripRows ? mpStrip : mpTail, StripSource(pattern, y), pattern->linesize, 0, n,
                      out, pitches);
            same = std::memcmp(strip.data(), expected.data() + size_t(y) * pitch, size_t(n) * pitch) == 0;
        }
    }
    // Both calls accept null, so the failure paths end here too.
    sws_freeContext(whole);
    av_frame_free(&pattern);
    return same;
}

}  // namespace media

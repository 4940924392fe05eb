// The transfer's RGBA conversion: whatever way it converts a picture, in
// strips or whole, the rows it hands on are the whole-picture conversion's.
#include "platform/media/rgbaconverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace rgbaconverter_test {

// Pseudo-random pictures are converted twice, once by a plain libswscale call over the whole
// picture and once by the converter under test, and the bytes are compared. The converter hands
// its rows to a callback in runs, which a gatherer puts back together while it checks their order.
// Separate tests fix which pictures go in strips, how large a strip may be, and that frames
// without pixels yield no rows at all.
struct Picture {
    explicit Picture(int w, int h, AVPixelFormat format, uint32_t seed) : mpFrame(av_frame_alloc()) {
        mpFrame->width = w;
        mpFrame->height = h;
        mpFrame->format = format;
        // On failure data[0] stays null, which the parameterized test asserts on before it
        // converts anything.
        if (av_frame_get_buffer(mpFrame, 0) < 0) return;
        // Whole buffers are filled, with any padding at the row ends, so a conversion that read
        // padding as pixels would show up as a difference.
        for (int i = 0; i < AV_NUM_DATA_POINTERS && mpFrame->buf[i]; ++i)
            for (size_t b = 0; b < mpFrame->buf[i]->size; ++b) {
                // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. Seed 1
                // becomes 22695478, and shifted right by 23 that gives 2 as the first byte; seed 2
                // gives 5.
                seed = seed * 22695477u + 1u;
                mpFrame->buf[i]->data[b] = uint8_t(seed >> 23);
            }
    }
    ~Picture() { av_frame_free(&mpFrame); }
    AVFrame* mpFrame;
};

// The reference result: tightly packed RGBA with a pitch of width * 4. It is empty when libswscale
// has no scaler for the format, so callers must check before comparing.
std::vector<uint8_t> WholeConversion(const AVFrame* picture) {
    std::vector<uint8_t> rgba(size_t(picture->width) * picture->height * 4);
    SwsContext* scaler =
        sws_getContext(picture->width, picture->height, AVPixelFormat(picture->format), picture->width,
                       picture->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return {};
    uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {picture->width * 4, 0, 0, 0};
    sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, pitches);
    sws_freeContext(scaler);
    return rgba;
}

// The rows the converter hands on, gathered into one picture; the runs must
// follow each other from the top.
struct Gathered {
    // The 0x5A fill makes a row that was never handed on stand out from converted pixels, since
    // opaque RGBA has 0xFF in each alpha byte.
    explicit Gathered(int w, int h) : mPitch(size_t(w) * 4), mRgba(mPitch * size_t(h), 0x5A) {}
    void operator()(int top, int count, const uint8_t* pixels) {
        EXPECT_EQ(top, mNext);
        EXPECT_GT(count, 0);
        // The run lands at its own row, not after the last one: at width 1280 the pitch is 5120,
        // so row 100 starts at byte 512000.
        std::copy(pixels, pixels + size_t(count) * mPitch, mRgba.begin() + ptrdiff_t(size_t(top) * mPitch));
        mNext = top + count;
        ++mRuns;
    }
    size_t mPitch;
    std::vector<uint8_t> mRgba;
    // The row the next run must start at; after the last run it is the number of rows received.
    int mNext = 0;
    int mRuns = 0;
};

struct ConversionCase {
    AVPixelFormat mFormat;
    int mWidth, mHeight;
    int mRows;  // converted rows: the whole height or fewer
};

class RgbaConverterTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RgbaConverterTest, RowsAreTheWholePictureConversion) {
    const ConversionCase& c = GetParam();
    media::RgbaConverter converter;
    // Two pictures of one format: the second reuses what the first set up.
    for (uint32_t seed : {1u, 2u}) {
        Picture picture(c.mWidth, c.mHeight, c.mFormat, seed);
        ASSERT_TRUE(picture.mpFrame->data[0]);
        const std::vector<uint8_t> expected = WholeConversion(picture.mpFrame);
        ASSERT_FALSE(expected.empty());
        Gathered gathered(c.mWidth, c.mHeight);
        ASSERT_TRUE(converter.Convert(picture.mpFrame, c.mRows, gathered));
        EXPECT_EQ(gathered.mNext, c.mRows);
        // Only the rows asked for are compared. For 100 rows of a 1280 wide picture that is the
        // first 512000 bytes of the reference.
        const size_t bytes = size_t(c.mRows) * gathered.mPitch;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + ptrdiff_t(bytes), gathered.mRgba.begin()))
            << av_get_pix_fmt_name(c.mFormat) << (converter.InStrips() ? " in strips" : " whole");
        // More than one run must mean strips and a single run none, so each case has to ask for
        // more rows than one strip holds if its format goes in strips.
        EXPECT_EQ(gathered.mRuns > 1, converter.InStrips());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RgbaConverterTest,
    ::testing::Values(
        ConversionCase{AV_PIX_FMT_YUV420P, 1280, 720, 720},  // the movies' format
        ConversionCase{AV_PIX_FMT_YUV420P, 642, 363, 363},   // odd height, shorter last strip
        ConversionCase{AV_PIX_FMT_YUV420P, 1280, 720, 100},  // only the rows asked for
        ConversionCase{AV_PIX_FMT_YUVJ420P, 640, 360, 360}, ConversionCase{AV_PIX_FMT_YUV422P, 640, 360, 360},
        ConversionCase{AV_PIX_FMT_YUV444P, 640, 360, 360}, ConversionCase{AV_PIX_FMT_NV12, 640, 360, 360},
        ConversionCase{AV_PIX_FMT_YUV410P, 640, 360, 360},
        ConversionCase{AV_PIX_FMT_YUV420P10LE, 640, 360, 360},
        ConversionCase{AV_PIX_FMT_RGB24, 640, 360, 360}, ConversionCase{AV_PIX_FMT_GRAY8, 640, 360, 360},
        ConversionCase{AV_PIX_FMT_PAL8, 640, 360, 360}, ConversionCase{AV_PIX_FMT_YUV420P, 64, 48, 48}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        const ConversionCase& c = info.param;
        // Gives names such as yuv420p_1280x720_100rows. The row count is needed because two cases
        // share format and size, and GoogleTest wants unique names of letters, digits and
        // underscores.
        return std::string(av_get_pix_fmt_name(c.mFormat)) + "_" + std::to_string(c.mWidth) + "x" +
               std::to_string(c.mHeight) + "_" + std::to_string(c.mRows) + "rows";
    });

TEST(RgbaConverterPaths, TheMovieFormatGoesInStripsWhereStripsAreExact) {
    struct Case {
        AVPixelFormat mFormat;
        int mWidth, mHeight;
        bool mbStrips;
    };
    for (const Case& c :
         {Case{AV_PIX_FMT_YUV420P, 1280, 720, true}, Case{AV_PIX_FMT_YUV420P, 1920, 1080, true},
          // smaller than one strip
          Case{AV_PIX_FMT_YUV420P, 64, 48, false},
          // its scaler filters chroma across rows: strips would differ at their edges
          Case{AV_PIX_FMT_YUV420P10LE, 1280, 720, false}}) {
        media::RgbaConverter converter;
        Picture picture(c.mWidth, c.mHeight, c.mFormat, 7u);
        Gathered gathered(c.mWidth, c.mHeight);
        ASSERT_TRUE(converter.Convert(picture.mpFrame, c.mHeight, gathered));
        EXPECT_EQ(converter.InStrips(), c.mbStrips) << av_get_pix_fmt_name(c.mFormat) << " " << c.mWidth;
        if (c.mbStrips) {
            // A strip's RGBA output stays within 256 KiB: at most 51 rows at width 1280 and 34 at
            // width 1920.
            EXPECT_LE(size_t(converter.StripRows()) * size_t(c.mWidth) * 4, size_t(256 * 1024));
            // Division rounded up, for a shorter last strip: with 50 rows a strip, 720 rows would
            // take (720 + 49) / 50 = 15 runs.
            EXPECT_EQ(gathered.mRuns, (c.mHeight + converter.StripRows() - 1) / converter.StripRows());
        }
    }
}

TEST(RgbaConverterPaths, PicturesWithoutPixelsDoNotConvert) {
    media::RgbaConverter converter;
    // The frame has a size and a format but no buffers. The zero width and the null frame are
    // refused as well, and the callback must not run for any of the three.
    AVFrame* empty = av_frame_alloc();
    empty->width = 640;
    empty->height = 360;
    empty->format = AV_PIX_FMT_YUV420P;
    int runs = 0;
    auto count = [&](int, int, const uint8_t*) { ++runs; };
    EXPECT_FALSE(converter.Convert(empty, 360, count));
    empty->width = 0;
    EXPECT_FALSE(converter.Convert(empty, 360, count));
    EXPECT_FALSE(converter.Convert(nullptr, 360, count));
    EXPECT_EQ(runs, 0);
    av_frame_free(&empty);
}

}  // namespace rgbaconverter_test

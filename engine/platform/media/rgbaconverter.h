// Media layer: the conversion of decoded pictures to tightly packed 8-bit
// RGBA that the frame transfer writes into the texture.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace media {

// Converts in strips of rows, each handed on while it is still in the cache,
// through scalers made for the strip's height, when that gives the very bytes
// a whole-picture conversion gives; whole pictures otherwise. Whether it does
// is found once per process for each size and format, on a patterned
// picture: scalers that filter across rows would differ at the strips'
// edges. The scalers and the buffer are kept while pictures keep their size
// and format. Not thread-safe: one user at a time.
class RgbaConverter {
public:
    // Receives rows [top, top + count) of the picture as RGBA at a pitch of
    // the picture's width * 4; the pixels stay valid until it returns.
    using Sink = void (*)(void* user, int top, int count, const uint8_t* pixels);

    RgbaConverter() = default;
    RgbaConverter(const RgbaConverter&) = delete;
    RgbaConverter& operator=(const RgbaConverter&) = delete;
    ~RgbaConverter();

    // Converts rows [0, rows) of the picture (rows at most its height), in
    // order from the top. False, with one log line per format, when the
    // picture does not convert.
    bool Convert(const AVFrame* picture, int rows, Sink sink, void* user);
    template <class Put>
    bool Convert(const AVFrame* picture, int rows, Put& put) {
        return Convert(
            picture, rows,
            [](void* user, int top, int count, const uint8_t* pixels) {
                (*static_cast<Put*>(user))(top, count, pixels);
            },
            &put);
    }

    // Whether pictures of the last converted size and format go in strips,
    // and their height.
    // Test double's entry: the engine never calls this; tests read which path a conversion took.
    bool InStrips() const { return mbStrips; }
    // Test double's entry: the engine never calls this; tests read the strips' height.
    int StripRows() const { return mStripRows; }

    // Lets go of the scalers and the buffer.
    void Reset();

private:
    bool Prepare(const AVFrame* picture);
    bool StripsVerdict(int width, int height, int format);
    bool StripsMatchWhole(int width, int height, int format);
    const uint8_t* const* StripSource(const AVFrame* picture, int row);

    SwsContext* mpWhole = nullptr;
    SwsContext* mpStrip = nullptr;
    SwsContext* mpTail = nullptr;  // the last strip's height, when shorter
    int mWidth = 0, mHeight = 0;
    int mFormat = -1;
    bool mbUsable = false;
    int mStripRows = 0;
    bool mbStrips = false;
    std::vector<uint8_t> mBuffer;  // a strip, or a whole picture
    const uint8_t* mSource[4] = {};
};

}  // namespace media

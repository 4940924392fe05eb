// FFmpeg's libraries open on first use: the program starts without them,
// the layer's first question opens all five, and a function is then found
// by name in its library (a missing one is null and logged).
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/media/ffmpegload.h"
#include "platform/media/media.h"

namespace ffmpegload_test {
namespace {

const char* const kLibraries[] = {"libavutil.so.", "libswresample.so.", "libswscale.so.", "libavcodec.so.",
                                  "libavformat.so."};

// The FFmpeg libraries among the process's loaded objects.
std::vector<std::string> LoadedLibraries() {
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            for (const char* library : kLibraries)
                if (info->dlpi_name && std::strstr(info->dlpi_name, library))
                    static_cast<std::vector<std::string>*>(data)->push_back(library);
            return 0;
        },
        &found);
    return found;
}

// Taken before main, ahead of any test that plays a movie.
const std::vector<std::string> gLoadedAtStart = LoadedLibraries();

struct LogLines {
    static void Add(media::LogLevel, const char* line, void* user) {
        static_cast<LogLines*>(user)->mLines.push_back(line);
    }
    LogLines() { media::SetLogHandler(&Add, this); }
    ~LogLines() { media::SetLogHandler(nullptr, nullptr); }
    std::vector<std::string> mLines;
};

TEST(FFmpegLoad, TheLibrariesOpenOnFirstUseAndTheirFunctionsAreFoundByName) {
    EXPECT_TRUE(gLoadedAtStart.empty()) << gLoadedAtStart.front() << " came with the program";
    ASSERT_TRUE(media::IsSupported());
    EXPECT_EQ(LoadedLibraries().size(), std::size(kLibraries));
    EXPECT_TRUE(media::ffmpeg::Load()) << "asked again, the same answer";

    EXPECT_NE(media::ffmpeg::Find(media::ffmpeg::Library::Codec, "avcodec_version"), nullptr);
    EXPECT_NE(media::ffmpeg::Find(media::ffmpeg::Library::Format, "avformat_version"), nullptr);
    LogLines log;
    EXPECT_EQ(media::ffmpeg::Find(media::ffmpeg::Library::Scale, "avcodec_version"), nullptr)
        << "each library's own functions only";
    ASSERT_EQ(log.mLines.size(), 1u);
    EXPECT_EQ(log.mLines[0].find("libswscale.so."), 0u) << log.mLines[0];
    EXPECT_NE(log.mLines[0].find(" has no function avcodec_version"), std::string::npos) << log.mLines[0];
}

}  // namespace
}  // namespace ffmpegload_test

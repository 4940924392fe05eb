// Tests of the engine log: the installed sink, the default on standard error,
// and lines longer than the formatting buffer.
#include "gameengine/core/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace log_test {

struct Recorder {
    std::vector<std::pair<std::string, std::string>> lines;
};

void Record(const char* source, const char* line, void* user) {
    static_cast<Recorder*>(user)->lines.emplace_back(source, line);
}

// Removes the recording sink even when an expectation fails.
struct SinkScope {
    explicit SinkScope(const EngineLogSink* sink) { SetEngineLogSink(sink); }
    ~SinkScope() { SetEngineLogSink(nullptr); }
};

}  // namespace log_test

TEST(EngineLog, TheInstalledSinkGetsSourceAndLine) {
    log_test::Recorder recorder;
    static EngineLogSink sink;
    sink = {&log_test::Record, &recorder};
    {
        log_test::SinkScope scope(&sink);
        EngineLog("JobScheduler", "queue %d resumed without a pause", 2);
        EngineLog("Warning", "Duplicate profile found! %s ", "a:b");
    }
    EngineLog("Json", "after the sink is removed");
    ASSERT_EQ(recorder.lines.size(), 2u);
    EXPECT_EQ(recorder.lines[0].first, "JobScheduler");
    EXPECT_EQ(recorder.lines[0].second, "queue 2 resumed without a pause");
    EXPECT_EQ(recorder.lines[1].second, "Duplicate profile found! a:b ");
}

TEST(EngineLog, WithoutASinkLinesGoToStandardErrorWhole) {
    FlushEngineLog();
    const std::string longText(3000, 'x');
    testing::internal::CaptureStderr();
    EngineLog("Base64", "cannot allocate %zu bytes", size_t(12));
    EngineLog("resource", "%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Base64: cannot allocate 12 bytes\nresource: " + longText + "\n");
}

// A line written again word for word is folded: the first shows, the repeats
// are counted into one line when another line comes or the log is flushed.
// The same text from another source, or another text, is a new line.
TEST(EngineLog, RepeatedLinesOnStandardErrorAreFoldedIntoOneCount) {
    FlushEngineLog();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i)
        EngineLog("resource", "archive \"%s\" is truncated", "demo.qvarch2");
    EngineLog("resource", "archive \"%s\" is truncated", "other.qvarch2");
    EngineLog("resource", "archive \"%s\" is truncated", "other.qvarch2");
    EngineLog("audio", "archive \"other.qvarch2\" is truncated");
    EngineLog("audio", "archive \"other.qvarch2\" is truncated");
    FlushEngineLog();
    EngineLog("audio", "archive \"other.qvarch2\" is truncated");
    FlushEngineLog();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "resource: archive \"demo.qvarch2\" is truncated\n"
              "resource: ... repeated 99 times\n"
              "resource: archive \"other.qvarch2\" is truncated\n"
              "resource: ... repeated 1 time\n"
              "audio: archive \"other.qvarch2\" is truncated\n"
              "audio: ... repeated 1 time\n"
              "audio: archive \"other.qvarch2\" is truncated\n");
}

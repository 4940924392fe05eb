// The debug log: debug-level texts only when the setting asks for them, one
// line each on standard error, and every text to an installed sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/log/debuglog.h"
#include "platform/os/system.h"

namespace debuglog_test {
namespace {

// Checks what the debug log writes to standard error and what it passes to an installed sink.
// LoggedAt sets or clears the environment variable before the captured call and clears it
// afterwards, so one row's setting does not reach the next. The sink stays installed until it is
// replaced, so its test removes it before the recording vector goes away.
std::string LoggedAt(const char* setting, int32_t level, const char* text) {
    if (setting)
        os::SetEnv("QUORVANE_DEBUG_LOG", setting);
    else
        os::UnsetEnv("QUORVANE_DEBUG_LOG");
    testing::internal::CaptureStderr();
    DebugLog(level, false, text);
    std::string out = testing::internal::GetCapturedStderr();
    os::UnsetEnv("QUORVANE_DEBUG_LOG");
    return out;
}

TEST(DebugLog, DebugTextsAppearOnlyWhenTheSettingAsks) {
    const struct {
        const char* setting;
        int32_t level;
        const char* expected;
    } rows[] = {
        {nullptr, eDebugLog_Debug, ""},
        {"0", eDebugLog_Debug, ""},
        {"1", eDebugLog_Debug, "debug: Stats retrieved!\n"},
        {nullptr, eDebugLog_Info, "debug: Stats retrieved!\n"},
        {nullptr, eDebugLog_Error, "debug: Stats retrieved!\n"},
    };
    // The text goes in with two line breaks at its end and is expected back with one.
    for (const auto& row : rows)
        EXPECT_EQ(LoggedAt(row.setting, row.level, "Stats retrieved!\n\n"), row.expected)
            << (row.setting ? row.setting : "unset") << " " << row.level;
}

TEST(DebugLog, ASinkHearsEveryTextAsGivenAndFormatted) {
    std::vector<std::pair<int32_t, std::string>> heard;
    SetDebugLogSink(
        [](int32_t level, const char* text, void* user) {
            // The lambda captures nothing; the vector's address comes back through the user
            // pointer.
            static_cast<std::vector<std::pair<int32_t, std::string>>*>(user)->emplace_back(level, text);
        },
        &heard);
    testing::internal::CaptureStderr();
    DebugLog(eDebugLog_Debug, true, "plain\n");
    DebugLogf(eDebugLog_Warning, "failed because of %d\n", 3);
    // A null text adds no entry: the list below has only two.
    DebugLog(eDebugLog_Debug, false, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    SetDebugLogSink(nullptr, nullptr);
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, std::string>>{
                         {eDebugLog_Debug, "plain\n"}, {eDebugLog_Warning, "failed because of 3\n"}}));
}

}  // namespace
}  // namespace debuglog_test

// Tests of FatalError: the box once, exit code 1, and no box with a command line.
#include "gameengine/core/log/fatalerror.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/os/system.h"

namespace {

bool WithCommandLine() { return true; }
bool WithoutCommandLine() { return false; }

// A box that, while it shows, sees another fatal error.
void ReenteringBox(const char* title, const char* text, os::MessageBoxIcon) {
    std::fprintf(stderr, "box: %s / %s\n", title, text);
    std::fprintf(stderr, "second call returned %d\n", FatalError());
}

}  // namespace

TEST(FatalErrorDeathTest, ShowsTheBoxAndEndsWithCodeOne) {
    EXPECT_EXIT(
        {
            SetFatalErrorCommandLineQuery(WithoutCommandLine);
            FatalError();
        },
        testing::ExitedWithCode(1), "\\[Quorvane Games\\] A fatal error has occurred\\.");
}

TEST(FatalErrorDeathTest, ACallWhileTheBoxShowsReturnsFour) {
    EXPECT_EXIT(
        {
            os::SetMessageBoxHandler(ReenteringBox);
            FatalError();
        },
        testing::ExitedWithCode(1),
        "box: Quorvane Games / A fatal error has occurred\\.\nsecond call returned 4");
}

TEST(FatalErrorDeathTest, WithACommandLineNoBoxButStillEnds) {
    EXPECT_EXIT(
        {
            os::SetMessageBoxHandler(ReenteringBox);  // must not be shown
            SetFatalErrorCommandLineQuery(WithCommandLine);
            FatalError();
        },
        testing::ExitedWithCode(1), "^Quorvane Games: A fatal error has occurred\\.\n$");
}

// The HTTP transfers' progress adapters: libcurl's counts reach the caller's
// function as unsigned byte counts (a negative one as 0), its true aborts,
// and a record without a function never aborts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gameengine/online/http/httptransferprogress.h"

namespace httptransferprogress_test {
namespace {

struct Seen {
    int calls = 0;
    uint64_t now = 0;
    uint64_t total = 0;
    bool answer = false;
};

bool Record(void* user, uint64_t now, uint64_t total) {
    auto* seen = static_cast<Seen*>(user);
    ++seen->calls;
    seen->now = now;
    seen->total = total;
    return seen->answer;
}

using Adapter = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

TEST(HttpTransferProgress, CountsReachTheFunctionAndItsTrueAborts) {
    struct Case {
        const char* what;
        curl_off_t downloadTotal, downloadNow;
        bool answer;
        uint64_t total, now;
        int result;
    };
    const Case cases[] = {
        {"size not announced yet", 0, 0, false, 0, 0, 0},
        {"above 2^31", curl_off_t(3000000000LL), curl_off_t(1500000000LL), false, 3000000000ull,
         1500000000ull, 0},
        {"above 2^32", curl_off_t(5000000000LL), curl_off_t(4294967296LL), false, 5000000000ull,
         4294967296ull, 0},
        {"negative counts pass as 0", -1, -5, false, 0, 0, 0},
        {"the function asks to abort", 100, 40, true, 100, 40, 1},
    };
    const Adapter adapters[] = {&NetTransferProgress, &NetGetTransferProgress};
    for (Adapter adapter : adapters) {
        for (const Case& c : cases) {
            Seen seen;
            seen.answer = c.answer;
            NetTransferProgressRecord record{&Record, &seen};
            // The upload counts are never looked at.
            EXPECT_EQ(adapter(&record, c.downloadTotal, c.downloadNow, 77, 99), c.result) << c.what;
            EXPECT_EQ(seen.calls, 1) << c.what;
            EXPECT_EQ(seen.total, c.total) << c.what;
            EXPECT_EQ(seen.now, c.now) << c.what;
        }
        // No function (or no record): the transfer goes on.
        NetTransferProgressRecord empty;
        EXPECT_EQ(adapter(&empty, 100, 50, 0, 0), 0);
        EXPECT_EQ(adapter(nullptr, 100, 50, 0, 0), 0);
    }
}

}  // namespace
}  // namespace httptransferprogress_test

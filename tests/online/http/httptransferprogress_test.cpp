// The HTTP transfers' progress adapters: libcurl's counts (doubles) reach the
// caller's function as unsigned byte counts truncated over the whole unsigned
// range (a negative one as 0), its true aborts, and a record without a
// function never aborts.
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

using Adapter = int (*)(void*, double, double, double, double);

TEST(HttpTransferProgress, CountsReachTheFunctionAndItsTrueAborts) {
    struct Case {
        const char* what;
        double downloadTotal, downloadNow;
        bool answer;
        uint64_t total, now;
        int result;
    };
    const Case cases[] = {
        {"size not announced yet", 0, 0, false, 0, 0, 0},
        {"above 2^31", 3.0e9, 1.5e9, false, 3000000000ull, 1500000000ull, 0},
        {"above 2^32", 5.0e9, 4294967296.0, false, 5000000000ull, 4294967296ull, 0},
        {"fractions are cut off", 10.9, 2.5, false, 10, 2, 0},
        {"2^63 and above keep the full unsigned range", 18446744073709549568.0, 9223372036854775808.0, false,
         18446744073709549568ull, 9223372036854775808ull, 0},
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

// NetTransferProgress and NetGetTransferProgress.
#include "gameengine/online/http/httptransferprogress.h"

namespace {

// Turns libcurl's double byte counts into unsigned 64-bit ones and hands them to the record's
// function; both adapters go through Report, so they answer alike.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

int Report(const NetTransferProgressRecord* record, double downloadTotal, double downloadNow) {
    if (!record || !record->mpFunction) return 0;
    // The function takes received before expected, the reverse of libcurl's order.
    return record->mpFunction(record->mpUser, NetTransferCount(downloadNow), NetTransferCount(downloadTotal))
               ? 1
               : 0;
}

}  // namespace

uint64_t NetTransferCount(double count) {
    if (!(count > 0.0)) return 0;  // negative, zero or not a number
    if (count >= kTwoTo64) return UINT64_MAX;
    // The upper half is converted less 2^63 to stay inside int64_t's range: 2^63 + 2048 converts
    // 2048, then gets 2^63 added back.
    if (count >= kTwoTo63) return uint64_t(int64_t(count - kTwoTo63)) + (uint64_t(1) << 63);
    return uint64_t(int64_t(count));
}

int NetTransferProgress(void* record, double downloadTotal, double downloadNow, double, double) {
    return Report(static_cast<const NetTransferProgressRecord*>(record), downloadTotal, downloadNow);
}

int NetGetTransferProgress(void* record, double downloadTotal, double downloadNow, double, double) {
    return Report(static_cast<const NetTransferProgressRecord*>(record), downloadTotal, downloadNow);
}

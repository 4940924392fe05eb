// NetTransferProgress and NetGetTransferProgress.
#include "gameengine/online/http/httptransferprogress.h"

namespace {

int Report(const NetTransferProgressRecord* record, curl_off_t downloadTotal, curl_off_t downloadNow) {
    if (!record || !record->mpFunction) return 0;
    return record->mpFunction(record->mpUser, NetTransferCount(downloadNow), NetTransferCount(downloadTotal))
               ? 1
               : 0;
}

}  // namespace

uint64_t NetTransferCount(curl_off_t count) { return count < 0 ? 0 : uint64_t(count); }

int NetTransferProgress(void* record, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                        curl_off_t) {
    return Report(static_cast<const NetTransferProgressRecord*>(record), downloadTotal, downloadNow);
}

int NetGetTransferProgress(void* record, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                           curl_off_t) {
    return Report(static_cast<const NetTransferProgressRecord*>(record), downloadTotal, downloadNow);
}

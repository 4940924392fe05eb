// The two progress adapters of the HTTP client's transfers: libcurl's
// transfer-information callback (CURLOPT_XFERINFOFUNCTION) turned into a
// call of the caller's progress function with the bytes received so far and
// the bytes expected. Both run on the transfer's thread and touch only the
// record and the function.
#pragma once

#include <curl/curl.h>

#include <cstdint>

// (user data, bytes received so far, bytes expected); true aborts.
using HttpProgressCallback = bool (*)(void* user, uint64_t now, uint64_t total);

// The progress data handed to libcurl: the function (null: none) and its user data.
struct NetTransferProgressRecord {
    HttpProgressCallback mpFunction = nullptr;
    void* mpUser = nullptr;
};

// A libcurl count as the function sees it: a negative one (unknown) is 0.
uint64_t NetTransferCount(curl_off_t count);

// The transfer with a request body: the function is called with (user data,
// downloaded now, download total); its true answers 1, which aborts the
// transfer. The upload counts are not used. A record without a function
// answers 0.
int NetTransferProgress(void* record, curl_off_t downloadTotal, curl_off_t downloadNow,
                        curl_off_t uploadTotal, curl_off_t uploadNow);
// The GET transfer: 0 (continue) without a function; otherwise as above.
int NetGetTransferProgress(void* record, curl_off_t downloadTotal, curl_off_t downloadNow,
                           curl_off_t uploadTotal, curl_off_t uploadNow);

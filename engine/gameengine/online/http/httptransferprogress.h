// The two progress adapters of the HTTP client's transfers, in the form of
// libcurl's progress function (CURLOPT_PROGRESSFUNCTION: progress data,
// download total, downloaded now, upload total, uploaded now, all doubles;
// non-zero aborts): the caller's progress function is called with the bytes
// received so far and the bytes expected. Both run on the transfer's thread
// and touch only the record and the function.
#pragma once

#include <cstdint>

// (user data, bytes received so far, bytes expected); true aborts.
using HttpProgressCallback = bool (*)(void* user, uint64_t now, uint64_t total);

// The progress data handed to libcurl: the function (null: none) and its user data.
struct NetTransferProgressRecord {
    HttpProgressCallback mpFunction = nullptr;
    void* mpUser = nullptr;
};

// A libcurl count as the function sees it: truncated to an unsigned 64-bit
// count over the whole unsigned range (2^63 and above too); a negative or
// not-a-number count (unknown) is 0, and one beyond the range the largest.
uint64_t NetTransferCount(double count);

// The transfer with a request body: the function is called with (user data,
// downloaded now, download total); its true answers 1, which aborts the
// transfer. The upload counts are not used. A record without a function
// answers 0.
int NetTransferProgress(void* record, double downloadTotal, double downloadNow, double uploadTotal,
                        double uploadNow);
// The GET transfer: 0 (continue) without a function; otherwise as above.
int NetGetTransferProgress(void* record, double downloadTotal, double downloadNow, double uploadTotal,
                           double uploadNow);

// HttpMethod and HttpResponse: the request kinds of the HTTP client and the
// result record every transfer fills.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"

// Kinds outside 0..4 are sent as GET.
enum HttpMethod : int32_t {
    eHttpMethod_None = 0,
    eHttpMethod_Get = 1,
    eHttpMethod_Post = 2,
    eHttpMethod_Put = 3,
    eHttpMethod_Delete = 4,
};

// The kind's name ("NONE", "GET", "POST", "PUT", "DELETE"); null outside them.
// Test double's entry: the engine never calls this; tests read the method's name through it.
const char* HttpMethodName(int32_t method);

// Owned by the caller, filled by the client. Every integer field is -1 until
// a transfer reads it (and stays -1 when libcurl cannot say).
struct HttpResponse {
    // Text request: the body; download and upload: the MD5 digest on success;
    // failed upload with a status: the server's reply.
    String mBody;
    String mError;  // empty on success
    int32_t mConnectCode = -1;
    int32_t mStatus = -1;
    int32_t mNameLookupMs = -1;
    int32_t mConnectMs = -1;
    int32_t mAppConnectMs = -1;
    int32_t mPreTransferMs = -1;
    int32_t mStartTransferMs = -1;
    int32_t mTotalMs = -1;
    int32_t mRedirectMs = -1;
    int32_t mTransferBytes = -1;
    int32_t mTransferSpeed = -1;
    Map<String, String> mHeaders;
};

// The asynchronous load manager as the handle records call it. Until the
// background loader exists these calls load synchronously, through the main
// thread, so every caller already sees the behaviour it relies on.
#pragma once

#include <cstdint>

#include "gameengine/core/symbol.h"

class HandleObjectInfo;
class MetaStream;

struct AsyncLoadRequest {
    int32_t mPriority = -1;
    float mStartOffset = 0.0f;  // seconds from now
    float mDeadline = -1.0f;    // seconds from now; -1: none
    int32_t mFrames = 0;
    Symbol mCategory;
};

class AsyncLoadManager {
public:
    // The running manager; null while there is none (the records then skip
    // waiting for pending requests).
    static AsyncLoadManager* Get();

    // Loads the record (at once, for now) or, when it is loaded, refreshes
    // its use frame, keep-alive and load times. True when it is loaded.
    static bool LoadAsync(HandleObjectInfo* info, const AsyncLoadRequest& request);
    // A record needed while `reading` is read: loaded before this returns.
    static bool QueueFromStream(MetaStream* reading, HandleObjectInfo* info);
    // Finishes the record's pending request; nothing when it has none.
    static void WaitForRequest(HandleObjectInfo* info);
};

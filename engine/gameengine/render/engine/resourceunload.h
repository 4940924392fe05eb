// Two services of cloud sync around the user-data files a sync replaces or
// deletes: dropping a cached resource by name, and the progress callback a
// transfer hands to the HTTP client, which reports the whole sync's
// progress to a script function and passes a cancel request back.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/base/string.h"

// Unloads the named resource through the object cache when the cache holds
// it loaded and it may be unloaded (not locked, persistent, unowned,
// loading or used by the frame being rendered); whether that succeeded is
// not looked at. Loads and creates nothing. The name is emptied every time.
void UnloadResourceIfPossible(String&& name);

// The synchronized file systems live in this namespace too (online).
namespace SyncFs {

// Filled by the transfer before each file request; the callback only reads it.
struct TransferProgress {
    void* mpReserved = nullptr;
    String mCallbackName;       // the global script function told; empty: none
    uint64_t mBytesBefore = 0;  // the files of the sync handled before this one
    uint64_t mFileSize = 0;     // the listed size of the file this request moves
    uint64_t mTotalBytes = 0;   // every file of the sync
};

// The cloud-sync cancel flag, a byte the cloud-sync state owns: set by
// "SyncFsCancel" and when cloud sync is set up or torn down, cleared when
// a sync starts; written on the main thread, read here without a lock.
// Until the state registers it no cancel is ever requested.
void SetCancelFlag(const std::atomic<uint8_t>* flag);
bool IsCancelRequested();

// The HTTP client's progress callback: `received` of `expected` bytes of
// the current request. Queues the callback function with the sync's
// ratio (float, 0..1), the bytes done and the total (both their low 32
// bits as int) for the main thread; true asks the client to abort.
bool OnTransferProgress(TransferProgress* progress, uint64_t received, uint64_t expected);
}  // namespace SyncFs

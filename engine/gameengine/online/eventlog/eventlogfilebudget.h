// EventLogFileBudget: keeps the storage and page files of budgeted event
// storages in "<User>/" under a byte and a file-count limit. It notes the
// files an earlier run left, every file written, deletes the oldest pages
// when a new file would not fit (storage files never) and deletes files in
// the background through delete jobs collected once per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <vector>

#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "platform/os/sync.h"

class ResourceConcreteLocation;

class EventLogFileBudget {
public:
    static constexpr uint64_t kEngineMaxBytes = 0x9FFFFF;
    static constexpr uint64_t kEngineMaxFiles = 512;
    static constexpr uint32_t kLockSpinCount = 4000;

    struct FileEntry {
        String mName;
        uint64_t mSize = 0;
    };

    static void Create();
    // Waits for every pending delete, then frees the instance.
    static void Destroy();
    static EventLogFileBudget* Get();
    // Specified with no engine user named.
    static bool Exists() { return Get() != nullptr; }

    // The start-up scan: notes the storage files of each prefix and their
    // pages, deletes pages no storage claims and the prefix's ".tmpevent" leftovers.
    void Initialize(uint64_t maxBytes, uint64_t maxFiles, const std::vector<String>& prefixes);
    bool IsInitialized() const { return mbInitialized; }
    // Once per frame: finished deletes collected, never waiting.
    void Update();
    // True when a file of that size may be written now, deleting the oldest pages to make room.
    bool MakeRoom(int32_t bytes);
    void NoteFile(const String& name, uint64_t size);
    void DeleteFileAsync(const String& name);
    void CollectDeletes(bool wait);

    // Whether the budget acts (the event-logging preference; tests may force it).
    static bool IsOn();
    // Test double's entry: the engine never calls this; tests inject a forced on or off.
    static void SetOnOverride(int32_t on);  // -1: the preference, 0 off, 1 on

    static bool GetUserLocation(Ptr<ResourceConcreteLocation>& out);
    static bool GetTempLocation(Ptr<ResourceConcreteLocation>& out);

    // Test double's entry: the engine never calls this; tests read the budget's state through it.
    uint64_t GetTotalBytes();
    // Test double's entry: the engine never calls this; tests read the budget's state through it.
    std::vector<FileEntry> GetFiles();
    // Test double's entry: the engine never calls this; tests read the budget's state through it.
    int32_t GetPendingDeleteCount();

private:
    EventLogFileBudget() = default;
    ~EventLogFileBudget();
    bool FitsLocked(uint64_t bytes) const;
    void CollectLocked(bool wait);

    bool mbInitialized = false;
    uint64_t mMaxBytes = 0;
    uint64_t mMaxFiles = 0;
    uint64_t mTotalBytes = 0;
    std::list<FileEntry> mFiles;
    std::deque<JobHandleBase> mPendingDeletes;
    os::CriticalSection mLock{kLockSpinCount};
};

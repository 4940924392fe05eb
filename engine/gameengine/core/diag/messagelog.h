// MessageLog: the process-wide log of formatted messages, one per key.
#pragma once

#include <cstdint>
#include <set>

#include "gameengine/core/text/symbol.h"
#include "platform/os/sync.h"

class MessageLog {
public:
    struct Entry {
        Entry* mOlder;
        Entry* mNewer;
        uint64_t mKey;
        int32_t mKind;
        const char* mText;  // the bytes stored behind the entry, NUL-terminated
        uint32_t mLength;
    };

    // What a caller reports. A key of 0 is derived from the text (its
    // case-sensitive CRC-64); a length of 0 measures the text.
    struct Message {
        uint64_t mKey = 0;
        int32_t mKind = 0;
        const char* mText = nullptr;
        uint32_t mLength = 0;
    };

    static constexpr uint32_t kMaxFormattedLength = 2047;

    // Engine initialisation and every engine shutdown; no other thread may
    // report meanwhile.
    static void Create();
    static void Destroy();
    static MessageLog* Get();

    // Formats at most 2047 characters (longer text is cut) and adds the text
    // under the key (null or an empty symbol: derived from the text).
    static void Printf(int32_t kind, const Symbol* key, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Records the message unless its key was recorded or suppressed already.
    // Without a log, nothing happens.
    static void Add(const Message& message);

    // Test double's entry: the engine never calls this; tests read the recorded entries.
    int32_t GetCount() const;
    // Oldest first; follow mNewer. Only valid while nothing reports.
    // Test double's entry: the engine never calls this; tests read the recorded entries.
    const Entry* GetOldest() const { return mOldest; }

private:
    MessageLog() = default;
    ~MessageLog();
    void AddLocked(uint64_t key, int32_t kind, const char* text, uint32_t length);

    mutable os::CriticalSection mLock{4000};
    int32_t mCount = 0;
    Entry* mOldest = nullptr;
    Entry* mNewest = nullptr;
    // Keys never to record; kept empty in this engine.
    std::set<uint64_t> mSuppressed;
};

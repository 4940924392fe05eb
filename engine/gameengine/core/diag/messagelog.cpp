// MessageLog: entries in one list under one lock, each allocated with its text.
#include "gameengine/core/diag/messagelog.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/stringutil.h"
#include "platform/os/sync.h"

namespace {

// Keeps reported messages in a doubly linked list, oldest to newest, and drops any whose key is
// already there. Printf formats into a stack buffer and goes through Add, which settles length and
// key before taking the lock that AddLocked relies on.
constinit std::atomic<MessageLog*> sLog{nullptr};

// The text sits behind the fixed part of its entry, 32-byte aligned as a whole.
constexpr size_t kEntryAlignment = 32;

}  // namespace

MessageLog::~MessageLog() {
    for (Entry* e = mOldest; e;) {
        // The link is read before the block is freed, since it lives inside that block.
        Entry* next = e->mNewer;
        Memory::Free(e);
        e = next;
    }
}

void MessageLog::Create() {
    if (sLog.load(std::memory_order_acquire)) return;
    sLog.store(new MessageLog, std::memory_order_release);
}

// The pointer is cleared before the deletion, so Get already returns null while the entries are
// being freed.
void MessageLog::Destroy() { delete sLog.exchange(nullptr, std::memory_order_acq_rel); }

MessageLog* MessageLog::Get() { return sLog.load(std::memory_order_acquire); }

void MessageLog::Printf(int32_t kind, const Symbol* key, const char* format, ...) {
    if (!Get() || !format) return;
    char buffer[kMaxFormattedLength + 1];
    va_list args;
    va_start(args, format);
    const size_t length = FormatStringBoundedV(buffer, sizeof(buffer), format, args);
    va_end(args);
    Message message;
    message.mKey = key ? key->GetCRC() : 0;
    message.mKind = kind;
    message.mText = buffer;
    message.mLength = uint32_t(length);
    Add(message);
}

void MessageLog::Add(const Message& message) {
    MessageLog* log = Get();
    if (!log || !message.mText) return;
    const uint32_t length = message.mLength ? message.mLength : uint32_t(std::strlen(message.mText));
    // Without a key, equal texts get equal keys, so a repeated text is recorded once. With an
    // explicit key, a different text under the same key is dropped too.
    const uint64_t key = message.mKey ? message.mKey : ComputeCRC64(0, message.mText, length);
    os::ScopedLock guard(log->mLock);
    log->AddLocked(key, message.mKind, message.mText, length);
}

void MessageLog::AddLocked(uint64_t key, int32_t kind, const char* text, uint32_t length) {
    if (mSuppressed.count(key)) return;
    for (const Entry* e = mOldest; e; e = e->mNewer)
        if (e->mKey == key) return;

    // One block holds the entry, the text and its terminator, so a single Free releases them all;
    // a three-character text needs sizeof(Entry) + 4 bytes.
    void* block = Memory::Alloc(sizeof(Entry) + size_t(length) + 1, kEntryAlignment);
    if (!block) return;
    char* stored = static_cast<char*>(block) + sizeof(Entry);
    std::memcpy(stored, text, length);
    stored[length] = '\0';
    Entry* entry = new (block) Entry{mNewest, nullptr, key, kind, stored, length};
    // An empty list has no newest entry, so the first one also becomes the oldest.
    if (mNewest)
        mNewest->mNewer = entry;
    else
        mOldest = entry;
    mNewest = entry;
    ++mCount;
}

int32_t MessageLog::GetCount() const {
    os::ScopedLock guard(mLock);
    return mCount;
}

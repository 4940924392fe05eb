// Audio message queues: triple-buffered byte queues between the game and the
// audio thread, their dispatchers, and the spin wait of their senders.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "gameengine/core/text/symbol.h"
#include "platform/os/sync.h"

class SyncEvent;

// One contiguous byte area, allocated once and never grown.
struct AudioMessageBuffer {
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    uint64_t used = 0;

    // Specified with no engine user named.
    void Clear() { used = 0; }
    bool IsEmpty() const { return used == 0; }
    bool Append(const void* bytes, uint64_t size);
};

// Messages are {8-byte key, 8-byte payload size, payload}, packed without
// padding. One writer thread fills the write buffer lock-free; other threads
// write into the side buffer under the lock; the reader takes what the
// writer published by one atomic pointer.
class AudioMessageQueue {
public:
    static constexpr uint64_t kHeaderBytes = 16;

    AudioMessageQueue(uint64_t capacity, bool sideEnabled);
    ~AudioMessageQueue();
    AudioMessageQueue(const AudioMessageQueue&) = delete;
    AudioMessageQueue& operator=(const AudioMessageQueue&) = delete;

    AudioMessageBuffer* GetWriteBuffer() { return mWrite; }
    AudioMessageBuffer* LockSideBuffer();
    void UnlockSideBuffer();

    // False, with nothing written, when the message does not fit. Inline, so
    // a record of known size is copied without a call.
    static bool Push(AudioMessageBuffer* buffer, Symbol key, const void* payload, uint64_t size) {
        if (buffer->used + kHeaderBytes + size > buffer->capacity) return false;
        uint8_t* at = buffer->data + buffer->used;
        const uint64_t header[2] = {key.GetCRC(), size};
        __builtin_memcpy(at, header, kHeaderBytes);
        if (size) __builtin_memcpy(at + kHeaderBytes, payload, size);
        buffer->used += kHeaderBytes + size;
        return true;
    }
    static bool PushKey(AudioMessageBuffer* buffer, Symbol key) { return Push(buffer, key, nullptr, 0); }

    // Writer thread only. False when the reader has not taken the last batch.
    bool Publish();
    bool IsPublishedSlotFree() const { return mPublished.load(std::memory_order_acquire) == nullptr; }
    // Reader thread only: the published buffer, or null.
    AudioMessageBuffer* SwapForReading();
    // Steps to the next message: its key, and the cursor set to its payload.
    // Specified with no engine user named.
    static bool ForEach(const AudioMessageBuffer* buffer, Symbol* key, const uint8_t** cursor);
    // Publishes the write buffer, wakes the reader and waits until it took it.
    void Flush(SyncEvent& wake);


private:
    AudioMessageBuffer* mWrite;
    AudioMessageBuffer* mRead;
    AudioMessageBuffer* mSpare;
    AudioMessageBuffer* mSide;
    std::atomic<AudioMessageBuffer*> mPublished{nullptr};
    AudioMessageBuffer mBuffers[4];
    bool mSideEnabled;
    os::CriticalSection mLock{4000};
};

// Key to handler; the owner is passed to every handler with the payload.
class AudioMessageDispatcher {
public:
    using Handler = void (*)(void* owner, const uint8_t* payload);
    struct Entry {
        const Symbol* key;
        Handler handler;
    };

    void SetOwner(void* owner) { mpOwner = owner; }
    // A key met twice keeps the later handler.
    void Fill(const Entry* entries, int count);
    Handler Find(Symbol key) const;
    // Find with the last key remembered: a batch often carries one kind of message in a row.
    Handler FindCached(Symbol key) const {
        if (key.GetCRC() != mLastKey || !mLastHandler) {
            mLastHandler = Find(key);
            mLastKey = key.GetCRC();
        }
        return mLastHandler;
    }
    void* GetOwner() const { return mpOwner; }

private:
    std::map<uint64_t, Handler> mHandlers;
    void* mpOwner = nullptr;
    mutable uint64_t mLastKey = 0;
    mutable Handler mLastHandler = nullptr;
};

// Takes a published buffer and runs the handler of each message in order; a
// key without a handler drops the rest of the buffer.
void DispatchAudioMessages(AudioMessageQueue& queue, const AudioMessageDispatcher& dispatcher);

// The senders' wait: pause, then yield, then sleep 0 ms, then 1 ms per step.
void AudioSpinWait(int& step);

// The reply cell of a synchronous request: the address of the result, set to
// null by the handler once the result is written.
using AudioReplyCell = std::atomic<void*>;

// The handler side: writes the result through the cell and releases it.
template <class T>
void AudioReply(const uint8_t* payload, const T& value) {
    AudioReplyCell* cell = nullptr;
    __builtin_memcpy(&cell, payload, sizeof cell);
    if (!cell) return;
    *static_cast<T*>(cell->load(std::memory_order_acquire)) = value;
    cell->exchange(nullptr, std::memory_order_acq_rel);
}

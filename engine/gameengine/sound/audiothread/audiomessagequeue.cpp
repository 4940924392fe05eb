// Audio message queues: push, publish, swap, walk, flush and dispatch.
#include "gameengine/sound/audiothread/audiomessagequeue.h"

#include <cstring>
#include <new>

#include "gameengine/core/jobs/threadsync.h"
#include "platform/os/thread.h"

bool AudioMessageBuffer::Append(const void* bytes, uint64_t size) {
    // An exact fit is accepted: with 48 of 64 bytes used, 16 more go in and 17 are refused with
    // nothing written.
    if (used + size > capacity) return false;
    if (size) std::memcpy(data + used, bytes, size);
    used += size;
    return true;
}

AudioMessageQueue::AudioMessageQueue(uint64_t capacity, bool sideEnabled) : mSideEnabled(sideEnabled) {
    for (int i = 0; i < 4; ++i) {
        // Without a side buffer the fourth area has capacity 0, so a push into it returns false
        // instead of writing through null.
        const bool withStorage = i < 3 || sideEnabled;
        mBuffers[i].capacity = withStorage ? capacity : 0;
        mBuffers[i].data = withStorage ? new uint8_t[capacity] : nullptr;
    }
    mWrite = &mBuffers[0];
    mRead = &mBuffers[1];
    mSpare = &mBuffers[2];
    mSide = &mBuffers[3];
}

AudioMessageQueue::~AudioMessageQueue() {
    // Freed through the array, since the role pointers have been swapped around in use.
    for (AudioMessageBuffer& b : mBuffers)
        delete[] b.data;
}

// Returns with the lock held. The caller must call UnlockSideBuffer and drop the pointer then,
// because Publish may swap the buffer away.
AudioMessageBuffer* AudioMessageQueue::LockSideBuffer() {
    mLock.Enter();
    return mSide;
}

void AudioMessageQueue::UnlockSideBuffer() { mLock.Leave(); }

bool AudioMessageQueue::Publish() {
    // Until the reader empties the slot, mSpare is the batch it has yet to take, so the writer
    // must not touch it.
    if (mPublished.load(std::memory_order_acquire) != nullptr) return false;
    if (mWrite->used != 0) {
        AudioMessageBuffer* full = mWrite;
        mWrite = mSpare;
        // mSpare must hold the full buffer before the exchange makes it visible, since the reader
        // swaps with mSpare as soon as it sees the slot filled.
        mSpare = full;
        mPublished.exchange(full, std::memory_order_acq_rel);
        mWrite->used = 0;
    }
    if (mSideEnabled) {
        os::ScopedLock hold(mLock);
        // mWrite is empty here, so the side buffer starts the next batch: with 40 bytes written
        // and 24 on the side, this call publishes the 40 and the 24 wait for the next one. Callers
        // must fetch GetWriteBuffer again after Publish.
        if (mSide->used != 0) std::swap(mWrite, mSide);
    }
    return true;
}

AudioMessageBuffer* AudioMessageQueue::SwapForReading() {
    if (mPublished.load(std::memory_order_acquire) == nullptr) return nullptr;
    // The swap comes before the slot is cleared, because a null slot lets the writer reuse mSpare
    // at once.
    std::swap(mRead, mSpare);
    mPublished.exchange(nullptr, std::memory_order_acq_rel);
    return mRead;
}

bool AudioMessageQueue::ForEach(const AudioMessageBuffer* buffer, Symbol* key, const uint8_t** cursor) {
    uint64_t at = 0;
    if (*cursor) {
        // The cursor sits on a payload: step over it to the next header.
        const uint64_t payload = uint64_t(*cursor - buffer->data);
        uint64_t size = 0;
        // The size field is the 8 bytes before the payload. A first payload of 4 bytes sits at 16,
        // so the next header is at 20.
        std::memcpy(&size, buffer->data + payload - 8, 8);
        at = payload + size;
    }
    if (at + kHeaderBytes > buffer->used) return false;
    uint64_t k = 0, size = 0;
    std::memcpy(&k, buffer->data + at, 8);
    std::memcpy(&size, buffer->data + at + 8, 8);
    if (size > buffer->used - at - kHeaderBytes) return false;
    key->SetCRC(k);
    *cursor = buffer->data + at + kHeaderBytes;
    return true;
}

void AudioMessageQueue::Flush(SyncEvent& wake) {
    int step = 0;
    while (!IsPublishedSlotFree())
        AudioSpinWait(step);
    // This sends only the write buffer; side messages are left for a later batch. If nothing was
    // written the slot stays free and the second wait ends at once.
    Publish();
    wake.Set();
    step = 0;
    while (!IsPublishedSlotFree())
        AudioSpinWait(step);
}

void AudioMessageDispatcher::Fill(const Entry* entries, int count) {
    for (int i = 0; i < count; ++i)
        mHandlers[entries[i].key->GetCRC()] = entries[i].handler;
    // The remembered handler may just have been replaced, so it is forgotten.
    mLastKey = 0;
    mLastHandler = nullptr;
}

AudioMessageDispatcher::Handler AudioMessageDispatcher::Find(Symbol key) const {
    auto it = mHandlers.find(key.GetCRC());
    return it == mHandlers.end() ? nullptr : it->second;
}

void DispatchAudioMessages(AudioMessageQueue& queue, const AudioMessageDispatcher& dispatcher) {
    AudioMessageBuffer* buffer = queue.SwapForReading();
    if (!buffer) return;
    const uint8_t* data = buffer->data;
    const uint64_t used = buffer->used;
    void* owner = dispatcher.GetOwner();
    for (uint64_t at = 0; at + AudioMessageQueue::kHeaderBytes <= used;) {
        uint64_t header[2];
        std::memcpy(header, data + at, AudioMessageQueue::kHeaderBytes);
        at += AudioMessageQueue::kHeaderBytes;
        if (header[1] > used - at) return;
        AudioMessageDispatcher::Handler handler = dispatcher.FindCached(Symbol(header[0]));
        if (!handler) return;
        // The payload lies unaligned in the read buffer, which goes back to the writer after the
        // next swap, so a handler must copy what it keeps.
        handler(owner, data + at);
        at += header[1];
    }
}

// The caller owns the step and sets it to 0 for each new wait, as Flush does; otherwise a second
// wait would begin with the 1 ms sleeps.
void AudioSpinWait(int& step) {
    if (step < 1000)
        __builtin_ia32_pause();
    else if (step < 1010)
        os::YieldThread();
    else if (step < 1020)
        os::SleepMs(0);
    else
        os::SleepMs(1);
    ++step;
}

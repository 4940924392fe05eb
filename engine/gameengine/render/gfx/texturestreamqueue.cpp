// TextureStreamQueue and the streaming calls of the frame layer.
#include "gameengine/render/gfx/texturestreamqueue.h"

#include <atomic>
#include <vector>

#include "gameengine/render/gfx/k7texture.h"
#include "platform/os/sync.h"
#include "platform/os/time.h"

namespace {

// The release store and acquire load make a table filled in before SetHooks visible to a thread
// that reads the pointer. The table must outlive its installation.
std::atomic<const K7TextureStreaming::Hooks*> gHooks{nullptr};
// Starts at 1 while mServicedFrame starts at 0, so the first frame does not count as serviced.
std::atomic<uint32_t> gStreamFrame{1};

struct Entry {
    K7Texture* mpTexture;
    float mPriority;
};

// The lock guards both the entries and the serviced frame.
struct Queue {
    os::CriticalSection mLock{4000};
    std::vector<Entry> mEntries;
    uint32_t mServicedFrame = 0;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Queue& TheQueue() {
    static Queue sQueue;
    return sQueue;
}

const K7TextureStreaming::Hooks* Hooks() { return gHooks.load(std::memory_order_acquire); }

}  // namespace

void K7TextureStreaming::SetHooks(const Hooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

// A null texture counts as resident here, and as not busy in IsBusy, so callers don't wait for it.
// Each hook is optional: an empty one falls back to the texture's own call. The leading :: is
// needed since plain Hooks names the nested struct here.
bool K7TextureStreaming::IsFullyResident(K7Texture* t) {
    if (const Hooks* h = ::Hooks(); h && h->mpIsFullyResident) return h->mpIsFullyResident(t);
    return !t || t->IsFullyStreamed();
}

bool K7TextureStreaming::IsBusy(K7Texture* t) {
    const Hooks* h = ::Hooks();
    if (h && h->mpIsBusy) return h->mpIsBusy(t);
    return t && t->IsStreamBusy();
}

bool K7TextureStreaming::StreamAtPriority(K7Texture* t, float priority) {
    const Hooks* h = ::Hooks();
    if (h && h->mpStreamAtPriority) return h->mpStreamAtPriority(t, priority);
    return !t || t->RequestMipLevels(priority);
}

// Without a hook the answer is true whatever the texture's call did, also for null.
bool K7TextureStreaming::StreamCompletely(K7Texture* t) {
    const Hooks* h = ::Hooks();
    if (h && h->mpStreamCompletely) return h->mpStreamCompletely(t);
    if (t) t->StreamAllNow();
    return true;
}

bool K7TextureStreaming::Finish(K7Texture* t) {
    const Hooks* h = ::Hooks();
    if (h && h->mpFinish) return h->mpFinish(t);
    if (t) t->WaitForStreaming();
    return true;
}

bool K7TextureStreaming::CreateGradient(K7Texture* t, const float start[4], const float end[4],
                                        int32_t steps) {
    const Hooks* h = ::Hooks();
    if (h && h->mpCreateGradient) return h->mpCreateGradient(t, start, end, steps);
    return !t || t->CreateGradient(Color{start[0], start[1], start[2], start[3]},
                                   Color{end[0], end[1], end[2], end[3]}, steps);
}

uint32_t K7TextureStreaming::GetStreamFrame() { return gStreamFrame.load(std::memory_order_acquire); }
void K7TextureStreaming::AdvanceStreamFrame() { gStreamFrame.fetch_add(1, std::memory_order_acq_rel); }

// Touching the queue constructs it now rather than at the first Push.
void TextureStreamQueue::Init() { (void)TheQueue(); }

// Duplicates are kept: a texture pushed twice has two entries and a queued count of 2, and each
// entry that leaves lowers the count by one.
void TextureStreamQueue::Push(K7Texture* texture, float priority) {
    if (!texture) return;
    Queue& q = TheQueue();
    os::ScopedLock lock(q.mLock);
    // Grow by half, at least to what is needed.
    if (q.mEntries.size() == q.mEntries.capacity()) q.mEntries.reserve(q.mEntries.size() * 3 / 2 + 1);
    q.mEntries.push_back({texture, priority});
    texture->mStreamQueuedCount.fetch_add(1, std::memory_order_relaxed);
}

void TextureStreamQueue::Remove(K7Texture* texture) {
    // The count lets a texture with nothing queued return without taking the lock.
    if (!texture || texture->mStreamQueuedCount.load(std::memory_order_relaxed) <= 0) return;
    Queue& q = TheQueue();
    os::ScopedLock lock(q.mLock);
    size_t kept = 0;
    for (const Entry& e : q.mEntries) {
        if (e.mpTexture == texture) {
            texture->mStreamQueuedCount.fetch_sub(1, std::memory_order_relaxed);
            continue;
        }
        // Compacts in place: kept never passes the entry being read, so nothing unread is
        // overwritten.
        q.mEntries[kept++] = e;
    }
    q.mEntries.resize(kept);
}

void TextureStreamQueue::Clear() {
    Queue& q = TheQueue();
    os::ScopedLock lock(q.mLock);
    for (const Entry& e : q.mEntries)
        if (e.mpTexture) e.mpTexture->mStreamQueuedCount.fetch_sub(1, std::memory_order_relaxed);
    q.mEntries.clear();
}

// Does not check for an earlier run in the same frame; callers ask ServicedThisFrame for that.
void TextureStreamQueue::Service() {
    Queue& q = TheQueue();
    const uint32_t frame = K7TextureStreaming::GetStreamFrame();
    os::ScopedLock lock(q.mLock);
    // Stamped before any work, so a pass over an empty queue or one that runs out of time still
    // counts as this frame's service.
    q.mServicedFrame = frame;
    // The clock starts once the lock is held, so waiting for it does not use up the budget.
    const int64_t start = os::QueryPerformanceCounter();
    const double perCount = 1.0 / double(os::QueryPerformanceFrequency());
    // Walking from the back means each finished entry is the last one and can be cut off without
    // moving others.
    for (size_t i = q.mEntries.size(); i-- > 0;) {
        K7Texture* t = q.mEntries[i].mpTexture;
        // Time is tested before each entry, not during one, so a slow request can run past the
        // limit. Once time is up, the older entries are only stamped.
        if (double(os::QueryPerformanceCounter() - start) * perCount < kServiceSeconds) {
            if (t) {
                t->mStreamQueuedCount.fetch_sub(1, std::memory_order_relaxed);
                K7TextureStreaming::StreamAtPriority(t, q.mEntries[i].mPriority);
                t->mStreamRequestFrame = frame;
            }
            // The entry goes whatever StreamAtPriority returned; a texture that needs more must be
            // pushed again. Null entries are dropped too.
            q.mEntries.resize(i);
        } else if (t) {
            // Out of time: what is left stays queued, stamped as asked for now.
            t->mStreamRequestFrame = frame;
        }
    }
}

bool TextureStreamQueue::ServicedThisFrame() {
    Queue& q = TheQueue();
    os::ScopedLock lock(q.mLock);
    // Compares for equality, so advancing the stream frame is enough to make this false again.
    return q.mServicedFrame == K7TextureStreaming::GetStreamFrame();
}

int32_t TextureStreamQueue::GetCount() {
    Queue& q = TheQueue();
    os::ScopedLock lock(q.mLock);
    return int32_t(q.mEntries.size());
}

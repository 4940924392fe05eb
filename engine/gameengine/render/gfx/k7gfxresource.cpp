// K7GFXResource and K7GFXResourceManager: counting, the two lists and the
// deferred release.
#include "gameengine/render/gfx/k7gfxresource.h"

#include "gameengine/render/gfx/k7gfxbufferpool.h"

namespace {

// Counts references to GPU resources and deletes them late. A resource links itself into the live
// list when built, and the drop of its last reference moves it to the release list under the
// manager lock. ReleaseDeferred later takes that list, deletes what recorded frames and the GPU
// have passed, and puts the rest back. A creation job holds a reference of its own, so its
// resource outlives the job. Without a manager, before Initialize or late in Shutdown, the last
// reference deletes the resource at once.
std::atomic<K7GFXResourceManager*> gManager{nullptr};

// A failed exchange reloads `seen`, so the loop ends once the value is stored or another thread
// stored one at least as high. With 5 in the field, raising to 8 stores 8 and returns 5; raising
// to 3 changes nothing and also returns 5.
uint32_t RaiseTo(std::atomic<uint32_t>& field, uint32_t value) {
    uint32_t seen = field.load(std::memory_order_relaxed);
    while (value > seen && !field.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
    return seen;
}

}  // namespace

K7GFXResource::K7GFXResource() {
    if (K7GFXResourceManager* m = K7GFXResourceManager::Get()) m->Link(this, eList_Live);
}

K7GFXResource::~K7GFXResource() {
    if (mManagerList != eList_None)
        if (K7GFXResourceManager* m = K7GFXResourceManager::Get()) m->Unlink(this);
}

int32_t K7GFXResource::ModifyRefCount(int32_t delta) {
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count != 0) return count;
    // Runs before the lock is taken, so an override does not hold the manager lock on this
    // thread's behalf.
    OnLastReference(delta);
    K7GFXResourceManager* m = K7GFXResourceManager::Get();
    if (!m) {
        delete this;
        return 0;
    }
    os::ScopedLock lock(m->mLock);
    // A resource already waiting can be referenced and dropped again; adding its node a second
    // time would corrupt the list.
    if (mManagerList == eList_Release) return 0;
    if (mManagerList != eList_None) m->mLists[mManagerList].Remove(this);
    mManagerList = eList_Release;
    m->mLists[eList_Release].AddTail(this);
    return 0;
}

uint32_t K7GFXResource::MarkUsedInFrame(K7GFXResource* resource, uint32_t frame) {
    return resource ? RaiseTo(resource->mLastUsedFrame, frame) : 0;
}

uint32_t K7GFXResource::RaiseGpuFrame(K7GFXResource* resource, uint32_t gpuFrame) {
    return resource ? RaiseTo(resource->mGpuFrame, gpuFrame) : 0;
}

void PtrModifyRefCount(K7GFXResource* resource, int delta) { resource->ModifyRefCount(delta); }

Job* K7GFXResource::OnCreationJobDone(void* owner, int32_t) {
    auto* o = static_cast<K7GFXResourceJobOwner*>(owner);
    // Read before Release, and the reference is dropped last: the owner is embedded in the
    // resource, so that drop may be what ends them both.
    K7GFXResource* resource = o->GetResource();
    o->Release();
    // One word: a reader that sees no job outstanding sees this job's outcome with it.
    const int32_t result = o->GetResult();
    const int32_t failed = result != eJobResult_Ok && result != eJobResult_Pending ? 1 : 0;
    int32_t word = o->mAttention.load(std::memory_order_relaxed);
    // Takes one job off the count and replaces the failure bit. With two jobs outstanding the word
    // is 4; a failure makes it 3, and a success after that makes it 0.
    while (!o->mAttention.compare_exchange_weak(word, ((word - 2) & ~1) | failed, std::memory_order_acq_rel)) {
    }
    if (resource) resource->ModifyRefCount(-1);
    return nullptr;
}

void K7GFXResourceJobOwner::SetCreationJob(const JobHandleBase& handle) {
    if (handle.IsEmpty()) return;
    // The reference and the count go up before SetPending, because the callback that takes both
    // back may run as soon as the job is pending.
    if (mpResource) mpResource->ModifyRefCount(1);
    mAttention.fetch_add(2, std::memory_order_acq_rel);
    SetPending(handle, &K7GFXResource::OnCreationJobDone);
}

void K7GFXResourceManager::Link(K7GFXResource* resource, int32_t list) {
    os::ScopedLock lock(mLock);
    resource->mManagerList = list;
    mLists[list].AddTail(resource);
}

void K7GFXResourceManager::Unlink(K7GFXResource* resource) {
    os::ScopedLock lock(mLock);
    if (resource->mManagerList == K7GFXResource::eList_None) return;
    mLists[resource->mManagerList].Remove(resource);
    resource->mManagerList = K7GFXResource::eList_None;
}

int32_t K7GFXResourceManager::GetCount(int32_t list) {
    if (list < 0 || list > 1) return 0;
    os::ScopedLock lock(mLock);
    return mLists[list].GetCount();
}

void K7GFXResourceManager::Initialize() {
    if (gManager.load(std::memory_order_acquire)) return;
    gManager.store(new K7GFXResourceManager, std::memory_order_release);
    K7GFXBufferPool::Create();
}

K7GFXResourceManager* K7GFXResourceManager::Get() { return gManager.load(std::memory_order_acquire); }

void K7GFXResourceManager::ReleaseDeferred(uint32_t releaseFrame, uint32_t completedGpuFrame) {
    K7GFXResourceManager* m = Get();
    if (!m) return;
    List survivors;
    for (;;) {
        List taken;
        {
            os::ScopedLock lock(m->mLock);
            std::swap(taken, m->mLists[K7GFXResource::eList_Release]);
            // Taken nodes are in no list until they are deleted or linked back.
            for (K7GFXResource* r = taken.GetHead(); r; r = List::Next(r))
                r->mManagerList = K7GFXResource::eList_None;
        }
        int32_t deleted = 0;
        while (K7GFXResource* r = taken.GetHead()) {
            if (deleted > kDeletionsPerWalk) break;
            taken.Remove(r);
            // Both tests are strict: a resource last used in GPU frame 7 may go once frame 7 is
            // completed.
            if (r->GetGpuFrame() > completedGpuFrame || r->GetLastUsedFrame() > releaseFrame) {
                survivors.AddTail(r);
                continue;
            }
            delete r;
            ++deleted;
        }
        // The rest of an interrupted walk waits for the next call.
        while (K7GFXResource* r = taken.GetHead()) {
            taken.Remove(r);
            survivors.AddTail(r);
        }
        // Destructors may have released further resources.
        if (deleted == 0) break;
    }
    os::ScopedLock lock(m->mLock);
    List& waiting = m->mLists[K7GFXResource::eList_Release];
    while (K7GFXResource* r = survivors.GetHead()) {
        survivors.Remove(r);
        r->mManagerList = K7GFXResource::eList_Release;
        waiting.AddTail(r);
    }
}

void K7GFXResourceManager::Shutdown() {
    K7GFXResourceManager* m = Get();
    if (!m) return;
    // The pool goes first, while the manager still exists, so that resources it lets go of land in
    // the release list emptied below.
    K7GFXBufferPool::Destroy();
    List waiting;
    {
        os::ScopedLock lock(m->mLock);
        std::swap(waiting, m->mLists[K7GFXResource::eList_Release]);
        for (K7GFXResource* r = waiting.GetHead(); r; r = List::Next(r))
            r->mManagerList = K7GFXResource::eList_None;
    }
    while (K7GFXResource* r = waiting.GetHead()) {
        waiting.Remove(r);
        delete r;
    }
    {
        os::ScopedLock lock(m->mLock);
        // Destructors above may have released more; they go too.
        List& again = m->mLists[K7GFXResource::eList_Release];
        while (K7GFXResource* r = again.GetHead()) {
            again.Remove(r);
            r->mManagerList = K7GFXResource::eList_None;
            waiting.AddTail(r);
        }
        List& live = m->mLists[K7GFXResource::eList_Live];
        while (K7GFXResource* r = live.GetHead()) {
            live.Remove(r);
            r->mManagerList = K7GFXResource::eList_None;
        }
    }
    // From here on a last reference finds no manager and deletes at once, so the destructors run
    // below cannot add to a list that is about to vanish.
    gManager.store(nullptr, std::memory_order_release);
    while (K7GFXResource* r = waiting.GetHead()) {
        waiting.Remove(r);
        delete r;
    }
    delete m;
}

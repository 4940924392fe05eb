// The plain and shared-block counted-pointer forms.

#include "gameengine/render/gfx/renderrefcounts.h"

#include <cstring>

namespace {
// Implements two reference counts that free their object when a change leaves them at 0. The
// shared block's count is atomic, the plain object's is not. This counter follows the shared
// blocks alive: Create raises it and the destructor lowers it.
std::atomic<int32_t> gLiveSharedBlocks{0};
}

void PlainCountedObject::ModifyRefCount(int32_t delta) {
    mRefCount += delta;
    // The object may be gone after this line, so nothing may touch a member below it.
    if (mRefCount == 0) delete this;
}

// The count starts at 0, so the caller must take a reference for the block ever to be freed
// through PtrModifyRefCount.
SharedBlockRecord* SharedBlockRecord::Create(size_t firstBytes, size_t secondBytes) {
    auto* record = new SharedBlockRecord();
    if (firstBytes) {
        record->mpFirst = new uint8_t[firstBytes];
        std::memset(record->mpFirst, 0, firstBytes);
    }
    if (secondBytes) {
        record->mpSecond = new uint8_t[secondBytes];
        std::memset(record->mpSecond, 0, secondBytes);
    }
    record->mFirstBytes = firstBytes;
    record->mSecondBytes = secondBytes;
    gLiveSharedBlocks.fetch_add(1, std::memory_order_relaxed);
    return record;
}

int32_t SharedBlockRecord::GetLiveCount() { return gLiveSharedBlocks.load(std::memory_order_relaxed); }

SharedBlockRecord::~SharedBlockRecord() {
    delete[] mpFirst;
    delete[] mpSecond;
    gLiveSharedBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void PtrModifyRefCount(SharedBlockRecord* record, int delta) {
    // fetch_add returns the count before the change, so adding delta gives the new one: 1 + (-1) =
    // 0 deletes. Testing that result rather than reloading the count lets just one thread see the
    // drop to 0. Acquire-release order makes the other holders' earlier writes visible before the
    // buffers are freed.
    if (record->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete record;
}

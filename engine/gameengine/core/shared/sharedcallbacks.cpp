// Trivial shared functions and the small list holder.
#include "gameengine/core/shared/sharedcallbacks.h"

#include <cstring>

#include "gameengine/core/base/memory.h"

// Stateless callbacks with fixed results, two record-zeroing helpers that pass null through, and a
// holder that owns its list header and items but not the owner data.
int ReturnZero() { return 0; }
bool ReturnOne() { return true; }
void* ReturnArgument(void* argument) { return argument; }
void DoNothing(void*) {}
void EmptyCallback2(void*, void*) {}
void EmptyCallback0() {}

void* ZeroInit56(void* record) { return record ? std::memset(record, 0, 56) : record; }
void* ZeroInit48(void* record) { return record ? std::memset(record, 0, 48) : record; }

SmallListHolder::SmallListHolder(void* ownerData)
    : mOwnerData(ownerData), mHeader(static_cast<Header*>(Memory::Alloc(sizeof(Header), 16))) {
    if (mHeader) *mHeader = Header{0, nullptr};
}

SmallListHolder::~SmallListHolder() {
    // The header is null when its allocation failed.
    if (!mHeader) return;
    mHeader->mCount = 0;
    // Items go first, as their pointer lives in the header.
    Memory::Free(mHeader->mItems);
    Memory::Free(mHeader);
}

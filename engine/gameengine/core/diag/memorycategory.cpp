// Memory categories: the per-thread stack of categories.
#include "gameengine/core/diag/memorycategory.h"

namespace {

// Keeps a fixed-size stack of categories per thread, so scopes need no lock but must end on the
// thread that began them, in reverse order.
constexpr Symbol kDefaultCategory("Default");

struct CategoryStack {
    Symbol mEntries[MemoryCategoryScope::kMaxDepth];
    int mCount = 0;
};
thread_local CategoryStack tStack;

}  // namespace

MemoryCategoryScope::MemoryCategoryScope(Symbol category)
    : mCategory(category), mbPushed(tStack.mCount < kMaxDepth) {
    // With 31 categories held, a 32nd scope stores nothing, and GetCurrent keeps returning the
    // 31st.
    if (mbPushed) tStack.mEntries[tStack.mCount++] = category;
}

MemoryCategoryScope::~MemoryCategoryScope() {
    if (mbPushed && tStack.mCount > 0) --tStack.mCount;
}

Symbol MemoryCategoryScope::GetCurrent() {
    return tStack.mCount > 0 ? tStack.mEntries[tStack.mCount - 1] : kDefaultCategory;
}

Symbol MemoryCategoryScope::GetDefault() { return kDefaultCategory; }

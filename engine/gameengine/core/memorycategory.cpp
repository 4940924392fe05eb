// Memory categories: the per-thread innermost category.
#include "gameengine/core/memorycategory.h"

namespace {

constexpr Symbol kDefaultCategory("Default");
// Every thread starts at the default, unaffected by scopes open on other threads.
thread_local Symbol tCurrent = kDefaultCategory;

}  // namespace

MemoryCategoryScope::MemoryCategoryScope(Symbol category) : mPrevious(tCurrent) { tCurrent = category; }

// Nested scopes must end innermost first, on the thread that opened them, or a stale category
// returns.
MemoryCategoryScope::~MemoryCategoryScope() { tCurrent = mPrevious; }

Symbol MemoryCategoryScope::GetCurrent() { return tCurrent; }

Symbol MemoryCategoryScope::GetDefault() { return kDefaultCategory; }

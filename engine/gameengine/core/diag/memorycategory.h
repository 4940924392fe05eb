// Memory categories: the name under which the objects made on a thread are
// accounted, set for a stretch of code by a scope.
#pragma once

#include "gameengine/core/text/symbol.h"

// Pushes a category for the calling thread for its lifetime. Accounting by
// category comes with the memory tracker; until then only the name is kept.
// Each thread's stack holds kMaxDepth categories: a scope beyond them pushes
// nothing and its end pops nothing.
class MemoryCategoryScope {
public:
    static constexpr int kMaxDepth = 31;

    explicit MemoryCategoryScope(Symbol category);
    ~MemoryCategoryScope();
    MemoryCategoryScope(const MemoryCategoryScope&) = delete;
    MemoryCategoryScope& operator=(const MemoryCategoryScope&) = delete;

    // The innermost category of the calling thread, or the default one.
    static Symbol GetCurrent();
    // Test double's entry: the engine never calls this; tests read the default category.
    static Symbol GetDefault();

private:
    Symbol mCategory;
    bool mbPushed;
};

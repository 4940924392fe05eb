// New through a description while the calling thread's heap refuses every
// request: null, never a stop of the process; once the heap gives again the
// description makes its object (deleted again here).
#pragma once

#include <gtest/gtest.h>

#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/meta/system/description/metaclassdescription.h"

namespace testsupport {

inline void ExpectNewIsNullWhileTheHeapRefuses(MetaClassDescription* type) {
    SCOPED_TRACE(type->GetCleanTypeName().c_str());
    const bool refused = memory_hooks::SetThreadRefusesAllocations(true);
    void* made = type->New();
    memory_hooks::SetThreadRefusesAllocations(refused);
    EXPECT_EQ(made, nullptr);
    void* granted = type->New();
    ASSERT_NE(granted, nullptr);
    type->Delete(granted);
}

}  // namespace testsupport

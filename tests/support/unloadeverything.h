// The handle table's clean-up for tests: every loaded object unloaded before
// the table lets go of its records (which deletes no objects).
#pragma once

#include "gameengine/core/handles/handleobjecttable.h"

namespace testsupport {

inline void UnloadEverything() { HandleObjectTable::UnloadAll(); }

}  // namespace testsupport

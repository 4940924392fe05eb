// The handle table's clean-up for tests: every loaded object unloaded before
// the table lets go of its records (which deletes no objects).
#pragma once

#include <vector>

#include "gameengine/core/handle.h"
#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/handleobjecttable.h"

namespace testsupport {

// In passes, as unloading one object may unload others (a bundle's
// entries go with it) and loads nothing new.
inline void UnloadEverything() {
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<HandleBase> loaded;
        HandleObjectTable::ForEach(
            [](HandleObjectInfo* info, void* user) -> int32_t {
                if (info->GetLoadedObject()) static_cast<std::vector<HandleBase>*>(user)->emplace_back(info);
                return HandleObjectTable::eVisit_Next;
            },
            &loaded);
        if (loaded.empty()) return;
        for (HandleBase& handle : loaded) {
            handle.GetObjectInfo()->SetPersistent(false);
            handle.GetObjectInfo()->Unload();
        }
    }
}

}  // namespace testsupport

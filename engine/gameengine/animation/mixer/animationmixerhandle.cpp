// The handle mixers' tables: the installed ones and the lookup the mixer
// maker uses (the animation area's own table is engine/animationmixers.cpp).
#include "gameengine/animation/mixer/animationmixerhandle.h"

#include "gameengine/core/log/log.h"
#include "gameengine/meta/records/recordcatalogue.h"

namespace HandleMixers {

namespace {

struct Table {
    HandleMixerRow* mpRows;
    size_t mCount;
};

// Filled at start-up by the areas' installs, on the main thread, before
// anything asks for a mixer.
Table gTables[kMaxTables];
int32_t gTableCount = 0;

}  // namespace

void Install(HandleMixerRow* rows, size_t count) {
    for (int32_t i = 0; i < gTableCount; ++i)
        if (gTables[i].mpRows == rows) return;
    if (gTableCount == kMaxTables) {
        EngineLog("animation", "handle mixers: more than %d tables; %zu types keep the shared mixer",
                  kMaxTables, count);
        return;
    }
    gTables[gTableCount++] = {rows, count};
    for (size_t i = 0; i < count; ++i)
        rows[i].mpHandleType()->InstallOperation(&rows[i].mOperation);
}

const HandleMixerRow* Find(const MetaClassDescription* handleType) {
    for (int32_t t = 0; t < gTableCount; ++t)
        for (size_t i = 0; i < gTables[t].mCount; ++i)
            if (gTables[t].mpRows[i].mpHandleType() == handleType) return &gTables[t].mpRows[i];
    return nullptr;
}

int32_t GetRowCount() {
    int32_t n = 0;
    for (int32_t t = 0; t < gTableCount; ++t)
        n += int32_t(gTables[t].mCount);
    return n;
}

const HandleMixerRow* GetRow(int32_t index) {
    for (int32_t t = 0; t < gTableCount && index >= 0; ++t) {
        if (size_t(index) < gTables[t].mCount) return &gTables[t].mpRows[index];
        index -= int32_t(gTables[t].mCount);
    }
    return nullptr;
}

}  // namespace HandleMixers

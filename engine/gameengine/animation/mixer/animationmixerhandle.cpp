// The handle mixers' tables: the installed ones, the lookup the mixer maker
// uses, and the animation area's own table.
#include "gameengine/animation/mixer/animationmixerhandle.h"

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/animation/blend/locomotiondb.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/animation/acting/transitionmap.h"
#include "gameengine/app/inputmapper.h"
#include "gameengine/app/inputstandins.h"
#include "gameengine/app/overlaystandins.h"
#include "gameengine/core/log.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/meta/recordcatalogue.h"
#include "gameengine/meta/skeleton.h"
#include "gameengine/resource/preloadpackage.h"
#include "gameengine/resource/resourcebundle.h"
#include "gameengine/scene/physicsobject.h"
#include "gameengine/scene/rule.h"
#include "gameengine/scene/rules.h"
#include "gameengine/scene/scene.h"
#include "gameengine/scene/walkboxes.h"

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

void InstallAnimationTypes() {
    // The resource types that exist in this area and below; the others join
    // when their classes do.
    static HandleMixerRow sRows[] = {
        HandleMixerRowOf<Animation>(),
        HandleMixerRowOf<AnimOrChore>(),
        HandleMixerRowOf<BlendGraph>(),
        HandleMixerRowOf<BlendGraphManager>(),
        HandleMixerRowOf<Chore>(),
        HandleMixerRowOf<InputMapper>(),
        HandleMixerRowOf<K7OverlayData>(),
        HandleMixerRowOf<K7Texture>(),
        HandleMixerRowOf<LocomotionDB>(),
        HandleMixerRowOf<PhonemeTable>(),
        HandleMixerRowOf<PhysicsData>(),
        HandleMixerRowOf<PhysicsObject>(),
        HandleMixerRowOf<PreloadPackage::RuntimeDataDialog>(),
        HandleMixerRowOf<PreloadPackage::RuntimeDataScene>(),
        HandleMixerRowOf<PropertySet>(),
        HandleMixerRowOf<ResourceBundle>(),
        HandleMixerRowOf<ResourceGroupInfo>(),
        HandleMixerRowOf<Rule>(),
        HandleMixerRowOf<Rules>(),
        HandleMixerRowOf<Scene>(),
        HandleMixerRowOf<Skeleton>(),
        HandleMixerRowOf<TransitionMap>(),
        HandleMixerRowOf<WalkBoxes>(),
    };
    Install(sRows);
    // The area's handle tracks are registered, so that streams naming them
    // find them.
    GetMetaClassDescription<KeyframedValue<Handle<Chore>>>();
    GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>();
    GetMetaClassDescription<KeyframedValue<Handle<Scene>>>();
}

}  // namespace HandleMixers

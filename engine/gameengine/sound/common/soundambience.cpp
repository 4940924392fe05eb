// Ambience definitions: the copies handed to the audio thread and their count.
#include "gameengine/sound/common/soundambience.h"

#include <new>

namespace SoundAmbience {

AmbienceDefinition* AmbienceDefinition::CreateCopy(const AmbienceDefinition& loaded) {
    auto* copy = new (std::nothrow) AmbienceDefinition(loaded);
    if (copy && copy->mEvents.GetSize() != loaded.mEvents.GetSize()) {
        delete copy;  // the events did not fit
        return nullptr;
    }
    return copy;
}

void PtrModifyRefCount(AmbienceDefinition* definition, int delta) {
    if (!definition) return;
    if (definition->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta <= 0) delete definition;
}

}  // namespace SoundAmbience

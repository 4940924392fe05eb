// Bus snapshots: the mixer snapshot the audio thread registers for a channel.
#include "gameengine/sound/mix/soundbussnapshot.h"

#include "gameengine/sound/audiothread/audiothread.h"

namespace SoundBusSnapshot {

SoundSystemInternal::MixerSnapshot* Snapshot::CreateMixerSnapshot() const {
    SoundSystemInternal::MixerSnapshot* made = SoundSystemInternal::MixerSnapshot::Create();
    if (!made) return nullptr;
    made->mLevels.insert(mBusVolumes.begin(), mBusVolumes.end());
    made->mfFadeTime = mfFadeTime;
    SoundSystemInternal::PtrModifyRefCount(made, 1);
    return made;
}

}  // namespace SoundBusSnapshot

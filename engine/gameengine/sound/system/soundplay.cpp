// The asset record of a play and the description of the channel holder.
#include "gameengine/sound/system/soundplay.h"

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundsystemimpl.h"

// Kind and handle are cleared first, so a null info or an unlisted type leaves kind eNone and an
// empty handle; the new handle is stored only beside a recognised kind. The event name keeps its
// old value.
void HandleAndSoundEventName::SetResource(HandleObjectInfo* info) {
    mKind = eNone;
    mHandle.Clear();
    if (!info) return;
    if (info->mpType == GetMetaClassDescription<SoundData>())
        mKind = eSoundData;
    else if (info->mpType == GetMetaClassDescription<SoundEventData>())
        mKind = eEvent;
    else if (info->mpType == GetMetaClassDescription<SoundEventSnapshotData>())
        mKind = eSnapshot;
    else if (info->mpType == GetMetaClassDescription<SoundAmbience::AmbienceDefinition>())
        mKind = eAmbience;
    else
        return;
    mHandle.SetObjectInfo(info);
}

// An object already in memory is returned without asking whether it could load; the second
// GetLoadedObject call turns a failed load into null.
void* LoadNow(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return nullptr;
    if (void* object = info->GetLoadedObject()) return object;
    if (!handle.IsLoadedOrLoadable()) return nullptr;
    info->EnsureIsLoaded();
    return info->GetLoadedObject();
}

bool HandleAndSoundEventName::IsLoaded() const { return LoadNow(mHandle) != nullptr; }

// Two named events are equal by GUID alone, whatever their handles hold; the other kinds compare
// handles and ignore the event name.
bool HandleAndSoundEventName::operator==(const HandleAndSoundEventName& other) const {
    if (mKind != other.mKind) return false;
    if (mKind == eNamedEvent) return mEventName.mEventGuid == other.mEventName.mEventGuid;
    return mHandle == other.mHandle;
}

void MetaType<SoundSystem::Implementation::ChannelHolder>::RegisterMetaClass(MetaClassDescription* d) {
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundSystem::Implementation::ChannelHolder>::kTable;
}

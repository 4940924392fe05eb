// Chore agent tracks: their names and the tracks named after them, their
// resource indices and the blocking tracks.
#include "gameengine/animation/chore/chore.h"

// Keeps a chore agent's tracks and its list of resource indices in step with the chore. A track is
// found by a symbol made of the agent's name plus a suffix, so SetAgentName renames the tracks
// before it stores the new name. AddTrackNamed makes a missing track and records its index here.
// Without a chore, the track lookups give null.
ChoreAgent::ChoreAgent() { mAgentEnabledRule.mFlags.Set(Rule::eNoRuntimeState); }

void ChoreAgent::SetAgentName(const String& name) {
    if (!mAgentName.empty() && mpChore) {
        if (ChoreResource* own = mpChore->FindResource(Symbol(mAgentName)))
            own->SetResource(Symbol(name), nullptr, false);
        for (const char* suffix : {" blocking", " path blocking"})
            if (ChoreResource* track = mpChore->FindResource(Symbol(mAgentName + suffix)))
                track->mResName = Symbol(name + suffix);
    }
    mAgentName = name;
}

void ChoreAgent::AddResourceIndex(int32_t index) {
    for (int32_t i : mResources)
        if (i == index) return;
    mResources.PushBack(index);
}

int32_t ChoreAgent::RemoveResourceIndex(int32_t index) {
    // Walks backwards, since a removal shifts the later elements down and a forward walk would
    // skip one.
    for (int32_t i = mResources.GetSize() - 1; i >= 0; --i)
        if (mResources[i] == index) mResources.RemoveElement(i);
    return mResources.GetSize();
}

// For when the chore drops a resource and those behind it move down: with 2, 5, 7 and index 5, the
// 5 goes and the 7 becomes 6.
void ChoreAgent::RemoveResourceIndexAndShift(int32_t index) {
    RemoveResourceIndex(index);
    for (int32_t& i : mResources)
        if (i > index) --i;
}

ChoreResource* ChoreAgent::GetAgentResource() const {
    return mpChore ? mpChore->FindResource(Symbol(mAgentName)) : nullptr;
}

ChoreResource* ChoreAgent::AddTrackNamed(const char* suffix, int32_t priority, uint32_t flag, bool create) {
    if (!mpChore) return nullptr;
    const Symbol name(mAgentName + suffix);
    if (ChoreResource* found = mpChore->FindResource(name)) return found;
    if (!create) return nullptr;
    // The name was searched for above, so an agent gets one track per suffix; a negative index
    // means that nothing was added.
    const int32_t index = mpChore->AddResource(name, nullptr, Chore::eAdd_AgentResource, HandleBase());
    if (index < 0) return nullptr;
    ChoreResource* track = mpChore->GetResource(index);
    track->mControlAnimation.Clear();
    track->mPriority = priority;
    track->mFlags.Set(flag);
    AddResourceIndex(index);
    return track;
}

ChoreResource* ChoreAgent::AddBlockingResource(bool create) {
    return AddTrackNamed(" blocking", ChoreResource::kBlockingPriority, ChoreResource::eBlocking, create);
}

ChoreResource* ChoreAgent::AddPathBlockingResource(bool create) {
    return AddTrackNamed(" path blocking", ChoreResource::kPathBlockingPriority, ChoreResource::ePathBlocking,
                         create);
}

bool ChoreAgent::HasKeyedControlValue() const {
    if (!mpChore) return false;
    for (int32_t index : mResources)
        if (mpChore->IsValidResourceIndex(index) &&
            mpChore->GetResource(index)->FindControlValue(kSceneCameraKey, 5))
            return true;
    return false;
}

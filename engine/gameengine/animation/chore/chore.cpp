// Chores: editing (tracks, agents, length, removal), the master cut and base
// chore, the fix-up of references between the chores of one file, the
// stored form, and the resource operations.
#include "gameengine/animation/chore/chore.h"

#include <algorithm>
#include <new>

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Keeps a chore's tracks and agents in two owning arrays, with a side list of embedded chore
// tracks that only points into the first. Agents refer to tracks by array index, so additions go
// at the end and a track's removal renumbers every agent's list. A cut finds its siblings through
// its base chore, which holds the embedded list used by the master cut search and the reference
// fix-up. Loading runs in a fixed order: members with the counts, then tracks, fix-up, and agents,
// whose indices are checked against the tracks just read.
Chore* ChoreOf(const HandleBase& handle) {
    // A track's handle can hold any resource type, so the exact type is compared before the cast;
    // a handle of another type gives null, which the callers take as "no chore here".
    return handle.GetTypeDescription() == GetMetaClassDescription<Chore>()
               ? static_cast<Chore*>(handle.GetObject())
               : nullptr;
}

// The chore a name stands for, loaded now.
Chore* LoadChoreNamed(Symbol name) {
    Handle<Chore> handle(ResourceAddress(name), GetMetaClassDescription<Chore>());
    return handle.GetObject();
}

}  // namespace

Chore::Chore() = default;

Chore::~Chore() {
    // The tracks have to be deleted here by hand, since the Ptr arrays count no references for
    // them and would drop the pointers without freeing anything.
    DestroyTracks();
    mpParentChore = nullptr;
    mpSelfHandleInfo = nullptr;
}

// ---------------------------------------------------------------------------
// Tracks and agents

ChoreResource* Chore::AppendResource() {
    // Resize takes the number of slots to add, not the new total, so a full array doubles: 0 grows
    // to 4, then 8, then 16. Growing before the allocation means a failure leaves the chore as it
    // was.
    if (mChoreResources.GetSize() == mChoreResources.GetCapacity() &&
        !mChoreResources.Resize(std::max(mChoreResources.GetCapacity(), 4)))
        return nullptr;
    auto* track = new (std::nothrow) ChoreResource;
    if (!track) return nullptr;
    // The back pointer is set before the track is handed out, so a caller can bind or embed the
    // object of a track that already knows its chore.
    track->SetChore(this);
    mChoreResources.PushBack(Ptr<ChoreResource>(track));
    mNumResources = mChoreResources.GetSize();
    return track;
}

// Grows and fails the same way as AppendResource; the new agent has no name yet, so the caller
// names it or reads its members.
ChoreAgent* Chore::AppendAgent() {
    if (mChoreAgents.GetSize() == mChoreAgents.GetCapacity() &&
        !mChoreAgents.Resize(std::max(mChoreAgents.GetCapacity(), 4)))
        return nullptr;
    auto* agent = new (std::nothrow) ChoreAgent;
    if (!agent) return nullptr;
    agent->SetChore(this);
    mChoreAgents.PushBack(Ptr<ChoreAgent>(agent));
    mNumAgents = mChoreAgents.GetSize();
    return agent;
}

void Chore::DestroyTracks() {
    // This list points at tracks owned by mChoreResources, so it is emptied before they are
    // deleted and never holds a dangling pointer.
    mEmbeddedChoreResources.Clear();
    for (Ptr<ChoreResource>& track : mChoreResources)
        delete track.Detach();
    mChoreResources.Clear();
    for (Ptr<ChoreAgent>& agent : mChoreAgents)
        delete agent.Detach();
    mChoreAgents.Clear();
    mNumResources = 0;
    mNumAgents = 0;
}

// Adds a track, or finds one by name, and then optionally links the sub-chore's agents. With
// eAdd_Reuse and tracks of the name at 2 and 5, the answer is 2 and that track's own settings stay
// untouched, but the agent step below still runs. A sub-chore that can't be loaded still gives the
// track's index.
int32_t Chore::AddResource(Symbol name, MetaClassDescription* type, int32_t flags, const HandleBase& handle) {
    DCArray<int32_t> named;
    int32_t index = -1;
    if (FindResourceIndices(name, named) && (flags & eAdd_Reuse)) {
        index = named[0];
    } else {
        ChoreResource* track = AppendResource();
        if (!track) {
            MetaLog("chore %s: no room for the track %s", mName.c_str(), name.AsDebugString());
            return -1;
        }
        // The index is taken after the append, so it names the last element; it stays valid only
        // until a track at or before it is removed.
        index = mChoreResources.GetSize() - 1;
        track->mbIsAgentResource = (flags & eAdd_AgentResource) != 0;
        if (flags & eAdd_ChoreOfThisFile)
            track->mFlags.Set(ChoreResource::eChoreOfThisFile);
        else
            track->mFlags.Clear(ChoreResource::eChoreOfThisFile);
        // The handle has to be in place before SetEmbedded or SetResource runs: embedding works on
        // the object already set, and a chore of this file doesn't get its handle from the object
        // cache.
        if (flags & (eAdd_Embed | eAdd_ChoreOfThisFile)) track->mhObject = handle;
        if (flags & eAdd_Embed)
            track->SetEmbedded(name);
        else
            track->SetResource(name, type, false);
    }
    if (type != GetMetaClassDescription<Chore>() || !(flags & (eAdd_SubChoreAgents | eAdd_ToSharedAgents)))
        return index;
    Chore* sub = LoadChoreNamed(name);
    // A sub-chore from another file plays through its master cut, so the agents are taken from
    // that cut. A chore of this file is meant by its own name and is used as it is.
    if (sub && !(flags & eAdd_ChoreOfThisFile)) sub = sub->GetMasterCut();
    if (!sub) return index;
    DCArray<String> names;
    sub->GetAgentNames(names);
    // Names already present are skipped, so an existing agent keeps its settings. "default" joins
    // only with eAdd_DefaultAgentsToo.
    if (flags & eAdd_SubChoreAgents)
        for (const String& agent : names)
            if (((flags & eAdd_DefaultAgentsToo) || !agent.IsEqualNoCase("default")) &&
                FindAgent(Symbol(agent)) < 0)
                FindOrAddAgent(agent);
    // This runs after the joining step, so with both flags the agents just added get the track
    // too. If the sub-chore has A and B and this chore had only A, both end up with the index.
    // With eAdd_ToSharedAgents alone, only A does. AddResourceIndex ignores an index already
    // there, so reusing a track adds no duplicate.
    if (flags & eAdd_ToSharedAgents)
        for (const String& agent : names)
            if (const int32_t found = FindAgent(Symbol(agent)); found >= 0)
                mChoreAgents[found]->AddResourceIndex(index);
    return index;
}

// Gives the index of the first agent of that name, or appends one; -1 means no agent could be
// made, so callers must check before indexing.
int32_t Chore::FindOrAddAgent(const String& name) {
    const int32_t found = FindAgent(Symbol(name));
    if (found >= 0) return found;
    ChoreAgent* agent = AppendAgent();
    if (!agent) {
        MetaLog("chore %s: no room for the agent %s", mName.c_str(), name.c_str());
        return -1;
    }
    agent->SetAgentName(name);
    return mChoreAgents.GetSize() - 1;
}

// Looks for the flag and not for the chore's name, so the agent is still found after the chore or
// the agent is renamed.
int32_t Chore::FindOwnAgent() const {
    for (int32_t i = 0; i < mChoreAgents.GetSize(); ++i)
        if (mChoreAgents[i]->mFlags.Test(ChoreAgent::eStandsForChore)) return i;
    return -1;
}

int32_t Chore::FindOrAddOwnAgent() {
    const int32_t found = FindOwnAgent();
    if (found >= 0) return found;
    ChoreAgent* agent = AppendAgent();
    if (!agent) {
        MetaLog("chore %s: no room for its own agent", mName.c_str());
        return -1;
    }
    // The name is copied once, when the agent is made; a later change of mName does not reach it.
    agent->SetAgentName(mName);
    agent->SetStandsForChore(true);
    return mChoreAgents.GetSize() - 1;
}

// Unlinks the track from every place that knows it and deletes it last. An index out of range or
// an empty slot is ignored.
void Chore::RemoveResource(int32_t index) {
    if (!IsValidResourceIndex(index)) return;
    ChoreResource* track = mChoreResources[index].get();
    if (track->mFlags.Test(ChoreResource::eEmbeddedChore))
        for (int32_t i = 0; i < mEmbeddedChoreResources.GetSize(); ++i)
            if (mEmbeddedChoreResources[i].get() == track) {
                // Without this the embedded list would keep a pointer to the deleted track, and
                // GetMasterCut and the fix-up would follow it.
                mEmbeddedChoreResources.RemoveElement(i);
                break;
            }
    // Detach empties the slot without deleting, since the track is still needed for the delete at
    // the end.
    mChoreResources[index].Detach();
    mChoreResources.RemoveElement(index);
    // Every agent is visited, because the tracks behind the removed one have moved down. Removing
    // track 1 turns an agent's list {0, 1, 3} into {0, 2}.
    for (Ptr<ChoreAgent>& agent : mChoreAgents)
        agent->RemoveResourceIndexAndShift(index);
    delete track;
    mNumResources = mChoreResources.GetSize();
}

// Tracks hold no agent indices, so unlike RemoveResource nothing has to be renumbered; only
// indices a caller kept go stale.
void Chore::RemoveAgent(int32_t index) {
    if (index < 0 || index >= mChoreAgents.GetSize()) return;
    ChoreAgent* agent = mChoreAgents[index].Detach();
    mChoreAgents.RemoveElement(index);
    mNumAgents = mChoreAgents.GetSize();
    delete agent;
}

void Chore::Clear() {
    mpParentChore = nullptr;
    // The embedded chores are cleared while their tracks still hold them, as removing the tracks
    // releases the objects. The test against this chore stops the recursion from entering itself.
    for (Ptr<ChoreResource>& track : mEmbeddedChoreResources)
        if (Chore* embedded = ChoreOf(track->mhObject); embedded && embedded != this) embedded->Clear();
    mEmbeddedChoreResources.Clear();
    while (!mChoreResources.IsEmpty())
        RemoveResource(0);
    while (!mChoreAgents.IsEmpty())
        RemoveAgent(0);
}

bool Chore::IsValidResourceIndex(int32_t index) const {
    return index >= 0 && index < mChoreResources.GetSize() && mChoreResources[index];
}

// The pointer belongs to the chore and lasts until the track is removed or the chore is read
// again.
ChoreResource* Chore::FindResource(Symbol name) const {
    const int32_t index = FindResourceIndex(name);
    return index >= 0 ? mChoreResources[index].get() : nullptr;
}

// With several tracks of one name the lowest index wins; FindResourceIndices gives them all.
int32_t Chore::FindResourceIndex(Symbol name) const {
    for (int32_t i = 0; i < mChoreResources.GetSize(); ++i)
        if (mChoreResources[i]->mResName == name) return i;
    return -1;
}

bool Chore::FindResourceIndices(Symbol name, DCArray<int32_t>& out) const {
    out.Clear();
    for (int32_t i = 0; i < mChoreResources.GetSize(); ++i)
        if (mChoreResources[i]->mResName == name) out.PushBack(i);
    return !out.IsEmpty();
}

ChoreAgent* Chore::GetAgent(int32_t index) const {
    return index >= 0 && index < mChoreAgents.GetSize() ? mChoreAgents[index].get() : nullptr;
}

// Builds a Symbol from each agent's name on every call, so a caller that needs the agent
// repeatedly should keep the index.
int32_t Chore::FindAgent(Symbol name) const {
    for (int32_t i = 0; i < mChoreAgents.GetSize(); ++i)
        if (Symbol(mChoreAgents[i]->mAgentName) == name) return i;
    return -1;
}

// Appends to the output without clearing it, unlike FindResourceIndices, so names from several
// chores can be gathered in one array.
void Chore::GetAgentNames(DCArray<String>& out) const {
    for (const Ptr<ChoreAgent>& agent : mChoreAgents)
        out.PushBack(agent->mAgentName);
}

// ---------------------------------------------------------------------------
// Length, base chore and master cut

float Chore::ComputeLength() const {
    // Starting from 0 means a chore with no enabled tracks, or with empty ones, has length 0.
    float length = 0.0f;
    for (const Ptr<ChoreResource>& track : mChoreResources) {
        if (!track->mbEnabled) continue;
        // Only the last block in the array is looked at, so the result depends on the blocks'
        // order. Blocks 0 to 2 and 3 to 5 give 5; a control value ending at 6.5 then raises it to
        // 6.5.
        if (!track->mBlocks.IsEmpty())
            length = std::max(length, track->mBlocks[track->mBlocks.GetSize() - 1].mEndTime);
        const Animation& control = track->mControlAnimation;
        for (int32_t i = 0; i < control.GetValueCount(); ++i)
            length = std::max(length, control.GetValue(i)->GetEndTime());
    }
    return length;
}

// With 10 stored and 6 computed, a length of -2 keeps 10, while 0 or -1 stores 6. With 12
// computed, all three store 12.
void Chore::SetLength(float length) {
    if (length > 0.0f) {
        mLength = length;
        return;
    }
    const float computed = ComputeLength();
    if (length == -2.0f && mLength > computed) return;
    mLength = computed;
}

// Goes up one level only, and a cut whose parent is not set counts as its own base.
Chore* Chore::GetBaseChore() { return mFlags.Test(eCut) && mpParentChore ? mpParentChore.get() : this; }

Chore* Chore::GetMasterCut() {
    // A cut hands the question to its parent, so every cut of one file gets the same answer as the
    // base chore.
    if (mFlags.Test(eCut) && mpParentChore) return mpParentChore->GetMasterCut();
    // A flagged track whose handle holds no chore is passed over and the search goes on, so the
    // result is never null.
    for (Ptr<ChoreResource>& track : mEmbeddedChoreResources)
        if (track->mFlags.Test(ChoreResource::eMasterCut))
            if (Chore* cut = ChoreOf(track->mhObject)) return cut;
    return this;
}

// Names are resolved against the base chore's name and embedded list, whichever chore of the file
// this runs on. A name that matches neither leaves the track's handle as it was.
void Chore::FixUpChoreReferences() {
    Chore* base = GetBaseChore();
    const Symbol baseName(base->mName);
    for (Ptr<ChoreResource>& track : mChoreResources) {
        if (track->mFlags.Test(ChoreResource::eChoreOfThisFile)) {
            if (track->mResName == baseName) {
                // The handle to self is empty while the base has no cache entry recorded; the
                // handle is then addressed by the base's name instead.
                Handle<Chore> self = base->GetHandleToSelf();
                if (self.IsEmpty())
                    self.SetObjectAddress(ResourceAddress(baseName), GetMetaClassDescription<Chore>());
                track->mhObject = self;
                continue;
            }
            for (const Ptr<ChoreResource>& embedded : base->mEmbeddedChoreResources)
                if (embedded->mResName == track->mResName) {
                    track->mhObject = embedded->mhObject;
                    break;
                }
        } else if (track->mbEmbedded && !track->mFlags.Test(ChoreResource::eEmbeddedChore)) {
            // An embedded object that is a chore but not a cut of this file has references of its
            // own, so it runs its own fix-up. Cuts are left out here because the load handles them
            // separately.
            if (Chore* chore = ChoreOf(track->mhObject); chore && chore != this)
                chore->FixUpChoreReferences();
        }
    }
}

// ---------------------------------------------------------------------------
// The stored form

int32_t Chore::SerializeTracks(MetaStream* stream) {
    const bool reading = stream->IsRead();
    // The count is copied before the loop, because AppendResource rewrites mNumResources with each
    // track added.
    const int32_t count = reading ? mNumResources : mChoreResources.GetSize();
    if (reading) {
        // Each track takes bytes of its own: a count beyond the bytes left is false.
        if (count < 0 || uint64_t(count) > stream->GetRemaining()) {
            MetaLog("chore %s: %d tracks do not fit the %llu bytes left", mName.c_str(), count,
                    (unsigned long long)stream->GetRemaining());
            return eMetaOp_Fail;
        }
        // Reserves the missing slots in one go: 10 tracks with a capacity of 4 add 6.
        if (count > mChoreResources.GetCapacity() &&
            !mChoreResources.Resize(count - mChoreResources.GetCapacity()))
            return eMetaOp_OutOfMemory;
    }
    MetaClassDescription* type = GetMetaClassDescription<ChoreResource>();
    for (int32_t i = 0; i < count; ++i) {
        ChoreResource* track = reading ? AppendResource() : mChoreResources[i].get();
        if (!track) return eMetaOp_OutOfMemory;
        const int32_t result =
            Meta::PerformOperation(track, type, nullptr, ::MetaOperation_Serialize, stream);
        if (result != eMetaOp_Succeed) {
            MetaLog("chore %s: track %d could not be %s", mName.c_str(), i, reading ? "read" : "written");
            return result;
        }
        // The flag is known only once the track has been read, so the embedded list is filled here
        // and not in AppendResource.
        if (reading && track->mFlags.Test(ChoreResource::eEmbeddedChore))
            mEmbeddedChoreResources.PushBack(Ptr<ChoreResource>(track));
    }
    return eMetaOp_Succeed;
}

// Has to run after SerializeTracks when reading, since the number of tracks present is the limit
// for the agents' indices.
int32_t Chore::SerializeAgents(MetaStream* stream) {
    const bool reading = stream->IsRead();
    const int32_t count = reading ? mNumAgents : mChoreAgents.GetSize();
    if (reading) {
        if (count < 0 || uint64_t(count) > stream->GetRemaining()) {
            MetaLog("chore %s: %d agents do not fit the %llu bytes left", mName.c_str(), count,
                    (unsigned long long)stream->GetRemaining());
            return eMetaOp_Fail;
        }
        if (count > mChoreAgents.GetCapacity() && !mChoreAgents.Resize(count - mChoreAgents.GetCapacity()))
            return eMetaOp_OutOfMemory;
    }
    MetaClassDescription* type = GetMetaClassDescription<ChoreAgent>();
    const int32_t tracks = mChoreResources.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        ChoreAgent* agent = reading ? AppendAgent() : mChoreAgents[i].get();
        if (!agent) return eMetaOp_OutOfMemory;
        const int32_t result =
            Meta::PerformOperation(agent, type, nullptr, ::MetaOperation_Serialize, stream);
        if (reading) {
            agent->SetChore(this);
            // An index naming no track would be read past the track array
            // later (also when the agent's read stopped after its indices).
            for (int32_t k = agent->mResources.GetSize() - 1; k >= 0; --k)
                if (agent->mResources[k] < 0 || agent->mResources[k] >= tracks) {
                    if (result == eMetaOp_Succeed)
                        MetaLog("chore %s: agent %s names track %d of %d; dropped", mName.c_str(),
                                agent->mAgentName.c_str(), agent->mResources[k], tracks);
                    // The loop runs from the end, so a removal moves only entries already checked.
                    // With 3 tracks, {0, 5, 2} becomes {0, 2}.
                    agent->mResources.RemoveElement(k);
                }
        }
        if (result != eMetaOp_Succeed) {
            MetaLog("chore %s: agent %d could not be %s", mName.c_str(), i, reading ? "read" : "written");
            return result;
        }
    }
    return eMetaOp_Succeed;
}

// Reads or writes the members, the tracks and the agents in that order, each step only if the one
// before succeeded. The stream must be open for reading or writing, otherwise nothing is touched.
int32_t Chore::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                       void* userData) {
    auto* self = static_cast<Chore*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream || (!stream->IsRead() && !stream->IsWrite())) return eMetaOp_Fail;
    const bool reading = stream->IsRead();
    if (reading) {
        // A second read replaces what the first one left.
        self->DestroyTracks();
    } else {
        // The counts are stored with the members, ahead of the arrays, and a reader takes its loop
        // lengths from them, so they are brought up to date before the members are written.
        self->mNumResources = self->mChoreResources.GetSize();
        self->mNumAgents = self->mChoreAgents.GetSize();
    }
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result == eMetaOp_Succeed) result = self->SerializeTracks(stream);
    if (result == eMetaOp_Succeed && reading && !self->mFlags.Test(eNoFixUp | eCut)) {
        // Waits until all tracks are read, because a track may name an embedded chore that is
        // stored after it.
        self->FixUpChoreReferences();
        // The call above passes over the embedded chores of this file, so each gets its turn here
        // and resolves its names through the base's list.
        for (Ptr<ChoreResource>& track : self->mEmbeddedChoreResources)
            if (Chore* embedded = ChoreOf(track->mhObject)) embedded->FixUpChoreReferences();
    }
    if (result == eMetaOp_Succeed) result = self->SerializeAgents(stream);
    // The counts follow what was read, also when the read stopped early.
    self->mNumResources = self->mChoreResources.GetSize();
    self->mNumAgents = self->mChoreAgents.GetSize();
    return result;
}

// ---------------------------------------------------------------------------
// Resource operations

int32_t Chore::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    // The entry is recorded only when registering succeeded. The pointer is not counted: the entry
    // owns the chore, and a counted one would make the chore keep itself alive.
    if (result == eMetaOp_Succeed && object && userData)
        static_cast<Chore*>(object)->mpSelfHandleInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

int32_t Chore::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<Chore*>(object)->mName = *name;
    return eMetaOp_Succeed;
}

int32_t Chore::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    auto* out = static_cast<float*>(userData);
    // A null object reports length 0, and the operation succeeds even without an output to write
    // to.
    if (out) *out = object ? static_cast<Chore*>(object)->mLength : 0.0f;
    return eMetaOp_Succeed;
}

int32_t Chore::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* self = static_cast<Chore*>(object);
    if (!self) return eMetaOp_Fail;
    // The chore stays while what it plays is loaded.
    HandleObjectInfo* own = self->mpSelfHandleInfo;
    // The count raised here is lowered again at the end, so any early return added between the two
    // must lower it as well.
    if (own) own->AdjustLockCount(1);
    for (Ptr<ChoreResource>& track : self->mChoreResources) {
        // Disabled tracks load nothing, so enabling one later leaves its object to be loaded then.
        if (!track->mbEnabled || track->mhObject.IsEmpty()) continue;
        // The object is fetched before its type is asked for, and a failed load skips the track
        // without failing the whole operation. A sub-chore comes back into this same function and
        // loads its own tracks.
        void* loaded = track->mhObject.GetObject();
        if (MetaClassDescription* type = track->mhObject.GetTypeDescription(); loaded && type)
            Meta::PerformOperation(loaded, type, nullptr, ::MetaOperation_LoadDependentResources, userData);
    }
    if (own) own->AdjustLockCount(-1);
    return eMetaOp_Succeed;
}

int32_t Chore::MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                       void* userData) {
    // The default covers the chore's own members; the tracks and agents are added by hand in array
    // order. One failure makes the result a failure, but the remaining ones are still visited.
    int32_t result = Meta::DefaultObjectCrc(object, d, m, userData);
    auto* self = static_cast<Chore*>(object);
    if (!self) return result;
    for (Ptr<ChoreResource>& track : self->mChoreResources)
        if (Meta::PerformOperation(track.get(), GetMetaClassDescription<ChoreResource>(), nullptr,
                                   ::MetaOperation_ObjectCrc, userData) == eMetaOp_Fail)
            result = eMetaOp_Fail;
    for (Ptr<ChoreAgent>& agent : self->mChoreAgents)
        if (Meta::PerformOperation(agent.get(), GetMetaClassDescription<ChoreAgent>(), nullptr,
                                   ::MetaOperation_ObjectCrc, userData) == eMetaOp_Fail)
            result = eMetaOp_Fail;
    return result;
}

int32_t Chore::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                  MetaMemberDescription* m, void* userData) {
    // Works like MetaOperation_ObjectCrc: members first, then each track and agent, with a failure
    // remembered while the collecting goes on.
    int32_t result = Meta::CollectObjectsOfTypeDefault(object, d, m, userData);
    auto* self = static_cast<Chore*>(object);
    if (!self) return result;
    for (Ptr<ChoreResource>& track : self->mChoreResources)
        if (Meta::PerformOperation(track.get(), GetMetaClassDescription<ChoreResource>(), nullptr,
                                   ::MetaOperation_CollectObjectsOfType, userData) == eMetaOp_Fail)
            result = eMetaOp_Fail;
    for (Ptr<ChoreAgent>& agent : self->mChoreAgents)
        if (Meta::PerformOperation(agent.get(), GetMetaClassDescription<ChoreAgent>(), nullptr,
                                   ::MetaOperation_CollectObjectsOfType, userData) == eMetaOp_Fail)
            result = eMetaOp_Fail;
    return result;
}

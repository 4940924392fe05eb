// The descriptions of scenes, agent descriptions, agents and the scene
// module's record; the scene's meta operations and the stored agent list.
#include <algorithm>
#include <new>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/containers/linkedlistmeta.h"
#include "gameengine/meta/system/containers/listimpl.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/scenes/sceneinternal.h"
#include "gameengine/scene/world/scenes/scenelog.h"

// Registers with the meta system how scenes, agent descriptions, agents and the scene module's
// record are made, described and operated on. A stored scene is its described members, written by
// the default serializer, followed by a block with the agent list, which this code reads and
// writes by hand. After a read the descriptions are indexed by Serialize, and SerializeFinish
// weeds out the ones made at run time. AddToCache ties a scene to its cache record and cuts
// references that would form a ring. The type function tables decide who may create or free an
// object through its description.
QV_INSTANTIATE_HANDLES(Scene);
QV_INSTANTIATE_CONTAINER(DCArray<HandleLock<Scene>>);
QV_INSTANTIATE_CONTAINER(DCArray<Handle<Scene>>);
QV_INSTANTIATE_CONTAINER(List<Handle<Scene>>);
QV_INSTANTIATE_CONTAINER(List<HandleLock<Scene>>);

namespace {

MetaClassDescription* InfoType() { return GetMetaClassDescription<Scene::AgentInfo>(); }

// Goes through the registered operation rather than the default one, so a description's own
// AgentInfo::MetaOperation_Serialize runs for the writing and the reading loop alike.
int32_t SerializeInfo(Scene::AgentInfo* info, MetaStream* stream) {
    return Meta::PerformOperation(info, InfoType(), nullptr, MetaOperation_Serialize, stream);
}

// ---- type functions ------------------------------------------------------------------

// Null when the heap cannot give one.
void* NewScene() { return new (std::nothrow) Scene(); }
void DeleteScene(void* object) { delete static_cast<Scene*>(object); }
// Builds in storage the caller owns; DestroyScene is its counterpart and runs the destructor
// without freeing that storage.
void ConstructScene(void* address) { ::new (address) Scene(); }
// The meta-type copy reads nothing of the source: a new empty scene.
void CopyConstructScene(void* destination, const void*) { ::new (destination) Scene(); }
void DestroyScene(void* address) { static_cast<Scene*>(address)->~Scene(); }
constexpr MetaTypeFunctions kSceneFunctions{&NewScene,           &DeleteScene,  &ConstructScene,
                                            &CopyConstructScene, &DestroyScene, nullptr};

void* NewInfo() { return new (std::nothrow) Scene::AgentInfo(); }
void DeleteInfo(void* object) { delete static_cast<Scene::AgentInfo*>(object); }
void ConstructInfo(void* address) { ::new (address) Scene::AgentInfo(); }
// Unlike a scene, a description really is copied from its source.
void CopyConstructInfo(void* destination, const void* source) {
    ::new (destination) Scene::AgentInfo(*static_cast<const Scene::AgentInfo*>(source));
}
void DestroyInfo(void* address) { static_cast<Scene::AgentInfo*>(address)->~AgentInfo(); }
constexpr MetaTypeFunctions kInfoFunctions{&NewInfo,           &DeleteInfo,  &ConstructInfo,
                                           &CopyConstructInfo, &DestroyInfo, nullptr};

// Agents are made and freed only by the agent code: the description names,
// describes and locks an agent, but its type functions never make, copy or
// free one (a Delete through it would leave the scene holding a freed agent).
void* NewAgent() { return nullptr; }
// These stand in the table as functions that do nothing, so a call through the agent's description
// leaves the agent and its storage untouched.
void NoDelete(void*) {}
void NoConstruct(void*) {}
void NoCopyConstruct(void*, const void*) {}
void NoDestroy(void*) {}
constexpr MetaTypeFunctions kAgentFunctions{&NewAgent,        &NoDelete,  &NoConstruct,
                                            &NoCopyConstruct, &NoDestroy, nullptr};

// The locks nest: two locks need two unlocks before the count is back where it started.
int32_t AgentScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (!object) return eMetaOp_Fail;
    ++static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOp_Succeed;
}

// The count is not held at zero, so an unlock has to follow a lock of its own.
int32_t AgentScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    if (!object) return eMetaOp_Fail;
    --static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOp_Succeed;
}

// userData is the String that receives the name: an agent whose mName is Door gives "Agent: Door".
int32_t AgentGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    *out = String("Agent: ") + static_cast<Agent*>(object)->mName;
    return eMetaOp_Succeed;
}

// Whether the references of `from` reach the record `target`, through loaded
// scenes only (nothing is loaded to find out).
bool ReachesRecord(const Scene* from, const HandleObjectInfo* target, std::vector<const Scene*>& path) {
    for (const HandleLock<Scene>& ref : from->mReferencedScenes) {
        const HandleObjectInfo* info = ref.GetObjectInfo();
        if (!info) continue;
        // The record is compared before its object is looked at, so a reference matches even when
        // the target has no loaded object.
        if (info == target) return true;
        const auto* reached = static_cast<const Scene*>(info->GetLoadedObject());
        // An unloaded scene has no references to follow. One that is already on the path would
        // send the search round the same ring again, so skipping it is what ends the recursion.
        if (!reached || std::find(path.begin(), path.end(), reached) != path.end()) continue;
        path.push_back(reached);
        const bool found = ReachesRecord(reached, target, path);
        // The path holds the current branch and nothing else, so a scene tried here can be reached
        // again by another branch.
        path.pop_back();
        if (found) return true;
    }
    return false;
}

// A stored reference that leads back to the scene itself would keep every
// scene of the ring locked for good, so the cache could never let them go.
// The ring closes when its last scene loads (the others are loaded by then):
// that scene drops the reference that closes it.
void DropReferencesBackTo(Scene* scene, const HandleObjectInfo* own) {
    // Walks from the end because RemoveElement closes the gap: the elements still to be visited
    // keep their indices.
    for (int32_t i = scene->mReferencedScenes.GetSize() - 1; i >= 0; --i) {
        const HandleObjectInfo* info = scene->mReferencedScenes[i].GetObjectInfo();
        const auto* reached = info ? static_cast<const Scene*>(info->GetLoadedObject()) : nullptr;
        // The path starts with the scene itself, so the search does not run through the scene's
        // own references.
        std::vector<const Scene*> path{scene};
        // A reference goes when it names the scene's own record, or when its loaded scene leads
        // back to that record. Take A to B, B to C and C to A, with C loading last: C's reference
        // to A is followed to B, B names C's record, and so C drops its reference to A. References
        // without a record, or to scenes not loaded yet, are kept.
        if (info != own && !(reached && reached != scene && ReachesRecord(reached, own, path))) continue;
        SceneLog("%s: the stored reference to %s leads back to the scene and is dropped",
                 scene->mName.c_str(), reached ? reached->mName.c_str() : "itself");
        scene->mReferencedScenes.RemoveElement(i);
    }
}

}  // namespace

// ---- the stored agent list ---------------------------------------------------------------

int32_t Scene::SerializeAgentList(AgentInfoList& list, MetaStream* stream) {
    // One function serves both directions, so the layout is stated once: a block with an int32
    // count and then that many descriptions. When a read fails partway, the descriptions read
    // before the failure stay in the list, and the caller has to deal with them.
    if (!stream) return eMetaOp_Fail;
    stream->BeginBlock();
    int32_t result = eMetaOp_Succeed;
    if (stream->IsWrite()) {
        int32_t count = list.GetCount();
        if (!stream->serialize_int32(count)) result = eMetaOp_Fail;
        for (AgentInfo* info = list.GetHead(); info && result == eMetaOp_Succeed;
             info = AgentInfoList::Next(info))
            result = SerializeInfo(info, stream);
    } else {
        int32_t count = 0;
        if (!stream->serialize_int32(count)) result = eMetaOp_Fail;
        // A count no stream could hold is refused before anything is made
        // (in a binary stream every record takes bytes).
        const bool binary = stream->GetStreamType() == 0;
        // The sign is tested first, so the cast to unsigned sees no negative count. With 120 bytes
        // left in a binary stream, a count of 5000 is refused and a count of 100 goes on to the
        // records. Other stream types are checked for a negative count alone.
        if (result == eMetaOp_Succeed &&
            (count < 0 || (binary && uint64_t(count) > stream->GetRemaining()))) {
            SceneLog("a scene's agent list claims %d descriptions", count);
            result = eMetaOp_Fail;
        }
        for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
            // A record the heap cannot supply ends the read (status 3)
            // instead of the process.
            auto* info = new (std::nothrow) AgentInfo();
            if (!info) {
                SceneLog("no memory for agent description %d of %d", i + 1, count);
                result = eMetaOp_OutOfMemory;
                break;
            }
            result = SerializeInfo(info, stream);
            if (result != eMetaOp_Succeed) {
                SceneLog("agent description %d of %d did not read", i + 1, count);
                // The record is not on the list yet, so nothing else would free it.
                delete info;
                break;
            }
            // A description joins the list after it has read completely, so the list holds no
            // half-read record.
            list.AddTail(info);
        }
    }
    // The failures above set the result and fall through to here instead of returning, which keeps
    // the block closed for each one that was begun.
    stream->EndBlock();
    return result;
}

// Each description leaves the list before it is freed, so the list never links to freed memory. An
// empty list is left as it is.
void Scene::ClearAgentList(AgentInfoList& list) {
    while (AgentInfo* info = list.GetHead()) {
        list.Remove(info);
        delete info;
    }
}

// ---- the scene's operations ------------------------------------------------------------------

int32_t Scene::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                       void* userData) {
    auto* scene = static_cast<Scene*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // The leading :: is needed: inside the class the plain name means this method, and the lookup
    // wants the operation's global key.
    MetaOperation members = Meta::GetDefaultOperation(::MetaOperation_Serialize);
    if (!scene || !stream || !members) return eMetaOp_Fail;
    // The described members come first and the agent block second, in both directions. Changing
    // the order changes the stored format.
    int32_t result = members(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    result = SerializeAgentList(scene->mAgentList, stream);
    // The index is filled once the whole list has been read. After a failed read no description of
    // this list is indexed here.
    if (result == eMetaOp_Succeed && stream->IsRead())
        for (AgentInfo* info = scene->mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
            scene->IndexAgentInfo(info);
    return result;
}

int32_t Scene::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData) {
    auto* scene = static_cast<Scene*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!scene) return eMetaOp_Fail;
    MetaOperation finish = Meta::GetDefaultOperation(::MetaOperation_SerializeFinish);
    // A missing default finish counts as success, whereas Serialize fails without its default.
    int32_t result = finish ? finish(object, d, m, userData) : eMetaOp_Succeed;
    for (AgentInfo* info = scene->mAgentList.GetHead(); info && result == eMetaOp_Succeed;
         info = AgentInfoList::Next(info))
        result = Meta::PerformOperation(info, InfoType(), nullptr, ::MetaOperation_SerializeFinish, userData);
    // This depends on the stream reading, not on the result above, so the run-time descriptions go
    // even when a finish step failed. With a null stream they stay.
    if (stream && stream->IsRead()) {
        // Descriptions made while a game ran are never part of a scene file.
        for (AgentInfo* info = scene->mAgentList.GetHead(); info;) {
            // DestroyInfo frees the description, so its successor is read first.
            AgentInfo* next = AgentInfoList::Next(info);
            if (info->IsRuntimeCreated()) scene->DestroyInfo(info);
            info = next;
        }
    }
    return result;
}

int32_t Scene::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The caller's float is optional: a null userData still succeeds.
    if (auto* length = static_cast<float*>(userData)) *length = 1.0f;
    return eMetaOp_Succeed;
}

// Reports success and changes nothing, so mName stays as it was read or set elsewhere.
int32_t Scene::MetaOperation_SetObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Succeed;
}

int32_t Scene::MetaOperation_GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    // userData is the String to fill, as for agents: a scene named Cellar gives "Scene: Cellar".
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    *out = String("Scene: ") + static_cast<Scene*>(object)->mName;
    return eMetaOp_Succeed;
}

int32_t Scene::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData) {
    auto* scene = static_cast<Scene*>(object);
    if (!scene) return eMetaOp_Fail;
    // The result is kept for the caller, but a failure here does not stop the scene from learning
    // its record below.
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    // The scene's own record, uncounted: the record outlives its object.
    scene->mpOwnHandle = static_cast<HandleObjectInfo*>(userData);
    // This has to follow the assignment above, because the record is the target the ring search
    // looks for. BeginOpen later uses the same record to hold the scene while it is open.
    if (scene->mpOwnHandle) DropReferencesBackTo(scene, scene->mpOwnHandle);
    return result;
}

int32_t Scene::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void* userData) {
    auto* scene = static_cast<Scene*>(object);
    if (!scene) return eMetaOp_Fail;
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    // Hands the preload on to the scene properties of each description. Results are ignored, so
    // one set that fails does not keep the others from preloading.
    for (AgentInfo* info = scene->mAgentList.GetHead(); info; info = AgentInfoList::Next(info))
        Meta::PerformOperation(&info->mAgentSceneProps, setType, nullptr,
                               ::MetaOperation_PreloadDependentResources, userData);
    return eMetaOp_Succeed;
}

// ---- descriptions ---------------------------------------------------------------------------------

void MetaType<Scene>::RegisterMetaClass(MetaClassDescription* d) {
    // Static, like the member array below, so the entries keep their addresses after this function
    // returns.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Scene::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &Scene::MetaOperation_SerializeFinish},
        {MetaOperation_GetLength, &Scene::MetaOperation_GetLength},
        {MetaOperation_SetObjectName, &Scene::MetaOperation_SetObjectName},
        {MetaOperation_GetObjectName, &Scene::MetaOperation_GetObjectName},
        {MetaOperation_AddToCache, &Scene::MetaOperation_AddToCache},
        {MetaOperation_ChoreResourceDefaults, &Meta::ReturnSuccess},
        {MetaOperation_PreloadDependentResources, &Scene::MetaOperation_PreloadDependentResources},
    };
    // The size has to match the indices 0 to 5 used below; a seventh member needs a larger array.
    static MetaMemberDescription sMembers[6];
    // A default-made scene to measure on: each offset is the distance from the probe to one of its
    // fields. It is destroyed when the registration returns.
    const Scene probe;
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    d->mExtension = "scene";
    d->mTypeFunctions = &kSceneFunctions;
    d->InstallOperations(sOperations);
    // Time scale and active state can be looked up through the description but stay out of the
    // stream, since they belong to the running scene.
    d->AddMember(&sMembers[0], "mTimeScale", at(&probe.mTimeScale), MetaFlag_NotSerialized,
                 GetMetaClassDescription<float>());
    d->AddMember(&sMembers[1], "mbActive", at(&probe.mbActive), MetaFlag_NotSerialized,
                 GetMetaClassDescription<bool>());
    d->AddMember(&sMembers[2], "mbHidden", at(&probe.mbHidden), 0, GetMetaClassDescription<bool>());
    d->AddMember(&sMembers[3], "mName", at(&probe.mName), 0, GetMetaClassDescription<String>());
    // Marked as not serialized because SerializeAgentList stores the list itself, in its own block
    // after the members.
    d->AddMember(&sMembers[4], "mAgentList", at(&probe.mAgentList), MetaFlag_NotSerialized,
                 GetMetaClassDescription<Scene::AgentInfoList>());
    d->AddMember(&sMembers[5], "mReferencedScenes", at(&probe.mReferencedScenes), 0,
                 GetMetaClassDescription<DCArray<HandleLock<Scene>>>());
}

void MetaType<Scene::AgentInfo>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Scene::AgentInfo::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &Meta::DefaultSerializeFinish},
    };
    // Three entries for the indices 0 to 2 below; as with the scene, the array and the indices
    // change together.
    static MetaMemberDescription sMembers[3];
    const Scene::AgentInfo probe;
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    d->mTypeFunctions = &kInfoFunctions;
    d->InstallOperations(sOperations);
    d->AddMember(&sMembers[0], "mpAgent", at(&probe.mpAgent), 0, GetMetaClassDescription<Ptr<PtrBase>>());
    d->AddMember(&sMembers[1], "mAgentName", at(&probe.mAgentName), 0, GetMetaClassDescription<String>());
    d->AddMember(&sMembers[2], "mAgentSceneProps", at(&probe.mAgentSceneProps), 0,
                 GetMetaClassDescription<PropertySet>());
}

void MetaType<Agent>::RegisterMetaClass(MetaClassDescription* d) {
    // An agent gets script locking and a name but no serialize operation of its own.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ScriptLock, &AgentScriptLock},
        {MetaOperation_ScriptUnlock, &AgentScriptUnlock},
        {MetaOperation_GetObjectName, &AgentGetObjectName},
    };
    static MetaMemberDescription sMembers[11];
    // Offsets read off a real agent (the class is not standard layout); the
    // probe never enters a scene and leaves the lists as it found them.
    Agent probe{Agent::ProbeTag{}};
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    // Collects name, offset and type in one row, so that a member is added in one place and the
    // loop below does the registering.
    struct Field {
        const char* name;
        int64_t offset;
        MetaClassDescription* type;
    };
    const Field fields[] = {
        {"mName", at(&probe.mName), GetMetaClassDescription<String>()},
        {"mNameSymbol", at(&probe.mNameSymbol), GetMetaClassDescription<Symbol>()},
        {"mpNode", at(&probe.mpNode), GetMetaClassDescription<Ptr<PtrBase>>()},
        {"mpScene", at(&probe.mpScene), GetMetaClassDescription<Ptr<PtrBase>>()},
        // The stored layout names the property handles as locking handles;
        // an agent is never read from a stream, so its handles never meet
        // the locking operations.
        {"mhAgentProps", at(&probe.mhAgentProps), GetMetaClassDescription<HandleLock<PropertySet>>()},
        {"mAgentTransientProps", at(&probe.mAgentTransientProps), GetMetaClassDescription<PropertySet>()},
        {"mhRuntimeProps", at(&probe.mhRuntimeProps), GetMetaClassDescription<HandleLock<PropertySet>>()},
        {"mbHidden", at(&probe.mbHidden), GetMetaClassDescription<bool>()},
        {"mbReferenced", at(&probe.mbReferenced), GetMetaClassDescription<bool>()},
        {"mScriptLockCount", at(&probe.mScriptLockCount), GetMetaClassDescription<int32_t>()},
        {"mDoesSceneExportToContentScene", at(&probe.mDoesSceneExportToContentScene),
         GetMetaClassDescription<bool>()},
    };
    // A row added to the table without a larger sMembers, or the reverse, stops the build here
    // rather than running past an array.
    static_assert(std::size(sMembers) == std::size(fields));
    d->mTypeFunctions = &kAgentFunctions;
    d->InstallOperations(sOperations);
    // The rows are registered in table order, so the order above is the order of the described
    // members.
    for (size_t i = 0; i < std::size(fields); ++i)
        d->AddMember(&sMembers[i], fields[i].name, fields[i].offset, 0, fields[i].type);
}

// The scene module's binding record is made only by the scene's module
// set-up: New makes none. Construct and CopyConstruct build an unbound
// record in place, so that the Destroy that follows runs over a record.
namespace {
constexpr MetaTypeFunctions kSceneInstDataFunctions{
    nullptr,
    &MetaTypeFunctionsOf<SceneInstData>::Delete,
    &MetaTypeFunctionsOf<SceneInstData>::Construct,
    &MetaTypeFunctionsOf<SceneInstData>::CopyConstruct,
    &MetaTypeFunctionsOf<SceneInstData>::Destroy,
    nullptr,
};
}  // namespace

// The record gets its type functions and nothing more: no members and no operations are described
// here.
void MetaType<SceneInstData>::RegisterMetaClass(MetaClassDescription* d) {
    d->mTypeFunctions = &kSceneInstDataFunctions;
}

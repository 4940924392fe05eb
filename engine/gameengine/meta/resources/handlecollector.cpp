// HandleCollector: the walk over members, containers, handles and property
// sets, the records it makes and its debug lines.
#include "gameengine/meta/resources/handlecollector.h"

#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

HandleCollector::MeshType gMeshType;

// Inherited sets carrying one of these bits (made at run time or generated
// among them) are not recorded.
constexpr uint32_t kUnrecordedParentBits = 0x90091;

bool IsAtCacheLocation(const HandleBase& handle) {
    return handle.GetResourceAddress().GetKind() == eResourceAddress_Cache;
}

// A type none of whose values can lead to a handle: no members, and neither a
// handle, a container nor a property set itself.
bool IsLeaf(MetaClassDescription* type) {
    return !type || (!type->mFirstMember && type != GetMetaClassDescription<PropertySet>() &&
                     type != GetMetaClassDescription<HandleBase>() &&
                     type != GetMetaClassDescription<ContainerInterface>());
}

}  // namespace

void HandleCollector::SetMeshType(const MeshType& type) { gMeshType = type; }

HandleCollector::MeshType HandleCollector::GetMeshType() { return gMeshType; }

bool HandleCollector::IsWalked(const HandleBase& handle) const {
    return mWalked.count(handle.GetObjectInfo()) != 0;
}

bool HandleCollector::MarkWalked(const HandleBase& handle) {
    return mWalked.insert(handle.GetObjectInfo()).second;
}

void HandleCollector::Insert(Entry&& entry) {
    if (mEntries.find(entry.mName.GetCRC()) == mEntries.end()) mEntries.insert(std::move(entry));
}

void HandleCollector::AddEntry(Symbol name, MetaClassDescription* type) {
    Entry entry;
    entry.mName = name;
    entry.mType = type ? type->GetCleanTypeSymbol() : Symbol();
    entry.mKind = eEntry_Handle;
    entry.mbVisible = mbVisible;
    Insert(std::move(entry));
}

void HandleCollector::AddResourceEntry(const HandleBase& handle) {
    if (handle.IsEmpty()) return;
    Entry entry;
    entry.mInfo = handle;
    entry.mName = handle.GetObjectName();
    MetaClassDescription* type = handle.GetTypeDescription();
    entry.mType = type ? type->GetCleanTypeSymbol() : Symbol();
    entry.mKind = eEntry_Inherited;
    entry.mbVisible = mbVisible;
    Insert(std::move(entry));
}

const HandleCollector::Entry* HandleCollector::FindEntry(Symbol name) const {
    const auto at = mEntries.find(name.GetCRC());
    return at == mEntries.end() ? nullptr : &*at;
}

void HandleCollector::PrintHandle(const HandleBase& handle) const {
    if (!mbVerbose) return;
    char tabs[65];
    const int32_t depth = mDepth < 0 ? 0 : mDepth > 64 ? 64 : mDepth;
    for (int32_t i = 0; i < depth; ++i)
        tabs[i] = '\t';
    tabs[depth] = '\0';
    DebugLogf(eDebugLog_Debug, "%sParsing Handle: %s\n", tabs, handle.GetObjectName().AsDebugString());
}

void HandleCollector::PrintEntries() const {
    for (const Entry& entry : mEntries)
        DebugLogf(eDebugLog_Debug, "%s\n", entry.mName.AsDebugString());
}

bool HandleCollector::RecordHandle(const HandleBase& handle) {
    MetaClassDescription* type = handle.GetTypeDescription();
    const MeshType mesh = gMeshType;
    if ((mFlags & eRecord_Meshes) && mesh.mpDescription && type == mesh.mpDescription) {
        void* object = handle.GetObject();
        const bool visible = mbVisible;
        PropertySet* properties =
            mpProperties && mpProperties->IsLoaded() ? mpProperties->GetObject() : nullptr;
        if (object && properties && mesh.mpGetName) {
            const String name = mesh.mpGetName(object).FileNameWithoutExtension();
            PropertySet::KeyInfo* key = nullptr;
            properties->GetKeyInfo(Symbol(String::Format("Mesh %s - Visible", name.c_str())), &key, nullptr,
                                   PropertySet::eKey_SearchParents);
            const bool* shown = key ? key->GetValue<bool>() : nullptr;
            if (shown && !*shown) mbVisible = false;
        }
        AddEntry(handle.GetObjectName(), type);
        if (object) Meta::PerformOperation(object, type, nullptr, MetaOperation_CollectHandles, this);
        mbVisible = visible;
        return true;
    }
    if (type == GetMetaClassDescription<PropertySet>()) {
        if (mFlags & eRecord_PropertySets) AddEntry(handle.GetObjectName(), type);
        auto* set = static_cast<PropertySet*>(handle.GetObject());
        if (set && MarkWalked(handle)) WalkPropertySetParents(*set);
        return true;
    }
    void* object = handle.GetObject();
    if (!object) return false;
    // Other types are asked through HandleBase's description, which carries
    // no handle collection of its own: their own collection does not run.
    MetaClassDescription* base = GetMetaClassDescription<HandleBase>();
    if (MetaOperation collect = base->FindOperation(MetaOperation_CollectHandles))
        collect(object, base, nullptr, this);
    return true;
}

void* HandleCollector::Follow(const HandleBase& handle) {
    const bool first = !IsWalked(handle);
    RecordHandle(handle);
    if (!first) return nullptr;
    MarkWalked(handle);
    void* object = handle.GetObject();
    if (!object) return nullptr;
    PrintHandle(handle);
    return handle.GetTypeDescription() == GetMetaClassDescription<PropertySet>() ? nullptr : object;
}

bool HandleCollector::VisitHandle(const HandleBase& handle) {
    if (handle.IsEmpty() || IsAtCacheLocation(handle)) return false;
    if (void* object = Follow(handle)) WalkObject(object, handle.GetTypeDescription());
    return true;
}

void HandleCollector::WalkObject(void* object, MetaClassDescription* description) {
    MetaClassDescription* const setType = GetMetaClassDescription<PropertySet>();
    MetaClassDescription* const handleType = GetMetaClassDescription<HandleBase>();
    while (object && description) {
        if (description == setType) {
            WalkPropertySetParents(*static_cast<PropertySet*>(object));
            return;
        }
        if (!description->IsDerivedFrom(handleType)) break;
        const auto* handle = static_cast<const HandleBase*>(description->CastToBase(object, handleType));
        if (!handle || handle->IsEmpty() || IsAtCacheLocation(*handle)) return;
        description = handle->GetTypeDescription();
        object = Follow(*handle);
    }
    if (!object || !description) return;
    MetaClassDescription* const containerType = GetMetaClassDescription<ContainerInterface>();
    if (description->IsDerivedFrom(containerType)) {
        auto* container = static_cast<ContainerInterface*>(description->CastToBase(object, containerType));
        MetaClassDescription* element = container ? container->GetValueClassDescription() : nullptr;
        if (IsLeaf(element)) return;
        const int32_t count = container->GetNumElements();
        for (int32_t i = 0; i < count; ++i)
            WalkObject(container->GetElement(i), element);
        return;
    }
    for (MetaMemberDescription* m = description->mFirstMember; m; m = m->mNextMember)
        WalkObject(static_cast<char*>(object) + m->mOffset, m->mMemberType);
}

void HandleCollector::WalkPropertySetParents(PropertySet& set) {
    PropertySet::HandleSet parents;
    set.GetParents(parents, true);
    for (const Handle<PropertySet>& parent : parents) {
        PropertySet* inherited = parent.GetObject();
        if (!inherited || IsAtCacheLocation(parent)) continue;
        if (inherited->mPropertyFlags.Test(kUnrecordedParentBits) || !(mFlags & eRecord_PropertySets))
            continue;
        AddResourceEntry(parent);
    }
    std::set<uint64_t> keys;
    set.GetKeys(keys, true);
    for (const uint64_t crc : keys) {
        const Symbol key(crc);
        WalkObject(set.GetKeyValuePtr(key, true), set.GetKeyType(key));
    }
}

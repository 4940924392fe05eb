// ActingResource and ActingResourceOwner: resource naming, copies, and the
// owner's resource list with its stored form and dependent loads.
#include "gameengine/animation/acting/actingresource.h"

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

// Copies and addresses single acting resources and runs the list through which an owner holds them
// by raw pointer. The list owns its objects, so the methods that take entries off also delete
// them. Reading a stream creates each element through CreateResource and then fills it;
// FinishResources completes the elements and ties them to the owner's overrides, and LoadResources
// loads what they refer to.
ActingResource::~ActingResource() { mResource.Clear(); }

MetaClassDescription* ActingResource::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingResource>();
}

void ActingResource::CopyFrom(const ActingResource& source, const Handle<PropertySet>& parent) {
    CopyOverridesFrom(source, parent);
    // The copy holds locks of its own where the source is locked, so each
    // pair takes its own off once.
    mResource = source.mResource;
    if (source.mResource.IsLocked()) mResource.Lock();
    mValidIntensityRange = source.mValidIntensityRange;
}

Symbol ActingResource::NameOf(const AnimOrChore& value) { return value.GetObjectName(); }

// The type picks which of the two handles gets the address. The other handle is not cleared, and a
// null type or one that is neither animation nor chore changes nothing.
void ActingResource::SetResource(AnimOrChore& value, const ResourceAddress& address,
                                 MetaClassDescription* type) {
    if (!type) return;
    if (type == ::GetMetaClassDescription<Animation>())
        value.mhAnim.SetObjectAddress(address, type);
    else if (type == ::GetMetaClassDescription<Chore>())
        value.mhChore.SetObjectAddress(address, type);
}

// ---- the owner -------------------------------------------------------------------------------

ActingResource* ActingResourceOwner::CreateResource(Symbol name, MetaClassDescription* type) {
    auto* resource = new ActingResource(GetOverridesHandle());
    // A failed push leaves the new object with no owner, so it is deleted here and the caller gets
    // null.
    if (!GetResources().PushBack(resource)) {
        delete resource;
        return nullptr;
    }
    // An empty name gives a resource without an address, which is how SerializeResources gets a
    // blank element to read into.
    if (!name.IsEmpty()) ActingResource::SetResource(resource->mResource, ResourceAddress(name), type);
    return resource;
}

// Removes every entry of the name and returns how many entries remain, null ones included. The
// index moves on only when nothing was removed, because the next entry slides into the gap:
// removing A from A, B, A returns 1.
int32_t ActingResourceOwner::RemoveResource(Symbol name) {
    DCArray<ActingResource*>& resources = GetResources();
    for (int32_t i = 0; i < resources.GetSize();) {
        ActingResource* resource = resources[i];
        if (resource && resource->GetName() == name) {
            resources.RemoveElement(i);
            delete resource;
        } else {
            ++i;
        }
    }
    return resources.GetSize();
}

ActingResource* ActingResourceOwner::FindResource(Symbol name) {
    for (ActingResource* resource : GetResources())
        if (resource && resource->GetName() == name) return resource;
    return nullptr;
}

void ActingResourceOwner::DeleteResources() {
    DCArray<ActingResource*>& resources = GetResources();
    // A destructor that changed the array would change the walk: the count
    // is read again after each.
    for (int32_t i = 0; i < resources.GetSize(); ++i) {
        ActingResource* resource = resources[i];
        // Cleared before the delete, so code that walks the list from the destructor meets null
        // and not a dying object.
        resources[i] = nullptr;
        delete resource;
    }
    resources.Clear();
}

// Adds to the entries already present, unlike CloneResourcesOf, which empties the list first. Each
// copy is tied to this owner's overrides instead of the source's.
void ActingResourceOwner::CopyResourcesOf(ActingResourceOwner& source) {
    const Handle<PropertySet> parent = GetOverridesHandle();
    for (ActingResource* resource : source.GetResources()) {
        if (!resource) continue;
        auto* copy = new ActingResource(*resource);
        copy->SetOverrideParent(parent);
        if (!GetResources().PushBack(copy)) delete copy;
    }
}

void ActingResourceOwner::CloneResourcesOf(ActingResourceOwner& source) {
    // One removal by name can take several entries, so the loop looks at the first entry afresh
    // each time. Null entries go by index, since RemoveResource skips them and the loop would
    // never end.
    while (!GetResources().IsEmpty()) {
        ActingResource* first = GetResources()[0];
        if (first) {
            RemoveResource(first->GetName());
        } else {
            GetResources().RemoveElement(0);
        }
    }
    for (ActingResource* resource : source.GetResources()) {
        if (!resource) continue;
        // An entry whose animation handle yields no object is created as a chore. CopyFrom then
        // replaces the whole mResource with the source's.
        MetaClassDescription* type = resource->mResource.mhAnim.GetObject()
                                         ? ::GetMetaClassDescription<Animation>()
                                         : ::GetMetaClassDescription<Chore>();
        ActingResource* made = CreateResource(resource->GetName(), type);
        if (made) made->CopyFrom(*resource, GetOverridesHandle());
    }
}

int32_t ActingResourceOwner::SerializeResources(MetaStream* stream, const char* what) {
    DCArray<ActingResource*>& resources = GetResources();
    // Holds the list's size when writing and is overwritten with the stored count when reading.
    int32_t count = resources.GetSize();
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    MetaClassDescription* type = ::GetMetaClassDescription<ActingResource>();
    if (stream->IsRead()) {
        // Checked before the loop, so a count that does not fit creates no elements.
        if (!Acting::StoredCountFits(stream, count, what)) return eMetaOp_OutOfMemory;
        for (int32_t i = 0; i < count; ++i) {
            // Elements are appended to what the list already holds. When one fails, it and those
            // before it stay in the list and belong to the owner.
            ActingResource* resource = CreateResource(Symbol(), nullptr);
            if (!resource) return eMetaOp_OutOfMemory;
            const int32_t result = Acting::SerializeElement(resource, type, stream);
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }
    for (ActingResource* resource : resources) {
        const int32_t result = Acting::SerializeElement(resource, type, stream);
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

void ActingResourceOwner::FinishResources(void* userData) {
    MetaClassDescription* type = ::GetMetaClassDescription<ActingResource>();
    const Handle<PropertySet> parent = GetOverridesHandle();
    for (ActingResource* resource : GetResources()) {
        if (!resource) continue;
        Meta::PerformOperation(resource, type, nullptr, ::MetaOperation_SerializeFinish, userData);
        // Set after the element's own finish step, with the overrides handle this owner has now.
        resource->SetOverrideParent(parent);
    }
}

bool ActingResourceOwner::LoadResources(void* userData) {
    bool ok = true;
    MetaClassDescription* type = ::GetMetaClassDescription<AnimOrChore>();
    for (ActingResource* resource : GetResources()) {
        if (!resource) continue;
        // The operation runs on the inner AnimOrChore, not on the ActingResource around it. A
        // failure is logged and remembered, but the remaining resources still get their load.
        if (Meta::PerformOperation(&resource->mResource, type, nullptr,
                                   ::MetaOperation_LoadDependentResources, userData) == eMetaOp_Succeed)
            continue;
        EngineLog("acting", "\"%s\": Failed to load all dependent resources.",
                  resource->GetName().AsDebugString());
        ok = false;
    }
    return ok;
}

// ActingResource and ActingResourceOwner: one animation or chore a palette
// may play with the intensity range it is valid in, and the owner of such
// resources that both palette kinds are.
#pragma once

#include <cstdint>

#include "gameengine/animation/acting/actingoverridablepropowner.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/trange.h"

class ActingResource : public ActingOverridablePropOwner {
public:
    // mRuntimeFlags: played in the current cycle of the owner's choice.
    static constexpr uint32_t eRuntime_Played = 0x1;

    ActingResource() = default;
    explicit ActingResource(const Handle<PropertySet>& parent) : ActingOverridablePropOwner(parent) {}
    ActingResource(const ActingResource& other) = default;
    ActingResource& operator=(const ActingResource&) = delete;
    ~ActingResource() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The source's overrides under `parent` (the own parent when it does not
    // load), both handles and the lock flag of the resource, and the range.
    void CopyFrom(const ActingResource& source, const Handle<PropertySet>& parent);
    // The object name of the animation, else of the chore, else empty.
    Symbol GetName() const { return NameOf(mResource); }
    static Symbol NameOf(const AnimOrChore& value);
    // The animation (for the Animation type) or the chore (for the Chore
    // type) of that address; any other type leaves both empty.
    static void SetResource(AnimOrChore& value, const ResourceAddress& address, MetaClassDescription* type);

    AnimOrChore mResource;
    uint32_t mRuntimeFlags = 0;  // never stored
    TRange<float> mValidIntensityRange{0.0f, 2.0f};
};

// The resources of a palette, owned: removing or destroying deletes them.
class ActingResourceOwner : public ActingOverridablePropOwner {
public:
    ActingResourceOwner() = default;
    ActingResourceOwner(const ActingResourceOwner& other) = default;
    ActingResourceOwner& operator=(const ActingResourceOwner&) = delete;

    virtual DCArray<ActingResource*>& GetResources() = 0;
    // Appends a resource named by `name` of the type (Animation or Chore;
    // another type or none names nothing) under the owner's overrides.
    virtual ActingResource* CreateResource(Symbol name, MetaClassDescription* type);
    // Deletes every resource of the name; the count left.
    virtual int32_t RemoveResource(Symbol name);
    // Specified with no engine user named.
    virtual bool HasResource(Symbol name) { return FindResource(name) != nullptr; }
    // Specified with no engine user named.
    virtual ActingResource* FindResource(Symbol name);

protected:
    void DeleteResources();
    // Copies of the source's resources under this owner's overrides.
    void CopyResourcesOf(ActingResourceOwner& source);
    // CloneFrom's resources: the own ones removed, then one made for each of
    // the source's and copied from it.
    void CloneResourcesOf(ActingResourceOwner& source);
    // The stored count and the resources after the owner's members.
    int32_t SerializeResources(MetaStream* stream, const char* what);
    // Each resource finished and linked under the owner's overrides.
    void FinishResources(void* userData);
    // The animations and chores of every resource; false when one failed.
    bool LoadResources(void* userData);
};

// Palettes own their resources: the pointers count nothing.
// Specified with no engine user named.
inline void PtrModifyRefCount(ActingResource*, int32_t) {}

QV_META_TYPE_NAME(ActingResource, "class ActingResource");
QV_META_DECLARE_TYPE(ActingResource);
QV_META_DECLARE_TYPE(ActingResource*);
QV_DECLARE_CONTAINER(DCArray<ActingResource*>);

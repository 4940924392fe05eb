// ActingOverridablePropOwner: the base of the acting data objects, an
// optional set of override values whose parent is the override set of the
// object above (resource, palette, palette class, style guide), the typed
// accessors of its keys and its stored form.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/trange.h"

class MetaStream;
class PropertySet;
class ResourceGroups;

class ActingOverridablePropOwner : public WeakPointerID {
public:
    // mSerializationFlags: no override keys were stored.
    static constexpr uint32_t eNoOverrideKeys = 0x1;
    // Leads the stored form; data written before it holds the set alone.
    static constexpr uint32_t kSerializationMarker = 0xBEEFF00D;

    // The override keys; only the priority's text is fixed, the others are
    // known by their values.
    static constexpr Symbol kOverridePriorityKey{"priority"};
    static constexpr Symbol kOverrideFloat1Key{"Acting Override Float 1"};
    static constexpr Symbol kOverrideFloat2Key{"Acting Override Float 2"};
    static constexpr Symbol kOverrideFloat3Key{"Acting Override Float 3"};
    static constexpr Symbol kOverrideRange1Key{"Acting Override Range 1"};
    static constexpr Symbol kOverrideTangentModeKey{"Acting Override Tangent Mode"};
    static constexpr Symbol kOverrideRange2Key{"Acting Override Range 2"};
    static constexpr Symbol kOverrideResourceGroupsKey{"Acting Override Resource Groups"};
    static constexpr Symbol kOverrideRange3Key{"Acting Override Range 3"};
    static constexpr Symbol kOverrideRange4Key{"Acting Override Range 4"};
    static constexpr Symbol kOverrideRange5Key{"Acting Override Range 5"};
    static constexpr Symbol kOverrideRange6Key{"Acting Override Range 6"};
    static constexpr Symbol kOverrideFloat4Key{"Acting Override Float 4"};
    // EnumeTangentModes' flat mode, the tangent getter's default.
    static constexpr int32_t kTangentFlat = 4;
    // Where a palette's valid intensity range lived; moved into the palette
    // when it loads.
    static constexpr Symbol kLegacyValidIntensityRangeKey{uint64_t(0x6C92A5EB51A06379ull)};

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(const Handle<PropertySet>& parent);
    // The same parent, and a new set with the source's own keys when it has one.
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    // Takes the set over (element moves of the arrays that hold owners).
    ActingOverridablePropOwner(ActingOverridablePropOwner&& other) noexcept;
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner& other);
    ActingOverridablePropOwner& operator=(ActingOverridablePropOwner&& other) noexcept;
    virtual ~ActingOverridablePropOwner();
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }

    // Makes the override set when there is none; with linkParent its parent
    // becomes the owner's parent handle.
    void EnsureOverrides(bool linkParent);
    void SetOverrideParent(const Handle<PropertySet>& parent);
    // This owner's set takes src's keys; its parent stays, unless `parent`
    // names a set that loads.
    void CopyOverridesFrom(const ActingOverridablePropOwner& src, const Handle<PropertySet>& parent);
    // The override set's handle (the set is made and linked first).
    Handle<PropertySet> GetOverridesHandle();
    PropertySet* GetOverrides() const { return mpOverrides; }
    // Test double's entry: the engine never calls this; tests read the parent an owner links to.
    const Handle<PropertySet>& GetOverrideParent() const { return mhOverrideParent; }

    // Creates the thirteen keys in the override set itself, in table order.
    void DeclareOverrideKeys();
    // Getters answer the chain's value of the accessor's type, else their
    // default; setters write the override set itself.
    // Specified with no engine user named: nothing in the engine reads these keys.
    int32_t GetOverridePriority();
    void SetOverridePriority(int32_t value);
    // Specified with no engine user named: nothing in the engine reads these keys.
    float GetOverrideFloat1();
    void SetOverrideFloat1(float value);
    // Specified with no engine user named: nothing in the engine reads these keys.
    float GetOverrideFloat2();
    void SetOverrideFloat2(float value);
    // Specified with no engine user named: nothing in the engine reads these keys.
    float GetOverrideFloat3();
    void SetOverrideFloat3(float value);
    // Specified with no engine user named: nothing in the engine reads these keys.
    float GetOverrideFloat4();
    // Specified with no engine user named: the style guide gives this key no start value.
    void SetOverrideFloat4(float value);
    // Specified with no engine user named: nothing in the engine reads these keys.
    EnumeTangentModes GetOverrideTangentMode();
    void SetOverrideTangentMode(EnumeTangentModes value);
    // The value the chain holds, the key made with a default value in the
    // override set when no set of the chain has it; null when the chain
    // holds the key with another type.
    // Specified with no engine user named: nothing in the engine reads these keys.
    TRange<float>* GetOrCreateOverrideRange1() { return GetOrCreateRange(kOverrideRange1Key); }
    // Specified with no engine user named: nothing in the engine reads these keys.
    TRange<float>* GetOrCreateOverrideRange2() { return GetOrCreateRange(kOverrideRange2Key); }
    // Specified with no engine user named: nothing in the engine reads these keys.
    TRange<float>* GetOrCreateOverrideRange3() { return GetOrCreateRange(kOverrideRange3Key); }
    // Specified with no engine user named: nothing in the engine reads these keys.
    TRange<float>* GetOrCreateOverrideRange4() { return GetOrCreateRange(kOverrideRange4Key); }
    // Specified with no engine user named: nothing in the engine reads these keys.
    TRange<float>* GetOrCreateOverrideRange5() { return GetOrCreateRange(kOverrideRange5Key); }
    // Specified with no engine user named: nothing in the engine reads these keys.
    TRange<float>* GetOrCreateOverrideRange6() { return GetOrCreateRange(kOverrideRange6Key); }
    // Specified with no engine user named: nothing in the engine reads these keys.
    ResourceGroups* GetOrCreateOverrideResourceGroups();

    // The marker, the flags and (unless the flags say none) the override set,
    // stored without its parents.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // After a read: the set exists and is linked to the parent handle.
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    Flags mSerializationFlags;

private:
    // Specified with no engine user named. The get-or-create accessors' shared step.
    TRange<float>* GetOrCreateRange(Symbol key);
    void DestroyOverrides();

    PropertySet* mpOverrides = nullptr;
    Handle<PropertySet> mhOverrideParent;
};

namespace Acting {

// A count read for `count` elements of at least four bytes each: false
// (logged under `what`) when it is negative or more than the section holds.
bool StoredCountFits(MetaStream* stream, int32_t count, const char* what);

// Reads or writes one owned object as one anonymous object of the stream.
int32_t SerializeElement(void* object, MetaClassDescription* type, MetaStream* stream);

}  // namespace Acting

QV_META_TYPE_NAME(ActingOverridablePropOwner, "class ActingOverridablePropOwner");
QV_META_DECLARE_TYPE(ActingOverridablePropOwner);

// Resource sets: ResourcePatchSet, a named, switchable bundle of mappings that
// each make a source location a child of a destination logical location with
// the set's priority; the global set, pending and name lists; enabling,
// disabling and the batch reconfiguration; and the hooks through which the
// sets reach cloud sync, the sound system and the start-up assembly above.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"

class ResourcePatchSet;

// Counts without deleting: only ResourcePatchSet::ReconfigureAll and
// ResourcePatchSet::DestroyAll delete sets.
void PtrModifyRefCount(ResourcePatchSet* set, int delta);

// What a set asks of cloud sync while it reconfigures; installed by the
// cloud sync manager while it runs. Without one cloud sync counts as not
// running.
struct ResourceSetCloudSync {
    // Marks for destruction every set whose description is the folder of a
    // content package with a pending update.
    void (*mpMarkUpdatedContentSets)();
    // Lets go of the archives of the content packages with pending updates.
    void (*mpReleaseUpdatedContentArchives)();
    // Applies the pending updates; true when a content folder was handed to
    // the start-up assembly.
    bool (*mpApplyContentUpdates)();
};

// What a set tells the sound system after a change; installed by the sound
// system while it runs. Until then a resource refresh stays pending for the
// sound system to take over (TakeSoundRefreshPending), and a location
// refresh is dropped.
struct ResourceSetSoundRefresh {
    void (*mpSetResourceRefreshPending)();
    void (*mpSetLocationRefreshPending)();
};

// Main thread only; the set list, the pending list and the name map have no
// lock. Lookups of locations take the logical-location lock.
class ResourcePatchSet : public ListNode<ResourcePatchSet, 0>, public ListNode<ResourcePatchSet, 1> {
public:
    enum Flags : uint32_t {
        eResourceSetEnabled = 0x02,
        eResourceSetDynamic = 0x04,
        eResourceSetBootable = 0x08,
        eResourceSetSticky = 0x10,
        eResourceSetDestroyPending = 0x20,
    };

    // One mapping: the source location (any logical or concrete location)
    // becomes a child of the destination logical location.
    struct SetData {
        Symbol mSrcLocation;
        Symbol mDstLocation;
        bool operator==(const SetData& other) const = default;
    };

    // The engine-preference keys, fixed by their symbols: the name and
    // priority of every enabled set (Map<Symbol,int32_t>), and the names of
    // the enabled sticky sets (Set<Symbol>).
    static constexpr Symbol kEnabledSetsKey{0x457A3C9CA3A91D71ull};
    static constexpr Symbol kStickySetsKey{0x0DB43AF135F77F7Full};

    // Appended to the set list, disabled, unnamed, priority 0, no flags.
    ResourcePatchSet();
    ResourcePatchSet(const ResourcePatchSet&) = delete;
    ResourcePatchSet& operator=(const ResourcePatchSet&) = delete;
    virtual ~ResourcePatchSet();
    // The set's second virtual operation, which does nothing.
    // Specified with no engine user named.
    virtual void Touch() {}

    // ---- identity ----------------------------------------------------------

    // The name map leads to this set under the new name (replacing another
    // set of that name there) and no longer under the old one.
    void SetName(Symbol name);
    Symbol GetName() const { return mName; }
    static Ptr<ResourcePatchSet> Find(Symbol name);
    void SetPriority(int32_t priority) { mPriority = priority; }
    int32_t GetPriority() const { return mPriority; }
    uint32_t& GetFlags() { return mFlags; }
    bool IsEnabled() const { return (mFlags & eResourceSetEnabled) != 0; }
    // Stored with '\' as '/' and lower-cased, as cloud sync compares folders.
    void SetDescription(const String& description);
    const String& GetDescription() const { return mDescription; }
    // Takes effect at the next enabling; duplicates are kept.
    void AddMapping(Symbol source, Symbol destination);
    const DCArray<SetData>& GetMappings() const { return mMappings; }
    // A number no other set of this run had: a set found again by pointer is
    // this one only when the number matches.
    uint64_t GetSerial() const { return mSerial; }
    // True while `set` is a live set with that serial number.
    static bool IsAlive(const ResourcePatchSet* set, uint64_t serial);

    // ---- enumeration -----------------------------------------------------

    // Specified with no engine user named.
    static void GetAllNames(Set<Symbol>& names);
    // A later set of the same name replaces an earlier one.
    static void GetAll(Map<Symbol, Ptr<ResourcePatchSet>>& sets);
    static void CollectPending(std::vector<Ptr<ResourcePatchSet>>& sets);
    // Test double's entry: the engine never calls this; tests read the sets made.
    static int32_t GetCount();
    // Test double's entry: the engine never calls this; tests read the sets waiting to apply.
    static int32_t GetPendingCount();
    // Test double's entry: the engine never calls this; tests read whether a set waits to apply.
    bool IsPending() const;
    // Engine shutdown: every set is deleted, the lists and the map emptied.
    static void DestroyAll();

    // ---- switching ---------------------------------------------------------

    // An enabled set answers true and changes nothing. False when a mapping
    // does not resolve (the set goes on the pending list) or, without force,
    // when resources the change touches stay loaded.
    bool Enable(bool requireUnload, bool force);
    // Without force, false when resources the change touches stay loaded.
    bool Disable(bool force);
    void MarkForDestroy() { mFlags |= eResourceSetDestroyPending; }
    // Disables, then enables, the sets given (ordered by identity), after
    // adding every set marked for destruction to the ones to disable; the
    // marked ones are deleted and their names re-created when a set of the
    // name exists again. Enabled sets are not applied twice.
    static void ReconfigureAll(const Set<ResourcePatchSet*>& toDisable,
                               const Set<ResourcePatchSet*>& toEnable);

    // ---- queries -----------------------------------------------------------

    // The concrete location holding the name through the set's sources,
    // enabled or not; null when none does.
    Ptr<ResourceConcreteLocation> LocateResource(Symbol name);
    // The resource's address there, or the empty address.
    ResourceAddress GetResourceAddress(Symbol name);

    // ---- steps, also used by the start-up assembly ----------------------------

    // The mappings' locations by index; false (and onto the pending list)
    // at the first mapping that does not resolve.
    bool ResolveMappings(std::vector<ResourceLogicalLocation*>& sources,
                         std::vector<ResourceLogicalLocation*>& destinations);
    void ApplyMappings(const std::vector<ResourceLogicalLocation*>& sources,
                       const std::vector<ResourceLogicalLocation*>& destinations);
    void RemoveMappings();
    // The names and addresses the sources offer through active destinations.
    void CollectResourceNames(ResourceAddressMapByCRC& names);
    // Unloads what it can of the named resources (consuming the map); true
    // when none stays loaded.
    static bool UnloadResources(ResourceAddressMapByCRC& names);
    bool UnloadOwnResources();
    // After applied mappings changed: failed loads retried, locations looked
    // up again, the sound system told, the disk cache serviced.
    static void RefreshAfterChange();

    // ---- hooks -------------------------------------------------------------

    // Null removes them (cloud sync not running, no sound system).
    static void SetCloudSync(const ResourceSetCloudSync* cloudSync);
    static void SetSoundRefresh(const ResourceSetSoundRefresh* soundRefresh);
    // The start-up assembly again with no folders kept and the effect
    // packages loaded, for content that cloud sync updated.
    using ReassembleHook = void (*)();
    static void SetReassembleHook(ReassembleHook hook);
    // The resource refresh that waits for the sound system; reading clears it.
    static bool TakeSoundRefreshPending();

    void ModifyRefCount(int delta) { mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    // Test double's entry: the engine never calls this; tests read the references held.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

private:
    friend struct ResourcePatchSetLists;

    void UpdatePreferences(bool enabled);

    std::atomic<int32_t> mRefCount{0};
    Symbol mName;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    String mDescription;
    DCArray<SetData> mMappings;
    uint64_t mSerial;
};

inline void PtrModifyRefCount(ResourcePatchSet* set, int delta) { set->ModifyRefCount(delta); }

QV_META_TYPE_NAME(ResourcePatchSet::SetData, "struct ResourcePatchSet::SetData");
template <>
struct MetaType<ResourcePatchSet::SetData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
QV_DECLARE_CONTAINER(DCArray<ResourcePatchSet::SetData>);

// The patch sets by name, and the sets taking part in a reconfiguration, a
// save-game load or a removal. A counted entry raises the new set's count
// before it lowers the old one's; neither container stores anything of a set.
QV_META_TYPE_NAME(ResourcePatchSet, "class ResourcePatchSet");
QV_META_DECLARE_TYPE(ResourcePatchSet*);
QV_DECLARE_CONTAINER(Set<ResourcePatchSet*>);
QV_DECLARE_CONTAINER(Map<Symbol, Ptr<ResourcePatchSet>>);

// PropertySet: typed values keyed by Symbol, inherited from an ordered list
// of parent sets, with embedded sets as values and per-key change callbacks
// that run at once or from the queue the engine loop flushes.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/containers/symboltree.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/properties/propertyvalue.h"

class ContainerInterface;
class HandleLocation;
class DataStream;
class MetaStream;
class PropertySet;
class ResourceConcreteLocation;
struct lua_State;
template <class T, class Less>
class Set;

// The local keys of a set, ordered by the key Symbol's value.
class PropertyKeyMap : public SymbolTree {};

// User data of MetaOperation_PropertyValueLoaded, run on every value of a set
// just read.
struct PropertyValueLoadedRequest {
    MetaStream* mpStream = nullptr;
    PropertySet* mpSet = nullptr;
};

// User data of MetaOperation_PropertyValueSaving, run on every value of a
// set about to be saved.
struct PropertyValueSavingRequest {
    Symbol mName;
    PropertySet* mpSet = nullptr;
    Ptr<HandleLocation> mpLocation;  // a concrete location of the resource area
    uint8_t mFlags = 0;
};

// Lookups walk the local keys, then each loaded parent in list order, depth
// first (a parent and all its ancestors before the next parent). Property
// sets carry no lock and are used on the main thread only.
class PropertySet : private ListNode<PropertySet, 1> {
public:
    // mPropertyFlags bits.
    enum : uint32_t {
        eRuntime = 0x10,  // made at run time: parents never written, containers watched
        eChangedByScript = 0x100,
        eNotSavedInSaveGames = 0x200,
        eTrailingSet = 0x400,             // the stored form carries one more set, read and dropped
        eRunTime1000 = 0x1000,            // never written, never read
        eRunTime2000 = 0x2000,            // never written, never read
        eKeptOnRead = 0x8000,             // a read leaves it as it was
        eGenerated = 0x10000,             // no keys copied from it, never a written or copied parent
        eScriptCallbacks = 0x200000,      // script key callbacks are attached
        eModified = 0x400000,             // changed since last read or written
        eEmbedded = 0x800000,             // the value of a key of another set
        eImmediateCallbacks = 0x1000000,  // key callbacks run inside the change
        eOwnHandle = 0x2000000,           // made its own anonymous cache entry
        eNeverWrittenAsParent = 0x8000000,
    };

    // mRuntimeFlags bits.
    enum : uint32_t {
        eRuntime_Queued = 0x1,
        eRuntime_KeyAdded = 0x2,
        eRuntime_KeyRemoved = 0x4,
        eRuntime_KeyChanged = 0x8,
        eRuntime_ParentAdded = 0x10,
        eRuntime_ParentsRemoved = 0x20,
        eRuntime_Pending = 0x40,
        eRuntime_Modified = 0x80,
        eRuntime_Defer = 0x100,        // queue the owed callbacks even for immediate sets
        eRuntime_InLoadBatch = 0x200,  // read while a load batch was open, not yet finished
    };

    // GetKeyInfo flags.
    enum : int32_t {
        eKey_Local = 1,
        eKey_Create = 2,
        eKey_SearchParents = 4,
    };

    // One key.
    struct KeyInfo {
        // KeyInfo::mFlags bits.
        enum : uint32_t {
            eGeneratedKey = 0x4,
            eHandedByReference = 0x8,  // never removed as redundant
            eRunning = 0x10,           // the key's callbacks are running
            eRemoveWhenDone = 0x20,
            ePendingDefault = 0x40,  // a pending record whose value was made, not given
        };

        SymbolTreeHook mHook;
        uint32_t mFlags = 0;
        Symbol mKeyName;
        PropertyValue mValue;

        // Stores a copy of `value` (a default value when null) of `type` and
        // notifies the change. A value equal to the stored one of the same
        // type changes and notifies nothing unless the always-set switch is
        // on. False only when the value cannot be stored.
        bool SetValue(PropertySet* owner, const void* value, MetaClassDescription* type);
        void* GetValue() { return mValue.GetValue(); }
        // The stored value when it reads as T (Meta::IsReadableAs);
        // null for a key without a value or of another type.
        template <class T>
        T* GetValue() {
            return mValue.Get<T>();
        }
        MetaClassDescription* GetType() const { return mValue.mpType; }

        static uint64_t KeyOf(const SymbolTreeHook* hook) {
            return reinterpret_cast<const KeyInfo*>(hook)->mKeyName.GetCRC();
        }

        QV_POOLED_ALLOCATION();
    };

    // The callbacks of one key.
    struct KeyCallbacks : ListNode<KeyCallbacks> {
        struct TreeHook : SymbolTreeHook {
            KeyCallbacks* mpRecord = nullptr;
        };

        Symbol mKey;
        bool mbPending = false;
        bool mbPendingSaved = false;
        CallbackList mCallbacks;
        TreeHook mTreeHook;

        static uint64_t KeyOf(const SymbolTreeHook* hook) {
            return static_cast<const TreeHook*>(hook)->mpRecord->mKey.GetCRC();
        }

        QV_POOLED_ALLOCATION();
    };

    // The objects whose callbacks CallCallbacksForTargets runs.
    using TargetSet = std::set<void*>;
    using ChildList = List<Ptr<PropertySet>>;

    // One parent. Linked once this set is entered in the parent's child list.
    struct ParentInfo {
        Handle<PropertySet> mhParent;
        bool mbLinked = false;
        ChildList::iterator mChildPosition{};
    };
    using ParentList = std::list<ParentInfo, StdAllocator<ParentInfo>>;
    // Distinct handles in name order.
    using HandleSet = std::set<Handle<PropertySet>>;

    PropertySet();
    // Copies the embedded and immediate-callback bits, the keys and the
    // parents; never the callbacks, children or cache entry.
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet();

    // ---- lookups -------------------------------------------------------

    // The central lookup: with eKey_Create a missing key is made locally
    // (parents are not searched then); with eKey_SearchParents the parents
    // are searched; otherwise this set alone. Both outputs are null when
    // nothing is found; either may be null.
    void GetKeyInfo(Symbol key, KeyInfo** outKey, PropertySet** outOwner, int32_t flags);
    KeyInfo* FindLocalKey(Symbol key) const {
        return reinterpret_cast<KeyInfo*>(mKeyMap.Find(key.GetCRC(), &KeyInfo::KeyOf));
    }
    // The record and owner of the key as lookups see it (local first).
    KeyInfo* FindKey(Symbol key, PropertySet** outOwner = nullptr);

    bool ExistKey(Symbol key, bool searchParents = true);

    // "PropertySetMetaTable" of scripts, over the table of a set's handle
    // record: keys read and write the set (defined with the script runtime).
    static int LuaIndex(lua_State* L);
    static int LuaNewIndex(lua_State* L);
    bool ExistKeyInParents(Symbol key);
    // Specified with no engine user named.
    bool IsKeyNotInherited(Symbol key) { return !ExistKeyInParents(key); }
    // The value's address: a local key wins, and a local key without a value
    // gives null without asking the parents.
    void* GetKeyValuePtr(Symbol key, bool searchParents = true);
    // The value of type T under the key: an own key wins, and one whose
    // value does not read as T gives null without asking the parents;
    // otherwise, when asked, the parents in list order (each loaded when
    // needed), the first that gives a value of the type; a jump's follow-up
    // start points and a dialog run's visit counts are found so.
    template <class T>
    T* GetKeyValuePtr(Symbol key, bool searchParents) {
        return static_cast<T*>(GetKeyValuePtrOfType(key, GetMetaClassDescription<T>(), searchParents));
    }
    // The same with the type's description.
    void* GetKeyValuePtrOfType(Symbol key, MetaClassDescription* type, bool searchParents);
    MetaClassDescription* GetKeyType(Symbol key);
    // The embedded set stored under the key, or null.
    PropertySet* GetKeyPropertySetValue(Symbol key, bool searchParents = true);
    // The set that holds the key as lookups see it (this set only with
    // includeSelf); the empty handle when none.
    Handle<PropertySet> GetKeyOwner(Symbol key, bool includeSelf);
    // The set that defines the key at the root of the first inheritance
    // path that has it.
    Handle<PropertySet> GetKeyPropertySet(Symbol key);
    int32_t GetNumKeys(bool withParents);
    void GetKeys(Set<Symbol, std::less<Symbol>>& out, bool withParents);
    void GetKeys(std::set<uint64_t>& out, bool withParents);
    // Every own key of `other` is here or in a parent.
    // Specified with no engine user named.
    bool HasAllKeysOf(const PropertySet& other);

    template <class T>
    T* GetKeyValue(Symbol key, bool searchParents = true) {
        KeyInfo* info = searchParents ? FindKey(key) : FindLocalKey(key);
        return info ? info->GetValue<T>() : nullptr;
    }
    // Search modes of the copying read: this set and its parents, or (any
    // other value) this set alone.
    enum : int32_t { eSearch_Local = 0, eSearch_Parents = 1 };
    // Copies the key's value into `out` when the key exists and its value
    // reads as T; otherwise false and `out` untouched. Nothing is created.
    template <class T>
    bool GetKeyValue(Symbol key, T& out, int32_t searchMode) {
        KeyInfo* info = nullptr;
        GetKeyInfo(key, &info, nullptr, searchMode == eSearch_Parents ? eKey_SearchParents : eKey_Local);
        T* value = info ? info->GetValue<T>() : nullptr;
        if (!value) return false;
        if (value != &out) out = *value;
        return true;
    }
    // The copying read with parents from any thread. Off the main thread it
    // queues the read on the main thread and blocks until that has run it
    // (a job worker gives up its slot meanwhile), so it must never be
    // called from a thread the main thread waits for. Instances: int, float,
    // bool, String.
    // Specified with no engine user named.
    template <class T>
    bool GetKeyValueThreadSafe(Symbol key, T& out);

    // ---- changes -------------------------------------------------------

    // Makes the key (it must be absent) with a default value of the type;
    // answers the value's address.
    void* CreateKey(Symbol key, MetaClassDescription* type);
    void AddKeyIfMissing(Symbol key, MetaClassDescription* type);
    // Without overwrite a key present here or in a parent is left alone
    // (true). Otherwise the local key (made when absent, so the value
    // shadows an inherited one) takes the value.
    bool SetKeyValue(Symbol key, const void* value, MetaClassDescription* type, bool overwrite = true);
    template <class T>
    bool SetKeyValue(Symbol key, const T& value, bool overwrite = true) {
        return SetKeyValue(key, &value, GetMetaClassDescription<T>(), overwrite);
    }
    // Makes an inherited key local (an inherited embedded set becomes a new
    // embedded set that inherits from it); null when no set has the key.
    KeyInfo* GetLocalKeyInfo(Symbol key);
    bool RemoveKey(Symbol key);
    int32_t RemoveRedundantKeys();
    void ClearKeys(bool withCallbacks);
    void Clear(int32_t mode);

    // ---- parents and copies --------------------------------------------

    // Adding an empty or unloadable handle changes nothing (true); this set,
    // one of its ancestors, or a set that has this set among its own
    // ancestors is refused (false), so the parent graph never has a loop.
    bool AddParent(const Handle<PropertySet>& parent, bool notifyKeys = false, bool checkLinked = true,
                   bool atFront = false, bool intoEmbedded = false);
    // Mode 1 (and 2) also removes the local keys the parent defines.
    void RemoveParent(const Handle<PropertySet>& parent, int32_t mode = 0, bool fromEmbedded = false);
    bool MoveParentToFront(const Handle<PropertySet>& parent);
    void ClearParents(int32_t mode);
    void PruneMissingParents();
    bool IsMyParent(const Handle<PropertySet>& handle, bool recursive);
    void GetParents(HandleSet& out, bool recursive);
    // Takes the key out of `set` and out of every ancestor it reaches
    // (loading them as needed); an absent key is no fault anywhere.
    static void RemoveKeyFromSetAndParents(PropertySet* set, Symbol key);
    const ParentList& GetParentList() const { return mParentList; }
    int32_t GetNumParents() const { return int32_t(mParentList.size()); }
    // Test double's entry: the engine never calls this; tests read the set's state through it.
    int32_t GetNumChildren() const { return int32_t(mChildList.size()); }
    // The sets that name this one as a parent.
    const ChildList& GetChildList() const { return mChildList; }
    // The parent's side of a link; see AddParent and RemoveParent.
    bool AddChild(PropertySet* child, bool checkDuplicate, const HandleBase& asParent,
                  ChildList::iterator* position);
    void RemoveChildLink(ChildList::iterator position);
    void DetachChildren();
    // Links the parents a read left unlinked.
    void LinkToParents();
    // Keys (unless the source is generated) and, as asked, the source's
    // parents' keys or the parents themselves. A filter that resolves
    // copies only the keys it has (with invertFilter, those it has not).
    void CopyFrom(const PropertySet& source, bool recurseParents, bool copyParents,
                  const Handle<PropertySet>* filter, bool overwrite, bool invertFilter);
    // Brings a stored default file up to date with its defaults: a key the
    // defaults have and this set lacks is added with the default's value, a
    // key of another type takes the default's type and value, a key of the
    // same type keeps its value, and keys the defaults lack stay. Own keys on
    // both sides. True when something changed.
    bool MergeKeysFrom(const PropertySet& defaults);
    // Writes `defaults` as the file when the location does not hold it;
    // otherwise merges them into the stored set and saves it only when that
    // changed something. False when the file could not be read or written.
    // Defined with the application shell, which owns the module and tool files.
    static bool CreateOrMergePropFile(ResourceConcreteLocation* location, const String& fileName,
                                      const PropertySet& defaults);

    // ---- the cache entry -----------------------------------------------

    // A handle to this set's cache entry, made (temporary, not owning the
    // set) when it has none.
    Handle<PropertySet> GetHandleToSelf();
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    // The key redirect: while it resolves, keys made or removed here are
    // made or removed in the set it names (followed through chains);
    // lookups that create nothing ignore it. Setting it takes one lock on
    // the new target's entry and releases the one on the old target's; an
    // empty handle clears it.
    void SetRedirect(const Handle<PropertySet>& target);
    // Test double's entry: the engine never calls this; tests read the set's state through it.
    const Handle<PropertySet>& GetRedirect() const { return mhRedirect; }
    // The last set of the redirect chain that starts here (this set when
    // its redirect does not resolve).
    PropertySet* GetRedirectTarget();
    // Only a set without an entry takes one.
    void SetHandleObjectInfo(HandleObjectInfo* info);
    void AdoptHandleObjectInfo(const HandleBase& handle) { SetHandleObjectInfo(handle.GetObjectInfo()); }

    // ---- the script layer ----------------------------------------------

    // What the script layer does for a set: detach its script key callbacks
    // (while eScriptCallbacks is set) and release the script object that
    // mirrors a set that made its own cache entry (the set still holds the
    // entry then).
    struct ScriptHooks {
        void (*mpDetachCallbacks)(PropertySet* set) = nullptr;
        void (*mpReleaseMirror)(PropertySet* set) = nullptr;
    };
    static void SetScriptHooks(const ScriptHooks& hooks);

    // ---- callbacks -----------------------------------------------------

    // The set owns the callback from here on; keys need not exist yet.
    void AddKeyCallback(Symbol key, FunctionBase* callback, bool checkKey = false);
    // Binds a member function of `object` that takes the key's value T (by
    // value or by const reference) as the key's callback: the delegate is
    // MakeMethodDelegate's and the set owns it.
    template <class C, class T, class B>
    requires std::is_base_of_v<B, C>
    void AddKeyCallback(Symbol key, C* object, void (B::*method)(T), bool checkKey = false) {
        AddKeyCallback(key, MakeMethodDelegate(object, method), checkKey);
    }
    template <class C, class T, class B>
    requires std::is_base_of_v<B, C>
    void AddKeyCallback(Symbol key, C* object, void (B::*method)(const T&), bool checkKey = false) {
        AddKeyCallback(key, MakeMethodDelegate(object, method), checkKey);
    }
    // Binds a free function to the key as a FunctionImpl delegate, which
    // passes the value on unconverted (start-up binds engine switches to
    // preference keys so); false when no delegate could be made.
    // Test double's entry: the engine never calls this; tests register a function of a two-component value through it.
    bool AddKeyFunctionCallback(Symbol key, void (*function)(Vector2), bool checkKey);
    bool AddKeyFunctionCallback(Symbol key, void (*function)(bool), bool checkKey);
    bool RemoveKeyCallback(Symbol key, const FunctionBase* callback);
    // Removes the key's callback that binds `method` of `object` (a
    // temporary delegate of the same kind is compared with the key's
    // callbacks and deleted again); false when none was removed.
    template <class C, class T, class B>
    requires std::is_base_of_v<B, C>
    bool RemoveKeyCallback(Symbol key, C* object, void (B::*method)(const T&)) {
        FunctionBase* pattern = MakeMethodDelegate(object, method);
        if (!pattern) return false;
        const bool removed = RemoveKeyCallback(key, pattern);
        pattern->Delete(FunctionBase::kDelete_Free);
        return removed;
    }
    // Every callback of `target` for the key (all keys for the empty Symbol).
    bool RemoveAllCallbacks(void* target, Symbol key = Symbol());
    // Every callback of every key, the script ones included.
    void ClearAllCallbacks();
    bool HasKeyCallback(Symbol key, const FunctionBase* callback = nullptr);
    // Test double's entry: the engine never calls this; tests read the set's state through it.
    int32_t GetNumKeyCallbacks(Symbol key);

    void NotifyChange(uint32_t flags, PropertySet* source, KeyInfo* key);
    void MarkKeyChanged(Symbol key);
    // Runs the owed callbacks (at most 10 passes); answers the calls made.
    int32_t CallChangedKeyCallbacks(bool withChildren);
    // Runs the callbacks of the queued sets; the engine loop calls it
    // between its stages.
    static void FlushPendingCallbacks();
    static uint32_t GetFlushCount();
    // Test double's entry: the engine never calls this; tests read the queue's state through it.
    static int32_t GetQueuedCount();
    // Every callback (of `target` only, when given) with the current values.
    int32_t CallAllCallbacks(void* target);
    int32_t CallCallbacksForTargets(const TargetSet& targets);
    void OnContainerValueChanged(ContainerInterface** container);

    // Gives the callback lists' target-filtered passes the key values of
    // sets; done when the set's description is filled.
    static void InstallKeyValueLookup();

    // While on, setting a value equal to the stored one notifies as well.
    static void SetAlwaysSet(bool on);
    static bool IsAlwaysSet();

    // ---- load batches --------------------------------------------------

    // While a batch is open, a set read on the main thread joins the load
    // batch instead of linking to its parents as its read finishes; ending
    // the outermost batch links every set of the batch, in the order they
    // were read, once all the loads of the batch are in the cache. Batches
    // nest; an end without a begin is logged and does nothing. A set
    // destroyed before the end leaves the batch.
    static void BeginLoadBatch();
    static void EndLoadBatch();
    // Test double's entry: the engine never calls this; tests read the load batch's state through it.
    static bool IsLoadBatchOpen();
    // The sets waiting in the batch.
    // Test double's entry: the engine never calls this; tests read the load batch's state through it.
    static int32_t GetLoadBatchCount();

    // ---- names ---------------------------------------------------------

    String GetDebugName() const;
    static String MakeEmbeddedName(const HandleObjectInfo* owner, Symbol key);

    // ---- reading JSON --------------------------------------------------

    // Objects become embedded sets, arrays embedded sets keyed by index,
    // scalars typed values. True when the whole document parsed; keys stored
    // before an error stay. Objects and arrays nested more than 512 deep stop
    // the read.
    static bool ReadJSON(PropertySet* target, Ptr<DataStream> stream);
    static bool ReadJSONText(PropertySet* target, const char* text, size_t length);

    // ---- meta operations -----------------------------------------------

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_RemoveFromCache(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    // Saves asynchronously on the main thread; rename, delete and the
    // destructor wait for a save still running.
    static int32_t MetaOperation_Save(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_Rename(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_Delete(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                        void* userData);
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    // Same parents in the same order, same local keys with equivalent values.
    bool IsEquivalentTo(const PropertySet& other);

    bool IsRuntime() const { return mPropertyFlags.Test(eRuntime); }
    bool IsGenerated() const { return mPropertyFlags.Test(eGenerated); }
    int32_t GetKeyCount() const { return mKeyMap.Size(); }
    // Local keys in ascending Symbol order.
    KeyInfo* FirstKey() const { return reinterpret_cast<KeyInfo*>(mKeyMap.First()); }
    KeyInfo* NextKey(const KeyInfo* key) const {
        return reinterpret_cast<KeyInfo*>(mKeyMap.Next(&key->mHook));
    }

    int32_t mPropVersion = 0;
    Flags mPropertyFlags;
    uint32_t mRuntimeFlags = 0;

    QV_POOLED_ALLOCATION();

private:
    friend class LinkedList<PropertySet, 1>;
    friend struct KeyInfo;
    friend struct PropertySetAccess;
    friend class PropertySetJsonReader;

    // Walk guards: a set already on the current walk is not entered again,
    // so a loop in stored parents cannot make a walk recurse without end.
    enum : uint8_t {
        eWalk_Lookup = 0x1,
        eWalk_Ancestors = 0x2,
    };
    class WalkGuard;

    template <class Ask>
    auto FirstFromParents(Ask ask);
    KeyInfo* FindInParents(Symbol key, PropertySet** outOwner);
    bool HasAncestor(const PropertySet* set);
    PropertySet* OwnerSeenFrom(Symbol key);
    void CollectAncestors(std::set<PropertySet*>& out);
    void RemoveParentEntry(ParentList::iterator entry, int32_t mode, bool fromEmbedded,
                           const Handle<PropertySet>& parent);
    // The names of the local keys that hold embedded sets, in key order.
    std::vector<Symbol> EmbeddedKeyNames() const;
    // The embedded set a local key holds now, or null.
    PropertySet* LocalEmbeddedSet(Symbol name) const;
    void RegisterEmbeddedSet(Symbol key, PropertySet* value);
    void ReleaseEmbeddedEntry();
    void ReleaseEmbeddedValue(KeyInfo* key);
    void ReleaseOwnHandle();
    void DetachScriptCallbacks();
    static void OnSaveJobDone(void* user);
    void ReleaseScriptMirror();
    void WaitForSave();
    void MarkModified();
    void ReleaseValueLink(KeyInfo* key);
    void DestroyKeys();
    // Tells the callback passes running on this thread that the set goes:
    // they touch neither it nor the key records it holds again.
    void EndCallbackPasses();
    // Watches a set over a call that may run callbacks, any of which may
    // destroy it: the code after the call asks Gone() before touching it.
    class LifeWatch {
    public:
        explicit LifeWatch(const PropertySet* set);
        ~LifeWatch();
        LifeWatch(const LifeWatch&) = delete;
        LifeWatch& operator=(const LifeWatch&) = delete;
        bool Gone() const { return mbGone; }
        static void OnDestroyed(PropertySet* set);

    private:
        // The watches on this thread's stack, innermost first.
        static LifeWatch*& Innermost();

        const PropertySet* mpSet;
        LifeWatch* mpOuter;
        bool mbGone = false;
    };
    void ClearCallbackRecords();
    int32_t Write(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m);
    int32_t Read(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m);
    int32_t ReadBody(MetaStream* stream, bool named, const LifeWatch& watch);
    void ForgetParents();
    void RegisterEmbeddedSets();
    void UnregisterEmbeddedSets();
    // Links a new record of a key the set lacks (at `point` when the lookup
    // that found it missing gave one).
    KeyInfo* CreateKeyInfo(Symbol key, const SymbolTree::InsertPoint* point = nullptr);
    // A set in which storing a value runs nothing and changes nothing but the
    // key and the set's marks: no key callbacks, no children, and no cache
    // entry that a change would make persistent or register embedded sets in.
    bool IsQuiet() const {
        return mKeyCallbackList.IsEmpty() && mChildList.empty() &&
               (!mpHandleObjectInfo || mpHandleObjectInfo->IsTemporary());
    }
    // For readers filling an empty quiet set, whose keys nobody can look at
    // before the read ends: the keys' records are made first, in document
    // order, and linked all at once by LinkPendingKeys. A record of the key
    // with an empty value, not linked (CreateKeyInfo links the ones it
    // makes); null, logged, when there is no memory for one.
    KeyInfo* MakePendingKey(Symbol key);
    // Its value: a copy of `value`, or a default one when null; false,
    // logged as SetValue logs it, when it cannot be stored.
    bool StorePendingValue(KeyInfo* info, const void* value, MetaClassDescription* type);
    // A String value of the bytes, built in place.
    void StorePendingText(KeyInfo* info, const char* text, size_t length);
    // A pending record with its key's value beside it, so that ordering the
    // records reads none of them.
    struct PendingKey {
        uint64_t mKey;
        KeyInfo* mpRecord;
    };
    // Links the records made for this set, which has no keys, given in the
    // order they were made. A key made more than once keeps the value that
    // successive SetKeyValue calls would leave (the other records go), and
    // the set is marked as those calls would mark it.
    void LinkPendingKeys(PendingKey* keys, int32_t count);
    void DestroyKeyInfo(KeyInfo* key);
    // Removes a local record (callbacks running: only marks it).
    bool RemoveLocalKey(KeyInfo* key);
    KeyCallbacks* FindCallbacks(Symbol key) const;
    // Frees the records that lost their last callback while a pass ran.
    void SweepCallbackRecords();
    void FreeCallbackRecord(KeyCallbacks* record);
    void Enqueue();
    void Dequeue();
    void LeaveLoadBatch();
    // Out of `list` (the callback queue or the load batch) when `flag` says it
    // is there; the flag cleared.
    void LeaveSetList(ChildList& list, uint32_t flag);
    void UnwatchContainer(const PropertyValue& value);
    void WatchContainer(const PropertyValue& value);
    int32_t CallPendingCallbacks(void* target, const TargetSet* targets);

    SymbolTree mKeyCallbackTree;
    LinkedList<KeyCallbacks> mKeyCallbackList;
    ParentList mParentList;
    ChildList mChildList;
    PropertyKeyMap mKeyMap;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    // The pending asynchronous save of this set; empty when none.
    JobCallbackRef mpSaveJob;
    // Where key creation and removal go; empty unless SetRedirect set it.
    Handle<PropertySet> mhRedirect;
    // The entry that holds the lock taken while the child list is not empty.
    HandleObjectInfo* mpChildLockInfo = nullptr;
    // Callback passes running on this set; records are freed once none is.
    int32_t mCallbackPassDepth = 0;
    uint8_t mWalks = 0;
    // Runs of CallChangedKeyCallbacks on this set: a change made by one of
    // their callbacks waits for the run's next pass.
    uint8_t mChangedRunDepth = 0;
};

// A Ptr<PropertySet> is a plain pointer: its set's owner outlives it.
inline void PtrModifyRefCount(PropertySet*, int) {}

// The child lists, the load batch and the callback queue use the instance
// compiled with the meta area's tables.
QV_DECLARE_CONTAINER(List<Ptr<PropertySet>>);

QV_META_TYPE_NAME(PropertySet, "class PropertySet");
QV_META_DECLARE_TYPE(PropertySet);
QV_META_TYPE_NAME(PropertySet::KeyInfo, "struct PropertySet::KeyInfo");
QV_META_DECLARE_TYPE(PropertySet::KeyInfo);
QV_META_TYPE_NAME(PropertyKeyMap,
                  "class IntrusiveSet<class Symbol,struct PropertySet::KeyInfo,struct "
                  "TagPropertyKeyInfoSet,struct Symbol::CompareCRC>");
QV_META_DECLARE_TYPE(PropertyKeyMap);

// A callback that makes a key of another set follow the watched key.
class PropertyKeyFunction final : public FunctionBase {
public:
    // Specified with no engine user named.
    PropertyKeyFunction(PropertySet* target, Symbol key) : mTarget(target), mKey(key) {}
    ~PropertyKeyFunction() override { mTarget = nullptr; }

    bool IsEqual(const FunctionBase* other) const override;
    void* GetObject() const override { return mTarget; }
    void Invoke1(void* value, MetaClassDescription* type) override;

    PropertySet* mTarget;
    Symbol mKey;
};

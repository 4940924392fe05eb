// PropertySet: key callbacks, change notification, the deferred-callback
// queue and its flush, the always-set switch and PropertyKeyFunction.
#include <algorithm>
#include <vector>

#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// The sets whose owed callbacks wait for the next flush, in the order they
// were queued; a set is in it at most once (eRuntime_Queued). Main thread
// only, as all property sets. Made on first use and kept to the end, so that
// sets made or destroyed by static objects find it.
List<Ptr<PropertySet>>& Queue() {
    static List<Ptr<PropertySet>>* const queue = new List<Ptr<PropertySet>>();
    return *queue;
}
uint32_t gFlushCount = 0;
bool gAlwaysSet = false;
PropertySet::ScriptHooks gScriptHooks;

// Callbacks that keep changing keys of their own set stop after this many passes.
constexpr int32_t kMaxPasses = 10;
// A flush processes at most this many sets per set queued when it began.
constexpr int64_t kFlushSetsPerQueued = 1500;
// Changes travel down the child links, which never form a loop; the depth
// bound keeps even a damaged graph from exhausting the stack.
constexpr int32_t kMaxChildDepth = 256;
int32_t gChildDepth = 0;

class ChildDepthScope {
public:
    ChildDepthScope() { ++gChildDepth; }
    ~ChildDepthScope() { --gChildDepth; }
    ChildDepthScope(const ChildDepthScope&) = delete;
    ChildDepthScope& operator=(const ChildDepthScope&) = delete;
    static bool TooDeep() {
        if (gChildDepth < kMaxChildDepth) return false;
        static bool sReported = false;
        if (!sReported) {
            sReported = true;
            MetaLog("PropertySet: property-set children nest deeper than %d; a change stops there",
                    kMaxChildDepth);
        }
        return true;
    }
};

// The value the target-filtered passes hand to callbacks, and the set that
// holds it: none for a key that is missing or that a generated set holds.
PropertySet::KeyInfo* FindForCallbacks(PropertySet* set, Symbol key, PropertySet** owner) {
    PropertySet::KeyInfo* info = set->FindKey(key, owner);
    return info && !(*owner)->IsGenerated() ? info : nullptr;
}

// The passes read the value from the key record again before each call: a
// callback that sets the key may have freed the storage the last one got.
bool ReadKeyInfo(void* source, void** value, MetaClassDescription** type) {
    auto* info = static_cast<PropertySet::KeyInfo*>(source);
    if (!info) return false;
    *value = info->GetValue();
    *type = *value ? info->GetType() : nullptr;
    return true;
}

bool LookupForCallbacks(PropertySet* set, Symbol key, void** value, MetaClassDescription** type) {
    PropertySet* owner = nullptr;
    return ReadKeyInfo(FindForCallbacks(set, key, &owner), value, type);
}

// While a key's callbacks run, a removal of the key waits for them
// (eRemoveWhenDone), so the record they read stays valid. Undone after the
// calls unless an outer pass holds the key, or its owner went.
class RunningKey {
public:
    explicit RunningKey(PropertySet::KeyInfo* info)
        : mpInfo(info), mbOuter(info && (info->mFlags & PropertySet::KeyInfo::eRunning)) {
        if (info) info->mFlags |= PropertySet::KeyInfo::eRunning;
    }
    // True when the owner must now remove the key.
    bool Finish(bool ownerGone) {
        if (!mpInfo || mbOuter || ownerGone) return false;
        mpInfo->mFlags &= ~PropertySet::KeyInfo::eRunning;
        return mpInfo->mFlags & PropertySet::KeyInfo::eRemoveWhenDone;
    }

private:
    PropertySet::KeyInfo* mpInfo;
    bool mbOuter;
};

// The children of a set as they were when a pass set out (a callback may
// relink them). Most sets have a few: those are kept on the stack, so a
// change travelling down an agent's chain of sets allocates nothing.
class Snapshot {
public:
    explicit Snapshot(const PropertySet::ChildList& children) : mCount(children.size()) {
        PropertySet** out = mInline;
        if (mCount > kInline) {
            mHeap.reserve(mCount);
            for (const Ptr<PropertySet>& child : children)
                mHeap.push_back(child.get());
            return;
        }
        for (const Ptr<PropertySet>& child : children)
            *out++ = child.get();
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    PropertySet* const* begin() const { return mCount > kInline ? mHeap.data() : mInline; }
    PropertySet* const* end() const { return begin() + mCount; }

private:
    static constexpr size_t kInline = 8;
    size_t mCount;
    PropertySet* mInline[kInline];
    std::vector<PropertySet*> mHeap;
};

bool IsLinked(const PropertySet::ChildList& children, const PropertySet* child) {
    return std::find(children.begin(), children.end(), child) != children.end();
}

class PassGuard;
thread_local PassGuard* tGuards = nullptr;

// A callback pass over a set's records, or a change on its way down a set's
// children. A callback may destroy any set, the pass's own included; the
// destructor marks the guards on the stack, so that after each call the pass
// knows what it may still touch. Sets live on one thread, so the guards form
// a per-thread stack, innermost first, and cost no allocation.
class PassGuard {
public:
    explicit PassGuard(PropertySet* set, PropertySet* owner = nullptr)
        : mpSet(set), mpOwner(owner), mpOuter(tGuards) {
        tGuards = this;
    }
    ~PassGuard() { tGuards = mpOuter; }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

    // The callbacks of `list` (a list of the guarded set) are about to be
    // handed a value that `owner` holds.
    void BeginCall(PropertySet* owner, CallbackList* list) {
        mpOwner = owner;
        mpCalling = list;
        mbOwnerGone = false;
    }
    void EndCall() {
        mpOwner = nullptr;
        mpCalling = nullptr;
    }

    bool SetGone() const { return mbSetGone; }
    bool OwnerGone() const { return mbOwnerGone; }
    bool AnyGone() const { return mbAnyGone; }

    static void OnDestroyed(PropertySet* set) {
        for (PassGuard* g = tGuards; g; g = g->mpOuter) {
            g->mbAnyGone = true;
            if (g->mpSet == set) {
                // Its records and their lists go with it, ending their passes.
                g->mbSetGone = true;
                g->mpCalling = nullptr;
            }
            if (g->mpOwner == set && !g->mbOwnerGone) {
                g->mbOwnerGone = true;
                // The rest of the list would be handed the value going now.
                if (g->mpCalling) g->mpCalling->EndPasses();
            }
        }
    }

private:
    PropertySet* mpSet;
    PropertySet* mpOwner;
    CallbackList* mpCalling = nullptr;
    bool mbSetGone = false;
    bool mbOwnerGone = false;
    bool mbAnyGone = false;
    PassGuard* mpOuter;
};

}  // namespace

// ---- registration ------------------------------------------------------

PropertySet::KeyCallbacks* PropertySet::FindCallbacks(Symbol key) const {
    SymbolTreeHook* hook = mKeyCallbackTree.Find(key.GetCRC(), &KeyCallbacks::KeyOf);
    return hook ? static_cast<KeyCallbacks::TreeHook*>(hook)->mpRecord : nullptr;
}

namespace {

template <class A>
bool BindFunction(PropertySet* set, Symbol key, void (*function)(A), bool checkKey) {
    FunctionBase* callback = MakeFunctionDelegate(function);
    if (!callback) return false;
    set->AddKeyCallback(key, callback, checkKey);
    return true;
}

}  // namespace

bool PropertySet::AddKeyFunctionCallback(Symbol key, void (*function)(Vector2), bool checkKey) {
    return BindFunction(this, key, function, checkKey);
}

bool PropertySet::AddKeyFunctionCallback(Symbol key, void (*function)(bool), bool checkKey) {
    return BindFunction(this, key, function, checkKey);
}

void PropertySet::AddKeyCallback(Symbol key, FunctionBase* callback, bool) {
    if (!callback) {
        MetaLog("PropertySet: a null callback for key %llu of %s was not added",
                static_cast<unsigned long long>(key.GetCRC()), GetDebugName().c_str());
        return;
    }
    KeyCallbacks* record = FindCallbacks(key);
    if (!record) {
        record = new KeyCallbacks();
        if (!record) {
            MetaLog("PropertySet: no memory for the callbacks of key %llu of %s",
                    static_cast<unsigned long long>(key.GetCRC()), GetDebugName().c_str());
            DeleteAndClear(callback);
            return;
        }
        record->mKey = key;
        record->mTreeHook.mpRecord = record;
        mKeyCallbackList.AddTail(record);
        mKeyCallbackTree.Insert(&record->mTreeHook, key.GetCRC(), &KeyCallbacks::KeyOf);
    }
    record->mCallbacks.Add(callback);
}

bool PropertySet::RemoveKeyCallback(Symbol key, const FunctionBase* callback) {
    KeyCallbacks* record = FindCallbacks(key);
    if (!record || !record->mCallbacks.Remove(callback)) return false;
    if (record->mCallbacks.IsEmpty()) FreeCallbackRecord(record);
    return true;
}

bool PropertySet::RemoveAllCallbacks(void* target, Symbol key) {
    bool removed = false;
    for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;) {
        KeyCallbacks* next = LinkedList<KeyCallbacks>::Next(record);
        if (key.IsEmpty() || record->mKey == key) {
            if (record->mCallbacks.RemoveByTarget(target)) removed = true;
            if (record->mCallbacks.IsEmpty()) FreeCallbackRecord(record);
        }
        record = next;
    }
    return removed;
}

bool PropertySet::HasKeyCallback(Symbol key, const FunctionBase* callback) {
    KeyCallbacks* record = FindCallbacks(key);
    if (!record || record->mCallbacks.IsEmpty()) return false;
    return !callback || record->mCallbacks.HasCallback(callback);
}

int32_t PropertySet::GetNumKeyCallbacks(Symbol key) {
    KeyCallbacks* record = FindCallbacks(key);
    return record ? int32_t(record->mCallbacks.Count()) : 0;
}

// A record that lost its last callback while a pass walks the records stays
// linked, empty, until the pass is over: the walk never meets a freed record.
void PropertySet::FreeCallbackRecord(KeyCallbacks* record) {
    if (mCallbackPassDepth > 0) return;
    mKeyCallbackList.Remove(record);
    mKeyCallbackTree.Erase(&record->mTreeHook);
    delete record;
}

void PropertySet::SweepCallbackRecords() {
    for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;) {
        KeyCallbacks* next = LinkedList<KeyCallbacks>::Next(record);
        if (record->mCallbacks.IsEmpty()) FreeCallbackRecord(record);
        record = next;
    }
}

void PropertySet::ClearCallbackRecords() {
    for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;) {
        KeyCallbacks* next = LinkedList<KeyCallbacks>::Next(record);
        record->mCallbacks.Clear();
        FreeCallbackRecord(record);
        record = next;
    }
}

// ---- notification ------------------------------------------------------

void PropertySet::NotifyChange(uint32_t flags, PropertySet* source, KeyInfo* key) {
    // Most sets have neither callbacks nor children: the change is a mark.
    if (mKeyCallbackList.IsEmpty() && mChildList.empty() && (!key || source == this)) {
        mRuntimeFlags |= flags | (IsRuntime() ? uint32_t(eRuntime_Modified) : 0u);
        return;
    }
    // A set that sees the key elsewhere (its own value or an earlier parent's)
    // is not touched by the change, and neither are its children.
    if (key && source != this && OwnerSeenFrom(key->mKeyName) != source) return;
    bool marked = false;
    if (key) {
        if (KeyCallbacks* record = FindCallbacks(key->mKeyName)) {
            record->mbPending = true;
            mRuntimeFlags |= eRuntime_Pending;
            marked = true;
        }
    }
    mRuntimeFlags |= flags;
    if (IsRuntime()) mRuntimeFlags |= eRuntime_Modified;
    if (!mChildList.empty() && !ChildDepthScope::TooDeep()) {
        ChildDepthScope depth;
        // Immediate callbacks of the children run in here and may destroy
        // this set, a later child, or the source with the key record.
        PassGuard guard(this, key ? source : nullptr);
        // They may also remove the source's key, which no pass holds then:
        // the change does not travel on with the freed record. (A key the
        // source inherits reaches no child: each sees another owner.)
        const Symbol keyName = key ? key->mKeyName : Symbol();
        const bool keyLocal = key && source->FindLocalKey(keyName) == key;
        for (PropertySet* child : Snapshot(mChildList)) {
            if (guard.AnyGone() && !IsLinked(mChildList, child)) continue;
            child->NotifyChange(flags, source, key);
            if (guard.SetGone()) return;
            if (guard.OwnerGone()) break;
            if (keyLocal && source->FindLocalKey(keyName) != key) break;
        }
    }
    if (!marked) return;
    if (mPropertyFlags.Test(eImmediateCallbacks) && !(flags & eRuntime_Defer)) {
        // A change made by a callback of this set's owed-callback run is left
        // to that run, in its next pass: runs nested in runs would multiply
        // the pass cap instead of keeping to it. Inside any other pass (every
        // callback, or those of some targets) the owed callbacks run now.
        if (mChangedRunDepth == 0) CallChangedKeyCallbacks(true);
    } else if (!(mRuntimeFlags & eRuntime_Queued)) {
        Enqueue();
    }
}

void PropertySet::MarkKeyChanged(Symbol key) {
    KeyInfo* info = FindKey(key);
    NotifyChange(eRuntime_KeyChanged, this, info);
}

void PropertySet::OnContainerValueChanged(ContainerInterface**) {
    if (IsRuntime()) mRuntimeFlags |= eRuntime_Modified;
}

// ---- running the owed callbacks ----------------------------------------

int32_t PropertySet::CallChangedKeyCallbacks(bool withChildren) {
    int32_t total = 0;
    PassGuard guard(this);
    ++mCallbackPassDepth;
    ++mChangedRunDepth;
    int32_t passes = 0;
    while ((mRuntimeFlags & eRuntime_Pending) && passes < kMaxPasses) {
        ++passes;
        mRuntimeFlags &= ~eRuntime_Pending;
        for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;
             record = LinkedList<KeyCallbacks>::Next(record)) {
            if (!record->mbPending) continue;
            record->mbPending = false;
            KeyInfo* info = nullptr;
            PropertySet* owner = nullptr;
            GetKeyInfo(record->mKey, &info, &owner, eKey_SearchParents);
            if (!info || !info->GetType() || !info->GetValue()) continue;
            RunningKey running(info);
            guard.BeginCall(owner, &record->mCallbacks);
            total += int32_t(record->mCallbacks.CallReading(&ReadKeyInfo, info));
            const bool ownerGone = guard.OwnerGone();
            guard.EndCall();
            // A destroyed owner took the key record with it, a destroyed set
            // its callback records: neither is touched again.
            if (running.Finish(ownerGone)) owner->RemoveLocalKey(info);
            if (guard.SetGone()) return total;
        }
    }
    --mChangedRunDepth;
    if (mRuntimeFlags & eRuntime_Pending) {
        // The calls still owed after the last pass are dropped.
        for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;
             record = LinkedList<KeyCallbacks>::Next(record))
            record->mbPending = false;
    }
    Dequeue();
    const uint32_t before = mRuntimeFlags & ~(eRuntime_Pending | eRuntime_Queued);
    mRuntimeFlags = IsRuntime() && (before & eRuntime_Modified) ? uint32_t(eRuntime_Modified) : 0u;
    if (--mCallbackPassDepth == 0) SweepCallbackRecords();
    if (withChildren && !mChildList.empty() && !ChildDepthScope::TooDeep()) {
        ChildDepthScope depth;
        for (PropertySet* child : Snapshot(mChildList)) {
            // A callback of an earlier child may have unlinked this one.
            if (!IsLinked(mChildList, child)) continue;
            child->mRuntimeFlags |= before;
            total += child->CallChangedKeyCallbacks(true);
            if (guard.SetGone()) return total;
        }
    }
    return total;
}

void PropertySet::Enqueue() {
    mRuntimeFlags |= eRuntime_Queued;
    Queue().push_back(Ptr<PropertySet>(this));
}

void PropertySet::LeaveSetList(ChildList& list, uint32_t flag) {
    if (!(mRuntimeFlags & flag)) return;
    const auto position = std::find(list.begin(), list.end(), this);
    if (position != list.end()) list.erase(position);
    mRuntimeFlags &= ~flag;
}

void PropertySet::Dequeue() { LeaveSetList(Queue(), eRuntime_Queued); }

void PropertySet::FlushPendingCallbacks() {
    ++gFlushCount;
    List<Ptr<PropertySet>>& queue = Queue();
    if (queue.empty()) return;
    const int64_t limit = kFlushSetsPerQueued * int64_t(queue.size());
    for (int64_t processed = 0; processed < limit && !queue.empty(); ++processed)
        queue.front().get()->CallChangedKeyCallbacks(false);
}

uint32_t PropertySet::GetFlushCount() { return gFlushCount; }

int32_t PropertySet::GetQueuedCount() { return int32_t(Queue().size()); }

int32_t PropertySet::CallAllCallbacks(void* target) { return CallPendingCallbacks(target, nullptr); }

int32_t PropertySet::CallCallbacksForTargets(const TargetSet& targets) {
    return CallPendingCallbacks(nullptr, &targets);
}

int32_t PropertySet::CallPendingCallbacks(void* target, const TargetSet* targets) {
    if (mKeyCallbackList.IsEmpty()) return 0;
    PassGuard guard(this);
    ++mCallbackPassDepth;
    int32_t total = 0;
    bool anySkipped = false;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        int32_t called = 0;
        for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;
             record = LinkedList<KeyCallbacks>::Next(record)) {
            if (pass == 0) {
                if (record->mCallbacks.IsEmpty()) continue;
                record->mbPendingSaved = record->mbPending;
            } else if (!record->mbPending) {
                continue;
            }
            bool skipped = false;
            int32_t n = 0;
            PropertySet* owner = nullptr;
            // A missing key, or one a generated set holds, stops a target
            // pass at its first matching callback and calls nothing otherwise.
            KeyInfo* info = FindForCallbacks(this, record->mKey, &owner);
            RunningKey running(info);
            if (target || targets) {
                guard.BeginCall(owner, &record->mCallbacks);
                if (target)
                    n = record->mCallbacks.CallForTargetReading(target, &ReadKeyInfo, info, &skipped);
                else
                    n = record->mCallbacks.CallForTargetsReading(targets, &ReadKeyInfo, info, &skipped);
            } else if (info) {
                guard.BeginCall(owner, &record->mCallbacks);
                n = int32_t(record->mCallbacks.CallReading(&ReadKeyInfo, info));
            }
            const bool ownerGone = guard.OwnerGone();
            guard.EndCall();
            if (running.Finish(ownerGone)) owner->RemoveLocalKey(info);
            if (guard.SetGone()) return total + called + n;
            if (skipped) anySkipped = true;
            if (n > 0) {
                record->mbPending = false;
                if (!skipped) record->mbPendingSaved = false;
            }
            called += n;
        }
        total += called;
        if (called == 0) break;
    }
    if (anySkipped)
        for (KeyCallbacks* record = mKeyCallbackList.GetHead(); record;
             record = LinkedList<KeyCallbacks>::Next(record))
            record->mbPending = record->mbPending || record->mbPendingSaved;
    if (--mCallbackPassDepth == 0) SweepCallbackRecords();
    return total;
}

void PropertySet::EndCallbackPasses() {
    PassGuard::OnDestroyed(this);
    LifeWatch::OnDestroyed(this);
}

PropertySet::LifeWatch*& PropertySet::LifeWatch::Innermost() {
    static thread_local LifeWatch* sInnermost = nullptr;
    return sInnermost;
}

PropertySet::LifeWatch::LifeWatch(const PropertySet* set) : mpSet(set), mpOuter(Innermost()) {
    Innermost() = this;
}

PropertySet::LifeWatch::~LifeWatch() { Innermost() = mpOuter; }

void PropertySet::LifeWatch::OnDestroyed(PropertySet* set) {
    for (LifeWatch* w = Innermost(); w; w = w->mpOuter)
        if (w->mpSet == set) w->mbGone = true;
}

// ---- switches and hooks ------------------------------------------------

void PropertySet::InstallKeyValueLookup() { CallbackList::SetKeyValueLookup(&LookupForCallbacks); }

void PropertySet::SetAlwaysSet(bool on) { gAlwaysSet = on; }

bool PropertySet::IsAlwaysSet() { return gAlwaysSet; }

void PropertySet::SetScriptHooks(const ScriptHooks& hooks) { gScriptHooks = hooks; }

void PropertySet::DetachScriptCallbacks() {
    if (mPropertyFlags.Test(eScriptCallbacks) && gScriptHooks.mpDetachCallbacks)
        gScriptHooks.mpDetachCallbacks(this);
}

void PropertySet::ReleaseScriptMirror() {
    if (gScriptHooks.mpReleaseMirror) gScriptHooks.mpReleaseMirror(this);
}

// ---- PropertyKeyFunction -----------------------------------------------

bool PropertyKeyFunction::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const PropertyKeyFunction*>(other);
    return o && o->mTarget == mTarget && o->mKey == mKey;
}

void PropertyKeyFunction::Invoke1(void* value, MetaClassDescription* type) {
    if (mTarget) mTarget->SetKeyValue(mKey, value, type, true);
}

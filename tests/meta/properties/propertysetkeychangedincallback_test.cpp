// PropertySet key callbacks that remove or set again the key they were called
// for, in every kind of pass, and callbacks that destroy their set while it
// removes a key or adds or removes a parent. Later callbacks must be handed
// the key's live value, and nothing freed may be touched: under the address
// sanitizer freed key records and value blocks are poisoned.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "meta/propertysetfixture.h"

namespace {

// Larger than PropertyValue keeps in place: its value lives in a heap block.
struct WideValue {
    int32_t mValue = 0;
    int32_t mPad[11] = {};
};
// The value is 12 int32s, 48 bytes. Should the inline room ever grow to that size, the tests below
// would stop covering values in heap blocks, so the build breaks instead.
static_assert(sizeof(WideValue) > PropertyValue::kInlineBytes);

}  // namespace

QV_META_TYPE_NAME(WideValue, "struct WideValue");

// An explicit specialisation has to stand in a namespace that encloses the template, and before
// its first use, hence the unnamed namespace is closed above and opened again below.
template <>
struct MetaType<WideValue> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<WideValue>::kTable;
    }
};

namespace {

using propset_test::NameOf;
using propset_test::PropertySetTest;
using propset_test::Way;
using Log = std::vector<std::string>;

WideValue WideOf(int32_t value) {
    WideValue w;
    w.mValue = value;
    return w;
}

// Logs "<name>=<value>" for int32 ("7") and wide values ("w7"), reading the
// whole value, then runs its action.
struct ReadingCallback : FunctionBase {
    std::string name;
    // Returned by GetObject; the passes for chosen targets are given this same address.
    void* object;
    Log* log;
    std::function<void()> action;

    ReadingCallback(std::string n, Log* l, std::function<void()> a, void* o)
        : name(std::move(n)), object(o), log(l), action(std::move(a)) {}
    // Equality goes by name alone, whatever the action or log, so callbacks on one key need
    // different names to be told apart.
    bool IsEqual(const FunctionBase* other) const override {
        const auto* c = dynamic_cast<const ReadingCallback*>(other);
        return c && c->name == name;
    }
    void* GetObject() const override { return object; }
    // The value is read and logged before the action runs, since the action may remove or replace
    // the key that holds it. Copying the full value means that a freed block is touched in whole,
    // not just at its first bytes.
    void Invoke1(void* value, MetaClassDescription* type) override {
        std::string entry = name;
        if (value && type == GetMetaClassDescription<int32_t>()) {
            int32_t v;
            std::memcpy(&v, value, sizeof(v));
            entry += "=" + std::to_string(v);
        } else if (value && type == GetMetaClassDescription<WideValue>()) {
            WideValue w;
            std::memcpy(&w, value, sizeof(w));
            entry += "=w" + std::to_string(w.mValue);
        } else if (type) {
            // Another type, or a null value that has a type, is logged as "=?"; without a type the
            // entry is the bare name.
            entry += "=?";
        }
        log->push_back(entry);
        // The action may destroy the set and this callback with it, so a local copy is run and no
        // member is used afterwards.
        if (std::function<void()> act = action) act();
    }
};

constexpr Way kWays[] = {Way::kFlush, Way::kImmediate, Way::kAllCallbacks, Way::kForTarget, Way::kForTargets};

class KeyChangedInCallbackTest : public PropertySetTest {
protected:
    void WatchReading(PropertySet& set, Symbol key, const std::string& name,
                      std::function<void()> action = {}) {
        set.AddKeyCallback(key, new ReadingCallback(name, &mLog, std::move(action), &mTarget));
    }
    // Runs the set's callbacks the way the case says once `change` ran.
    void Run(Way way, PropertySet& set, const std::function<void()>& change) {
        // An immediate callback has already run when change() returns. For the other ways the
        // change is still pending here and the chosen pass finds it; kFlush has no branch because
        // the final flush does its work.
        change();
        if (way == Way::kAllCallbacks) set.CallAllCallbacks(nullptr);
        if (way == Way::kForTarget) set.CallAllCallbacks(&mTarget);
        if (way == Way::kForTargets) set.CallCallbacksForTargets(PropertySet::TargetSet{&mTarget});
        PropertySet::FlushPendingCallbacks();
    }

    int mTarget = 0;
};

TEST_F(KeyChangedInCallbackTest, AKeyRemovedByACallbackGoesAfterItsOtherCallbacks) {
    for (Way way : kWays) {
        for (bool inherited : {false, true}) {
            SCOPED_TRACE(std::string(NameOf(way)) + (inherited ? ", inherited key" : ", own key"));
            PropertySet parent, set;
            if (way == Way::kImmediate) set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
            PropertySet& owner = inherited ? parent : set;
            if (inherited) set.AddParent(parent.GetHandleToSelf());
            owner.SetKeyValue<int32_t>("a", 0);
            // Flushed before the callbacks exist, so the starting value 0 does not reach the log.
            PropertySet::FlushPendingCallbacks();
            WatchReading(set, "a", "a1", [&] { EXPECT_TRUE(owner.RemoveKey("a")); });
            WatchReading(set, "a", "a2");

            Run(way, set, [&] { owner.SetKeyValue<int32_t>("a", 1); });
            // a2 still reads 1 although a1 removed the key before it: the value outlasts the
            // running callbacks, and the key is gone once they are done. The callbacks themselves
            // stay registered with the set.
            EXPECT_EQ(Calls(), (Log{"a1=1", "a2=1"}));
            EXPECT_FALSE(owner.ExistKey("a", false));
            EXPECT_EQ(set.GetNumKeyCallbacks("a"), 2);
        }
    }
}

TEST_F(KeyChangedInCallbackTest, AKeySetAgainByACallbackGivesItsOtherCallbacksTheNewValue) {
    struct Case {
        const char* name;
        std::function<void(PropertySet&)> first, second;
        const char* before;
        const char* after;
    };
    // The pairs move the value from inline storage to a heap block, back again, and from one heap
    // value to another.
    const Case cases[] = {
        {"int to wide", [](PropertySet& s) { s.SetKeyValue<int32_t>("a", 5); },
         [](PropertySet& s) { s.SetKeyValue("a", WideOf(7)); }, "=5", "=w7"},
        {"wide to int", [](PropertySet& s) { s.SetKeyValue("a", WideOf(5)); },
         [](PropertySet& s) { s.SetKeyValue<int32_t>("a", 7); }, "=w5", "=7"},
        {"wide to wide", [](PropertySet& s) { s.SetKeyValue("a", WideOf(5)); },
         [](PropertySet& s) { s.SetKeyValue("a", WideOf(7)); }, "=w5", "=w7"},
    };
    for (Way way : kWays) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(way)) + ", " + c.name);
            PropertySet set;
            if (way == Way::kImmediate) set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
            bool done = false;
            WatchReading(set, "a", "a1", [&] {
                // Without this guard a1 would set the key on every call, and each change would
                // call it again.
                if (done) return;
                done = true;
                c.second(set);
            });
            WatchReading(set, "a", "a2");

            Run(way, set, [&] { c.first(set); });
            const Log log = Calls();
            // The number of calls depends on the way. A log may be a1=5, a2=w7, a1=w7, a2=w7: the
            // first entry has the old value, and from then on odd places belong to a2 and even
            // ones to a1.
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[0], std::string("a1") + c.before);
            // The second round a pass may run for the new change sees it too.
            for (size_t i = 1; i < log.size(); ++i)
                EXPECT_EQ(log[i], std::string(i % 2 ? "a2" : "a1") + c.after);
        }
    }
}

TEST_F(KeyChangedInCallbackTest, ACallbackThatDestroysTheSetEndsItsKeyOrParentChange) {
    enum class Change { kRemoveKey, kAddParentNotifyingKeys, kRemoveParentWithItsKeys };
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"remove key", Change::kRemoveKey},
        {"add parent notifying its keys", Change::kAddParentNotifyingKeys},
        {"remove parent and the keys it defines", Change::kRemoveParentWithItsKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet parent;
        parent.SetKeyValue<int32_t>("a", 1);
        parent.SetKeyValue<int32_t>("b", 2);
        auto* doomed = new PropertySet;
        // With immediate callbacks the set is destroyed inside the very call that changes it, not
        // in a later flush.
        doomed->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
        // When a parent is added, the keys notified are the parent's a and b, so the set gets none
        // of its own.
        if (c.change != Change::kAddParentNotifyingKeys) {
            doomed->SetKeyValue<int32_t>("a", 3);
            doomed->SetKeyValue<int32_t>("b", 4);
        }
        if (c.change == Change::kRemoveParentWithItsKeys) doomed->AddParent(parent.GetHandleToSelf());
        // Whichever key comes first destroys the set.
        const auto destroy = [&] {
            // doomed is captured by reference, so nulling it tells the checks below that the set
            // is gone.
            delete doomed;
            doomed = nullptr;
        };
        WatchReading(*doomed, "a", "a", destroy);
        WatchReading(*doomed, "b", "b", destroy);

        switch (c.change) {
            case Change::kRemoveKey:
                EXPECT_TRUE(doomed->RemoveKey("a"));
                break;
            case Change::kAddParentNotifyingKeys:
                EXPECT_TRUE(doomed->AddParent(parent.GetHandleToSelf(), true));
                break;
            case Change::kRemoveParentWithItsKeys:
                doomed->RemoveParent(parent.GetHandleToSelf(), 1);
                break;
        }
        EXPECT_EQ(doomed, nullptr);
        // After the first callback no other key may be notified. A second run would delete a null
        // pointer, which does nothing, so only the log could show it.
        EXPECT_EQ(Calls().size(), 1u);
        // The parent must no longer count the destroyed set as a child, and no queued callback may
        // be left behind.
        EXPECT_EQ(parent.GetNumChildren(), 0);
        EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    }
}

}  // namespace

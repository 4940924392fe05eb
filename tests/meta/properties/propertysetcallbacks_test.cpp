// PropertySet key callbacks: equal values that change nothing, batching until
// a flush, immediate sets, callbacks removed during a pass, the pass and
// flush caps, inherited changes, target-filtered passes, key followers,
// member functions bound as callbacks.
#include <functional>
#include <string>
#include <vector>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metamath.h"
#include "meta/propertysetfixture.h"

using propset_test::IntOf;
using propset_test::LogCallback;
using propset_test::PropertySetTest;
using Log = std::vector<std::string>;

namespace {

// Drives property sets through real key changes and checks which callbacks ran, in what order and
// with what value. Watch registers a callback that logs name=value, with an optional action to run
// inside the call and an optional address that serves as its target. Calls hands back the log and
// empties it, so a check sees just the calls since the previous one. A change queues its set until
// FlushPendingCallbacks, or, with eImmediateCallbacks on, runs the callbacks before SetKeyValue
// returns. The queue, the flush count and the always-set switch are static, so a test that leaves
// them altered can disturb what runs after it.
TEST_F(PropertySetTest, AnEqualValueOfATypeWithItsOwnEquivalenceChangesNothing) {
    struct Case {
        const char* type;
        // SetKeyValue is a template on the value type, so each row wraps its typed calls in
        // functions and one loop can drive them all.
        std::function<void(PropertySet&)> first;
        std::function<void(PropertySet&)> second;
    };
    const Case cases[] = {
        {"int32", [](PropertySet& s) { s.SetKeyValue<int32_t>("k", 1); },
         [](PropertySet& s) { s.SetKeyValue<int32_t>("k", 2); }},
        {"float", [](PropertySet& s) { s.SetKeyValue<float>("k", 0.25f); },
         [](PropertySet& s) { s.SetKeyValue<float>("k", 0.5f); }},
        {"double", [](PropertySet& s) { s.SetKeyValue<double>("k", 0.1); },
         [](PropertySet& s) { s.SetKeyValue<double>("k", 0.2); }},
        {"bool", [](PropertySet& s) { s.SetKeyValue<bool>("k", true); },
         [](PropertySet& s) { s.SetKeyValue<bool>("k", false); }},
        {"String", [](PropertySet& s) { s.SetKeyValue<String>("k", String("a")); },
         [](PropertySet& s) { s.SetKeyValue<String>("k", String("b")); }},
        {"Symbol", [](PropertySet& s) { s.SetKeyValue<Symbol>("k", Symbol("a")); },
         [](PropertySet& s) { s.SetKeyValue<Symbol>("k", Symbol("b")); }},
        {"Vector3",
         [](PropertySet& s) {
             s.SetKeyValue<Vector3>("k", Vector3{1, 2, 3});
         },
         [](PropertySet& s) {
             // Differs from the first vector in the last component alone, so a comparison that
             // stopped at x or y would miss the change.
             s.SetKeyValue<Vector3>("k", Vector3{1, 2, 4});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PropertySet set;
        Watch(set, "k", "cb");
        c.first(set);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Calls().size(), 1u);
        c.first(set);
        // Checked before the flush: an equal value does not even queue the set, which is stricter
        // than queueing it and then calling nothing.
        EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
        PropertySet::FlushPendingCallbacks();
        EXPECT_TRUE(Calls().empty());
        c.second(set);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Calls().size(), 1u);
        // With this switch on, setting the value the key already holds counts as a change, so the
        // repeat of c.second gives one call where the repeat of c.first gave none.
        PropertySet::SetAlwaysSet(true);
        c.second(set);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Calls().size(), 1u);
        // The switch is static and outlives this set. Left on, it would make the equal set of the
        // next row queue a call and fail the check for an empty queue.
        PropertySet::SetAlwaysSet(false);
    }
}

TEST_F(PropertySetTest, ChangesWaitForTheFlushAndCallOnceWithTheValueThen) {
    PropertySet set;
    Watch(set, "k", "cb");
    set.SetKeyValue<int32_t>("k", 1);
    set.SetKeyValue<int32_t>("k", 2);
    EXPECT_TRUE(Calls().empty());
    // The queue holds sets, not changes: two changes to one set make one entry, and the value is
    // read when the flush runs, so the log shows cb=2 and never cb=1.
    EXPECT_EQ(PropertySet::GetQueuedCount(), 1);
    // The counter is static and may already be above zero, so the test compares against a reading
    // taken just before the flush.
    const uint32_t flushes = PropertySet::GetFlushCount();
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), (Log{"cb=2"}));
    EXPECT_EQ(PropertySet::GetFlushCount(), flushes + 1);
    EXPECT_EQ(set.mRuntimeFlags, 0u);
}

TEST_F(PropertySetTest, ImmediateSetsCallInsideTheChange) {
    PropertySet set;
    set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    Watch(set, "k", "cb");
    set.SetKeyValue<int32_t>("k", 1);
    EXPECT_EQ(Calls(), (Log{"cb=1"}));
    EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
}

// A change made while every callback of one object runs is still a change:
// an immediate set calls the other objects' callbacks inside it.
TEST_F(PropertySetTest, ImmediateSetsCallInsideAChangeMadeByATargetPass) {
    PropertySet set;
    // The flag is on before the keys get their values, but nothing is watched yet, so these two
    // sets log nothing.
    set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    set.SetKeyValue<int32_t>("a", 1);
    set.SetKeyValue<int32_t>("b", 1);
    int mine = 0, theirs = 0;
    Watch(set, "a", "a", [&] { set.SetKeyValue<int32_t>("b", 2); }, &mine);
    Watch(set, "b", "b", {}, &theirs);
    // The answer counts the callback run for the target, not the one for b that ran nested inside
    // it: two calls are logged, one is reported.
    EXPECT_EQ(set.CallAllCallbacks(&mine), 1);
    // a=1 stands before the nested b=2 because a callback writes its log entry before it runs its
    // action.
    EXPECT_EQ(Calls(), (Log{"a=1", "b=2"}));
    // The change to b was dealt with inside the pass, so it must not stay queued as well, or the
    // flush below would call b a second time.
    EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PropertySetTest, AParentsChangeReachesChildrenThatSeeItOnly) {
    PropertySet parent, inheriting, shadowing;
    parent.SetKeyValue<int32_t>("k", 1);
    inheriting.AddParent(parent.GetHandleToSelf());
    shadowing.AddParent(parent.GetHandleToSelf());
    // Its own value hides the parent's k, so what this set sees stays 5 whatever the parent does.
    shadowing.SetKeyValue<int32_t>("k", 5);
    Watch(inheriting, "k", "inheriting");
    Watch(shadowing, "k", "shadowing");
    PropertySet::FlushPendingCallbacks();
    // Throws away what the setup caused, so the check at the end sees nothing but the effect of
    // the parent's change from 1 to 2.
    Calls();
    parent.SetKeyValue<int32_t>("k", 2);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), (Log{"inheriting=2"}));
}

TEST_F(PropertySetTest, CallbacksRemovedDuringAPassAreNeverCalled) {
    struct Case {
        const char* what;
        bool immediate;
        Log first;   // the calls of the first change
        Log second;  // the calls of a second change of both keys
    };
    // Key a has callbacks a1 and a2, key b has b1. a1 removes what the case
    // says; removed callbacks must not run, in this pass or later.
    const Case cases[] = {
        {"itself", false, {"a1=1", "a2=1", "b1=1"}, {"a2=2", "b1=2"}},
        {"a later callback of its key", false, {"a1=1", "b1=1"}, {"a1=2", "b1=2"}},
        {"the only callback of another pending key", false, {"a1=1", "a2=1"}, {"a1=2", "a2=2"}},
        {"every callback of the target", false, {"a1=1"}, {}},
        {"itself", true, {"a1=1", "a2=1", "b1=1"}, {"a2=2", "b1=2"}},
        {"a later callback of its key", true, {"a1=1", "b1=1"}, {"a1=2", "b1=2"}},
        {"the only callback of another pending key", true, {"a1=1", "a2=1"}, {"a1=2", "a2=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.immediate ? ", immediate" : ", queued"));
        PropertySet set;
        // Only the address matters: it identifies the owner of the three callbacks, and the value
        // is never read.
        int target = 0;
        bool done = false;
        const std::string what = c.what;
        Watch(
            set, "a", "a1",
            [&, what] {
                // In some cases a1 survives the first change and runs again on the second; the
                // guard keeps it from removing anything twice.
                if (done) return;
                done = true;
                // A separate object with the same name is enough to find the registered callback,
                // so the test keeps no pointer to the one it wants removed.
                LogCallback pattern(what == "itself" ? "a1" : "a2", nullptr);
                if (what == "itself" || what == "a later callback of its key")
                    set.RemoveKeyCallback("a", &pattern);
                if (what == "the only callback of another pending key") {
                    LogCallback b1("b1", nullptr);
                    set.RemoveKeyCallback("b", &b1);
                }
                // This takes away a1 itself while it is running, along with a2 and b1, so the
                // first log ends at a1=1 and the second is empty.
                if (what == "every callback of the target") set.RemoveAllCallbacks(&target);
            },
            &target);
        Watch(set, "a", "a2", {}, &target);
        Watch(set, "b", "b1", {}, &target);
        if (c.immediate) {
            // Both keys change before the callbacks run.
            set.SetKeyValue<int32_t>("b", 1);
            set.SetKeyValue<int32_t>("a", 1);
            set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
            // Both keys already hold 1 and are still waiting, since they were set before the flag
            // was on. Setting a to 1 again would change nothing, so marking it is what starts the
            // immediate run, and that run picks up the pending b too: a1=1, a2=1, b1=1, with a
            // first although b was set first.
            set.MarkKeyChanged("a");
        } else {
            set.SetKeyValue<int32_t>("a", 1);
            set.SetKeyValue<int32_t>("b", 1);
            PropertySet::FlushPendingCallbacks();
        }
        EXPECT_EQ(Calls(), c.first);
        // The second change is queued in both modes, so a and b both change before one flush and
        // the expected log is the same for the immediate and the queued row.
        set.mPropertyFlags.Clear(PropertySet::eImmediateCallbacks);
        set.SetKeyValue<int32_t>("a", 2);
        set.SetKeyValue<int32_t>("b", 2);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(Calls(), c.second);
    }
}

// Two callbacks feed each other without end, and the cap on passes is the one thing that stops
// them: 10 passes of 2 calls give the 20 entries expected.
TEST_F(PropertySetTest, CallbacksThatKeepChangingTheirSetStopAfterTenPasses) {
    PropertySet set;
    Watch(set, "a", "A", [&] { set.SetKeyValue<int32_t>("b", IntOf(set, "b") + 1); });
    Watch(set, "b", "B", [&] { set.SetKeyValue<int32_t>("a", IntOf(set, "a") + 1); });
    set.SetKeyValue<int32_t>("a", 0);
    PropertySet::FlushPendingCallbacks();
    // Each pass calls A and then B, which marks A for the next pass.
    EXPECT_EQ(Calls().size(), 20u);
    // The mark that B's last call left on A is dropped at the cap, not carried over, so the set
    // leaves the queue with clear flags and the next flush calls nothing.
    EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    EXPECT_EQ(set.mRuntimeFlags, 0u);
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(Calls().empty());

    // On an immediate set the changes the callbacks make wait for the next
    // round of the run already going, under the same cap.
    set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    set.SetKeyValue<int32_t>("a", 100);
    EXPECT_EQ(Calls().size(), 20u);
    // The callbacks hold references to the set and would start each other again on any further
    // change.
    set.RemoveAllCallbacks(nullptr);
}

// Each callback changes the other set, so every turn queues a set again and the cap on passes
// within one set never applies. One set was queued at the start, which allows 1500 turns.
TEST_F(PropertySetTest, AFlushStopsAfterFifteenHundredSetsPerQueuedSet) {
    PropertySet a, b;
    int32_t turns = 0;
    Watch(a, "k", "a", [&] { b.SetKeyValue<int32_t>("k", ++turns); });
    Watch(b, "k", "b", [&] { a.SetKeyValue<int32_t>("k", ++turns); });
    a.SetKeyValue<int32_t>("k", 0);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls().size(), 1500u);
    // Call 1 is a's and the even calls are b's, so call 1500 is b's and it queues a once more.
    // Unlike the cap on passes, this one leaves the remaining set in the queue.
    EXPECT_EQ(PropertySet::GetQueuedCount(), 1);
    // a is still queued here. Without callbacks on either set, a later flush has no exchange to
    // resume.
    a.RemoveAllCallbacks(nullptr);
    b.RemoveAllCallbacks(nullptr);
}

TEST_F(PropertySetTest, AKeyRemovedWhileItsCallbacksRunGoesWhenTheyFinish) {
    PropertySet set;
    bool seenAfterRemove = false;
    // The removal answers true at once although the key stays until the callbacks are done, so the
    // second callback can still read the value and log second=1.
    Watch(set, "k", "first", [&] { EXPECT_TRUE(set.RemoveKey("k")); });
    Watch(set, "k", "second", [&] { seenAfterRemove = set.ExistKey("k", false); });
    set.SetKeyValue<int32_t>("k", 1);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), (Log{"first=1", "second=1"}));
    EXPECT_TRUE(seenAfterRemove);
    EXPECT_FALSE(set.ExistKey("k", false));
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(Calls().empty());
}

// Clearing the keys inside a key's callbacks waits for that key as a
// removal does: its record stays readable until the callbacks finish.
TEST_F(PropertySetTest, KeysClearedWhileACallbackRunsLeaveItsKeyUntilItFinishes) {
    PropertySet set;
    set.SetKeyValue<int32_t>("other", 3);
    // Each flag starts at the opposite of what is expected, so the test also fails if the second
    // callback never runs.
    bool runningKeySeen = false, otherKeySeen = true;
    Watch(set, "k", "first", [&] { set.ClearKeys(false); });
    Watch(set, "k", "second", [&] {
        runningKeySeen = set.ExistKey("k", false);
        otherKeySeen = set.ExistKey("other", false);
    });
    set.SetKeyValue<int32_t>("k", 1);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Calls(), (Log{"first=1", "second=1"}));
    EXPECT_TRUE(runningKeySeen);
    // Only the key whose callbacks are running is kept back; the other one is gone as soon as
    // ClearKeys returns.
    EXPECT_FALSE(otherKeySeen);
    EXPECT_EQ(set.GetNumKeys(false), 0);
    // Clearing removes values, not registrations: both callbacks remain and would be called if k
    // were set again.
    EXPECT_EQ(set.GetNumKeyCallbacks("k"), 2);
}

TEST_F(PropertySetTest, ClearingParentsMarksTheSetsButCallsNothing) {
    PropertySet parent, set, child;
    parent.SetKeyValue<int32_t>("k", 1);
    set.AddParent(parent.GetHandleToSelf());
    child.AddParent(set.GetHandleToSelf());
    Watch(set, "k", "cb");
    PropertySet::FlushPendingCallbacks();
    // Wipes the flags that the setup and the flush left, so the comparisons below show exactly
    // what ClearParents adds.
    set.mRuntimeFlags = child.mRuntimeFlags = 0;
    set.ClearParents(1);
    const uint32_t marks = PropertySet::eRuntime_ParentsRemoved | PropertySet::eRuntime_Defer;
    EXPECT_EQ(set.mRuntimeFlags, marks);
    // The child still has its parent link to the set, but it loses sight of k as well, so the
    // marks are passed down to it.
    EXPECT_EQ(child.mRuntimeFlags, marks);
    EXPECT_EQ(PropertySet::GetQueuedCount(), 0);
    set.mRuntimeFlags = 0;
    // With no parents left there is nothing to remove, and the call must leave the flags at zero.
    set.ClearParents(1);
    EXPECT_EQ(set.mRuntimeFlags, 0u);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PropertySetTest, CallAllCallbacksForOneTargetLeavesTheOthersOwed) {
    PropertySet set;
    int mine = 0, theirs = 0;
    Watch(set, "k", "mine", {}, &mine);
    Watch(set, "k", "theirs", {}, &theirs);
    set.SetKeyValue<int32_t>("k", 1);
    EXPECT_EQ(set.CallAllCallbacks(&mine), 1);
    EXPECT_EQ(Calls(), (Log{"mine=1"}));
    PropertySet::FlushPendingCallbacks();
    // A pass for one target does not settle the change: the set stays queued, and the flush calls
    // every callback of k, including mine, which has already run once with this value.
    EXPECT_EQ(Calls(), (Log{"mine=1", "theirs=1"}));
    EXPECT_EQ(set.CallCallbacksForTargets(PropertySet::TargetSet{&theirs}), 1);
    EXPECT_EQ(Calls(), (Log{"theirs=1"}));
    // A null target selects the callbacks of all targets, and they run even though nothing has
    // changed since the flush.
    EXPECT_EQ(set.CallAllCallbacks(nullptr), 2);
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(PropertySetTest, KeysOfGeneratedSetsAreLeftOutOfTheTargetPasses) {
    PropertySet generated, set;
    generated.mPropertyFlags.Set(PropertySet::eGenerated);
    generated.SetKeyValue<int32_t>("k", 1);
    set.AddParent(generated.GetHandleToSelf());
    int mine = 0;
    Watch(set, "k", "mine", {}, &mine);
    // The callback does match the target, but the value of k comes from a generated parent, so the
    // key is skipped; the same holds for the null target below.
    EXPECT_EQ(set.CallAllCallbacks(&mine), 0);
    EXPECT_EQ(set.CallAllCallbacks(nullptr), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(PropertySetTest, RegistrationAndRemovalOfCallbacks) {
    PropertySet set;
    Watch(set, "k", "one");
    Watch(set, "k", "two");
    LogCallback one("one", nullptr), none("none", nullptr);
    EXPECT_TRUE(set.HasKeyCallback("k"));
    EXPECT_TRUE(set.HasKeyCallback("k", &one));
    EXPECT_FALSE(set.HasKeyCallback("k", &none));
    EXPECT_FALSE(set.RemoveKeyCallback("k", &none));
    // A key without any callbacks is refused with false, just like a callback that does not match.
    EXPECT_FALSE(set.RemoveKeyCallback("other", &one));
    EXPECT_TRUE(set.RemoveKeyCallback("k", &one));
    EXPECT_EQ(set.GetNumKeyCallbacks("k"), 1);
    EXPECT_TRUE(set.RemoveAllCallbacks(nullptr, "k"));
    EXPECT_FALSE(set.HasKeyCallback("k"));
    EXPECT_FALSE(set.RemoveAllCallbacks(nullptr));
}

TEST_F(PropertySetTest, AKeyFunctionMakesAKeyFollowAnother) {
    PropertySet watched, follower;
    watched.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    watched.AddKeyCallback("source", new PropertyKeyFunction(&follower, "copy"));
    watched.SetKeyValue<int32_t>("source", 7);
    EXPECT_EQ(IntOf(follower, "copy"), 7);
    // These are separate objects, so a match comes from comparing the destination set and key:
    // copy is found, else is not.
    PropertyKeyFunction equal(&follower, "copy"), other(&follower, "else");
    EXPECT_TRUE(watched.HasKeyCallback("source", &equal));
    EXPECT_FALSE(watched.HasKeyCallback("source", &other));
    EXPECT_TRUE(watched.RemoveKeyCallback("source", &equal));
}

// A listener whose member functions take a key's value by value or by const
// reference; each records what it was handed.
struct PropertySetCallbacksMemberListener {
    float mFloat = 0.0f;
    Vector3 mVector{0, 0, 0};
    int32_t mCalls = 0;
    void OnFloat(float value) {
        mFloat = value;
        ++mCalls;
    }
    void OnVector(const Vector3& value) {
        mVector = value;
        ++mCalls;
    }
    // Has the same effect as OnVector but is a different function, so removal has to tell
    // callbacks apart by the function they bind.
    void OnOtherVector(const Vector3& value) { OnVector(value); }
};

TEST_F(PropertySetTest, AMemberFunctionBecomesAKeyCallbackOwnedByTheSet) {
    using Listener = PropertySetCallbacksMemberListener;
    PropertySet set;
    set.mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    Listener listener;
    set.AddKeyCallback<Listener, float>("speed", &listener, &Listener::OnFloat);
    // The second template argument is the plain value type, even for a member function that takes
    // it by const reference.
    set.AddKeyCallback<Listener, Vector3>("offset", &listener, &Listener::OnVector);
    EXPECT_EQ(set.GetNumKeyCallbacks("speed"), 1);
    EXPECT_EQ(set.GetNumKeyCallbacks("offset"), 1);

    set.SetKeyValue<float>("speed", 2.5f);
    set.SetKeyValue<Vector3>("offset", Vector3{1, 2, 3});
    EXPECT_EQ(listener.mFloat, 2.5f);
    EXPECT_EQ(listener.mVector, (Vector3{1, 2, 3}));
    EXPECT_EQ(listener.mCalls, 2);

    // The delegates aim at the listener: removing its callbacks leaves none.
    EXPECT_TRUE(set.RemoveAllCallbacks(&listener));
    EXPECT_FALSE(set.HasKeyCallback("speed"));
    EXPECT_FALSE(set.HasKeyCallback("offset"));
}

// Removing a member-function callback by object and member function: only
// the callback binding both goes; one never added (another function, another
// object or another key) is refused and leaves the callbacks as they were.
TEST_F(PropertySetTest, AMemberFunctionCallbackIsRemovedByItsObjectAndFunction) {
    using Listener = PropertySetCallbacksMemberListener;
    PropertySet set;
    Listener listener, other;
    set.AddKeyCallback<Listener, Vector3>("offset", &listener, &Listener::OnVector);
    set.AddKeyCallback<Listener, Vector3>("offset", &other, &Listener::OnVector);
    set.AddKeyCallback<Listener, Vector3>("offset", &listener, &Listener::OnOtherVector);
    ASSERT_EQ(set.GetNumKeyCallbacks("offset"), 3);
    // The rows run in order on one set and each relies on those before it. Row 3 repeats row 2 and
    // is refused because that callback is already gone. Row 4 names an object and a function that
    // are both registered, but in different callbacks, so nothing goes.
    const struct {
        const char* key;
        Listener* object;
        void (Listener::*method)(const Vector3&);
        bool removed;
        int32_t left;
    } steps[] = {
        {"elsewhere", &listener, &Listener::OnVector, false, 3},
        {"offset", &listener, &Listener::OnVector, true, 2},
        {"offset", &listener, &Listener::OnVector, false, 2},
        {"offset", &other, &Listener::OnOtherVector, false, 2},
        {"offset", &listener, &Listener::OnOtherVector, true, 1},
        {"offset", &other, &Listener::OnVector, true, 0},
    };
    for (const auto& step : steps) {
        const bool removed = set.RemoveKeyCallback<Listener, Vector3>(step.key, step.object, step.method);
        EXPECT_EQ(removed, step.removed) << step.key << " " << step.left;
        EXPECT_EQ(set.GetNumKeyCallbacks("offset"), step.left);
    }
}

TEST_F(PropertySetTest, RuntimeSetsNoticeChangesInsideTheirContainers) {
    PropertySet set;
    set.mPropertyFlags.Set(PropertySet::eRuntime);
    set.SetKeyValue("list", DCArray<int32_t>());
    // Setting the key leaves flags of its own; they are cleared so that the comparison below sees
    // only what the change inside the list causes.
    set.mRuntimeFlags = 0;
    auto* list = set.GetKeyValue<DCArray<int32_t>>("list");
    ASSERT_NE(list, nullptr);
    const int32_t value = 5;
    // The element goes in through the list pointer, with no call on the set, so the modified flag
    // can only come from the list's notification.
    list->AddElementAndNotify(0, nullptr, &value, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(set.mRuntimeFlags, uint32_t(PropertySet::eRuntime_Modified));
    set.RemoveKey("list");
}

}  // namespace

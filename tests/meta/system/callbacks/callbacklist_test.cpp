// CallbackList: ring order and edits, and passes during which the called
// delegates remove, append, clear or destroy; the key passes; passes on
// several threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/callbacks/delegate.h"

namespace {

// A delegate that logs its name when called and then runs its action.
// Equal to another step of the same name and object.
struct Step : FunctionBase {
    std::string name;
    // In the step passed to IsEqual a null object matches any object; in a held step it just means
    // there is no target.
    void* object;
    std::vector<std::string>* log;
    std::function<void()> action;

    Step(std::string n, void* o, std::vector<std::string>* l, std::function<void()> a)
        : name(std::move(n)), object(o), log(l), action(std::move(a)) {}
    // The wildcard works on the argument's side alone. A held A bound to &first equals a pattern A
    // with no object, but pattern.IsEqual(held) is false, because the held object is then compared
    // with null. The tests therefore need Remove and HasCallback to ask the held delegate and hand
    // it the pattern.
    bool IsEqual(const FunctionBase* other) const override {
        const auto* s = dynamic_cast<const Step*>(other);
        return s && s->name == name && (!s->object || s->object == object);
    }
    void* GetObject() const override { return object; }
    void Invoke1(void*, MetaClassDescription*) override { Run(); }
    void Invoke2(void*, MetaClassDescription*, void*, MetaClassDescription*) override { Run(); }

private:
    void Run() {
        // The name is logged before the action, because the action may free this step and its
        // members with it; nothing after act() touches the step.
        log->push_back(name);
        // The action may delete this step; run a copy.
        if (std::function<void()> act = action) act();
    }
};

class CallbackListPass : public ::testing::Test {
public:
    // The list takes the step over, so the returned pointer is good only until the step is
    // removed, the list is cleared or the list is destroyed.
    Step* Add(const std::string& name, std::function<void()> action = {}, void* object = nullptr) {
        Step* s = new Step(name, object, &mCalls, std::move(action));
        EXPECT_TRUE(mpList->Add(s));
        return s;
    }
    // Removes the first step of that name through an equal pattern.
    bool RemoveNamed(const std::string& name) {
        Step pattern(name, nullptr, nullptr, {});
        return mpList->Remove(&pattern);
    }
    // Names of the calls of one pass; the answer must match them.
    std::vector<std::string> Fire() {
        // Each pass starts from an empty log so that its size can be held against the count from
        // Call. A nested pass would break this match, as the inner calls land in the same log, so
        // such a test calls the list directly.
        mCalls.clear();
        const uint32_t answered = mpList->Call(nullptr, nullptr);
        EXPECT_EQ(answered, mCalls.size());
        return mCalls;
    }
    std::vector<std::string> Held() const {
        std::vector<std::string> names;
        // A null tail means an empty list. Otherwise the ring is entered at the delegate after the
        // tail, which is the first one, and the walk ends once the tail itself has been noted; a
        // ring of one is thus visited exactly once.
        if (FunctionBase* tail = mpList->GetTail()) {
            FunctionBase* f = tail;
            do {
                f = f->GetNextFunction();
                names.push_back(static_cast<Step*>(f)->name);
            } while (f != tail);
        }
        EXPECT_EQ(mpList->Count(), names.size());
        return names;
    }

protected:
    using Names = std::vector<std::string>;
    // DestroyingTheListEndsThePass resets this pointer from inside a delegate, which a plain
    // member would not allow.
    std::unique_ptr<CallbackList> mpList = std::make_unique<CallbackList>();
    std::vector<std::string> mCalls;
};

TEST_F(CallbackListPass, OneDelegateLinksToItself) {
    Step* a = Add("A");
    EXPECT_EQ(mpList->GetTail(), a);
    EXPECT_EQ(a->GetNextFunction(), a);
    EXPECT_EQ(Fire(), Names{"A"});
    EXPECT_TRUE(RemoveNamed("A"));
    EXPECT_TRUE(mpList->IsEmpty());
    EXPECT_EQ(Fire(), Names{});
}

TEST_F(CallbackListPass, CallsInTheOrderAdded) {
    Add("A");
    Add("B");
    Add("C");
    EXPECT_EQ(Fire(), (Names{"A", "B", "C"}));
}

TEST_F(CallbackListPass, DelegateRemovingItselfLetsThePassGoOn) {
    for (bool byTarget : {false, true}) {
        mpList->Clear();
        int owner = 0;
        Add(
            "A",
            [&] {
                if (byTarget)
                    mpList->RemoveByTarget(&owner);
                else
                    RemoveNamed("A");
            },
            &owner);
        Add("B");
        Add("C");
        EXPECT_EQ(Fire(), (Names{"A", "B", "C"})) << byTarget;
        EXPECT_EQ(Fire(), (Names{"B", "C"})) << byTarget;
    }
}

TEST_F(CallbackListPass, AppendJoinsThePassUnlessTheTailAppends) {
    Add("A", [&] { Add("D"); });
    Add("B");
    Add("C");
    EXPECT_EQ(Fire(), (Names{"A", "B", "C", "D"}));

    mpList->Clear();
    bool once = true;
    Add("A");
    Add("B");
    Add("C", [&] {
        // Without the flag the second pass would call C, append another D behind the first and,
        // since C is no longer the tail, go on to both: A, B, C, D, D.
        if (once) Add("D");
        once = false;
    });
    EXPECT_EQ(Fire(), (Names{"A", "B", "C"}));
    EXPECT_EQ(Fire(), (Names{"A", "B", "C", "D"}));
}

TEST_F(CallbackListPass, ClearEndsThePassAfterTheClearer) {
    Add("A", [&] { mpList->Clear(); });
    Add("B");
    EXPECT_EQ(Fire(), Names{"A"});
    EXPECT_TRUE(mpList->IsEmpty());

    // What is appended after the clear waits for the next pass.
    Add("A", [&] {
        mpList->Clear();
        Add("E");
    });
    Add("B");
    EXPECT_EQ(Fire(), Names{"A"});
    EXPECT_EQ(Held(), Names{"E"});
}

// A delegate of A, B, C (and D where named) edits the list while it is called.
TEST_F(CallbackListPass, RemovedDelegatesAreNeverCalled) {
    const struct {
        const char* what;
        // The action receives the fixture as a CallbackListPass pointer. A test body belongs to a
        // derived class and cannot reach protected members through a base pointer, so Add and
        // RemoveNamed have to be public.
        std::function<void(CallbackListPass*)> actionOfA;
        Names calls;
        Names held;
    } cases[] = {
        {"A removes B", [](CallbackListPass* t) { t->RemoveNamed("B"); }, {"A", "C"}, {"A", "C"}},
        {"A removes the tail", [](CallbackListPass* t) { t->RemoveNamed("C"); }, {"A", "B"}, {"A", "B"}},
        {"A removes B and C",
         [](CallbackListPass* t) {
             t->RemoveNamed("B");
             t->RemoveNamed("C");
         },
         {"A"},
         {"A"}},
        {"A removes B and C, then appends D",
         [](CallbackListPass* t) {
             // Removing C and then B leaves A as the tail before D is appended. D is still called
             // in this pass, unlike the D that a delegate appends when it was the tail at the
             // start of its call.
             t->RemoveNamed("C");
             t->RemoveNamed("B");
             t->Add("D");
         },
         {"A", "D"},
         {"A", "D"}},
        {"A removes everything, itself last",
         [](CallbackListPass* t) {
             t->RemoveNamed("B");
             t->RemoveNamed("C");
             // A frees itself here with the ring already down to A alone, so the pass has no
             // delegate to go on to and must end with the list empty.
             t->RemoveNamed("A");
         },
         {"A"},
         {}},
        {"A appends D, then removes B",
         [](CallbackListPass* t) {
             t->Add("D");
             t->RemoveNamed("B");
         },
         {"A", "C", "D"},
         {"A", "C", "D"}},
    };
    for (const auto& c : cases) {
        // The steps left from the previous case hold a reference to its once, which no longer
        // exists; they must be gone before the next pass could call them.
        mpList->Clear();
        bool once = true;
        Add("A", [&] {
            if (once) c.actionOfA(this);
            once = false;
        });
        Add("B");
        Add("C");
        EXPECT_EQ(Fire(), c.calls) << c.what;
        EXPECT_EQ(Held(), c.held) << c.what;
    }
}

TEST_F(CallbackListPass, DestroyingTheListEndsThePass) {
    Add("A");
    Add("B", [&] { mpList.reset(); });
    Add("C");
    mCalls.clear();
    CallbackList* list = mpList.get();
    // The count must outlast the list: A and B were called, B destroyed the list, and C was freed
    // with it uncalled. After this line the pointer leads nowhere and is not used again.
    EXPECT_EQ(list->Call(nullptr, nullptr), 2u);
    EXPECT_EQ(mCalls, (Names{"A", "B"}));
}

TEST_F(CallbackListPass, NestedPassRemovingTheOuterPassesNextDelegate) {
    bool nested = false, inner = false;
    Add("A", [&] {
        if (nested) return;
        nested = inner = true;
        EXPECT_EQ(mpList->Call(nullptr, nullptr), 3u);
        inner = false;
    });
    Add("B", [&] {
        // B removes itself in the inner pass alone, at a moment when the outer pass, still inside
        // A, had B as its next delegate.
        if (inner) RemoveNamed("B");
    });
    Add("C");
    // Outer A, inner A B C; the outer pass goes on with C, not the freed B.
    EXPECT_EQ(mpList->Call(nullptr, nullptr), 2u);
    EXPECT_EQ(mCalls, (Names{"A", "A", "B", "C", "C"}));
    EXPECT_EQ(Held(), (Names{"A", "C"}));
}

TEST_F(CallbackListPass, RemoveByTargetKeepsTheOthersInOrder) {
    int x = 0, y = 0;
    Add("1", {}, &x);
    Add("2", {}, &y);
    Add("3", {}, &y);
    Add("4", {}, &x);
    // The first delegate and the tail both go, so both ends of the ring have to be mended; the
    // tail moves from 4 to 3.
    EXPECT_EQ(mpList->RemoveByTarget(&x), 2u);
    EXPECT_EQ(Held(), (Names{"2", "3"}));
    EXPECT_EQ(static_cast<Step*>(mpList->GetTail())->name, "3");
    EXPECT_EQ(mpList->RemoveByTarget(&x), 0u);
    EXPECT_EQ(mpList->RemoveByTarget(&y), 2u);
    EXPECT_TRUE(mpList->IsEmpty());
}

TEST_F(CallbackListPass, RemoveTakesOnlyTheFirstEqualDelegate) {
    int first = 0, second = 0;
    Add("A", {}, &first);
    Add("A", {}, &second);
    Add("B");
    Step pattern("A", nullptr, nullptr, {});
    EXPECT_TRUE(mpList->HasCallback(&pattern));
    EXPECT_TRUE(mpList->Remove(&pattern));
    EXPECT_EQ(Held(), (Names{"A", "B"}));
    // One step on from the tail is the first delegate, and its object shows that the A bound to
    // first went and the one bound to second stayed.
    EXPECT_EQ(mpList->GetTail()->GetNextFunction()->GetObject(), &second);
    EXPECT_TRUE(mpList->Remove(&pattern));
    EXPECT_FALSE(mpList->Remove(&pattern));
    EXPECT_FALSE(mpList->HasCallback(&pattern));
    EXPECT_FALSE(mpList->Contains(&pattern));
    EXPECT_EQ(Held(), Names{"B"});
}

TEST_F(CallbackListPass, RefusesNullAndDelegatesHeldElsewhere) {
    EXPECT_FALSE(mpList->Add(nullptr));
    Step* a = Add("A");
    EXPECT_FALSE(mpList->Add(a));
    CallbackList other;
    // A delegate has a single next link, so it can be in one ring at a time; the refusal leaves a
    // with mpList.
    EXPECT_FALSE(other.Add(a));
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(Held(), Names{"A"});
    EXPECT_FALSE(mpList->Remove(nullptr));
    CallbackList empty;
    EXPECT_FALSE(empty.Remove(a));
    EXPECT_EQ(empty.RemoveByTarget(nullptr), 0u);
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_EQ(empty.Call2(nullptr, nullptr, nullptr, nullptr), 0u);
}

struct Counter {
    int total = 0;
    std::vector<int> seen;
    void Take(int v) {
        total += v;
        seen.push_back(v);
    }
};
struct Base0 {
    int64_t pad = 0;
    virtual ~Base0() = default;
};
struct OffsetCounter : Base0, Counter {};

TEST(CallbackList, BoundDelegatesGetTheValueAndRemoveByMethod) {
    CallbackList list;
    Counter a;
    OffsetCounter b;
    ASSERT_TRUE(list.Add(MakeMethodDelegate(&a, &Counter::Take)));
    ASSERT_TRUE(list.Add(MakeMethodDelegate(&b, &Counter::Take)));
    int first = 4, second = 9;
    EXPECT_EQ(list.Call(&first, nullptr), 2u);
    EXPECT_EQ(list.Call2(&second, nullptr, &first, nullptr), 2u);
    EXPECT_EQ(a.seen, (std::vector<int>{4, 9}));
    EXPECT_EQ(b.seen, (std::vector<int>{4, 9}));

    // The stored complex form is found through an optimized pattern.
    EXPECT_TRUE(list.RemoveMethod(&b, &Counter::Take));
    EXPECT_FALSE(list.RemoveMethod(&b, &Counter::Take));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.RemoveByTarget(&a), 1u);
}

// Stands in for the property-set code: one key with a value.
int gKeyValue = 0;
int gLookups = 0;
bool gKeyPresent = true;
bool LookupTestKey(PropertySet*, Symbol key, void** value, MetaClassDescription** type) {
    ++gLookups;
    if (!gKeyPresent || key != Symbol("Watched")) return false;
    *value = &gKeyValue;
    *type = nullptr;
    return true;
}

class CallbackListKeyPass : public ::testing::Test {
protected:
    void SetUp() override {
        CallbackList::SetKeyValueLookup(&LookupTestKey);
        gKeyValue = 17;
        gLookups = 0;
        gKeyPresent = true;
        for (Counter* c : {&mX1, &mY, &mX2})
            list.Add(MakeMethodDelegate(c, &Counter::Take));
    }
    // The lookup function is shared by all lists, so it is taken out again before other tests run.
    void TearDown() override { CallbackList::SetKeyValueLookup(nullptr); }

    CallbackList list;
    Counter mX1, mY, mX2;
};

TEST_F(CallbackListKeyPass, CallsOnlyTheTargetsDelegatesWithTheKeyValue) {
    bool skipped = false;
    // The ring is mX1, mY, mX2. mY gets 17 and the two others are passed over, which sets skipped.
    EXPECT_EQ(list.CallForTarget(&mY, nullptr, "Watched", &skipped), 1);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(mY.seen, std::vector<int>{17});
    EXPECT_TRUE(mX1.seen.empty());
    EXPECT_EQ(gLookups, 1);

    std::set<void*> targets{&mX1, &mX2};
    EXPECT_EQ(list.CallForTargets(&targets, nullptr, "Watched", &skipped), 2);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(mX1.seen, std::vector<int>{17});
    EXPECT_EQ(mX2.seen, std::vector<int>{17});
    EXPECT_EQ(gLookups, 2);  // once per pass

    targets.insert(&mY);
    EXPECT_EQ(list.CallForTargets(&targets, nullptr, "Watched", &skipped), 3);
    EXPECT_FALSE(skipped);
    const std::set<void*>* none = nullptr;
    skipped = true;
    EXPECT_EQ(list.CallForTargets(none, nullptr, "Watched", &skipped), 0);
    EXPECT_FALSE(skipped);
}

TEST_F(CallbackListKeyPass, MissingKeyStopsBeforeTheFirstCall) {
    bool skipped = true;
    EXPECT_EQ(list.CallForTarget(&mX1, nullptr, "Other", &skipped), 0);
    EXPECT_FALSE(skipped);  // stopped at the first delegate, which needed the value
    gKeyPresent = false;
    // mX1 is passed over before mY asks for the value and the lookup fails, so skipped is true
    // here, unlike with mX1 as the target above.
    EXPECT_EQ(list.CallForTarget(&mY, nullptr, "Watched", &skipped), 0);
    EXPECT_TRUE(skipped);
    EXPECT_TRUE(mY.seen.empty());
    // A target without delegates needs no value.
    int stranger = 0;
    gLookups = 0;
    EXPECT_EQ(list.CallForTarget(&stranger, nullptr, "Watched", &skipped), 0);
    EXPECT_EQ(gLookups, 0);
    CallbackList::SetKeyValueLookup(nullptr);
    EXPECT_EQ(list.CallForTarget(&mY, nullptr, "Watched", &skipped), 0);
}

// Each thread fires its own list while its delegates remove and re-add the
// delegate after them; the records of running passes must stay per thread.
TEST(CallbackListThreads, PassesOnSeveralThreadsStayApart) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // An int per thread, as vector<bool> packs its elements into shared words and threads writing
    // neighbouring ones would race.
    std::vector<int> results(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread runs; results
        // outlives the threads, which are joined below.
        threads.emplace_back([t, &results] {
            CallbackList list;
            std::vector<std::string> log;
            int removals = 0;
            list.Add(new Step("A", nullptr, &log, [&] {
                Step pattern("B", nullptr, nullptr, {});
                removals += list.Remove(&pattern) ? 1 : 0;
            }));
            list.Add(new Step("B", nullptr, &log, {}));
            // From the second round on the ring is A, C, B. A removes B, which makes C the tail,
            // and the B that C then appends waits for the next round. A and C per round give 4000
            // calls and 2000 removals over 2000 rounds.
            list.Add(new Step("C", nullptr, &log, [&] { list.Add(new Step("B", nullptr, &log, {})); }));
            int calls = 0;
            for (int round = 0; round < kRounds; ++round)
                calls += int(list.Call(nullptr, nullptr));
            // Every round: A, C (B was removed before its turn), C re-adds B.
            results[t] = calls == 2 * kRounds && removals == kRounds && log.size() == size_t(calls);
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], 1) << t;
}

}  // namespace

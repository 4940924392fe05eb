// AnimOrChore in scripts: pushed as the table of its chore's record when the
// chore is there, else of its animation's; set from a record of either type;
// and a chore loaded by name keeps a handle on itself. Its description's
// operations and its choice of the handle in force (the animation first),
// and its locks, taken once and taken off once.
#include <lua.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "animation/choretest.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "script/scriptresourcetest.h"
#include "support/goldennames.h"

namespace animorchore_test {
namespace {

// Every test starts with three stored resources: a chore of length 3 with one agent, an animation
// of length 2 and an empty property set. The lengths differ so that a test can tell from a number
// which handle of a pair gave the answer. The property set is there as a record of a type that
// neither handle takes.
class AnimOrChoreScripts : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        choretest::SetUpTypes();
        // The hooks are set by hand here, so TearDown has to take them out by hand as well.
        AnimOrChore::InstallScriptHooks();

        Chore chore;
        chore.FindOrAddAgent("Bob");
        chore.mLength = 3.0f;
        WriteFile("idle.chore", choretest::FileOf(chore));
        Animation animation;
        choretest::AddValue(animation, choretest::FloatValue("wave", {0.0f, 1.0f}));
        animation.mLength = 2.0f;
        WriteFile("wave.anm",
                  choretest::StreamFile([&](MetaStream& s) { choretest::Serialize(animation, s); }));
        PropertySet set;
        StoreSet("other.prop", set);
    }
    void TearDown() override {
        // The cache owns what it loaded until it is unloaded.
        for (const char* name : {"idle.chore", "wave.anm", "other.prop"}) {
            // Found by address, because a test keeps its handles to itself and they are gone by
            // now.
            HandleBase loaded;
            HandleObjectTable::FindHandle(loaded, ResourceAddress(Symbol(name)));
            // A test need not have loaded all three names, so a name without a record or without
            // an object in memory is passed over.
            if (HandleObjectInfo* info = loaded.GetObjectInfo(); info && info->GetLoadedObject())
                info->Unload();
        }
        // Undoes InstallScriptHooks with empty services and a null type, so the hooks do not stay
        // set for tests of other fixtures.
        ScriptHooks::SetAnimOrChoreServices({});
        ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
        ScriptResourceTest::TearDown();
    }

    // The handle is made from a name and a type alone, and the name need not exist. That is how
    // tests get a handle that is set but has no object behind it, such as "missing.chore".
    static Handle<Chore> ChoreNamed(const char* name) {
        return Handle<Chore>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Chore>());
    }
    static Handle<Animation> AnimationNamed(const char* name) {
        return Handle<Animation>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Animation>());
    }
    // Whether the value pushes as the record's table (nil for no record).
    bool PushesAs(AnimOrChore& value, HandleObjectInfo* info) {
        // The value goes on the stack first and the record's own table, or nil, on top of it, so
        // the comparison below finds them at -2 and -1.
        ScriptManager::PushValue(L, &value, GetMetaClassDescription<AnimOrChore>());
        if (info)
            ScriptManager::PushHandleObjectInfo(L, info);
        else
            lua_pushnil(L);
        // Raw equality compares tables by identity and runs no metamethod, so a second table with
        // the same contents would not pass. The type test is needed besides, because two nils are
        // equal too: with a record a table must have come out, without one a nil.
        const bool same = lua_rawequal(L, -1, -2) && (info ? lua_istable(L, -1) : lua_isnil(L, -1));
        // Clears the whole stack and not just the two values, so a caller can keep nothing there
        // across this call.
        lua_settop(L, 0);
        return same;
    }
};

TEST_F(AnimOrChoreScripts, PushesTheChoreWhenItIsThereElseTheAnimation) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    // Both objects are asked for up front, so a row that fails below is about the choice between
    // the handles and not about a resource that would not load.
    ASSERT_NE(chore.GetObject(), nullptr);
    ASSERT_NE(animation.GetObject(), nullptr);

    // The row with the missing chore tells a name from a presence: its chore handle is set but has
    // no object, so the animation's table has to come out.
    const struct {
        const char* what;
        Handle<Chore> chore;
        Handle<Animation> animation;
        HandleObjectInfo* pushed;
    } cases[] = {
        {"both", chore, animation, chore.GetObjectInfo()},
        {"a chore", chore, {}, chore.GetObjectInfo()},
        {"an animation", {}, animation, animation.GetObjectInfo()},
        {"a chore that is not there", ChoreNamed("missing.chore"), animation, animation.GetObjectInfo()},
        {"nothing", {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        AnimOrChore value;
        // The members are set directly, since SetChore empties the animation handle and could not
        // build the row that holds both.
        value.mhChore = c.chore;
        value.mhAnim = c.animation;
        EXPECT_TRUE(PushesAs(value, c.pushed)) << c.what;
    }
}

TEST_F(AnimOrChoreScripts, TakesAChoreOrAnAnimationRecordAndRefusesOthers) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    const Handle<PropertySet> other = scripttest::NamedSet("other.prop");
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();

    // One value goes through all the steps, so each step also shows what becomes of the handle the
    // step before had set.
    AnimOrChore value;
    ScriptManager::PushHandleObjectInfo(L, chore.GetObjectInfo());
    ASSERT_TRUE(ScriptManager::GetValue(L, -1, &value, type));
    EXPECT_EQ(value.mhChore.GetObjectInfo(), chore.GetObjectInfo());
    EXPECT_TRUE(value.mhAnim.IsEmpty());

    ScriptManager::PushHandleObjectInfo(L, animation.GetObjectInfo());
    ASSERT_TRUE(ScriptManager::GetValue(L, -1, &value, type));
    EXPECT_EQ(value.mhAnim.GetObjectInfo(), animation.GetObjectInfo());
    EXPECT_TRUE(value.mhChore.IsEmpty()) << "the other handle is emptied";

    // This record is pushed in the same way as the other two, so what sets it apart is its type,
    // which fits neither handle.
    ScriptManager::PushHandleObjectInfo(L, other.GetObjectInfo());
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &value, type));
    EXPECT_EQ(value.mhAnim.GetObjectInfo(), animation.GetObjectInfo()) << "left as it was";
    lua_settop(L, 0);

    // Straight from a record: the empty one empties both.
    EXPECT_TRUE(AnimOrChore::SetFromInfo(&value, nullptr));
    EXPECT_TRUE(value.IsEmpty());
}

TEST_F(AnimOrChoreScripts, AChoreLoadedByNameKnowsItsOwnRecord) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    Chore* loaded = chore.GetObject();
    ASSERT_NE(loaded, nullptr);
    // Records are compared and not names: the chore's handle on itself must lead to the very
    // record it was loaded through.
    EXPECT_EQ(loaded->GetHandleToSelf().GetObjectInfo(), chore.GetObjectInfo());
    // Stops the test when there is no agent, as the next line asks for agent 0.
    ASSERT_EQ(loaded->GetNumAgents(), 1);
    EXPECT_EQ(loaded->GetAgent(0)->GetAgentName(), String("Bob"));

    AnimOrChore value;
    value.mhChore = ChoreNamed("idle.chore");
    value.mhAnim = AnimationNamed("wave.anm");
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                                     MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Succeed);
    // Only the animation changes. The chore can still be loaded, yet the operation now fails: a
    // chore does not make up for an animation that is named but missing.
    value.mhAnim = AnimationNamed("missing.anm");
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                                     MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Fail);
}

// Loading everything a pair refers to answers its operation 13, by the
// handle in force; a failure names that handle's resource in the debug log
// alone, once per operation 13.
TEST_F(AnimOrChoreScripts, LoadingAllDependentsAnswersTheOperationOfTheHandleInForce) {
    const struct {
        const char* mWhat;
        const char* mAnimation;
        const char* mChore;
        int32_t mResult;
    } kCases[] = {
        {"empty", nullptr, nullptr, eMetaOp_Succeed},
        {"a chore", nullptr, "idle.chore", eMetaOp_Succeed},
        {"an animation and a chore", "wave.anm", "idle.chore", eMetaOp_Succeed},
        {"a missing animation", "missing.anm", "idle.chore", eMetaOp_Fail},
    };
    // The sink below captures nothing, and a static local can be used without a capture. It
    // outlives the loop, so each row has to clear it.
    static std::vector<std::string> sDebugLines;
    SetDebugLogSink([](int32_t, const char* text, void*) { sDebugLines.emplace_back(text); }, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        AnimOrChore value;
        if (c.mAnimation) value.mhAnim = AnimationNamed(c.mAnimation);
        if (c.mChore) value.mhChore = ChoreNamed(c.mChore);
        // Cleared after the handles are set and right before the call, so lines logged while the
        // row was prepared are not counted as its reports.
        sDebugLines.clear();
        EXPECT_EQ(Meta::LoadAllDependentResources(&value), c.mResult);
        // Built from the animation's name, because the one row that fails does so by its
        // animation. The other rows build the string too but have no report to compare it with.
        const std::string failed = "\"" + std::string(value.mhAnim.GetObjectName().AsDebugString()) +
                                   "\": Failed to load all dependent resources.\n";
        size_t reports = 0;
        // Other debug lines may come in between and are passed over. A line that is a report must
        // match as a whole, quotes and newline included.
        for (const std::string& line : sDebugLines)
            if (line.find("Failed to load all dependent resources") != std::string::npos) {
                ++reports;
                EXPECT_EQ(line, failed);
            }
        EXPECT_EQ(reports, c.mResult == eMetaOp_Fail ? 1u : 0u);
        // Both ways of asking must agree on the same pair. This call may log again, which is why
        // the reports were counted before it.
        EXPECT_EQ(Meta::LoadAllDependentResources(&value),
                  Meta::PerformOperation(&value, GetMetaClassDescription<AnimOrChore>(), nullptr,
                                         MetaOperation_LoadDependentResources, nullptr));
    }
    // A sink left in place would go on collecting lines from later tests. The loop uses EXPECT and
    // no ASSERT, so this line is reached even when a row fails.
    SetDebugLogSink(nullptr, nullptr);
}

// What the description's operations and the queries give, by the handles a
// pair holds (a pair read from a stream may hold both).
TEST_F(AnimOrChoreScripts, TheAnimationIsPreferredWhereItIsThere) {
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    // Its own five first; the mixer and computed-value operations come later.
    std::vector<int32_t> own = golden::OperationIds(type);
    // Keeps the first five entries. A shorter list would be filled up with zeros and then fail the
    // comparison, without reading out of range.
    own.resize(5);
    // The order counts as well as the numbers: 10 stands before 9.
    EXPECT_EQ(own, (std::vector<int32_t>{6, 10, 9, 13, 54}));
    // The last row shows that two different choices are at work. Loading the dependents goes by
    // the handle that is set, so the missing animation makes it fail. Load, the preload and the
    // description go by what is there and take the chore. The empty pair differs between
    // operations as well: loading its dependents succeeds, preloading them fails, and its
    // description is still that of a chore.
    const struct {
        const char* mWhat;
        const char* mAnimation;
        const char* mChore;
        int32_t mLoadDependents;
        int32_t mPreload;
        MetaClassDescription* mDescription;
        bool mLoad;
        const char* mLoaded;  // the resource Load leaves in memory
    } kCases[] = {
        {"empty", nullptr, nullptr, eMetaOp_Succeed, eMetaOp_Fail, GetMetaClassDescription<Chore>(), false,
         nullptr},
        {"both", "wave.anm", "idle.chore", eMetaOp_Succeed, eMetaOp_Succeed,
         GetMetaClassDescription<Animation>(), true, "wave.anm"},
        {"a chore", nullptr, "idle.chore", eMetaOp_Succeed, eMetaOp_Succeed, GetMetaClassDescription<Chore>(),
         true, "idle.chore"},
        {"a missing animation and a chore", "missing.anm", "idle.chore", eMetaOp_Fail, eMetaOp_Succeed,
         GetMetaClassDescription<Chore>(), true, "idle.chore"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        AnimOrChore value;
        if (c.mAnimation) value.mhAnim = AnimationNamed(c.mAnimation);
        if (c.mChore) value.mhChore = ChoreNamed(c.mChore);
        // Load picks by presence: the missing animation has failed by now.
        EXPECT_EQ(value.Load(), c.mLoad);
        if (c.mLoaded) {
            // The name in mLoaded selects the handle to look at. For "both" it is "wave.anm",
            // which differs from the row's chore, so the animation handle must be loaded; for the
            // last row it equals the chore's name, so the chore handle must be.
            EXPECT_TRUE(c.mChore && !std::strcmp(c.mLoaded, c.mChore) ? value.mhChore.IsLoaded()
                                                                      : value.mhAnim.IsLoaded());
        }
        EXPECT_EQ(
            Meta::PerformOperation(&value, type, nullptr, MetaOperation_LoadDependentResources, nullptr),
            c.mLoadDependents);
        // The priority is passed by address as the operation's argument, so it needs a variable of
        // its own.
        float priority = 0.5f;
        EXPECT_EQ(
            Meta::PerformOperation(&value, type, nullptr, MetaOperation_PreloadDependentResources, &priority),
            c.mPreload);
        EXPECT_EQ(value.GetObjectDescription(), c.mDescription);
        HandleBase held;
        // The query gives its answer twice, as the returned record and through held. For a pair
        // with a resource the two must agree; for the empty pair the record is null.
        HandleObjectInfo* info = value.GetHandleObjectInfo(held);
        if (!c.mAnimation && !c.mChore) {
            EXPECT_EQ(value.GetObject(), nullptr);
            EXPECT_EQ(info, nullptr);
        } else {
            EXPECT_NE(value.GetObject(), nullptr);
            EXPECT_EQ(info, held.GetObjectInfo());
        }
    }
}

TEST_F(AnimOrChoreScripts, PairsAreEqualWhenTheyNameTheSameResource) {
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    const auto equal = [type](AnimOrChore& a, const AnimOrChore& b) {
        // The operation's result only says that the comparison was carried out. The answer itself
        // comes back in the request, which starts as false, so a comparison that wrote nothing
        // would not pass for equal.
        EquivalenceRequest request{false, &b};
        EXPECT_EQ(Meta::PerformOperation(&a, type, nullptr, MetaOperation_Equivalence, &request),
                  eMetaOp_Succeed);
        return request.mbEqual;
    };
    AnimOrChore empty;
    AnimOrChore other;
    EXPECT_TRUE(equal(empty, other));
    AnimOrChore both;
    both.mhAnim = AnimationNamed("wave.anm");
    both.mhChore = ChoreNamed("idle.chore");
    AnimOrChore animation;
    animation.SetAnimation(AnimationNamed("wave.anm"));
    AnimOrChore chore;
    chore.SetChore(ChoreNamed("idle.chore"));
    // The pair with both handles counts as its animation "wave.anm". It therefore equals the pair
    // that has only the animation, and differs from the one that has only the chore, although both
    // of those name "idle.chore".
    EXPECT_TRUE(equal(both, animation));
    EXPECT_FALSE(equal(both, chore));
    EXPECT_FALSE(equal(empty, chore));
}

TEST_F(AnimOrChoreScripts, ConvertsFromEitherHandleAndOtherwiseAsTheDefault) {
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    AnimOrChore value;
    // Starts with an animation, so that converting from a chore also has to empty the handle that
    // was set before.
    value.SetAnimation(AnimationNamed("wave.anm"));
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    // A request is a pointer to the source and the description of the source's type, here the
    // handle and not the chore it refers to.
    ConvertFromRequest fromChore{&chore, GetMetaClassDescription<Handle<Chore>>()};
    EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, MetaOperation_ConvertFrom, &fromChore),
              eMetaOp_Succeed);
    EXPECT_TRUE(value.mhAnim.IsEmpty());
    EXPECT_EQ(value.mhChore.GetObjectInfo(), chore.GetObjectInfo());
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    ConvertFromRequest fromAnimation{&animation, GetMetaClassDescription<Handle<Animation>>()};
    EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, MetaOperation_ConvertFrom, &fromAnimation),
              eMetaOp_Succeed);
    EXPECT_TRUE(value.mhChore.IsEmpty());
    EXPECT_EQ(value.mhAnim.GetObjectInfo(), animation.GetObjectInfo());

    const int32_t number = 3;
    const String text("idle.chore");
    // Neither source is a handle. The text does name a stored chore, but a conversion does not
    // read it as a name; that is left to the FromString operation.
    for (const ConvertFromRequest& request : {ConvertFromRequest{&number, GetMetaClassDescription<int32_t>()},
                                              ConvertFromRequest{&text, GetMetaClassDescription<String>()}}) {
        AnimOrChore converted;
        AnimOrChore byDefault;
        // The list's elements are const and the operation takes a pointer it may write through, so
        // each request is copied first.
        ConvertFromRequest copy = request;
        // The expected result is whatever the default conversion gives on a second fresh pair, so
        // the test does not settle what that result is.
        EXPECT_EQ(Meta::PerformOperation(&converted, type, nullptr, MetaOperation_ConvertFrom, &copy),
                  Meta::DefaultConvertFrom(&byDefault, type, nullptr, &copy));
        EXPECT_TRUE(converted.IsEmpty());
    }
}

TEST_F(AnimOrChoreScripts, FromTextTakesTheTypeOfTheExtension) {
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    // The last two rows have an extension of another type and no extension at all. Both leave the
    // pair without a name, and the operation still succeeds.
    const struct {
        const char* mText;
        const char* mAnimation;
        const char* mChore;
    } kCases[] = {
        {"idle.chore", nullptr, "idle.chore"},
        {"wave.anm", "wave.anm", nullptr},
        {"voice.wav", nullptr, nullptr},
        {"idle", nullptr, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mText);
        AnimOrChore value;
        // Each row starts from a locked animation, so the old name and its lock must go even when
        // the text sets nothing new.
        value.SetAnimation(AnimationNamed("wave.anm"));
        value.Lock();
        String text(c.mText);
        EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, MetaOperation_FromString, &text),
                  eMetaOp_Succeed);
        EXPECT_FALSE(value.IsLocked());
        // A null column expects the empty Symbol, so each row checks the handle that is set and
        // the one that is not.
        EXPECT_EQ(value.mhAnim.GetObjectName(), c.mAnimation ? Symbol(c.mAnimation) : Symbol());
        EXPECT_EQ(value.mhChore.GetObjectName(), c.mChore ? Symbol(c.mChore) : Symbol());
    }
    // The four rows each locked this record once. Zero shows that all four locks came off, also in
    // the row whose text names the same animation again.
    EXPECT_EQ(AnimationNamed("wave.anm").GetObjectInfo()->GetLockCount(), 0);
}

// A lock is one count on each record named, taken once; a copy holds none;
// every setter and Clear take the locks off, once.
// A pair is empty when neither handle's resource can be had, a name alone
// does not count; its name and its length are the animation's first.
TEST_F(AnimOrChoreScripts, EmptyWhenNothingCanBeHadNameAndLengthTheAnimationsFirst) {
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    const Handle<Animation> missing = AnimationNamed("missing.anm");
    // The row with a chore and a missing animation keeps two choices apart. The name is
    // "missing.anm", since the animation handle is set, but the length is 3, the chore's, since
    // there is no animation object to give one. The pair is not empty because one of the two can
    // be had.
    const struct {
        const char* what;
        Handle<Chore> chore;
        Handle<Animation> animation;
        bool empty;
        Symbol name;
        float length;
    } cases[] = {
        {"nothing", {}, {}, true, Symbol(), 0.0f},
        {"an animation that is not there", {}, missing, true, Symbol("missing.anm"), 0.0f},
        {"a chore and an animation that is not there", chore, missing, false, Symbol("missing.anm"), 3.0f},
        {"a chore", chore, {}, false, Symbol("idle.chore"), 3.0f},
        {"an animation", {}, animation, false, Symbol("wave.anm"), 2.0f},
        {"both", chore, animation, false, Symbol("wave.anm"), 2.0f},
    };
    for (const auto& c : cases) {
        AnimOrChore value;
        value.mhChore = c.chore;
        value.mhAnim = c.animation;
        EXPECT_EQ(value.IsEmpty(), c.empty) << c.what;
        EXPECT_EQ(value.HasObject(), !c.empty) << c.what;
        EXPECT_EQ(value.GetObjectName(), c.name) << c.what;
        // The lengths are compared exactly, which works because 3 and 2 have exact float values.
        EXPECT_EQ(value.GetLength(), c.length) << c.what;
    }
}

TEST_F(AnimOrChoreScripts, LocksAreTakenOnceAndTakenOffOnce) {
    const Handle<Animation> animation = AnimationNamed("wave.anm");
    const Handle<Chore> chore = ChoreNamed("idle.chore");
    HandleObjectInfo* a = animation.GetObjectInfo();
    HandleObjectInfo* c = chore.GetObjectInfo();
    {
        // The pairs live in an inner scope, so their destructors have run before the last two
        // counts are read.
        AnimOrChore both;
        both.mhAnim = animation;
        both.mhChore = chore;
        both.Lock();
        // A second Lock on a locked pair adds nothing, so the counts below are 1 and not 2.
        both.Lock();
        EXPECT_EQ(a->GetLockCount(), 1);
        EXPECT_EQ(c->GetLockCount(), 1);
        AnimOrChore copy(both);
        EXPECT_FALSE(copy.IsLocked());
        AnimOrChore assigned;
        assigned = both;
        EXPECT_FALSE(assigned.IsLocked());
        // The copy takes a lock of its own here, which brings the animation's count from 1 to 2.
        copy.Lock();
        EXPECT_EQ(a->GetLockCount(), 2);
        // The copy's locks come off both records, even though it goes on to name the same chore:
        // each count falls from 2 to 1, and the one left belongs to the first pair.
        copy.SetChore(chore);
        EXPECT_EQ(a->GetLockCount(), 1);
        EXPECT_EQ(c->GetLockCount(), 1);
        EXPECT_TRUE(copy.mhAnim.IsEmpty());
        // A move hands the lock over with no new count. The animation stays at 1, now held by
        // moved, and the source must no longer count as locked or the same lock would be taken off
        // twice.
        AnimOrChore moved(std::move(both));
        EXPECT_TRUE(moved.IsLocked());
        EXPECT_FALSE(both.IsLocked());
        EXPECT_EQ(a->GetLockCount(), 1);
    }
    // Only moved was still locked when the scope ended, so its destructor alone brings both counts
    // from 1 to 0.
    EXPECT_EQ(a->GetLockCount(), 0);
    EXPECT_EQ(c->GetLockCount(), 0);
}

}  // namespace
}  // namespace animorchore_test

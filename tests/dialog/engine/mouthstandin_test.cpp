// The chore's stand-in for the mouth of a line without lip sync: the mumble
// key in force at the line's block, else (with a style-idle value) the
// agent's mumble property or what acting's palette class or style idle
// gives, by the "Use New Style Idles" preference; a chore stand-in played
// under the voice controller; and the stand-in reaching the line's mouth
// step once the dialog area's start-up has registered it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog/dialogenginetest.h"
#include "dialog/languagescripttest.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "scene/scenetest.h"

namespace mouthstandin_test {
namespace {

// Builds a heap-allocated value named after the key the code under test looks up. Samples go in
// exactly as listed, with no sorting, so callers give their times in ascending order. The fixture
// keeps no pointer to the result: MakeChore hands it straight to the agent resource's control
// animation.
template <class T>
KeyframedValue<T>* Keyed(const char* name, std::initializer_list<std::pair<float, T>> keys) {
    auto* value = new KeyframedValue<T>;
    value->mName = Symbol(name);
    for (const auto& [time, v] : keys) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = time;
        s.mValue = v;
        value->mSamples.PushBack(s);
    }
    // Called once, after the last sample is in, so that whatever it derives covers the whole list.
    // It also runs for an empty list.
    value->RecomputeKeys();
    return value;
}

// What acting's hooks answer in a case.
AnimOrChore gPaletteIdle;
// Together with gStyleIdle this gives the style hook three answers: false, true with nothing
// written, and true with a value written.
bool gStyleIdleSets = false;
AnimOrChore gStyleIdle;
// Log of hook calls in order, such as "palette Bob happy". Comparing the whole vector also proves
// that the other hook was not called and that none was called twice.
std::vector<std::string> gAsked;

// Writes its answer even when that is empty, and then returns false. StyleIdle differs here: it
// leaves the output alone when it has nothing to give.
bool PaletteClassIdle(const String& agent, const String& paletteClass, AnimOrChore* out) {
    gAsked.push_back(std::string("palette ") + agent.c_str() + " " + paletteClass.c_str());
    *out = gPaletteIdle;
    return !gPaletteIdle.IsEmpty();
}

// Returning true without writing leaves in the output whatever the caller had put there. The case
// of a set without the key depends on this to end up with the mumble property's mouth.
bool StyleIdle(const String& agent, const String& idle, AnimOrChore* out) {
    gAsked.push_back(std::string("idle ") + agent.c_str() + " " + idle.c_str());
    if (!gStyleIdleSets) return false;
    if (!gStyleIdle.IsEmpty()) *out = gStyleIdle;
    return true;
}

// Holds one scene agent, four distinguishable mouth animations and a chore that is rebuilt for
// each case. MakeChore fills mContext and Find reads it, so a test must call MakeChore before
// Find.
class MouthStandIn : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        StoreScene("town.scene", {"Bob"});
        ASSERT_NE(OpenNow("town.scene"), nullptr);
        mpBob = scenetest::Find("Bob");
        ASSERT_NE(mpBob, nullptr);
        // Each possible source gets a different index within a case, so a wrong choice shows up as
        // a wrong mouth and not as an accidental match.
        for (int i = 0; i < 4; ++i) {
            mAnimations.emplace_back(std::make_unique<Animation>());
            HandleBase handle;
            const Symbol name(("mouth" + std::to_string(i) + ".anm").c_str());
            // The table is given the address of an object that mAnimations owns. The handles are
            // dropped in TearDown, while mAnimations lives on until the fixture itself is
            // destroyed.
            HandleObjectTable::AddCacheObject(handle, mAnimations.back().get(),
                                              GetMetaClassDescription<Animation>(), false, &name);
            mMouths.push_back(Handle<Animation>(handle));
        }
        // These are globals and outlast a test, so each test starts by emptying them.
        gPaletteIdle.Clear();
        gStyleIdle.Clear();
        gStyleIdleSets = false;
        gAsked.clear();
    }
    void TearDown() override {
        // Both point into mChore's resources, so they are cleared before the chore goes.
        mpOwn = mpLine = nullptr;
        mChore.reset();
        mMouths.clear();
        // The hooks are shared by the whole process. Empty ones are put back so that no later test
        // calls into this one's functions.
        LinePlayback::SetHooks(LinePlaybackHooks());
        if (mbPreferences) languagescripttest::RunStep(ePhase_Shutdown, "31");
        SceneTest::TearDown();
    }

    AnimOrChore Mouth(int i) {
        AnimOrChore value;
        value.mhAnim = mMouths[size_t(i)];
        return value;
    }
    // A chore whose agent track "Bob" holds the given values and whose line
    // track has blocks starting at the times.
    void MakeChore(std::initializer_list<AnimationValueInterfaceBase*> values,
                   std::initializer_list<float> starts) {
        // This destroys the chore of the previous call. Everything that pointed into it (mpOwn,
        // mpLine, the agent instance and the context) is set again below, which lets tests call
        // this in a loop.
        mChore = std::make_unique<Chore>();
        mChore->mName = "talk.chore";
        ChoreAgent* agent = mChore->GetAgent(mChore->FindOrAddAgent("Bob"));
        mpOwn = mChore->GetResource(
            mChore->AddResource(Symbol("Bob"), nullptr, Chore::eAdd_AgentResource, HandleBase()));
        for (AnimationValueInterfaceBase* value : values)
            mpOwn->mControlAnimation.AddValue(&value);
        // Added second, after the agent's own resource. The indices 0 and 1 given to the agent
        // below rely on this order.
        mpLine = mChore->GetResource(mChore->AddResource(Symbol("line.lang"), nullptr, 0, HandleBase()));
        for (float start : starts) {
            ChoreResource::Block block;
            block.mStartTime = start;
            block.mEndTime = start + 1.0f;
            mpLine->mBlocks.PushBack(block);
        }
        agent->AddResourceIndex(0);
        agent->AddResourceIndex(1);
        mAgentInst.mpChoreAgent = agent;
        mAgentInst.mpAgent = mpBob;
        mContext.mpAgentInst = &mAgentInst;
        mContext.mpResource = mpLine;
        // The context carries the line's controller. The voice controller is a separate object
        // that Find passes on its own, so a test can tell which of the two a chore was played
        // under.
        mContext.mpController = mLineController.get();
    }
    // The stand-in found for the line: the animation (empty when none or a chore).
    bool Find(Handle<Animation>* animation) {
        // The request is read afresh from mContext on each call. The check on it is an EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        LinePlayRequest request;
        EXPECT_TRUE(LinePlayback::ReadChoreRequest(&mContext, &request));
        return LinePlayback::FindChoreMouthSubstitute(request, mVoice.get(), animation);
    }
    // Set on the scene agent and not on the chore, so it stays in force through later MakeChore
    // calls in the same test.
    void SetMumbleProperty(int i) {
        mpBob->mhAgentProps.GetObject()->SetKeyValue(Symbol(LinePlayback::kMumbleMouthAnimation), Mouth(i));
    }
    void SetUseNewStyleIdles(bool on) {
        // The start-up step runs only on the first call of a test. The flag is set before the
        // check below, so TearDown runs the shutdown step even if that check fails.
        if (!mbPreferences) languagescripttest::RunStep(ePhase_Initialize, "21");
        mbPreferences = true;
        ASSERT_NE(GameEngine::GetPreferencesObject(), nullptr);
        GameEngine::GetPreferencesObject()->SetKeyValue(Symbol(LinePlayback::kUseNewStyleIdles), on);
    }

    Agent* mpBob = nullptr;
    std::vector<std::unique_ptr<Animation>> mAnimations;
    std::vector<Handle<Animation>> mMouths;
    std::unique_ptr<Chore> mChore;
    ChoreResource* mpOwn = nullptr;
    ChoreResource* mpLine = nullptr;
    ChoreAgentInst mAgentInst;
    ChoreResourceContext mContext;
    Ptr<PlaybackController> mLineController{new PlaybackController()};
    Ptr<PlaybackController> mVoice{new PlaybackController()};
    bool mbPreferences = false;
};

// With keys at 1.0 and 2.0, a block at 0.5 already gets the first key's mouth, 1.5 still has it,
// exactly 2.0 switches to the second, and 5.0 keeps the last. The value is held from key to key.
TEST_F(MouthStandIn, TheMumbleKeyInForceAtTheLinesBlockStandsIn) {
    const struct {
        float start;
        int mouth;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {1.5f, 0}, {2.0f, 1}, {5.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        MakeChore(
            {Keyed<AnimOrChore>(LinePlayback::kMumbleMouthAnimation, {{1.0f, Mouth(0)}, {2.0f, Mouth(1)}})},
            {c.start});
        Handle<Animation> found;
        ASSERT_TRUE(Find(&found));
        EXPECT_EQ(found, mMouths[size_t(c.mouth)]);
    }
    // The agent's mumble property is not asked while the chore keys one.
    SetMumbleProperty(2);
    // The mumble value exists but has no keys. The property and the idle value would be enough for
    // mouth 2 on their own, as the next test shows with new idles off, so a false here means that
    // the empty value ends the search.
    MakeChore({Keyed<AnimOrChore>(LinePlayback::kMumbleMouthAnimation, {}),
               Keyed<String>(LinePlayback::kStyleIdle, {{0.0f, String("happy")}})},
              {1.0f});
    Handle<Animation> found;
    EXPECT_FALSE(Find(&found)) << "a mumble value without keys";
    EXPECT_TRUE(found.IsEmpty());
}

TEST_F(MouthStandIn, AStyleIdleValueLetsTheMumblePropertyOrActingStandIn) {
    // Mouth 2 belongs to the property in the whole table, so a row expecting 2 expects the
    // property to have won.
    SetMumbleProperty(2);
    LinePlaybackHooks hooks;
    hooks.mpFindPaletteClassIdle = &PaletteClassIdle;
    hooks.mpFindStyleIdle = &StyleIdle;
    const struct {
        const char* what;
        bool newStyleIdles;
        const char* idle;
        int palette;  // -1: the guide has no such class
        bool sets;
        int styleIdle;  // -1: the idle's set has no key
        int mouth;      // -1: no stand-in
        // An empty list means that neither hook may be called, even in the row where the palette
        // hook has an answer ready.
        std::vector<std::string> asked;
    } cases[] = {
        {"the guide's class stands in", false, "happy", 1, false, -1, 1, {"palette Bob happy"}},
        {"no class: the mumble property", false, "happy", -1, false, -1, 2, {"palette Bob happy"}},
        {"no idle keyed: the mumble property", false, "", 1, false, -1, 2, {}},
        {"new idles: the idle's set stands in", true, "happy", -1, true, 3, 3, {"idle Bob happy"}},
        {"new idles: a set without the key keeps the property",
         true,
         "happy",
         -1,
         true,
         -1,
         2,
         {"idle Bob happy"}},
        {"new idles without the sets: none", true, "happy", -1, false, 3, -1, {"idle Bob happy"}},
        {"new idles, no idle keyed: none", true, "", -1, true, 3, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUseNewStyleIdles(c.newStyleIdles);
        // Set after the preference call, whose first run does a start-up step, so the test's own
        // hooks are in force whatever that step does to them.
        LinePlayback::SetHooks(hooks);
        gPaletteIdle = c.palette < 0 ? AnimOrChore() : Mouth(c.palette);
        gStyleIdleSets = c.sets;
        gStyleIdle = c.styleIdle < 0 ? AnimOrChore() : Mouth(c.styleIdle);
        gAsked.clear();
        MakeChore({Keyed<String>(LinePlayback::kStyleIdle, {{0.0f, String(c.idle)}})}, {1.0f});
        Handle<Animation> found;
        EXPECT_EQ(Find(&found), c.mouth >= 0);
        if (c.mouth >= 0) {
            EXPECT_EQ(found, mMouths[size_t(c.mouth)]);
        }
        EXPECT_EQ(gAsked, c.asked);
    }
    // Without acting's hooks the property stands in while new idles are off.
    LinePlayback::SetHooks(LinePlaybackHooks());
    // The last row left the preference on, so it has to be switched off again here.
    SetUseNewStyleIdles(false);
    MakeChore({Keyed<String>(LinePlayback::kStyleIdle, {{0.0f, String("happy")}})}, {1.0f});
    Handle<Animation> found;
    ASSERT_TRUE(Find(&found));
    EXPECT_EQ(found, mMouths[2]);
}

TEST_F(MouthStandIn, NoStandInWithoutTheValuesOrForALineOfTwoBlocks) {
    SetMumbleProperty(2);
    // Makes a new value on each call, because every chore is handed its own heap object.
    const auto mumble = [&] {
        return Keyed<AnimOrChore>(LinePlayback::kMumbleMouthAnimation, {{0.0f, Mouth(0)}});
    };
    // Each row lacks one thing only. The first has the agent's property but no style-idle value to
    // let it in; the second has a usable mumble key but a second block.
    const struct {
        const char* what;
        bool withMumble;
        std::initializer_list<float> starts;
    } cases[] = {
        {"neither value", false, {1.0f}},
        {"two blocks", true, {1.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withMumble)
            MakeChore({mumble()}, c.starts);
        else
            MakeChore({}, c.starts);
        Handle<Animation> found;
        EXPECT_FALSE(Find(&found));
    }
    // A key naming an animation that is not there stands in with nothing.
    AnimOrChore missing;
    missing.mhAnim = Handle<Animation>(String("missing.anm"));
    MakeChore({Keyed<AnimOrChore>(LinePlayback::kMumbleMouthAnimation, {{0.0f, missing}})}, {1.0f});
    Handle<Animation> found;
    EXPECT_FALSE(Find(&found));
}

TEST_F(MouthStandIn, AChoreStandInPlaysAtOnceUnderTheVoiceController) {
    Chore mumbling;
    mumbling.mName = "mumble.chore";
    mumbling.FindOrAddAgent("default");
    HandleBase handle;
    const Symbol name("mumble.chore");
    // The table gets the address of a local, so nothing may still be playing this chore when the
    // test returns.
    HandleObjectTable::AddCacheObject(handle, &mumbling, GetMetaClassDescription<Chore>(), false, &name);
    mumbling.SetSelfHandleInfo(handle);
    AnimOrChore standIn;
    standIn.mhChore = Handle<Chore>(handle);
    MakeChore({Keyed<AnimOrChore>(LinePlayback::kMumbleMouthAnimation, {{0.0f, standIn}})}, {1.0f});
    // Starts out holding a mouth, so that the empty handle checked below proves the call cleared
    // it.
    Handle<Animation> found = mMouths[0];
    ASSERT_TRUE(Find(&found));
    EXPECT_TRUE(found.IsEmpty()) << "no animation handed back";
    ChoreInst* played = ChoreInst::FindForController(mVoice.get());
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->GetChore(), &mumbling);
    // Stopping the voice and deleting unreferenced controllers comes before the local chore goes
    // out of scope.
    mVoice->DoStop();
    PlaybackController::DeleteUnreferenced();
}

// Once the dialog area has started, a line without lip sync played from the
// chore gets the stand-in as its mouth animation.
TEST_F(MouthStandIn, TheStartedDialogAreaGivesALineTheStandIn) {
    DialogEngine::Install();
    LinePlaybackHooks hooks = LinePlayback::GetHooks();
    ASSERT_EQ(hooks.mpFindMouthSubstitute, &LinePlayback::FindChoreMouthSubstitute);
    // Static so that the lambda can reach it without a capture, and cleared because it outlives
    // the test.
    static std::vector<Symbol> played;
    played.clear();
    hooks.mpPlayAnimation = [](const LinePlayRequest&, PlaybackController*,
                               const Handle<Animation>& animation) {
        played.push_back(animation.GetObjectName());
    };
    hooks.mpPlaySound = nullptr;
    LinePlayback::SetHooks(hooks);

    LanguageDB db;
    db.miUniqueID = 1;
    db.mProjectID = 1;
    const uint32_t id = LanguageDB::MakeResourceID(1, 1, 1);
    LanguageRes& record = db.mLanguageResources[id];
    record.mID = id;
    // The same name as the chore's line resource. The line played below carries only the id, and
    // its other fields keep their defaults.
    record.mResName = Symbol("line.lang");
    db.AddToMRUList();
    LanguageRes line;
    line.mID = id;
    MakeChore({Keyed<AnimOrChore>(LinePlayback::kMumbleMouthAnimation, {{0.0f, Mouth(1)}})}, {1.0f});
    mLineController->SetLength(2.0f);
    EXPECT_EQ(Meta::PerformOperation(&line, GetMetaClassDescription<LanguageRes>(), nullptr,
                                     MetaOperation_AddToPlaybackController, &mContext),
              eMetaOp_Succeed);
    // Comparing the whole vector checks that the mouth step ran exactly once as well as what it
    // was given.
    EXPECT_EQ(played, std::vector<Symbol>{Symbol("mouth1.anm")});
    mLineController->DoStop();
    PlaybackController::DeleteUnreferenced();
    // The database is a local, so it leaves the list before it is destroyed.
    db.RemoveFromMRUList();
    dialogenginetest::UndoInstall();
}

}  // namespace
}  // namespace mouthstandin_test

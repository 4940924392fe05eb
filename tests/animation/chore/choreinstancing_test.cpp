// Chore instancing: the chore controller's name, length, priority and end
// pause; cuts played as the master cut or kept; one child controller per
// playing track, following the chore's time or its own "time" value;
// sub-chores as nested instances on the track's agent ("DEFAULT" agents);
// clip filters and their conversion from the older maps; mover tracks that
// start from the agent.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "animation/choreplaytest.h"
#include "animation/choretest.h"
#include "gameengine/animation/chore/clipresourcefilter.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"

namespace choreinstancing_test {

using choreplaytest::Add;
using choreplaytest::AgentTrack;
using choreplaytest::Keys;
using choreplaytest::kGlow;
using PC = PlaybackController;

using Names = std::multiset<uint64_t>;

// Names are kept as CRCs in a multiset, so comparing with ChildNames ignores the order of the
// children but not their number: a track instanced twice fails the comparison.
Names NamesOf(std::initializer_list<const char*> names) {
    Names out;
    for (const char* n : names)
        out.insert(Symbol(n).GetCRC());
    return out;
}

// The names of a controller's children.
Names ChildNames(PC* parent) {
    Names names;
    for (PC* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
        names.insert(c->GetName().GetCRC());
    return names;
}

// Returns the first child of that name, or null if there is none. Where one track is listed under
// two agents, its children share a name and this finds just one of them, so such a test has to
// walk the siblings itself.
PC* Child(PC* parent, const char* name) {
    for (PC* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
        if (c->GetName() == Symbol(name)) return c;
    return nullptr;
}

class ChoreInstancing : public ChorePlayTest {
protected:
    // The base fixture has to be set up before the stage is opened; the tests then pass mpStage to
    // CreateInstance without opening it themselves.
    void SetUp() override {
        ChorePlayTest::SetUp();
        OpenStage();
    }
};

TEST_F(ChoreInstancing, TheControllerTakesTheChoresNameLengthPriorityAndEndPause) {
    // Each pass starts the controller against the chore's setting: the pass without an end pause
    // sets the flag beforehand, so the instance has to clear it as well as set it.
    for (bool endPause : {true, false}) {
        SCOPED_TRACE(endPause);
        Chore chore;
        chore.mName = endPause ? "pausing" : "running";
        chore.mLength = 3.0f;
        if (endPause) chore.mFlags.Set(Chore::eEndPause);
        Chore* loaded = StoreAndLoad(chore, endPause ? "pausing.chore" : "running.chore");
        ASSERT_NE(loaded, nullptr);
        PC* c = Controller();
        // The chore decides, whatever the caller had set.
        if (!endPause) c->SetFlags(PC::ePauseAtEnd);
        // The 7 is the priority read back from the controller below. The last argument asks for
        // this very chore to be kept, which matters for cuts and for chores that have a master
        // cut.
        ChoreInst* instance = loaded->CreateInstance(mpStage, 7, nullptr, c, true);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(ChoreInst::FindForController(c), instance);
        EXPECT_EQ(instance->GetChore(), loaded);
        EXPECT_EQ(instance->GetController(), c);
        EXPECT_TRUE(instance->IsListed());
        EXPECT_EQ(c->GetName(), Symbol(chore.mName));
        EXPECT_EQ(c->GetLength(), 3.0f);
        EXPECT_EQ(c->GetPriority(), 7);
        EXPECT_EQ(c->TestFlags(PC::ePauseAtEnd), endPause);
    }
}

TEST_F(ChoreInstancing, ACutPlaysTheMasterCutUnlessItIsKeptAndThenHoldsItsBase) {
    {
        // The base is twice as long as its cuts, so the controller's length alone tells which
        // chore was chosen: 4 for the base, 2 for a cut.
        Chore base;
        base.mName = "scene";
        base.mLength = 4.0f;
        for (const char* name : {"master", "other"}) {
            auto* cut = new Chore;
            cut->mName = name;
            cut->mLength = 2.0f;
            cut->mFlags.Set(Chore::eCut);
            // The track is added as an embedded object, but the flags that mark it as a cut and as
            // the master are set by hand on the resource that the returned index names.
            const int32_t index = base.AddResource(Symbol(name), GetMetaClassDescription<Chore>(),
                                                   Chore::eAdd_Embed, choretest::CacheObject(cut, name));
            base.GetResource(index)->mFlags.Set(ChoreResource::eEmbeddedChore);
            if (std::string(name) == "master") base.GetResource(index)->mFlags.Set(ChoreResource::eMasterCut);
        }
        WriteFile("scene.chore", scenetest::FileOfObject(&base, GetMetaClassDescription<Chore>()));
    }  // the cuts' cache entries go with their chore
    Chore* base = Load("scene.chore");
    ASSERT_NE(base, nullptr);
    // Index 0 is the master and 1 the other cut, following the order in which the loop above added
    // them.
    auto* master = static_cast<Chore*>(base->GetResource(0)->mhObject.GetObject());
    auto* other = static_cast<Chore*>(base->GetResource(1)->mhObject.GetObject());
    ASSERT_TRUE(master && other);
    ASSERT_EQ(base->GetMasterCut(), master);

    PC* c = Controller();
    // With false as the last argument the base gives way to its master cut. The controller's name
    // and length come from the cut too, so the choice is made before the controller is set up.
    EXPECT_EQ(base->CreateInstance(mpStage, 0, nullptr, c, false)->GetChore(), master);
    EXPECT_EQ(c->GetName(), Symbol("master"));
    EXPECT_EQ(c->GetLength(), 2.0f);
    PC* fromOther = Controller();
    // A cut that isn't the master is replaced as well: it leads back to its base and from there to
    // the base's master.
    EXPECT_EQ(other->CreateInstance(mpStage, 0, nullptr, fromOther, false)->GetChore(), master);
    // Kept, the cut plays itself and keeps its base loaded.
    PC* kept = Controller();
    EXPECT_EQ(other->CreateInstance(mpStage, 0, nullptr, kept, true)->GetChore(), other);
    EXPECT_EQ(kept->GetName(), Symbol("other"));
    // The one held handle is for the base. The whole chore played below has no base of its own, so
    // its controller holds nothing.
    ASSERT_EQ(kept->GetHeldHandleCount(), 1);
    PC* whole = Controller();
    EXPECT_EQ(base->CreateInstance(mpStage, 0, nullptr, whole, true)->GetChore(), base);
    EXPECT_EQ(whole->GetHeldHandleCount(), 0);
    EXPECT_EQ(whole->GetLength(), 4.0f);
}

TEST_F(ChoreInstancing, PlayingTracksGetChildControllersThatFollowTheChoreOrTheirTimeValue) {
    Chore chore;
    chore.mName = "tracks";
    chore.mLength = 2.0f;
    // A disabled track gets no child controller at all. Its name differs from the others, so it
    // would show up in the list of children compared below.
    AgentTrack(chore, "hero", "off")->mbEnabled = false;
    ChoreResource* ruled = AgentTrack(chore, "hero", "ruled", 2.0f);
    ASSERT_NE(ruled->GetEnabledRule(), nullptr);  // empty: it plays
    ChoreResource* timed = AgentTrack(chore, "hero", "timed", 4.0f);
    // The keys give a fraction of the track's own length, not seconds. They run from 0 to 1 over
    // two seconds, so this four-second track passes through whole, at twice the speed of the
    // chore.
    Add(timed->mControlAnimation,
        Keys<float>(ChoreNames::kTime, 1, eAnimValue_TransientProperty, {{0.0f, 0.0f}, {2.0f, 1.0f}}));
    timed->mPriority = 5;
    timed->mbNoPose = true;
    timed->mFlags.Set(ChoreResource::eMusic | ChoreResource::eMirrored);
    ChoreResource* walk = AgentTrack(chore, "hero", "walk", 2.0f);
    // The walk track has no time keys and none of the timed track's settings, so each check on it
    // shows that flags are taken per track and don't leak from one child to the next.
    walk->mFlags.Set(ChoreResource::eWalkController);
    Chore* loaded = StoreAndLoad(chore, "tracks.chore");
    ASSERT_NE(loaded, nullptr);

    PC* c = nullptr;
    ChoreInst* instance = Play(loaded, &c);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ChildNames(c), NamesOf({"ruled", "timed", "walk"}));
    PC* timedController = Child(c, "timed");
    PC* walkController = Child(c, "walk");
    ASSERT_TRUE(timedController && walkController);
    EXPECT_TRUE(timedController->TestFlags(PC::eDrivenByOwner));
    EXPECT_EQ(timedController->GetLength(), 4.0f);
    EXPECT_EQ(timedController->GetPriority(), 5);
    // The no-pose flag comes from the track's mbNoPose field, while music and mirrored come from
    // its flag set; all of them end up as flags on the child controller.
    EXPECT_TRUE(timedController->TestFlags(PC::eNoPose | PC::eMusic));
    EXPECT_TRUE(timedController->TestFlags(PC::eMirrored));
    EXPECT_FALSE(timedController->TestFlags(PC::eWalkController));
    EXPECT_TRUE(walkController->TestFlags(PC::eWalkController));
    EXPECT_FALSE(walkController->TestFlags(PC::eMirrored | PC::eNoPose));

    ChoreAgentInst* hero = instance->FindAgentInst(Symbol("hero"));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetAgent(), mpHero);
    // Of the three playing tracks just the timed one has keys for its time, so there is a single
    // sync.
    ASSERT_EQ(hero->mTimeSyncs.GetCount(), 1);
    EXPECT_EQ(hero->mTimeSyncs.GetHead()->mpController.get(), timedController);
    // The two ways of keeping time exclude each other here: a track with a time sync isn't slaved
    // to the chore's clock, and a track without one is.
    EXPECT_FALSE(timedController->TestFlags(PC::eTimeSlaved));
    EXPECT_TRUE(walkController->TestFlags(PC::eTimeSlaved));

    // The chore's clock drives both: one through its value (half way at
    // one second: two of its four), the other directly.
    c->Play();
    // After both frames the chore stands at 1.0, not at the 1.5 that the two arguments would add
    // up to.
    Frame(0.5f);
    Frame(1.0f);
    EXPECT_FLOAT_EQ(c->GetTime(), 1.0f);
    EXPECT_FLOAT_EQ(walkController->GetTime(), 1.0f);
    EXPECT_FLOAT_EQ(timedController->GetTime(), 2.0f);
    EXPECT_TRUE(timedController->TestFlags(PC::eActive));
    // Stopping the chore stops its tracks and lets them go.
    c->Kill();
    EXPECT_FALSE(timedController->TestFlags(PC::eActive | PC::ePlaying));
    EXPECT_EQ(c->GetFirstChild(), nullptr);
    EXPECT_EQ(hero->mTimeSyncs.GetCount(), 0);
    EXPECT_FALSE(instance->IsListed());
}

TEST_F(ChoreInstancing, ASubChoreWhoseAgentIsDEFAULTPlaysOnTheTracksAgent) {
    {
        Chore sub;
        sub.mName = "sub";
        sub.mLength = 1.0f;
        // The agent is written in capitals here and looked up as "default" further down; the
        // lookup has to ignore case.
        ChoreResource* own = AgentTrack(sub, "DEFAULT", "sub glow");
        // A single key at time 0 holds the value at 7 for the whole chore, so the final check
        // doesn't depend on the exact time reached.
        Add(own->mControlAnimation, Keys<float>(kGlow, 5, eAnimValue_RuntimeProperty, {{0.0f, 7.0f}}));
        WriteFile("sub.chore", scenetest::FileOfObject(&sub, GetMetaClassDescription<Chore>()));
    }
    Chore outer;
    outer.mName = "outer";
    outer.mLength = 1.0f;
    // The track is given a name and an empty handle. Its length of 1 is read from the stored
    // sub-chore, so sub.chore has to be written before this call.
    const int32_t index =
        outer.AddResource(Symbol("sub.chore"), GetMetaClassDescription<Chore>(), 0, HandleBase());
    ASSERT_EQ(outer.GetResource(index)->mResLength, 1.0f) << "the sub-chore's length";
    // Adding a resource to the chore doesn't give it to an agent. Its index has to be put in the
    // agent's list, and that agent is the one DEFAULT later stands for.
    outer.GetAgent(outer.FindOrAddAgent("hero"))->AddResourceIndex(index);
    Chore* loaded = StoreAndLoad(outer, "outer.chore");
    ASSERT_NE(loaded, nullptr);

    PC* c = nullptr;
    ChoreInst* instance = Play(loaded, &c);
    ASSERT_NE(instance, nullptr);
    // The child is named after the resource, "sub.chore", and not after the chore inside it, whose
    // own name is "sub".
    PC* track = Child(c, "sub.chore");
    ASSERT_NE(track, nullptr);
    ChoreInst* nested = ChoreInst::FindForController(track);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetChore()->mName, String("sub"));
    EXPECT_EQ(nested->mpParentInst.Get(), instance);
    EXPECT_EQ(nested->MapAgentName("DEFAULT", false), String("hero"));
    ASSERT_NE(nested->FindAgentInst(Symbol("default")), nullptr);
    EXPECT_EQ(nested->FindAgentInst(Symbol("default"))->GetAgent(), mpHero);
    EXPECT_GE(track->GetHeldHandleCount(), 1) << "the sub-chore stays loaded";
    EXPECT_EQ(ChildNames(track), NamesOf({"sub glow"}));

    // The sub-chore's mixed value is one entry of the hero's own mixer.
    ChoreAgentInst* hero = instance->FindAgentInst(Symbol("hero"));
    ASSERT_NE(hero, nullptr);
    // Mixers are nested: the hero's mixer holds the whole mixer of the nested instance as one
    // value, and ties it to the outer track's controller rather than to that of "sub glow".
    AnimationMixerValueInfo* entry = OnlyEntry(hero->mAnimation.FindValue(kGlow));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpController.get(), track);
    EXPECT_EQ(entry->mpValue, nested->FindAgentInst(Symbol("default"))->mAnimation.FindValue(kGlow));

    // The outer track's default time and contribution have no keys: they
    // leave the track following the chore at full contribution.
    ASSERT_NE(loaded->GetResource(0)->mControlAnimation.FindValue(ChoreNames::kContribution), nullptr);
    // A sync is made for a value that has keys, as with the timed track in the earlier test. The
    // default values exist but are empty, so neither list gains an entry.
    EXPECT_EQ(hero->mContributionSyncs.GetCount(), 0);
    EXPECT_EQ(hero->mTimeSyncs.GetCount(), 0);
    c->Play();
    Frame(0.1f);
    Frame(0.25f);
    // Without this check the equality below would also pass if neither clock had moved and both
    // stood at 0.
    EXPECT_GT(c->GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(track->GetTime(), c->GetTime());
    // The 7 has come all the way from the nested track through the nested mixer and the hero's
    // mixer to the agent's runtime properties.
    EXPECT_EQ(*mpHero->mhRuntimeProps.GetObject()->GetKeyValue<float>(kGlow), 7.0f);
}

TEST_F(ChoreInstancing, AChoreThatPlaysItselfAsASubChoreStopsAtItself) {
    {
        // The track's chore is looked up when the track is added.
        Chore placeholder;
        // The placeholder needs a length of its own, because adding a track reads the length of
        // the chore it names.
        placeholder.mLength = 1.0f;
        WriteFile("loop.chore", scenetest::FileOfObject(&placeholder, GetMetaClassDescription<Chore>()));
        Chore loop;
        loop.mName = "loop";
        loop.mLength = 1.0f;
        AgentTrack(loop, "hero", "own");
        const int32_t index =
            loop.AddResource(Symbol("loop.chore"), GetMetaClassDescription<Chore>(), 0, HandleBase());
        loop.GetAgent(loop.FindOrAddAgent("hero"))->AddResourceIndex(index);
        // The real chore replaces the placeholder under the same file name, so the track now names
        // the file that contains it.
        WriteFile("loop.chore", scenetest::FileOfObject(&loop, GetMetaClassDescription<Chore>()));
        HandleBase placed;
        HandleObjectTable::FindHandle(placed, ResourceAddress(Symbol("loop.chore")));
        // Adding the track may have left the placeholder loaded. It has to be unloaded, or the
        // Load below could return it instead of the chore just written.
        if (HandleObjectInfo* info = placed.GetObjectInfo(); info && info->GetLoadedObject()) info->Unload();
    }
    // The capture has to exist before the chore is loaded and played, so that the message about
    // the loop is caught.
    choretest::LogCapture log;
    Chore* loaded = Load("loop.chore");
    ASSERT_NE(loaded, nullptr);
    PC* c = nullptr;
    ChoreInst* instance = Play(loaded, &c);
    ASSERT_NE(instance, nullptr);
    PC* track = Child(c, "loop.chore");
    ASSERT_NE(track, nullptr);
    // The track names the chore that plays it: it plays nothing, logged.
    EXPECT_EQ(ChoreInst::FindForController(track), nullptr);
    EXPECT_TRUE(log.Has("plays within itself"));
    // Just the looping track is dropped; the chore's other track plays as usual.
    EXPECT_NE(Child(c, "own"), nullptr);
}

TEST_F(ChoreInstancing, ClipFiltersConvertFromTheOlderMaps) {
    using Older = Map<String, Set<Symbol>>;
    using OlderFolded = Map<String, Set<Symbol>, StringCompareCaseInsensitive>;
    const char* const all = PerAgentClipResourceFilter::kAllName;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::vector<const char*>>> entries;
        // In exclusive mode an agent without an entry is included; otherwise it is left out. An
        // entry for all agents turns the mode on and one for a single agent turns it off, and the
        // last in map order wins: "zed" sorts after the all name, "Abe" before it.
        bool exclusive;
        // agent, track, expected
        std::vector<std::tuple<const char*, const char*, bool>> checks;
    } cases[] = {
        {"empty", {}, true, {{"anyone", "a", true}}},
        {"all agents", {{"chore clip filter all", {}}}, true, {{"anyone", "a", true}, {"shut", "a", false}}},
        {"all, then an agent after it",
         {{all, {}}, {"zed", {"a"}}},
         false,
         {{"zed", "a", true}, {"ZED", "b", false}, {"anyone", "a", false}}},
        {"an agent before all",
         {{"Abe", {"a"}}, {all, {}}},
         true,
         {{"abe", "b", false}, {"anyone", "a", true}}},
        {"every track of an agent", {{"bob", {all}}}, false, {{"bob", "any", true}, {"eve", "any", false}}},
        {"listed tracks",
         {{"bob", {"a", "b"}}},
         false,
         {{"Bob", "a", true}, {"bob", "b", true}, {"bob", "c", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The older maps come with and without case folding. The agents in the cases sort the same
        // way in both, so one set of expectations serves the two.
        for (bool folded : {false, true}) {
            Older plain;
            OlderFolded folding;
            for (const auto& [agent, tracks] : c.entries)
                for (const char* t : tracks) {
                    plain[String(agent)].insert(Symbol(t));
                    folding[String(agent)].insert(Symbol(t));
                }
            // An agent with an empty track list is skipped by the inner loop above, so its entry
            // is created here. The case with all agents and no tracks would otherwise be an empty
            // map.
            for (const auto& [agent, tracks] : c.entries) {
                plain[String(agent)];
                folding[String(agent)];
            }
            PerAgentClipResourceFilter filter;
            // The exclusion is made before the conversion and must survive it. It wins even in
            // exclusive mode, and "shut" in the checks matches it regardless of case.
            filter.mExcludedAgents.insert(String("Shut"));
            ConvertFromRequest request;
            // The source is passed without its type, so the pointer and the type description below
            // must be chosen by the same flag. The cast gives both branches a common type, as
            // pointers to two different maps have none.
            request.mpSource = folded ? static_cast<const void*>(&folding) : &plain;
            request.mpSourceType =
                folded ? GetMetaClassDescription<OlderFolded>() : GetMetaClassDescription<Older>();
            ASSERT_EQ(Meta::PerformOperation(&filter, GetMetaClassDescription<PerAgentClipResourceFilter>(),
                                             nullptr, MetaOperation_ConvertFrom, &request),
                      eMetaOp_Succeed);
            EXPECT_EQ(filter.mbExclusiveMode, c.exclusive);
            for (const auto& [agent, trackName, expected] : c.checks)
                EXPECT_EQ(filter.IsResourceIncluded(String(agent), Symbol(trackName)), expected)
                    << agent << " " << trackName;
        }
    }
    // A filter that plays every track but the listed ones.
    ClipResourceFilter allBut;
    // The mode isn't set, so this relies on a new filter being exclusive, where the list names
    // what is left out. The next test turns the mode off to make the list name what is played.
    allBut.mResources.insert(Symbol("a"));
    EXPECT_FALSE(allBut.Includes(Symbol("a")));
    EXPECT_TRUE(allBut.Includes(Symbol("b")));
}

TEST_F(ChoreInstancing, ASubChoresClipFilterChoosesItsTracks) {
    {
        Chore sub;
        sub.mName = "clip";
        sub.mLength = 1.0f;
        for (const char* name : {"keep", "drop"})
            AgentTrack(sub, "hero", name);
        // The sidekick has a track of its own inside the sub-chore, so there is something to leave
        // out by agent as well as by track.
        AgentTrack(sub, "sidekick", "aside");
        WriteFile("clip.chore", scenetest::FileOfObject(&sub, GetMetaClassDescription<Chore>()));
    }
    Chore outer;
    outer.mName = "clipped";
    outer.mLength = 1.0f;
    const int32_t index =
        outer.AddResource(Symbol("clip.chore"), GetMetaClassDescription<Chore>(), 0, HandleBase());
    ChoreResource* track = outer.GetResource(index);
    PerAgentClipResourceFilter filter;
    // The entry is spelled "HERO" while the chore's agent is "hero", so matching has to ignore
    // case.
    filter.mIncludedAgents[String("HERO")].mResources.insert(Symbol("keep"));
    // The mode is set at both levels: here, so the hero plays just the listed tracks, and on the
    // whole filter, so an agent that isn't listed plays nothing.
    filter.mIncludedAgents[String("HERO")].mbExclusiveMode = false;
    filter.mbExclusiveMode = false;
    track->mResourceProperties.SetKeyValue(ChoreNames::kClipFilterKey, filter);
    // The filter counts only on a track of this file's chores.
    track->mFlags.Set(ChoreResource::eChoreOfThisFile);
    outer.GetAgent(outer.FindOrAddAgent("hero"))->AddResourceIndex(index);
    // The same resource sits under two agents and so can be instanced once for each. That is why
    // the check below gathers the tracks of every nested instance.
    outer.GetAgent(outer.FindOrAddAgent("sidekick"))->AddResourceIndex(index);
    Chore* loaded = StoreAndLoad(outer, "clipped.chore");
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetResource(0)->GetClipFilter(), nullptr) << "stored with the track";

    PC* c = nullptr;
    ChoreInst* instance = Play(loaded, &c);
    ASSERT_NE(instance, nullptr);
    Names played;
    for (PC* t = c->GetFirstChild(); t; t = t->GetNextSibling())
        if (ChoreInst* nested = ChoreInst::FindForController(t)) {
            // This compares addresses: the nested instance refers to the filter held by the loaded
            // track and has no copy of its own.
            EXPECT_EQ(nested->mpClipFilter, loaded->GetResource(0)->GetClipFilter());
            // Merging into a multiset keeps duplicates, so "keep" played under both outer tracks
            // would be counted twice and fail.
            played.merge(ChildNames(t));
        }
    // The sidekick is left out, the hero plays the listed track alone.
    EXPECT_EQ(played, NamesOf({"keep"}));

    // The filter is still stored in the track's properties; clearing the flag alone is enough to
    // hide it.
    loaded->GetResource(0)->mFlags.Clear(ChoreResource::eChoreOfThisFile);
    EXPECT_EQ(loaded->GetResource(0)->GetClipFilter(), nullptr);
}

TEST_F(ChoreInstancing, AMoverTrackFromTheAgentStartsWhereTheAgentStands) {
    const Transform stands(posetest::TurnZ(0.5f), Vector3(1, 2, 3));
    // The agent is placed before the chore is played, because the start key is taken from it when
    // the instance is made; no frame is run in this test.
    mpHero->GetNode()->SetLocalTransform(stands);
    // The two passes cover a track whose first key comes later than 0, where a key has to be
    // added, and one whose first key is at 0, where that key is overwritten.
    for (float first : {0.5f, 0.0f}) {
        SCOPED_TRACE(first);
        Chore chore;
        chore.mName = "mover";
        chore.mLength = 2.0f;
        ChoreResource* blocking = chore.GetAgent(chore.FindOrAddAgent("hero"))->AddBlockingResource(true);
        blocking->mFlags.Set(ChoreResource::eFromAgentTransform);
        const Transform keyed(Quaternion(), Vector3(9, 9, 9));
        Add(blocking->mControlAnimation,
            Keys<Transform>(ChoreNames::kBlocking, 4, 0, {{first, keyed}, {first + 1.0f, keyed}}));
        // Playing changes the samples of the loaded chore itself, so each pass needs its own file
        // to start from untouched keys.
        Chore* loaded = StoreAndLoad(chore, first > 0.0f ? "late.chore" : "early.chore");
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(Play(loaded), nullptr);
        auto* mover = dynamic_cast<KeyframedValue<Transform>*>(
            loaded->GetResource(0)->mControlAnimation.FindValue(ChoreNames::kBlocking, nullptr, 4));
        ASSERT_NE(mover, nullptr);
        // With the first key at 0.5 the samples are 0, 0.5 and 1.5. With the first key at 0 they
        // stay at 0 and 1, the one at 0 now holding the agent's transform.
        ASSERT_EQ(mover->mSamples.GetSize(), first > 0.0f ? 3 : 2);
        const auto& start = mover->mSamples[0];
        EXPECT_EQ(start.mTime, 0.0f);
        EXPECT_TRUE(scenetest::Near(start.mValue.mTrans, stands.mTrans));
        EXPECT_TRUE(posetest::Near(start.mValue.mRot, stands.mRot));
        // Sample 1 is an original key in both passes, at 0.5 or at 1, and must keep its keyed
        // position.
        EXPECT_EQ(mover->mSamples[1].mValue.mTrans, keyed.mTrans);
        if (first > 0.0f) {
            // The tangent mode is checked just for the added key.
            EXPECT_EQ(start.mTangentMode, eTangentSmooth);
        }
    }
}

}  // namespace choreinstancing_test

// Chores: the defaults of a chore, a track and an agent; the length rule;
// the editing operations (blocking tracks, agent renames, track removal);
// the stored form with embedded payloads of every layout, walk paths and
// the bounds a file is held to; an edited chore read back; copies; the
// described containers of the chore and light types.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/clipresourcefilter.h"
#include "gameengine/animation/lookat/proceduraleyes.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/walk/pathsegment.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"
#include "support/goldennames.h"
#include "support/memorymetastream.h"

namespace chore_test {
namespace {

using namespace choretest;

// The type setup runs once for this suite, before its first test looks up a description.
// ChoreContainers further down calls the same setup before each of its tests, so in a full run it
// is called several times in one process.
class Chores : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpTypes(); }
};

// Makes the object with the description's New and pairs it with the same description's Delete,
// since plain delete need not match how New got its storage. The lambda captures nothing, which
// lets it convert to the function pointer the unique_ptr carries as its deleter.
template <class T>
std::unique_ptr<T, void (*)(T*)> NewThroughDescription() {
    auto* object = static_cast<T*>(GetMetaClassDescription<T>()->New());
    return {object, [](T* p) { GetMetaClassDescription<T>()->Delete(p); }};
}

// The names come out in index order, duplicates included, so a comparison against Names checks the
// position of each track as well as its name.
std::vector<Symbol> TrackNames(const Chore& chore) {
    std::vector<Symbol> names;
    for (int32_t i = 0; i < chore.GetNumResources(); ++i)
        names.push_back(chore.GetResource(i)->mResName);
    return names;
}

std::vector<Symbol> Names(std::initializer_list<const char*> names) {
    std::vector<Symbol> symbols;
    for (const char* name : names)
        symbols.emplace_back(name);
    return symbols;
}

// Copied into a standard vector so that expectations can compare it with a braced list and gtest
// can print both sides when they differ.
std::vector<int32_t> Indices(const ChoreAgent& agent) {
    return std::vector<int32_t>(agent.mResources.begin(), agent.mResources.end());
}

// Sets just the time and the value; whatever else a sample holds stays as its constructor left it.
template <class T>
KeyframedValueSample<T> Key(float time, T value) {
    KeyframedValueSample<T> key;
    key.mTime = time;
    key.mValue = value;
    return key;
}

// Passes no type and an empty handle, so the new track has no object behind it. The result is the
// track's index in the chore, not a pointer; with eAdd_Reuse it may be the index of a track that
// was there before.
int32_t AddTrack(Chore& chore, const char* name, int32_t flags = 0) {
    return chore.AddResource(Symbol(name), nullptr, flags, HandleBase());
}

// --------------------------------------------------------------------------
// Defaults and length

TEST_F(Chores, NewChoresTracksAndAgentsStartFromTheirDefaults) {
    // Built through the description instead of on the stack, so the defaults checked are those of
    // an object made by the type's registered operations.
    auto chore = NewThroughDescription<Chore>();
    // The whole flag word is compared, not one bit, so an additional flag set by default would
    // fail here too.
    EXPECT_EQ(chore->mFlags.mFlags, uint32_t(Chore::eBackgroundLoop));
    EXPECT_EQ(chore->mLength, 1.0f);
    EXPECT_EQ(chore->mNumResources, 0);
    EXPECT_EQ(chore->mNumAgents, 0);
    EXPECT_EQ(chore->mRenderDelay, 0);
    EXPECT_EQ(chore->mSynchronizedToLocalization.GetWord(), 0u);
    // With no parent and no embedded cut, a chore answers with itself for both questions, so
    // callers get a usable chore back without a null check. The edited chore further down shows
    // the other outcome, where a cut answers with its parent as the base.
    EXPECT_EQ(chore->GetMasterCut(), chore.get());
    EXPECT_EQ(chore->GetBaseChore(), chore.get());
    EXPECT_TRUE(chore->GetHandleToSelf().IsEmpty()) << "never cached, no handle on itself";
    EXPECT_EQ(chore->GetBackgroundFadeTime(), 0.25f);

    auto track = NewThroughDescription<ChoreResource>();
    // This is the length of a bare track. A track that a chore adds without an object has length 0
    // instead, as the test of new tracks expects.
    EXPECT_EQ(track->mResLength, 2.0f);
    EXPECT_EQ(track->mPriority, 1);
    EXPECT_EQ(track->mFlags.mFlags, 0u);
    EXPECT_TRUE(track->mbEnabled);
    EXPECT_TRUE(track->mbViewEmptyGraphs);
    // The six flags are joined by "or" under one EXPECT_FALSE, so it passes only when every one of
    // them is false; a failure does not say which one was set.
    EXPECT_FALSE(track->mbEmbedded || track->mbIsAgentResource || track->mbNoPose || track->mbViewGraphs ||
                 track->mbViewProperties || track->mbViewResourceGroups);
    EXPECT_TRUE(track->mResourceProperties.mPropertyFlags.Test(ChoreResource::kResourcePropertyFlag));
    EXPECT_EQ(track->mControlAnimation.GetValueCount(), 0);
    EXPECT_TRUE(track->mhObject.IsEmpty());
    // The order of these checks matters: GetEnabledRule makes the rule when there is none, so
    // HasEnabledRule is false before that call and true after it. Asking for the rule just to look
    // at it therefore changes the track.
    EXPECT_FALSE(track->HasEnabledRule());
    ASSERT_NE(track->GetEnabledRule(), nullptr);
    EXPECT_TRUE(track->HasEnabledRule());
    EXPECT_TRUE(track->GetEnabledRule()->mFlags.Test(Rule::eNoRuntimeState));

    auto agent = NewThroughDescription<ChoreAgent>();
    EXPECT_TRUE(agent->mAgentName.empty());
    EXPECT_EQ(agent->mFlags.mFlags, 0u);
    EXPECT_EQ(agent->GetNumResources(), 0);
    EXPECT_TRUE(agent->mAgentEnabledRule.mFlags.Test(Rule::eNoRuntimeState));
    const ChoreAgent::Attachment& a = agent->mAttachment;
    EXPECT_FALSE(a.mbDoAttach);
    EXPECT_TRUE(a.mbAttachPreserveWorldPos);
    EXPECT_FALSE(a.mbLeaveAttachedWhenComplete);
    EXPECT_EQ(a.mAttachPos, Vector3(0.0f, 0.0f, 0.0f));
    // A w of 1 with zero for the other three parts is the identity rotation, so a new attachment
    // neither moves nor turns what it attaches.
    EXPECT_EQ(a.mAttachQuat.w, 1.0f);
    EXPECT_EQ(a.mAttachQuat.x + a.mAttachQuat.y + a.mAttachQuat.z, 0.0f);
}

TEST_F(Chores, SetLengthStoresPositiveLengthsAndComputesTheOthers) {
    Chore chore;
    // Blocks end at 3, a control value at 5; a disabled track's 9 counts not.
    ChoreResource* track = chore.GetResource(AddTrack(chore, "a"));
    // The values are, in order, start, end, looping, scale and selected. This block runs from 0 to
    // 3 without looping, at full scale.
    track->mBlocks.PushBack({0.0f, 3.0f, false, 1.0f, false});
    // The keys of control values count towards the length as well as the blocks do: the track's
    // blocks end at 3, its last key lies at 5, and the larger of the two wins.
    AddValue(track->GetControlAnimation(), FloatValue("late", {1.0f, 5.0f}));
    ChoreResource* off = chore.GetResource(AddTrack(chore, "b"));
    off->mBlocks.PushBack({0.0f, 9.0f, false, 1.0f, false});
    // If disabled tracks counted, the length would come out as 9 and not 5, so the block's end is
    // chosen to lie beyond everything on the enabled track.
    off->SetEnabled(false);
    EXPECT_EQ(chore.ComputeLength(), 5.0f);

    // The computed length is 5 in every row. Zero and -1 take it as it is, while -2 takes the
    // larger of the stored and the computed length: from a stored 7, -1 gives 5 but -2 keeps 7.
    const struct {
        float stored, asked, expected;
    } cases[] = {
        {1.0f, 4.0f, 4.0f},   // stored as given
        {1.0f, 0.0f, 5.0f},   // computed
        {7.0f, -1.0f, 5.0f},  // computed, may shorten
        {1.0f, -2.0f, 5.0f},  // computed when longer
        {7.0f, -2.0f, 7.0f},  // never shortens
    };
    for (const auto& c : cases) {
        // The member is written directly, because going through SetLength would already apply the
        // rule under test, and each row needs its own starting length.
        chore.mLength = c.stored;
        chore.SetLength(c.asked);
        EXPECT_EQ(chore.mLength, c.expected) << "stored " << c.stored << ", asked " << c.asked;
    }
}

// --------------------------------------------------------------------------
// Editing

TEST_F(Chores, NewTracksGetTimeAndContributionAndReuseFindsTheFirstOfTheName) {
    Chore chore;
    const int32_t first = AddTrack(chore, "walk");
    ChoreResource* track = chore.GetResource(first);
    EXPECT_EQ(track->GetChore(), &chore);
    EXPECT_EQ(track->mResName, Symbol("walk"));
    EXPECT_EQ(track->mResLength, 0.0f) << "no object to take a length from";
    ASSERT_EQ(track->mControlAnimation.GetValueCount(), 2);
    // The code is the value's type, which GetType returns and which FindControlValue needs beside
    // the name. In the stored flags it sits in the top byte, as the edited chore's table shows
    // with 1u << 24 for "time" and 2u << 24 for "contribution".
    const struct {
        const char* name;
        int32_t code;
    } defaults[] = {{"time", 1}, {"contribution", 2}};
    for (int32_t i = 0; i < 2; ++i) {
        AnimationValueInterfaceBase* value = track->mControlAnimation.GetValue(i);
        EXPECT_EQ(value->mName, Symbol(defaults[i].name));
        EXPECT_EQ(value->GetType(), defaults[i].code);
        // The lookup has to return the very value the animation holds, not a copy, since callers
        // add keys through the pointer they get; EditedChore does so.
        EXPECT_EQ(track->FindControlValue(Symbol(defaults[i].name), defaults[i].code), value);
        EXPECT_TRUE(value->mFlags & eAnimValue_TransientProperty);
        EXPECT_EQ(value->GetValueClass(), GetMetaClassDescription<float>());
    }

    // Names are not unique within a chore. Reuse gives index 0, the first "walk", and adds
    // nothing; the plain call after it makes a second "walk" at index 1, which leaves two tracks
    // in total.
    EXPECT_EQ(AddTrack(chore, "walk", Chore::eAdd_Reuse), first);
    EXPECT_EQ(AddTrack(chore, "walk"), 1) << "without reuse a second track of the name";
    EXPECT_EQ(chore.mNumResources, 2);
    DCArray<int32_t> found;
    EXPECT_TRUE(chore.FindResourceIndices(Symbol("walk"), found));
    EXPECT_EQ(found.GetSize(), 2);
    // The array still holds the two hits of the search before. A search that finds nothing has to
    // empty it, or a caller that ignores the result would act on old indices.
    EXPECT_FALSE(chore.FindResourceIndices(Symbol("run"), found));
    EXPECT_TRUE(found.IsEmpty());
}

TEST_F(Chores, BlockingTracksAreMadeOnceAsAgentResourcesOfTheAgent) {
    Chore chore;
    ChoreAgent* agent = chore.GetAgent(chore.FindOrAddAgent("Bob"));
    ASSERT_NE(agent, nullptr);
    // FindOrAddAgent returns an index, and asking for a known name gives the index it already has,
    // so Bob stays agent 0 and no second Bob appears.
    EXPECT_EQ(chore.FindOrAddAgent("Bob"), 0);
    // With false the call is a pure lookup: it returns null when the track does not exist and
    // leaves the chore as it was.
    EXPECT_EQ(agent->AddBlockingResource(false), nullptr);
    EXPECT_EQ(chore.GetNumResources(), 0);

    // The track names are the agent's name followed by a fixed suffix, and that name is how the
    // track is found again. This is why renaming an agent has to rename these tracks as well.
    const struct {
        bool path;
        const char* name;
        int32_t priority;
        uint32_t flag;
    } kinds[] = {
        {false, "Bob blocking", 100000, ChoreResource::eBlocking},
        {true, "Bob path blocking", 90000, ChoreResource::ePathBlocking},
    };
    // The order of the rows fixes the indices: the blocking track becomes track 0 and the path
    // blocking track becomes track 1, which the agent's index list is compared with after the
    // loop.
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto add = [&](bool create) {
            return kind.path ? agent->AddPathBlockingResource(create) : agent->AddBlockingResource(create);
        };
        ChoreResource* track = add(true);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->mResName, Symbol(kind.name));
        EXPECT_EQ(track->mPriority, kind.priority);
        EXPECT_EQ(track->mFlags.mFlags, kind.flag);
        EXPECT_TRUE(track->mbIsAgentResource);
        EXPECT_TRUE(track->mhObject.IsEmpty());
        // Unlike a track added in the ordinary way, which gets "time" and "contribution", a
        // blocking track starts without control values.
        EXPECT_EQ(track->mControlAnimation.GetValueCount(), 0);
        EXPECT_EQ(add(true), track) << "found, not made again";
        EXPECT_EQ(add(false), track);
    }
    EXPECT_EQ(chore.GetNumResources(), 2);
    EXPECT_EQ(Indices(*agent), (std::vector<int32_t>{0, 1}));
}

TEST_F(Chores, RenamingAnAgentRenamesTheTracksNamedAfterIt) {
    Chore chore;
    // A track that bears exactly the agent's name is the agent's own track. It takes index 0 and
    // must follow the rename, while "other" next to it must not change.
    AddTrack(chore, "Bob", Chore::eAdd_AgentResource);
    AddTrack(chore, "other");
    ChoreAgent* bob = chore.GetAgent(chore.FindOrAddAgent("Bob"));
    bob->AddBlockingResource(true);
    bob->AddPathBlockingResource(true);
    // An empty name plus the suffix " blocking" gives exactly the name of the track added next.
    // Without a special case for empty names, naming this agent would take over a track that does
    // not belong to it.
    ChoreAgent* unnamed = chore.GetAgent(chore.FindOrAddAgent(""));
    AddTrack(chore, " blocking");

    bob->SetAgentName("Ann");
    EXPECT_EQ(bob->GetAgentName(), String("Ann"));
    // The agent's own track is found by name, so this holds only if the agent and its track were
    // renamed together.
    EXPECT_EQ(bob->GetAgentResource(), chore.GetResource(0));
    EXPECT_EQ(TrackNames(chore), Names({"Ann", "other", "Ann blocking", "Ann path blocking", " blocking"}));
    EXPECT_EQ(chore.FindAgent(Symbol("Ann")), 0);
    EXPECT_EQ(chore.FindAgent(Symbol("Bob")), -1);

    // An agent without a name had no tracks named after it.
    unnamed->SetAgentName("Cy");
    EXPECT_EQ(chore.GetResource(4)->mResName, Symbol(" blocking"));
    // Naming the agent creates no track: the chore has none called "Cy", so there is nothing to
    // return.
    EXPECT_EQ(unnamed->GetAgentResource(), nullptr);
}

TEST_F(Chores, RemovingATrackReindexesTheAgents) {
    Chore chore;
    for (const char* name : {"t0", "t1", "t2", "t3", "t4"})
        AddTrack(chore, name);
    // Both agent pointers stay in use while agents are added and tracks are removed, so the test
    // relies on agents keeping their address through these edits.
    ChoreAgent* agent = chore.GetAgent(chore.FindOrAddAgent("Bob"));
    ChoreAgent* other = chore.GetAgent(chore.FindOrAddAgent("Ann"));
    for (int32_t i : {1, 2, 4})
        agent->AddResourceIndex(i);
    agent->AddResourceIndex(2);
    other->AddResourceIndex(2);
    EXPECT_EQ(Indices(*agent), (std::vector<int32_t>{1, 2, 4})) << "an index is listed once";

    // Agents refer to tracks by index, so a removal has to drop the removed index and lower those
    // above it. Bob's {1, 2, 4} becomes {1, 3}: 1 stays, 2 goes, and 4 now names "t4" at its new
    // place 3. Ann listed just track 2 and ends up with none.
    chore.RemoveResource(2);
    EXPECT_EQ(Indices(*agent), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(Indices(*other).empty());
    EXPECT_EQ(TrackNames(chore), Names({"t0", "t1", "t3", "t4"}));
    EXPECT_EQ(chore.mNumResources, 4);
    chore.RemoveResource(9);  // out of range: nothing
    EXPECT_EQ(chore.GetNumResources(), 4);

    chore.RemoveAgent(0);
    EXPECT_EQ(chore.mNumAgents, 1);
    // Ann moves from index 1 to 0 but remains the same object, so a pointer to an agent survives
    // the removal of another one, while an index does not.
    EXPECT_EQ(chore.GetAgent(0), other);
    chore.Clear();
    EXPECT_EQ(chore.GetNumResources() + chore.GetNumAgents(), 0);
}

// --------------------------------------------------------------------------
// Copies

TEST_F(Chores, ACopiedTrackTakesTheControlValuesAndCopiedAgentsLeaveTheirSource) {
    Chore chore;
    ChoreResource* source = chore.GetResource(AddTrack(chore, "walk"));
    source->mBlocks.PushBack({0.5f, 2.0f, true, 1.0f, false});
    source->mPriority = 7;
    // Fetched before the copy, because afterwards the source no longer has any control values to
    // compare with.
    AnimationValueInterfaceBase* time = source->mControlAnimation.GetValue(0);

    // CopyConstruct builds the object in storage the caller provides, so raw memory is taken here.
    // The destructor call and the release of the memory are separate steps at the end for the same
    // reason.
    auto* copy = static_cast<ChoreResource*>(::operator new(sizeof(ChoreResource)));
    GetMetaClassDescription<ChoreResource>()->CopyConstruct(copy, source);
    EXPECT_EQ(copy->mControlAnimation.GetValueCount(), 2);
    EXPECT_EQ(copy->mControlAnimation.GetValue(0), time) << "moved, not cloned";
    // Copying a track changes its source: the control values go over to the copy and the source is
    // left with none. A source that is still needed afterwards has lost its keys, although its
    // blocks, name and priority are kept.
    EXPECT_EQ(source->mControlAnimation.GetValueCount(), 0);
    EXPECT_EQ(copy->mResName, source->mResName);
    EXPECT_EQ(copy->mPriority, 7);
    // The copy points at the same chore but is not in that chore's list of tracks, so it has to be
    // destroyed by whoever made it.
    EXPECT_EQ(copy->GetChore(), &chore);
    ASSERT_EQ(copy->mBlocks.GetSize(), 1);
    EXPECT_EQ(copy->mBlocks[0], source->mBlocks[0]);
    EXPECT_EQ(copy->mhObject, source->mhObject);
    copy->~ChoreResource();
    ::operator delete(copy);

    ChoreAgent* agent = chore.GetAgent(chore.FindOrAddAgent("Bob"));
    agent->AddResourceIndex(0);
    agent->mAttachment.mbDoAttach = true;
    agent->mAttachment.mAttachTo = "chair";
    agent->mAttachment.mAttachPos = Vector3(1.0f, 2.0f, 3.0f);
    // Copying an agent, unlike copying a track, leaves the source whole. The changes made to the
    // copy's indices and attachment below must not show in the original, which keeps {0} and
    // "chair".
    ChoreAgent agentCopy(*agent);
    agentCopy.mResources.PushBack(3);
    agentCopy.mAttachment.mAttachTo = "table";
    EXPECT_EQ(agentCopy.GetAgentName(), String("Bob"));
    EXPECT_EQ(Indices(*agent), (std::vector<int32_t>{0}));
    EXPECT_EQ(agent->mAttachment.mAttachTo, String("chair"));
    EXPECT_EQ(chore.GetNumAgents(), 1) << "a copy is none of the chore's agents";

    // The attachment copies on its own by value too: zeroing the position of the copy leaves (1,
    // 2, 3) in the agent.
    ChoreAgent::Attachment attachment = agent->mAttachment;
    attachment.mAttachPos = Vector3(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(agent->mAttachment.mAttachPos, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(agent->mAttachment.mbDoAttach);
}

// Records the keys it is told to let go of.
struct RecordingKeysBinder : ChoreResourceKeysBinder {
    // Kept as bare addresses for comparison and not to be followed: the test looks at them after
    // the track that owned the keys has been destroyed.
    std::vector<const PropertySet*> mForgotten;
    void ForgetBoundKeys(const PropertySet* keys) override { mForgotten.push_back(keys); }
};

TEST_F(Chores, ATrackTellsTheObjectBoundToItsKeysBeforeTheyGo) {
    RecordingKeysBinder first, second;
    auto track = std::make_unique<ChoreResource>();
    // The address is taken while the track lives, because it is compared once more after the track
    // is gone.
    const PropertySet* keys = &track->mResourceProperties;
    track->SetKeysBinder(&first);
    track->SetKeysBinder(&first);
    EXPECT_TRUE(first.mForgotten.empty()) << "binding again is no change";
    // A track has one binder at a time. Binding another one tells the binder it replaces to forget
    // the keys, so that it does not hold on to a set it no longer follows.
    track->SetKeysBinder(&second);
    EXPECT_EQ(first.mForgotten, (std::vector<const PropertySet*>{keys})) << "the one bound before lets go";
    // By now the second binder is bound, so the call from the first one has to be ignored.
    // Otherwise an object going away late would cut off its successor.
    track->ClearKeysBinder(&first);
    EXPECT_EQ(track->GetKeysBinder(), &second) << "only the binder itself clears itself";

    // Destroying the track tells the binder that is bound at that moment. The first one was told
    // once, when it was replaced, and is not told again.
    track.reset();
    EXPECT_EQ(second.mForgotten, (std::vector<const PropertySet*>{keys}));
    EXPECT_EQ(first.mForgotten.size(), 1u);

    // A binder that went first is not told.
    RecordingKeysBinder gone;
    track = std::make_unique<ChoreResource>();
    track->SetKeysBinder(&gone);
    // A binder that goes before the track has to clear itself, or the track's destructor would
    // call into an object that no longer exists.
    track->ClearKeysBinder(&gone);
    track.reset();
    EXPECT_TRUE(gone.mForgotten.empty());
}

// --------------------------------------------------------------------------
// The stored form

TEST_F(Chores, AnEmbeddedTrackWithoutItsObjectIsStoredPlain) {
    Chore plain, embedded;
    AddTrack(plain, "prop");
    ChoreResource* track = embedded.GetResource(AddTrack(embedded, "prop"));
    // The flag promises a payload, but the track has no object to write. Storing the flag would
    // make a reader look for type names and data that are not there, so the writer has to take the
    // promise back.
    track->mbEmbedded = true;
    const Bytes expected = FileOf(plain);
    EXPECT_EQ(FileOf(embedded), expected);
    // Writing changes the chore being written: the flag is cleared and the layout version set on
    // the track in memory, not merely in the bytes.
    EXPECT_FALSE(track->mbEmbedded);
    EXPECT_EQ(track->mVersion, ChoreResource::kWriteVersion);

    Chore back;
    EXPECT_EQ(Read(expected, back), eMetaOp_Succeed);
    ASSERT_EQ(back.GetNumResources(), 1);
    EXPECT_FALSE(back.GetResource(0)->mbEmbedded);
    EXPECT_EQ(back.GetResource(0)->mControlAnimation.GetValueCount(), 2);
}

// A file of one embedded track of the payload layout `version`: its type
// names (texts before layout 1) and what `payload` writes.
Bytes EmbeddedTrackFile(const char* trackName, int32_t version, const char* concrete, const char* declared,
                        const std::function<void(MetaStream&)>& payload, bool agentResource = false) {
    // This chore supplies just the stored members. Its count announces one track although its own
    // list is empty, and the callback then writes that track by hand, which allows layouts and
    // payloads that the normal writer would not produce.
    Chore members;
    members.mName = "payloads";
    members.mNumResources = 1;
    return BuildFile(members, [&](MetaStream& s) {
        ChoreResource track;
        track.mResName = Symbol(trackName);
        track.mVersion = version;
        track.mbEmbedded = true;
        track.mbIsAgentResource = agentResource;
        WriteTrackMembers(s, track);
        // The concrete type comes first and the type the object is held as comes second. The
        // reader expects both before the payload, in this order.
        for (const char* name : {concrete, declared}) {
            // Layout 0 stores the names as texts, such as "class PropertySet", and the later
            // layouts as symbols without the "class " in front. Callers have to pass the spelling
            // that fits the version.
            if (version == 0) {
                String text(name);
                s.serialize_String(text);
            } else {
                Symbol symbol(name);
                s.serialize_Symbol(symbol);
            }
        }
        payload(s);
    });
}

TEST_F(Chores, EmbeddedPayloadsOfEveryLayoutLoadOrFailClearly) {
    // The bit 0x100 is a marker: it is looked for again after loading, to show that the payload
    // was really read and not just a default set created.
    auto propertySet = [](MetaStream& s) {
        PropertySet set;
        set.mPropertyFlags.Set(0x100);
        EXPECT_EQ(Serialize(set, s), eMetaOp_Succeed);
    };
    auto animation = [](MetaStream& s) {
        Animation old;
        old.mName = Symbol("old look");
        AddValue(old, FloatValue("yaw", {0.0f, 1.0f}));
        EXPECT_EQ(Serialize(old, s), eMetaOp_Succeed);
    };
    // A null type marks a row that must fail, and the loop stops after the log check for those.
    // The expected stream flag is 0x1 for look-ats of layouts 0 and 1, whose payload is an
    // animation, and 0 for the other rows.
    const struct {
        const char* what;
        int32_t version;
        const char *concrete, *declared;
        std::function<void(MetaStream&)> payload;
        int32_t result;
        MetaClassDescription* type;
        uint32_t streamFlags;
        const char* logged;
    } cases[] = {
        {"layout 0, type texts", 0, "class PropertySet", "class PropertySet", propertySet, eMetaOp_Succeed,
         GetMetaClassDescription<PropertySet>(), 0, nullptr},
        {"layout 2, type symbols", 2, "PropertySet", "PropertySet", propertySet, eMetaOp_Succeed,
         GetMetaClassDescription<PropertySet>(), 0, nullptr},
        {"layout 0 look-at holds an animation", 0, "class Procedural_LookAt", "class Procedural_LookAt",
         animation, eMetaOp_Succeed, GetMetaClassDescription<Procedural_LookAt>(), 0x1, nullptr},
        {"layout 1 look-at holds an animation", 1, "Procedural_LookAt", "Procedural_LookAt", animation,
         eMetaOp_Succeed, GetMetaClassDescription<Procedural_LookAt>(), 0x1, nullptr},
        {"layout 2 look-at stores no member data", 2, "Procedural_LookAt", "Procedural_LookAt",
         [](MetaStream&) {}, eMetaOp_Succeed, GetMetaClassDescription<Procedural_LookAt>(), 0, nullptr},
        {"unknown type", 2, "NoSuchPayloadType", "NoSuchPayloadType", propertySet, eMetaOp_Fail, nullptr, 0,
         "not registered"},
        {"unknown declared type", 1, "PropertySet", "NoSuchBaseType", propertySet, eMetaOp_Fail, nullptr, 0,
         "not registered"},
        {"cut off", 2, "PropertySet", "PropertySet", [](MetaStream&) {}, eMetaOp_Fail, nullptr, 0,
         "could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = EmbeddedTrackFile("payload track", c.version, c.concrete, c.declared, c.payload);
        LogCapture log;
        // Each pass uses the same track name, and an embedded object takes its name in the cache.
        // The chore has to be destroyed at the end of the pass, or the next row would be refused
        // because the name is taken.
        Chore chore;
        uint32_t flags = 0;
        EXPECT_EQ(Read(file, chore, &flags), c.result);
        EXPECT_EQ(flags & 0x1, c.streamFlags);
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged));
        }
        // A failed read promises nothing about the tracks, so what follows looks at the rows that
        // succeed.
        if (!c.type) continue;
        ASSERT_EQ(chore.GetNumResources(), 1);
        ChoreResource* track = chore.GetResource(0);
        EXPECT_TRUE(track->mbEmbedded);
        EXPECT_EQ(track->mhObject.GetTypeDescription(), c.type);
        ASSERT_NE(track->mhObject.GetObject(), nullptr);
        // The embedded object is cached under the name of its track, which is why that name has to
        // be free when the chore is read.
        EXPECT_EQ(track->mhObject.GetObjectName(), Symbol("payload track"));
        EXPECT_TRUE(track->mhObject.GetObjectInfo()->GetLockCount() > 0);
        if (c.type == GetMetaClassDescription<PropertySet>()) {
            EXPECT_TRUE(static_cast<PropertySet*>(track->mhObject.GetObject())->mPropertyFlags.Test(0x100));
        }
        if (c.version == 2) {
            // Written back as read.
            const Bytes again = FileOf(chore);
            Chore twice;
            // The bytes are taken first and the chore is cleared before the second read. While it
            // still held its payload, the name would be in use and the read would fail.
            chore.Clear();
            EXPECT_EQ(Read(again, twice), eMetaOp_Succeed);
        }
    }
    // Every entry was let go with its chore: the name is free again.
    HandleBase left;
    // The table may still know the name, so an entry without a loaded object counts as free too.
    HandleObjectTable::FindHandle(left, ResourceAddress(Symbol("payload track")));
    EXPECT_TRUE(left.IsEmpty() || !left.GetObjectInfo()->GetLoadedObject());
}

// A chore embedding `depth` chores, each in the one before.
std::unique_ptr<Chore> NestedChores(int32_t depth) {
    auto top = std::make_unique<Chore>();
    Chore* outer = top.get();
    for (int32_t i = 1; i <= depth; ++i) {
        // The inner chore is handed to the cache and held by the track that embeds it, so nothing
        // here deletes it. The caller owns the top chore alone, and the nested ones go with it.
        auto* inner = new Chore;
        const std::string name = "nest " + std::to_string(i);
        inner->mName = name.c_str();
        outer->AddResource(Symbol(name.c_str()), GetMetaClassDescription<Chore>(), Chore::eAdd_Embed,
                           CacheObject(inner, name.c_str()));
        // Going down one level makes the next chore a child of this one, not a sibling. With depth
        // 2, "nest 1" lies in the top chore and "nest 2" in "nest 1".
        outer = inner;
    }
    return top;
}

TEST_F(Chores, EmbeddedChoresNestAtMost32DeepAndAgentTracksHoldNoObject) {
    // The two rows sit on either side of the limit. The top chore does not count: 32 embedded
    // levels below it are read, and the 33rd makes the whole read fail.
    const struct {
        int32_t depth;
        int32_t result;
    } cases[] = {{32, eMetaOp_Succeed}, {33, eMetaOp_Fail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        Bytes file;
        {
            // The inner scope destroys the nested chores before the file is read, since the read
            // needs names such as "nest 1" to be free in the cache.
            auto top = NestedChores(c.depth);
            file = FileOf(*top);
        }
        LogCapture log;
        Chore back;
        EXPECT_EQ(Read(file, back), c.result);
        EXPECT_EQ(log.Has("nest deeper than 32"), c.result == eMetaOp_Fail);
    }

    // An agent's own track is read past its payload and keeps no cache entry.
    const Bytes file = EmbeddedTrackFile(
        "agent payload", 2, "PropertySet", "PropertySet",
        [](MetaStream& s) {
            PropertySet set;
            Serialize(set, s);
        },
        true);
    Chore chore;
    ASSERT_EQ(Read(file, chore), eMetaOp_Succeed);
    EXPECT_TRUE(chore.GetResource(0)->mbIsAgentResource);
    EXPECT_TRUE(chore.GetResource(0)->mhObject.IsEmpty());
    // The chore is still alive at this point, so the missing entry shows that the payload was not
    // kept at all, not that it was released afterwards.
    HandleBase entry;
    HandleObjectTable::FindHandle(entry, ResourceAddress(Symbol("agent payload")));
    EXPECT_TRUE(entry.IsEmpty() || !entry.GetObjectInfo()->GetLoadedObject());
}

// An embedded object kept under a base of its class is written back under its
// own class: the animation's description casts an animation to the object it
// is part of.
TEST_F(Chores, AnEmbeddedObjectHeldAsItsBaseIsWrittenBackAsItsOwnClass) {
    MetaClassDescription* animation = GetMetaClassDescription<Animation>();
    MetaClassDescription* eyes = GetMetaClassDescription<ProceduralEyes>();
    // The two type names differ on purpose: the object is a ProceduralEyes, but its handle is to
    // hold it as an Animation. A look type stores no data in layout 2, so the payload is empty.
    const Bytes file = EmbeddedTrackFile("eyes track", 2, "ProceduralEyes", "Animation", [](MetaStream&) {});
    Chore chore;
    ASSERT_EQ(Read(file, chore), eMetaOp_Succeed);
    ChoreResource* track = chore.GetResource(0);
    ASSERT_EQ(track->mhObject.GetTypeDescription(), animation);
    void* object = track->mhObject.GetObject();
    ASSERT_NE(object, nullptr);
    MetaClassDescription* concrete = animation;
    // Both arguments are read and written: the call starts from the Animation and its description,
    // and leaves the whole object and the description of its real class in them. The writer needs
    // this step, as the handle knows the base alone.
    animation->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, eyes);

    const Bytes again = FileOf(chore);
    chore.Clear();
    Chore back;
    ASSERT_EQ(Read(again, back), eMetaOp_Succeed);
    ASSERT_EQ(back.GetNumResources(), 1);
    // The handle again holds the object as an Animation, so the cast goes to the base. The object
    // then names its own class, which would be Animation if the file had recorded just the
    // handle's type.
    auto* held = static_cast<Animation*>(back.GetResource(0)->mhObject.GetObject());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetMetaClassDescription(), eyes);
}

TEST_F(Chores, AnEmbeddedNameTakenByAnotherObjectIsRefused) {
    // Holding this handle for the whole test keeps the object loaded, so the name is really in use
    // when the file asks for it.
    HandleBase taken = CacheObject(new PropertySet, "taken name");
    const Bytes file = EmbeddedTrackFile("taken name", 2, "PropertySet", "PropertySet", [](MetaStream& s) {
        PropertySet set;
        Serialize(set, s);
    });
    LogCapture log;
    Chore chore;
    EXPECT_EQ(Read(file, chore), eMetaOp_Fail);
    EXPECT_TRUE(log.Has("already in the cache"));
    // Refusing the file must not disturb what was cached: the entry still leads to the same object
    // as before the read.
    EXPECT_EQ(taken.GetObjectInfo()->GetLoadedObject(), taken.GetObject()) << "the cached object stays";

    // The track's stored handle names the entry as a chore; the payload is a set.
    Chore members;
    members.mNumResources = 1;
    // EmbeddedTrackFile leaves the track's handle empty, so this one is written by hand. The
    // handle is given the payload's name but the type Chore, and the payload that follows is a
    // PropertySet.
    const Bytes typed = BuildFile(members, [](MetaStream& s) {
        ChoreResource track;
        track.mResName = Symbol("typed name");
        track.mVersion = 2;
        track.mbEmbedded = true;
        track.mhObject.SetObjectAddress(ResourceAddress(Symbol("typed name")),
                                        GetMetaClassDescription<Chore>());
        WriteTrackMembers(s, track);
        Symbol type("PropertySet");
        // Written twice, once as the concrete and once as the declared type, so the mismatch lies
        // between the payload and the stored handle and not between the two names.
        s.serialize_Symbol(type);
        s.serialize_Symbol(type);
        PropertySet set;
        Serialize(set, s);
    });
    Chore other;
    EXPECT_EQ(Read(typed, other), eMetaOp_Fail);
    EXPECT_TRUE(log.Has("a cache entry of another type"));
}

TEST_F(Chores, CountsAndAgentIndicesAreHeldToTheFile) {
    struct Case {
        const char* what;
        int32_t tracks, agents;
        int32_t result;
        const char* logged;
    };
    // The first three rows announce more than the bytes can hold, or a negative count, and have to
    // be refused before anything is allocated by that number. The last row has honest counts but
    // bad indices, which costs the agent those indices and not the whole file.
    const Case cases[] = {
        {"tracks beyond the bytes", 0x7FFFFFFF, 0, eMetaOp_Fail, "tracks do not fit"},
        {"negative tracks", -1, 0, eMetaOp_Fail, "tracks do not fit"},
        {"agents beyond the bytes", 1, 0x7FFFFFFF, eMetaOp_Fail, "agents do not fit"},
        {"agent indices outside the tracks", 1, 1, eMetaOp_Succeed, "names track 5 of 1; dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chore members;
        members.mName = "bounds";
        members.mNumResources = c.tracks;
        members.mNumAgents = c.agents;
        const Bytes file = BuildFile(members, [&](MetaStream& s) {
            ChoreResource track;
            track.mResName = Symbol("only");
            if (c.tracks == 1) WriteTrackMembers(s, track);
            ChoreAgent agent;
            agent.mAgentName = "Bob";
            // With one track just index 0 is valid: 5 lies far outside, -1 below, and 1 is the
            // first index past the end. The agent must come out with {0}.
            for (int32_t i : {5, 0, -1, 1})
                agent.mResources.PushBack(i);
            if (c.agents == 1) WriteAgent(s, agent);
        });
        LogCapture log;
        Chore chore;
        EXPECT_EQ(Read(file, chore), c.result);
        EXPECT_TRUE(log.Has(c.logged));
        // Checked before the failing rows are left, so even after a refused read the stored counts
        // match the lists and a loop up to mNumResources stays within them.
        EXPECT_EQ(chore.mNumResources, chore.GetNumResources()) << "the counts follow what was read";
        EXPECT_EQ(chore.mNumAgents, chore.GetNumAgents());
        if (c.result != eMetaOp_Succeed) continue;
        ASSERT_EQ(chore.GetNumAgents(), 1);
        EXPECT_EQ(Indices(*chore.GetAgent(0)), (std::vector<int32_t>{0}));
        EXPECT_EQ(chore.GetAgent(0)->GetChore(), &chore);
    }
}

// The default section of what `write` stores.
Bytes SectionOf(const std::function<void(MetaStream&)>& write) {
    MemoryMetaStream stream;
    write(stream);
    return stream.GetBytes();
}

// The section written with the value `a`, cut after the int32 where the
// section written with `b` first differs.
Bytes CutAfterValue(const std::function<void(MetaStream&, int32_t)>& write, int32_t a, int32_t b) {
    // The position of the value is found by writing the section twice and comparing, so the test
    // needs no knowledge of the layout. The two values have to differ in their first stored byte;
    // 5 and 6 do in little-endian order, and the cut then falls four bytes after that byte.
    const Bytes first = SectionOf([&](MetaStream& s) { write(s, a); });
    const Bytes second = SectionOf([&](MetaStream& s) { write(s, b); });
    size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at])
        ++at;
    // Something has to remain behind the value, or the cut would remove nothing and the read would
    // not stop early.
    EXPECT_LT(at + 4, first.size());
    return Bytes(first.begin(), first.begin() + std::ptrdiff_t(at + 4));
}

TEST_F(Chores, AReadThatStopsEarlyKeepsCountsAndIndicesTrue) {
    // Uses the default serialization of the members and not the chore's own, which makes it
    // possible to store counts for tracks and agents that this chore does not have.
    const auto members = [](MetaStream& s, int32_t tracks, int32_t agents) {
        Chore chore;
        chore.mNumResources = tracks;
        chore.mNumAgents = agents;
        EXPECT_EQ(Meta::DefaultSerialize(&chore, GetMetaClassDescription<Chore>(), nullptr, &s),
                  eMetaOp_Succeed);
    };
    // The first section announces 5 tracks and ends there, so the read must fall back to 0. The
    // second announces no tracks and one agent, and ends right after that agent's single index, 7.
    const struct {
        const char* what;
        Bytes section;
        int32_t agents;
        const char* logged;
    } cases[] = {
        // The members stop right after the track count.
        {"members cut off", CutAfterValue([&](MetaStream& s, int32_t n) { members(s, n, 0); }, 5, 6), 0,
         nullptr},
        // The agent stops right after its indices, one naming no track.
        {"agent cut off",
         CutAfterValue(
             [&](MetaStream& s, int32_t index) {
                 members(s, 0, 1);
                 ChoreAgent agent;
                 agent.mAgentName = "Bob";
                 agent.mResources.PushBack(index);
                 EXPECT_EQ(Serialize(agent, s), eMetaOp_Succeed);
             },
             7, 8),
         1, "agent 0 could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chore chore;
        // The chore is not empty before the read. The failing read has to drop this old track too,
        // or the count just read and the list would describe different things.
        AddTrack(chore, "left from before");
        LogCapture log;
        MemoryMetaStream stream(c.section);
        EXPECT_EQ(Serialize(chore, stream), eMetaOp_Fail);
        EXPECT_EQ(chore.mNumResources, chore.GetNumResources());
        EXPECT_EQ(chore.GetNumResources(), 0);
        // The agent that was cut off stays in the list and is counted, so count and list still
        // agree. Its index 7 has to go, because there is no track it could name.
        EXPECT_EQ(chore.mNumAgents, c.agents);
        ASSERT_EQ(chore.GetNumAgents(), c.agents);
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged));
        }
        if (c.agents) {
            EXPECT_EQ(chore.GetAgent(0)->GetNumResources(), 0) << "the index past the tracks goes";
        }
    }
}

TEST_F(Chores, WalkPathsReadBackWithTheirSegments) {
    Chore chore;
    chore.mName = "walker";
    WalkPath& path = chore.mWalkPaths[Symbol("zqpath")];
    path.SetName("zqpath");
    // The segment is allocated here and not deleted by the test; the path holds it from now on.
    path.PushBack(new PathSegment(Vector3{0, 0, 0}, Vector3{3, 0, 4}));
    path.PushBack(new PathSegment(Vector3{3, 0, 4}, Vector3{3, 0, 6}));
    const Bytes file = FileOf(chore);

    Chore back;
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    ASSERT_EQ(back.mWalkPaths.size(), 1u);
    const WalkPath& read = back.mWalkPaths.begin()->second;
    EXPECT_EQ(read.mName, String("zqpath"));
    ASSERT_EQ(read.GetSegmentCount(), 2);
    // The lengths follow from the end points: (0, 0, 0) to (3, 0, 4) is the root of 9 + 16, which
    // is 5, and (3, 0, 4) to (3, 0, 6) is 2.
    EXPECT_FLOAT_EQ(read.GetSegment(0)->GetLength(), 5.0f);
    EXPECT_FLOAT_EQ(read.GetSegment(1)->GetLength(), 2.0f);
    EXPECT_EQ(FileOf(back), file);
}

// An edited chore: a track with keyed "time" and "contribution" and control
// values of two classes, a blocking track, an embedded master cut whose own
// track names its base chore, and a track naming the cut.
struct EditedChore {
    std::unique_ptr<Chore> base = std::make_unique<Chore>();
    // Handed to the cache in the constructor and from then on held by the embedding track of the
    // base chore. Deleting it here as well would destroy it twice.
    Chore* cut = new Chore;

    // The tests address the tracks by index, so the order in which they are added matters: 0 is
    // the walk, 1 Bob's blocking track, 2 the embedded cut and 3 the track naming the cut.
    EditedChore() {
        base->mName = "edited";
        base->mLength = 6.0f;
        base->mSynchronizedToLocalization = LocalizeInfo(0x20003);
        base->mChoreSceneFile = "room.scene";
        base->mRenderDelay = 2;
        ChoreResource* walk = base->GetResource(
            base->AddResource(Symbol("walk.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase()));
        walk->mBlocks.PushBack({0.0f, 4.0f, false, 1.0f, false});
        walk->mBlocks.PushBack({4.5f, 6.0f, true, 0.5f, false});
        walk->mResourceGroupInclude[Symbol("body")] = 0.75f;
        // The cast relies on the two values every ordinary new track gets being keyed floats. The
        // lookup has to use both the name and the type code, 1 for "time" and 2 for
        // "contribution".
        auto* time = static_cast<KeyframedValue<float>*>(walk->FindControlValue(Symbol("time"), 1));
        auto* contribution =
            static_cast<KeyframedValue<float>*>(walk->FindControlValue(Symbol("contribution"), 2));
        // Gives each value two keys, at 0 and 6: "time" goes from 0 to 1 and "contribution" from 1
        // to 0.
        for (float t : {0.0f, 6.0f}) {
            time->mSamples.PushBack(Key(t, t / 6.0f));
            contribution->mSamples.PushBack(Key(t, 1.0f - t / 6.0f));
        }
        // A value of another class than float, with an extra flag bit, shows that the stored form
        // keeps the class and the flags of each value and not just its samples.
        auto* offset = new KeyframedValue<Vector3>;
        offset->mName = Symbol("offset");
        offset->mFlags = eAnimValue_RuntimeProperty | 0x400;
        offset->mSamples.PushBack(Key(1.0f, Vector3(1.0f, 0.0f, 2.0f)));
        AddValue(walk->mControlAnimation, offset);
        AddValue(walk->mControlAnimation, FloatValue("extra", {2.0f}));

        ChoreAgent* bob = base->GetAgent(base->FindOrAddAgent("Bob"));
        bob->AddResourceIndex(0);
        // The blocking track becomes track 1 and enters itself in the agent's list, which gives
        // {0, 1} together with the walk added before.
        bob->AddBlockingResource(true)->mBlocks.PushBack({0.0f, 6.0f, false, 1.0f, false});
        bob->mAttachment.mbDoAttach = true;
        bob->mAttachment.mAttachTo = "chair";

        cut->mName = "edited cut";
        cut->mFlags.Set(Chore::eCut);
        // The handle carries just a name and a type. The base chore is not in the cache, so the
        // cut refers to it by address and not by a loaded object.
        HandleBase toBase;
        toBase.SetObjectAddress(ResourceAddress(Symbol("edited")), GetMetaClassDescription<Chore>());
        AddTrack(*cut, "edited", Chore::eAdd_ChoreOfThisFile);
        // AddTrack passes an empty handle, so the reference is put in afterwards.
        cut->GetResource(0)->mhObject = toBase;
        cut->FindOrAddAgent("Bob");

        const int32_t embedded = base->AddResource(Symbol("edited cut"), GetMetaClassDescription<Chore>(),
                                                   Chore::eAdd_Embed, CacheObject(cut, "edited cut"));
        // The embedding itself does not make the chore a master cut; these two flags on the track
        // do. Without them GetMasterCut on the base would have no track to go by.
        base->GetResource(embedded)->mFlags.Set(ChoreResource::eEmbeddedChore | ChoreResource::eMasterCut);
        HandleBase toCut;
        toCut.SetObjectAddress(ResourceAddress(Symbol("edited cut")), GetMetaClassDescription<Chore>());
        AddTrack(*base, "edited cut", Chore::eAdd_ChoreOfThisFile);
        base->GetResource(3)->mhObject = toCut;
    }
};

TEST_F(Chores, AnEditedChoreReadsBackEqualAndFixedUp) {
    Bytes file;
    uint32_t crc = 0, cutCrc = 0;
    {
        EditedChore edited;
        ASSERT_EQ(edited.base->GetNumResources(), 4);
        EXPECT_TRUE(edited.base->GetResource(2)->mbEmbedded);
        // The bytes and both checksums are taken before the selection changes. The selection
        // counts in the checksum, so taking it later would give a value that the chore read back,
        // with nothing selected, could not match.
        Bytes first = FileOf(*edited.base);
        crc = Crc(*edited.base);
        cutCrc = Crc(*edited.cut);
        // The editor's selection counts in the crc but is not stored.
        edited.base->GetResource(0)->mBlocks[0].mbSelected = true;
        file = FileOf(*edited.base);
        EXPECT_EQ(file, first);
    }  // the cut's cache entry goes with its chore

    Chore back;
    // The scope above has ended, so "edited cut" is no longer held in the cache. Reading while the
    // first chore lived would be refused because of the taken name.
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    EXPECT_EQ(Crc(back), crc);
    EXPECT_EQ(FileOf(back), file) << "written again byte for byte";
    EXPECT_EQ(back.mName, String("edited"));
    EXPECT_EQ(back.mLength, 6.0f);
    EXPECT_EQ(back.mSynchronizedToLocalization.GetWord(), 0x20003u);
    EXPECT_EQ(back.mChoreSceneFile, String("room.scene"));
    EXPECT_EQ(TrackNames(back), Names({"walk.anm", "Bob blocking", "edited cut", "edited cut"}));

    EXPECT_EQ(back.GetResource(0)->mhObject.GetObjectName(), Symbol("walk.anm"));
    EXPECT_EQ(back.GetResource(0)->mhObject.GetTypeDescription(), GetMetaClassDescription<Animation>());

    // The control values: in order, of their classes, flags and names kept.
    const Animation& control = back.GetResource(0)->mControlAnimation;
    // The top byte of the flags holds the type code, 1 for "time" and 2 for "contribution". The
    // values added by hand have no code there, which is how the two kinds are told apart after
    // loading.
    const struct {
        const char* name;
        MetaClassDescription* type;
        uint32_t flags;
    } values[] = {
        {"time", GetMetaClassDescription<float>(), eAnimValue_TransientProperty | (1u << 24)},
        {"contribution", GetMetaClassDescription<float>(), eAnimValue_TransientProperty | (2u << 24)},
        {"offset", GetMetaClassDescription<Vector3>(), eAnimValue_RuntimeProperty | 0x400},
        {"extra", GetMetaClassDescription<float>(), eAnimValue_RuntimeProperty},
    };
    ASSERT_EQ(control.GetValueCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(values[i].name);
        EXPECT_EQ(control.GetValue(i)->mName, Symbol(values[i].name));
        EXPECT_EQ(control.GetValue(i)->GetValueClass(), values[i].type);
        EXPECT_EQ(control.GetValue(i)->mFlags, values[i].flags);
    }
    auto* time = static_cast<KeyframedValue<float>*>(control.GetValue(0));
    ASSERT_EQ(time->mSamples.GetSize(), 2);
    // The second key was written as 6 / 6, so it has to read back as exactly 1.
    EXPECT_EQ(time->mSamples[1].mValue, 1.0f);
    EXPECT_EQ(static_cast<KeyframedValue<Vector3>*>(control.GetValue(2))->mSamples[0].mValue,
              Vector3(1.0f, 0.0f, 2.0f));
    ASSERT_EQ(back.GetResource(0)->mBlocks.GetSize(), 2);
    EXPECT_FALSE(back.GetResource(0)->mBlocks[0].mbSelected) << "selection is not stored";
    EXPECT_TRUE(back.GetResource(0)->mBlocks[1].mbLoopingBlock);

    // The blocking track and the agent.
    ChoreResource* blocking = back.GetResource(1);
    EXPECT_TRUE(blocking->mbIsAgentResource);
    EXPECT_EQ(blocking->mPriority, ChoreResource::kBlockingPriority);
    EXPECT_TRUE(blocking->mFlags.Test(ChoreResource::eBlocking));
    ASSERT_EQ(back.GetNumAgents(), 1);
    EXPECT_EQ(Indices(*back.GetAgent(0)), (std::vector<int32_t>{0, 1}));
    // With false nothing can be created, so getting the loaded track back shows that the lookup by
    // name works on a chore that was read as well as on one that was built.
    EXPECT_EQ(back.GetAgent(0)->AddBlockingResource(false), blocking);
    EXPECT_EQ(back.GetAgent(0)->mAttachment.mAttachTo, String("chair"));

    // The embedded cut: its base, the master cut either way, the fix-up.
    ChoreResource* embedded = back.GetResource(2);
    ASSERT_EQ(back.GetEmbeddedChoreResources().GetSize(), 1);
    EXPECT_EQ(back.GetEmbeddedChoreResources()[0].get(), embedded);
    auto* cut = static_cast<Chore*>(embedded->mhObject.GetObject());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(embedded->mhObject.GetTypeDescription(), GetMetaClassDescription<Chore>());
    EXPECT_EQ(Crc(*cut), cutCrc);
    EXPECT_EQ(cut->GetParentChore(), &back);
    EXPECT_EQ(cut->GetBaseChore(), &back);
    EXPECT_EQ(back.GetMasterCut(), cut);
    EXPECT_EQ(cut->GetMasterCut(), back.GetMasterCut());
    // The handle a chore has on itself leads to the same cache entry as the handle of the track
    // embedding it. A chore that was never cached, like the fresh one in the first test, has an
    // empty one.
    EXPECT_EQ(cut->GetHandleToSelf().GetObjectInfo(), embedded->mhObject.GetObjectInfo());
    // Compares the entries and not the names: a handle that merely names the cut would pass a
    // comparison of names without leading to the embedded object.
    EXPECT_EQ(back.GetResource(3)->mhObject.GetObjectInfo(), embedded->mhObject.GetObjectInfo())
        << "the track naming the cut holds the embedded entry";
    ASSERT_EQ(cut->GetNumResources(), 1);
    EXPECT_EQ(cut->GetResource(0)->mhObject.GetObjectName(), Symbol("edited"));
    EXPECT_TRUE(cut->GetResource(0)->mFlags.Test(ChoreResource::eChoreOfThisFile));
}

TEST_F(Chores, TheFixUpIsSkippedWhenTheChoreAsksSo) {
    Bytes file;
    {
        EditedChore edited;
        edited.base->mFlags.Set(Chore::eNoFixUp);
        // Emptied so that a fix-up would show: if one ran during the read despite the flag, this
        // handle would be filled afterwards.
        edited.base->GetResource(3)->mhObject.Clear();
        file = FileOf(*edited.base);
    }
    Chore back;
    ASSERT_EQ(Read(file, back), eMetaOp_Succeed);
    EXPECT_TRUE(back.GetResource(3)->mhObject.IsEmpty());
    // The flag holds back just the fix-up that belongs to reading. Called directly it still runs,
    // and it finds the embedded chore through the track's name, because the handle is empty.
    back.FixUpChoreReferences();
    EXPECT_EQ(back.GetResource(3)->mhObject.GetObjectInfo(), back.GetResource(2)->mhObject.GetObjectInfo());
}

// Ties the seeds to the writer: a change to the stored form or to EditedChore makes the built
// bytes differ from the committed ones, and the seeds then have to be renewed along with it.
TEST_F(Chores, TheCommittedFuzzSeedsAreTheFilesTheBuilderMakes) {
    auto seed = [](const char* name, const Bytes& bytes) {
        ExpectCommittedSeed("animation/fuzzchore", name, std::string(bytes.begin(), bytes.end()));
    };
    {
        EditedChore edited;
        // Adds a path with a name and no segments, so the seed covers the walk path map, which
        // EditedChore leaves empty.
        edited.base->mWalkPaths[Symbol("zqpath")].mName = "zqpath";
        seed("edited.chore", FileOf(*edited.base));
    }
    seed("layout0-propertyset.chore",
         EmbeddedTrackFile("seed set", 0, "class PropertySet", "class PropertySet", [](MetaStream& s) {
             PropertySet set;
             Serialize(set, s);
         }));
    // This seed belongs to a different corpus than the others, so the helper above does not fit.
    // The lambda is called on the spot to turn the bytes into the string that is expected.
    ExpectCommittedSeed("animation/fuzzlook", "layout2-lookat.chore",
                        [] {
                            const Bytes b = EmbeddedTrackFile("seed look", 2, "Procedural_LookAt",
                                                              "Procedural_LookAt", [](MetaStream&) {});
                            return std::string(b.begin(), b.end());
                        }());
    seed("layout1-lookat.chore",
         EmbeddedTrackFile("seed look", 1, "Procedural_LookAt", "Procedural_LookAt", [](MetaStream& s) {
             Animation old;
             AddValue(old, FloatValue("yaw", {0.0f, 1.0f}));
             Serialize(old, s);
         }));
}

}  // namespace
}  // namespace chore_test

// The described containers of the chore and light types: their shapes, the
// block array's inserted default, and the case-folding clip-filter map and
// agent set, which merge stored names that differ only in letter case.
namespace chorecontainers_test {

using Bytes = MemoryMetaStream::Bytes;
using FilterMap = Map<String, ClipResourceFilter, StringCompareCaseInsensitive>;
using AgentSet = Set<String, StringCompareCaseInsensitive>;

class ChoreContainers : public ::testing::Test {
protected:
    void SetUp() override { choretest::SetUpTypes(); }
};

// Replaces the one run of `from` in the bytes by `to` (of the same length).
void Patch(Bytes& bytes, const std::string& from, const std::string& to) {
    // Equal lengths keep the stored string lengths, section sizes and offsets true, so the bytes
    // can be overwritten in place.
    ASSERT_EQ(from.size(), to.size());
    int found = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), from.begin(), from.end())) {
        std::copy(to.begin(), to.end(), at);
        ++found;
    }
    // Exactly one hit is required: none means the name was not stored as expected, and several
    // mean that other data was overwritten too. A failed ASSERT returns from this function alone,
    // and the caller carries on.
    ASSERT_EQ(found, 1) << from;
}

// Writes `written`, renames its two stored names and reads the file into
// `read`; the read's result.
template <class C>
int32_t ReadRenamed(const C& written, C& read, const char* first, const char* firstAs, const char* second,
                    const char* secondAs) {
    // A container that ignores case cannot hold both "Lee" and "LEE", so it could not write such a
    // file itself. Two clearly different names are written instead and then changed in the bytes.
    MetaClassDescription* type = GetMetaClassDescription<C>();
    Bytes file = testsupport::StoredFileOf(const_cast<C*>(&written), type);
    Patch(file, first, firstAs);
    Patch(file, second, secondAs);
    return testsupport::ReadStoredFile(file, &read, type);
}

TEST_F(ChoreContainers, EachDescriptionHasItsTemplatesShape) {
    using testsupport::ArrayShape;
    using testsupport::MapShape;
    using testsupport::SetShape;
    // The comparer is part of a container's type, so the two maps from String to a set of Symbol
    // are different types with different names. One without an explicit comparer is described with
    // less<String>.
    const struct {
        MetaClassDescription* mType;
        testsupport::ContainerShape mShape;
    } kCases[] = {
        {GetMetaClassDescription<DCArray<ChoreResource::Block>>(), ArrayShape("DCArray<ChoreResource::Block>")},
        {GetMetaClassDescription<DCArray<Vector2>>(), ArrayShape("DCArray<Vector2>")},
        {GetMetaClassDescription<FilterMap>(),
         MapShape("Map<String,ClipResourceFilter,StringCompareCaseInsensitive>")},
        {GetMetaClassDescription<Map<String, Set<Symbol>>>(),
         MapShape("Map<String,Set<Symbol,less<Symbol> >,less<String> >")},
        {GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>(),
         MapShape("Map<String,Set<Symbol,less<Symbol> >,StringCompareCaseInsensitive>")},
        {GetMetaClassDescription<AgentSet>(), SetShape("Set<String,StringCompareCaseInsensitive>")},
    };
    for (const auto& k : kCases)
        testsupport::ExpectContainerShape(k.mType, k.mShape);
    // The set has no object CRC of its own.
    EXPECT_EQ(GetMetaClassDescription<AgentSet>()->FindOperation(MetaOperation_ObjectCrc), nullptr);
}

// Inserting without a value adds the default block (scale 1.0) and moves
// the blocks from the index up; a keyless set of a vector stores (0, 0).
TEST_F(ChoreContainers, InsertingWithoutAValueGivesTheDefaultElement) {
    // The null arguments stand for a missing key and a missing value.
    DCArray<ChoreResource::Block> blocks;
    blocks.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(blocks.GetSize(), 1);
    EXPECT_EQ(blocks[0].mStartTime, 0.0f);
    EXPECT_EQ(blocks[0].mEndTime, 0.0f);
    EXPECT_FALSE(blocks[0].mbLoopingBlock);
    EXPECT_EQ(blocks[0].mScale, 1.0f);
    EXPECT_FALSE(blocks[0].mbSelected);
    ChoreResource::Block given;
    given.mStartTime = 2.0f;
    given.mScale = 0.5f;
    // Inserting at 0 and not at the end shows the move: the given block, with start 2, takes the
    // first place and the default block slides to index 1, where its scale of 1 identifies it.
    blocks.AddElement(0, nullptr, &given, nullptr);
    ASSERT_EQ(blocks.GetSize(), 2);
    EXPECT_EQ(blocks[0].mStartTime, 2.0f);
    EXPECT_EQ(blocks[1].mScale, 1.0f);

    DCArray<Vector2> curve;
    const Vector2 point(3.0f, 4.0f);
    curve.AddElement(0, nullptr, &point, nullptr);
    // The point (3, 4) is put in first so that the reset is visible; an element that was zero from
    // the start would prove nothing.
    curve.SetElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(curve.GetSize(), 1);
    EXPECT_EQ(curve[0].x, 0.0f);
    EXPECT_EQ(curve[0].y, 0.0f);
}

// Stored agent names "Lee" then "LEE" read as one element, the first.
TEST_F(ChoreContainers, ASetReadsNamesDifferingInCaseAsOne) {
    AgentSet written;
    // The set stores in sorted order, so "abc" comes before "xyz" in the file. After the renaming
    // "Lee" is therefore read first, and it is the spelling that has to survive.
    written.insert(String("abc"));
    written.insert(String("xyz"));
    AgentSet read;
    EXPECT_EQ(ReadRenamed(written, read, "abc", "Lee", "xyz", "LEE"), eMetaOp_Succeed);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(*read.begin(), "Lee");
}

// Stored keys "lee" then "LEE": one entry under the first key, into which
// both stored values were read in order (the resources of both, the mode of
// the second).
TEST_F(ChoreContainers, AClipFilterMapReadsKeysDifferingInCaseIntoOneEntry) {
    FilterMap written;
    written[String("aaa")].mResources.insert(Symbol("walk"));
    ClipResourceFilter& second = written[String("bbb")];
    second.mResources.insert(Symbol("talk"));
    // A new filter is in exclusive mode, so the first entry stores true and this one false. The
    // merged entry's mode then tells which of the two was read last.
    second.mbExclusiveMode = false;
    FilterMap read;
    EXPECT_EQ(ReadRenamed(written, read, "aaa", "lee", "bbb", "LEE"), eMetaOp_Succeed);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.begin()->first, "lee");
    const ClipResourceFilter& merged = read.begin()->second;
    // Reading the second value adds to the resources already there and does not clear them, so
    // "walk" from the first key and "talk" from the second are both present. The mode is a single
    // value and is simply overwritten.
    EXPECT_EQ(merged.mResources.size(), 2u);
    EXPECT_EQ(merged.mResources.count(Symbol("walk")), 1u);
    EXPECT_EQ(merged.mResources.count(Symbol("talk")), 1u);
    EXPECT_FALSE(merged.mbExclusiveMode);
    // A keyless default set on an entry gives the default filter.
    read.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(read.begin()->second.mResources.empty());
    EXPECT_TRUE(read.begin()->second.mbExclusiveMode);
}

}  // namespace chorecontainers_test

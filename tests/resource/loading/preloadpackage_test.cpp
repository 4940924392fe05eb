// Preload packages: their names, scene submission on the calling thread or
// through a job, the quality test, handle collection, dialog requests (the
// window walk and the recent five), and a scene package over an archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/shared/sharedconstants.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "resource/archivetest.h"
#include "resource/asyncloadtest.h"

namespace preloadpackage_test {

using namespace asyncloadtest;
using PreloadPackage::ResourceKey;
using PreloadPackage::RuntimeDataDialog;
using PreloadPackage::RuntimeDataScene;

// Builds the key the way a stored package holds it: the type goes in as the CRC of its clean type
// symbol, and the quality mask goes into element 0. With the default mask the quality test has no
// reason to refuse the key.
ResourceKey KeyOf(const char* name, MetaClassDescription* type,
                  uint32_t qualities = ResourceKey::kAllQualities) {
    ResourceKey key;
    key.mResourceName = Symbol(name);
    key.mMetaClassDescriptionCrc = type->GetCleanTypeSymbol().GetCRC();
    key.mRenderQualities[0] = qualities;
    key.mVisible = true;
    return key;
}

// Gives "k0.note", "k1.note" and so on. Storing and looking up both go through this one spelling,
// so a key and its note cannot drift apart.
std::string NoteName(int i) { return "k" + std::to_string(i) + ".note"; }

// A load still under way counts as well as a finished one, so a test can tell whether a key was
// submitted without waiting for its read.
bool Requested(const HandleBase& h) { return h.IsLoaded() || h.GetObjectInfo()->HasAsyncRequest(); }

// The render quality the fake render settings report.
int32_t gQuality = -1;
// Reads the global on each call, so a test can change the quality between two submissions without
// installing the services again.
int32_t Quality() { return gQuality; }
// The quality query is the one service filled in; the seven slots before it stay null. The fixture
// hands over the address of this table, so it has static storage and outlives each test.
constexpr AsyncLoadServices kQualityServices{nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, &Quality};

// The low-quality flag, the queue of seen requests and gQuality belong to the process, not to one
// test. They are reset before a test as well as after it, so a test that stops early cannot change
// the outcome of the next.
class PreloadTest : public AsyncLoadTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so the settings and the services given below have the last
        // word.
        AsyncLoadTest::SetUp();
        SetLowQualityPreload(false);
        PreloadPackage::ClearSeenQueue();
        // At -1 no quality is in force and keys pass whatever their mask; a test that wants the
        // quality test to bite sets a value itself.
        gQuality = -1;
        AsyncLoadManager::SetServices(&kQualityServices);
    }
    void TearDown() override {
        SetLowQualityPreload(false);
        PreloadPackage::ClearSeenQueue();
        AsyncLoadTest::TearDown();
    }
    // A scene package of `count` note keys, stored and loaded by handle so
    // that it knows its record.
    Handle<RuntimeDataScene> ScenePackage(int count) {
        // The package is filled here on the stack, then stored and read back, so the object the
        // handle gives is the loaded one and not this local.
        RuntimeDataScene package;
        for (int i = 0; i < count; ++i) {
            // Each key gets a real note behind it; without one the key could not be loaded and a
            // wait for it would not end.
            PutNote(NoteName(i).c_str());
            package.mResources.PushBack(KeyOf(NoteName(i).c_str(), NoteType()));
        }
        // The count is part of the name, as in "town16.preloadpackagerts", so two sizes used
        // within one test are two resources and the second is not answered with the first.
        const String name = String("town") + std::to_string(count).c_str() + ".preloadpackagerts";
        memory->Put(name, Stored(package));
        Handle<RuntimeDataScene> h(ResourceAddress(Symbol(name)),
                                   GetMetaClassDescription<RuntimeDataScene>());
        // Asking for the object is what loads it. EXPECT is used because ASSERT returns without a
        // value and cannot stand in a function that returns a handle.
        EXPECT_NE(h.GetObject(), nullptr);
        return h;
    }
};

TEST_F(PreloadTest, PackageNamesTakeTheLowEndSuffixFromTheFlagOrTheArgument) {
    struct Case {
        bool flag;
        bool argument;
        const char* scene;
        const char* dialog;
    };
    // Either switch alone gives the suffix, and it goes between the base name and the extension:
    // "town" becomes "town_lowend.preloadpackagerts", not "town.preloadpackagerts_lowend".
    for (const Case& c :
         {Case{false, false, "town.preloadpackagerts", "intro.preloadpackagertd"},
          Case{true, false, "town_lowend.preloadpackagerts", "intro_lowend.preloadpackagertd"},
          Case{false, true, "town_lowend.preloadpackagerts", "intro_lowend.preloadpackagertd"}}) {
        // The flag outlives the round, so each case sets it explicitly, to false as well as to
        // true.
        SetLowQualityPreload(c.flag);
        EXPECT_EQ(PreloadPackage::GetRuntimeDataSceneName("town", c.argument), String(c.scene));
        EXPECT_EQ(PreloadPackage::GetRuntimeDataDialogName("intro", c.argument), String(c.dialog));
        // "Town" has a capital and the expected name does not: the case of the scene name must
        // make no difference to the symbol.
        EXPECT_EQ(PreloadPackage::GetRuntimeDataSceneSymbol(Symbol("Town"), c.argument), Symbol(c.scene));
        EXPECT_EQ(PreloadPackage::GetRuntimeDataDialogSymbol(Symbol("intro"), c.argument), Symbol(c.dialog));
    }
}

TEST_F(PreloadTest, ANewKeyWantsEveryQualityAndTheStoredKeyKeepsItsFiveMembers) {
    const ResourceKey fresh;
    // 31 is binary 11111, the bits for qualities 0 to 4.
    EXPECT_EQ(fresh.mRenderQualities[0], 31u);
    // The mask 4 and the prefix set below differ from the values of a new key, so a member lost in
    // storing would come back as its default and be noticed.
    ResourceKey key = KeyOf("a.note", NoteType(), 0x4);
    key.mPrefix = "env";
    RuntimeDataScene package;
    package.mResources.PushBack(key);
    memory->Put("p.preloadpackagerts", Stored(package));
    Handle<RuntimeDataScene> h(ResourceAddress(Symbol("p.preloadpackagerts")),
                               GetMetaClassDescription<RuntimeDataScene>());
    // Reading through the handle takes the package through the stored form, which a plain copy of
    // the object would not test.
    RuntimeDataScene* read = h.GetObject();
    ASSERT_NE(read, nullptr);
    // Checked with ASSERT because the lines after it index element 0.
    ASSERT_EQ(read->mResources.GetSize(), 1);
    EXPECT_EQ(read->mResources[0].mResourceName, Symbol("a.note"));
    EXPECT_EQ(read->mResources[0].mMetaClassDescriptionCrc, key.mMetaClassDescriptionCrc);
    EXPECT_EQ(read->mResources[0].mRenderQualities[0], 0x4u);
    EXPECT_TRUE(read->mResources[0].mVisible);
    EXPECT_EQ(read->mResources[0].mPrefix, String("env"));
    // Its cache operations: the object name and the record.
    EXPECT_EQ(read->mObjectName, String("p.preloadpackagerts"));
    EXPECT_EQ(read->mpCacheInfo, h.GetObjectInfo());
}

// Needs no fixture: the records are built on the stack and nothing is stored, loaded or queued.
TEST(DialogPreloadRecords, DefaultsCopiesAndTheSeenTimesCast) {
    using PreloadPackage::ResourceSeenTimes;
    // A new resource record wants every quality; the start records are null and zero.
    const RuntimeDataDialog::DialogResourceInfo info;
    EXPECT_EQ(info.mResourceKey.mRenderQualities[0], 31u);
    EXPECT_TRUE(info.mResourceKey.mPrefix.empty());
    EXPECT_TRUE(info.mResourceSeenTimes.mAdditionalScenes.empty());
    const RuntimeDataDialog::DlgObjIdAndStartNodeOffset start;
    EXPECT_EQ(start.mID, DlgObjID());
    EXPECT_EQ(start.mOffset.mStartNodeChain, DlgObjID());
    EXPECT_EQ(start.mOffset.fStartTimeSeconds, 0.0f);
    EXPECT_EQ(start.mOffset.mfMinDurationToPreload, 0.0f);

    // The package's counter is neither copied nor stored.
    RuntimeDataDialog dialog;
    // A value other than zero, so the 0 expected in the copy shows that the counter was left
    // behind, while the one start offset did come along.
    dialog.mCounter = 7;
    dialog.mStartNodeOffsets.PushBack(start);
    const RuntimeDataDialog copy(dialog);
    EXPECT_EQ(copy.mCounter, 0);
    EXPECT_EQ(copy.mStartNodeOffsets.GetSize(), 1);

    // The seen-times description turns a pointer to a record into the
    // record and its description.
    MetaClassDescription* d = GetMetaClassDescription<ResourceSeenTimes>();
    ResourceSeenTimes seen;
    // The cast takes the pointer by address and may replace it. For this type the object is
    // already the concrete one, so the address has to come back unchanged.
    void* object = &seen;
    // Starts as null, so a cast that wrote no description would fail the comparison below.
    MetaClassDescription* concrete = nullptr;
    d->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(object, &seen);
    EXPECT_EQ(concrete, d);
    EXPECT_EQ(seen.GetMetaClassDescription(), d);
}

TEST_F(PreloadTest, SixteenKeysAreSubmittedHereAndSeventeenThroughAJob) {
    // The two sides of the limit: 16 keys are the most that Submit handles on the calling thread,
    // and one more sends the work to a job.
    for (int count : {16, 17}) {
        SCOPED_TRACE(count);
        jobtest::Gate loopGate;  // each round's own, closed
        // The global points at a local of this round, so it is cleared before the round ends.
        gpGate = &loopGate;
        // The gated read holds the queue the submission job would run on.
        PutNote("gate.note", eNote_Gated);
        Handle<Note> held = NoteHandle("gate.note");
        // Must be queued before Submit. If the queue were free, the job for 17 keys might already
        // have run when the first key is looked at, and the two cases would look alike.
        ASSERT_TRUE(AsyncLoadManager::QueueHandle(held, In(0.0f)));
        Handle<RuntimeDataScene> package = ScenePackage(count);
        package->Submit(PreloadPackage::SceneSubmitOptions{}, nullptr);
        // With 16 keys the request exists as soon as Submit returns. With 17 the job is still
        // behind the gated read, so the first key has not been touched.
        EXPECT_EQ(Requested(NoteHandle(NoteName(0).c_str())), count == 16);
        // Has to come before the wait, since the notes cannot finish while the gated read holds
        // the queue.
        loopGate.Open();
        ASSERT_TRUE(jobtest::WaitUntil([&] {
            // Finished reads are attached to their handles by Update, so the wait has to drive it;
            // sleeping alone would not make a note count as loaded.
            AsyncLoadManager::Update();
            for (int i = 0; i < count; ++i)
                if (!NoteHandle(NoteName(i).c_str()).IsLoaded()) return false;
            return true;
        }));
        gpGate = nullptr;
        // The round of 17 uses k0 to k15 again. Left loaded, k0 would count as requested before
        // the job had run.
        for (int i = 0; i < count; ++i)
            NoteHandle(NoteName(i).c_str()).GetObjectInfo()->Unload();
        // Unloaded too, so the next round has to read it again and thereby holds the queue once
        // more.
        held.GetObjectInfo()->Unload();
    }
}

TEST_F(PreloadTest, WaitingSubmissionLoadsEveryKeyBeforeItReturns) {
    // Twenty is above the limit of 16, so the wait has to cover a submission that goes through a
    // job.
    Handle<RuntimeDataScene> package = ScenePackage(20);
    PreloadPackage::SceneSubmitOptions options;
    options.mbWait = true;
    package->Submit(options, nullptr);
    // No Update is called between Submit and this check, so the wait itself must also attach what
    // was read.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(NoteHandle(NoteName(i).c_str()).IsLoaded()) << i;
}

TEST_F(PreloadTest, TheQualityTestPassesTheKeysWithTheBitAnEmptySetOrNoSettings) {
    PutNote("wanted.note");
    PutNote("other.note");
    PutNote("any.note");
    // This package was never loaded by handle and has no record; SubmitNow is called on it
    // directly and works from its keys.
    RuntimeDataScene package;
    package.mResources.PushBack(KeyOf("wanted.note", NoteType(), 1u << 2));
    package.mResources.PushBack(KeyOf("other.note", NoteType(), 1u << 3));
    package.mResources.PushBack(KeyOf("any.note", NoteType(), 0));
    struct Case {
        int32_t quality;
        bool wanted, other, any;
    };
    // Quality 2 tests bit 4: "wanted" (mask 4) passes, "other" (mask 8) is refused, and "any"
    // (mask 0) passes because an empty set means no restriction. At -1 there is no bit to test, so
    // "other" passes as well.
    for (const Case& c : {Case{2, true, false, true}, Case{-1, true, true, true}}) {
        SCOPED_TRACE(c.quality);
        gQuality = c.quality;
        // Notes loaded in the first round would otherwise still be loaded in the second and say
        // nothing about its submission.
        for (const char* name : {"wanted.note", "other.note", "any.note"})
            NoteHandle(name).GetObjectInfo()->Unload();
        PreloadPackage::SceneSubmitOptions options;
        // With the wait the results can be read straight after the call; a key not loaded by then
        // was refused, not merely late.
        options.mbWait = true;
        package.SubmitNow(options, 0, 0.0f, nullptr);
        EXPECT_EQ(NoteHandle("wanted.note").IsLoaded(), c.wanted);
        EXPECT_EQ(NoteHandle("other.note").IsLoaded(), c.other);
        EXPECT_EQ(NoteHandle("any.note").IsLoaded(), c.any);
    }
}

// A collected handle is one a submission has nothing left to do for: it is already loaded, or
// there is no resource to load. A key that could still be loaded is left out, so that it does get
// submitted.
TEST_F(PreloadTest, CollectedHandlesAreTheLoadedAndTheUnloadableKeysOfTheQuality) {
    PutNote("loaded.note");
    PutNote("loadable.note");
    PutNote("otherquality.note");
    ASSERT_NE(NoteHandle("loaded.note").GetObject(), nullptr);
    // Loaded on purpose, so that its quality mask is the one thing that can keep it out of the
    // collection.
    ASSERT_NE(NoteHandle("otherquality.note").GetObject(), nullptr);
    RuntimeDataScene package;
    package.mResources.PushBack(KeyOf("loaded.note", NoteType()));
    package.mResources.PushBack(KeyOf("loadable.note", NoteType()));
    package.mResources.PushBack(KeyOf("nowhere.note", NoteType()));
    package.mResources.PushBack(KeyOf("otherquality.note", NoteType(), 1u << 4));
    // Carries the name of a loaded note but the CRC of a type nobody registered; it must be passed
    // over without adding to the count.
    ResourceKey unregistered = KeyOf("loaded.note", NoteType());
    unregistered.mMetaClassDescriptionCrc = Symbol("NoSuchType").GetCRC();
    package.mResources.PushBack(unregistered);
    // Quality 1 tests bit 2, and the mask 16 of "otherquality.note" does not hold it.
    gQuality = 1;
    Map<Symbol, HandleBase> collected;
    // Of the five keys, "loaded" and "nowhere" count. "loadable" still has work to do,
    // "otherquality" fails the mask and the last key has no known type.
    EXPECT_EQ(package.CollectHandles(collected), 2);
    EXPECT_EQ(collected.count(Symbol("loaded.note")), 1u);
    EXPECT_EQ(collected.count(Symbol("nowhere.note")), 1u);
    // The skip map passes them over in a submission.
    PreloadPackage::SceneSubmitOptions options;
    // The options hold a pointer to the map, so the map has to live until the submission is done.
    options.mpSkip = &collected;
    options.mbSubmitNow = true;
    package.SubmitNow(options, 0, 0.0f, nullptr);
    // No wait and no Update follow the submission, so the request is still there to be seen.
    EXPECT_TRUE(NoteHandle("loadable.note").GetObjectInfo()->HasAsyncRequest());
    EXPECT_FALSE(NoteHandle("nowhere.note").GetObjectInfo()->HasAsyncRequest());
}

// A dialog package whose node "walk" lists entries (earliest, latest).
class DialogPreloadTest : public PreloadTest {
protected:
    // Times are in seconds on the node's own clock: first needed at `earliest`, no longer needed
    // after `latest`.
    struct Seen {
        const char* name;
        float earliest, latest;
    };
    // Stores a note for each entry and adds one resource vector under the node's id. Entries keep
    // the order given, and the tests list them by rising earliest time, which a walk that ends
    // past the window relies on.
    void AddNode(const char* node, const std::vector<Seen>& entries) {
        RuntimeDataDialog::DlgObjIdAndResourceVector vector;
        vector.mID.mID = Symbol(node);
        for (const Seen& e : entries) {
            PutNote(e.name);
            RuntimeDataDialog::DialogResourceInfo info;
            info.mResourceKey = KeyOf(e.name, NoteType());
            info.mResourceSeenTimes.mfEarliest = e.earliest;
            info.mResourceSeenTimes.mfLatest = e.latest;
            vector.mVector.PushBack(info);
        }
        dialog.mDialogResourceVectors.PushBack(vector);
    }
    static DlgObjID Id(const char* node) {
        DlgObjID id;
        id.mID = Symbol(node);
        return id;
    }
    // Fills a request by hand, so a test can choose window and whole-node flag freely. The node's
    // id also serves as the dialog id.
    PreloadPackage::DialogRequest RequestFor(const char* node, float nodeStart, float window, bool whole) {
        PreloadPackage::DialogRequest request;
        request.mNodeId = Id(node);
        request.mDialogId = Id(node);
        request.mNodeStartTime = nodeStart;
        request.mWindowLength = window;
        request.mbWholeNode = whole;
        return request;
    }
    // Lives on the stack and is new for each test, while the recent requests are kept outside it
    // and are cleared by the fixture.
    RuntimeDataDialog dialog;
};

TEST_F(DialogPreloadTest, TheWindowWalkSkipsWhatIsNoLongerNeededAndEndsPastTheWindow) {
    AddNode(
        "walk",
        {{"e1.note", 0.0f, 1.0f}, {"e2.note", 2.0f, 4.0f}, {"e3.note", 5.0f, 9.0f}, {"e4.note", 6.0f, 7.0f}});
    struct Case {
        float nodeStart, window;
        bool whole;
        std::vector<bool> want;  // e1 .. e4
    };
    // From 3.0, e1 (latest 1.0) is past, and no window means no end. From 1.5 the window closes at
    // 3.5, so e2 at 2.0 is in and e3 at 5.0 is out. From 0.0 it closes at 5.5 and cuts e4 at 6.0,
    // although the whole node was asked for.
    for (const Case& c : {Case{3.0f, 0.0f, true, {false, true, true, true}},
                          Case{1.5f, 2.0f, false, {false, true, false, false}},
                          Case{0.0f, 5.5f, true, {true, true, true, false}}}) {
        SCOPED_TRACE(c.nodeStart);
        // The same node is requested in each round; as long as it is remembered, a repeated
        // request does nothing.
        PreloadPackage::ClearSeenQueue();
        for (const char* name : {"e1.note", "e2.note", "e3.note", "e4.note"}) {
            // A load of the previous round may still be in flight. It is waited for before the
            // unload, or it could count as a request of this round.
            AsyncLoadManager::WaitForLoad(NoteHandle(name).GetObjectInfo());
            NoteHandle(name).GetObjectInfo()->Unload();
        }
        ASSERT_TRUE(dialog.Request(RequestFor("walk", c.nodeStart, c.window, c.whole)));
        const char* names[] = {"e1.note", "e2.note", "e3.note", "e4.note"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Requested(NoteHandle(names[i])), c.want[size_t(i)]) << names[i];
    }
    // Start offsets count from the node's start: e2 is needed 0.5 s after 1.5.
    EXPECT_FLOAT_EQ(NoteHandle("e3.note").GetObjectInfo()->mLoadStartTime, 5.0f);
}

TEST_F(DialogPreloadTest, ANodeRequestedAgainDoesNothingUntilFiveOthersWereRequested) {
    // One node to ask for twice, and five more to push it out of the list.
    const char* nodes[] = {"n0", "n1", "n2", "n3", "n4", "n5"};
    for (const char* node : nodes)
        AddNode(node, {{(std::string(node) + ".note").c_str(), 0.0f, 10.0f}});
    // Called with these flags, the node's note is loaded when the call returns, which the IsLoaded
    // checks rely on.
    const auto preload = [&](const char* node) {
        dialog.PreloadNode(Id(node), 0.0f, 0.0f, 0, false, true, false);
    };
    // Unloads the note but leaves the node in the recent list. That tells an ignored request,
    // which leaves the note unloaded, from one that loads it again.
    const auto forget = [&](const char* node) {
        NoteHandle((std::string(node) + ".note").c_str()).GetObjectInfo()->Unload();
    };
    preload("n0");
    EXPECT_TRUE(NoteHandle("n0.note").IsLoaded());
    forget("n0");
    preload("n0");
    EXPECT_FALSE(NoteHandle("n0.note").IsLoaded());
    // After n1 to n4 the list still holds n0 as its oldest entry; n5 is the one that drops it.
    for (int i = 1; i <= 5; ++i)
        preload(nodes[i]);
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequestCount(), 5);
    // Index 0 is the newest request.
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequest(0), Id("n5"));
    preload("n0");
    EXPECT_TRUE(NoteHandle("n0.note").IsLoaded());
    // A node without resources reports failure and is not remembered.
    EXPECT_FALSE(dialog.Request(RequestFor("nothing", 0.0f, 0.0f, true)));
    // The list still begins with n0, so the failed request was not put in front of it.
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequest(0), Id("n0"));
}

TEST_F(DialogPreloadTest, AStartNodeWithoutItsOwnVectorIsPreloadedFromItsChain) {
    AddNode("chain", {{"early.note", 1.0f, 2.0f}, {"late.note", 4.0f, 8.0f}});
    RuntimeDataDialog::DlgObjIdAndStartNodeOffset start;
    start.mID = Id("start");
    start.mOffset.mStartNodeChain = Id("chain");
    // The walk through "chain" begins at 3.0 and ends at 3.0 + 2.0 = 5.0: "early" was last needed
    // at 2.0 and is skipped, "late" is first needed at 4.0 and is requested.
    start.mOffset.fStartTimeSeconds = 3.0f;
    start.mOffset.mfMinDurationToPreload = 2.0f;
    dialog.mStartNodeOffsets.PushBack(start);
    dialog.PreloadNode(Id("start"), 0.0f, 0.0f, 0, false, false, false);
    // From 3 s into the chain, with a window of the added 2 s.
    EXPECT_FALSE(Requested(NoteHandle("early.note")));
    EXPECT_TRUE(Requested(NoteHandle("late.note")));
    // The node asked for is remembered, not the chain whose resources were used, so the next
    // request for "start" is recognised.
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequest(0), Id("start"));
}

// A scene package over an archive of twenty property sets, submitted 3 s
// ahead through a job: one attached per frame while they are due in more
// than a second, the rest at once after.
class PreloadArchiveTest : public PreloadTest {
protected:
    void SetUp() override {
        PreloadTest::SetUp();
        // The codec and the container cache are both up before the test opens its archive.
        Codec::Initialize();
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
    }
    void TearDown() override {
        // Base first, the reverse of SetUp: the cache still exists while the base takes down what
        // the test left behind.
        PreloadTest::TearDown();
        DataStreamContainerCache::Shutdown();
    }
};

TEST_F(PreloadArchiveTest, AnArchivedScenePackageAttachesOnePerFrameUntilItIsDue) {
    archivetest::Entries entries;
    RuntimeDataScene package;
    // Twenty keys are above the limit of 16, so Submit takes the road through a job.
    for (int i = 0; i < 20; ++i) {
        PropertySet set;
        // Each set carries its own number, so the end of the test can tell that a name led to its
        // own data and not to a neighbour's.
        set.SetKeyValue<int32_t>(Symbol("index"), i);
        const std::string name = "p" + std::to_string(i) + ".prop";
        entries.push_back({name, Stored(set)});
        package.mResources.PushBack(KeyOf(name.c_str(), GetMetaClassDescription<PropertySet>()));
    }
    memory->Put("props.qvarch2", archivetest::Archive(entries, archivetest::Version(2)));
    Ptr<ResourceConcreteLocation> archive = ResourceLocation_QVArchive::Create(
        Symbol("<Props>/"), memory->OpenStream(Symbol("props.qvarch2"), kResourceStreamRead, 0),
        eArchiveCache_None, ResourceAddress());
    ASSERT_TRUE(archive);
    // Once the archive hangs under the root, plain names such as "p0.prop" are found through it;
    // before that the keys would have nothing to load.
    ResourceGetRootLocation()->AddChild(Symbol("props"), 1, archive.get());
    memory->Put("town.preloadpackagerts", Stored(package));
    Handle<RuntimeDataScene> h(ResourceAddress(Symbol("town.preloadpackagerts")),
                               GetMetaClassDescription<RuntimeDataScene>());
    ASSERT_NE(h.GetObject(), nullptr);

    PreloadPackage::SceneSubmitOptions options;
    // Due 3 s from now, which is more than the one second below which attaching is no longer
    // spread over frames.
    options.mStartOffset = 3.0f;
    h->Submit(options, nullptr);
    // Counts attached sets, not finished reads, by adding up the handles' answers as 0 or 1.
    const auto loaded = [] {
        int n = 0;
        for (int i = 0; i < 20; ++i)
            n += Handle<PropertySet>(ResourceAddress(Symbol(("p" + std::to_string(i) + ".prop").c_str())),
                                     GetMetaClassDescription<PropertySet>())
                     .IsLoaded();
        return n;
    };
    // With the twenty reads done before the first frame, the pace seen below comes from the limit
    // in Update and not from slow reads.
    ASSERT_TRUE(CompletedReach(20));
    for (int frame = 1; frame <= 5; ++frame) {
        AsyncLoadManager::Update();
        EXPECT_EQ(loaded(), frame);
    }
    // Half a second is now left of the three, so the next Update attaches the remaining fifteen
    // together.
    gGameTime = 2.5f;
    AsyncLoadManager::Update();
    EXPECT_EQ(loaded(), 20);
    const Handle<PropertySet> last(ResourceAddress(Symbol("p19.prop")),
                                   GetMetaClassDescription<PropertySet>());
    ASSERT_NE(last.GetObject(), nullptr);
    const int32_t* index = last->GetKeyValue<int32_t>(Symbol("index"));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(*index, 19);
}

}  // namespace preloadpackage_test

// The nodes that play: exchange and text nodes (stored form with the note
// and line collections, entries, priority, generated chores of lines, the
// agent remap, the evaluation modes), chore nodes (fade-in, the crossfade
// point of ".scene" agents, looping, pause and resume) and idle nodes (the
// override table, one idle group per run).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "dialog/conversationtest.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "support/goldenstream.h"

using namespace dlgtest;
using namespace conversationtest;

namespace dlgplayers_test {

using Bytes = std::vector<uint8_t>;

// Takes the node by non-const reference because serializing can change it: an emptied note
// collection is dropped on the way out. EXPECT is used since an ASSERT macro can't stand in a
// function that returns a value.
Bytes Written(DlgNodeExchange& node) {
    golden::Writer writer;
    EXPECT_EQ(Perform(node, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    return writer.Written();
}

// Returns the result unchecked, so that one helper serves both the round trips and the test that
// expects a failure.
int32_t Read(const Bytes& bytes, DlgNodeExchange& node) {
    golden::Reader reader(bytes);
    return Perform(node, MetaOperation_Serialize, &reader.Stream());
}

using Entry = DlgNodeExchange::Entry;

// A chore in the object cache under its name.
Handle<Chore> CachedChore(Chore* chore, const char* name) {
    // Registers the chore under its name and then tells it its own handle. SetSelfHandleInfo has
    // to come last, because the handle is empty until AddCacheObject has filled it.
    chore->mName = String(name);
    Handle<Chore> handle;
    const Symbol recordName(name);
    HandleObjectTable::AddCacheObject(handle, chore, GetMetaClassDescription<Chore>(), true, &recordName);
    chore->SetSelfHandleInfo(handle);
    return handle;
}

// A chore of the length whose agent carries a "Chore Crossfade" track with
// samples at the times.
Handle<Chore> CrossfadeChore(const char* name, const char* agent, std::vector<float> samples, float length) {
    // Builds an agent with one animation resource whose control animation holds the crossfade
    // track. With an empty sample list the track exists but has no samples, which is how most
    // tests here get an ordinary chore of a given length.
    auto* chore = new Chore();
    const int32_t track = chore->AddResource(Symbol(agent), GetMetaClassDescription<Animation>(), 0, HandleBase());
    const int32_t index = chore->FindOrAddAgent(String(agent));
    // Both calls return an index, and a negative one means there is nothing to attach to. The
    // chore then still gets its length and its cache entry, only without the track.
    if (track >= 0 && index >= 0) {
        chore->GetAgent(index)->AddResourceIndex(track);
        auto* value = new KeyframedValue<bool>();
        value->mName = Symbol("Chore Crossfade");
        // Samples are appended in the order given, so callers list the times ascending. Each value
        // is true; only the times differ.
        for (float time : samples) {
            KeyframedValue<bool>::Sample sample;
            sample.mTime = time;
            sample.mValue = true;
            value->mSamples.PushBack(sample);
        }
        // AddValue takes the address of a base-class pointer. A separate variable of that type is
        // needed, since the address of a KeyframedValue<bool>* would not convert.
        AnimationValueInterfaceBase* base = value;
        chore->GetResource(track)->GetControlAnimation().AddValue(&base);
    }
    chore->SetLength(length);
    return CachedChore(chore, name);
}

// Two lines in the database, ANNA's of 1.5 s then BOB's of 0.5 s; their ids.
std::array<uint32_t, 2> TwoLines(LanguageDB& db) {
    // Fills a database owned by the caller. Subtitles later point at its LanguageRes entries, so
    // it has to live as long as the instances that speak the lines.
    db.miUniqueID = 1;
    db.mProjectID = 1;
    const std::array<uint32_t, 2> ids = {LanguageDB::MakeResourceID(1, 1, 1),
                                         LanguageDB::MakeResourceID(1, 1, 2)};
    // The lengths are set as overrides, so no voice file is needed to know them. They differ on
    // purpose: the second line must start at 1.5 s and both end at 2.0 s, and swapped lines would
    // give other times.
    const float lengths[] = {1.5f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        LanguageRes& line = db.mLanguageResources[ids[size_t(i)]];
        line.mID = ids[size_t(i)];
        line.mResName = Symbol(String::Format("line_%d.lang", i + 1).c_str());
        line.mLengthOverride = lengths[i];
        LanguageResLocal local;
        local.mPrefix = String(i == 0 ? "ANNA" : "BOB");
        local.mText = String("words");
        local.mLocalInfo = LocalizeInfo(1);
        line.mLocalData.PushBack(local);
    }
    // Callers hand only line ids to the nodes, not the database itself, so the filled database is
    // put on the list here before the ids are returned.
    db.AddToMRUList();
    return ids;
}

// When each subtitle was shown and hidden, by subtitle id.
struct ShownSpan {
    // A value of -1 means the event has not happened. Clock times in the test start at 0, so the
    // two can't be confused.
    float mFrom = -1.0f;
    float mTo = -1.0f;
};
// The map is ordered by subtitle id. The test takes its first entry as the first line's subtitle
// and then confirms that through the language resource.
std::map<int32_t, ShownSpan> gSpans;
float gNow = 0.0f;
// Both callbacks stamp the time from gNow, which moves only when the test loop advances it. A span
// is thus exact to one step of 0.25 s.
void Shown(int32_t id) { gSpans[id].mFrom = gNow; }
void Hidden(int32_t id) { gSpans[id].mTo = gNow; }

// Steps the controllers by 0.25 s and the instance until it completes; the
// controller time of the update that completed it (-1 within the limit).
float PlayUntilDone(DlgNodeInstance& instance, float limit = 8.0f) {
    // An instance that is not a chore player gives a null cast and reports time 0. The same holds
    // while a player has no controller yet.
    auto* player = dynamic_cast<DlgNodeInstanceChorePlayer*>(&instance);
    for (float t = 0.0f; t <= limit; t += 0.25f) {
        // The time is read before the update, because the update that completes the instance may
        // also let its controller go. Steps of 0.25 are exact in binary, so the result can be
        // compared with values such as 3.5 without drift.
        const float time = player && player->GetController() ? player->GetController()->GetTime() : 0.0f;
        if (instance.Update() == eStatusDone) return time;
        PlaybackController::UpdateAll(0.25f, 0.25f);
    }
    return -1.0f;
}

}  // namespace dlgplayers_test

using namespace dlgplayers_test;

// ---- exchange and text -------------------------------------------------------------------

TEST_F(ConversationTest, AnExchangeStoresItsCollectionsAndDropsEmptyOnes) {
    DlgNodeExchange node;
    node.mDlgObjID = Id("exchange");
    // The entries are made in the order line, note, line. AddLineEntry adds the line and its entry
    // together, while the note needs its entry pushed by hand, so the note is expected at index 1
    // after reading.
    const int32_t first = node.AddLineEntry(LanguageResProxy(11));
    Note* note = nullptr;
    const int32_t noteID = node.GetNotes()->AddNote(&note);
    node.mEntries.PushBack(Entry{noteID, Entry::eNote});
    node.AddLineEntry(LanguageResProxy(12));
    ASSERT_TRUE(node.mFlags.Test(DlgNodeExchange::eHasNotes | DlgNodeExchange::eHasLines));
    {
        DlgNodeExchange back;
        ASSERT_EQ(Read(Written(node), back), eMetaOp_Succeed);
        EXPECT_EQ(back.mFlags.mFlags & 0x3u, 0x3u);
        ASSERT_EQ(back.mEntries.GetSize(), 3);
        EXPECT_EQ(back.mEntries[1].mType, int32_t(Entry::eNote));
        ASSERT_NE(back.FindLine(first), nullptr);
        EXPECT_EQ(back.FindLine(first)->mLangResProxy.GetLineID(), 11u);
        EXPECT_NE(back.FindNote(noteID), nullptr);
    }
    // An emptied note collection goes, with its entries and its bit.
    node.GetNotes()->Clear();
    // Writing comes before the checks on the node because serializing is what drops the emptied
    // collection. The clear alone removed the notes; the entry, the flag bit and the collection go
    // here, which takes the entries from three to two.
    const Bytes written = Written(node);
    EXPECT_FALSE(node.mFlags.Test(DlgNodeExchange::eHasNotes));
    EXPECT_EQ(node.PeekNotes(), nullptr);
    ASSERT_EQ(node.mEntries.GetSize(), 2);
    DlgNodeExchange back;
    ASSERT_EQ(Read(written, back), eMetaOp_Succeed);
    EXPECT_EQ(back.PeekNotes(), nullptr);
    EXPECT_EQ(back.mEntries.GetSize(), 2);

    // Cut short inside the line collection: the failure is reported.
    DlgNodeExchange cut;
    // The last four bytes are left out, so the reader runs out of data. The result must differ
    // from success, not pass with a partly filled node.
    EXPECT_NE(Read(Bytes(written.begin(), written.end() - 4), cut), eMetaOp_Succeed);
}

TEST_F(ConversationTest, LineEntriesWithoutACollectionSurviveUntilPurgedAndIdsComeByType) {
    // The entries are pushed directly, so the node has neither a line nor a note collection for
    // them to refer to.
    DlgNodeExchange node;
    node.mEntries.PushBack(Entry{3, Entry::eLine});
    node.mEntries.PushBack(Entry{1, Entry::eNote});
    node.mEntries.PushBack(Entry{5, Entry::eLine});
    DCArray<int32_t> notes, lines;
    EXPECT_EQ(node.GetEntryIDs(Entry::eNote, notes), 1);
    EXPECT_EQ(node.GetEntryIDs(Entry::eLine, lines), 2);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(lines[0], 3);
    EXPECT_EQ(lines[1], 5);
    EXPECT_EQ(notes[0], 1);

    DlgNodeExchange back;
    ASSERT_EQ(Read(Written(node), back), eMetaOp_Succeed);
    EXPECT_EQ(node.mEntries.GetSize(), 3) << "serializing purges nothing without a collection";
    EXPECT_EQ(back.mEntries.GetSize(), 3);
    // Only the explicit purge removes entries that refer to nothing. With no collection at all,
    // each of the three is dangling and the list ends up empty.
    back.PurgeDanglingEntries();
    EXPECT_EQ(back.mEntries.GetSize(), 0);
}

TEST_F(ConversationTest, TextAndExchangeNodesCountAndPlayByMode) {
    struct Case {
        const char* what;
        int32_t mode;
        int32_t count;
    };
    // Evaluate leaves no trace, while evaluate-and-mark counts the visit without playing. Only the
    // played run does both.
    const Case cases[] = {
        {"run", eDlgContextModeRun, 1},
        {"evaluate", eDlgContextModeEvaluate, 0},
        {"evaluate and mark", eDlgContextModeEvaluateAndMark, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        // The case's name is part of the node names, and so of the ids the counts are kept under.
        // Counts from one case therefore can't reach the next.
        const std::string textName = std::string("text ") + c.what;
        const std::string exchangeName = std::string("exchange ") + c.what;
        auto* text = graph.Add<DlgNodeText>(textName.c_str());
        auto* exchange = graph.Add<DlgNodeExchange>(exchangeName.c_str());
        // The chore lasts 2 s, so a played run has to yield after its first update. Completing at
        // once then clearly means that nothing was played.
        exchange->mhChore = CrossfadeChore((exchangeName + ".chore").c_str(), "ANNA", {}, 2.0f);
        graph.Chain({text, exchange});
        Ptr<DlgContext> context = RunContext(graph, c.mode);
        EXPECT_EQ(text->CreateInstance(context, graph.handle)->Update(), eStatusDone);
        Ptr<DlgNodeInstance> playing = exchange->CreateInstance(context, graph.handle);
        const int32_t first = playing->Update();
        EXPECT_EQ(first, c.mode == eDlgContextModeRun ? eStatusYield : eStatusDone);
        auto* player = static_cast<DlgNodeInstanceChorePlayer*>(playing.get());
        EXPECT_EQ(player->GetController() != nullptr, c.mode == eDlgContextModeRun) << "only a played run plays";
        EXPECT_EQ(Count(textName.c_str()), c.count);
        EXPECT_EQ(Count(exchangeName.c_str()), c.count);
        // Ends the chore of the played run before the graph leaves scope, so that it does not go
        // on into the next case.
        player->Stop();
    }
}

TEST_F(ConversationTest, AnExchangeInstancesItsChoreAtItsTruncatedPriorityWithTheRemap) {
    Graph graph;
    auto* exchange = graph.Add<DlgNodeExchange>("exchange");
    // 2.7 separates truncating from rounding: the controller must get 2, where rounding would give
    // 3.
    exchange->mPriority = 2.7f;
    exchange->mhChore = CrossfadeChore("spoken.chore", "ANNA", {}, 1.0f);
    graph.Chain({exchange});

    StoreScene("stage.scene", {"ANNA", "BOB"});
    ASSERT_NE(AddNow("stage.scene"), nullptr);
    Map<String, String> remap;
    remap[String("ANNA")] = String("BOB");
    ExchangeChoreAgentRemap::Set(remap);
    // Passes the stored map to its own setter. A setter that emptied its map before copying would
    // lose the entry, hence the size check of 1.
    ExchangeChoreAgentRemap::Set(ExchangeChoreAgentRemap::Get());  // itself: kept
    EXPECT_EQ(ExchangeChoreAgentRemap::Get().size(), 1u);
    Ptr<DlgNodeInstance> instance = exchange->CreateInstance(RunContext(graph), graph.handle);
    EXPECT_EQ(instance->Update(), eStatusYield);
    auto* player = static_cast<DlgNodeInstanceChorePlayer*>(instance.get());
    ASSERT_NE(player->GetController(), nullptr);
    EXPECT_EQ(player->GetController()->GetPriority(), 2);
    ChoreInst* playing = ChoreInst::FindForController(player->GetController());
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->MapAgentName(String("ANNA"), false), "BOB") << "an own chore takes the remap";
    EXPECT_EQ(DlgExecutor::sLastResourceName, Symbol("spoken.chore")) << "the analytics mark of the last exchange chore";
    // The run id is set only while the chore is being instanced. Left in place, it would tag
    // whatever is instanced next with this run.
    EXPECT_EQ(manager->mInstantiatingRunID, -1) << "set back after instancing";
    EXPECT_GE(PlayUntilDone(*instance), 1.0f);
    EXPECT_EQ(player->GetController(), nullptr) << "a finished chore is let go";
    manager->ClearAll();
    EXPECT_TRUE(ExchangeChoreAgentRemap::Get().empty()) << "clearing every run empties the remap";
}

TEST_F(ConversationTest, AnExchangeWithoutAChoreSpeaksItsLinesInAGeneratedChore) {
    // The database is declared first and so destroyed last among the locals, after the instance
    // and the graph that use its lines.
    LanguageDB db;
    const std::array<uint32_t, 2> ids = TwoLines(db);

    Graph graph;
    auto* silent = graph.Add<DlgNodeExchange>("silent");
    auto* spoken = graph.Add<DlgNodeExchange>("spoken");
    spoken->AddLineEntry(LanguageResProxy(ids[0]));
    spoken->AddLineEntry(LanguageResProxy(ids[1]));
    graph.Chain({silent, spoken});

    // GetFirstLineText leaves its argument alone when the node has no line. Callers must therefore
    // set a fallback before calling, as done here.
    String first("unchanged");
    silent->GetFirstLineText(first);
    EXPECT_EQ(first, "unchanged") << "no line leaves the text as it was";
    spoken->GetFirstLineText(first);
    EXPECT_EQ(first, "words");

    // Nothing to play: done in the first update.
    EXPECT_EQ(silent->CreateInstance(RunContext(graph), graph.handle)->Update(), eStatusDone);

    // A scoped object, kept in a named variable so that it stays in effect until the test ends; as
    // a temporary it would be gone at the semicolon.
    const conversationtest::ScopedLineTracks tracks;

    StoreScene("stage.scene", {"ANNA", "BOB"});
    ASSERT_NE(AddNow("stage.scene"), nullptr);
    Map<String, String> remap;
    remap[String("ANNA")] = String("BOB");
    ExchangeChoreAgentRemap::Set(remap);
    // The run is kept in a variable because its id is needed again to find the subtitle.
    const Ptr<DlgContext> run = RunContext(graph);
    Ptr<DlgNodeInstance> instance = spoken->CreateInstance(run, graph.handle);
    EXPECT_EQ(instance->Update(), eStatusYield);
    EXPECT_EQ(manager->mInstantiatingRunID, -1);
    Subtitle* subtitle = Subtitle::FindByDlgInstance(run->GetID());
    ASSERT_NE(subtitle, nullptr) << "the first line shows its subtitle, tagged with the run";
    // The subtitle must refer to the entry inside this test's database, not to a copy with the
    // same text.
    EXPECT_EQ(subtitle->mhLanguageRes.GetObject(), &db.mLanguageResources[ids[0]]);
    EXPECT_EQ(Subtitle::GetCount(), 2) << "each line track made its subtitle";
    auto* player = static_cast<DlgNodeInstanceExchange*>(instance.get());
    ASSERT_NE(player->GetController(), nullptr);
    PlaybackController* controller = player->GetController();
    ChoreInst* playing = ChoreInst::FindForController(controller);
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->MapAgentName(String("ANNA"), false), "ANNA") << "a generated chore takes no remap";
    // The remap is global state. It is emptied once its lack of effect is shown, so the rest of
    // the test runs without it.
    ExchangeChoreAgentRemap::Clear();
    EXPECT_TRUE(controller->TestFlags(PlaybackController::eTextPlayback));
    Chore* generated = controller->GetObjData<Chore>(DlgConversation::GetGeneratedChoreName(), false);
    ASSERT_NE(generated, nullptr);
    ASSERT_EQ(generated->GetNumResources(), 2);
    EXPECT_EQ(generated->GetResource(0)->mResName, Symbol("line_1.lang"));
    EXPECT_EQ(generated->GetResource(1)->mResName, Symbol("line_2.lang"));
    // The first line begins at 0 and lasts 1.5 s, which puts the second at 1.5. Adding its 0.5 s
    // gives the chore length of 2.0 checked next.
    EXPECT_FLOAT_EQ(generated->GetResource(1)->mBlocks[0].mStartTime, 1.5f) << "one line after another";
    EXPECT_FLOAT_EQ(generated->mLength, 2.0f);
    EXPECT_GE(generated->FindAgent(Symbol("BOB")), 0);
    EXPECT_FLOAT_EQ(controller->GetLength(), 2.0f);
    // The clock moves in steps of 0.25 s, so the window from 2.0 up to but not including 2.25
    // allows exactly one step: the first one at or past the end.
    const float done = PlayUntilDone(*instance);
    EXPECT_GE(done, 2.0f) << "it completes when its lines end";
    EXPECT_LT(done, 2.25f);
}

// A generated chore places its lines one after the other on its timeline:
// each line's subtitle shows in its block only, so the second comes when the
// first goes.
TEST_F(ConversationTest, TheLinesOfAGeneratedChoreShowOneAfterTheOther) {
    LanguageDB db;
    const std::array<uint32_t, 2> ids = TwoLines(db);
    Graph graph;
    auto* spoken = graph.Add<DlgNodeExchange>("spoken");
    for (uint32_t id : ids)
        spoken->AddLineEntry(LanguageResProxy(id));
    graph.Chain({spoken});
    const conversationtest::ScopedLineTracks tracks;
    StoreScene("stage.scene", {"ANNA", "BOB"});
    ASSERT_NE(AddNow("stage.scene"), nullptr);
    // The records are globals, so they are cleared before the callbacks are hooked up. Anything
    // left from an earlier run would upset the count of two spans.
    gSpans.clear();
    gNow = 0.0f;
    Subtitle::GetCreateCallback().Add(MakeFunctionDelegate(&Shown));
    Subtitle::GetDestroyCallback().Add(MakeFunctionDelegate(&Hidden));
    Ptr<DlgNodeInstance> instance = spoken->CreateInstance(RunContext(graph), graph.handle);
    bool done = false;
    std::map<int32_t, const LanguageRes*> lines;
    // The clock advances at the end of a pass, so whatever appears during the first pass is
    // stamped 0. When the instance completes, the rest of that pass still runs, which lets a
    // subtitle hidden by those updates be recorded.
    for (; gNow <= 3.0f && !done; gNow += 0.25f) {
        if (instance->Update() == eStatusDone) done = true;
        PlaybackController::UpdateAll(0.25f, 0.25f);
        ChoreInst::UpdateAllSyncValues();
        Periodic::UpdateAll();
        // The resource is noted while the subtitle still exists. Once it is hidden FindById gives
        // null, and the id alone would not tell which line it showed.
        for (const auto& [id, span] : gSpans)
            if (Subtitle* subtitle = Subtitle::FindById(id)) lines[id] = subtitle->mhLanguageRes.GetObject();
    }
    // The callbacks are cleared before the first ASSERT, which returns from the test on failure
    // and would leave them installed for later tests.
    Subtitle::GetCreateCallback().Clear();
    Subtitle::GetDestroyCallback().Clear();
    ASSERT_EQ(gSpans.size(), 2u);
    const ShownSpan first = gSpans.begin()->second;
    const ShownSpan second = std::next(gSpans.begin())->second;
    EXPECT_EQ(lines[gSpans.begin()->first], &db.mLanguageResources[ids[0]]);
    EXPECT_EQ(lines[std::next(gSpans.begin())->first], &db.mLanguageResources[ids[1]]);
    EXPECT_EQ(first.mFrom, 0.0f);
    // Events are seen only once per step, so the end times may be off by one step of 0.25 s.
    EXPECT_NEAR(first.mTo, 1.5f, 0.25f);
    EXPECT_GE(second.mFrom, first.mTo) << "the second line waits for the first";
    EXPECT_NEAR(second.mTo, 2.0f, 0.25f);
    EXPECT_TRUE(done);
}

// ---- chore nodes ---------------------------------------------------------------------------

TEST_F(ConversationTest, AChoreNodeFadesInWithChoreFlag2) {
    // Runs the same node with and without the fade flag. The flag is set or cleared explicitly, so
    // the test does not depend on what a new chore starts with.
    for (const bool fade : {true, false}) {
        SCOPED_TRACE(fade ? "fading" : "at once");
        Graph graph(fade ? "fade.dlog" : "plain.dlog");
        auto* node = graph.Add<DlgNodeChore>("chore");
        node->mChore = CrossfadeChore(fade ? "fade.chore" : "plain.chore", "ANNA", {}, 2.0f);
        if (fade) node->mChore->mFlags.Set(Chore::eBackgroundFade);
        else node->mChore->mFlags.Clear(Chore::eBackgroundFade);
        graph.Chain({node});
        Ptr<DlgNodeInstance> instance = node->CreateInstance(RunContext(graph), graph.handle);
        EXPECT_EQ(instance->Update(), eStatusYield);
        auto* player = static_cast<DlgNodeInstanceChorePlayer*>(instance.get());
        ASSERT_NE(player->GetController(), nullptr);
        EXPECT_EQ(player->GetController()->GetPriority(), 100);
        // The contribution over half a second of frames.
        std::vector<float> seen;
        // Ten frames of 0.0625 s make 0.625 s, long enough to see the fade finish and well within
        // the 2 s chore.
        for (int32_t frame = 0; frame < 10; ++frame) {
            PlaybackController::UpdateAll(0.0625f, 0.0625f);
            seen.push_back(player->GetController()->GetContribution());
        }
        // A value strictly between 0 and 1 is what tells a fade from a start at full strength or
        // from a chore that is merely late.
        const bool between = std::any_of(seen.begin(), seen.end(), [](float c) { return c > 0.0f && c < 1.0f; });
        EXPECT_EQ(between, fade);
        EXPECT_FLOAT_EQ(seen.back(), 1.0f);
        if (fade) {
            // Full from 0.25 s, give or take the frame the fade starts in.
            const auto full = std::find(seen.begin(), seen.end(), 1.0f) - seen.begin();
            // Entry i is taken after i + 1 frames, so 0.25 s, or four frames, falls on index 3.
            // The range up to 5 leaves two frames of slack.
            EXPECT_GE(full, 3);
            EXPECT_LE(full, 5);
        } else {
            EXPECT_FLOAT_EQ(seen.front(), 1.0f);
        }
        player->Stop();
    }
}

TEST_F(ConversationTest, TheCrossfadePointOfASceneAgentCompletesTheNodeWhileTheChoreFadesOut) {
    struct Case {
        const char* what;
        const char* agent;
        std::vector<float> samples;
        float completesAt;  // -1: at the chore's end
    };
    // The first case has two samples to show that the last one counts: 3.5 and not 1.0. A sample
    // at 0 is no crossfade point, and an agent must have the ".scene" ending, so plain "scene"
    // does not qualify. Both of those play to the end.
    const Case cases[] = {
        {"last sample of a .scene agent", "stage.scene", {1.0f, 3.5f}, 3.5f},
        {"a sample at 0", "stage.scene", {0.0f}, -1.0f},
        {"an agent named scene", "scene", {1.0f}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        auto* node = graph.Add<DlgNodeChore>("chore");
        node->mChore = CrossfadeChore((std::string(c.what) + ".chore").c_str(), c.agent, c.samples, 5.0f);
        graph.Chain({node});
        Ptr<DlgNodeInstance> instance = node->CreateInstance(RunContext(graph), graph.handle);
        auto* player = static_cast<DlgNodeInstanceChorePlayer*>(instance.get());
        EXPECT_EQ(instance->Update(), eStatusYield);
        // Holds a reference of its own, because the player may let the controller go when the node
        // completes and the fade-out is watched after that.
        Ptr<PlaybackController> controller(player->GetController());
        ASSERT_NE(controller, nullptr);
        const float done = PlayUntilDone(*instance);
        if (c.completesAt > 0.0f) {
            EXPECT_FLOAT_EQ(done, c.completesAt);
            // The chore on its way out gets 101, one above the 100 a chore node plays at.
            EXPECT_EQ(controller->GetPriority(), 101);
            EXPECT_FALSE(controller->TestFlags(PlaybackController::eFinished)) << "it fades out";
            // PlayUntilDone returned without another step, so the time is still 3.5. Another 0.75
            // s leads to 4.25, before the 5 s end, and the contribution there must lie within the
            // fade.
            PlaybackController::UpdateAll(0.75f, 0.75f);
            EXPECT_GT(controller->GetContribution(), 0.0f);
            EXPECT_LT(controller->GetContribution(), 1.0f);
            EXPECT_FLOAT_EQ(player->GetCrossfadeTime(), 0.0f) << "the point is used once";
        } else {
            EXPECT_GE(done, 5.0f);
        }
        player->Stop();
    }
}

TEST_F(ConversationTest, ALoopingChoreHoldsTheNodeAndPausesWithIt) {
    Graph graph;
    auto* node = graph.Add<DlgNodeChore>("loop");
    node->mChore = CrossfadeChore("loop.chore", "ANNA", {}, 1.0f);
    node->mLooping = true;
    graph.Chain({node});
    Ptr<DlgNodeInstance> instance = node->CreateInstance(RunContext(graph), graph.handle);
    auto* player = static_cast<DlgNodeInstanceChorePlayer*>(instance.get());
    // The chore is 1 s long and the limit is 4 s, so it passes its end several times. The -1 says
    // that the node never completed in that span.
    EXPECT_FLOAT_EQ(PlayUntilDone(*instance, 4.0f), -1.0f);
    PlaybackController* controller = player->GetController();
    ASSERT_NE(controller, nullptr);
    instance->Pause();
    EXPECT_TRUE(controller->TestFlags(PlaybackController::ePaused));
    instance->Resume();
    EXPECT_FALSE(controller->TestFlags(PlaybackController::ePaused));
    // Halting ends even a looping node, but with eStatusDrop and not eStatusDone, so a caller can
    // tell a stopped node from a finished one.
    instance->mbHalt = true;
    EXPECT_EQ(instance->Update(), eStatusDrop);
}

// ---- idle nodes ----------------------------------------------------------------------------

namespace dlgplayers_test {

// One recorded call of the idle hook. The handle argument is not kept, since no check uses it.
struct IdleCall {
    Symbol group;
    int32_t slot;
    int32_t style;
    float time;
};
std::vector<IdleCall> gIdles;
void RecordIdle(Symbol group, int32_t slot, const HandleBase&, int32_t style, float time) {
    gIdles.push_back(IdleCall{group, slot, style, time});
}

}  // namespace dlgplayers_test

TEST_F(ConversationTest, AnIdleNodeSetsItsSlotWithTheOverridesItAsksFor) {
    // Starts from the hooks in place and replaces one, so the others go on working.
    DlgGraphHooks hooks = DlgGraphServices::GetHooks();
    hooks.mpSetIdle = &RecordIdle;
    DlgGraphServices::SetHooks(hooks);
    gIdles.clear();
    struct Case {
        int32_t timeOption, styleOption;
        int32_t style;
        float time;
    };
    // Without an override the style is 1 and the time -1. The node holds 3 and 0.5 the whole time,
    // so each value must appear only in the row whose option asks for it, and each option must
    // leave the other value alone.
    const Case cases[] = {
        {DlgNodeIdle::eUseDefaults, DlgNodeIdle::eUseDefaults, 1, -1.0f},
        {DlgNodeIdle::eOverride, DlgNodeIdle::eUseDefaults, 1, 0.5f},
        {DlgNodeIdle::eUseDefaults, DlgNodeIdle::eOverride, 3, -1.0f},
    };
    Graph graph;
    auto* node = graph.Add<DlgNodeIdle>("idle");
    node->mIdleSlot = 2;
    node->mTransitionTimeOverride = 0.5f;
    node->mTransitionStyleOverride = 3;
    graph.Chain({node});
    for (const Case& c : cases) {
        node->mOverrideOptionTime = c.timeOption;
        node->mOverrideOptionStyle = c.styleOption;
        // Each case gets a run of its own, which is what makes the idle groups differ below.
        EXPECT_EQ(node->CreateInstance(RunContext(graph), graph.handle)->Update(), eStatusDone);
        ASSERT_FALSE(gIdles.empty());
        EXPECT_EQ(gIdles.back().slot, 2);
        EXPECT_EQ(gIdles.back().style, c.style);
        EXPECT_FLOAT_EQ(gIdles.back().time, c.time);
    }
    ASSERT_EQ(gIdles.size(), 3u);
    EXPECT_NE(gIdles[0].group, gIdles[1].group) << "two runs, two idle groups";
    // The group is the run's context symbol. An instance made in a run that is still held shows
    // this directly, and it brings the count to 4: three cases and this one.
    Ptr<DlgContext> run = RunContext(graph);
    EXPECT_NE(gIdles[0].group, run->GetContextSymbol());
    node->CreateInstance(run, graph.handle)->Update();
    EXPECT_EQ(gIdles.back().group, run->GetContextSymbol());
    EXPECT_EQ(Count("idle"), 4);
}

// A played run asks the dialog's preload data for the chore or idle node it
// reaches, in its first update as in every later one; an evaluation run asks
// for nothing.
TEST_F(ConversationTest, ChoreAndIdleNodesAskForTheirPreloadInPlayedRunsOnly) {
    using PreloadPackage::RuntimeDataDialog;
    Graph graph;
    // The node names match the ids given to the package entries below, which is how a request
    // finds its resources.
    DlgNode* const nodes[] = {graph.Add<DlgNodeChore>("chore"), graph.Add<DlgNodeIdle>("idle")};
    // Outlives the test: the cache table keeps its record.
    static RuntimeDataDialog package;
    package.mDialogResourceVectors.Clear();
    for (const char* name : {"chore", "idle"}) {
        RuntimeDataDialog::DlgObjIdAndResourceVector resources;
        resources.mID = Id(name);
        package.mDialogResourceVectors.PushBack(resources);
    }
    Handle<RuntimeDataDialog> packageHandle;
    const Symbol packageName("test.dlog.preloadpackagertd");
    HandleObjectTable::AddCacheObject(packageHandle, &package, GetMetaClassDescription<RuntimeDataDialog>(), false,
                                      &packageName);
    package.mpCacheInfo = nullptr;  // requests are served within the call, not by a job
    // The dialog gets the package through its handle, so the nodes reach it without being told
    // about it.
    graph.dlg->mhPreload = packageHandle;
    struct Case {
        int32_t mode;
        int32_t requests;
    };
    // Evaluate-and-mark asks for nothing although it counts visits: marking a node is not playing
    // it.
    const Case cases[] = {{eDlgContextModeRun, 1}, {eDlgContextModeEvaluate, 0}, {eDlgContextModeEvaluateAndMark, 0}};
    for (DlgNode* node : nodes) {
        for (const Case& c : cases) {
            // Recent requests add up across instances, so the queue is emptied before each one.
            // The counts of 1 or 0 then belong to a single update.
            PreloadPackage::ClearSeenQueue();
            node->CreateInstance(RunContext(graph, c.mode), graph.handle)->Update();
            ASSERT_EQ(RuntimeDataDialog::GetRecentRequestCount(), c.requests)
                << node->mName.AsDebugString() << " in mode " << c.mode;
            if (c.requests > 0) EXPECT_EQ(RuntimeDataDialog::GetRecentRequest(0), node->mDlgObjID);
        }
    }
    PreloadPackage::ClearSeenQueue();
    // Both handles to the static package are released at the end, the dialog's first and then the
    // local one.
    graph.dlg->mhPreload.Clear();
    packageHandle.Clear();
}

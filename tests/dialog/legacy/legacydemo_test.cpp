// The demo's legacy dialog end to end: demo/scenes/demo_legacy.dlg.json and
// demo_english.langdb.json are the object-stream text the engine writes for
// the resource and the database built here (QV_WRITE_DEMO_DATA=1 rewrites
// them). qvmeta-convert turns them into the engine's binary files, which
// qvarch-pack packs into an archive mounted under the resource root. Loaded
// by its handle, the resource has lost its orphan line, every element finds
// its parent, the sign's display text reads the database's english line
// without its director's comments, and the loaded resource writes the same
// bytes again after a read of its own. The hero's style guides
// (hero.style.json, hero_night.style.json) and the override map that puts
// the second in the first's place (demo_style_overrides.sgm.json) are staged
// the same way: the speaker's style-guide reference of the dialog loads its
// guide and class, and moves with the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/engine/dialogacting.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/language/subtitle.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "dialog/legacydlgtest.h"
#include "sound/soundarchive.h"
#include "stream/resourcetest.h"
#include "support/demodata.h"
#include "support/fuzzseeds.h"
#include "support/ownstepwork.h"
#include "support/performoperation.h"

using legacydlgtest::ReadInto;
using legacydlgtest::Stored;

namespace legacydemo_test {
namespace {

std::string Str(const String& s) { return s.c_str(); }

const char* const kDemoDlg = "demo_legacy.dlg";
const char* const kDemoDatabase = "demo_english.langdb";

// The braced acting commands: {nod} and {wave} are no commands (the hero's
// guide has no such class; the sign has no speaker).
const legacydlgtest::Line kLines[] = {
    {1, "HERO", "{look at GRETA} Good morning."},
    {2, "GRETA", "{nod} Morning. {slightly happy} The market opens soon."},
    {3, "GRETA", "Fresh bread today."},
    {4, "HERO", "{pause 0.5} Two loaves, please."},
    {5, "GUARD", "Move along."},
    {6, "", "[director: point at the sign] Welcome to the market {wave}"},
};

void AddLine(DialogExchange* exchange, int32_t langID, uint32_t& uid) {
    DialogLine* line = exchange->AddLine();
    line->mLangResProxy.mLangID = langID;
    line->mUID = uid++;
}

DialogExchange* AddExchange(DialogItem* item, uint32_t& uid) {
    DialogExchange* exchange = item->AddExchange();
    exchange->mUID = uid++;
    return exchange;
}

// A dialog whose START branch links to its market branch, items in two
// playback modes, exchanges with lines and notes, a solo item, a sign and an
// orphan line; every element has its own id.
void BuildDemoResource(DialogResource& resource) {
    uint32_t uid = 100;
    DialogDialog* dialog = resource.AddDialog();
    dialog->mName = "demo talk";
    dialog->mUID = uid++;
    DialogBranch* start = dialog->GetStartBranch();
    start->mUID = uid++;
    DialogBranch* market = dialog->AddBranch();
    market->mName = "market";
    market->mUID = uid++;

    DialogItem* greeting = start->AddItem();
    greeting->mName = "greeting";
    greeting->mUID = uid++;
    DialogExchange* hello = AddExchange(greeting, uid);
    Note* note = nullptr;
    hello->AddNote(&note);
    note->mName = "warm";
    AddLine(hello, 1, uid);
    AddLine(hello, 2, uid);
    hello->mBranchLink = "market";

    DialogItem* bread = start->AddItem();
    bread->mPlaybackMode.mVal = DialogItem::eShuffleRepeatAll;
    bread->mUID = uid++;
    bread->mDispTextProxy.mLangID = 3;
    DialogExchange* offer = AddExchange(bread, uid);
    AddLine(offer, 3, uid);
    offer->AddNote(nullptr);

    DialogItem* haggle = market->AddItem();
    haggle->mName = "haggle";
    haggle->mUID = uid++;
    haggle->mExitScript = "demo_bought = true";
    // The hero haggles in his "sad" mood (class id 2 of hero.style).
    auto guides = std::make_unique<DCArray<StyleGuideRef>>();
    StyleGuideRef* mood = guides->AddDefault();
    mood->mhStyleGuide = Handle<StyleGuide>(String("hero.style"));
    mood->mPaletteClassUID = 2;
    haggle->SetStyleGuides(std::move(guides));
    AddLine(AddExchange(haggle, uid), 4, uid);

    DialogItem* bark = resource.AddSoloItem();
    bark->mName = "guard bark";
    bark->mPlaybackMode.mVal = DialogItem::eShuffleDieOff;
    bark->mUID = uid++;
    AddLine(AddExchange(bark, uid), 5, uid);

    DialogText* sign = resource.AddText();
    sign->mName = "market sign";
    sign->mUID = uid++;
    sign->mLangResProxy.mLangID = 6;

    DialogLine* orphan = nullptr;
    resource.AddLineCopy(resource.GetResLine(1), &orphan);
    orphan->mUID = uid++;
}

AnimOrChore DemoLoop(const char* file) {
    AnimOrChore loop;
    loop.SetFromAddress(ResourceAddress(Symbol(file)), GetMetaClassDescription<Animation>());
    return loop;
}

// The hero's acting: "happy" (its default, groups "Default" and "excited",
// idling on the merchant's idle and face loops) and "sad" (also found as
// "gloomy").
void BuildHeroGuide(StyleGuide& guide) {
    ActingPaletteClass* happy = guide.CreatePaletteClass(true);
    happy->mName = "happy";
    happy->GetDefaultPaletteGroup()->mIdle = DemoLoop("merchant_idle.anm");
    ActingPaletteGroup* excited = happy->AddPaletteGroup(String("excited"));
    excited->mWeight = 2.0f;
    excited->mIdle = DemoLoop("merchant_face.anm");
    ActingPalette* grin = happy->CreatePalette();
    grin->mName = "grin";
    grin->CreateResource(Symbol("merchant_talk.anm"), GetMetaClassDescription<Animation>());
    ActingPaletteClass* sad = guide.CreatePaletteClass(false);
    sad->mName = "sad";
    sad->GetAlternateNames().PushBack(String("gloomy"));
    sad->CreatePalette()->mName = "sigh";
}

// The hero at night: the same moods in another order and case.
void BuildNightGuide(StyleGuide& guide) {
    guide.CreatePaletteClass(true)->mName = "Sad";
    guide.CreatePaletteClass(false)->mName = "happy";
}

// The demo's agent map: the merchant plays GRETA, with the hero's model and
// guide and its style idles.
void BuildAgentMap(AgentMap& map) {
    const String merchant("merchant");
    map.SetActor(String("GRETA"), merchant);
    map.AddModel(String("hero.d3dmesh"), merchant);
    map.AddGuide(String("hero.style"), merchant);
    map.AddStyleIdle(String("merchant_idles.prop"), merchant);
    map.AddStyleIdle(String("merchant-BODY_idles.prop"), merchant);
    // The demo game's Hero and the Guide (tests/demo/demogame.h): each plays
    // its actor, with its style guide and its style idles.
    const struct {
        const char *actor, *agent, *guide, *idles;
    } characters[] = {{"HERO", "Hero", "hero_night.style", "hero_idles.prop"},
                      {"GUIDE", "Guide", "guide.style", "guide_idles.prop"}};
    for (const auto& c : characters) {
        map.SetActor(String(c.actor), String(c.agent));
        map.AddGuide(String(c.guide), String(c.agent));
        map.AddStyleIdle(String(c.idles), String(c.agent));
    }
}

// The demo's actor-agent mapper: the actor GRETA plays the merchant, as in
// the agent map, and GUARD is an action actor, left out of acting. The agent
// map has entries, so it answers alone; the mapper answers where a project
// names no agent map or an empty one.
void BuildActorMapper(ActorAgentMapper& mapper) {
    mapper.SetActorAgent(String("GRETA"), String("merchant"));
    mapper.mActionActors.insert(String("GUARD"));
}

}  // namespace

class LegacyDemo : public LegacyDlgTest {
protected:
    void TearDown() override {
        archive.Clear();
        packsLocation.Clear();
        LegacyDlgTest::TearDown();
    }

    // Checks the committed text and stages the engine's binary file. The
    // tool converts the text into the binary file of the object as it reads
    // back (`converted`, the engine's file when empty): a read purges.
    void Stage(const std::string& name, void* object, MetaClassDescription* type,
               containertest::Bytes converted = {}) {
        SCOPED_TRACE(name);
        const std::string json = demodata::JsonOf(object, type);
        ASSERT_FALSE(json.empty());
        demodata::ExpectDemoFile(name + ".json", json);
        const containertest::Bytes engine = scenetest::FileOfObject(object, type, false);
        stage.Write(name, std::string(engine.begin(), engine.end()));
#ifdef QV_QVMETA_CONVERT
        if (converted.empty()) converted = engine;
        const std::string binary = scratch.File(name);
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), binary), 0);
        EXPECT_TRUE(demodata::ReadText(binary) == std::string(converted.begin(), converted.end()))
            << "the converted file is not the engine's";
#endif
    }

    void StageDemoDatabase() {
        LanguageDatabase database;
        database.mName = kDemoDatabase;
        for (const legacydlgtest::Line& line : kLines) {
            LanguageResource& record = database.mLanguageResources[line.id];
            record.mId = line.id;
            record.mPrefix = String(line.prefix);
            record.SetText(String(line.text));
        }
        Stage(kDemoDatabase, &database, GetMetaClassDescription<LanguageDatabase>());
    }

    // The demo resource, staged as the tool converts it (a read purges);
    // its orphan line's id.
    int32_t StageDemoDialog() {
        DialogResource resource;
        BuildDemoResource(resource);
        const int32_t orphanID = int32_t(resource.mResLines.rbegin()->first);
        DialogResource purged;
        EXPECT_TRUE(ReadInto(purged, Stored(resource)));
        Stage(kDemoDlg, &resource, GetMetaClassDescription<DialogResource>(), Stored(purged));
        return orphanID;
    }

#ifdef QV_QVARCH_PACK
    // What is staged, packed and mounted under the resource root.
    void MountStage() {
        soundtest::PackAndMount(stage.Folder().c_str(), packs, packsLocation, archive);
        ResourceDirectory::RefreshAll();
    }
#endif

    restest::TempFolder stage;
    restest::TempFolder scratch;
    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation;
    Ptr<ResourceConcreteLocation> archive;
};

TEST_F(LegacyDemo, TheDemoResourceLoadsFromItsArchiveLinkedAndPurged) {
    int32_t orphanID = 0;
    {
        StageDemoDatabase();
        orphanID = StageDemoDialog();
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    LanguageDatabase::SetCurrent(String(kDemoDatabase));
    ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);

    const Handle<DialogResource> handle{String(kDemoDlg)};
    DialogResource* resource = handle.GetObject();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetResLine(orphanID), nullptr) << "the orphan line is purged";
    EXPECT_EQ(resource->mResLines.size(), 5u);

    // Every element below a root finds the parent that lists it.
    for (const auto& [id, branch] : resource->mResBranches) {
        auto* parent = dynamic_cast<DialogDialog*>(branch->GetParent());
        ASSERT_NE(parent, nullptr) << "branch " << id;
        EXPECT_TRUE(parent->HasBranchID(id));
    }
    for (const auto& [id, item] : resource->mResItems) {
        DialogBase* parent = item->GetParent();
        if (auto* branch = dynamic_cast<DialogBranch*>(parent)) {
            EXPECT_TRUE(branch->HasItemID(id));
        } else {
            EXPECT_EQ(parent, nullptr) << "item " << id;
            EXPECT_TRUE(DialogIDs::Contains(resource->mSoloItems, id));
        }
    }
    for (const auto& [id, exchange] : resource->mResExchanges) {
        auto* parent = dynamic_cast<DialogItem*>(exchange->GetParent());
        ASSERT_NE(parent, nullptr) << "exchange " << id;
        EXPECT_TRUE(parent->HasExchangeID(id));
    }
    for (const auto& [id, line] : resource->mResLines) {
        auto* parent = dynamic_cast<DialogExchange*>(line->GetParent());
        ASSERT_NE(parent, nullptr) << "line " << id;
        EXPECT_TRUE(parent->HasLineID(id));
    }

    DialogDialog* talk = resource->FindDialogByName(String("Demo Talk"));
    ASSERT_NE(talk, nullptr);
    DialogExchange* hello = talk->GetStartBranch()->FindItem(String("greeting"))->GetExchange(0);
    EXPECT_NE(talk->FindBranchByName(hello->mBranchLink), nullptr) << "the link names a branch of the dialog";
    EXPECT_EQ(hello->GetNumLines(), 2);
    EXPECT_EQ(hello->mNotes.mNotes.size(), 1u);
    EXPECT_EQ(talk->GetStartBranch()->GetItem(1)->mPlaybackMode.mVal, int32_t(DialogItem::eShuffleRepeatAll));
    EXPECT_EQ(Str(talk->GetStartBranch()->GetItem(1)->GetName(true)), "Fresh bread today.");
    ASSERT_NE(resource->FindSoloItemByName(String("guard bark"), true), nullptr);

    DialogText* sign = resource->FindTextByName(String("market sign"));
    ASSERT_NE(sign, nullptr);
    String shown = sign->GetLangResProxy().GetText(true);
    StripDirectorsComments(shown);
    EXPECT_EQ(Str(shown), "Welcome to the market");

    const containertest::Bytes written = Stored(*resource);
    DialogResource reread;
    ASSERT_TRUE(ReadInto(reread, written));
    EXPECT_TRUE(Stored(reread) == written);
#endif
}

// The seeds of the reader's fuzz target: the demo resource with a rule, style
// guides, enter and exit items and a branch of the older single enter item,
// in the binary (selector 0) and the JSON object stream (1).
TEST_F(LegacyDlgTest, TheReaderFuzzTargetHasEngineWrittenSeeds) {
    DialogResource resource;
    BuildDemoResource(resource);
    DialogDialog* talk = resource.GetDialog(0);
    DialogBranch* start = talk->GetStartBranch();
    start->AddEnterItem()
        ->GetOrCreateRule()
        ->mConditions.GetItem(String(""), true)
        ->SetKeyValue(Symbol("c"), true);
    start->AddExitItem()->mDependentVisBranch = "market";
    start->mExitItemID = start->mExitItems[0];
    auto guides = std::make_unique<DCArray<StyleGuideRef>>();
    guides->AddDefault()->mhStyleGuide = Handle<StyleGuide>(String("greta.style"));
    talk->GetStartBranch()->GetItem(0)->SetStyleGuides(std::move(guides));
    const containertest::Bytes binary = Stored(resource);
    DialogResource read;
    ASSERT_TRUE(ReadInto(read, binary));
    EXPECT_NE(read.GetResItem(resource.GetItemID(talk->GetStartBranch()->GetItem(0)))->GetStyleGuides(),
              nullptr);
    ExpectCommittedSeed("dialog/fuzzlegacydlg", "dlg.seed",
                        std::string(1, '\0') + std::string(binary.begin(), binary.end()));
    ExpectCommittedSeed(
        "dialog/fuzzlegacydlg", "dlgjson.seed",
        std::string(1, '\1') + demodata::JsonOf(&resource, GetMetaClassDescription<DialogResource>()));
}

TEST_F(LegacyDemo, TheHerosStyleGuideLoadsThroughTheDialogAndFollowsTheOverrideMap) {
    containertest::Bytes heroFile;
    {
        StyleGuide hero;
        BuildHeroGuide(hero);
        heroFile = Stored(hero);
        Stage("hero.style", &hero, GetMetaClassDescription<StyleGuide>());
        StyleGuide night;
        BuildNightGuide(night);
        Stage("hero_night.style", &night, GetMetaClassDescription<StyleGuide>());
        StyleGuideMapper map;
        map.mStyleGuideMap[Handle<StyleGuide>(String("hero.style"))] =
            Handle<StyleGuide>(String("hero_night.style"));
        Stage("demo_style_overrides.sgm", &map, GetMetaClassDescription<StyleGuideMapper>());
        StageDemoDialog();
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    const Handle<DialogResource> handle{String(kDemoDlg)};
    DialogResource* resource = handle.GetObject();
    ASSERT_NE(resource, nullptr);
    DialogItem* haggle = resource->FindDialogByName(String("demo talk"))
                             ->FindBranchByName(String("market"))
                             ->FindItem(String("haggle"));
    ASSERT_NE(haggle, nullptr);
    ASSERT_NE(haggle->GetStyleGuides(), nullptr);
    ASSERT_EQ(haggle->GetStyleGuides()->GetSize(), 1);
    StyleGuideRef& mood = (*haggle->GetStyleGuides())[0];
    StyleGuide* guide = mood.mhStyleGuide.GetObject();
    ASSERT_NE(guide, nullptr) << "hero.style loads from the archive";
    ASSERT_NE(mood.GetPaletteClass(), nullptr);
    EXPECT_EQ(Str(mood.GetPaletteClass()->mName), "sad");
    EXPECT_EQ(guide->FindPaletteClass(String("Gloomy")), mood.GetPaletteClass());
    ActingPaletteClass* happy = guide->GetDefaultPaletteClass();
    ASSERT_NE(happy, nullptr);
    ASSERT_EQ(happy->GetPaletteGroups().GetSize(), 2);
    EXPECT_EQ(Str(happy->GetPaletteGroups()[1]->mName), "excited");
    // The loaded guide writes the file it came from, and so does a read of that.
    const containertest::Bytes written = Stored(*guide);
    EXPECT_TRUE(written == heroFile);
    StyleGuide reread;
    ASSERT_TRUE(ReadInto(reread, written));
    EXPECT_TRUE(Stored(reread) == written);

    ownstepwork::Run(ePhase_Initialize, "21");
    GameEngine::GetPreferencesObject()->SetKeyValue<String>(Symbol("Style Guide Override Map"),
                                                            String("demo_style_overrides.sgm"));
    mood.ApplyOverride();
    EXPECT_TRUE(mood.mOverridden);
    EXPECT_EQ(mood.mhStyleGuide.GetObjectName(), Symbol("hero_night.style"));
    ASSERT_NE(mood.GetPaletteClass(), nullptr);
    EXPECT_EQ(Str(mood.GetPaletteClass()->mName), "Sad");
    ownstepwork::Run(ePhase_Shutdown, "31");
#endif
}

// The demo's agent map and its actor-agent mapper (demo/scenes/_actors.aam.json,
// the mapper the demo project's "Actor to Agent Map" names), packed into the
// demo archive, load by their handles; the handles take their extensions
// onto the bare names.
TEST_F(LegacyDemo, TheAgentMapAndTheActorMapperLoadFromTheArchiveByHandle) {
    AgentMap map;
    BuildAgentMap(map);
    Stage(ActorMapping::kAgentMapFile, &map, GetMetaClassDescription<AgentMap>());
    ActorAgentMapper mapper;
    BuildActorMapper(mapper);
    Stage(ActorMapping::kActorAgentMapFile, &mapper, GetMetaClassDescription<ActorAgentMapper>());
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    Handle<AgentMap> agents;
    String agentsText("_agents");
    ASSERT_EQ(Perform(agents, MetaOperation_FromString, &agentsText), eMetaOp_Succeed);
    EXPECT_EQ(Str(agentsText), "_agents.amap");
    AgentMap* loadedMap = agents.GetObject();
    ASSERT_NE(loadedMap, nullptr);
    EXPECT_EQ(Str(loadedMap->AgentToActor(String("merchant"))), "GRETA");
    // The style guides and idles by agent name.
    EXPECT_EQ(Str(loadedMap->AgentToGuide(String("merchant"))), "hero.style");
    EXPECT_EQ(loadedMap->GetStyleGuide(String("merchant")).GetObjectName(), Symbol("hero.style"));
    EXPECT_EQ(Str(loadedMap->GuideToAgent(String("hero.style"))), "merchant");
    EXPECT_TRUE(loadedMap->HasStyleIdles(String("merchant")));
    EXPECT_TRUE(loadedMap->GetStyleGuide(String("nobody")).IsEmpty());

    Handle<ActorAgentMapper> mapperHandle;
    String actorsText("_actors");
    ASSERT_EQ(Perform(mapperHandle, MetaOperation_FromString, &actorsText), eMetaOp_Succeed);
    EXPECT_EQ(Str(actorsText), "_actors.aam");
    ActorAgentMapper* loadedMapper = mapperHandle.GetObject();
    ASSERT_NE(loadedMapper, nullptr);
    EXPECT_EQ(Str(loadedMapper->ActorToAgent(String("GRETA"))), "merchant");
    EXPECT_TRUE(loadedMapper->IsActionActor(String("guard")));
    agents.Clear();
    mapperHandle.Clear();
#endif
}

// The acting of the demo's lines with the acting-command parser and the
// actor mapping answering the dialog's hooks, and the demo project naming
// the agent map (demo/scenes/_agents.amap.json) as its "Agent Map".
class LegacyDemoActing : public LegacyDemo {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes its functions.
        Subtitle::Install();
        LegacyDemo::SetUp();
    }
    // The engine's start-up through the preferences, the agent map named
    // there, and the acting placement installed.
    void StartActing(const String& agentMap) {
        ownstepwork::Run(ePhase_Initialize, "21");
        mbPreferences = true;
        GameEngine::GetPreferencesObject()->SetKeyValue<String>(Symbol(ActorMapping::kAgentMapKey), agentMap);
        DialogActing::Install();
    }
    void TearDown() override {
        subtitle.reset();
        Subtitle::ClearOpenSequences();
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        LegacyDemo::TearDown();
        Subtitle::SetHooks(SubtitleHooks());
    }

    // The agent map the demo project's file names.
    String ProjectAgentMap() { return ProjectValue(ActorMapping::kAgentMapKey); }
    // The String the demo project's file holds under the key ("" for none).
    String ProjectValue(const char* key) {
        const std::string text =
            demodata::ReadText(std::string(QV_DEMO_FOLDER) + "/project/project_game.prop.json");
        EXPECT_FALSE(text.empty());
        PropertySet project;
        MetaStream_JSON stream;
        bool compress = false;
        EXPECT_TRUE(stream.Attach(containertest::MemoryOf(containertest::Bytes(text.begin(), text.end())),
                                  MetaStream::eMode_Read, &compress));
        MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
        EXPECT_EQ(Meta::PerformOperation(&project, type, nullptr, MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        stream.Close();
        const String* name = project.GetKeyValue<String>(Symbol(key), false);
        return name ? *name : String();
    }

    std::unique_ptr<Subtitle> subtitle;
    bool mbPreferences = false;
};

TEST_F(LegacyDemoActing, TheLinesCommandsAreCheckedAndActedOnTheAgentsTheMapNames) {
    {
        StageDemoDatabase();
        StyleGuide hero;
        BuildHeroGuide(hero);
        Stage("hero.style", &hero, GetMetaClassDescription<StyleGuide>());
        AgentMap map;
        BuildAgentMap(map);
        Stage(ActorMapping::kAgentMapFile, &map, GetMetaClassDescription<AgentMap>());
        StageDemoDialog();
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    LanguageDatabase::SetCurrent(String(kDemoDatabase));
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    ASSERT_NE(database, nullptr);
    const String agentMap = ProjectAgentMap();
    EXPECT_EQ(Str(agentMap), ActorMapping::kAgentMapFile);
    EXPECT_EQ(Str(ProjectValue(ActorMapping::kActorAgentMapKey)), ActorMapping::kActorAgentMapFile);
    StartActing(agentMap);

    const Handle<DialogResource> handle{String(kDemoDlg)};
    DialogResource* resource = handle.GetObject();
    ASSERT_NE(resource, nullptr);
    // Only the commands that do not parse are reported, each on its own row.
    const char* const heading =
        "The following acting commands failed to parse:\n"
        "-----------------------------------------------------\n";
    std::map<int32_t, std::string> reports;
    for (const auto& [id, line] : resource->mResLines) {
        String report;
        const bool valid = line->ValidateActingCommands(report);
        EXPECT_EQ(valid, report.empty()) << id;
        if (!valid) reports[line->mLangResProxy.mLangID] = report.c_str();
    }
    EXPECT_EQ(reports, (std::map<int32_t, std::string>{{2, std::string(heading) + "- nod\n"}}))
        << "the sign is a text of its own, no line";
    String signReport;
    DialogLine sign;
    sign.mLangResProxy.mLangID = 6;
    EXPECT_FALSE(sign.ValidateActingCommands(signReport));
    EXPECT_EQ(Str(signReport), std::string(heading) + "- wave\n");

    // The greeting's lines go to the agents the map names for their actors:
    // the merchant and the demo game's Hero.
    Chore empty;
    WriteFile("demo_greeting.chore",
              scenetest::FileOfObject(&empty, GetMetaClassDescription<Chore>(), false));
    DialogExchange* hello = resource->FindDialogByName(String("demo talk"))
                                ->GetStartBranch()
                                ->FindItem(String("greeting"))
                                ->GetExchange(0);
    ASSERT_NE(hello, nullptr);
    for (int32_t i = 0; i < hello->GetNumLines(); ++i)
        hello->GetLine(i)->mLangResProxy.Refresh();
    hello->mhChore = Handle<Chore>(String("demo_greeting.chore"));
    ASSERT_NE(hello->mhChore.GetObject(), nullptr);
    hello->BuildActingChore(nullptr);
    Chore* chore = hello->mhChore.GetObject();
    ASSERT_EQ(chore->GetNumAgents(), 2);
    std::map<std::string, std::string> actors;
    for (int32_t a = 0; a < chore->GetNumAgents(); ++a)
        actors[chore->GetAgent(a)->GetAgentName().c_str()] =
            chore->GetAgent(a)->mAABinding.mActorName.c_str();
    EXPECT_EQ(actors, (std::map<std::string, std::string>{{"Hero", "HERO"}, {"merchant", "GRETA"}}));
    ASSERT_EQ(chore->GetNumResources(), 4) << "one line track each, the merchant's own track and Hero's look";
    // Hero's "{look at GRETA}" turns him to the merchant through his line.
    const ChoreAgent* heroAgent = chore->GetAgent(chore->FindAgent(Symbol("Hero")));
    ASSERT_NE(heroAgent, nullptr);
    std::vector<std::string> looks;
    for (int32_t r = 0; r < heroAgent->GetNumResources(); ++r) {
        ChoreResource* track = chore->GetResource(heroAgent->GetResourceIndex(r));
        if (track->mhObject.GetTypeDescription() != GetMetaClassDescription<Procedural_LookAt>()) continue;
        const String* target = track->mResourceProperties.GetKeyValue<String>(LookAtKeys::kTargetAgent);
        looks.push_back(target ? target->c_str() : "?");
    }
    EXPECT_EQ(looks, (std::vector<std::string>{"merchant"}));
    // The merchant's "{slightly happy}" keys the merchant's style idle to
    // the class where it stands in the line.
    const ChoreAgent* merchant = chore->GetAgent(chore->FindAgent(Symbol("merchant")));
    ASSERT_NE(merchant, nullptr);
    std::vector<std::string> keyed;
    for (int32_t r = 0; r < merchant->GetNumResources(); ++r) {
        const ChoreResource* track = chore->GetResource(merchant->GetResourceIndex(r));
        if (!track->mbIsAgentResource) continue;
        auto* idle = static_cast<KeyframedValue<String>*>(track->mControlAnimation.FindValue(Symbol("Style Idle")));
        ASSERT_NE(idle, nullptr);
        for (int32_t k = 0; k < idle->GetNumKeys(); ++k)
            keyed.push_back(idle->mSamples[k].mValue.c_str());
    }
    EXPECT_EQ(keyed, (std::vector<std::string>{"happy"}));

    // A subtitle of the merchant's line names its agent to the scripts.
    LanguageResource* greta = database->FindResource(2);
    ASSERT_NE(greta, nullptr);
    if (greta->mResourceName.IsEmpty()) greta->UpdateResourceName();
    Subtitle::SetNextID(1);
    subtitle = std::make_unique<Subtitle>();
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(1.0f);
    subtitle->DisplayLanguageResource(controller, Handle<LanguageResource>(greta->mResourceName));
    EXPECT_EQ(Run1("return SubtitleGetPrefix(1)"), "GRETA");
    EXPECT_EQ(Run1("return SubtitleGetAgentName(1)"), "merchant");
#endif
}

// A line's braced commands, as the dialog graph's line chores place them:
// each palette class keys the style idle of its actor's chore agent at its
// place in the line; looks (a track of their own, below), pauses and
// commands that do not parse add no key.
TEST_F(LegacyDemoActing, ALinesPaletteCommandsKeyItsActorsStyleIdleAtTheirPlaceInTheLine) {
    {
        StyleGuide hero;
        BuildHeroGuide(hero);
        Stage("hero.style", &hero, GetMetaClassDescription<StyleGuide>());
        AgentMap map;
        BuildAgentMap(map);
        Stage(ActorMapping::kAgentMapFile, &map, GetMetaClassDescription<AgentMap>());
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    StartActing(String(ActorMapping::kAgentMapFile));
    const struct {
        const char* mpText;
        std::vector<std::pair<float, std::string>> mKeys;
    } cases[] = {
        // 20 characters: the commands stand at 0 and 15 of them; a class
        // goes by its own name.
        {"{happy} Bread. {sad}", {{1.0f, "happy"}, {2.5f, "sad"}}},
        {"{gloomy}", {{1.0f, "sad"}}},
        {"{look at cam} Hello. {pause 1} {nod}", {}},
        {"No acting at all.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        Chore chore;
        const int32_t agent = chore.FindOrAddAgent(String("GRETA"));
        DlgConversation::PlaceLineActing(&chore, agent, String(c.mpText), String("GRETA"), 1.0f, 2.0f);
        std::vector<std::pair<float, std::string>> keys;
        const ChoreAgent* greta = chore.GetAgent(agent);
        for (int32_t r = 0; r < greta->GetNumResources(); ++r) {
            const ChoreResource* track = chore.GetResource(greta->GetResourceIndex(r));
            if (track->mhObject.GetTypeDescription() == GetMetaClassDescription<Procedural_LookAt>())
                continue;
            ASSERT_TRUE(track->mbIsAgentResource);
            auto* idle =
                static_cast<KeyframedValue<String>*>(track->mControlAnimation.FindValue(Symbol("Style Idle")));
            ASSERT_NE(idle, nullptr);
            for (int32_t k = 0; k < idle->GetNumKeys(); ++k)
                keys.emplace_back(idle->mSamples[k].mTime, idle->mSamples[k].mValue.c_str());
        }
        EXPECT_EQ(keys, c.mKeys);
        EXPECT_EQ(chore.GetNumAgents(), 1);
    }
    // A class another actor names acts on that actor's agent.
    Chore chore;
    const int32_t hero = chore.FindOrAddAgent(String("HERO"));
    DlgConversation::PlaceLineActing(&chore, hero, String("{GRETA happy} Look!"), String("HERO"), 0.0f, 1.0f);
    ASSERT_EQ(chore.GetNumAgents(), 2);
    EXPECT_EQ(chore.GetAgent(hero)->GetNumResources(), 0);
    const ChoreAgent* greta = chore.GetAgent(chore.FindAgent(Symbol("GRETA")));
    ASSERT_NE(greta, nullptr);
    EXPECT_EQ(greta->GetNumResources(), 1);
    // A chore whose agents bear the agents' names (a legacy exchange's):
    // the other actor's class goes to the agent that actor plays.
    Chore byAgent;
    const int32_t heroAgent = byAgent.FindOrAddAgent(String("Hero"));
    DialogActing::PlaceActing(&byAgent, heroAgent, String("GRETA happy"), String("HERO"), 0.0f, 1.0f, nullptr);
    ASSERT_EQ(byAgent.GetNumAgents(), 2);
    EXPECT_EQ(byAgent.GetAgent(heroAgent)->GetNumResources(), 0);
    EXPECT_LT(byAgent.FindAgent(Symbol("GRETA")), 0);
    const ChoreAgent* merchant = byAgent.GetAgent(byAgent.FindAgent(Symbol("merchant")));
    ASSERT_NE(merchant, nullptr);
    EXPECT_EQ(merchant->GetNumResources(), 1);
#endif
}

// A "body-" class names a class of the actor's body style guide: it keys the
// body's style slot ("Style Idle2"), not "Style Idle", and "{stop
// body-...}" ends it there. A word naming a palette group is no class: it
// keys nothing.
TEST_F(LegacyDemoActing, ALinesBodyClassKeysTheBodysStyleSlot) {
    {
        StyleGuide hero;
        BuildHeroGuide(hero);
        const containertest::Bytes plain = scenetest::FileOfObject(&hero, GetMetaClassDescription<StyleGuide>(), false);
        stage.Write("hero.style", std::string(plain.begin(), plain.end()));
        StyleGuide body;
        body.CreatePaletteClass(true)->mName = "slouch";
        const containertest::Bytes bodyFile =
            scenetest::FileOfObject(&body, GetMetaClassDescription<StyleGuide>(), false);
        stage.Write("hero-body.style", std::string(bodyFile.begin(), bodyFile.end()));
        AgentMap map;
        BuildAgentMap(map);
        map.AddGuide(String("hero-body.style"), String("merchant"));
        const containertest::Bytes mapFile = scenetest::FileOfObject(&map, GetMetaClassDescription<AgentMap>(), false);
        stage.Write(ActorMapping::kAgentMapFile, std::string(mapFile.begin(), mapFile.end()));
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    StartActing(String(ActorMapping::kAgentMapFile));
    const struct {
        const char* mpText;  // 20 characters, from 1 s for 2 s
        std::vector<std::string> mIdle, mBody;  // "time value" keys
    } cases[] = {
        {"{body-slouch} Bread.", {}, {"1.000 slouch"}},
        {"{BODY-slouch} {happy}", {"2.333 happy"}, {"1.000 slouch"}},
        {"{body-slouch} Bread. {stop body-slouch}", {}, {"1.000 slouch", "2.077 "}},
        {"{body-slouch} Bread. {stop act}", {}, {"1.000 slouch", "2.355 "}},
        {"{excited} Bread.", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        Chore chore;
        const int32_t agent = chore.FindOrAddAgent(String("GRETA"));
        DlgConversation::PlaceLineActing(&chore, agent, String(c.mpText), String("GRETA"), 1.0f, 2.0f);
        std::vector<std::string> idle, body;
        const ChoreAgent* greta = chore.GetAgent(agent);
        char row[64];
        for (int32_t r = 0; r < greta->GetNumResources(); ++r) {
            const ChoreResource* track = chore.GetResource(greta->GetResourceIndex(r));
            if (!track->mbIsAgentResource) continue;
            for (auto [key, out] : {std::pair{"Style Idle", &idle}, std::pair{"Style Idle2", &body}})
                if (auto* keys = static_cast<KeyframedValue<String>*>(
                        track->mControlAnimation.FindValue(Symbol(key))))
                    for (int32_t k = 0; k < keys->GetNumKeys(); ++k) {
                        std::snprintf(row, sizeof row, "%.3f %s", keys->mSamples[k].mTime,
                                      keys->mSamples[k].mValue.c_str());
                        out->push_back(row);
                    }
        }
        EXPECT_EQ(idle, c.mIdle);
        EXPECT_EQ(body, c.mBody);
    }
#endif
}

// A line's look commands, as the dialog graph's line chores place them:
// "{look at GUIDE}" gives its actor's chore agent a look-at of its own (kept
// in the chore) that turns it towards the agent the actor plays, at that
// agent's "LookHere" node, from the command's place to the line's end,
// fading in and out; "{stop look}" ends the actor's look where it stands; a
// look another actor is told ("{GUIDE look at HERO}") is that actor's.
TEST_F(LegacyDemoActing, ALinesLookCommandTurnsItsActorTowardsTheTargetFromItsPlaceToTheLinesEnd) {
    {
        AgentMap map;
        BuildAgentMap(map);
        Stage(ActorMapping::kAgentMapFile, &map, GetMetaClassDescription<AgentMap>());
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    StartActing(String(ActorMapping::kAgentMapFile));
    struct Look {
        std::string mActor, mTarget;
        float mStart, mEnd;
    };
    const struct {
        const char* mpText;  // a line from 1 s to 3 s
        std::vector<Look> mLooks;
    } cases[] = {
        {"{look at GUIDE} Yes.", {{"HERO", "Guide", 1.0f, 3.0f}}},
        {"{look at cam} Smile!", {{"HERO", "cam", 1.0f, 3.0f}}},
        // 32 characters: looking on at the fifth, away again at the 21st.
        {"Well {look at guide} {stop look}", {{"HERO", "Guide", 1.3125f, 2.3125f}}},
        {"{stop look at GUIDE}", {}},
        {"{GUIDE look at HERO}", {{"GUIDE", "Hero", 1.0f, 3.0f}}},
        {"{happy} {pause 1}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        Chore chore;
        chore.mName = "line";
        const int32_t hero = chore.FindOrAddAgent(String("HERO"));
        DlgConversation::PlaceLineActing(&chore, hero, String(c.mpText), String("HERO"), 1.0f, 2.0f);
        std::vector<Look> looks;
        for (int32_t a = 0; a < chore.GetNumAgents(); ++a) {
            const ChoreAgent* agent = chore.GetAgent(a);
            for (int32_t r = 0; r < agent->GetNumResources(); ++r) {
                ChoreResource* track = chore.GetResource(agent->GetResourceIndex(r));
                if (track->mhObject.GetTypeDescription() != GetMetaClassDescription<Procedural_LookAt>())
                    continue;
                EXPECT_TRUE(track->mbEmbedded) << "the look-at lives in the chore";
                EXPECT_NE(track->mhObject.GetObject(), nullptr);
                PropertySet& keys = track->mResourceProperties;
                const String* target = keys.GetKeyValue<String>(LookAtKeys::kTargetAgent);
                const String* node = keys.GetKeyValue<String>(LookAtKeys::kTargetAgentNode);
                ASSERT_NE(target, nullptr);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(Str(*node), "LookHere") << "the look-at module's target node";
                ASSERT_EQ(track->mBlocks.GetSize(), 1);
                looks.push_back({agent->GetAgentName().c_str(), target->c_str(), track->mBlocks[0].mStartTime,
                                 track->mBlocks[0].mEndTime});
                // The look weighs nothing before its place and after its
                // end, and all of itself between its fades.
                auto* weight = dynamic_cast<KeyframedValue<float>*>(
                    track->mControlAnimation.FindValue(Symbol("contribution")));
                ASSERT_NE(weight, nullptr);
                const float start = track->mBlocks[0].mStartTime, end = track->mBlocks[0].mEndTime;
                const float fade = std::min(0.25f, 0.5f * (end - start));
                for (const auto& [time, expected] : std::vector<std::pair<float, float>>{
                         {start, 0.0f}, {start + fade, 1.0f}, {end - fade, 1.0f}, {end, 0.0f}}) {
                    float value = -1.0f;
                    for (int32_t k = 0; k < weight->GetNumKeys(); ++k)
                        if (std::fabs(weight->mSamples[k].mTime - time) < 1e-4f)
                            value = weight->mSamples[k].mValue;
                    EXPECT_NEAR(value, expected, 1e-5f) << "at " << time;
                }
                EXPECT_EQ(weight->GetNumKeys(), 4);
            }
        }
        ASSERT_EQ(looks.size(), c.mLooks.size());
        for (size_t l = 0; l < looks.size(); ++l) {
            EXPECT_EQ(looks[l].mActor, c.mLooks[l].mActor);
            EXPECT_EQ(looks[l].mTarget, c.mLooks[l].mTarget);
            EXPECT_NEAR(looks[l].mStart, c.mLooks[l].mStart, 1e-4f);
            EXPECT_NEAR(looks[l].mEnd, c.mLooks[l].mEnd, 1e-4f);
        }
    }
#endif
}

// The merchant's acting with accents: "happy" (the default class) smiles on
// the face, softly below intensity 1.2 and widely above it, nods a quarter
// second after its command, shrugs never (no chance) and stomps only above
// intensity 1.5; "sad" nods slowly, spilling half a second past its line,
// from intensity 0.8 (its acting is made for 0.8 to 2). Excited ("happy
// (excited)"), he grins widely, chuckles and laughs slowly; only the laugh
// plays on into another mood.
void AddMerchantAccents(StyleGuide& guide) {
    struct Accent {
        const char* paletteClass;
        const char* group;  // the class's default group when null
        const char* name;
        int32_t track;
        float offset, spill, chance, low;
        bool overrunsMood;
        std::vector<std::pair<const char*, TRange<float>>> resources;
    };
    const Accent accents[] = {
        {"happy", nullptr, "smile", ActingAccentPalette::eTrackFace, 0.0f, 0.0f, 1.0f, 0.0f, false,
         {{"smile_soft.anm", {0.0f, 1.2f}}, {"smile_wide.anm", {1.2f, 2.0f}}}},
        {"happy", nullptr, "nod", ActingAccentPalette::eTrackHead1, 0.25f, 0.0f, 1.0f, 0.0f, false,
         {{"nod.anm", {0.0f, 2.0f}}}},
        {"happy", nullptr, "shrug", ActingAccentPalette::eTrackBody, 0.0f, 0.0f, 0.0f, 0.0f, false,
         {{"nod.anm", {0.0f, 2.0f}}}},
        {"happy", nullptr, "stomp", ActingAccentPalette::eTrackBody, 0.0f, 0.0f, 1.0f, 1.5f, false,
         {{"stomp.anm", {0.0f, 2.0f}}}},
        {"sad", nullptr, "nod", ActingAccentPalette::eTrackBody, 0.0f, 0.5f, 1.0f, 0.8f, false,
         {{"nod_slow.anm", {0.0f, 2.0f}}}},
        {"happy", "excited", "grin", ActingAccentPalette::eTrackFace, 0.0f, 0.0f, 1.0f, 0.0f, false,
         {{"smile_wide.anm", {0.0f, 2.0f}}}},
        {"happy", "excited", "chuckle", ActingAccentPalette::eTrackBody, 0.0f, 0.0f, 1.0f, 0.0f, false,
         {{"nod_slow.anm", {0.0f, 2.0f}}}},
        {"happy", "excited", "laugh", ActingAccentPalette::eTrackBody, 0.0f, 0.0f, 1.0f, 0.0f, true,
         {{"nod_slow.anm", {0.0f, 2.0f}}}},
    };
    guide.FindPaletteClass(String("sad"))->GetPalettes()[0]->mValidIntensityRange = {0.8f, 1.2f};
    for (const Accent& a : accents) {
        ActingPaletteClass* paletteClass = guide.FindPaletteClass(String(a.paletteClass));
        ActingAccentPalette* accent = paletteClass->CreateAccentPalette();
        if (a.group) accent->mGroupMembershipUID = paletteClass->FindPaletteGroupByName(String(a.group))->miUniqueID;
        accent->mMoodOverrunAllowed.mVal = a.overrunsMood ? 1 : 0;
        accent->mName = a.name;
        accent->mTrackID = a.track;
        accent->mStartOffsetRange = {a.offset, a.offset};
        accent->mSpilloutBufPostRange = {a.spill, a.spill};
        accent->mRandomChance = a.chance;
        accent->mValidIntensityRange = {a.low, 2.0f};
        for (const auto& [file, range] : a.resources)
            accent->CreateResource(Symbol(file), GetMetaClassDescription<Animation>())->mValidIntensityRange = range;
    }
}

const char* const kAccentFiles[] = {"smile_soft.anm", "smile_wide.anm", "nod.anm", "stomp.anm", "nod_slow.anm"};

// What a line's acting placed on an agent, in order: the own track's keys
// ("idle @1.000 happy", "intensity @1.000 1.50"), looks ("look 1.000..3.000")
// and accents ("accent nod.anm 1.250..1.750"). An accent's resource plays
// once from its start over its own length, weighing nothing at the ends of
// its span and all of itself between its fades.
std::vector<std::string> ActingOn(Chore& chore, const ChoreAgent* agent) {
    std::vector<std::string> placed;
    char row[128];
    for (int32_t r = 0; r < agent->GetNumResources(); ++r) {
        ChoreResource* track = chore.GetResource(agent->GetResourceIndex(r));
        if (track->mbIsAgentResource) {
            Animation& values = track->mControlAnimation;
            if (auto* idle = dynamic_cast<KeyframedValue<String>*>(values.FindValue(Symbol("Style Idle"))))
                for (int32_t k = 0; k < idle->GetNumKeys(); ++k) {
                    std::snprintf(row, sizeof row, "idle @%.3f %s", idle->mSamples[k].mTime,
                                  idle->mSamples[k].mValue.c_str());
                    placed.push_back(row);
                }
            if (auto* intensity =
                    dynamic_cast<KeyframedValue<float>*>(values.FindValue(DialogActing::kIntensityKey)))
                for (int32_t k = 0; k < intensity->GetNumKeys(); ++k) {
                    EXPECT_EQ(intensity->mSamples[k].mTangentMode, eTangentStepped) << "an intensity steps";
                    std::snprintf(row, sizeof row, "intensity @%.3f %.2f", intensity->mSamples[k].mTime,
                                  intensity->mSamples[k].mValue);
                    placed.push_back(row);
                }
            continue;
        }
        EXPECT_EQ(track->mBlocks.GetSize(), 1);
        if (track->mBlocks.IsEmpty()) continue;
        const float start = track->mBlocks[0].mStartTime, end = track->mBlocks[0].mEndTime;
        if (track->mhObject.GetTypeDescription() == GetMetaClassDescription<Procedural_LookAt>()) {
            std::snprintf(row, sizeof row, "look %.3f..%.3f", start, end);
            placed.push_back(row);
            continue;
        }
        const String* accent = track->mResourceProperties.GetKeyValue<String>(DialogActing::kAccentKey);
        EXPECT_NE(accent, nullptr) << "an accent's track names its palette";
        EXPECT_EQ(track->mhObject.GetTypeDescription(), GetMetaClassDescription<Animation>());
        std::string file = "?";
        for (const char* known : kAccentFiles)
            if (track->mResName == Symbol(known)) file = known;
        std::snprintf(row, sizeof row, "accent %s %.3f..%.3f", file.c_str(), start, end);
        placed.push_back(row);
        auto* time = dynamic_cast<KeyframedValue<float>*>(track->mControlAnimation.FindValue(Symbol("time")));
        auto* weight =
            dynamic_cast<KeyframedValue<float>*>(track->mControlAnimation.FindValue(Symbol("contribution")));
        EXPECT_NE(time, nullptr);
        EXPECT_NE(weight, nullptr);
        if (!time || !weight || time->GetNumKeys() != 2 || weight->GetNumKeys() != 4) {
            ADD_FAILURE() << "an accent keys its time twice and its contribution four times";
            continue;
        }
        EXPECT_NEAR(time->mSamples[0].mTime, start, 1e-5f);
        EXPECT_NEAR(time->mSamples[1].mTime - time->mSamples[0].mTime, track->mResLength, 1e-5f)
            << "one pass over the resource's own length";
        EXPECT_EQ(time->mSamples[1].mValue, 1.0f);
        EXPECT_NEAR(weight->mSamples[0].mTime, start, 1e-5f);
        EXPECT_NEAR(weight->mSamples[3].mTime, end, 1e-5f);
        EXPECT_EQ(weight->mSamples[0].mValue, 0.0f);
        EXPECT_EQ(weight->mSamples[1].mValue, 1.0f);
        EXPECT_EQ(weight->mSamples[2].mValue, 1.0f);
        EXPECT_EQ(weight->mSamples[3].mValue, 0.0f);
    }
    return placed;
}

// Every kind of a line's acting commands, as the dialog graph's line chores
// place them on the speaker's chore agent: a palette class keys the style
// idle, a modified one ("{very happy}") also the intensity; an intensity
// keys the agent's "Acting Intensity" and picks the accents after it; an
// accent plays one resource of its palette, the one valid at that
// intensity, in the class and group the actor acts (else the default
// class), after its start offset, cut by the line's end (and its spill-out),
// a stop or the end of its mood; an acting stop ends what it names of what
// is in force; a stop
// of no channel stops what began last; pauses and accents that do not apply
// place nothing.
TEST_F(LegacyDemoActing, ALinesActingCommandsArePlacedOnItsActorByKind) {
    {
        StyleGuide hero;
        BuildHeroGuide(hero);
        AddMerchantAccents(hero);
        const containertest::Bytes file = scenetest::FileOfObject(&hero, GetMetaClassDescription<StyleGuide>(), false);
        stage.Write("hero.style", std::string(file.begin(), file.end()));
        AgentMap map;
        BuildAgentMap(map);
        Stage(ActorMapping::kAgentMapFile, &map, GetMetaClassDescription<AgentMap>());
    }
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    MountStage();
    StartActing(String(ActorMapping::kAgentMapFile));
    // The accents' animations, each of its length.
    std::vector<HandleBase> animations;
    for (const auto& [file, length] : std::vector<std::pair<const char*, float>>{
             {"smile_soft.anm", 1.0f}, {"smile_wide.anm", 1.0f}, {"nod.anm", 0.5f}, {"stomp.anm", 0.5f},
             {"nod_slow.anm", 4.0f}}) {
        auto* animation = new Animation();
        animation->mLength = length;
        animations.emplace_back();
        ObjCacheMgr::AddCachedObject(animations.back(), ResourceAddress(String(file)), animation,
                                     GetMetaClassDescription<Animation>());
        ASSERT_NE(animations.back().GetObject(), nullptr);
    }
    const struct {
        const char* mpText;  // a line from 1 s to 3 s
        std::vector<std::string> mPlaced;
        // The idles the actor's own track keys before the line is placed
        // (as an earlier line would): his mood where the line plays.
        std::vector<std::pair<float, const char*>> mActing = {};
    } cases[] = {
        // Intensities: the accent after one takes the resource valid there,
        // cut by the line's end; it steps back to 1 as the line ends.
        {"{Intensity_1.5} Bread! {FaceAccent_smile}",
         {"intensity @1.000 1.50", "intensity @3.000 1.00", "accent smile_wide.anm 2.122..3.000"}},
        {"{FaceAccent_smile} Bread.", {"accent smile_soft.anm 1.000..2.000"}},
        {"{Intensity_1.8} {BodyAccent_stomp}",
         {"intensity @1.000 1.80", "intensity @3.000 1.00", "accent stomp.anm 1.941..2.441"}},
        {"{BodyAccent_stomp} Bread.", {}},
        {"{Intensity} {Intensity_x} Bread.", {}},
        // Accents: the start offset, the class acted, the spill-out; a face
        // word names no body accent; no chance, no accent.
        {"{BodyAccent_nod} Bread.", {"accent nod.anm 1.250..1.750"}},
        {"{sad} {BodyAccent_nod}", {"idle @1.000 sad", "accent nod_slow.anm 1.545..3.500"}},
        {"{BodyAccent_smile} Bread.", {}},
        {"{BodyAccent_shrug} Bread.", {}},
        // Stops.
        {"{happy} Bread. {stop}", {"idle @1.000 happy", "idle @2.429 "}},
        {"{sad} Bread. {stop gloomy}", {"idle @1.000 sad", "idle @2.000 "}},
        {"{happy} Bread. {stop sad}", {"idle @1.000 happy"}},
        {"{Intensity_1.5} Bread. {stop act}",
         {"intensity @1.000 1.50", "intensity @2.394 1.00", "intensity @3.000 1.00"}},
        {"{Intensity_1.5} {FaceAccent_smile} {stop FaceAccent_smile}",
         {"intensity @1.000 1.50", "intensity @3.000 1.00", "accent smile_wide.anm 1.552..2.207"}},
        {"{look at cam} {happy} Bread. {stop}", {"look 1.000..3.000", "idle @1.800 happy", "idle @2.657 "}},
        {"{happy} {look at cam} Bread. {stop}", {"idle @1.000 happy", "look 1.457..2.657"}},
        {"{pause 1} Bread. {stop}", {}},
        // Modifiers: a milder or stronger way of the class, at the intensity
        // in force scaled, within what the class's acting is made for, never
        // against the word; the accents after it choose by it; stopping the
        // class ends its intensity too.
        {"{slightly happy} {FaceAccent_smile}",
         {"idle @1.000 happy", "intensity @1.000 0.50", "intensity @3.000 1.00",
          "accent smile_soft.anm 1.971..2.971"}},
        {"{very happy} {BodyAccent_stomp}",
         {"idle @1.000 happy", "intensity @1.000 1.50", "intensity @3.000 1.00", "accent stomp.anm 1.839..2.339"}},
        {"{Intensity_1.8} {very happy}",
         {"idle @2.143 happy", "intensity @1.000 1.80", "intensity @2.143 2.00", "intensity @3.000 1.00",
          "intensity @3.000 1.00"}},
        {"{slightly sad}", {"idle @1.000 sad", "intensity @1.000 0.80", "intensity @3.000 1.00"}},
        {"{Intensity_0.4} {slightly sad}",
         {"idle @2.067 sad", "intensity @1.000 0.40", "intensity @2.067 0.40", "intensity @3.000 1.00",
          "intensity @3.000 1.00"}},
        {"{very happy} Bread. {stop happy}",
         {"idle @1.000 happy", "idle @2.250 ", "intensity @1.000 1.50", "intensity @2.250 1.00",
          "intensity @3.000 1.00"}},
        // Moods: an accent plays in the group its class plays ("happy
        // (excited)" names one, "happy" plays its default group), and ends
        // where the mood does unless it may overrun it.
        {"{happy} {FaceAccent_grin}", {"idle @1.000 happy"}},
        {"{FaceAccent_grin} Bread.", {"idle @0.000 happy (excited)", "accent smile_wide.anm 1.000..2.000"},
         {{0.0f, "happy (excited)"}}},
        {"{FaceAccent_smile} Bread.", {"idle @0.000 happy (excited)"}, {{0.0f, "happy (excited)"}}},
        {"{BodyAccent_chuckle} Bread.",
         {"idle @0.000 happy (excited)", "idle @2.000 sad", "accent nod_slow.anm 1.000..2.000"},
         {{0.0f, "happy (excited)"}, {2.0f, "sad"}}},
        {"{BodyAccent_laugh} Bread.",
         {"idle @0.000 happy (excited)", "idle @2.000 sad", "accent nod_slow.anm 1.000..3.000"},
         {{0.0f, "happy (excited)"}, {2.0f, "sad"}}},
        {"{BodyAccent_chuckle} Bread. {sad}",
         {"idle @0.000 happy (excited)", "idle @2.697 sad", "accent nod_slow.anm 1.000..2.697"},
         {{0.0f, "happy (excited)"}}},
        {"{BodyAccent_laugh} Bread. {sad}",
         {"idle @0.000 happy (excited)", "idle @2.677 sad", "accent nod_slow.anm 1.000..3.000"},
         {{0.0f, "happy (excited)"}}},
        {"{sad} {BodyAccent_nod} Bread. {happy}",
         {"idle @1.000 sad", "idle @2.622 happy", "accent nod_slow.anm 1.324..2.622"}},
        {"{sad} {BodyAccent_nod} Bread. {gloomy}",
         {"idle @1.000 sad", "idle @2.579 sad", "accent nod_slow.anm 1.316..3.500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        Chore chore;
        chore.mName = "line";
        const int32_t agent = chore.FindOrAddAgent(String("GRETA"));
        if (!c.mActing.empty()) {
            const int32_t own = chore.AddResource(Symbol("GRETA"), nullptr, Chore::eAdd_AgentResource, HandleBase());
            ASSERT_GE(own, 0);
            chore.GetAgent(agent)->AddResourceIndex(own);
            auto* idle = new KeyframedValue<String>;
            idle->mName = Symbol("Style Idle");
            idle->SetType(5);
            AnimationValueInterfaceBase* added = idle;
            chore.GetResource(own)->mControlAnimation.AddValue(&added);
            ASSERT_EQ(added, nullptr);
            for (const auto& [time, value] : c.mActing)
                idle->AddKey(time, String(value), 0);
        }
        DlgConversation::PlaceLineActing(&chore, agent, String(c.mpText), String("GRETA"), 1.0f, 2.0f);
        EXPECT_EQ(ActingOn(chore, chore.GetAgent(agent)), c.mPlaced);
        EXPECT_EQ(chore.GetNumAgents(), 1);
    }
    for (HandleBase& animation : animations)
        animation.Clear();
#endif
}

}  // namespace legacydemo_test

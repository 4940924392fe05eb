// The dialog text the text objects show: the first text node at or below the
// named node, its line in the current language database; every failure
// leaves the output alone and answers false. An overlay text reads the
// named node itself.
#include <gtest/gtest.h>

#include <initializer_list>

#include "dialog/dlgtest.h"
#include "dialog/legacydlgtest.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/engine/dlgtextsources.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/dialog/legacy/dialogelements.h"
#include "gameengine/render/text/rendertext.h"

using namespace dlgtest;

namespace dlgtextsources_test {

// One line "Hello there" in a database of its own; its id.
uint32_t OneLine(LanguageDB& db) {
    db.miUniqueID = 1;
    db.mProjectID = 1;
    const uint32_t id = LanguageDB::MakeResourceID(1, 1, 7);
    LanguageRes& line = db.mLanguageResources[id];
    line.mID = id;
    line.mResName = Symbol("line_7.lang");
    LanguageResLocal local;
    local.mText = String("Hello there");
    local.mLocalInfo = LocalizeInfo(1);
    line.mLocalData.PushBack(local);
    db.AddToMRUList();
    return id;
}

// A case of a text source: the resource and the name asked for, whether it
// answers and the text it leaves in a string that held "unchanged".
struct SourceCase {
    const char* what;
    HandleBase resource;
    const char* name;
    bool answers;
    const char* text;
};
void ExpectAnswers(bool (*find)(const HandleBase&, const String&, String*), std::initializer_list<SourceCase> cases) {
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        String out("unchanged");
        EXPECT_EQ(find(c.resource, String(c.name), &out), c.answers);
        EXPECT_EQ(std::string(out.c_str()), c.text);
    }
}

}  // namespace dlgtextsources_test

using namespace dlgtextsources_test;

TEST_F(DlgTest, TheNodeTextIsTheFirstTextNodeDownstreamInTheLanguageDatabase) {
    LanguageDB db;
    const uint32_t id = OneLine(db);
    Graph graph;
    auto* start = graph.Add<DlgNodeText>("start");
    auto* later = graph.Add<DlgNodeText>("later");
    start->mLangResProxy = LanguageResProxy(id);
    later->mLangResProxy = LanguageResProxy(id + 1);  // in no database
    graph.Chain({start, later});
    ExpectAnswers(&DlgTextSources::FindNodeText,
                  {{"the named text node", graph.handle, "start", true, "Hello there"},
                   {"a line in no database", graph.handle, "later", false, "unchanged"},
                   {"no such node", graph.handle, "missing", false, "unchanged"},
                   {"no node name", graph.handle, "", false, "unchanged"},
                   {"no dialog", HandleBase(), "start", false, "unchanged"}});
}

// The text object shows the node's line without its director's comments; the
// markup layout of the newer text object takes the line as it stands.
TEST_F(DlgTest, TheTextObjectShowsTheNodesLineWithoutDirectorsComments) {
    LanguageDB db;
    const uint32_t id = OneLine(db);
    db.mLanguageResources[id].mLocalData[0].mText = String("Hello [waves] there");
    Graph graph;
    graph.Add<DlgNodeText>("start")->mLangResProxy = LanguageResProxy(id);
    String line;
    ASSERT_TRUE(DlgTextSources::FindNodeText(graph.handle, String("start"), &line));
    EXPECT_EQ(std::string(line.c_str()), "Hello [waves] there");

    DlgTextSources::Register();
    RenderObject_Text text{Ptr<Scene>()};
    text.mTextValue = String("plain");
    text.SetDlgFile(graph.handle);
    text.SetDlgNodeName(String("start"));
    EXPECT_EQ(std::string(text.GetDisplayText().c_str()), "Hello there");
    RenderObject_Text::SetDialogSources(TextDialogSources());
}

TEST_F(DlgTest, AnyNodeLeadsToTheTextNodeAfterIt) {
    LanguageDB db;
    const uint32_t id = OneLine(db);
    Graph graph;
    auto* gate = graph.Add<ProbeNode>("gate");
    auto* text = graph.Add<DlgNodeText>("text");
    text->mLangResProxy = LanguageResProxy(id);
    graph.Chain({gate, text});
    String out;
    ASSERT_TRUE(DlgTextSources::FindNodeText(graph.handle, String("gate"), &out));
    EXPECT_EQ(std::string(out.c_str()), "Hello there");
}

TEST_F(DlgTest, WithoutTheDialogManagerNoTextIsFound) {
    LanguageDB db;
    const uint32_t id = OneLine(db);
    Graph graph;
    graph.Add<DlgNodeText>("start")->mLangResProxy = LanguageResProxy(id);
    DlgManager::Destroy();
    String out("unchanged");
    EXPECT_FALSE(DlgTextSources::FindNodeText(graph.handle, String("start"), &out));
    EXPECT_EQ(std::string(out.c_str()), "unchanged");
    DlgManager::Create();
    manager = DlgManager::GetManager();
}

// An overlay text reads the named node itself: a text node's line, nothing
// for a node of another kind (no search downstream) or a node not there.
TEST_F(DlgTest, AnOverlaysNodeTextIsTheNamedTextNodesLineOnly) {
    LanguageDB db;
    const uint32_t id = OneLine(db);
    Graph graph;
    auto* gate = graph.Add<ProbeNode>("gate");
    auto* text = graph.Add<DlgNodeText>("text");
    text->mLangResProxy = LanguageResProxy(int32_t(id));
    graph.Chain({gate, text});
    const struct {
        const char* what;
        const char* node;
        bool found;
        const char* text;
    } cases[] = {
        {"the text node", "text", true, "Hello there"},
        {"a node of another kind", "gate", false, "unchanged"},
        {"no such node", "missing", false, "unchanged"},
        {"no node name", "", false, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        String out("unchanged");
        EXPECT_EQ(DlgTextSources::FindTextNodeText(graph.handle, *c.node ? Symbol(c.node) : Symbol(), &out),
                  c.found);
        EXPECT_EQ(std::string(out.c_str()), c.text);
    }
    String out("unchanged");
    EXPECT_FALSE(DlgTextSources::FindTextNodeText(HandleBase(), Symbol("text"), &out)) << "no dialog";
}

// The older dialog resource's source of the text render object: a resource
// that loads answers for its text element (its line in the current language
// database, director's comments removed) or with no text when it has none.
TEST_F(LegacyDlgTest, TheTextObjectShowsTheTextElementOfItsOlderDialogResource) {
    UseLines({{7, "", "Open [smiles] the gate"}});
    DialogResource* resource = Cached("signs.dlg");
    resource->AddText()->mName = "gate sign";
    resource->FindTextByName(String("gate sign"))->GetLangResProxy().mLangID = 7;
    const HandleBase handle = cached.back();
    ExpectAnswers(&DlgTextSources::FindLegacyText,
                  {{"the named element", handle, "Gate Sign", true, "Open the gate"},
                   {"no such element", handle, "door sign", true, ""},
                   {"no resource", HandleBase(), "gate sign", false, "unchanged"}});

    DlgTextSources::Register();
    RenderObject_Text text{Ptr<Scene>()};
    text.mTextValue = String("plain");
    text.SetDialogFile(handle);
    text.SetDialogTextName(String("gate sign"));
    EXPECT_EQ(std::string(text.GetDisplayText().c_str()), "Open the gate");
    // An element the resource lacks shows the plain text.
    text.SetDialogTextName(String("door sign"));
    EXPECT_EQ(std::string(text.GetDisplayText().c_str()), "plain");
    RenderObject_Text::SetDialogSources(TextDialogSources());
}

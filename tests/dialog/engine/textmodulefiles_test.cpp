// The text modules' default files as the engine writes them, with the
// dialog area's handle keys merged in: every key of "module_text2.prop" and
// "module_text.prop" with its type and default (a table of the modules'
// rows), an existing file keeping its values and gaining the keys it lacks,
// and an alignment stored by its value name reading back as its value.
#include <functional>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/engine/dlgtextsources.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/text/font.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "scene/scenetest.h"

namespace textmodulefiles_test {

// One key: its name (or, for the keys known by value, its Symbol) and its
// default, set into the expected set.
struct Row {
    // Null for a key known only by its Symbol; ExpectRows then uses mSymbol, which is 0 in the
    // rows that have a name.
    const char* mKey;
    uint64_t mSymbol;
    // Hides the value's type, so that rows of different types fit in one vector. The setter stores
    // the value under the key it is passed.
    std::function<void(PropertySet&, Symbol)> mpSet;
};

// The type deduced from the argument becomes the expected type of the key, so the literals matter:
// 1.0f expects a float and int32_t(0) an integer. Writing 1.0 would expect a double and fail the
// type check.
template <class T>
Row Key(const char* key, T value) {
    return {key, 0, [value](PropertySet& s, Symbol k) { s.SetKeyValue(k, value); }};
}
// The same for a key with no readable name here. The null name is what makes ExpectRows fall back
// on the Symbol.
template <class T>
Row KeyOf(uint64_t symbol, T value) {
    return {nullptr, symbol, [value](PropertySet& s, Symbol k) { s.SetKeyValue(k, value); }};
}

const Color kWhite{1, 1, 1, 1};
const Color kBlack{0, 0, 0, 1};
// Written as byte channels over 255, which comes to about 0.275, 0.447 and 0.843, opaque.
const Color kBox{70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f};

// The table's length is also the expected number of keys, so a default added to or removed from
// the module needs the same change here. Each key may appear only once, or the count would no
// longer match.
std::vector<Row> Text2Rows() {
    return {
        Key("Text Color", kWhite),
        Key("Text Image Color", kWhite),
        Key("Text Font", Handle<Font>()),
        Key("Text Glyph Scale", 1.0f),
        Key("Text Image Scale", 1.0f),
        Key("Text Scale", 1.0f),
        Key("Text Scale Non-Proportional", Vector3(1, 1, 1)),
        Key("Text Kerning", 1.0f),
        Key("Text Leading", 1.0f),
        Key("Text Skew", 0.0f),
        Key("Text String", String()),
        Key("Text Background", false),
        Key("Text Confine", false),
        Key("Text Align to Selectable", true),
        Key("Text Alignment Horizontal", EnumHTextAlignmentType(1)),
        Key("Text Alignment Vertical", EnumVTextAlignmentType(2)),
        Key("Text Orientation", EnumTextOrientationType(0)),
        Key("Text Shadow Color", kBlack),
        Key("Text Shadow Height", 0.0f),
        Key("Text Background Color", kBox),
        Key("Text Width", 0.0f),
        Key("Text Min Width", 0.0f),
        Key("Text Min Height", 0.0f),
        Key("Text Extrude X", 2.0f),
        Key("Text Extrude Y", 2.0f),
        Key("Text Offset", Vector3(0, 0, 0)),
        Key("Text Playback Speed", 1.0f),
        Key("Text Percent To Display", 1.0f),
        Key("Text Max Lines To Display", int32_t(0)),
        Key("Text Render Layer", int32_t(0)),
        Key("Text Dialog 2.0 File", Handle<Dlg>()),
        Key("Text Dialog 2.0 Node Name", String()),
        Key("Text Key Agent Name", String()),
        Key("Text Key Name", String()),
        Key("Text Key Format String", String()),
        Key("Text Reference Screen Size", Vector2(800, 600)),
        Key("Text Alpha Multiply", 1.0f),
        Key("Text Background Alpha Multiply", 1.0f),
        Key("Text Distance Field Smoothness", 0.0f),
        Key("Text Pixels Per World Unit", 100.0f),
        Key("Text Depth Test", false),
        Key("Text Double Sided", true),
        Key("Text Inherit Mesh Scales", false),
        Key("Text Render After Post-Effects", false),
        Key("Text Right To Left", false),
        Key("Text Render Mask Test", EnumRenderMaskTest(1)),
        Key("Text Shrink To Fit", false),
        Key("Text Shrink To Fit Minimum Scale", 0.1f),
        Key("Text Camera Facing", false),
        Key("Text Screen Space Offset", Vector2(0, 0)),
        KeyOf(kText2KeyFitToWidth, false),
        KeyOf(kText2KeyFitToText, false),
        KeyOf(kText2KeyExtrudeExtraA, Vector2(0, 0)),
        KeyOf(kText2KeyExtrudeExtraB, Vector2(0, 0)),
    };
}

// Not a subset of the other table, and shared names can differ in default: horizontal alignment is
// 2 here and 1 there, vertical 0 against 2, shadow height 1 against 0, playback speed 5 against 1.
// The non-proportional scale has its words in another order. Copying rows between the tables
// therefore needs care.
std::vector<Row> TextRows() {
    return {
        Key("Text Color", kWhite),
        Key("Text Font", Handle<Font>()),
        Key("Text Scale", 1.0f),
        Key("Non-Proportional Text Scale", Vector3(1, 1, 1)),
        Key("Text Kerning", 1.0f),
        Key("Text Leading", 1.0f),
        Key("Text Skew", 0.0f),
        Key("Text String", String()),
        Key("Text Background", false),
        Key("Text Confine", false),
        Key("Text Alignment Horizontal", EnumHTextAlignmentType(2)),
        Key("Text Alignment Vertical", EnumVTextAlignmentType(0)),
        Key("Text Shadow Color", kBlack),
        Key("Text Shadow Height", 1.0f),
        Key("Text Background Color", kBox),
        Key("Text Width", 0.0f),
        Key("Text Min Width", 0.0f),
        Key("Text Min Height", 0.0f),
        Key("Text Extrude X", 2.0f),
        Key("Text Extrude Y", 2.0f),
        Key("Text Offset", Vector3(0, 0, 0)),
        Key("Text Playback Speed", 5.0f),
        Key("Text Percent To Display", 1.0f),
        Key("Text Max Lines To Display", int32_t(0)),
        Key("Text Render Layer", int32_t(0)),
        Key("Text Dialog File", Handle<DialogResource>()),
        Key("Text Dialog Text Resource", String()),
        Key("Text Dialog 2.0 File", Handle<Dlg>()),
        Key("Text Dialog 2.0 Node Name", String()),
        Key("Text Key Agent Name", String()),
        Key("Text Key Name", String()),
        Key("Text Key Format String", String()),
        Key("Text Reference Screen Size", Vector2(800, 600)),
        Key("Text World Space Z", false),
        Key("Text Alpha Multiply", 1.0f),
        Key("Text Background Alpha Multiply", 1.0f),
    };
}

// Reads both values through the type found in the first set, so the caller must already know that
// the key exists in both with the same type. ExpectRows checks this first.
bool SameValue(PropertySet& a, PropertySet& b, Symbol key) {
    MetaClassDescription* type = a.GetKeyType(key);
    // Starts as unequal, so an operation that never fills in the answer counts as a mismatch.
    EquivalenceRequest request{false, b.GetKeyValuePtr(key)};
    Meta::PerformOperation(a.GetKeyValuePtr(key), type, nullptr, MetaOperation_Equivalence, &request);
    return request.mbEqual;
}

// Gives each test a directory location over its own temporary folder, so the files written by one
// test are not there for the next.
class TextModuleFiles : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        location = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<TextModules>/"),
                                                                     folder.Folder(), false);
        ASSERT_TRUE(location);
    }
    void TearDown() override {
        // The location is released before the scene is torn down and while the folder member still
        // exists.
        location.Clear();
        SceneTest::TearDown();
    }

    // A failed read is reported but still returns a set, so the caller carries on with whatever
    // was read, possibly nothing.
    PropertySet Read(const char* file) {
        PropertySet set;
        EXPECT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol(file), set)) << file;
        return set;
    }
    // Every row's key, of its type and default, and no key besides.
    void ExpectRows(const char* file, const std::vector<Row>& rows) {
        SCOPED_TRACE(file);
        PropertySet written = Read(file);
        PropertySet expected;
        for (const Row& row : rows) {
            const Symbol key = row.mKey ? Symbol(row.mKey) : Symbol(row.mSymbol);
            SCOPED_TRACE(row.mKey ? row.mKey : "a key known by its Symbol");
            // Setting the default into the expected set also gives that set the key's type, which
            // the check below compares with the file's.
            row.mpSet(expected, key);
            // An ASSERT, since the type and value checks below need the key. It leaves this
            // function at the first missing key, and the test then goes on with its next call.
            ASSERT_TRUE(written.ExistKey(key, false));
            ASSERT_EQ(written.GetKeyType(key), expected.GetKeyType(key));
            EXPECT_TRUE(SameValue(written, expected, key));
        }
        // Every row has been found by now, so an equal count leaves no room for a key outside the
        // table.
        EXPECT_EQ(written.GetNumKeys(false), int32_t(rows.size()));
    }

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
};

TEST_F(TextModuleFiles, BothDefaultFilesHoldEveryKeyWithItsTypeAndDefault) {
    // Both files go to the same location and are checked only after both are written, so a writer
    // that disturbed the other's file would be caught.
    DlgTextSources::WriteTextModuleFile(location.get());
    DlgTextSources::WriteText2ModuleFile(location.get());
    ExpectRows("module_text.prop", TextRows());
    ExpectRows("module_text2.prop", Text2Rows());
}

TEST_F(TextModuleFiles, AnExistingFileKeepsItsValuesAndGainsTheKeysItLacks) {
    PropertySet existing;
    // Differs from the default of 2, so the check below can tell a kept value from one that was
    // overwritten.
    existing.SetKeyValue(Symbol("Text Extrude X"), 5.0f);
    EnumVTextAlignmentType bottom;
    String name("Bottom");
    // The value is obtained from its name and not from a number. "Bottom" must come out as 3,
    // while the default is 2, so this key too shows whether the file's value survived.
    ASSERT_EQ(Meta::PerformOperation(&bottom, GetMetaClassDescription<EnumVTextAlignmentType>(), nullptr,
                                     MetaOperation_FromString, &name),
              eMetaOp_Succeed);
    existing.SetKeyValue(Symbol("Text Alignment Vertical"), bottom);
    ASSERT_TRUE(PropertyFiles::WriteSet(location.get(), "module_text2.prop", existing));
    // The file has just been added to the folder, so the directories are refreshed before the
    // writer looks for it.
    ResourceDirectory::RefreshAll();

    DlgTextSources::WriteText2ModuleFile(location.get());
    PropertySet merged = Read("module_text2.prop");
    EXPECT_EQ(*merged.GetKeyValue<float>(Symbol("Text Extrude X")), 5.0f);
    const EnumVTextAlignmentType* vertical =
        merged.GetKeyValue<EnumVTextAlignmentType>(Symbol("Text Alignment Vertical"));
    // An ASSERT because the pointer is dereferenced on the next line.
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->mVal, 3) << "\"Bottom\"";
    EXPECT_EQ(*merged.GetKeyValue<float>(Symbol("Text Extrude Y")), 2.0f)
        << "a key it lacked, with its default";
    EXPECT_TRUE(merged.ExistKey(Symbol("Text Dialog 2.0 File"), false));
    // Both keys of the existing file are also in the table, so merging must give exactly the
    // table's count, with nothing doubled or dropped.
    EXPECT_EQ(merged.GetNumKeys(false), int32_t(Text2Rows().size()));
}

}  // namespace textmodulefiles_test

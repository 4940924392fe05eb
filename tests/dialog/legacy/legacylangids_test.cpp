// The language ids of legacy dialog resources: gathering and counting them
// over one resource and over every "dlg" file, renumbering, detaching the
// proxies, marking records shared and the line report; the language
// register and the language lookup map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/languageregister.h"
#include "dialog/legacydlgtest.h"
#include "stream/resourcetest.h"

using legacydlgtest::ReadInto;
using legacydlgtest::Stored;

namespace legacylangids_test {
namespace {

std::string Str(const String& s) { return s.c_str(); }

// A named constant gives the case table of the default files an address to point at, so that a
// stored false differs from null, which means the key is not stored at all.
const bool kFalse = false;

// Sorting a copy makes a comparison independent of the order of gathering. Duplicates are kept, so
// an id gathered twice still fails the comparison with a list that names it once.
std::vector<int32_t> Sorted(const DArray<int32_t>& ids) {
    std::vector<int32_t> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A resource of one dialog (item display text 30, an exchange with lines 10
// and 20) and a solo item (line 10 again, line 99 outside the database), and
// a text (40).
class LegacyLangIDs : public LegacyDlgTest {
protected:
    // The lines are put in the database before the resource is filled. The name given to the
    // cached resource comes back in the second column of the line report.
    void SetUp() override {
        LegacyDlgTest::SetUp();
        // Id 99 is left out on purpose: one line of the resource uses it, which gives the tests a
        // proxy whose id has no record.
        UseLines({{10, "BOB", "ten"}, {20, "ANN", "twenty"}, {30, "", "thirty"}, {40, "", "forty"}});
        resource = Cached("legacy_ids.dlg");
        Fill(*resource);
    }

    static void Fill(DialogResource& resource) {
        DialogItem* item = resource.AddDialog()->GetStartBranch()->AddItem();
        item->mDispTextProxy.mLangID = 30;
        DialogExchange* exchange = item->AddExchange();
        exchange->AddLine()->mLangResProxy.mLangID = 10;
        exchange->AddLine()->mLangResProxy.mLangID = 20;
        DialogExchange* solo = resource.AddSoloItem()->AddExchange();
        solo->AddLine()->mLangResProxy.mLangID = 10;
        solo->AddLine()->mLangResProxy.mLangID = 99;
        resource.AddText()->mLangResProxy.mLangID = 40;
    }

    DialogResource* resource = nullptr;
};

// Id 10 is held by two lines but gathered once, while its count is 2. Id 99 is neither gathered
// nor counted, since the database has no record for it.
TEST_F(LegacyLangIDs, IdsAreGatheredOnceAndCountedPerUseWhenTheDatabaseHoldsThem) {
    DArray<int32_t> ids;
    resource->CollectLangIDs(ids, false);
    EXPECT_EQ(Sorted(ids), std::vector<int32_t>({10, 20, 30, 40}));
    DArray<int32_t> withoutTexts;
    // With true, the display text of the item (30) is left out as well as the text (40), so just
    // the ids of lines remain.
    resource->CollectLangIDs(withoutTexts, true);
    EXPECT_EQ(Sorted(withoutTexts), std::vector<int32_t>({10, 20}));

    LangIDCounts counts;
    resource->CountLangIDs(counts);
    EXPECT_EQ(counts, LangIDCounts({{10, 2}, {20, 1}, {30, 1}, {40, 1}}));
    EXPECT_EQ(resource->GetLangIDUseCount(10), 2);
    EXPECT_EQ(resource->GetLangIDUseCount(99), 0);
    EXPECT_EQ(resource->CountLangIDUsesInLines(10), 2);
    EXPECT_EQ(resource->CountLangIDUsesInItems(30), 1);
    EXPECT_EQ(resource->CountLangIDUsesInTexts(40), 1);
    // A line with id 10 sits below the dialog, yet the count for dialogs stays 0: uses in lines
    // are not charged to the dialog that holds them.
    EXPECT_EQ(resource->CountLangIDUsesInDialogs(10), 0);
}

TEST_F(LegacyLangIDs, RemappingRewritesEveryProxyOfTheOldIdOnly) {
    // Comparing the stored bytes covers the whole resource, so a change in a field no other check
    // reads would show too.
    const containertest::Bytes before = Stored(*resource);
    resource->RemapLangID(77, 78);
    EXPECT_TRUE(Stored(*resource) == before) << "an id no proxy holds changes nothing";
    resource->RemapLangID(10, 11);
    EXPECT_EQ(resource->GetResLine(1)->mLangResProxy.mLangID, 11);
    EXPECT_EQ(resource->GetResLine(3)->mLangResProxy.mLangID, 11);
    EXPECT_EQ(resource->GetResLine(2)->mLangResProxy.mLangID, 20);
    resource->RemapLangID(30, 31);
    EXPECT_EQ(resource->GetResItem(1)->mDispTextProxy.mLangID, 31);
}

// Before detaching, the texts are found through the ids. Afterwards no id is gathered, so the
// texts read below must come from the proxies themselves.
TEST_F(LegacyLangIDs, DetachedProxiesKeepTheirTextsButNameNoRecord) {
    resource->DetachLangResProxies();
    DArray<int32_t> ids;
    resource->CollectLangIDs(ids, false);
    EXPECT_EQ(ids.GetSize(), 0);
    EXPECT_EQ(Str(resource->GetResLine(1)->mLangResProxy.GetText(false)), "ten");
    EXPECT_EQ(Str(resource->GetText(0)->mLangResProxy.GetText(false)), "forty");
    EXPECT_EQ(Str(resource->GetResItem(1)->GetName(false)), "thirty");
    // There is no record to take a text from, so this proxy keeps its id. The gathering above
    // still came out empty because it skips ids the database does not hold.
    EXPECT_EQ(resource->GetResLine(4)->mLangResProxy.mLangID, 99) << "an id outside the database stays";
}

TEST_F(LegacyLangIDs, MarkingSharedNeedsTheCurrentDatabase) {
    EXPECT_TRUE(resource->MarkLanguageResourcesShared());
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->FindResource(20)->mShared);
    EXPECT_TRUE(database->FindResource(40)->mShared);

    // Without a current database the call must report false and leave the resource as it was. The
    // pointer fetched above is not used past this point.
    LanguageDatabase::ReleaseCurrent();
    const containertest::Bytes before = Stored(*resource);
    EXPECT_FALSE(resource->MarkLanguageResourcesShared());
    EXPECT_TRUE(Stored(*resource) == before);
}

TEST_F(LegacyLangIDs, TheLineReportNumbersTheRowsItKeepsByTens) {
    DCArray<String> rows;
    resource->BuildLineReport(rows, nullptr);
    ASSERT_EQ(rows.GetSize(), 4);
    EXPECT_EQ(Str(rows[0]), "10\tlegacy_ids.dlg\tBOB\tten\t000010\tfalse");
    EXPECT_EQ(Str(rows[1]), "20\tlegacy_ids.dlg\tANN\ttwenty\t000020\tfalse");
    EXPECT_EQ(Str(rows[2]), "10\tlegacy_ids.dlg\tBOB\tten\t000030\tfalse");
    EXPECT_EQ(Str(rows[3]), "99\tlegacy_ids.dlg\t\t\t000040\tfalse");

    // The change is made on a copy of the current hooks and set back whole, so the other hooks
    // stay as they were.
    LegacyDialogHooks hooks = LegacyDialogServices::GetHooks();
    hooks.mpIsKnownSpeaker = [](const String& speaker) { return speaker == String("BOB"); };
    LegacyDialogServices::SetHooks(hooks);
    DialogLine::ReportOptions known;
    known.mbKnownSpeakersOnly = true;
    DCArray<String> knownRows;
    resource->BuildLineReport(knownRows, &known);
    ASSERT_EQ(knownRows.GetSize(), 2);
    EXPECT_EQ(Str(knownRows[0]), "10\tlegacy_ids.dlg\tBOB\tten\t000010\tfalse");
    // This is the third line of the resource, numbered 000030 in the full report. With ANN's row
    // filtered out it becomes the second row and gets 000020, so numbers are given after
    // filtering.
    EXPECT_EQ(Str(knownRows[1]), "10\tlegacy_ids.dlg\tBOB\tten\t000020\tfalse") << "no number is skipped";
}

// The cached fixture resource is not among the files read: if it were, id 10 would count 4 instead
// of 2, and the map would hold a third entry.
TEST_F(LegacyLangIDs, TheToolsOverEveryFileReadEachDlgTheLocationsKnow) {
    DialogResource second;
    DialogExchange* exchange = second.AddSoloItem()->AddExchange();
    exchange->AddLine()->mLangResProxy.mLangID = 20;
    exchange->AddLine()->mLangResProxy.mLangID = 40;
    WriteFile("legacy_a.dlg", Stored(second));
    DialogResource first;
    Fill(first);
    WriteFile("legacy_b.dlg", Stored(first));

    Map<String, DArray<int32_t>> byFile;
    // The 5 is a leftover that must vanish. An entry already present is replaced by what the file
    // holds, which is also why the second call adds no duplicates.
    byFile[String("legacy_a.dlg")].Add(5);
    DialogResource::CollectLangIDsByFile(byFile, true);
    DialogResource::CollectLangIDsByFile(byFile, true);
    // The size is checked before the lookups below, because operator[] adds an entry for a missing
    // key and would hide a file that was not read.
    ASSERT_EQ(byFile.size(), 2u);
    // Id 40 stays here although texts are left out, because in this file a line uses it. In the
    // other file it belongs to a text and is dropped.
    EXPECT_EQ(Sorted(byFile[String("legacy_a.dlg")]), std::vector<int32_t>({20, 40}));
    EXPECT_EQ(Sorted(byFile[String("legacy_b.dlg")]), std::vector<int32_t>({10, 20}));

    DArray<int32_t> all;
    DialogResource::CollectAllLangIDs(all, false);
    EXPECT_EQ(Sorted(all), std::vector<int32_t>({10, 20, 30, 40}));
    LangIDCounts counts;
    DialogResource::CountAllLangIDs(counts);
    // The counts add up over both files: 20 is on one line in each, and 40 is on a line in one and
    // a text in the other, so both reach 2.
    EXPECT_EQ(counts, LangIDCounts({{10, 2}, {20, 2}, {30, 1}, {40, 2}}));
}

// ---- the language register and the lookup map -----------------------------------------

TEST_F(LegacyDlgTest, TheRegisterIsNamedByThePreferences) {
    EXPECT_TRUE(LanguageRegister::GetHandle().IsEmpty());
    prefs.SetKeyValue(Symbol("Language Register Name"), int32_t(3));
    EXPECT_TRUE(LanguageRegister::GetHandle().IsEmpty()) << "not a String";
    prefs.SetKeyValue(Symbol("Language Register Name"), String("game.lanreg"));
    const Handle<LanguageRegister> handle = LanguageRegister::GetHandle();
    ASSERT_FALSE(handle.IsEmpty());
    EXPECT_EQ(handle.GetObjectName(), Symbol("game.lanreg"));

    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Project>/"), folder.Folder(), false);
    ASSERT_TRUE(LanguageRegister::CreateProjectProperties(location.get()));
    PropertySet project;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("project_lang.prop"), project));
    // The project file gets the default name, not the "game.lanreg" set in the preferences above.
    EXPECT_EQ(Str(*project.GetKeyValue<String>(Symbol("Language Register Name"))), "register.lanreg");
    EXPECT_TRUE(*project.GetKeyValue<bool>(Symbol("Language Sync-- Enable New System for Project")));
}

// "project_lang.prop" among the default files: a fresh location gains it
// with the language-sync switch on; a value set by hand stays; a file
// without the switch gains it and keeps its other keys.
TEST_F(LegacyDlgTest, TheDefaultFilesCreateOrMergeTheProjectLanguageFile) {
    const Symbol enable("Language Sync-- Enable New System for Project");
    const Symbol registerName("Language Register Name");
    // A null storedEnable or storedRegister leaves that key out of the stored file. The last two
    // fields are the values expected after the default files are written.
    const struct {
        const char* what;
        bool stored;  // a file at the location before
        const bool* storedEnable;
        const char* storedRegister;
        bool enable;
        const char* registerName;
    } cases[] = {
        {"fresh", false, nullptr, nullptr, true, "register.lanreg"},
        {"set by hand", true, &kFalse, "game.lanreg", false, "game.lanreg"},
        {"missing the switch", true, nullptr, "game.lanreg", true, "game.lanreg"},
        {"missing the name", true, &kFalse, nullptr, false, "register.lanreg"},
    };
    // Writers are registered through static calls and outlive the test, so the one found here is
    // kept and put back after the loop.
    const DefaultModuleFiles::Writer previous = DefaultModuleFiles::GetWriter("project_lang");
    ASSERT_TRUE(DefaultModuleFiles::SetWriter("project_lang", &LanguageRegister::WriteProjectFile));
    int32_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restest::TempFolder folder;
        // Each case gets its own location name, "<LangCase0>/", "<LangCase1>/" and so on, as well
        // as its own folder, so no case meets the file of an earlier one.
        const std::string name = "<LangCase" + std::to_string(index++) + ">/";
        Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol(name.c_str()), folder.Folder(), false);
        ASSERT_TRUE(location);
        if (c.stored) {
            PropertySet before;
            if (c.storedEnable) before.SetKeyValue(enable, *c.storedEnable);
            if (c.storedRegister) before.SetKeyValue(registerName, String(c.storedRegister));
            ASSERT_TRUE(PropertyFiles::WriteSet(location.get(), "project_lang.prop", before));
        }
        DefaultModuleFiles::WriteAll(location.get());
        PropertySet project;
        ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("project_lang.prop"), project));
        ASSERT_NE(project.GetKeyValue<bool>(enable), nullptr);
        EXPECT_EQ(*project.GetKeyValue<bool>(enable), c.enable);
        ASSERT_NE(project.GetKeyValue<String>(registerName), nullptr);
        EXPECT_EQ(Str(*project.GetKeyValue<String>(registerName)), c.registerName);
        // Two keys in every case show that merging fills in what is missing without adding a key
        // twice or bringing in others.
        EXPECT_EQ(project.GetNumKeys(false), 2);
    }
    DefaultModuleFiles::SetWriter("project_lang", previous);
}

TEST_F(LegacyDlgTest, TheRegisterAndTheLookupMapKeepTheirStoredBytes) {
    LanguageRegister lanreg;
    lanreg.GetNextUniqueID(true);
    lanreg.GetNextUniqueID(true);
    const containertest::Bytes registerBytes = Stored(lanreg);
    LanguageRegister readRegister;
    ASSERT_TRUE(ReadInto(readRegister, registerBytes));
    // Two advancing calls leave the counter at 3, and that value must survive storing and reading.
    EXPECT_EQ(readRegister.miNextUniqueID, 3);
    EXPECT_TRUE(Stored(readRegister) == registerBytes);

    LanguageLookupMap map;
    // With true a missing set is added and returned for filling. The set is filled in before the
    // map is stored or changed again.
    LanguageLookupMap::DlgIDSet* set = map.FindOrAddIDSet(Handle<Dlg>(String("owner.dlog")), true);
    set->mIDRange = TRange<uint32_t>(100, 200);
    set->mAdditionalIDs.insert(7);
    set->mAdditionalIDs.insert(3);
    const containertest::Bytes mapBytes = Stored(map);
    LanguageLookupMap readMap;
    ASSERT_TRUE(ReadInto(readMap, mapBytes));
    ASSERT_EQ(readMap.mIDSets.GetSize(), 1);
    EXPECT_EQ(readMap.mIDSets[0].mIDRange.min, 100u);
    EXPECT_EQ(readMap.mIDSets[0].mAdditionalIDs.size(), 2u);
    EXPECT_EQ(readMap.mIDSets[0].mhDlg.GetObjectName(), Symbol("owner.dlog"));
    EXPECT_TRUE(Stored(readMap) == mapBytes);
    EXPECT_STREQ(GetMetaClassDescription<LanguageRegister>()->mExtension, "lanreg");
    EXPECT_STREQ(GetMetaClassDescription<LanguageLookupMap>()->mExtension, "llm");
}

// Both owners are known by name, but just the second has an object in the cache. The database
// entries 5 and 9 are created by the bare operator[] lookups and serve as the ids AddDlg gathers
// below.
TEST_F(LegacyDlgTest, TheLookupMapPrefersALoadedOwner) {
    auto* loaded = new Dlg();
    loaded->mLangDB.mLanguageResources[5];
    loaded->mLangDB.mLanguageResources[9];
    Handle<Dlg> second;
    ObjCacheMgr::AddCachedObject(second, ResourceAddress(String("second.dlog")), loaded,
                                 GetMetaClassDescription<Dlg>());
    const Handle<Dlg> first(String("first.dlog"));

    LanguageLookupMap map;
    // Both owners get the same range, so id 150 matches two sets and the lookup has to choose
    // between them.
    for (const Handle<Dlg>& owner : {first, second}) {
        LanguageLookupMap::DlgIDSet* set = map.FindOrAddIDSet(owner, true);
        set->mIDRange = TRange<uint32_t>(100, 200);
    }
    EXPECT_EQ(map.FindDlg(150), second);
    EXPECT_TRUE(map.FindDlg(250).IsEmpty());
    // Moving the second range to 300 to 400 leaves the unloaded first owner as the sole match for
    // 150. It is still returned, so being loaded is a preference and not a condition.
    map.mIDSets[1].mIDRange = TRange<uint32_t>(300, 400);
    EXPECT_EQ(map.FindDlg(150), first) << "the last match when none is loaded";

    // Adding an owner that already has a set rebuilds that set in place: the count stays 2, the
    // range 300 to 400 is reset to 0 and 0, and the ids are listed one by one. The second call
    // must change nothing more.
    map.AddDlg(second);
    map.AddDlg(second);
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    const LanguageLookupMap::DlgIDSet& added = map.mIDSets[1];
    EXPECT_EQ(added.mIDRange.min, 0u);
    EXPECT_EQ(added.mIDRange.max, 0u);
    EXPECT_EQ(std::vector<uint32_t>(added.mAdditionalIDs.begin(), added.mAdditionalIDs.end()),
              std::vector<uint32_t>({5, 9}));
    // No range covers 9, so this match comes from the additional ids alone.
    EXPECT_EQ(map.FindDlg(9), second);
    EXPECT_EQ(map.FindOrAddIDSet(Handle<Dlg>(String("third.dlog")), false), nullptr);
    map.ClearIDSets();
    EXPECT_EQ(map.mIDSets.GetSize(), 0);
    second.Clear();
}

TEST(LegacyLookupRange, OpenBoundsStandForNoBound) {
    struct Case {
        uint32_t min, max, id;
        bool inside;
    };
    // Converted to unsigned this is 4284967296, larger than any real upper bound in the table, so
    // the pair looks like a reversed range.
    const uint32_t noLower = uint32_t(-10000000);
    // Bounds given in reverse, such as 20 and 10, still contain 15. The open lower bound must be
    // recognised before any such swap: taken as a plain number, noLower with 20 would span 20 to
    // 4284967296, leaving out 3 and letting in 21. An upper bound of 9999999 likewise means no
    // limit, so 4000000000 is inside.
    const Case cases[] = {{10, 20, 15, true},       {20, 10, 15, true},
                          {10, 20, 21, false},      {noLower, 20, 3, true},
                          {noLower, 20, 21, false}, {10, 9999999, 4000000000u, true},
                          {10, 9999999, 9, false},  {noLower, 9999999, 0, true}};
    for (const Case& c : cases) {
        LanguageLookupMap::DlgIDSet set;
        set.mIDRange = TRange<uint32_t>(c.min, c.max);
        EXPECT_EQ(set.RangeContains(c.id), c.inside) << c.min << " " << c.max << " " << c.id;
    }
}

}  // namespace legacylangids_test

// The lookup map's containers through their descriptions: empty arrays of id
// sets are equal and unlike a one-set array; a set read from ids stored as
// 3, 1, 3 holds two; removing from an empty set leaves it empty.
TEST_F(LegacyDlgTest, TheLookupMapsContainersCompareReadAndRemoveAsTheirIdsSay) {
    using Sets = DCArray<LanguageLookupMap::DlgIDSet>;
    MetaClassDescription* arrayType = GetMetaClassDescription<Sets>();
    Sets empty, other, one;
    one.PushBack(LanguageLookupMap::DlgIDSet());
    const struct {
        const Sets* mpOther;
        bool mbEqual;
    } kCases[] = {{&other, true}, {&one, false}};
    for (const auto& c : kCases) {
        // The request starts with the opposite of the expected answer, so an operation that
        // succeeds without writing a result fails the check.
        EquivalenceRequest request{!c.mbEqual, c.mpOther};
        EXPECT_EQ(Meta::PerformOperation(&empty, arrayType, nullptr, MetaOperation_Equivalence, &request),
                  eMetaOp_Succeed);
        EXPECT_EQ(request.mbEqual, c.mbEqual) << c.mpOther->GetSize();
    }

    // The ids are stored as a plain array and read back as a set, which relies on both having the
    // same stored form. The repeated 3 collapses and the order becomes 1, 3.
    DCArray<uint32_t> stored;
    for (uint32_t id : {3u, 1u, 3u})
        stored.PushBack(id);
    Set<uint32_t> ids;
    ASSERT_TRUE(ReadInto(ids, Stored(stored)));
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), (std::vector<uint32_t>{1, 3}));

    Set<uint32_t> none;
    // Index 0 is already past the end of an empty set, so the removal must do nothing. The call
    // goes through the container interface, the way code that does not know the element type would
    // make it.
    static_cast<ContainerInterface&>(none).RemoveElement(0);
    EXPECT_TRUE(none.empty());
}

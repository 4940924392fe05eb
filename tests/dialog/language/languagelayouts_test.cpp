// The stored layouts of the language types: class flags, extension, members
// in order with their flags, and the record defaults the layouts start from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/dialog/graph/languageregister.h"
#include "gameengine/dialog/localization/localizeinfo.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/types/trange.h"
#include "gameengine/sound/resources/sounddata.h"
#include "support/goldennames.h"

namespace {

// Checks the runtime type descriptions of the language types against tables written out by hand.
// One test walks the layout rows and compares name, class flags, members, member flags and
// extension. A second compares the set of installed operation ids, and a third ties the two
// described members of Range to the fields behind them. The tests share no state: each fetches its
// descriptions through GetMetaClassDescription, so they can run in any order.
struct LanguageLayout {
    MetaClassDescription* description;
    const char* name;
    uint32_t classFlags;
    // Null marks a type without a file extension, and the description must then hold a null
    // pointer too; an empty string would fail.
    const char* extension;
    std::vector<std::string> members;
    // Runs parallel to members: entry i holds the flags of member i, so both lists must change
    // together. In LanguageResource the tenth entry, 0x40000, belongs to mFlags.
    std::vector<uint32_t> memberFlags;
};

TEST(LanguageLayouts, DescriptionsHoldTheStoredLayouts) {
    const LanguageLayout layouts[] = {
        {GetMetaClassDescription<LanguageDatabase>(), "LanguageDatabase", 0, "langdb",
         {"mLanguageResources", "mName"}, {0, 0}},
        {GetMetaClassDescription<LanguageResource>(), "LanguageResource", 0x2000000, "langres",
         {"mId", "mPrefix", "mText", "mhAnimation", "mhVoiceData", "mShared", "mAllowSharing", "mbNoAnim",
          "mpLipsyncAnimation", "mFlags"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40000}},
        {GetMetaClassDescription<LanguageRes>(), "LanguageRes", 0x2000008, "lang",
         {"mResName", "mID", "mIDAlias", "mhAnimation", "mhVoiceData", "mLocalData", "mLengthOverride",
          "mResolvedLocalData", "mRecordingStatus", "mFlags"},
         {0x20, 0x20, 0, 0, 0, 0x20, 0x20, 0x20, 0x20, 0x40000}},
        {GetMetaClassDescription<RecordingUtils::EnumRecordingStatus>(), "RecordingUtils::EnumRecordingStatus",
         0x8008, nullptr, {"mVal", "Baseclass_EnumBase"}, {0x40, 0x10}},
        {GetMetaClassDescription<LanguageResLocal>(), "LanguageResLocal", 0x8, nullptr,
         {"mPrefix", "mText", "mLocalInfo"}, {0, 0, 0x20}},
        {GetMetaClassDescription<LanguageRegister>(), "LanguageRegister", 0, "lanreg",
         {"Baseclass_UID::Generator"}, {0x10}},
        {GetMetaClassDescription<LanguageLookupMap>(), "LanguageLookupMap", 0, "llm", {"mIDSets"}, {0}},
        {GetMetaClassDescription<LanguageLookupMap::DlgIDSet>(), "LanguageLookupMap::DlgIDSet", 0, nullptr,
         {"mIDRange", "mAdditionalIDs", "mhDlg"}, {0, 0, 0}},
        {GetMetaClassDescription<TRange<uint32_t>>(), "TRange<unsigned int>", 6, nullptr, {"min", "max"}, {0, 0}},
        {GetMetaClassDescription<Range>(), "Range", 2, nullptr, {"min", "max"}, {0, 0}},
    };
    for (const LanguageLayout& l : layouts) {
        // Puts the type's name into each failure message, since every row passes through the same
        // few checks.
        SCOPED_TRACE(l.name);
        golden::ExpectLayout({l.description, l.name, l.classFlags, l.members, l.memberFlags});
        if (l.extension)
            EXPECT_STREQ(l.description->mExtension, l.extension);
        else
            EXPECT_EQ(l.description->mExtension, nullptr);
    }
}

// Each language type installs exactly its operations (in any order): a
// database its member-by-member Serialize and the global-resource marker; a
// record also its cache attach, which lets a handle record go when the
// database that owns the record goes; the register none.
TEST(LanguageLayouts, EachTypeInstallsItsOperations) {
    struct Case {
        MetaClassDescription* description;
        const char* name;
        // A set, because the order of installation is not part of what is tested.
        std::set<int32_t> operations;
    };
    const Case cases[] = {
        {GetMetaClassDescription<LanguageDatabase>(), "LanguageDatabase", {74, 16}},
        {GetMetaClassDescription<LanguageResource>(), "LanguageResource", {18, 19, 2, 11, 3, 25, 74, 72}},
        {GetMetaClassDescription<LanguageRes>(), "LanguageRes", {18, 19, 2, 11, 3, 13, 25, 72, 73, 15}},
        {GetMetaClassDescription<LanguageRegister>(), "LanguageRegister", {}},
        {GetMetaClassDescription<SoundData>(), "SoundData", {25, 11, 72, 3, 13, 30, 69}},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> ids = golden::OperationIds(c.description);
        EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()), c.operations) << c.name;
        // Turning the ids into a set hides repeats, so the count is compared as well. Ids {74, 16,
        // 74} would collapse to {16, 74} and pass the check above, but 3 against 2 fails here.
        EXPECT_EQ(ids.size(), c.operations.size()) << c.name << ": an operation installed twice";
    }
    // The id alone tells that some Serialize is installed; this compares the function's address,
    // so another function under the same id fails.
    EXPECT_EQ(GetMetaClassDescription<LanguageDatabase>()->FindOperation(MetaOperation_Serialize),
              &Meta::DefaultSerialize);
}

TEST(LanguageLayouts, RangeMembersAreTheSegmentBounds) {
    const MetaClassDescription* d = GetMetaClassDescription<Range>();
    Range probe;
    // Gives a field's distance in bytes from the start of probe. The parameter must match the
    // field's type exactly: a field of another arithmetic type would bind to a temporary, and the
    // distance would mean nothing.
    const auto at = [&probe](const int32_t& field) {
        return int64_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&probe));
    };
    // The described names differ from the C++ names: "min" must lie at mFirst and "max" at mLast.
    // Swapping the two would keep the layout row for Range valid and fail only here.
    EXPECT_EQ(d->GetMemberDescription("min")->mOffset, at(probe.mFirst));
    EXPECT_EQ(d->GetMemberDescription("max")->mOffset, at(probe.mLast));
    EXPECT_EQ(d->GetMemberDescription("min")->mMemberType, GetMetaClassDescription<int32_t>());
}

}  // namespace

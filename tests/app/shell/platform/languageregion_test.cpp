// Language and region: the language names, the locale step, the storefront
// language texts taken before it, and the region of the user's territory.
#include "gameengine/app/shell/platform/languageregion.h"
#include "app/apptest.h"
#include "app/storefrontfake.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/storefront/storefront.h"

namespace languageregion_test {
namespace {

// The table lists the names by index, so its order is part of the check. It has to hold at least
// kLanguageCount entries, since the loop below indexes it with that bound.
TEST(LanguageNames, EveryIndexHasANameAndAnyOtherIsEnglish) {
    const char* const names[] = {"english",
                                 "french",
                                 "italian",
                                 "german",
                                 "spanish",
                                 "japanese",
                                 "dutch",
                                 "chinese",
                                 "korean",
                                 "portuguese",
                                 "russian",
                                 "polish",
                                 "traditional_chinese",
                                 "arabic"};
    for (int32_t i = 0; i < kLanguageCount; ++i)
        EXPECT_EQ(LanguageName(i), String(names[i])) << i;
    // 14 is the first index past the table; the negative values show that the check covers both
    // ends of the signed range.
    for (int32_t outside : {14, -1, 1000, INT32_MIN})
        EXPECT_EQ(LanguageName(outside), String("english")) << outside;
    // Compares addresses, not text: two calls must return a reference to the same object.
    EXPECT_EQ(&LanguageName(3), &LanguageName(3)) << "one String per name";
}

// The platform is declared last, so it is built after the folders and the fakes and destroyed
// before them.
class SystemLanguage : public ::testing::Test {
protected:
    // The platform is kept between calls, so a test that passes several locales also checks that
    // LC_ALL is read at each question and not just at construction.
    int32_t WithLocale(const char* locale) {
        folders.Set("LC_ALL", locale);
        return Platform().GetSystemLanguage();
    }
    // Made once the test has said which clients exist: the platform's
    // construction makes the first adapter's one attempt.
    Platform_PC& Platform() {
        if (!platform) platform = std::make_unique<Platform_PC>();
        return *platform;
    }

    apptest::ScopedUserFolders folders;
    storefrontfake::ScopedStorefronts fakes;
    std::unique_ptr<Platform_PC> platform;
};

TEST_F(SystemLanguage, TheLocaleStepMapsItsLanguageAndNeverGivesTraditionalChinese) {
    const struct {
        const char* locale;
        int32_t index;
    } rows[] = {
        {"ko_KR.UTF-8", 8}, {"sv_SE.UTF-8", 0}, {"zh_TW.UTF-8", 7}, {"zh_HK", 7},  {"ar_EG", 13},
        {"de_AT", 3},       {"es_MX", 4},       {"fr_CA", 1},       {"it_IT", 2},  {"ja_JP", 5},
        {"nl_BE", 6},       {"pl_PL", 11},      {"pt_BR", 9},       {"ru_RU", 10}, {"en_US", 0},
        {"C", 0},           {"POSIX", 0},
    };
    // The region part matters only where it might mislead: zh_TW and zh_HK both give 7, the plain
    // Chinese index, and de_AT gives 3 like any German locale. Languages without a name of their
    // own, such as sv_SE, end at 0.
    for (const auto& row : rows) {
        EXPECT_EQ(WithLocale(row.locale), row.index) << row.locale;
        EXPECT_NE(WithLocale(row.locale), 12) << row.locale;
    }
    folders.Set("LC_ALL", "ko_KR.UTF-8");
    EXPECT_EQ(Platform().GetUserSystemLanguage(), String("korean"));
}

// The Korean locale is the marker for the last step: 8 means that neither storefront text was
// accepted. "korean" from the first storefront is not a text it knows, so with "chinese
// (simplified)" from the second the answer is 7, and with an empty second text it is 8. "english"
// is known although its index is 0, so "french" is not reached. "Schinese" and "Portuguese" fail
// on their capitals.
TEST_F(SystemLanguage, StorefrontTextsComeFirstAndUnknownOnesFallThrough) {
    folders.Set("LC_ALL", "ko_KR.UTF-8");
    // Both flags are set before the first Platform() call, because construction makes the first
    // adapter's only attempt.
    fakes.first.mbPresent = true;
    fakes.second.mbPresent = true;
    const struct {
        const char* first;
        const char* second;
        int32_t index;
        const char* name;
    } rows[] = {
        {"brazilian", "", 9, "portuguese"},
        {"schinese", "", 7, "chinese"},
        {"tchinese", "", 12, "traditional_chinese"},
        {"english", "french", 0, "english"},
        {"korean", "chinese (traditional)", 12, "traditional_chinese"},
        {"korean", "chinese (simplified)", 7, "chinese"},
        {"korean", "", 8, "korean"},
        {"Schinese", "Portuguese", 8, "korean"},
    };
    for (const auto& row : rows) {
        fakes.first.mLanguage = row.first;
        fakes.second.mLanguage = row.second;
        EXPECT_EQ(Platform().GetSystemLanguage(), row.index) << row.first << " / " << row.second;
        EXPECT_EQ(Platform().GetUserSystemLanguage(), String(row.name));
    }
    EXPECT_TRUE(GetSteamAdapter().IsActive()) << "asking started the first adapter";
    EXPECT_TRUE(GetGalaxyAdapter().IsActive()) << "and the second, when the first named nothing it knows";
    // Eight rows with two questions each still open each storefront just once.
    EXPECT_EQ(fakes.first.mOpened, 1);
    EXPECT_EQ(fakes.second.mOpened, 1);
}

// The sv_SE locale alone would give 0, so 12 can only have come from the second storefront.
TEST_F(SystemLanguage, WithoutTheFirstAdapterTheSecondIsAsked) {
    folders.Set("LC_ALL", "sv_SE");
    fakes.second.mbPresent = true;
    fakes.second.mLanguage = "chinese (traditional)";
    EXPECT_EQ(Platform().GetSystemLanguage(), 12);
    EXPECT_FALSE(GetSteamAdapter().IsActive());
    EXPECT_EQ(fakes.second.mCalls.back(), "GetCurrentGameLanguage 0") << "the running product's";
}

TEST(Region, NorthAmericanTerritoriesAreNAAndAllOthersOTHER) {
    apptest::ScopedUserFolders folders;
    Platform_PC platform;
    const struct {
        const char* locale;
        const char* region;
    } rows[] = {
        {"en_US.UTF-8", "NA"}, {"fr_CA", "NA"}, {"es_MX", "NA"}, {"de_DE", "OTHER"}, {"C", "OTHER"},
    };
    // One platform serves all rows, so the region has to follow LC_ALL at each call. The territory
    // decides and not the language: fr_CA is NA, while "C" names no territory and gives OTHER.
    for (const auto& row : rows) {
        folders.Set("LC_ALL", row.locale);
        EXPECT_EQ(platform.GetRegion(), String(row.region)) << row.locale;
    }
}

}  // namespace
}  // namespace languageregion_test

// The game language in the booted demo is the preference's, applied as the
// script state's set-up ends. The first cycle starts in english, chosen by
// the older databases' preference (the demo's project names
// "english.langdb"), which comes first; the restarted cycles name no such
// database: after the player named french a cycle starts in french (the
// demo has a french resource set), after a language without a resource set
// in english, and the preference is written back as applied.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "demoboot.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/localization/localization.h"

namespace demobootgamelanguage_test {
namespace {

const Symbol kGameLanguageKey = DialogNames::kGameLanguageKey;

struct Seen {
    Symbol mLanguage;
    String mStored;
};

Seen Look(PropertySet* prefs) {
    const String* stored = prefs->GetKeyValue<String>(kGameLanguageKey, true);
    return Seen{Localization::GetGameLanguageSymbol(), stored ? *stored : String("(none)")};
}

class DemoBootGameLanguage : public demoboot::DemoBootTest {};

TEST_F(DemoBootGameLanguage, EachCycleStartsInThePreferencesLanguage) {
    demoboot::DemoBoot boot("demo_empty.lua");
    boot.OnTheFixedStep();
    // The language stored before each restart, and what the next cycle starts with.
    const char* const kNext[] = {"french", "klingon"};
    std::vector<Seen> starts;
    int32_t cycle = 0, cycleFrame = 0;
    const int code = boot.Run([&](int32_t) {
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        if (!prefs) return true;
        if (cycle != GameEngine::GetCycleCount()) {
            cycle = GameEngine::GetCycleCount();
            cycleFrame = 0;
        }
        if (++cycleFrame != 3) return false;
        starts.push_back(Look(prefs));
        const size_t next = starts.size() - 1;
        if (next >= std::size(kNext)) return true;
        prefs->SetKeyValue<String>(kGameLanguageKey, String(kNext[next]));
        // No older database: the project's "english.langdb" would choose first.
        prefs->SetKeyValue<String>(DialogNames::kLanguageDatabaseKey, String());
        GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
        GameEngine::RequestRestart();
        return false;
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].mLanguage, Symbol("english"));
    EXPECT_STREQ(starts[0].mStored.c_str(), "english");
    EXPECT_EQ(starts[1].mLanguage, Symbol("french"));
    EXPECT_STREQ(starts[1].mStored.c_str(), "french");
    EXPECT_EQ(starts[2].mLanguage, Symbol("english")) << "no resource set of that name";
    EXPECT_STREQ(starts[2].mStored.c_str(), "english");
}

}  // namespace
}  // namespace demobootgamelanguage_test

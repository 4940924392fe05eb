// The sound system's user language in the booted demo follows the
// preference: the first cycle names a language in the preferences and
// restarts the engine, whose sound system takes the language the key names
// when it is made and follows the key when the player changes it. The
// voice events play with that language (their "UserLanguageInt").
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/dialog/localization.h"
#include "gameengine/sound/audiothread/soundengine.h"
#include "gameengine/sound/soundsystem.h"

namespace demobootlanguage_test {
namespace {

constexpr Symbol kLanguageKey{SoundSystem::kLanguageKey};

int32_t IndexOf(const char* language) {
    int32_t index = 0;
    Localization::GetLanguageIndex(Symbol(language), index);
    return index;
}

class DemoBootUserLanguage : public demoboot::DemoBootTest {};

TEST_F(DemoBootUserLanguage, TheSoundSystemTakesAndFollowsThePreferencesLanguage) {
    demoboot::DemoBoot boot("demo_empty.lua");
    struct Seen {
        uint32_t facade = 0;
        int32_t channels = 0;
    };
    Seen firstCycle, atStart, afterChange, afterUnknown;
    int32_t french = 0, english = 0, secondCycleFrame = 0;
    const int code = boot.Run([&](int32_t frame) {
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        if (!prefs) return true;
        const auto seen = [] {
            return Seen{SoundSystem::GetUserLanguageIndex(), SoundSystemInternal::GetUserLanguageIndex()};
        };
        if (GameEngine::GetCycleCount() == 1) {
            if (frame < 3) return false;
            firstCycle = seen();
            prefs->SetKeyValue<String>(kLanguageKey, String("french"));
            GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
            GameEngine::RequestRestart();
            return false;
        }
        // A key's callbacks run between the frame's stages: each change is
        // looked at a frame later.
        switch (++secondCycleFrame) {
            case 3:
                french = IndexOf("french");
                english = IndexOf("english");
                atStart = seen();
                prefs->SetKeyValue<String>(kLanguageKey, String("english"));
                break;
            case 4:
                afterChange = seen();
                prefs->SetKeyValue<String>(kLanguageKey, String("no such language"));
                break;
            case 5:
                afterUnknown = seen();
                break;
        }
        return secondCycleFrame >= 5;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GameEngine::GetCycleCount(), 2);
    ASSERT_NE(french, 0);
    ASSERT_NE(english, 0);
    ASSERT_NE(french, english);
    // Without the key when the sound system was made: the index it starts with.
    EXPECT_EQ(firstCycle.facade, 0u);
    EXPECT_EQ(atStart.facade, uint32_t(french));
    EXPECT_EQ(atStart.channels, french);
    EXPECT_EQ(afterChange.facade, uint32_t(english));
    EXPECT_EQ(afterChange.channels, english);
    // A language the game does not know leaves the index as it is.
    EXPECT_EQ(afterUnknown.facade, uint32_t(english));
}

}  // namespace
}  // namespace demobootlanguage_test

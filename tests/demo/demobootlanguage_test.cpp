// The sound system's user language in the booted demo follows the game
// language's key: the first cycle starts with the project's language and
// follows the player's change of the key; a restarted engine's sound system
// takes the language start-up settled, and follows the key again. The voice
// events play with that language (their "UserLanguageInt").
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/system/soundsystem.h"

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
    boot.OnTheFixedStep();
    struct Seen {
        uint32_t facade = 0;
        int32_t channels = 0;
    };
    Seen firstCycle, afterFrench, atStart, afterChange, afterUnknown;
    int32_t french = 0, english = 0, firstCycleFrame = 0, secondCycleFrame = 0;
    const int code = boot.Run([&](int32_t frame) {
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        if (!prefs) return true;
        const auto seen = [] {
            return Seen{SoundSystem::GetUserLanguageIndex(), SoundSystemInternal::GetUserLanguageIndex()};
        };
        // A key's callbacks run between the frame's stages: each change is
        // looked at a frame later.
        if (GameEngine::GetCycleCount() == 1) {
            if (frame < 3) return false;
            switch (++firstCycleFrame) {
                case 1:
                    french = IndexOf("french");
                    english = IndexOf("english");
                    firstCycle = seen();
                    prefs->SetKeyValue<String>(kLanguageKey, String("french"));
                    break;
                case 2:
                    afterFrench = seen();
                    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
                    GameEngine::RequestRestart();
                    break;
            }
            return false;
        }
        switch (++secondCycleFrame) {
            case 3:
                atStart = seen();
                prefs->SetKeyValue<String>(kLanguageKey, String("french"));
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
    // The game language the project file gives, from the first frames on.
    EXPECT_EQ(firstCycle.facade, uint32_t(english));
    EXPECT_EQ(firstCycle.channels, english);
    // The player's change of the key reaches the events.
    EXPECT_EQ(afterFrench.facade, uint32_t(french));
    EXPECT_EQ(afterFrench.channels, french);
    // A new cycle's start-up settles the game language ("french" has no
    // resource set of its own in the demo, so english) before the sound
    // system is made, which takes it.
    EXPECT_EQ(atStart.facade, uint32_t(english));
    EXPECT_EQ(atStart.channels, english);
    EXPECT_EQ(afterChange.facade, uint32_t(french));
    EXPECT_EQ(afterChange.channels, french);
    // A language the game does not know leaves the index as it is.
    EXPECT_EQ(afterUnknown.facade, uint32_t(french));
}

}  // namespace
}  // namespace demobootlanguage_test

// The dialog hooks the acting-command parser and the actor mapping answer:
// a parsed command's report kind (its channel), its secondary value (its
// kind: a stop of no channel is what both strip options cut) and its
// duration, the silent-command length language resources take, and the
// speaker's style guide name.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/acting/paletteclassstatus.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/dialog/engine/dialogacting.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"

namespace dialogacting_test {

// Installs the dialog hooks before each test and afterwards puts default-constructed tables in all
// four places. The tests go through the public services, so they check the hooks as callers reach
// them. TearDown does not bring back hooks that were set earlier, so a further table filled by the
// install needs its own reset there.
class DialogActingHooks : public ::testing::Test {
protected:
    void SetUp() override { DialogActing::Install(); }
    void TearDown() override {
        LegacyDialogServices::SetHooks(LegacyDialogHooks());
        DialogServices::SetHooks(DialogHooks());
        DialogManager::SetHooks(LegacyDialogRuntimeHooks());
        Style::SetLegacyServices(Style::LegacyServices());
    }
};

TEST_F(DialogActingHooks, ARunsEndEndsItsPaletteStatusesAndTheStyleAsksForTheRunningDialog) {
    EXPECT_EQ(DialogManager::GetHooks().mpEndActingStatusesForDialog, &Acting::StopStatusesOfOwner);
    const Style::LegacyServices& style = Style::GetLegacyServices();
    // The next line calls through this pointer, so a null has to end the test here.
    ASSERT_NE(style.mpCurrentDialogID, nullptr);
    EXPECT_EQ(style.mpCurrentDialogID(), DialogManager::Get().GetCurrentOrSoloID());
}

TEST_F(DialogActingHooks, ACommandReportsItsChannelKindAndDuration) {
    const struct {
        const char* mpCommand;
        bool mbParsed;
        int32_t mKind;
        // In the rows below, 0 is a plain look or act, 1 a stop, 2 a pause or "immediately", 3 a
        // silent command and 4 an alias. The 4 in "alias 4" is not a duration, so that row expects
        // 0.
        int32_t mSecondary;
        float mDuration;
    } cases[] = {
        {"look at cam", true, 1, 0, 0.0f}, {"act Intensity:0.5", true, 0, 0, 0.0f},
        {"stop", true, 3, 1, 0.0f},        {"stop look", true, 1, 1, 0.0f},
        {"pause 1.5", true, 3, 2, 1.5f},   {"immediately", true, 3, 2, 0.0f},
        {"s 2", true, 3, 3, 2.0f},         {"alias 4", true, 3, 4, 0.0f},
        {"nod", false, 7, 7, 7.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCommand);
        // No parsed row expects a 7, so a field the parser forgets to write shows up. The rejected
        // "nod" row expects all three sevens back: a failed parse leaves the output alone.
        ActingCommandInfo info{7, 7, 7.0f};
        EXPECT_EQ(LegacyDialogServices::ParseActingCommand(String(c.mpCommand), String("GRETA"), &info),
                  c.mbParsed);
        EXPECT_EQ(info.mKind, c.mKind);
        EXPECT_EQ(info.mSecondary, c.mSecondary);
        EXPECT_FLOAT_EQ(info.mDuration, c.mDuration);
    }
    // The output is optional and the speaker may be empty; the answer alone still comes back.
    EXPECT_TRUE(LegacyDialogServices::ParseActingCommand(String("stop"), String(), nullptr));
}

TEST_F(DialogActingHooks, OnlyAValidSilentCommandGivesALineLength) {
    const struct {
        const char* mpPiece;
        bool mbSilent;
        float mLength;
    } cases[] = {
        {"s 2.5", true, 2.5f}, {"silent 4", true, 4.0f}, {"silent", true, 0.0f}, {"pause 1", false, 0.0f},
        {"s", true, 0.0f},     {"S 3", true, 3.0f},      {"nod 3", false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpPiece);
        // Unlike the parser above, this hook writes its output on failure too: "pause 1" turns the
        // -1 into 0. A bare "s" is still silent, with length 0, and "S 3" shows that case does not
        // matter.
        float length = -1.0f;
        EXPECT_EQ(DialogServices::ParseSilentCommand(String(c.mpPiece), String("GRETA"), &length),
                  c.mbSilent);
        EXPECT_FLOAT_EQ(length, c.mLength);
    }
}

TEST_F(DialogActingHooks, ASilentLineTakesTheLengthOfItsFirstValidSilentCommand) {
    // In the first text the pause is passed over and 2.5 wins; the later 9 is neither added nor
    // preferred. The second skips the unknown "nod" and accepts blanks inside the braces.
    const struct {
        const char* mpText;
        float mLength;
    } cases[] = {{"{pause 3} Wait {s 2.5} {s 9}", 2.5f}, {"{nod} {  silent 4 }", 4.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        LanguageResource line;
        line.mPrefix = String("GRETA");
        line.SetText(String(c.mpText));
        line.mFlags = Flags(LanguageResource::eIsSilent);
        EXPECT_FLOAT_EQ(line.GetLength(), c.mLength);
    }
}

TEST_F(DialogActingHooks, WithoutAnAgentMapNoSpeakerIsKnownOrGuided) {
    EXPECT_FALSE(LegacyDialogServices::IsKnownSpeaker(String("GRETA")));
    EXPECT_FALSE(LegacyDialogServices::IsActionActor(String("GRETA")));
    // A std::string cannot be built from a null pointer, so an unknown speaker has to give an
    // empty string with a valid c_str.
    EXPECT_EQ(std::string(LegacyDialogServices::ActorToAgent(String("GRETA")).c_str()), "");
    EXPECT_EQ(std::string(LegacyDialogServices::StyleGuideForSpeaker(String("GRETA")).c_str()), "");
}

}  // namespace dialogacting_test

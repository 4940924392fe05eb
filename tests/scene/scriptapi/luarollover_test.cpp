// The rollover script functions from Lua: an agent's rollover text, the
// text colour swapped on and restored from the scene's value, an agent
// without a rollover colour, the cursors' rolled-on and rolled-off names by
// index, and the reset that forgets the hovered agents.
#include <gtest/gtest.h>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/core/math/color.h"
#include "gameengine/meta/system/types/metamath.h"
#include "scene/scenetest.h"

namespace luarollover_test {

const Symbol kTextColor("Text Color");
const Symbol kRolloverTextColor("Rollover Text Color");

class RolloverFunctions : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        PropertySet lamp;
        lamp.SetKeyValue(kTextColor, Color{1.0f, 0.0f, 0.0f, 1.0f});
        lamp.SetKeyValue(kRolloverTextColor, Color{0.0f, 0.0f, 1.0f, 1.0f});
        lamp.SetKeyValue(Symbol("Rollover Text"), String("Lamp"));
        StoreSet("rollover_lamp.prop", lamp);
        Scene room;
        room.mName = "rollover.scene";
        room.AddAgentInfo(String("rollover.scene"), scripttest::NamedSet(scenetest::kClassFile));
        room.AddAgentInfo(String("lamp"), scripttest::NamedSet("rollover_lamp.prop"));
        room.AddAgentInfo(String("plain"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(room);
        ASSERT_NE(OpenNow("rollover.scene"), nullptr);
        lamp_ = scenetest::Find("lamp");
        plain_ = scenetest::Find("plain");
        ASSERT_TRUE(lamp_ && plain_);
        Cursor::EnsureOneCursor();
        Cursor::Create();
    }
    void TearDown() override {
        Cursor::DestroyAll();
        SceneTest::TearDown();
    }
    // The agent's own "Text Color" (not inherited: in the set its agent
    // set's new keys go to); a = -1 when it has none.
    static Color OwnTextColor(Agent* agent) {
        const Color* own = agent->mhAgentProps->GetRedirectTarget()->GetKeyValue<Color>(kTextColor, false);
        return own ? *own : Color{0.0f, 0.0f, 0.0f, -1.0f};
    }
    Agent* lamp_ = nullptr;
    Agent* plain_ = nullptr;
};

TEST_F(RolloverFunctions, TextAndColourSwapOnAndBackToTheScenesValue) {
    EXPECT_EQ(Run("return RolloverGetText('lamp'), RolloverGetText('plain'), RolloverGetText('nobody')"),
              (std::vector<std::string>{"Lamp", "nil", "nil"}));
    Run("RolloverEnableTextColor('lamp', true)");
    EXPECT_EQ(OwnTextColor(lamp_).b, 1.0f);
    EXPECT_EQ(OwnTextColor(lamp_).r, 0.0f);
    Run("RolloverEnableTextColor('lamp', false)");
    EXPECT_EQ(OwnTextColor(lamp_).r, 1.0f);
    EXPECT_EQ(OwnTextColor(lamp_).b, 0.0f);
    // Without a rollover colour nothing is stored.
    Run("RolloverEnableTextColor('plain', true) RolloverEnableTextBackgroundColor('lamp', true) "
        "RolloverEnableRolloverMesh('lamp', true) RolloverEnableTextColor('nobody', true)");
    EXPECT_EQ(OwnTextColor(plain_).a, -1.0f);
    EXPECT_EQ(lamp_->mhAgentProps->GetKeyValue<Color>(Symbol("Text Background Color"), false), nullptr);
}

TEST_F(RolloverFunctions, CallbacksGoToTheCursorOfTheIndexAndTheResetForgetsHovering) {
    Cursor::GetCursorByIndex(0)->SetHoverAgent(lamp_);
    Cursor::GetCursorByIndex(1)->SetHoverAgent(plain_);
    Run("RolloverSetRolledOnCallback('OnFirst') RolloverSetRolledOffCallback('OffSecond', 1) "
        "RolloverSetRolledOnCallback('Lost', 5)");
    EXPECT_STREQ(Cursor::GetCursorByIndex(0)->GetRolledOnFunction().c_str(), "OnFirst");
    EXPECT_TRUE(Cursor::GetCursorByIndex(0)->GetRolledOffFunction().empty());
    EXPECT_STREQ(Cursor::GetCursorByIndex(1)->GetRolledOffFunction().c_str(), "OffSecond");
    EXPECT_TRUE(Cursor::GetCursorByIndex(1)->GetRolledOnFunction().empty());
    EXPECT_EQ(Run("return select('#', RolloverResetStatus())"), std::vector<std::string>{"0"});
    EXPECT_EQ(Cursor::GetCursorByIndex(0)->GetHoverAgent(), nullptr);
    EXPECT_EQ(Cursor::GetCursorByIndex(1)->GetHoverAgent(), nullptr);
    EXPECT_EQ(InputMapper::GetRolloverAgent(), nullptr);
}

}  // namespace luarollover_test

// The cursor script functions from Lua: the cursor list and multiple mode,
// shown and enabled switches, positions in pixels and logical units, the
// look, confining the pointer, and camera rays through the first cursor or a
// logical position with the point where the ray meets an agent's box.
#include <gtest/gtest.h>

#include "gameengine/meta/system/handles/metahandle.h"
#include "scene/luapicktest.h"

class CursorFunctions : public PickTest {};

TEST_F(CursorFunctions, CursorsAreMadeShownAndEnabledByIndex) {
    ExpectAll({
        {"CursorHidden()", "false"},
        {"CursorIsEnabled()", "true"},
        {"CursorHidden(5)", "nil"},
        {"CursorIsEnabled(5)", "nil"},
        {"CursorGetDevicePos(5)", "nil"},
        {"CursorGetPos(5)", "nil"},
        {"CursorGetTexture(5)", "nil"},
        {"CursorGetPos(-1)", "nil"},
    });
    Run("CursorHide(true) CursorEnable(false) CursorHide(true, 5) CursorEnable(true, 5)");
    EXPECT_EQ(Eval("CursorHidden()"), "true");
    EXPECT_EQ(Eval("CursorIsEnabled()"), "false");
    Run("CursorHide(false)");
    EXPECT_EQ(Eval("CursorHidden(0)"), "false");

    // Made up to the count, never removed; the switch alone follows later calls.
    Run("CursorEnableMultiple(true, 3)");
    EXPECT_EQ(Cursor::GetNumCursors(), 3);
    EXPECT_TRUE(Cursor::IsMultipleEnabled());
    Run("CursorEnableMultiple(false, 1)");
    EXPECT_EQ(Cursor::GetNumCursors(), 3);
    EXPECT_FALSE(Cursor::IsMultipleEnabled());
    Run("CursorHide(true, 2)");
    EXPECT_EQ(Eval("CursorHidden(2)"), "true");
    EXPECT_EQ(Eval("CursorHidden(1)"), "false");
    // A count past any pointer's is held to the limit, not allocated.
    Run("CursorEnableMultiple(true, 100000000)");
    EXPECT_EQ(Cursor::GetNumCursors(), 64);
}

TEST_F(CursorFunctions, PositionsAreClampedPixelsAndLogicalFractions) {
    // Without a game window there is no logical position.
    PointCursor(400, 450);
    EXPECT_EQ(Eval("CursorGetPos()"), "(0.000, 0.000, 0.000)");
    EXPECT_EQ(Eval("CursorGetDevicePos()"), "(400.000, 450.000, 0.000)");
    Run("CursorSetAtScreenCenter()");
    EXPECT_EQ(Eval("CursorGetDevicePos()"), "(400.000, 450.000, 0.000)");
    OpenWindow();
    struct Case {
        const char* call;
        const char* device;
        const char* logical;
    } cases[] = {
        {"CursorSetPos({x = 1.5, y = -2})", "(1600.000, 0.000, 0.000)", "(1.000, 0.000, 0.000)"},
        {"CursorSetPos({x = 0.25, y = 0.5})", "(400.000, 450.000, 0.000)", "(0.250, 0.500, 0.000)"},
        {"CursorSetAtScreenCenter()", "(800.000, 450.000, 0.000)", "(0.500, 0.500, 0.000)"},
        // Another cursor's index moves that cursor only.
        {"CursorSetPos({x = 0.75, y = 0.75}, 1)", "(800.000, 450.000, 0.000)", "(0.500, 0.500, 0.000)"},
    };
    Cursor::Create();
    for (const Case& c : cases) {
        Run(c.call);
        EXPECT_EQ(Eval("CursorGetDevicePos()"), c.device) << c.call;
        EXPECT_EQ(Eval("CursorGetPos()"), c.logical) << c.call;
    }
    EXPECT_EQ(Eval("CursorGetPos(1)"), "(0.750, 0.750, 0.000)");
}

TEST_F(CursorFunctions, TheLookComesFromCallsAndPropertySets) {
    PropertySet look;
    look.SetKeyValue<float>("Cursor Size", 48.0f);
    look.SetKeyValue<float>("Cursor Offset X", 5.0f);
    look.SetKeyValue<float>("Cursor Offset Y", 6.0f);
    look.SetKeyValue<Color>("Cursor Color", Color{0.5f, 0.5f, 0.5f, 1.0f});
    StoreSet("cursor_look.prop", look);
    Cursor* cursor = Cursor::GetFirstCursor();
    Run("CursorSetColor(0.1, 0.2, 0.3, 0.4) CursorSetOffset(3, 4) CursorSetSize(40)");
    EXPECT_EQ(cursor->GetColor(), (Color{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(cursor->GetOffset().x, 3.0f);
    EXPECT_EQ(cursor->GetOffset().y, 4.0f);
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    // A set that does not load changes nothing.
    Run("CursorSet('cursor_missing.prop')");
    EXPECT_TRUE(cursor->GetProperties().IsEmpty());
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    Run("CursorSet('cursor_look')");
    EXPECT_FALSE(cursor->GetProperties().IsEmpty());
    EXPECT_EQ(cursor->GetSize(), 48.0f);
    EXPECT_EQ(cursor->GetOffset().x, 5.0f);
    Run("CursorSetSize(10) CursorReset()");
    EXPECT_EQ(cursor->GetSize(), 48.0f);
    // A texture by name is its handle (loaded on use); an argument that
    // names no texture sets the empty handle.
    Run("CursorSetTexture('cursor_arrow')");
    EXPECT_FALSE(cursor->GetTexture().IsEmpty());
    EXPECT_EQ(Eval("type(CursorGetTexture())"), "table");
    Run("CursorSetTexture('cursor_look.prop')");
    EXPECT_TRUE(cursor->GetTexture().IsEmpty());
    EXPECT_EQ(Eval("CursorGetTexture()"), "nil");
    Run("CursorEnableRelativeMode(true)");
}

TEST_F(CursorFunctions, ConfiningTakesNoArgumentABooleanOrTwoPositions) {
    Run("CursorConfine()");  // no game window: nothing to confine
    OpenWindow();
    Run("CursorConfine() CursorConfine(false) CursorConfine(true)");
    Run("CursorConfine({x = 0, y = 0}, {x = 0.5, y = 0.5})");
    Run("CursorConfine('x') CursorConfine(1, 2) CursorConfine({x = 0}, 2)");
    EXPECT_EQ(window->mCalls,
              (std::vector<std::string>{"confine", "release", "confine", "clip 0 0 800 450"}));
}

TEST_F(CursorFunctions, RaysThroughTheCursorMeetTheCameraSceneAndBoxes) {
    StoreBoxClass("class_pick_ghost.prop", Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f), false);
    AddScene("ray.scene", {{"crate", {0, 0, 0}}, {"ghost", {3, 0, 0}, "class_pick_ghost.prop"}});
    PointCursor(800, 450);
    // Without a game window there is no ray.
    EXPECT_EQ(Eval("CursorGet3DDirection()"), "(0.000, 0.000, 0.000)");
    OpenWindow();
    ExpectAll({
        {"CursorGet3DDirection()", "(0.000, 0.000, 1.000)"},
        {"CursorGet3DDirection('ray.scene')", "(0.000, 0.000, 1.000)"},
        {"CursorGet3DDirection('no_such.scene')", "(0.000, 0.000, 0.000)"},
        {"CursorGet3DOrigin()", "(0.000, 0.000, -10.000)"},
        // Two arguments are not read: the bottom scene.
        {"CursorGet3DOrigin('no_such.scene', 1)", "(0.000, 0.000, -10.000)"},
        {"CursorGet3DOrigin('no_such.scene')", "(0.000, 0.000, 0.000)"},
        {"ScreenPosToWorldDir({x = 0.5, y = 0.5})", "(0.000, 0.000, 1.000)"},
        {"ScreenPosToWorldDir({x = 0.25, y = 0.5}, 'ray.scene')", "(0.346, 0.000, 0.938)"},
        {"ScreenPosToWorldDir({x = -3, y = 0.5})", "(0.593, 0.000, 0.805)"},
        {"ScreenPosToWorldDir({x = 0.5, y = 0.5}, 'no_such.scene')", "(0.000, 0.000, 0.000)"},
        {"CursorGetPointOnAgent('crate')", "(0.000, 0.000, -0.500)"},
        // Not game-selectable, or missing: no point.
        {"CursorGetPointOnAgent('ghost')", "(0.000, 0.000, 0.000)"},
        {"CursorGetPointOnAgent('nobody')", "(0.000, 0.000, 0.000)"},
        {"CursorGetAgent()", "crate"},
        {"CursorGetAgent(3)", "nil"},
    });
    PointCursor(0, 0);
    EXPECT_EQ(Eval("CursorGetPointOnAgent('crate')"), "(0.000, 0.000, 0.000)");
    EXPECT_EQ(Eval("CursorGetAgent()"), "nil");
    // A camera inside the box: the point is the camera's own place.
    Place("crate", Vector3(0, 0, -10));
    EXPECT_EQ(Eval("CursorGetPointOnAgent('crate')"), "(0.000, 0.000, -10.000)");
}

// The game window's place in the preferences: a move stores "Game Window
// Position", a resize the client size, neither in full screen; the stored
// position brought back; the project file of the window's keys.
#include "app/apptest.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/math/color.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "platform/window/window.h"

namespace gamewindowprefs_test {
namespace {

constexpr const char* kPosition = "Game Window Position";

class GameWindowPrefs : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        ShowWindow();
        gameWindow = GameEngine::GetGameWindow();
        layer = gameWindow->GetWindow();
        ASSERT_NE(layer, nullptr);
        prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
        // Start-up found no "Windowed" and went full screen; the window is
        // windowed again here.
        DisplayPrefs::SetWindowed(true);
        Application_PC::PumpMessages();
        PropertySet::FlushPendingCallbacks();
    }
    void TearDown() override {
        location.Clear();
        EngineCycleTest::TearDown();
        DisplayPrefs::Reset();
    }
    const Rect* Stored() { return prefs->GetKeyValue<Rect>(kPosition); }

    GameWindow_WTL* gameWindow = nullptr;
    window::Window* layer = nullptr;
    PropertySet* prefs = nullptr;
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
};

TEST_F(GameWindowPrefs, AMoveStoresTheWindowsLeftAndTopAndASizeOnlyWhenItChanged) {
    prefs->RemoveKey(kPosition);
    window::SetPosition(layer, 140, 90);
    window::PostMove(layer, 140, 90);  // the move's report, as the system sends it
    Application_PC::PumpMessages();
    const Rect* stored = Stored();
    ASSERT_NE(stored, nullptr);
    const window::Rect outer = window::GetWindowRect(layer);
    EXPECT_EQ(*stored, (Rect{outer.left, outer.top, 0, 0}));

    int32_t width = 0, height = 0;
    window::GetClientSize(layer, &width, &height);
    prefs->SetKeyValue<Vector2>("Window Size", Vector2(float(width), float(height)));
    PropertySet::FlushPendingCallbacks();
    DisplayPrefs::ClearDisplayChanged();
    window::PostMove(layer, 140, 90);
    Application_PC::PumpMessages();
    EXPECT_FALSE(DisplayPrefs::IsDisplayChanged()) << "the same client size is not stored again";

    ASSERT_TRUE(window::SetClientSize(layer, 640, 360));
    Application_PC::PumpMessages();
    const Vector2* size = prefs->GetKeyValue<Vector2>("Window Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(*size, Vector2(640.0f, 360.0f));
    EXPECT_TRUE(DisplayPrefs::IsDisplayChanged()) << "the render step rebuilds the display";
}

// The window system reports the engine's own restyling in full screen too:
// that is no place the player chose.
TEST_F(GameWindowPrefs, InFullScreenMovesAndSizesStoreNothing) {
    prefs->RemoveKey(kPosition);
    prefs->SetKeyValue<Vector2>("Window Size", Vector2(500.0f, 300.0f));
    PropertySet::FlushPendingCallbacks();
    DisplayPrefs::SetWindowed(false);
    window::SetPosition(layer, 0, 0);
    window::PostMove(layer, 0, 0);
    ASSERT_TRUE(window::SetClientSize(layer, 700, 400));
    Application_PC::PumpMessages();
    EXPECT_EQ(Stored(), nullptr);
    EXPECT_EQ(*prefs->GetKeyValue<Vector2>("Window Size"), Vector2(500.0f, 300.0f));
}

// In full screen the view is the full-screen size the display keeps, its
// components truncated; windowed it is the client area of the last size.
TEST_F(GameWindowPrefs, InFullScreenTheViewIsTheKeptFullScreenSizeTruncated) {
    DisplayPrefs::SetFullscreenSize(Vector2(1111.9f, 555.6f));
    PropertySet::FlushPendingCallbacks();
    // The preference may be gone: the display's size is the one shown.
    prefs->RemoveKey("Fullscreen Size");
    EXPECT_EQ(DisplayPrefs::GetFullscreenSize(), Vector2(1111.9f, 555.6f));
    Rect view;
    gameWindow->GetViewRect(view);
    const Rect windowed = view;
    DisplayPrefs::SetWindowed(false);
    gameWindow->GetViewRect(view);
    EXPECT_EQ(view, (Rect{0, 0, 1111, 555}));
    DisplayPrefs::SetWindowed(true);
    gameWindow->GetViewRect(view);
    EXPECT_EQ(view, windowed);
}

TEST_F(GameWindowPrefs, RestorePositionMovesTheWindowToTheStoredPlace) {
    window::SetPosition(layer, 10, 20);
    Application_PC::PumpMessages();
    prefs->SetKeyValue<Rect>(kPosition, Rect{210, 120, 0, 0});
    GameWindow::RestorePosition();
    int32_t x = 0, y = 0;
    gameWindow->GetPosition(x, y);
    EXPECT_EQ(x, 210);
    EXPECT_EQ(y, 120);

    // Without the key the window stays where it is.
    prefs->RemoveKey(kPosition);
    GameWindow::RestorePosition();
    gameWindow->GetPosition(x, y);
    EXPECT_EQ(x, 210);
    EXPECT_EQ(y, 120);
}

// Over the client area the system cursor has no shape in full screen and
// the window's arrow when windowed, also after full screen took it away.
TEST_F(GameWindowPrefs, ThePointerOverTheWindowTakesTheShapeOfTheDisplayMode) {
    struct Case {
        const char* mName;
        bool mbWindowed;
        window::CursorShape mShape;
    };
    const Case cases[] = {
        {"full screen", false, window::eCursorShape_None},
        {"windowed after full screen", true, window::eCursorShape_Arrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        DisplayPrefs::SetWindowed(c.mbWindowed);
        Application_PC::PumpMessages();
        window::PostMouseMotion(layer, 12, 8);
        Application_PC::PumpMessages();
        EXPECT_EQ(window::GetCursorShape(layer), c.mShape);
    }
}

// A renderer whose game viewport sits inside the back buffer.
class GameWindowPrefsOffsetRenderer final : public EngineRenderer {
public:
    bool InitializeForWindow(void*) override { return true; }
    void Shutdown(bool) override {}
    bool RenderSceneFrame() override { return false; }
    void RenderSkippedFrame() override {}
    bool GetBackBufferSize(int32_t* width, int32_t* height) override {
        *width = 300;
        *height = 200;
        return true;
    }
    void GetViewportOffset(int32_t* x, int32_t* y) override {
        *x = 16;
        *y = 9;
    }
    // Zero: the renderer has no viewport-size answer and the back buffer's is used.
    bool GetViewportSize(int32_t* width, int32_t* height) override {
        *width = mViewportWidth;
        *height = mViewportHeight;
        return mViewportWidth > 0;
    }
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
};

TEST_F(GameWindowPrefs, ConfiningTheCursorHoldsItToTheGameViewport) {
    GameWindowPrefsOffsetRenderer renderer;
    EngineRenderer* saved = GetEngineServices().mpRenderer;
    GetEngineServices().mpRenderer = &renderer;
    gameWindow->ConfineCursor(true);
    window::Rect clip;
    const bool confined = window::GetCursorClip(layer, &clip);
    gameWindow->ConfineCursor(false);
    const bool stillConfined = window::GetCursorClip(layer, nullptr);
    GetEngineServices().mpRenderer = saved;
    ASSERT_TRUE(confined);
    EXPECT_EQ(clip.left, 16);
    EXPECT_EQ(clip.top, 9);
    EXPECT_EQ(clip.right, 316);
    EXPECT_EQ(clip.bottom, 209);
    EXPECT_FALSE(stillConfined) << "released";
}

TEST_F(GameWindowPrefs, ConfiningTheCursorUsesTheLetterboxedViewportsSize) {
    // A back buffer of 300 x 200 letterboxed to a 268 x 182 game viewport.
    GameWindowPrefsOffsetRenderer renderer;
    renderer.mViewportWidth = 268;
    renderer.mViewportHeight = 182;
    EngineRenderer* saved = GetEngineServices().mpRenderer;
    GetEngineServices().mpRenderer = &renderer;
    gameWindow->ConfineCursor(true);
    window::Rect clip;
    const bool confined = window::GetCursorClip(layer, &clip);
    gameWindow->ConfineCursor(false);
    GetEngineServices().mpRenderer = saved;
    ASSERT_TRUE(confined);
    EXPECT_EQ(clip.left, 16);
    EXPECT_EQ(clip.top, 9);
    EXPECT_EQ(clip.right, 16 + 268);
    EXPECT_EQ(clip.bottom, 9 + 182);
}

TEST_F(GameWindowPrefs, TheProjectFileHoldsTheWindowKeysAndKeepsWhatAFileHasAlready) {
    location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Project>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    {
        PropertySet earlier;
        earlier.SetKeyValue<String>("Game Window Name", String("My Game"));
        ASSERT_TRUE(
            PropertySet::CreateOrMergePropFile(location.get(), String("project_gamewindow.prop"), earlier));
    }
    ASSERT_TRUE(GameWindow::RegisterPreferences(location.get()));
    PropertySet stored;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("project_gamewindow.prop"), stored));
    EXPECT_EQ(stored.GetNumKeys(false), 8);
    ASSERT_NE(stored.GetKeyValue<Rect>(kPosition), nullptr);
    EXPECT_EQ(*stored.GetKeyValue<Rect>(kPosition), (Rect{20, 124, 800, 450}));
    EXPECT_EQ(*stored.GetKeyValue<Vector2>("Window Size"), Vector2(816.0f, 459.0f));
    int32_t width = 0, height = 0;
    window::GetScreenSize(&width, &height);
    EXPECT_EQ(*stored.GetKeyValue<Vector2>("Fullscreen Size"), Vector2(float(width), float(height)));
    EXPECT_EQ(*stored.GetKeyValue<bool>("Windowed"), false) << "no safe mode";
    EXPECT_EQ(stored.GetKeyValue<Color>("Background Color")->a, 1.0f);
    EXPECT_EQ(*stored.GetKeyValue<int32_t>("FX Brush Quality"), 2);
    EXPECT_EQ(*stored.GetKeyValue<int32_t>("Texture Quality"), 0);
    EXPECT_EQ(*stored.GetKeyValue<String>("Game Window Name"), String("My Game")) << "merged, not replaced";
}

}  // namespace
}  // namespace gamewindowprefs_test

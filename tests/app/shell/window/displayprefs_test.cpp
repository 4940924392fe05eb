// Display preferences: nested switches, a script's toggle and the "Windowed"
// watch, the size caches' threshold, the window keys' watches and the
// state kept while the preferences are gone; the graphics tier's classifier.
#include "gameengine/app/shell/window/displayprefs.h"

#include <algorithm>

#include "app/apptest.h"
#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "platform/window/window.h"

namespace displayprefs_test {
namespace {

// Checks the display state against a live preference set, then the classifier that turns a GPU
// description into class and vendor numbers. The display tests count full-screen switches through
// two lambdas that SetUp installs. A write to a preference key reaches the display only when its
// queued watch runs, so tests that write keys call Flush before they look at the result. The
// classifier's results are kept in state shared by the process, which its fixture clears around
// each test.
void Flush() { PropertySet::FlushPendingCallbacks(); }

// The switch lambdas capture nothing, so their counts live at namespace scope and SetUp has to
// zero them for each test.
int32_t gEnters = 0;
int32_t gLeaves = 0;
std::vector<bool> gNested;

class DisplayPreferences : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        // Changes queued by start-up are delivered before Reset; left pending, they would reach
        // the display at a test's first Flush.
        Flush();
        prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
        // The tests count on Reset leaving the display windowed: a first SetWindowed(false) or
        // toggle must be a real switch to full screen.
        DisplayPrefs::Reset();
        gEnters = 0;
        gLeaves = 0;
        gNested.clear();
        DisplayPrefs::SetDisplaySwitch({[] { ++gEnters; }, [] { ++gLeaves; }});
    }
    void TearDown() override {
        // The counting lambdas are taken out before the engine goes down, and Reset comes last so
        // that nothing the teardown changes is left for the next test.
        DisplayPrefs::SetDisplaySwitch({});
        EngineCycleTest::TearDown();
        DisplayPrefs::Reset();
    }

    // Returns a copy, which outlives a later RemoveKey, and nullopt for a missing key, which a
    // stored zero size could not be told from otherwise.
    std::optional<Vector2> Stored(const char* key) {
        const Vector2* value = prefs->GetKeyValue<Vector2>(key);
        return value ? std::optional<Vector2>(*value) : std::nullopt;
    }

    PropertySet* prefs = nullptr;
};

TEST_F(DisplayPreferences, ANestedSetWindowedReturnsTrueAndDoesNothing) {
    DisplayPrefs::SetDisplaySwitch({[] {
                                        ++gEnters;
                                        // Runs while the outer SetWindowed(false) is still inside
                                        // its switch. The result is collected here and compared
                                        // after the outer call has returned.
                                        gNested.push_back(DisplayPrefs::SetWindowed(true));
                                        DisplayPrefs::ToggleFullScreen(true);
                                    },
                                    [] { ++gLeaves; }});
    EXPECT_FALSE(DisplayPrefs::SetWindowed(false));
    EXPECT_EQ(gNested, std::vector<bool>{true});
    EXPECT_FALSE(DisplayPrefs::IsWindowed()) << "neither nested call switched back";
    EXPECT_EQ(gEnters, 1);
    EXPECT_EQ(gLeaves, 0);
    EXPECT_EQ(prefs->GetKeyValue<bool>("Windowed"), nullptr) << "the nested toggle stored nothing";
    EXPECT_TRUE(DisplayPrefs::IsDisplayChanged());

    // False comes back both from the call that switched and from this repeat, so only the count
    // shows that nothing was done.
    EXPECT_FALSE(DisplayPrefs::SetWindowed(false));
    EXPECT_EQ(gEnters, 1) << "already full screen";
}

TEST_F(DisplayPreferences, AScriptToggleStoresWindowedAndItsWatchDoesNotSwitchBack) {
    DisplayPrefs::ToggleFullScreen(true);
    EXPECT_FALSE(DisplayPrefs::IsWindowed());
    // The key is read before Flush: the toggle writes it at once, and only the watch waits in the
    // queue.
    const bool* windowed = prefs->GetKeyValue<bool>("Windowed");
    ASSERT_NE(windowed, nullptr);
    EXPECT_FALSE(*windowed);
    Flush();
    EXPECT_FALSE(DisplayPrefs::IsWindowed());
    // The sum of both counts would also catch a watch that switched out and back in again, which
    // IsWindowed alone would miss.
    EXPECT_EQ(gEnters + gLeaves, 1);

    // Leaves the display windowed while the key still says false, the disagreement that the next
    // steps start from.
    DisplayPrefs::ToggleFullScreen(false);
    EXPECT_TRUE(DisplayPrefs::IsWindowed());
    EXPECT_FALSE(*prefs->GetKeyValue<bool>("Windowed")) << "without store the key stays";
    EXPECT_EQ(gLeaves, 1);

    prefs->SetKeyValue<bool>("Windowed", true);
    Flush();
    EXPECT_EQ(gEnters + gLeaves, 2) << "the key's watch found the display windowed already";
    // Now key and display differ, so the watch does switch: the second enter, after one enter and
    // one leave.
    prefs->SetKeyValue<bool>("Windowed", false);
    Flush();
    EXPECT_FALSE(DisplayPrefs::IsWindowed());
    EXPECT_EQ(gEnters, 2);
}

TEST_F(DisplayPreferences, ASizeWithinTheSquaredDistanceOfTheCachedOneWritesNothing) {
    const struct {
        const char* mpKey;
        // SetWindowSize returns a value and so does not fit this pointer type, hence the lambda
        // around it in the table.
        void (*mpSet)(const Vector2&);
        Vector2 (*mpGet)();
    } kSizes[] = {
        {"Window Size", [](const Vector2& s) { DisplayPrefs::SetWindowSize(s); },
         &DisplayPrefs::GetWindowSize},
        {"Fullscreen Size", &DisplayPrefs::SetFullscreenSize, &DisplayPrefs::GetFullscreenSize},
    };
    for (const auto& size : kSizes) {
        size.mpSet(Vector2(100.0f, 100.0f));
        ASSERT_EQ(Stored(size.mpKey).value_or(Vector2()), Vector2(100.0f, 100.0f)) << size.mpKey;
        Flush();
        // With the key gone but the cached size kept, any later write shows up as the key coming
        // back.
        prefs->RemoveKey(size.mpKey);
        DisplayPrefs::ClearDisplayChanged();

        size.mpSet(Vector2(100.0f, 100.0f));
        // 0.0009 squared is about 8.1e-7, under the 1e-6 limit. The size is not cached either, so
        // the next comparison is still made with 100 x 100.
        size.mpSet(Vector2(100.0009f, 100.0f));
        EXPECT_EQ(Stored(size.mpKey), std::nullopt) << size.mpKey << ": below 1e-6";
        EXPECT_EQ(size.mpGet(), Vector2(100.0f, 100.0f)) << size.mpKey;
        EXPECT_FALSE(DisplayPrefs::IsDisplayChanged()) << size.mpKey;

        // Both axes are off by 0.0009 now: 8.1e-7 + 8.1e-7 = 1.62e-6, over the limit, though
        // neither axis exceeds it alone.
        size.mpSet(Vector2(100.0009f, 100.0009f));
        EXPECT_EQ(Stored(size.mpKey).value_or(Vector2()), Vector2(100.0009f, 100.0009f)) << size.mpKey;
        EXPECT_TRUE(DisplayPrefs::IsDisplayChanged()) << size.mpKey;
        Flush();
    }
}

TEST_F(DisplayPreferences, TheFullscreenSizeWatchInvalidatesTheCamerasOnlyInFullScreen) {
    static int32_t invalidations = 0;
    // A static keeps its value when the test is repeated in one process, so it is zeroed on entry.
    invalidations = 0;
    services->mpInvalidateCameras = [] { ++invalidations; };
    prefs->SetKeyValue("Fullscreen Size", Vector2(640.0f, 480.0f));
    Flush();
    EXPECT_EQ(DisplayPrefs::GetFullscreenSize(), Vector2(640.0f, 480.0f));
    EXPECT_EQ(invalidations, 0) << "windowed";
    DisplayPrefs::SetWindowed(false);
    prefs->SetKeyValue("Fullscreen Size", Vector2(800.0f, 600.0f));
    Flush();
    // One in total since the start, so the switch to full screen and the watch together
    // invalidated the cameras once.
    EXPECT_EQ(invalidations, 1);
    // The window size follows its key in full screen too, ready for the return to a window.
    prefs->SetKeyValue("Window Size", Vector2(320.0f, 200.0f));
    Flush();
    EXPECT_EQ(DisplayPrefs::GetWindowSize(), Vector2(320.0f, 200.0f));
}

TEST_F(DisplayPreferences, WithoutThePreferencesTheStateStillChanges) {
    GameEngine::Shutdown();
    ASSERT_EQ(GameEngine::GetPreferencesObject(), nullptr);
    // Clears whatever the shutdown left in the flag, so that the check below speaks for the toggle
    // alone.
    DisplayPrefs::ClearDisplayChanged();
    DisplayPrefs::ToggleFullScreen(true);
    EXPECT_FALSE(DisplayPrefs::IsWindowed());
    EXPECT_TRUE(DisplayPrefs::IsDisplayChanged());
    // False does not mean that the size was refused: the getter gives 50 x 40 right after.
    EXPECT_FALSE(DisplayPrefs::SetWindowSize(Vector2(50.0f, 40.0f)));
    EXPECT_EQ(DisplayPrefs::GetWindowSize(), Vector2(50.0f, 40.0f));
}

// ---- graphics tier ----------------------------------------------------------

class GraphicsTierClassifier : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Zero is the unknown value for both, as the name tables below show.
    static void Clear() {
        GraphicsTier::SetVendor(0);
        GraphicsTier::SetDeviceClass(0);
    }
};

TEST_F(GraphicsTierClassifier, TheDescriptionsGiveTheirClassAndVendor) {
    // Near neighbours pin the matching: "GTX 750 Ti" is 64 but "GTX 750" 58, "R9 390" is 64 but
    // "R9 M390" 58, and "PS4 NEO" must not stop at "PS4". Vendor and class are found separately:
    // "HD Graphics 4100" gives vendor 5 with class 0, while "Intel HD Graphics" without a number
    // gives neither.
    const struct {
        const char* mpDescription;
        int32_t mClass;
        int32_t mVendor;
    } kCases[] = {
        {"Intel(R) HD Graphics 620", 58, 5},
        {"Intel(R) HD Graphics 4600", 57, 5},
        {"Intel HD Graphics 530", 57, 5},
        {"Intel(R) HD Graphics 3000", 57, 5},
        {"Intel(R) HD Graphics 4100", 0, 5},
        {"Intel(R) UHD Graphics 630", 0, 0},
        {"NVIDIA GeForce GTX 970M", 59, 2},
        {"NVIDIA GeForce GTX 980M", 60, 2},
        {"NVIDIA GeForce GTX 1060", 64, 2},
        {"NVIDIA GeForce GTX 760", 64, 2},
        {"NVIDIA GeForce GTX 750 Ti", 64, 2},
        {"NVIDIA GeForce GTX 750", 58, 2},
        {"NVIDIA GeForce GT 650M", 57, 2},
        {"NVIDIA GeForce GTX 965M", 58, 2},
        {"NVIDIA GeForce GTX 945A", 58, 2},
        {"NVIDIA GeForce GTX 960", 64, 2},
        {"NVIDIA GeForce GT 1030", 64, 2},
        {"NVIDIA GeForce 8800 GT", 0, 2},
        {"AMD Radeon R9 390", 64, 1},
        {"AMD Radeon R9 M390", 58, 1},
        {"AMD Radeon R7 370", 58, 1},
        {"AMD Radeon R9 280X", 58, 1},
        {"AMD Radeon R7 M265", 57, 1},
        {"AMD Radeon HD 7800 Series", 0, 1},
        {"Qualcomm Adreno 305", 4, 7},
        {"Adreno (TM) 305", 4, 7},
        {"Adreno (TM) 540", 47, 7},
        {"ARM Mali-T880 MP12", 42, 3},
        {"Apple A8 GPU", 43, 8},
        {"Apple A8X GPU", 44, 8},
        {"Apple A9X GPU", 54, 8},
        {"Apple A10 GPU", 55, 8},
        {"Adreno (TM) 306", 5, 7},
        {"Adreno (TM) 308", 19, 7},
        {"NVIDIA Tegra 3 ULP GeForce", 2, 2},
        {"PowerVR SGX 544MP", 15, 4},
        {"Scorpio", 63, 1},
        {"PS4", 61, 1},
        {"PS4 NEO", 62, 1},
        {"Intel HD Graphics", 0, 0},
        {"Software Rasterizer", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : kCases) {
        // A vendor already set is kept, so without this the 5 from the first row would still be
        // reported for the NVIDIA rows.
        Clear();
        EXPECT_EQ(ClassifyGpuFromDescription(c.mpDescription), c.mClass) << c.mpDescription;
        EXPECT_EQ(GraphicsTier::GetDeviceClass(), c.mClass) << c.mpDescription;
        EXPECT_EQ(GraphicsTier::GetVendor(), c.mVendor) << c.mpDescription;
    }
}

TEST_F(GraphicsTierClassifier, AKnownVendorIsKept) {
    GraphicsTier::SetVendor(2);
    EXPECT_EQ(ClassifyGpuFromDescription("Intel(R) HD Graphics 620"), 58);
    EXPECT_EQ(GraphicsTier::GetVendor(), 2);
    // The class follows each new description, here from 58 to 20, while the vendor stays at the 2
    // set beforehand.
    EXPECT_EQ(ClassifyGpuFromDescription("Adreno 330"), 20);
    EXPECT_EQ(GraphicsTier::GetVendor(), 2);
}

TEST_F(GraphicsTierClassifier, VendorAndClassNames) {
    // The name functions take no argument and read the stored number, so each row sets it first. 9
    // lies just past the last named vendor.
    const struct {
        int32_t mVendor;
        const char* mpName;
    } kVendors[] = {{0, "UnknownVendor"}, {1, "AMD"},          {2, "NVIDIA"},  {3, "ARM"},
                    {4, "Imagination"},   {5, "Intel"},        {6, "Vivante"}, {7, "Qualcomm"},
                    {8, "Apple"},         {9, "UnknownVendor"}};
    for (const auto& v : kVendors) {
        GraphicsTier::SetVendor(v.mVendor);
        EXPECT_STREQ(GetVendorName(), v.mpName) << v.mVendor;
    }
    // Some numbers name one device and others a whole tier, such as 59 and 64; zero and negative
    // values fall back to "Unknown".
    const struct {
        int32_t mClass;
        const char* mpName;
    } kClasses[] = {
        {4, "Adreno 305"},       {7, "Mali-450"},
        {2, "Tegra 3"},          {59, "NVIDIA GeForce GTX 970M"},
        {63, "Scorpio"},         {17, "UltraLowEndMobile"},
        {38, "LowEndMobile"},    {45, "MediumMobile"},
        {52, "HighEndMobile"},   {56, "UltraHighEndMobile"},
        {57, "LowEndStandard"},  {58, "MediumStandard"},
        {64, "HighEndStandard"}, {0, "Unknown"},
        {-3, "Unknown"},
    };
    for (const auto& c : kClasses) {
        GraphicsTier::SetDeviceClass(c.mClass);
        EXPECT_STREQ(GetDeviceClassName(), c.mpName) << c.mClass;
    }
}

TEST_F(DisplayPreferences, TheFullScreenSizeStartsAtTheCappedDesktopSize) {
    // No display is open here: the size is unknown and the caps stand in.
    DisplayPrefs::InitFullscreenSize();
    int32_t width = 0, height = 0;
    // With a screen, each axis is capped by itself: 2560 x 1440 gives 1920 x 1080, and 1280 x 1440
    // gives 1280 x 1080.
    if (window::GetScreenSize(&width, &height))
        EXPECT_EQ(DisplayPrefs::GetFullscreenSize(),
                  Vector2(float(std::min(width, 1920)), float(std::min(height, 1080))));
    else
        EXPECT_EQ(DisplayPrefs::GetFullscreenSize(), Vector2(1920.0f, 1080.0f));
}

}  // namespace
}  // namespace displayprefs_test

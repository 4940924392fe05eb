// The overlay system's hand-over between a main thread and a render thread
// running side by side: shows, hides, bumps, deferred hides, device bits and
// hand-backs while passes draw, every entry in exactly one list after; and a
// shutdown while passes run. Run under the thread sanitizer (make check-tsan).
#include <atomic>
#include <random>
#include <thread>

#include "render/overlaytest.h"

namespace overlaythreads_test {

// Bumped from whichever thread runs a pass. Relaxed order is enough because only the total matters
// and no other data is published through it.
std::atomic<int32_t> gDrawCount{0};

// Builds the callback table once and hands out a reference that stays good until the program ends,
// so the address given to SetDrawer outlives every pass. The callbacks ignore their arguments,
// including the null render pass these tests supply, and only count.
const OverlayDrawer& CountingDrawer() {
    static const OverlayDrawer drawer = [] {
        OverlayDrawer d;
        d.mpFullScreenQuad = [](RenderPass*, const RenderUtilityDrawParams&) {
            gDrawCount.fetch_add(1, std::memory_order_relaxed);
            return true;
        };
        d.mpBillboard = [](RenderPass*, const RenderUtilityDrawParams&, const Vector2&, const Vector2&,
                           float) {
            gDrawCount.fetch_add(1, std::memory_order_relaxed);
            return true;
        };
        d.mpText = [](RenderPass*, const RenderUtilityDrawParams&, const Vector2&, const OverlayText&) {
            gDrawCount.fetch_add(1, std::memory_order_relaxed);
            return true;
        };
        return d;
    }();
    return drawer;
}

class OverlayThreads : public overlaytest::OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        OverlaySystem::Initialize();
        OverlaySystem::SetDrawer(&CountingDrawer());
        // The counter is a global, so without this reset a later test in the same process would
        // start with an earlier test's draws.
        gDrawCount = 0;
        font = Cached("plain.font", new Font());
        // Varies the entries: overlay 1 alone gets 0.05 as its first number, 0 and 2 get true as
        // the last argument, and overlay 3 alone shows the progress text.
        for (int32_t i = 0; i < 4; ++i) {
            const std::string name = "overlay" + std::to_string(i) + ".overlay";
            overlays[i] = Overlay(name.c_str(), i == 1 ? 0.05f : 0.0f, 0.01f, i % 2 == 0);
            K7OverlayObjectData_Text text;
            text.mName = Symbol("label");
            text.mParams.mhFont = font;
            text.mParams.mText = i == 3 ? K7OverlayObject_Text::kProgressText : "Text";
            overlays[i].GetObject()->mTextObjects.PushBack(text);
        }
    }
    void TearDown() override {
        // The shutdown test has already called this once by the time it gets here, so Shutdown has
        // to accept a second call.
        OverlaySystem::Shutdown();
        for (Handle<K7OverlayData>& h : overlays)
            h.Clear();
        font.Clear();
        OverlayTest::TearDown();
    }
    // The render thread: passes until told to stop, a hitch now and then.
    void StartPasses() {
        // Set before the thread exists; otherwise its loop could read false and end without a
        // single pass.
        running = true;
        renderThread = std::thread([this] {
            int32_t n = 0;
            while (running.load()) {
                // Passes 7, 14, 21 and so on get 0.6 as the last argument, all others 0.01.
                OverlaySystem::RenderOverlayPass(nullptr, 0.002f, ++n % 7 == 0 ? 0.6f : 0.01f);
                // Counted after the pass returns, so once the count has risen by two from a value
                // read earlier, at least one whole pass has run since that reading.
                passes.fetch_add(1);
            }
        });
    }
    void StopPasses() {
        // Cleared before the join, which would otherwise wait forever.
        running = false;
        if (renderThread.joinable()) renderThread.join();
    }

    Handle<Font> font;
    Handle<K7OverlayData> overlays[4];
    // A std::thread destroyed while joinable terminates the process, and TearDown does not join. A
    // test that calls StartPasses must therefore reach StopPasses, with no ASSERT between them
    // that could return early.
    std::thread renderThread;
    std::atomic<bool> running{false};
    std::atomic<int64_t> passes{0};
};

TEST_F(OverlayThreads, RequestsAndHandBacksWhilePassesDrawLeaveEveryEntryInOneList) {
    StartPasses();
    std::mt19937 random(12345);
    for (int32_t step = 0; step < 20000; ++step) {
        const Handle<K7OverlayData>& overlay = overlays[random() % 4];
        // The remainder runs from 0 to 8, so default stands for 8 alone and Update runs in about
        // one step of nine.
        switch (random() % 9) {
            case 0:
                OverlaySystem::Show(overlay, OverlaySystem::eMode_ShowWithFade);
                break;
            case 1:
                OverlaySystem::Show(overlay, OverlaySystem::eMode_Show);
                break;
            case 2:
                OverlaySystem::Show(overlay, OverlaySystem::eMode_Hide);
                break;
            case 3:
                OverlaySystem::Bump(overlay, 0.01f);
                break;
            case 4:
                OverlaySystem::BumpOnHitch(overlay, random() % 2 ? 0.02f : 0.0f);
                break;
            case 5:
                OverlaySystem::HideDeferred(overlay);
                break;
            case 6:
                OverlaySystem::SetDeviceOverlay(random() % 4, random() % 2 == 0);
                break;
            case 7:
                (void)OverlaySystem::IsShowing(overlay);
                break;
            default:
                OverlaySystem::Update(random() % 4 != 0);
                break;
        }
        if (step % 64 == 0) std::this_thread::yield();
    }
    // Everything hidden and handed back.
    for (const Handle<K7OverlayData>& overlay : overlays) {
        OverlaySystem::Show(overlay, OverlaySystem::eMode_Hide);
        OverlaySystem::BumpOnHitch(overlay, 0.0f);
        OverlaySystem::Show(overlay, OverlaySystem::eMode_Hide);
    }
    // No Update is called during this wait, so passes must keep returning without one.
    const int64_t before = passes.load();
    while (passes.load() < before + 200)
        std::this_thread::yield();
    // After the join this thread is the only one using the system, so the lists can be walked
    // below without racing a pass.
    StopPasses();
    // Both sides of the hand-over now take turns on this thread, and the Update after the loop
    // follows the last pass.
    for (int32_t i = 0; i < 8; ++i) {
        OverlaySystem::Update(true);
        OverlaySystem::RenderOverlayPass(nullptr, 1.0f, 0.01f);
    }
    OverlaySystem::Update(true);

    OverlaySystem* system = OverlaySystem::Get();
    int32_t listed = 0;
    for (OverlaySystem::Entry* e = system->GetEntries().GetHead(); e;
         e = LinkedList<OverlaySystem::Entry, 0>::Next(e)) {
        int32_t lists = 0;
        // Each match adds one: a lost entry gives 0, and one linked into two lists gives 2.
        for (int32_t list = 0; list < OverlaySystem::kListCount; ++list)
            for (OverlaySystem::Entry* x = system->GetList(list).GetHead(); x;
                 x = OverlaySystem::EntryList::Next(x))
                lists += x == e;
        EXPECT_EQ(lists, 1) << e->mName.GetCRC();
        EXPECT_FALSE(e->mbActive) << "handed back at the end";
        EXPECT_EQ(system->GetCommandCount(e), 0);
        ++listed;
    }
    EXPECT_EQ(listed, 4);
    // As each of the four entries is in exactly one list, four in the idle list means no other
    // list holds any of them.
    EXPECT_EQ(system->GetList(OverlaySystem::eList_Idle).GetCount(), 4);
    // Shows that the passes really drew during the run; with no draws the list checks would prove
    // little.
    EXPECT_GT(gDrawCount.load(), 0);
}

TEST_F(OverlayThreads, AShutdownWaitsForThePassUnderWay) {
    for (const Handle<K7OverlayData>& overlay : overlays)
        OverlaySystem::Show(overlay, OverlaySystem::eMode_Show);
    StartPasses();
    while (passes.load() < 50)
        std::this_thread::yield();
    OverlaySystem::Shutdown();
    EXPECT_EQ(OverlaySystem::Get(), nullptr);
    const int64_t after = passes.load();
    // The render thread keeps calling RenderOverlayPass with no system in place. If one of those
    // calls blocked, the count would stop and this loop would not end.
    while (passes.load() < after + 50)
        std::this_thread::yield();
    StopPasses();
    EXPECT_EQ(OverlaySystem::RenderOverlayPass(nullptr, 0.1f, 0.1f), 1);
}

}  // namespace overlaythreads_test

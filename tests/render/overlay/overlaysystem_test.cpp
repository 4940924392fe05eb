// The overlay system, both threads driven by hand with the frame time
// injected: the entry lookup, the screen fade of a full-screen overlay
// through its five states, shows and hides during a fade, deferred hides,
// hitches, overlays shown without a fade, the pass's answer, views and
// passes, and an entry's way through the four lists.
#include <string>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "render/overlaytest.h"

namespace overlaysystem_test {

using overlaytest::Draws;
using Entry = OverlaySystem::Entry;

class Overlays : public overlaytest::OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        OverlaySystem::Initialize();
        system = OverlaySystem::Get();
        OverlaySystem::SetDrawer(&overlaytest::RecordingDrawer());
        font = Cached("plain.font", new Font());
    }
    void TearDown() override {
        OverlaySystem::Shutdown();
        font.Clear();
        OverlayTest::TearDown();
    }

    // An overlay of one text; full screen (a background and a fade of 1 s) or not.
    Handle<K7OverlayData> TextOverlay(const char* name, bool background, float fade = 1.0f) {
        Handle<K7OverlayData> h = Overlay(name, 0.0f, fade, background);
        K7OverlayObjectData_Text text;
        text.mName = Symbol("label");
        text.mParams.mhFont = font;
        text.mParams.mText = "Loading";
        h.GetObject()->mTextObjects.PushBack(text);
        return h;
    }
    int32_t Pass(float dt, float sinceLastFrame = 0.016f, RenderFrameViews* views = nullptr) {
        Draws().clear();
        return OverlaySystem::RenderOverlayPass(views, dt, sinceLastFrame);
    }
    Entry* EntryOf(const Handle<K7OverlayData>& overlay) { return system->FindOrCreateInstance(overlay, false); }
    // The list the entry is in, or -1.
    int32_t ListOf(Entry* entry) {
        for (int32_t list = 0; list < OverlaySystem::kListCount; ++list)
            for (Entry* e = system->GetList(list).GetHead(); e; e = OverlaySystem::EntryList::Next(e))
                if (e == entry) return list;
        return -1;
    }
    // The draws of the last pass, by kind: "quad 0.25" is a quad of alpha
    // 0.25, "text" a text.
    std::string Drawn() {
        std::string out;
        for (const overlaytest::Draw& d : Draws()) {
            if (!out.empty()) out += ", ";
            out += d.mKind;
            if (d.mKind == "quad") {
                char value[32];
                // The black cover's alpha, or the background's brightness.
                std::snprintf(value, sizeof value, " %s %g", d.mParams.mpTexture ? "background" : "black",
                              double(d.mParams.mpTexture ? d.mParams.mColor.r : d.mParams.mColor.a));
                out += value;
            }
        }
        return out;
    }

    OverlaySystem* system = nullptr;
    Handle<Font> font;
};

TEST_F(Overlays, HandlesWithoutALoadableOverlayGetNoEntry) {
    const Handle<K7OverlayData> empty;
    const Handle<K7OverlayData> unnamed(HandleObjectInfo::GetEmptyInfo());
    const Handle<K7OverlayData> missing = Missing<K7OverlayData>("missing.overlay");
    for (bool create : {false, true}) {
        EXPECT_EQ(system->FindOrCreateInstance(empty, create), nullptr);
        EXPECT_EQ(system->FindOrCreateInstance(unnamed, create), nullptr);
        EXPECT_EQ(system->FindOrCreateInstance(missing, create), nullptr);
    }
    EXPECT_TRUE(missing.IsLoadFailed());
    OverlaySystem::Show(missing, OverlaySystem::eMode_ShowWithFade);
    OverlaySystem::Bump(empty, 1.0f);
    EXPECT_FALSE(OverlaySystem::IsShowing(missing));
    EXPECT_EQ(system->GetEntries().GetCount(), 0);
}

// Entries are found by the overlay's name: overlays without one would all
// share the first one's entry and show its content, so they get none.
TEST_F(Overlays, LoadedOverlaysWithoutANameGetNoEntry) {
    Handle<K7OverlayData> first, second;
    HandleObjectTable::CreateInfo(first, Symbol(), new K7OverlayData(), GetMetaClassDescription<K7OverlayData>(),
                                  true);
    HandleObjectTable::CreateInfo(second, Symbol(), new K7OverlayData(), GetMetaClassDescription<K7OverlayData>(),
                                  true);
    ASSERT_NE(first.GetObject(), nullptr);
    ASSERT_NE(second.GetObject(), nullptr);
    for (bool create : {false, true}) {
        EXPECT_EQ(system->FindOrCreateInstance(first, create), nullptr);
        EXPECT_EQ(system->FindOrCreateInstance(second, create), nullptr);
    }
    OverlaySystem::Show(first, OverlaySystem::eMode_ShowWithFade);
    EXPECT_EQ(system->GetEntries().GetCount(), 0);
}

TEST_F(Overlays, OneEntryPerNameAndAHideOfANeverShownOverlayMakesNone) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", false);
    OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
    OverlaySystem::HideDeferred(loading);
    EXPECT_EQ(system->GetEntries().GetCount(), 0) << "neither creates an entry";

    Entry* first = system->FindOrCreateInstance(loading, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mName, Symbol("loading.overlay"));
    EXPECT_EQ(ListOf(first), int32_t(OverlaySystem::eList_Idle));
    EXPECT_EQ(first->mpInstance, nullptr) << "built on the first activation";
    const Handle<K7OverlayData> again(ResourceAddress("loading.overlay"),
                                      GetMetaClassDescription<K7OverlayData>());
    EXPECT_EQ(system->FindOrCreateInstance(again, true), first) << "another handle of the name shares it";
    Entry* second = system->FindOrCreateInstance(TextOverlay("pause.overlay", false), true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(system->GetEntries().GetHead(), first);
    EXPECT_EQ(system->GetEntries().GetTail(), second);
    EXPECT_GE(first->mhOverlay.GetObjectInfo()->GetRefCount(), 2) << "the entry keeps the overlay's record";
}

TEST_F(Overlays, AFullScreenOverlayFadesTheSceneToBlackThenComesUpAndGoesBackTheSameWay) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true, 1.0f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    struct Step {
        int32_t mHideFirst;  // 1: a hide is queued before the pass
        float mDt;
        int32_t mState;
        float mValue;
        int32_t mAnswer;
        const char* mDrawn;
    } const steps[] = {
        {0, 0.0f, OverlaySystem::eFade_ToBlack, 1.0f, 2, ""},
        {0, 0.25f, OverlaySystem::eFade_ToBlack, 0.75f, 2, "quad black 0.25"},
        {0, 0.75f, OverlaySystem::eFade_OverlayIn, 0.0f, 2, "quad black 1"},
        {0, 0.5f, OverlaySystem::eFade_OverlayIn, 0.5f, 2, "quad background 0.5, text"},
        {0, 0.5f, OverlaySystem::eFade_None, 1.0f, 2, "quad background 1, text"},
        {0, 1.0f, OverlaySystem::eFade_None, 1.0f, 2, "quad background 1, text"},
        {1, 0.0f, OverlaySystem::eFade_OverlayOut, 1.0f, 2, "quad background 1, text"},
        {0, 0.5f, OverlaySystem::eFade_OverlayOut, 0.5f, 2, "quad black 1, quad background 0.5, text"},
        {0, 0.5f, OverlaySystem::eFade_FromBlack, 0.0f, 2, "quad black 1"},
        {0, 0.5f, OverlaySystem::eFade_FromBlack, 0.5f, 2, "quad black 0.5"},
        {0, 0.5f, OverlaySystem::eFade_None, 1.0f, 2, ""},
        {0, 0.5f, OverlaySystem::eFade_None, 1.0f, 1, ""},
    };
    Entry* entry = EntryOf(loading);
    ASSERT_NE(entry, nullptr);
    int32_t index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (s.mHideFirst) OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
        EXPECT_EQ(Pass(s.mDt), s.mAnswer);
        EXPECT_EQ(system->GetFadeState(), s.mState);
        EXPECT_FLOAT_EQ(system->GetFadeValue(), s.mValue);
        EXPECT_EQ(Drawn(), s.mDrawn);
    }
    // The fade ended: the instance was reset and the entry handed back.
    EXPECT_TRUE(system->GetFadeOverlay().IsEmpty());
    EXPECT_FALSE(entry->mpInstance->IsActive());
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Finished));
    EXPECT_TRUE(OverlaySystem::IsShowing(loading)) << "until the main thread takes it back";
    OverlaySystem::Update(false);
    EXPECT_FALSE(OverlaySystem::IsShowing(loading));
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Idle));

    // Shown again, it fades again.
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    EXPECT_EQ(Pass(0.0f), 2);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_ToBlack);
}

// At the engine's start the screen has shown nothing: the fade to black is
// black from its first pass (no scene shows through), the scene's frames
// wait until the overlay has come up, and from then on the fade is the
// usual one; a frame that a device acquisition waits for (the scene's open)
// is held only once the overlay rises, not while the screen is black. An
// overlay without a background, which does not fade, holds nothing; nor
// does one hidden while it comes up.
TEST_F(Overlays, OverTheStartTheScreenIsBlackAndTheSceneWaitsUntilTheOverlayHasComeUp) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true, 1.0f);
    EXPECT_FALSE(OverlaySystem::IsHoldingSceneFrames());
    OverlaySystem::ShowOverStartUp(loading);
    EXPECT_TRUE(OverlaySystem::IsHoldingSceneFrames()) << "from the show on";
    struct Step {
        int32_t mHideFirst;
        float mDt;
        int32_t mState;
        const char* mDrawn;
        bool mHolding;
        bool mHoldingWanted;  // for a frame a device acquisition waits for
    } const steps[] = {
        {0, 0.0f, OverlaySystem::eFade_ToBlack, "quad black 1", true, false},
        {0, 0.5f, OverlaySystem::eFade_ToBlack, "quad black 1", true, false},
        {0, 0.5f, OverlaySystem::eFade_OverlayIn, "quad black 1", true, true},
        {0, 0.5f, OverlaySystem::eFade_OverlayIn, "quad background 0.5, text", true, true},
        {0, 0.5f, OverlaySystem::eFade_None, "quad background 1, text", false, false},
        {1, 0.0f, OverlaySystem::eFade_OverlayOut, "quad background 1, text", false, false},
        {0, 0.5f, OverlaySystem::eFade_OverlayOut, "quad black 1, quad background 0.5, text", false, false},
        {0, 0.5f, OverlaySystem::eFade_FromBlack, "quad black 1", false, false},
        {0, 0.5f, OverlaySystem::eFade_FromBlack, "quad black 0.5", false, false},
    };
    int32_t index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (s.mHideFirst) OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
        EXPECT_EQ(Pass(s.mDt), 2);
        EXPECT_EQ(system->GetFadeState(), s.mState);
        EXPECT_EQ(Drawn(), s.mDrawn);
        EXPECT_EQ(OverlaySystem::IsHoldingSceneFrames(), s.mHolding);
        EXPECT_EQ(OverlaySystem::IsHoldingSceneFrames(true), s.mHoldingWanted);
    }
    Pass(1.0f);
    OverlaySystem::Update(false);

    // Shown later with a fade, it fades the scene out as always.
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    Pass(0.0f);
    EXPECT_EQ(Pass(0.25f), 2);
    EXPECT_EQ(Drawn(), "quad black 0.25");
    EXPECT_FALSE(OverlaySystem::IsHoldingSceneFrames());
}

TEST_F(Overlays, OverTheStartAnOverlayWithoutBackgroundOrOneHiddenAtOnceHoldsNothing) {
    OverlaySystem::ShowOverStartUp(TextOverlay("plain.overlay", false, 1.0f));
    EXPECT_FALSE(OverlaySystem::IsHoldingSceneFrames()) << "it does not fade";
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_EQ(Drawn(), "text");

    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true, 1.0f);
    OverlaySystem::ShowOverStartUp(loading);
    Pass(0.0f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
    Pass(0.25f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_FromBlack);
    EXPECT_FALSE(OverlaySystem::IsHoldingSceneFrames()) << "hidden while the screen went black";
}

TEST_F(Overlays, ShowingTheFadeOverlayAgainDoesNotRestartItsFadeAndAHideReversesFromWhereItIs) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true, 1.0f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    Pass(0.0f);
    Pass(1.0f);
    Pass(0.5f);
    ASSERT_EQ(system->GetFadeState(), OverlaySystem::eFade_OverlayIn);
    ASSERT_FLOAT_EQ(system->GetFadeValue(), 0.5f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    Pass(0.0f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_OverlayIn) << "not restarted";
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.5f);

    OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
    Pass(0.0f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_OverlayOut);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.5f) << "out from the current value";
    Pass(0.25f);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.25f);

    // Shown again while it goes out: back in from where it is, and it stays.
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    Pass(0.0f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_OverlayIn);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.25f);
    Pass(0.5f);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.75f);
    Pass(0.5f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_None);
    EXPECT_TRUE(EntryOf(loading)->mpInstance->IsShowing());
    EXPECT_EQ(Pass(0.1f), 2);
    EXPECT_EQ(Drawn(), "quad background 1, text");

    // The same on the way back from black: to black again, then in.
    OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
    Pass(0.0f);
    Pass(1.0f);
    Pass(0.25f);
    ASSERT_EQ(system->GetFadeState(), OverlaySystem::eFade_FromBlack);
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    Pass(0.0f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_ToBlack);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.25f);
}

// Shown without a fade while its fade goes out, the fade overlay is left
// showing when the fade ends, as an overlay of its own.
TEST_F(Overlays, TheFadeOverlayShownAgainWithoutFadeOutlivesItsFade) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true, 1.0f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    Pass(0.0f);
    Pass(1.0f);
    Pass(1.0f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_Hide);
    Pass(0.0f);
    Pass(0.5f);
    OverlaySystem::Show(loading, OverlaySystem::eMode_Show);
    Pass(0.5f);
    Pass(1.0f);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_None);
    EXPECT_TRUE(system->GetFadeOverlay().IsEmpty());
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_EQ(Drawn(), "text") << "shown as an overlay without its background";
}

TEST_F(Overlays, AnOverlayShownWithoutFadeNeverFadesAndItsBackgroundIsNotDrawn) {
    const Handle<K7OverlayData> saving = TextOverlay("saving.overlay", true, 1.0f);
    OverlaySystem::Show(saving, OverlaySystem::eMode_Show);
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_None);
    EXPECT_TRUE(system->GetFadeOverlay().IsEmpty());
    EXPECT_EQ(Drawn(), "text") << "at once, in its first pass";
    // Nor does an overlay shown with a fade that has no background.
    const Handle<K7OverlayData> plain = TextOverlay("plain.overlay", false, 1.0f);
    OverlaySystem::Show(plain, OverlaySystem::eMode_ShowWithFade);
    EXPECT_EQ(Pass(0.1f), 1);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_None);
    EXPECT_EQ(Drawn(), "text, text");

    OverlaySystem::Show(saving, OverlaySystem::eMode_Hide);
    Pass(0.1f);
    EXPECT_EQ(Drawn(), "text") << "hidden at once";
    EXPECT_EQ(ListOf(EntryOf(saving)), int32_t(OverlaySystem::eList_Finished));
}

TEST_F(Overlays, ADeferredHideLandsFourRenderedFramesLaterUnlessAShowComesFirst) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", false);
    OverlaySystem::Show(loading, OverlaySystem::eMode_Show);
    Pass(0.1f);
    Entry* entry = EntryOf(loading);
    ASSERT_NE(entry, nullptr);

    OverlaySystem::HideDeferred(loading);
    EXPECT_EQ(entry->mHideCountdown, OverlaySystem::kHideDeferredFrames);
    for (int32_t i = 0; i < 3; ++i)
        OverlaySystem::Update(true);
    OverlaySystem::Show(loading, OverlaySystem::eMode_Show);
    EXPECT_EQ(entry->mHideCountdown, 0) << "the show cancels it";
    Pass(0.1f);
    for (int32_t i = 0; i < 6; ++i)
        OverlaySystem::Update(true);
    EXPECT_EQ(system->GetCommandCount(entry), 0);
    Pass(0.1f);
    EXPECT_EQ(Drawn(), "text");

    OverlaySystem::HideDeferred(loading);
    for (int32_t i = 0; i < 10; ++i)
        OverlaySystem::Update(false);
    EXPECT_EQ(entry->mHideCountdown, 4) << "frames not rendered do not count";
    for (int32_t i = 0; i < 3; ++i)
        OverlaySystem::Update(true);
    EXPECT_EQ(system->GetCommandCount(entry), 0);
    OverlaySystem::Update(true);
    EXPECT_EQ(entry->mHideCountdown, 0);
    EXPECT_EQ(system->GetCommandCount(entry), 1) << "the hide, on the fourth rendered frame";
    Pass(0.1f);
    EXPECT_EQ(Drawn(), "");
    EXPECT_FALSE(entry->mpInstance->IsShowing());

    // A countdown of 5 or more is left alone.
    entry->mHideCountdown = 7;
    OverlaySystem::HideDeferred(loading);
    EXPECT_EQ(entry->mHideCountdown, 7);
    entry->mHideCountdown = 0;
}

TEST_F(Overlays, AFrameMoreThanHalfASecondLateBumpsTheOverlayByItsHitchBump) {
    const Handle<K7OverlayData> spinner = TextOverlay("spinner.overlay", false);
    OverlaySystem::BumpOnHitch(spinner, 2.0f);
    Entry* entry = EntryOf(spinner);
    ASSERT_NE(entry, nullptr);
    Pass(0.1f, 0.5f);
    EXPECT_FLOAT_EQ(entry->mHitchBump, 2.0f);
    EXPECT_EQ(Drawn(), "") << "0.5 s is not late yet";
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Drawing)) << "kept for hitches to come";
    Pass(0.1f, 0.6f);
    EXPECT_EQ(Drawn(), "text");
    EXPECT_FLOAT_EQ(entry->mpInstance->mRemainingTime, 1.9f);
    Pass(0.5f, 0.1f);
    EXPECT_EQ(Drawn(), "text");
    EXPECT_FLOAT_EQ(entry->mpInstance->mRemainingTime, 1.4f);

    // A plain bump keeps an overlay drawn without a hitch.
    const Handle<K7OverlayData> note = TextOverlay("note.overlay", false);
    OverlaySystem::Bump(note, 0.3f);
    Pass(0.1f);
    EXPECT_EQ(Drawn(), "text, text");
    Pass(0.25f);
    EXPECT_EQ(Drawn(), "text") << "the note's time ran out";
}

TEST_F(Overlays, ThePassAddsItsViewsAndPassesAndAnswersOneWithoutASystem) {
    LinearHeap heap(0x10000);
    const auto names = [&](RenderFrameViews& views) {
        std::string out;
        for (RenderFrame::Record* r = views.GetViews().mpHead; r; r = r->mpNext) {
            auto* view = static_cast<RenderView*>(r);
            out += std::string(out.empty() ? "" : "; ") + view->mpName + ":";
            for (RenderFrame::Record* c = view->mChildren.mpHead; c; c = c->mpNext)
                out += std::string(" ") + static_cast<RenderPass*>(c)->mpName;
        }
        return out;
    };
    {
        RenderFrameViews views(&heap, 1, nullptr, nullptr);
        EXPECT_EQ(Pass(0.1f, 0.1f, &views), 1);
        EXPECT_EQ(names(views), "Progress Overlay: Overlay Pass; Device Overlay:");
        views.Release();
    }
    OverlaySystem::SetDeviceOverlay(3, true);
    OverlaySystem::ToggleDeviceOverlay(5);
    EXPECT_EQ(OverlaySystem::GetDeviceOverlays(), 0x28u);
    {
        RenderFrameViews views(&heap, 2, nullptr, nullptr);
        Pass(0.1f, 0.1f, &views);
        EXPECT_EQ(names(views), "Progress Overlay: Overlay Pass; Device Overlay: Default Overlay Pass");
        views.Release();
    }
    OverlaySystem::SetDeviceOverlay(3, false);
    OverlaySystem::ToggleDeviceOverlay(5);
    EXPECT_EQ(OverlaySystem::GetDeviceOverlays(), 0u);

    OverlaySystem::Shutdown();
    EXPECT_EQ(OverlaySystem::RenderOverlayPass(nullptr, 0.1f, 1.0f), 1);
    EXPECT_EQ(OverlaySystem::GetDeviceOverlays(), 0u);
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true);
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    EXPECT_FALSE(OverlaySystem::IsShowing(loading));
    OverlaySystem::Update(true);
}

TEST_F(Overlays, AnEntryGoesFromIdleToDrawToDrawingToFinishedAndBackOrStraightBackToDraw) {
    const Handle<K7OverlayData> menu = TextOverlay("menu.overlay", false);
    Entry* entry = system->FindOrCreateInstance(menu, true);
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Idle));
    OverlaySystem::Show(menu, OverlaySystem::eMode_Show);
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_ToDraw));
    EXPECT_TRUE(entry->mbActive);
    EXPECT_TRUE(entry->mpInstance->IsAcquired());
    Pass(0.1f);
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Drawing));
    OverlaySystem::Show(menu, OverlaySystem::eMode_Hide);
    Pass(0.1f);
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Finished));
    OverlaySystem::Update(false);
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Idle));
    EXPECT_FALSE(entry->mbActive);
    EXPECT_FALSE(entry->mpInstance->IsAcquired()) << "released; the instance stays";
    OverlayInstance* instance = entry->mpInstance;

    OverlaySystem::Show(menu, OverlaySystem::eMode_Show);
    EXPECT_EQ(entry->mpInstance, instance);
    Pass(0.1f);
    OverlaySystem::Show(menu, OverlaySystem::eMode_Hide);
    Pass(0.1f);
    ASSERT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_Finished));
    // A command arrived while it was finished: straight back to be drawn.
    OverlaySystem::Bump(menu, 1.0f);
    OverlaySystem::Update(false);
    EXPECT_EQ(ListOf(entry), int32_t(OverlaySystem::eList_ToDraw));
    EXPECT_TRUE(entry->mbActive);
    EXPECT_TRUE(entry->mpInstance->IsAcquired());
    Pass(0.1f);
    EXPECT_EQ(Drawn(), "text");
}

// Under the frame clock's fixed step the render thread's passes keep the
// game's time, whatever the real time between them: a pass a frame arrived
// at steps the fade by the step, one between frames not at all and takes
// nothing the main thread handed over (a hide waits for the next frame's
// pass), so the frame a fade ends at does not follow the machine's speed.
TEST_F(Overlays, UnderTheFixedStepTheThreadsPassesStepTheFadeOnlyAtFrames) {
    const Handle<K7OverlayData> loading = TextOverlay("loading.overlay", true, 1.0f);
    GameEngine::SetFixedTimeStep(0.25f);
    struct ClockBack {
        ~ClockBack() { GameEngine::SetFixedTimeStep(0.0f); }
    } clockBack;
    const auto pass = [](bool arrived) {
        Draws().clear();
        return OverlaySystem::RenderThreadPass(nullptr, nullptr, 5.0f, arrived, 5.0f);
    };
    OverlaySystem::Show(loading, OverlaySystem::eMode_ShowWithFade);
    pass(false);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_None) << "the show waits for a frame";
    pass(true);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_ToBlack);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 1.0f);
    for (int32_t i = 0; i < 3; ++i)
        pass(false);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 1.0f) << "five seconds between frames count for nothing";
    pass(true);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_ToBlack);
    EXPECT_FLOAT_EQ(system->GetFadeValue(), 0.75f) << "a frame counts one step";
    GameEngine::SetFixedTimeStep(0.0f);
    pass(false);
    EXPECT_EQ(system->GetFadeState(), OverlaySystem::eFade_OverlayIn) << "without the step, the real time";
}

}  // namespace overlaysystem_test

// The overlay instance lookup: which handles get no instance, one instance
// per overlay name in the instance list and state list 0, and the show
// request that creates none when it hides.
#include <gtest/gtest.h>

#include "gameengine/meta/metatype.h"
#include "gameengine/render/overlaysystem.h"
#include "resource/handletest.h"

namespace overlaysystem_test {

MetaClassDescription* OverlayType() { return GetMetaClassDescription<K7OverlayData>(); }

class OverlayLookup : public handletest::HandleTest {
protected:
    void SetUp() override {
        HandleTest::SetUp();
        OverlaySystem::Initialize();
        mpSystem = OverlaySystem::Get();
    }
    void TearDown() override {
        // Comes before the base teardown because instances hold handles to cached overlays.
        OverlaySystem::Shutdown();
        HandleTest::TearDown();
    }
    // A loaded overlay held by the object cache.
    Handle<K7OverlayData> Loaded(const char* name) {
        // The cache fills in an untyped handle, which is then converted to the typed one the
        // overlay calls take.
        HandleBase h;
        ObjCacheMgr::AddCachedObject(h, ResourceAddress(name), new K7OverlayData, OverlayType());
        return Handle<K7OverlayData>(h);
    }
    // Looks at the instance list and state list 0 only, the two places where a new instance is
    // linked.
    void ExpectNoInstances() {
        EXPECT_EQ(mpSystem->GetInstances().mCount, 0);
        EXPECT_EQ(mpSystem->GetInstances().mpHead, nullptr);
        EXPECT_EQ(mpSystem->GetStateList(0).mCount, 0);
    }

    // Fetched once in SetUp, so it must not be followed after a test calls Shutdown itself.
    OverlaySystem* mpSystem = nullptr;
};

TEST_F(OverlayLookup, HandlesWithoutALoadableOverlayGetNoInstance) {
    const Handle<K7OverlayData> empty;
    const Handle<K7OverlayData> unnamed(HandleObjectInfo::GetEmptyInfo());
    // Asking for creation must make no difference to a handle that names no overlay.
    for (bool create : {false, true}) {
        EXPECT_EQ(mpSystem->FindOrCreateInstance(empty, create), nullptr);
        EXPECT_EQ(mpSystem->FindOrCreateInstance(unnamed, create), nullptr);
    }

    // A load that fails (no location holds the name) or is still under way.
    const Handle<K7OverlayData> missing(ResourceAddress("missing.overlay"), OverlayType());
    EXPECT_EQ(mpSystem->FindOrCreateInstance(missing, true), nullptr);
    EXPECT_TRUE(missing.IsLoadFailed());
    // The location lists this name, unlike the missing one above, so the null result below comes
    // from the loading flag and not from an unknown name.
    AddLocation("overlays", {"pending.overlay"});
    const Handle<K7OverlayData> pending(ResourceAddress("pending.overlay"), OverlayType());
    pending.GetObjectInfo()->SetFlags(HandleObjectInfo::eLoading);
    EXPECT_EQ(mpSystem->FindOrCreateInstance(pending, true), nullptr);
    EXPECT_FALSE(pending.IsLoadFailed()) << "not tried while a load runs";
    // The flag was set by hand with no load behind it, so the test takes it off again itself.
    pending.GetObjectInfo()->ClearFlags(HandleObjectInfo::eLoading);
    ExpectNoInstances();
}

TEST_F(OverlayLookup, OneInstancePerNameInBothLists) {
    const Handle<K7OverlayData> loading = Loaded("loading.overlay");
    // A recognisable frame number, so the stamp checked below can only come from this lookup. It
    // is written even though the lookup returns null.
    gCurrentFrame = 1234;
    EXPECT_EQ(mpSystem->FindOrCreateInstance(loading, false), nullptr) << "never shown, though loaded";
    EXPECT_EQ(loading.GetObjectInfo()->mLastUsedFrame.load(), 1234) << "the lookup stamps it used";
    ExpectNoInstances();

    OverlayInstance* first = mpSystem->FindOrCreateInstance(loading, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mName, Symbol("loading.overlay"));
    EXPECT_EQ(first->mhOverlay.GetObjectInfo(), loading.GetObjectInfo());
    EXPECT_EQ(first->mpObjects, nullptr);
    EXPECT_EQ(first->mCommandCount, 0);
    EXPECT_EQ(first->mpOldestCommand, nullptr);
    EXPECT_EQ(first->mCountdown, 0);
    EXPECT_FALSE(first->mbQueuedForDisplay);
    EXPECT_FALSE(first->mbRebuildRequested);

    // Once the instance exists the create argument no longer matters: both calls return the same
    // pointer.
    EXPECT_EQ(mpSystem->FindOrCreateInstance(loading, true), first);
    EXPECT_EQ(mpSystem->FindOrCreateInstance(loading, false), first);
    // Another handle to the name shares it.
    const Handle<K7OverlayData> again(ResourceAddress("loading.overlay"), OverlayType());
    // This handle was built from the name alone, not copied from the first one.
    EXPECT_EQ(mpSystem->FindOrCreateInstance(again, true), first);
    // Three more lookups since the creation have added nothing to either list.
    EXPECT_EQ(mpSystem->GetInstances().mCount, 1);
    EXPECT_EQ(mpSystem->GetStateList(0).mCount, 1);

    // A second overlay goes to the tails.
    OverlayInstance* second = mpSystem->FindOrCreateInstance(Loaded("pause.overlay"), true);
    ASSERT_NE(second, nullptr);
    const OverlaySystem::InstanceList& all = mpSystem->GetInstances();
    EXPECT_EQ(all.mCount, 2);
    EXPECT_EQ(all.mpHead, first);
    EXPECT_EQ(all.mpTail, second);
    // An instance carries two separate pairs of links, mpNext and mpPrev for the list of all
    // instances and mpStateNext and mpStatePrev for its state list, so it can sit in both at once.
    EXPECT_EQ(first->mpNext, second);
    EXPECT_EQ(second->mpPrev, first);
    const OverlaySystem::InstanceList& idle = mpSystem->GetStateList(0);
    EXPECT_EQ(idle.mCount, 2);
    EXPECT_EQ(idle.mpHead, first);
    EXPECT_EQ(first->mpStateNext, second);
    EXPECT_EQ(second->mpStatePrev, first);
    for (int32_t list = 1; list < OverlaySystem::kStateListCount; ++list)
        EXPECT_EQ(mpSystem->GetStateList(list).mCount, 0);

    // The instance keeps the overlay's record alive after the caller's handles go.
    EXPECT_GE(first->mhOverlay.GetObjectInfo()->GetRefCount(), 2);
}

TEST_F(OverlayLookup, ShowingToHideMakesNoInstanceAndOtherRequestsQueueCommands) {
    const Handle<K7OverlayData> overlay = Loaded("menu.overlay");
    OverlaySystem::Show(overlay, OverlaySystem::kHideMode);
    ExpectNoInstances();

    OverlaySystem::Show(overlay, 1);
    // Looked up without creating, so a non-null result proves that the Show above made the
    // instance.
    OverlayInstance* instance = mpSystem->FindOrCreateInstance(overlay, false);
    ASSERT_NE(instance, nullptr);
    // A new instance already starts at 0, so a nonzero value is planted to make the reset by
    // BumpOnHitch visible.
    instance->mCountdown = 9;
    OverlaySystem::BumpOnHitch(overlay, 0.5f);
    EXPECT_EQ(instance->mCountdown, 0);
    OverlaySystem::Bump(overlay);
    OverlaySystem::Show(overlay, OverlaySystem::kHideMode);
    // Show, BumpOnHitch, Bump and the closing hide each queue one command. The hide counts this
    // time because the instance already exists. The check is an ASSERT since the walk below
    // follows mpNext three times without testing for null.
    ASSERT_EQ(instance->mCommandCount, 4);
    // Commands are linked from oldest to newest, so the walk meets them in the order of the calls.
    const RenderOverlayCommand* c = instance->mpOldestCommand;
    EXPECT_EQ(c->mKind, RenderOverlayCommand::eKind_DisplayMode);
    EXPECT_EQ(c->mValue, 1);
    c = c->mpNext;
    EXPECT_EQ(c->mKind, RenderOverlayCommand::eKind_HitchTime);
    EXPECT_EQ(c->mFloatValue, 0.5f);
    c = c->mpNext;
    EXPECT_EQ(c->mKind, RenderOverlayCommand::eKind_Bump);
    c = c->mpNext;
    EXPECT_EQ(c->mKind, RenderOverlayCommand::eKind_DisplayMode);
    EXPECT_EQ(c->mValue, OverlaySystem::kHideMode);
    // The fourth command must also be the tail, which ties the chain to the count of 4.
    EXPECT_EQ(c, instance->mpNewestCommand);
    EXPECT_EQ(mpSystem->GetInstances().mCount, 1);

    // Without an overlay system nothing happens.
    OverlaySystem::Shutdown();
    // The overlay handle is still held here, but instance and mpSystem belong to the system that
    // was shut down and are not used again. The request must return without bringing a system
    // back.
    OverlaySystem::Show(overlay, 1);
    EXPECT_EQ(OverlaySystem::Get(), nullptr);
}

}  // namespace overlaysystem_test

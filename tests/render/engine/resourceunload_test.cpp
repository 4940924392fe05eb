// The services of cloud sync: a cached resource dropped by name only when it
// may go, and the transfer progress reported to a script function with the
// cancel request passed back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "gameengine/render/engine/resourceunload.h"
#include "resource/handletest.h"
#include "script/scripttest.h"

namespace resourceunload_test {

using handletest::HandleTest;
using handletest::ResType;
using handletest::TestRes;

class UnloadByName : public HandleTest {};

TEST_F(UnloadByName, OnlyALoadedResourceThatMayGoIsUnloadedAndTheNameIsEmptiedEveryTime) {
    struct Case {
        const char* mName;
        bool mLoad;
        std::function<void(HandleObjectInfo*)> mPrepare, mUndo;
        bool mUnloads;
    };
    const std::function<void(HandleObjectInfo*)> none = [](HandleObjectInfo*) {};
    const Case cases[] = {
        {"plain.res", true, none, none, true},
        {"notloaded.res", false, none, none, false},
        {"locked.res", true, [](HandleObjectInfo* i) { i->AdjustLockCount(1); },
         [](HandleObjectInfo* i) { i->AdjustLockCount(-1); }, false},
        {"persistent.res", true, [](HandleObjectInfo* i) { i->SetPersistent(true); },
         [](HandleObjectInfo* i) { i->SetPersistent(false); }, false},
        {"unowned.res", true, [](HandleObjectInfo* i) { i->SetFlags(HandleObjectInfo::eNotOwned); },
         [](HandleObjectInfo* i) { i->ClearFlags(HandleObjectInfo::eNotOwned); }, false},
        {"loading.res", true, [](HandleObjectInfo* i) { i->SetFlags(HandleObjectInfo::eLoading); },
         [](HandleObjectInfo* i) { i->ClearFlags(HandleObjectInfo::eLoading); }, false},
        {"rendered.res", true, [](HandleObjectInfo* i) { i->StampRender(); }, none, false},
    };
    std::vector<std::string> names;
    for (const Case& c : cases)
        names.push_back(c.mName);
    AddLocation("sync", names);
    for (const Case& c : cases) {
        Handle<TestRes> handle(ResourceAddress(c.mName), ResType());
        HandleObjectInfo* info = handle.GetObjectInfo();
        ASSERT_NE(info, nullptr);
        if (c.mLoad) {
            ASSERT_NE(handle.GetObject(), nullptr) << c.mName;
        }
        c.mPrepare(info);
        const int loads = handletest::gCounters.loads.load();
        const int deletes = handletest::gCounters.deletes.load();
        String name(c.mName);
        UnloadResourceIfPossible(std::move(name));
        EXPECT_TRUE(name.empty()) << c.mName;
        EXPECT_EQ(info->IsLoaded(), c.mLoad && !c.mUnloads) << c.mName;
        EXPECT_EQ(handletest::gCounters.deletes.load(), deletes + (c.mUnloads ? 1 : 0)) << c.mName;
        EXPECT_EQ(handletest::gCounters.loads.load(), loads) << c.mName << ": nothing is loaded";
        c.mUndo(info);
    }

    // A name the cache does not hold: nothing is made for it.
    String unknown("unknown.res");
    UnloadResourceIfPossible(std::move(unknown));
    EXPECT_TRUE(unknown.empty());
    EXPECT_FALSE(HandleBase::NameExists(Symbol("unknown.res")));
}

// ---- transfer progress ------------------------------------------------------------------

class TransferProgress : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Run("calls = {}; function Progress(...) local t = {...}; local s = ''; "
            "for i = 1, select('#', ...) do s = s .. tostring(t[i]) .. ';' end; calls[#calls + 1] = s end");
        SyncFs::SetCancelFlag(&mCancel);
        mProgress.mCallbackName = "Progress";
    }
    void TearDown() override {
        SyncFs::SetCancelFlag(nullptr);
        ScriptManager::ClearQueuedCalls();
        ScriptTest::TearDown();
    }
    // The calls queued so far, run now, as "ratio;done;total;".
    std::vector<std::string> Calls() {
        ScriptManager::RunQueuedCalls(L);
        std::vector<std::string> out;
        lua_getglobal(L, "calls");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) break;
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        Run("calls = {}");
        return out;
    }
    bool Report(uint64_t before, uint64_t size, uint64_t total, uint64_t received, uint64_t expected) {
        mProgress.mBytesBefore = before;
        mProgress.mFileSize = size;
        mProgress.mTotalBytes = total;
        return SyncFs::OnTransferProgress(&mProgress, received, expected);
    }

    std::atomic<uint8_t> mCancel{0};
    SyncFs::TransferProgress mProgress;
};

TEST_F(TransferProgress, EachReportQueuesTheSyncsRatioDoneAndTotal) {
    struct Case {
        uint64_t before, size, total, received, expected;
        const char* call;
    } const cases[] = {
        // The bytes to come are taken off the file's end: 50 before + 100 - 50 to come.
        {50, 100, 400, 50, 100, "0.25;100;400;"},
        {50, 100, 400, 100, 100, "0.375;150;400;"},
        // No total: 1 when something is done, 0 when nothing is.
        {0, 10, 0, 10, 10, "1;10;0;"},
        {0, 10, 0, 0, 10, "0;0;0;"},
        // Past the total the ratio is exactly 1; the counts go on unclamped, their low 32 bits.
        {100, 50, 120, 50, 50, "1;150;120;"},
        {0x100000000ull, 0x10, 0x100000008ull, 0x10, 0x10, "1;16;8;"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Report(c.before, c.size, c.total, c.received, c.expected));
        EXPECT_EQ(ScriptManager::GetQueuedCallCount(), 1);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call}) << c.call;
    }
    // Reports are not merged.
    Report(0, 100, 100, 20, 100);
    Report(0, 100, 100, 60, 100);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0.2;20;100;", "0.6;60;100;"}));
}

TEST_F(TransferProgress, WithoutAnExpectedSizeOrACallbackOnlyTheCancelRequestComesBack) {
    EXPECT_FALSE(Report(0, 100, 100, 0, 0));
    mCancel = 1;
    EXPECT_TRUE(Report(0, 100, 100, 0, 0)) << "the size is not known yet";
    mProgress.mCallbackName.clear();
    EXPECT_TRUE(Report(0, 100, 100, 50, 100)) << "no callback still stops";
    mCancel = 0;
    EXPECT_FALSE(Report(0, 100, 100, 50, 100));
    EXPECT_EQ(ScriptManager::GetQueuedCallCount(), 0);

    // A cancel requested meanwhile stops the transfer at its next report, which still reports.
    mProgress.mCallbackName = "Progress";
    mCancel = 1;
    EXPECT_TRUE(Report(0, 100, 100, 50, 100));
    EXPECT_EQ(Calls(), std::vector<std::string>{"0.5;50;100;"});
    // Until the cloud-sync state registers its flag nothing is cancelled.
    SyncFs::SetCancelFlag(nullptr);
    EXPECT_FALSE(SyncFs::IsCancelRequested());
    EXPECT_FALSE(Report(0, 100, 100, 0, 0));
}

}  // namespace resourceunload_test

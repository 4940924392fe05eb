// ConversationTest: DlgTest with the OS clock driven by the test (no test
// sleeps) and helpers that build the conversation node kinds' conditions.
#pragma once

#include <cstdint>

#include "dlgtest.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "platform/os/time.h"

namespace conversationtest {

inline int64_t gNowNs = 1000000000;
inline int64_t Now() { return gNowNs; }
inline void Advance(double seconds) { gNowNs += int64_t(seconds * 1e9); }

inline DlgConditionTime* Timed(float seconds, int32_t durationClass = DlgConditionTime::eTimed) {
    auto* condition = new DlgConditionTime();
    condition->mSeconds = seconds;
    condition->mDurationClass = durationClass;
    return condition;
}

// While it lives, line tracks read the chore engine's play request and tag
// their voices with the run that instanced them, as the engine's start-up
// sets; the hooks before are put back.
struct ScopedLineTracks {
    ScopedLineTracks() : mLines(LinePlayback::GetHooks()), mDialog(DialogServices::GetHooks()) {
        LinePlaybackHooks lines;
        lines.mpReadRequest = &LinePlayback::ReadChoreRequest;
        lines.mpAttachTimeControl = &LinePlayback::AttachChoreTimeControl;
        lines.mpAttachContributionControl = &LinePlayback::AttachChoreContributionControl;
        LinePlayback::SetHooks(lines);
        DialogHooks dialog = mDialog;
        dialog.mpGetChoreInstanceDialogID = [] {
            const DlgManager* manager = DlgManager::GetManager();
            return manager ? manager->mInstantiatingRunID : -1;
        };
        DialogServices::SetHooks(dialog);
    }
    ~ScopedLineTracks() {
        LinePlayback::SetHooks(mLines);
        DialogServices::SetHooks(mDialog);
    }
    ScopedLineTracks(const ScopedLineTracks&) = delete;
    ScopedLineTracks& operator=(const ScopedLineTracks&) = delete;

    LinePlaybackHooks mLines;
    DialogHooks mDialog;
};

}  // namespace conversationtest

class ConversationTest : public DlgTest {
protected:
    void SetUp() override {
        DlgTest::SetUp();
        conversationtest::gNowNs = 1000000000;
        os::SetClockOverride(&conversationtest::Now);
        GameEngine::SetTimeScale(1.0f);
    }
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        os::SetClockOverride(nullptr);
        DlgTest::TearDown();
    }
};

namespace conversationtest {

// Heads a chain of the nodes with a child the node owns.
inline void Link(Dlg& dlg, const DlgObjIDOwner* owner, DlgChild* child, std::initializer_list<DlgNode*> nodes) {
    DlgNode* previous = nullptr;
    for (DlgNode* node : nodes) {
        if (!previous) {
            child->mLink.mDlgObjID = node->mDlgObjID;
            node->mPrev.mDlgObjID = child->mDlgObjID;
            node->mFlags.Set(DlgNode::eFirstInChain);
        } else {
            previous->mNext.mDlgObjID = node->mDlgObjID;
            node->mPrev.mDlgObjID = previous->mDlgObjID;
        }
        previous = node;
    }
    child->mParent.mDlgObjID = owner->mDlgObjID;
    dlg.IndexChild(child->mDlgObjID, owner->mDlgObjID);
}

template <class Child>
Child* MakeChild(const char* name) {
    auto* child = new Child();
    child->mName = Symbol(name);
    child->mDlgObjID = dlgtest::Id(name);
    return child;
}

// Records the run ids the choice callbacks get.
inline std::vector<int32_t> gAvailable;
inline std::vector<int32_t> gChanged;
inline void RecordAvailable(int32_t id) { gAvailable.push_back(id); }
inline void RecordChanged(int32_t id) { gChanged.push_back(id); }

}  // namespace conversationtest

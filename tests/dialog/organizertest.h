// OrganizerTest: ConversationTest with builders for the organizer nodes'
// children (each heading a chain of the given nodes) and a marker that
// records which chains ran.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "conversationtest.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/organizer/dlgnodemarker.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeparallel.h"
#include "gameengine/dialog/nodes/organizer/dlgnodesequence.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"

namespace organizertest {

// A child of the owner's set heading a chain of the nodes.
template <class Child>
Child* AddChild(dlgtest::Graph& graph, DlgNode* owner, DlgChildSet& set, const char* name,
                std::initializer_list<DlgNode*> nodes) {
    auto* child = conversationtest::MakeChild<Child>(name);
    set.AddChild(child);
    if (nodes.size() > 0) {
        conversationtest::Link(*graph.dlg, owner, child, nodes);
    } else {
        child->mParent.mDlgObjID = owner->mDlgObjID;
        graph.dlg->IndexChild(child->mDlgObjID, owner->mDlgObjID);
    }
    return child;
}

inline DlgNodeJump* AddJump(dlgtest::Graph& graph, const char* name, int32_t behavior, const char* target,
                            int32_t targetClass = DlgNodeJump::eToName) {
    auto* jump = graph.Add<DlgNodeJump>(name);
    jump->mJumpBehavior = behavior;
    jump->mJumpTargetClass = targetClass;
    if (target) jump->mJumpToName = Symbol(target);
    return jump;
}

// A probe that yields the given number of steps, then completes.
inline dlgtest::ProbeNode* AddYielder(dlgtest::Graph& graph, const char* name, int32_t yields) {
    auto* probe = graph.Add<dlgtest::ProbeNode>(name);
    probe->mAnswers.assign(size_t(yields), eStatusYield);
    probe->mAnswers.push_back(eStatusDone);
    return probe;
}

}  // namespace organizertest

class OrganizerTest : public ConversationTest {
protected:
    // A played run from the node, its first step taken at once.
    int32_t Start(const dlgtest::Graph& graph, const char* node) {
        return manager->Run(dlgtest::RunContext(graph), dlgtest::Id(node), true);
    }
    // Frames until the run ends (at most the given number); the frames run.
    int32_t FinishRun(int32_t run, int32_t most = 20) {
        int32_t frames = 0;
        while (manager->FindInstance(run) && frames < most) {
            Frames();
            ++frames;
        }
        return frames;
    }
    // The instance the run is at (its own current node instance).
    Ptr<DlgNodeInstance> Current(int32_t run) {
        const Ptr<DlgInstance> instance = manager->FindInstance(run);
        return instance ? instance->GetCurrentNodeInstance() : nullptr;
    }
};

// DlgTest: SceneTest with the dialog graph system switched on and its
// manager made, and a small graph builder: nodes named by their ids, linked
// into chains under one folder, in a Dlg the handle table knows.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "scene/scenetest.h"

namespace dlgtest {

inline DlgObjID Id(const char* name) {
    DlgObjID id;
    DlgObjID::FromName(id, String(name));
    return id;
}

// A node whose instance answers a scripted list of statuses (the last one
// repeats), counting its updates; with mbJumpToSelf every update also posts
// a jump back to the node.
class ProbeNode final : public DlgNode {
public:
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<DlgNodeExit>();
    }
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    uint32_t GetClassFlags() const override { return 0x01; }
    int32_t GetClassNumber() const override { return mClassNumber; }

    std::vector<int32_t> mAnswers{eStatusDone};
    int32_t mClassNumber = eNodeMarker;
    int32_t mUpdates = 0;
    // Pause and Resume calls reaching the node's instances.
    int32_t mPauses = 0;
    int32_t mResumes = 0;
    bool mbJumpToSelf = false;
    Handle<Dlg> mhSelfDlg;
};

class ProbeInstance final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override {
        visitor->VisitNodeInstance(Ptr<DlgNodeInstance>(this));
    }
    int32_t Update() override {
        NotifyVisitorsOnce();
        HandleHaltRequest();
        if (mStatus == eStatusDrop) return mStatus;
        auto* node = static_cast<ProbeNode*>(GetNode());
        if (!node) return mStatus = eStatusDone;
        if (mStatus == eStatusRunAgain && GetMode() != eDlgContextModeEvaluate) CountExecution();
        const size_t at = std::min(size_t(mCalls++), node->mAnswers.size() - 1);
        ++node->mUpdates;
        if (node->mbJumpToSelf) {
            DlgRequest* jump = GetRequestQueue()->Push(eDlgRequestJump, kDlgJumpPriority);
            jump->mPayload.SetKeyValue(DlgNames::kJumpTargetNodeKey, node->mDlgObjID);
            jump->mPayload.SetKeyValue(DlgNames::kJumpTargetDlgKey, node->mhSelfDlg);
        }
        return mStatus = node->mAnswers[at];
    }
    void Pause() override {
        if (auto* node = static_cast<ProbeNode*>(GetNode())) ++node->mPauses;
    }
    void Resume() override {
        if (auto* node = static_cast<ProbeNode*>(GetNode())) ++node->mResumes;
    }
    int32_t mCalls = 0;
};

inline Ptr<DlgNodeInstance> ProbeNode::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new ProbeInstance(context, dlg, this));
    instance->Init();
    return instance;
}

// A Dlg in the handle table with one folder; nodes get the ids of their names.
class Graph {
public:
    explicit Graph(const char* name = "test.dlog") {
        dlg = new Dlg();
        dlg->mName = name;
        DlgObjID::FromName(dlg->mDlgObjID, String(name));
        const Symbol recordName(name);
        HandleObjectTable::AddCacheObject(handle, dlg, GetMetaClassDescription<Dlg>(), true, &recordName);
        folder = dlg->AddFolder(Symbol("main"), Id("main folder"), false);
    }

    template <class T>
    T* Add(const char* name) {
        T* node = new T();
        node->mName = Symbol(name);
        node->mDlgObjID = Id(name);
        node->PostLoadFixup();
        dlg->AddNode(node);
        return node;
    }

    // Links the nodes in order under a new folder child.
    DlgFolderChild* Chain(std::initializer_list<DlgNode*> nodes, const char* childName = nullptr) {
        auto* child = new DlgFolderChild();
        const std::string name = childName ? childName : std::string("chain ") + std::to_string(++mChains);
        child->mName = Symbol(name.c_str());
        child->mDlgObjID = Id(name.c_str());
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
        folder->AddChild(child);
        dlg->IndexChild(child->mDlgObjID, folder->mDlgObjID);
        return child;
    }

    Dlg* dlg = nullptr;
    Handle<Dlg> handle;
    DlgFolder* folder = nullptr;

private:
    int32_t mChains = 0;
};

// A fresh played-run context on the graph.
inline Ptr<DlgContext> RunContext(const Graph& graph, int32_t mode = eDlgContextModeRun) {
    return Ptr<DlgContext>(new DlgContext(graph.handle, mode));
}

// Completion and dialog callbacks record the ids they get.
inline std::vector<int32_t> gEnded;
inline void RecordEnd(int32_t id) { gEnded.push_back(id); }

}  // namespace dlgtest

class DlgTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        dlgtest::gEnded.clear();
        DlgSystemSettings::ResetSwitch();
        DlgSystemSettings::EnableDlg20System(true);
        DlgManager::Create();
        manager = DlgManager::GetManager();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        DlgManager::Destroy();
        DlgSystemSettings::ResetSwitch();
        DlgGraphServices::SetHooks(DlgGraphHooks());
        DlgUtil::SetScriptNodeBlockingDefault(false);
        SaveLoadManager::ClearRuntimeProperties(true);
        SceneTest::TearDown();
    }

    // Runs the frames of the manager.
    void Frames(int32_t count = 1) {
        for (int32_t i = 0; i < count; ++i)
            manager->OnPeriodicUpdate();
    }

    int32_t Count(const char* node) {
        return *DlgContext::GetExecutionCountRef(nullptr, dlgtest::Id(node));
    }

    DlgManager* manager = nullptr;
};

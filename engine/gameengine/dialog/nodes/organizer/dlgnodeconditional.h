// The conditional node: when a run reaches it, the first case (in child
// order) whose visibility conditions pass runs its chain as a nested run
// inside the node; the run goes on after the node once that chain ends, or
// at once when no case passes.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"

class DlgConditionalCase final : public DlgChild {
public:
    DlgConditionalCase() = default;
    DlgConditionalCase(const DlgConditionalCase&) = default;
    ~DlgConditionalCase() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    int32_t GetClassNumber() const override { return eChildCase; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& parent) override;
    // Specified with no engine user named.
    const String& GetLabel() const override;
};

using DlgChildSetConditionalCase = DlgChildSetOf<DlgConditionalCase>;

class DlgNodeConditional final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x62;
    DlgNodeConditional();
    DlgNodeConditional(const DlgNodeConditional& other);
    ~DlgNodeConditional() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeConditional>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeConditional; }
    int32_t CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override;
    // Specified with no engine user named.
    DlgChildSet* GetChildSet() override { return &mCases; }

    DlgChildSetConditionalCase mCases;
};

// A case's run-time instance: its visibility against the conditional's run.
class DlgConditionalCaseInstance final : public DlgChildInstance {
public:
    using DlgChildInstance::DlgChildInstance;
};

class DlgNodeInstanceConditional final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceConditional(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                               DlgNodeConditional* node);
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    void Init() override;
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetActiveInstance() override { return GetNestedActiveInstance(); }
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child) override;
    void Retire() override;
    Ptr<DlgInstance> GetChildDlgInstance() override { return mExecutor.GetSoleInstance(); }
    bool HasChildToRun(DlgObjID& child) override { return SelectsChildToRun(child); }
    void SelectChild(DlgObjID& start, int32_t mode, DlgObjID& child, bool notify, bool record,
                     Handle<Dlg>* ioDlg) override;

    // A fresh instance for every case (the script function
    // DlgResetConditionNodeElements calls it too).
    void RebuildCaseInstances();

    std::map<DlgObjID, Ptr<DlgConditionalCaseInstance>, DlgObjIDLess> mCaseInstances;
};

QV_META_TYPE_NAME(DlgConditionalCase, "class DlgConditionalCase");
QV_META_TYPE_NAME(DlgChildSetConditionalCase, "class DlgChildSetConditionalCase");
QV_META_TYPE_NAME(DlgNodeConditional, "class DlgNodeConditional");
QV_META_TYPE_NAME(DlgConditionalCaseInstance, "class DlgConditionalCaseInstance");
QV_META_DECLARE_TYPE(DlgConditionalCase);
QV_META_DECLARE_TYPE(DlgChildSetConditionalCase);
QV_META_DECLARE_TYPE(DlgNodeConditional);

// The wait node: holds a dialog run until every one of its conditions
// passes (a time to elapse, a rule to hold, an input to fire).
#pragma once

#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"

class DlgNodeWait final : public DlgNode, public DlgConditionSet {
public:
    static constexpr uint32_t kClassFlags = 0x01;
    DlgNodeWait();
    DlgNodeWait(const DlgNodeWait& other) = default;
    ~DlgNodeWait() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeWait>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeWait; }
};

// The conditions are made with the instance: a time condition counts from
// the moment the run reached the node.
class DlgNodeInstanceWait final : public DlgNodeInstance, public DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeWait* node);
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    void Pause() override { PauseAll(); }
    void Resume() override { ResumeAll(); }
};

QV_META_TYPE_NAME(DlgNodeWait, "class DlgNodeWait");
QV_META_DECLARE_TYPE(DlgNodeWait);

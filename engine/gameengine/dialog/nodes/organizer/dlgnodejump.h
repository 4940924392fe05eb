// The jump node: moves a run to a target node (by name, the parent of its
// own chain, or the node after that parent's next wait node), possibly in
// another Dlg; jumps there, calls the target chain as a nested run and
// comes back, or ends such a call. The moves travel as requests through the
// run's queue to the innermost executor that acts on them.
#pragma once

#include <cstdint>

#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"

class DlgNodeJump final : public DlgNode {
public:
    static constexpr uint32_t kClassFlags = 0x02;
    enum TargetClass : int32_t { eToName = 1, eToParent = 2, eToNodeAfterParentWaitNode = 3 };
    enum Behavior : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    enum VisibilityBehavior : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2 };

    DlgNodeJump();
    DlgNodeJump(const DlgNodeJump& other) = default;
    ~DlgNodeJump() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    // The class's one factory.
    static const DlgNodeFactory* GetFactory() { return &DlgNodeFactoryOf<DlgNodeJump>::Get(); }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    int32_t GetClassNumber() const override { return eNodeJump; }

    // The Dlg the target lies in: mhJumpToDlg when it loads, else the given.
    Handle<Dlg> GetTargetDlg(const Handle<Dlg>& contextDlg) const;
    // The target node's id (null when none); outDlg and outFound may be null.
    void ComputeJumpTarget(DlgObjID& target, const Handle<Dlg>& contextDlg, Handle<Dlg>* outDlg,
                           bool* outFound) const;

    // Serialized and kept; the run-time target does not read it.
    DlgNodeLink mJumpToLink{DlgObjID::GetNull(), eDlgCCUnspecified};
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    // Read by node criteria: a jump with it set lets searches for choices
    // see through it.
    int32_t mChoiceTransparency = 0;
    int32_t mVisibilityBehavior = eIgnoreVisibility;
    Handle<Dlg> mhJumpToDlg;
};

class DlgNodeInstanceJump final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceJump(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeJump* node);
    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetActiveInstance() override { return GetNestedActiveInstance(); }
    void SelectChild(DlgObjID& start, int32_t mode, DlgObjID& child, bool notify, bool record,
                     Handle<Dlg>* ioDlg) override;

    void GetJumpTarget(DlgObjID& target) const;
    Handle<Dlg> GetTargetDlg() const;
};

// Whether a run may jump to the node: the Dlg loads, holds the node, and
// (when obeyed) the node's visibility passes for a new instance of it.
bool CanJumpTo(const Handle<Dlg>& dlg, const DlgObjID& target, const Ptr<DlgContext>& context, bool obey);

// The jump node's registration routine: fills its stored layout into the
// description and answers it (the class's description getter calls it).
MetaClassDescription* RegisterDlgNodeJumpLayout(MetaClassDescription* description);

QV_META_TYPE_NAME(DlgNodeJump, "class DlgNodeJump");
QV_META_DECLARE_TYPE(DlgNodeJump);

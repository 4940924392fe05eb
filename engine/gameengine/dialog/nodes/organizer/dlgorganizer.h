// The organizer node kinds' shared machinery: DlgNodeInstanceOrganizer runs
// one child chain as a nested run inside a node instance (the conditional,
// sequence and jump kinds), the bound on how deeply runs nest, and the
// registration of the organizer, pass-through and stats kinds.
#pragma once

#include <cstdint>

#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"

class DlgNodeInstanceOrganizer {
public:
    // The owner is the node instance this organizer is a base of.
    DlgNodeInstanceOrganizer(DlgNodeInstance& owner, uint32_t execFlags);
    DlgNodeInstanceOrganizer(const DlgNodeInstanceOrganizer&) = delete;
    DlgNodeInstanceOrganizer& operator=(const DlgNodeInstanceOrganizer&) = delete;
    virtual ~DlgNodeInstanceOrganizer();

    // The first node of the chain to run (null: nothing to run), the child
    // heading it (null when none), in the given mode; `notify` tells the
    // chosen child's visitors, `record` counts the choice as an execution;
    // ioDlg (may be null) receives the Dlg the chain runs in.
    virtual void SelectChild(DlgObjID& start, int32_t mode, DlgObjID& child, bool notify, bool record,
                             Handle<Dlg>* ioDlg) = 0;

    // One step of the owner: selects and starts on the first step, then
    // drives the nested run; answers the owner's status.
    int32_t Execute(const Ptr<DlgNodeInstance>& self);

    // The innermost running node of the nested run when it is the only one.
    Ptr<DlgNodeInstance> GetNestedActiveInstance() const;
    // Whether a mode-2 selection yields a start node; its child into `child`.
    bool SelectsChildToRun(DlgObjID& child);

    DlgExecutor mExecutor;

protected:
    DlgNodeInstance& mOwner;
};

namespace DlgOrganizer {

// Nested runs started or stepped inside one another (organizers, calls,
// parallel elements) nest at most this deep; a deeper one completes at once
// with a log line. A chain that calls itself would otherwise recurse within
// one step until the stack ran out.
inline constexpr int32_t kMaxNestingDepth = 32;

// Held while a nested run is started or stepped.
class NestingScope {
public:
    NestingScope();
    ~NestingScope();
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
    // False when this scope lies deeper than the bound (logged once per
    // refusal, naming the node).
    bool Allows(const DlgNodeInstance& owner) const;
    // Test double's entry: the engine never calls this; tests read the nesting depth.
    static int32_t GetDepth();
};

// Gives the class registry the factories and prototypes of the conditional,
// sequence, parallel, jump, marker, notes, storyboard and stats kinds and
// of their children.
void RegisterProviders();
// Fills the graph hooks these kinds answer (chain contexts, jump
// transparency); entries of other owners stay.
void InstallHooks();

}  // namespace DlgOrganizer

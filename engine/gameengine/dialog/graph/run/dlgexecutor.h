// DlgExecutor, the owner of running dialog instances (stepping, stopping,
// pausing, removing them) and of the searches that evaluate a graph without
// playing it; and DlgManager, the engine's one executor, its per-frame object
// and the source of run ids.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"
#include "gameengine/meta/system/containers/set.h"

class DlgInstance;

class DlgExecutor {
public:
    enum : uint32_t { eExecFlagRoot = 1, eExecFlagJumpScope = 2 };
    // Request permission bits.
    enum : uint32_t { ePermitJump = 1, ePermitExit = 2, ePermitReturn = 4 };
    // A frame steps one instance at most this often: a run whose every step
    // asks for another is ended there.
    static constexpr int32_t kMaxStepsPerFrame = 25;

    DlgExecutor() = default;
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    virtual ~DlgExecutor();

    virtual void StopInstance(int32_t id, bool immediately, bool fireCallbacks);
    virtual void OnInstanceBegin(const Ptr<DlgInstance>& instance);
    virtual void OnInstanceEnd(const Ptr<DlgInstance>& instance);
    virtual bool AllowStart(DlgVisibilityConditionsOwnerInstance* visibility, DlgStatePropKeyOwner* keys,
                            const Ptr<DlgContext>& context);
    // Specified with no engine user named.
    virtual void OnContextNotify(const Ptr<DlgContext>& context);

    // The dialog manager, or null outside its life.
    static DlgExecutor* Get();

    // The run's id, or -1.
    int32_t Run(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool stepNow);
    int32_t RunChild(const Ptr<DlgContext>& context, const DlgObjID& parentNode, const DlgObjID& child,
                     bool stepNow);
    Ptr<DlgInstance> FindInstance(int32_t id) const;
    Ptr<DlgInstance> GetSoleInstance() const;
    void Update();
    void RemoveInstance(int32_t id);
    void RemoveAll();
    void StopAll();
    void PauseInstance(int32_t id);
    void ResumeInstance(int32_t id);
    void StopAfterNodeCompletes(int32_t id, bool fireCallbacks);
    // Every current instance, in set order.
    std::vector<Ptr<DlgInstance>> GetInstances() const;
    int32_t GetNumInstances() const { return int32_t(mInstances.size()); }

    // ---- searches ------------------------------------------------------------
    DlgNodeAndDlg FindNodeByCriteria(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                     const DlgNodeCriteria& criteria, Symbol startName, bool markVisits);
    DlgNodeAndDlg FindNodeByCriteriaFromInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                 const DlgNodeCriteria& criteria, const DlgObjID& start,
                                                 bool markVisits);
    DlgNodeAndDlg FindNodeByCriteriaImpl(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const DlgNodeCriteria& criteria, const DlgObjID& start,
                                         const DlgObjID& child, bool markVisits);
    DlgNodeAndDlg FindFirstExchange(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgObjID& start,
                                    const DlgObjID& child, bool markVisits);
    void CollectNodesByCriteria(DlgContinuations& out, const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                                bool markVisits);
    // Evaluates the context at once, at most three steps, on a request queue
    // of its own: the searched run's queue is left as it was.
    void Traverse(const Ptr<DlgContext>& context, const DlgObjID& start, const DlgObjID& child);
    bool LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                             const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                             int32_t depth, bool skipVisitedChoices);
    // Specified with no engine user named.
    bool LeadsToUnplayedNodeFromInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const DlgNodeCriteria& criteria, const DlgObjID& start, int32_t depth,
                                         bool skipVisitedChoices);

    uint32_t GetRequestPermissions() const;
    void SetExecFlags(uint32_t flags) { mExecFlags = flags; }

    // The save/load manager's runtime set "all_dlg_state.prop".
    static Handle<PropertySet> GetDialogStateProps();
    // Stops every run and empties the exchange nodes' agent remap.
    void ClearAll();

    // The analytics marks of the last started run.
    static Symbol sLastAgentName;
    static DlgObjID sLastStartedNode;
    static Symbol sLastResourceName;

protected:
    Set<Ptr<DlgInstance>> mInstances;  // counted, ordered by address
    std::vector<int32_t> mPendingRemovals;
    uint32_t mExecFlags = 0;

private:
    bool UnplayedStep(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                      const DlgObjID& start, const DlgObjID& child, int32_t depth, bool skipVisitedChoices,
                      std::set<uint64_t>& visited);
    // A search context: a copy of the context (in the given Dlg when not
    // empty) in evaluation mode, marking visits when asked.
    Ptr<DlgContext> MakeSearchContext(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, bool markVisits);
};

class DlgManager final : public DlgExecutor, public UID::Generator, public Periodic {
public:
    struct StopCommand {
        int32_t mID = -1;
        bool mbImmediately = false;
        bool mbFireCallbacks = false;
        // Its description compares the record's bytes (it names no member),
        // so no byte is padding: copies and defaults set every one.
        uint8_t mUnused[2] = {};
    };
    enum : int32_t { eAllowEndlessLangAliasChain = 0x1 };

    // Builds the manager when the dialog graph system is on and none exists.
    static void Create();
    // Ends every run, clears callbacks and class registries, deletes it.
    static void Destroy();
    static DlgManager* GetManager();

    void StopInstance(int32_t id, bool immediately, bool fireCallbacks) override;
    void OnInstanceBegin(const Ptr<DlgInstance>& instance) override;
    void OnInstanceEnd(const Ptr<DlgInstance>& instance) override;
    void Update() override { OnPeriodicUpdate(); }
    void OnPeriodicUpdate();

    // Empties "all_dlg_state.prop".
    static void ClearRuntimeState();


    bool mbCreated = false;
    int32_t mInstantiatingRunID = -1;
    int32_t mBehaviorFlags = 0;

private:
    DlgManager();
    ~DlgManager() override;

    bool mbUpdating = false;
    std::vector<StopCommand> mDeferredStops;
};

// Start, exit, logic and script nodes and their run-time instances.
#include "gameengine/dialog/nodes/dlgnodes.h"

#include <lua.h>

#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

using DlgNodes::MakeInstance;

namespace {

// The counting step of every kind in modes 1 and 3, on the first update.
bool CountsNow(const DlgNodeInstance& instance) {
    // An instance stays at eStatusRunAgain only until its first update has settled it, so testing
    // the status keeps repeated updates from counting twice. Plain evaluation is left out because
    // it must leave no mark.
    const int32_t mode = instance.GetMode();
    return (mode == eDlgContextModeRun || mode == eDlgContextModeEvaluateAndMark) &&
           instance.GetStatus() == eStatusRunAgain;
}

}  // namespace

// ---- nodes ------------------------------------------------------------------------------

DlgNodeStart::DlgNodeStart() = default;
DlgNodeStart::DlgNodeStart(const DlgNodeStart& other) : DlgNode(other), mProdReportProps(other.mProdReportProps) {}
DlgNodeStart::~DlgNodeStart() = default;
MetaClassDescription* DlgNodeStart::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeStart>();
}
Ptr<DlgNodeInstance> DlgNodeStart::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceStart>(context, dlg, this);
}

// The lookup includes parent property sets and gives kOutputIndexUnset when nothing is found.
// Asking can change the node, as the production properties are created if they are absent.
int32_t DlgNodeStart::GetOutputIndex() {
    PropertySet* props = mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eProductionProps);
    int32_t index = DlgNames::kOutputIndexUnset;
    if (props && props->GetKeyValue(DlgNames::kOutputIndexKey, index, PropertySet::eSearch_Parents)) return index;
    return DlgNames::kOutputIndexUnset;
}

DlgNodeExit::DlgNodeExit() = default;
DlgNodeExit::~DlgNodeExit() = default;
MetaClassDescription* DlgNodeExit::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgNodeExit>(); }
Ptr<DlgNodeInstance> DlgNodeExit::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceExit>(context, dlg, this);
}

DlgNodeLogic::DlgNodeLogic() = default;
DlgNodeLogic::~DlgNodeLogic() = default;
MetaClassDescription* DlgNodeLogic::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeLogic>();
}
Ptr<DlgNodeInstance> DlgNodeLogic::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceLogic>(context, dlg, this);
}

// The default is read once, at construction; changing the setting later does not affect nodes that
// exist already.
DlgNodeScript::DlgNodeScript() : mbBlocking(DlgUtil::GetScriptNodeBlockingDefault()) {}
DlgNodeScript::~DlgNodeScript() = default;
MetaClassDescription* DlgNodeScript::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeScript>();
}
Ptr<DlgNodeInstance> DlgNodeScript::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceScript>(context, dlg, this);
}

// ---- instances ----------------------------------------------------------------------------

void DlgNodeInstanceStart::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitStart(Ptr<DlgNodeInstance>(this));
}

// Finishes in a single update whatever the mode. Counting happens in the run and marking modes,
// while the preload is submitted in a run only.
int32_t DlgNodeInstanceStart::Update() {
    NotifyVisitorsOnce();
    if (CountsNow(*this)) {
        // A gone node completes uncounted.
        CountExecution();
        if (GetMode() == eDlgContextModeRun) SubmitPreload();
    }
    mStatus = eStatusDone;
    return mStatus;
}

// For kinds with nothing to perform, such as the text node: one update notifies, counts if the
// mode asks for it, and is done.
int32_t DlgNodeInstancePassThrough::Update() {
    NotifyVisitorsOnce();
    if (CountsNow(*this)) CountExecution();
    mStatus = eStatusDone;
    return mStatus;
}

void DlgNodeInstanceExit::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitExit(Ptr<DlgNodeInstance>(this));
}

int32_t DlgNodeInstanceExit::Update() {
    NotifyVisitorsOnce();
    switch (GetMode()) {
        case eDlgContextModeEvaluate:
            // Plain evaluation stops at the exit with a yield, uncounted and without asking the
            // run to end.
            mStatus = eStatusYield;
            return mStatus;
        case eDlgContextModeEvaluateAndMark:
            if (mStatus == eStatusRunAgain) CountExecution();
            mStatus = eStatusDone;
            return mStatus;
        default:
            // Only the first update posts the exit request; later ones return the yield set below,
            // so the request is not posted twice. In this mode the node does not report done
            // itself.
            if (mStatus != eStatusRunAgain) return mStatus;
            CountExecution();
            PostExitRequest(kDlgExitPriority);
            mStatus = eStatusYield;
            return mStatus;
    }
}

namespace DlgNodes {

// The common first step of an update; false means the instance was dropped and the caller must
// return its status at once. An invisible node is not announced to visitors, while an instance
// whose node is gone has no visibility to test and is announced regardless.
bool PrepareUpdate(DlgNodeInstance& instance) {
    if (instance.GetNode()) {
        if (instance.EvaluateVisibility()) instance.NotifyVisitorsOnce();
    } else {
        instance.NotifyVisitorsOnce();
    }
    // Must come before the status is read, since a halt request can turn it into a drop.
    instance.HandleHaltRequest();
    return instance.GetStatus() != eStatusDrop;
}

// True means an evaluating mode has settled the instance and the caller must not perform the node.
// In a run it returns false and leaves the status alone.
bool FinishEvaluation(DlgNodeInstance& instance) {
    switch (instance.GetMode()) {
        case eDlgContextModeEvaluate:
            instance.mStatus = eStatusDone;
            return true;
        case eDlgContextModeEvaluateAndMark:
            if (instance.mStatus == eStatusRunAgain) instance.CountExecution();
            instance.mStatus = eStatusDone;
            return true;
        default:
            return false;
    }
}

}  // namespace DlgNodes

using DlgNodes::FinishEvaluation;
using DlgNodes::PrepareUpdate;

void DlgNodeInstanceLogic::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitLogic(Ptr<DlgNodeInstance>(this));
}

int32_t DlgNodeInstanceLogic::Update() {
    if (!PrepareUpdate(*this) || FinishEvaluation(*this)) return mStatus;
    if (mStatus != eStatusRunAgain) return mStatus;
    CountExecution();
    // Set before the rule runs, so an update arriving while its actions execute finds nothing left
    // to do.
    mStatus = eStatusDone;
    if (auto* logic = dynamic_cast<DlgNodeLogic*>(GetNode())) {
        if (logic->mRule.TestConditions())
            logic->mRule.ExecuteActions();
        else
            logic->mRule.ExecuteElse();
    }
    return mStatus;
}

void DlgNodeInstanceScript::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitScript(Ptr<DlgNodeInstance>(this));
}

// Loads the text as a chunk, gives it an environment of its own and starts it as a script thread.
// If loading fails, mpThread stays as it was and the caller sees no running script.
void DlgNodeInstanceScript::StartScript(const String& text) {
    lua_State* L = ScriptManager::GetState();
    // Reserves room for the pushes below, at most five at once: the chunk, the previous
    // environment, E, its metatable and one copied value.
    if (!L || !lua_checkstack(L, 6)) return;
    const int top = lua_gettop(L);
    if (!ScriptManager::LoadChunk(L, text.c_str(), text.size())) {
        lua_settop(L, top);
        return;
    }
    const int chunk = lua_gettop(L);
    // The first upvalue of a loaded chunk is its environment. If there is none, nothing is pushed
    // and the chunk runs as loaded, without self.
    if (lua_getupvalue(L, chunk, 1)) {
        const int previous = lua_gettop(L);
        lua_createtable(L, 0, 1);  // E
        // self is stored before the metatable is attached; afterwards __newindex would send it to
        // the previous environment, where other scripts would see it.
        GetUserTable().Push(L);
        lua_setfield(L, -2, "self");
        lua_createtable(L, 0, 2);  // E's metatable
        lua_pushvalue(L, previous);
        lua_setfield(L, -2, "__index");
        // Assignments to names not in E go to the previous environment as well, so a script's x =
        // 1 outlives it, while self stays private to this chunk.
        lua_pushvalue(L, previous);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
        lua_setupvalue(L, chunk, 1);
        lua_settop(L, chunk);
    }
    mpThread = ScriptManager::StartThread(L, chunk, 0);
    // Puts the shared Lua stack back to its height on entry, dropping the chunk once the thread is
    // started.
    lua_settop(L, top);
}

int32_t DlgNodeInstanceScript::Update() {
    if (!PrepareUpdate(*this) || FinishEvaluation(*this)) return mStatus;
    if (mStatus == eStatusRunAgain) {
        auto* script = dynamic_cast<DlgNodeScript*>(GetNode());
        if (!script) {
            // A gone node completes uncounted.
            mStatus = eStatusDone;
            return mStatus;
        }
        CountExecution();
        if (!mpThread.Get() && !script->mScriptText.empty()) {
            // A retire script is only stored for later, so there is no thread to wait for and the
            // node is done even if it is marked as blocking.
            if (script->mbExecuteOnInstanceRetire)
                AddRetireScript(script->mScriptText);
            else
                StartScript(script->mScriptText);
        }
        mStatus = script->mbBlocking && !script->mbExecuteOnInstanceRetire ? eStatusYield : eStatusDone;
    }
    // Reached in the starting update too: a blocking node with empty text, or one whose script
    // failed to load, has no thread and finishes here at once. A script that does not block keeps
    // running after its node is done.
    if (mStatus == eStatusYield) {
        ScriptThread* thread = mpThread.Get();
        if (thread && !thread->IsStopped()) return mStatus;
        mStatus = eStatusDone;
        mpThread.Reset();
        return mStatus;
    }
    return mStatus;
}

// ---- registration -------------------------------------------------------------------------

namespace DlgNodes {

// Makes the start, exit, logic and script kinds available under their class numbers; the text,
// exchange and wait kinds are not among them.
void RegisterProviders() {
    Provide<DlgNodeStart>(eNodeStart);
    Provide<DlgNodeExit>(eNodeExit);
    Provide<DlgNodeLogic>(eNodeLogic);
    Provide<DlgNodeScript>(eNodeScript);
}

}  // namespace DlgNodes

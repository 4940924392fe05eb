// Dialog preloads: the script functions, the queued action and the common
// preload step. A preload reads only the dialog's package; the graph is not
// walked. Nothing is logged: an empty or unloadable dialog, a missing
// package or a missing start node preloads nothing.
#include "gameengine/dialog/scriptapi/dlgpreload.h"

#include <lua.h>

#include <string>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/diag/stallcounter.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

// Turns a script call into a load of the dialog's package, either at once or later from the
// main-thread queue. Both script functions fill a DlgPreloadParams and go through RunPreload,
// which calls PreloadDialogCommon directly or QueueDialogPreload. The queued path requests the
// dialog and its package, then submits an action whose Execute ends in the same
// PreloadDialogCommon, so one routine decides between start node and whole package. The action
// holds its own copies of the handle, start reference and parameters, because it runs after the
// script call has returned.
PreloadDialogAsQueuedAction::PreloadDialogAsQueuedAction(const Handle<Dlg>& dlg, Symbol startName,
                                                         const DlgObjID& startId, const DlgPreloadParams& params)
    : mhDlg(dlg), mStartName(startName), mStartId(startId), mParams(params) {}

PreloadDialogAsQueuedAction::~PreloadDialogAsQueuedAction() = default;

int32_t PreloadDialogAsQueuedAction::Execute() {
    // The sum with gPreloadBatch is made for this message only: mBatch 2 with the counter at 5
    // shows 7, while PreloadDialogCommon still receives the relative 2.
    EmptyFormatHook("Starting Queued Dialog Preload %s at batch %d %s\n",
                    std::to_string(mStartName.GetCRC()).c_str(),
                    mParams.mBatch + gPreloadBatch.load(std::memory_order_relaxed),
                    mParams.mbPreloadAll ? "(Loading All Assets + Nodes)" : "");
    PreloadDialogCommon(mhDlg, mStartName, mStartId, mParams);
    return 0;
}

namespace {

// The record of the queued loads of a dialog and its package.
AsyncLoadRequest DialogLoadRequest(const Dlg& dlg, const DlgPreloadParams& params) {
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mStartOffset = params.mStartOffset;
    request.mDeadline = -1.0f;
    request.mFrames = params.mBatch;
    // The dialog's name is the category of both loads, which is why QueueDialogPreload needs the
    // graph itself before it can queue anything.
    request.mCategory = Symbol(dlg.mName.c_str());
    return request;
}

// Null for a handle without object info or without an object; both callers return on null before
// they touch the graph.
Dlg* LoadedDialog(const Handle<Dlg>& dlg) {
    HandleObjectInfo* info = dlg.GetObjectInfo();
    if (!info) return nullptr;
    return dlg.GetObject();
}

}  // namespace

void QueueDialogPreload(const Handle<Dlg>& dlg, Symbol startName, const DlgObjID& startId,
                        const DlgPreloadParams& params) {
    Dlg* graph = LoadedDialog(dlg);
    if (!graph) return;
    const AsyncLoadRequest request = DialogLoadRequest(*graph, params);
    AsyncLoadManager::QueueHandle(dlg, request);
    const Handle<PreloadPackage::RuntimeDataDialog> package(
        PreloadPackage::GetRuntimeDataDialogSymbol(dlg.GetObjectName(), false));
    AsyncLoadManager::QueueHandle(package, request);
    Ptr<MTQueuedAction> action(new PreloadDialogAsQueuedAction(dlg, startName, startId, params));
    // Both loads must complete first: PreloadDialogCommon gives up silently when the graph or its
    // package is absent.
    MTQueuedAction::Submit(action, ANDCondition::Create(AsyncLoadingOfHandleComplete::Create(dlg),
                                                        AsyncLoadingOfHandleComplete::Create(package)));
}

void PreloadDialogCommon(const Handle<Dlg>& dlg, Symbol startName, const DlgObjID& startId,
                         const DlgPreloadParams& params) {
    Dlg* graph = LoadedDialog(dlg);
    if (!graph) return;
    // Looked up on each run, so a queued preload carries only a name and an id, never a node
    // pointer. A reference that resolves to a child leaves mpNode null and counts as no start
    // node.
    const DlgUtil::NodeOrChild start = DlgUtil::FindNodeOrChild(graph, startName, startId.mID.GetCRC());
    PreloadPackage::RuntimeDataDialog* package =
        graph->mhPreload.IsEmpty() ? nullptr : graph->mhPreload.GetObject();
    if (!package) return;
    // A start node takes precedence over mbPreloadAll; the whole package is loaded only when no
    // node was found.
    if (start.mpNode) {
        package->PreloadNode(start.mpNode->mDlgObjID, params.mStartOffset, params.mWindow, params.mBatch, false,
                             params.mbImmediate, false);
        StallCounter::Reset();
    } else if (params.mbPreloadAll) {
        package->mObjectName = String(std::to_string(dlg.GetObjectName().GetCRC()).c_str());
        package->PreloadAll(params.mbImmediate, params.mbImmediate);
    }
}

namespace {

void RunPreload(const Handle<Dlg>& dlg, Symbol startName, const DlgObjID& startId, const DlgPreloadParams& params) {
    if (dlg.IsEmpty()) return;
    if (params.mbImmediate)
        PreloadDialogCommon(dlg, startName, startId, params);
    else
        QueueDialogPreload(dlg, startName, startId, params);
}

// The type must match exactly before the handle is converted to Handle<Dlg>; a mismatch gives the
// empty handle, on which RunPreload stops.
Handle<Dlg> PreloadDialogArg(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandle(L, 1, GetMetaClassDescription<Dlg>());
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Dlg>()) return Handle<Dlg>();
    return Handle<Dlg>(handle);
}

int luaDlgPreload(lua_State* L) {
    ScriptCallFrame frame(L);
    const int count = frame.ArgCount();
    const Handle<Dlg> dlg = PreloadDialogArg(L);
    uint64_t id = DlgObjID::kNullValue;
    Symbol name;
    ScriptManager::GetDlgObjIDOrName(L, 2, &id, &name);
    DlgPreloadParams params;
    params.mStartOffset = frame.Has(3) ? frame.GetNumber(3) : 0.0f;
    // From here the argument count decides, so omitted trailing arguments keep the struct's
    // defaults. Arguments (dialog, node, 2, 5) give offset 2, window 5, batch 0 and a queued
    // preload. Argument 6 is not read.
    if (count >= 4) params.mWindow = frame.GetNumber(4);
    if (count >= 5) params.mBatch = frame.GetInteger(5);
    if (count >= 7) params.mbImmediate = frame.GetBoolean(7);
    // Clears the arguments off the stack, so everything needed from them must already be in
    // locals.
    frame.Clear();
    RunPreload(dlg, name, DlgObjID{Symbol(id)}, params);
    return frame.Results();
}

int luaDlgPreloadAll(lua_State* L) {
    ScriptCallFrame frame(L);
    const Handle<Dlg> dlg = PreloadDialogArg(L);
    DlgPreloadParams params;
    params.mbPreloadAll = true;
    params.mbImmediate = frame.Has(2) && frame.GetBoolean(2);
    frame.Clear();
    // The id is null and the name is the dialog's own, so the whole package is reached only when
    // that name matches no node.
    RunPreload(dlg, dlg.GetObjectName(), DlgObjID::GetNull(), params);
    return frame.Results();
}

}  // namespace

namespace DlgScript {

void BindPreloadFunctions() {
    ScriptFunctionLists::Bind("DlgPreload", &luaDlgPreload);
    ScriptFunctionLists::Bind("DlgPreloadAll", &luaDlgPreloadAll);
}

}  // namespace DlgScript

// Preloading what a dialog will need from its precomputed preload package:
// the stretch of dialog time after one start node, or the whole package.
// The script functions DlgPreload and DlgPreloadAll either preload at once
// (blocking until the loads are in) or queue the dialog and its package and
// run the preload from the main-thread action queue once both have loaded.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/hosted/dlgobjid.h"

class Dlg;

struct DlgPreloadParams {
    float mStartOffset = 0.0f;  // seconds from now at which the stretch starts
    float mWindow = 10.0f;      // its length; 0 or less: everything after the start
    int32_t mBatch = 0;         // counted from the handle system's batch counter
    bool mbImmediate = false;   // preload now, at priority 0, and wait for it
    bool mbPreloadAll = false;  // without a start node, the whole package
};

// The preload of a dialog, run once the dialog and its package are loaded.
class PreloadDialogAsQueuedAction final : public MTQueuedAction {
public:
    PreloadDialogAsQueuedAction(const Handle<Dlg>& dlg, Symbol startName, const DlgObjID& startId,
                                const DlgPreloadParams& params);
    ~PreloadDialogAsQueuedAction() override;
    int32_t Execute() override;

    Handle<Dlg> mhDlg;
    Symbol mStartName;
    DlgObjID mStartId;
    DlgPreloadParams mParams;
};

// Queues the dialog and its package (priority -1) and submits the preload
// behind both loads; nothing when the dialog does not load.
void QueueDialogPreload(const Handle<Dlg>& dlg, Symbol startName, const DlgObjID& startId,
                        const DlgPreloadParams& params);
// The preload itself: from the start node (by name, else by id) when the
// dialog has it and the package is in memory, else the whole package when
// asked for; nothing without the package.
void PreloadDialogCommon(const Handle<Dlg>& dlg, Symbol startName, const DlgObjID& startId,
                         const DlgPreloadParams& params);

namespace DlgScript {

// DlgPreload and DlgPreloadAll; BindGraphFunctions calls it.
void BindPreloadFunctions();

}  // namespace DlgScript

// The script functions of the dialog graph: starting, waiting on, stopping,
// pausing and observing runs, the run and node callbacks scripts register,
// the choices a run offers (listing, selecting, pre-selecting, where a
// choice leads), the user properties of a graph's nodes and children, and
// the queries that walk a graph without playing it (links, children, jump
// targets, evaluations ahead, collections, chain heads). A run is known to
// scripts by its instance id.
#pragma once

#include "gameengine/core/handle.h"
#include "gameengine/meta/dlgobjid.h"

class Dlg;
struct lua_State;

namespace DlgScript {

// Gives the published names their functions; states made afterwards have
// them. Called by DlgEngine::Install.
void BindScriptFunctions();

}  // namespace DlgScript

namespace DlgUtil {

// Pushes the table that describes a node or child to scripts: "Node ID" and
// "NodeID" (both the id's "dlg_id: " text), "Dlog" (the dialog's script
// object) and "Type" (the Symbol of the node's class name, or of the
// child's registered type name). An id that names neither leaves "Type"
// out. The table stays on the stack.
void PushNodeTable(lua_State* L, const DlgObjID& id, Handle<Dlg> dlg);

}  // namespace DlgUtil

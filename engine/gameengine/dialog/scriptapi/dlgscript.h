// The script functions of the dialog graph: starting, waiting on, stopping,
// pausing and observing runs, the run and node callbacks scripts register,
// the choices a run offers (listing, selecting, pre-selecting, where a
// choice leads), the user properties of a graph's nodes and children, and
// the queries that walk a graph without playing it (links, children, jump
// targets, evaluations ahead, collections, chain heads). A run is known to
// scripts by its instance id.
#pragma once

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/core/text/symbol.h"

class DialogResource;
class Dlg;
class DlgChild;
class DlgInstance;
class DlgNode;
class PlaybackController;
class PropertySet;
struct lua_State;

namespace DlgScript {

// Gives the published names their functions; states made afterwards have
// them. Called by DlgEngine::Install.
void BindScriptFunctions();
// The graph's display queries, its (inert) edits, the exchange remap, the
// run resets and the preloads (dlgscriptgraph.cpp); BindScriptFunctions
// calls it.
void BindGraphFunctions();

}  // namespace DlgScript

namespace DlgUtil {

// Pushes the table that describes a node or child to scripts: "Node ID" and
// "NodeID" (both the id's "dlg_id: " text), "Dlog" (the dialog's script
// object) and "Type" (the Symbol of the node's class name, or of the
// child's registered type name). An id that names neither leaves "Type"
// out. The table stays on the stack.
void PushNodeTable(lua_State* L, const DlgObjID& id, Handle<Dlg> dlg);

// What a node or child reference resolves to within a dialog: a node, a
// child with the id of the node that owns it, or nothing.
struct NodeOrChild {
    DlgNode* mpNode = nullptr;
    DlgChild* mpChild = nullptr;
    DlgObjID mParentID;
};

// A name gives the first node of that name, else the first child of that
// name; otherwise a non-null id the node, else the child, with that id. The
// name wins over the id, a node over a child; a dialog that does not load
// finds nothing.
NodeOrChild FindNodeOrChild(Dlg* dlg, Symbol name, uint64_t id);
// Specified with no engine user named.
NodeOrChild FindNodeOrChild(const Handle<Dlg>& dlg, Symbol name, uint64_t id);

// The user set (kind 1) of the object the arguments at the two positions
// name; made empty when it is missing and `create` is set. Kinds 2 and 4
// (production and tool sets) give null at once, as does a missing dialog or
// object.
PropertySet* GetObjectPropsFromStack(lua_State* L, int dialogPosition, int objectPosition, int32_t kind,
                                     bool create);

// Marks the input of the running dialog's offered choice with the input id
// as chosen and gives that run; null (and nothing marked) for an unknown
// run or an input none of its offered choices carries.
Ptr<DlgInstance> SelectChoiceInput(int32_t instanceId, int32_t inputId);

}  // namespace DlgUtil

// A dialog resource argument: a resource name, a Symbol or a handle's
// script object, read with the DialogResource description (registered on
// first use); the empty handle when nothing fits.
// Specified with no engine user named.
Handle<DialogResource> ScriptGetDialogResourceArg(lua_State* L, int position);

// Pushes the controller as its script object (made on demand).
void ScriptPushController(lua_State* L, PlaybackController* controller);

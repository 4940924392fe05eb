// The table that describes a dialog graph's node or child to scripts.
#include <lua.h>

#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgclassinfo.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The type name Symbol of the node or child of the id; false when the
// dialog holds neither, or the class has no record or no name (the class
// registry is empty while the dialog manager does not exist).
bool FindTypeSymbol(Dlg* dlg, const DlgObjID& id, Symbol* out) {
    if (!dlg) return false;
    if (DlgNode* node = dlg->FindNode(id)) {
        const DlgNodeClassInfo* info = node->GetClassInfo();
        if (!info || info->mTypeSymbol == Symbol()) return false;
        *out = info->mTypeSymbol;
        return true;
    }
    if (DlgChild* child = dlg->FindChild(id)) {
        const Ptr<DlgChildClassInfo> info = child->GetClassInfo();
        if (!info || info->mTypeSymbol == Symbol()) return false;
        *out = info->mTypeSymbol;
        return true;
    }
    return false;
}

}  // namespace

namespace DlgUtil {

void PushNodeTable(lua_State* L, const DlgObjID& id, Handle<Dlg> dlg) {
    lua_createtable(L, 0, 4);
    ScriptManager::PushDlgObjID(L, id.mID.GetCRC());
    lua_setfield(L, -2, "Node ID");
    ScriptManager::PushDlgObjID(L, id.mID.GetCRC());
    lua_setfield(L, -2, "NodeID");
    if (LuaPushHandleScriptObject(L, dlg)) lua_setfield(L, -2, "Dlog");
    Symbol type;
    if (FindTypeSymbol(dlg.GetObject(), id, &type)) {
        ScriptManager::PushValue(L, &type, GetMetaClassDescription<Symbol>());
        lua_setfield(L, -2, "Type");
    }
    dlg.Clear();
}

}  // namespace DlgUtil

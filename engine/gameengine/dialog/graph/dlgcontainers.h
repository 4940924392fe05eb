// The described containers of the dialog graph's objects and run-time state:
// pointer arrays and sets of nodes, children, child sets, folders, condition
// instances, visitors and runs; the id set; the deferred stop commands, the
// follow-up start points, the node class-info cache and the chain contexts
// by type id. A Dlg's folders and nodes, a condition set instance's
// instances, a set's children and the child sets a node collects are held in
// these arrays (declared beside their classes); the rest serve the runs and
// values made through their descriptions (stored data, scripts).
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/conditions/dlgchaincontext.h"
#include "gameengine/dialog/graph/dlgclassinfo.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/set.h"

// The class-info records are static: a pointer to one counts nothing.
inline void PtrModifyRefCount(DlgNodeClassInfo*, int32_t) {}
// So are the three chain contexts (the registry's by type id).
inline void PtrModifyRefCount(DlgNodeChainContext*, int32_t) {}

// A stop command is plain bytes: made zeroed, every byte included, so that
// two commands compare equal exactly when their bytes do (the record has no
// members to compare by).
using DlgStopCommandTypeFunctions = MetaPlainTypeFunctions<sizeof(DlgManager::StopCommand)>;
static_assert(sizeof(DlgManager::StopCommand) == 8);

QV_META_TYPE_NAME(DlgConditionInstance, "class DlgConditionInstance");
QV_META_TYPE_NAME(DlgNodeClassInfo, "struct DlgNodeClassInfo");
QV_META_TYPE_NAME(DlgNodeChainContext, "class DlgNodeChainContext");
QV_META_TYPE_NAME(DlgManager, "class DlgManager");
QV_META_TYPE_NAME(DlgManager::StopCommand, "struct DlgManager::StopCommand");

QV_META_DECLARE_TYPE(DlgConditionInstance*);
QV_META_DECLARE_TYPE(DlgManager::StopCommand);

QV_DECLARE_CONTAINER(Set<DlgObjID, DlgObjIDLess>);
QV_DECLARE_CONTAINER(Set<Ptr<DlgChild>>);
QV_DECLARE_CONTAINER(Set<Ptr<DlgChildSet>>);
QV_DECLARE_CONTAINER(Set<Ptr<DlgContextVisitor>>);
QV_DECLARE_CONTAINER(Set<Ptr<DlgInstance>>);
QV_DECLARE_CONTAINER(DCArray<DlgManager::StopCommand>);
QV_DECLARE_CONTAINER(Deque<DlgStructs::DlgObjIDAndDlg>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DlgNodeClassInfo>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DlgNodeChainContext>>);

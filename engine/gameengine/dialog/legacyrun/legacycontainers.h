// The meta names of the older dialog runtime's records and the container
// instances over them (tools/metagen/tables/dialog/legacycontainers.table):
// the manager's pending run, the run's background chore state, the pointer
// types of its run and dialog maps, and the arrays of element, branch-run,
// timed-text and language-resource pointers. The runtime itself keeps its
// std containers; these descriptions serve values made through the type
// functions (property values, streams, scripts). Pointer elements take no
// reference: the hooks below do nothing. The three levels of a run's base
// and the item level are described bare, for the runs' own description
// queries.
#pragma once

#include <new>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/legacyrun/timedtext.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"

inline void PtrModifyRefCount(TimedText*, int32_t) {}
inline void PtrModifyRefCount(LanguageResource*, int32_t) {}
inline void PtrModifyRefCount(DialogBranchInstance*, int32_t) {}

// The base level of the runs: New and Construct make one with no element
// and no name (New answers null when no memory is to be had); a copy takes
// the element, the name, the run's id, the background chore flags and the
// priority.
template <class T>
struct DialogBaseInstanceTypeFunctions {
    static void* New() { return new (std::nothrow) DialogBaseInstance<T>(nullptr, String(), -1, 0); }
    static void Delete(void* object) { delete static_cast<DialogBaseInstance<T>*>(object); }
    static void Construct(void* address) { new (address) DialogBaseInstance<T>(nullptr, String(), -1, 0); }
    static void CopyConstruct(void* destination, const void* source) {
        const auto* from = static_cast<const DialogBaseInstance<T>*>(source);
        auto* to = new (destination) DialogBaseInstance<T>(nullptr, String(), -1, 0);
        to->mpElement = from->mpElement;
        to->mInstanceName = from->mInstanceName;
        to->miDialogInstanceID = from->miDialogInstanceID;
        to->mbBGChoreRequested = from->mbBGChoreRequested;
        to->mbSuspended = from->mbSuspended;
        to->miPriority = from->miPriority;
        to->mbBGChoreStarted = from->mbBGChoreStarted;
    }
    static void Destroy(void* address) { static_cast<DialogBaseInstance<T>*>(address)->~DialogBaseInstance<T>(); }
    static void Cast(void** object, MetaClassDescription** description) {
        auto* instance = static_cast<DialogBaseInstance<T>*>(*object);
        *description = instance->GetMetaClassDescription();
        *object = instance->GetConcreteObject();
    }
    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, &Cast};
};

QV_META_TYPE_NAME(DialogBaseInstance<DialogDialog>, "class DialogBaseInstance<class DialogDialog>");
QV_META_TYPE_NAME(DialogBaseInstance<DialogBranch>, "class DialogBaseInstance<class DialogBranch>");
QV_META_TYPE_NAME(DialogBaseInstance<DialogItem>, "class DialogBaseInstance<class DialogItem>");
QV_META_TYPE_NAME(DialogItemInstance, "class DialogItemInstance");
QV_META_DECLARE_TYPE(DialogBaseInstance<DialogDialog>);
QV_META_DECLARE_TYPE(DialogBaseInstance<DialogBranch>);
QV_META_DECLARE_TYPE(DialogBaseInstance<DialogItem>);
QV_META_DECLARE_TYPE(DialogItemInstance);

QV_META_TYPE_NAME(DialogInstance, "class DialogInstance");
QV_META_TYPE_NAME(DialogDialogInstance, "class DialogDialogInstance");
QV_META_TYPE_NAME(DialogBranchInstance, "class DialogBranchInstance");
QV_META_TYPE_NAME(TimedText, "class TimedText");
QV_META_TYPE_NAME(DialogManager::Pending, "struct DialogManager::Pending");
QV_META_DECLARE_TYPE(DialogManager::Pending);
QV_META_TYPE_NAME(DialogInstance::BGChoreState, "class DialogInstance::BGChoreState");
QV_META_DECLARE_TYPE(DialogInstance::BGChoreState);

QV_DECLARE_CONTAINER(Map<int32_t, DialogInstance*>);
QV_DECLARE_CONTAINER(Map<int32_t, DialogManager::Pending>);
QV_DECLARE_CONTAINER(Map<String, DialogDialogInstance*>);
QV_DECLARE_CONTAINER(Map<Symbol, DialogInstance::BGChoreState>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DialogBranch>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DialogDialog>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DialogItem>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DialogText>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DialogBranchInstance>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<TimedText>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<LanguageResource>>);

// The project-wide dialog settings ("dialog_system_settings.dss": the
// property groups of user and production properties), the switch that turns
// the dialog graph system on, the writer of the default dialog property
// module files, and DlgUtil: the script-node blocking default, node type
// names to class numbers, the evaluation searches and the text helpers.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/graph/dlgobjectprops.h"
#include "gameengine/meta/system/containers/set.h"

class DlgChild;
class DlgNode;
class ResourceConcreteLocation;

class DlgSystemSettings {
public:
    static constexpr const char* kExtension = "dss";

    // Switch states.
    enum : int32_t { eSwitchUnread = -1, eSwitchOff = 1, eSwitchOn = 2 };

    DlgSystemSettings();
    DlgSystemSettings(const DlgSystemSettings&) = default;
    DlgSystemSettings& operator=(const DlgSystemSettings&) = default;
    ~DlgSystemSettings();

    static Handle<DlgSystemSettings> GetHandle();
    static DlgObjectPropsMap* GetPropsMap(DlgSystemSettings* settings, int32_t kind);
    // The loaded project settings' map of that kind, or null.
    static const DlgObjectPropsMap* FindProjectPropsMap(int32_t kind);
    // Loads the project settings now on the main thread, or queues them
    // ahead of the load `reading` belongs to; the property owners ask it
    // while they are read.
    static void RequestSettings(MetaStream* reading);

    // Reads "dialog_system_info.prop" once per process.
    static bool IsDlg20SystemEnabled();
    // Turns the system on; it never turns off again. Answers the state.
    static int32_t EnableDlg20System(bool on);
    // Forgets the switch (tests; a new project).
    // Test double's entry: the engine never calls this; tests forget the switch between cases.
    static void ResetSwitch();

    // Writes the dialog presentation module and the dialog property module
    // files into the location: new files are written through a temporary
    // renamed into place, existing ones untouched; the merged modules only
    // gain missing keys. False when one could not be written.
    static bool CreateDefaultModulePropFiles(ResourceConcreteLocation* location);

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;
};

// Specified with no engine user named.
inline void PtrModifyRefCount(DlgSystemSettings*, int32_t) {}

namespace DlgUtil {

void SetScriptNodeBlockingDefault(bool blocking);
bool GetScriptNodeBlockingDefault();

// "all" is 22, the two child-class names 23 and 24, a registered node
// class's type name its number; anything else 21.
int32_t GetNodeClassFromSymbol(Symbol typeSymbol);

const DlgNodeAndDlg& GetEmptyResult();
DlgNodeAndDlg EvaluateFrom(const Handle<Dlg>& dlg, const Set<int32_t>& classes, DlgNode* startNode,
                           DlgChild* startChild, bool mark);
DlgNodeAndDlg EvaluateToNode(DlgNodeAndDlg& out, const Handle<Dlg>& dlg, int32_t classNumber, DlgNode* startNode,
                             DlgChild* startChild, bool mark);
DlgNodeAndDlg EvaluateToNodeMultiType(DlgNodeAndDlg& out, const Handle<Dlg>& dlg, const Set<int32_t>& classes,
                                      DlgNode* startNode, DlgChild* startChild, bool mark);
// The chore the first chore, exchange or idle node reached plays.
HandleBase EvaluateGetNextChore(HandleBase& out, const Handle<Dlg>& dlg, DlgNode* startNode, DlgChild* startChild,
                                bool mark);

String& StripDirectorsComments(String& text);
// Specified with no engine user named.
void ExtractDelimitedText(const String& text, DCArray<String>& out, const char* open, const char* close,
                          DCArray<Range>* ranges);

}  // namespace DlgUtil

QV_META_TYPE_NAME(DlgSystemSettings, "class DlgSystemSettings");
QV_META_DECLARE_TYPE(DlgSystemSettings);
QV_DECLARE_HANDLES(DlgSystemSettings);

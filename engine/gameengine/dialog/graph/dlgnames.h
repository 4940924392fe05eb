// The dialog graph's fixed vocabulary: file and property-set names, property
// and run keys, event keys, text forms and the labels of the child classes.
// Keys other systems or saved games rely on keep their stored values; the
// keys only the dialog graph reads are readable phrases.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

namespace DlgNames {

// ---- files and property sets ---------------------------------------------

// The per-project file holding the switch of the dialog graph system.
inline constexpr const char* kSystemInfoFile = "dialog_system_info.prop";
// The project's property group definitions (DlgSystemSettings, "dss").
inline constexpr const char* kSystemSettingsFile = "dialog_system_settings.dss";
// The runtime property set of all dialog state, saved with the game.
inline constexpr const char* kStatePropsName = "all_dlg_state.prop";
// The choice presentation module; loaded, it is a group of every child.
inline constexpr const char* kChoicePresentationFile = "module_dlg_choice_presentation.prop";
inline constexpr const char* kChoiceDisplayTextKey = "Choice Display Text";
inline constexpr const char* kChoiceIconKey = "Choice Icon";

// ---- state, run and payload keys -----------------------------------------

// Execution counts, a Map<DlgObjID,int,DlgObjIDLess> in the dialog-state set.
inline constexpr Symbol kExecutionCountsKey{0x7EBBC20E25B47A96ull};
// The name the died-off state key of every node and child is made from.
inline constexpr const char* kDiedOffKeyName = "vis died off";
// Run property keys: paused (bool), node-evaluation budget (int32), retire
// scripts (DCArray<String>).
inline constexpr Symbol kRunPausedKey{"Dialog Run Paused"};
inline constexpr Symbol kNodeEvalBudgetKey{"Dialog Run Node Evaluation Budget"};
inline constexpr Symbol kRetireScriptsKey{"Dialog Run Retire Scripts"};
// A jump request's payload: the target node (DlgObjID), its dialog
// (Handle<Dlg>) and what follows (DCArray<DlgStructs::DlgObjIDAndDlg>).
inline constexpr Symbol kJumpTargetNodeKey{"Dialog Jump Target Node"};
inline constexpr Symbol kJumpTargetDlgKey{"Dialog Jump Target Dialog"};
inline constexpr Symbol kJumpContinuationsKey{"Dialog Jump Continuations"};
// A node's preload start offset in seconds (float, user properties).
inline constexpr Symbol kPreloadStartOffsetKey{"Dialog Preload Start Offset"};

// ---- the switch and the module files -------------------------------------

// The switch in "dialog_system_info.prop": int32, 2 on, 1 off.
inline constexpr Symbol kSystemSwitchKey{"Dialog Graph System State"};
// The preference (bool) whose change turns the system on.
inline constexpr Symbol kDlg20PreferenceKey{0x32e6e2049ad4cf52ull};
// A start node's output index (int32, production properties), the key of
// "module_dlgProps_OutputIndex.prop".
inline constexpr Symbol kOutputIndexKey{0xF6DAB5CFA108CF8Bull};
inline constexpr int32_t kOutputIndexUnset = 10000;
// The script-output module's switch and the production exchange module's two.
inline constexpr Symbol kScriptOutputKey{"Dialog Script Output"};
inline constexpr Symbol kExchangeNeedsRecordingKey{"Exchange Needs Recording"};
inline constexpr Symbol kExchangeLockedKey{"Exchange Locked For Production"};

// ---- node classes named by type Symbol -----------------------------------

inline constexpr Symbol kAllClassesSymbol{"all"};
// The children of a choices node and the cases of a conditional node, as
// the scripts' node callbacks and lookups name them.
inline constexpr Symbol kChildChoicesSymbol{0xC92E31CC00DC1642ull};
inline constexpr Symbol kChildConditionalSymbol{0x480DCA653EEDC7D1ull};

// The keys the organizer kinds enter their child sets under in the node's
// child-set map.
inline constexpr Symbol kConditionalCasesSetName{"Dialog Conditional Set: Cases"};
inline constexpr Symbol kSequenceElementsSetName{"Dialog Sequence Set: Elements"};
inline constexpr Symbol kParallelElementsSetName{"Dialog Parallel Set: Elements"};
inline constexpr Symbol kStatsCohortsSetName{"Dialog Stats Set: Cohorts"};

// ---- sequence state -------------------------------------------------------

// The names a sequence node's state keys are made from (the node's id
// continued over the name), under their key indexes.
inline constexpr const char* kSequenceCompleteCyclesName = "complete cycles";
inline constexpr const char* kSequenceCurElemIndexName = "cur elem index";
inline constexpr const char* kSequenceFinishedName = "finished";
inline constexpr const char* kSequenceFinalShuffleName = "final shuffle";
inline constexpr const char* kSequenceElemDataName = "elem data";
inline constexpr const char* kSequenceElemUsesInCycleName = "elem uses in cycle";

// ---- events and debug texts ----------------------------------------------

// The values of an executed node's event: the engine's elapsed time, its
// averaged frame time, the node's id.
inline constexpr Symbol kEventTimeKey{"time"};
inline constexpr Symbol kEventFrameTimeKey{0x1E32EF593A270D86ull};
inline constexpr Symbol kEventNodeKey{"Executing Dialog Node"};
inline constexpr const char* kEventSourceModule = "dlginstance";
inline constexpr int32_t kEventSourceLine = 171;
inline constexpr int32_t kEventSeverity = 10;
inline constexpr const char* kDialogExecutedChannel = "Dialog Executed";
inline constexpr const char* kImportantNodeFormat = "Important Dialog Node Executed (%s)\n";

// ---- text forms ------------------------------------------------------------

// A DlgObjID as scripts see it: the prefix and the unsigned decimal value.
inline constexpr const char* kDlgIdPrefix = "dlg_id: ";
// The delimiters of directives embedded in line text.
inline constexpr const char* kDirectiveOpen = "{";
inline constexpr const char* kDirectiveClose = "}";

// ---- child-class labels ----------------------------------------------------

inline constexpr const char* kChoiceLabel = "Choice:";
inline constexpr const char* kPreChoiceLabel = "Pre Choice:";
inline constexpr const char* kPostChoiceLabel = "Post Choice:";
inline constexpr const char* kCaseLabel = "Case:";
inline constexpr const char* kElementLabel = "Element:";
inline constexpr const char* kFolderChildLabel = "Chain:";
inline constexpr const char* kCohortLabel = "";

// ---- the default property modules -------------------------------------------

// One module file and the class number or group category it belongs to.
struct ModuleEntry {
    const char* mFile;
    int32_t mNumber;
    const char* mParent;  // the parent module; empty in every entry
};

inline constexpr ModuleEntry kPropsModules[] = {
    {"module_dlgProps_all.prop", 1000, ""},
    {"module_dlgProps_allNodes.prop", 1001, ""},
    {"module_dlgProps_allChildren.prop", 1002, ""},
    {"module_dlgProps_CancelChoices.prop", 15, ""},
    {"module_dlgProps_Choices.prop", 1, ""},
    {"module_dlgProps_Chore.prop", 3, ""},
    {"module_dlgProps_Conditional.prop", 2, ""},
    {"module_dlgProps_Exchange.prop", 4, ""},
    {"module_dlgProps_Exit.prop", 5, ""},
    {"module_dlgProps_Idle.prop", 6, ""},
    {"module_dlgProps_Jump.prop", 7, ""},
    {"module_dlgProps_Logic.prop", 8, ""},
    {"module_dlgProps_Notes.prop", 14, ""},
    {"module_dlgProps_Script.prop", 9, ""},
    {"module_dlgProps_Sequence.prop", 10, ""},
    {"module_dlgProps_Start.prop", 11, ""},
    {"module_dlgProps_stats.prop", 19, ""},
    {"module_dlgProps_Text.prop", 12, ""},
    {"module_dlgProps_Wait.prop", 13, ""},
    {"module_dlgProps_Marker.prop", 17, ""},
    {"module_dlgProps_Parallel.prop", 16, ""},
    {"module_dlgProps_StoryBoard.prop", 18, ""},
    {"module_dlgProps_Choice.prop", 100, ""},
    {"module_dlgProps_PreChoice.prop", 101, ""},
    {"module_dlgProps_PostChoice.prop", 102, ""},
    {"module_dlgProps_Case.prop", 104, ""},
    {"module_dlgProps_Element.prop", 103, ""},
    {"module_dlgProps_PElement.prop", 106, ""},
    {"module_dlgProps_Folder.prop", 1000, ""},
};

// The modules whose keys are merged into existing files.
inline constexpr ModuleEntry kMergedModules[] = {
    {"module_dlgProps_ScriptOutput.prop", 1003, ""},
    {"module_dlgProps_OutputIndex.prop", 11, ""},
    {"module_dlgProps_production_exchangeNodes.prop", 4, ""},
    {"module_dlgProps_production_allNodes.prop", 1001, ""},
    {"module_dlgProps_production_all.prop", 1000, ""},
};

}  // namespace DlgNames

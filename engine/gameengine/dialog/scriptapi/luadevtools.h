// The developer-tool and tracking script functions: the take-sheet
// conversion tool (recording take sheets into dialog-editor data and a
// remapping list), the two tool-communication functions that report no
// connection, two placeholders that hand their arguments back, and
// MorrowSendTracking, which hands a counter event to the tracking plug-in.
//
// The plug-in is loaded by absolute path only, from the executable's own
// folder: its file name is the preference "Tracking Plug-in File" (default
// "um.so"), a plain file name; a name holding a path separator is refused,
// and nothing is looked up along the loader's search path.
//
// The take-sheet jobs' 24 paths are settings too: the preference "Take
// Sheet Tool Settings" names a property set whose keys "Take Sheet B
// Input", "Take Sheet B Dialog Data", "Take Sheet B Remapping" (and so on
// for the episode letters B to I) hold them. A job without all three paths
// is skipped, so with none configured the tool does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameengine/core/base/string.h"

namespace LuaDevTools {

inline constexpr const char* kTrackingPluginKey = "Tracking Plug-in File";
inline constexpr const char* kTrackingPluginDefault = "um.so";
inline constexpr const char* kTrackingExport = "TrackingCount";
inline constexpr const char* kTrackingVersion = "2.5.0.3";
inline constexpr const char* kTakeSheetSettingsKey = "Take Sheet Tool Settings";
// The first word of every remapping line.
inline constexpr const char* kRemapTag = "AudioFile";
// Longer lines are cut there.
inline constexpr size_t kMaxTakeSheetLine = 4095;
inline constexpr int32_t kTakeSheetJobCount = 8;

// What the conversion keeps from one line to the next: the fields of the
// line that started the current exchange and the takes counted since.
struct TakeSheetState {
    std::vector<std::string> mHeader;
    int32_t mTake = 0;
};

// The text of a language-resource id for the current localisation; the
// empty text when there is no such resource.
using LineTextLookup = String (*)(uint32_t id, void* user);

// Splits one input line (without its line end) at every separator (a comma
// for a comma-separated sheet, else a tab) and appends what it makes to the
// dialog-editor data and the remapping text. A field index past the
// exchange header's fields reads as empty.
void ConvertTakeSheetLine(const std::string& line, bool commaSeparated, TakeSheetState& state, std::string& data,
                          std::string& remap, LineTextLookup lookup, void* user);
// The language databases' text of the id (the lookup the tool uses).
String FindLineText(uint32_t id, void* user);
// Runs one job; false when its files could not be opened (nothing written).
bool ConvertTakeSheet(const String& input, const String& dataOutput, const String& remapOutput);

// The plug-in's absolute path: the executable's folder and the file name
// of the preference; empty for a name that is not a plain file name.
std::string GetTrackingPluginPath();

void BindScriptFunctions();

}  // namespace LuaDevTools

// The script execution and reflection functions: run more script (a text, a
// file, the boot script after a reset), start an outside program, declare a
// script-defined enumeration, read and write members of engine objects by
// name, and ask what a value is.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

class MetaClassDescription;

namespace LuaScript {

// The show state that a show-command name ("SW_HIDE" ...) stands for; 1
// (show normally) for any other text.
int32_t ParseShowCommand(const String& name);
// Starts the file with the parameters in the working folder: an executable
// file directly with its parameters split into words (double quotes group),
// anything else through xdg-open; no shell. 42 on success, -1 on failure
// (the system's message is kept, LastExecuteError).
int32_t ExecuteFile(const String& file, const String& parameters, const String& workingFolder);
// The system's message of the last failed ExecuteFile.
// Test double's entry: the engine never calls this; tests read the message through it.
String LastExecuteError();

// The description of the script-defined enumeration "ScriptEnum:" + name,
// made and registered with the values on the first call; later calls keep
// the first values.
MetaClassDescription* DeclareScriptEnum(const String& name, const String* values, int32_t count);

// Gives the published names of the family their functions; binding again
// changes nothing.
void BindScriptFunctions();

}  // namespace LuaScript

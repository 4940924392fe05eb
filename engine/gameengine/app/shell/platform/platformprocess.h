// Processes the platform script functions launch: each started directly
// (no shell; /dev/null for its standard handles, none of the engine's
// descriptors) and waited for on a thread of the "ProcessWait" pool; its
// exit code goes back to the waiting script thread through a
// ScriptThreadResumeAction on the main queue.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

class ScriptThread;

namespace PlatformProcess {

// Splits the command line into words (double quotes group, no other
// character is special; the first word is the program, searched on PATH)
// and starts it. False (logged) when it cannot start: nothing waits then.
// Otherwise the exit resumes `thread` (when it still exists) with the exit
// code: 1 when none can be read, a child ended by a signal included.
bool Launch(const String& commandLine, ScriptThread* thread);
// The exits still waited for.
// Test double's entry: the engine never calls this; tests read the exits waited for.
int32_t GetWaitCount();
// Engine shutdown: the waits end without resuming anyone (the children keep
// running) and the pool goes.
void Shutdown();

}  // namespace PlatformProcess

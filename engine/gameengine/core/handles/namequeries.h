// Small shared queries over names and handle records.
#pragma once

#include "gameengine/core/base/string.h"

class HandleObjectInfo;

// True when the text is not empty and holds none of '!', '*', '/', '<', '>'
// and '?' (the characters no plain resource or file name may carry).
// Test double's entry: the engine never calls this; tests check a name (addresses test theirs).
bool IsValidName(const String& text);
// True when the record holds its object now (nothing is loaded); false for
// no record.
// Specified with no engine user named.
bool HasObjectPointer(const HandleObjectInfo* info);

// StringArray: the array of Strings that String::Split fills, the engine's
// DCArray<String> under the name its callers know, and splitting into one.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"

using StringArray = DCArray<String>;

// The pieces of the text between runs of delimiter characters; empty pieces
// are skipped.
// Specified with no engine user named.
StringArray SplitAtDelimiters(const String& text, const char* delimiters);

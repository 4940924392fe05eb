// DebugString: text kept for diagnostics, never stored by the object streams.
#pragma once

#include "gameengine/core/base/string.h"

class DebugString : public String {
public:
    DebugString() = default;
    // Specified with no engine user named.
    DebugString(const char* text) : String(text) {}
    // Specified with no engine user named.
    DebugString(const String& text) : String(text) {}
};

static_assert(sizeof(DebugString) == sizeof(String));

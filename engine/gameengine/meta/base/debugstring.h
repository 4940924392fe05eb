// DebugString: text kept for diagnostics, never stored by the object streams.
#pragma once

#include "gameengine/core/base/string.h"

class DebugString : public String {
public:
    DebugString() = default;
    DebugString(const char* text) : String(text) {}
    DebugString(const String& text) : String(text) {}
};

static_assert(sizeof(DebugString) == sizeof(String));

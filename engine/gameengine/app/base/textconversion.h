// Text conversion between the engine's UTF-8 String and wide (UTF-16)
// strings, and from the system code page (the locale's character set).
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

enum TextCodePage : uint32_t {
    eCodePage_System = 0,  // the locale's character set
    eCodePage_UTF8 = 65001,
};

// A converted wide string: the inline storage when it fits (length at most
// kInlineLength, terminator included), else a heap block; empty (null, 0)
// when the text does not convert.
class WideStringBuffer {
public:
    static constexpr int32_t kInlineLength = 260;

    WideStringBuffer(const String& text, TextCodePage codePage);
    ~WideStringBuffer();
    WideStringBuffer(const WideStringBuffer&) = delete;
    WideStringBuffer& operator=(const WideStringBuffer&) = delete;

    const char16_t* Get() const { return mpText; }
    // In characters, the terminator included.
    // Specified with no engine user named.
    int32_t GetLength() const { return mLength; }
    // Test double's entry: the engine never calls this; tests read where the text went.
    bool IsInline() const { return mpText == mInline; }

private:
    int32_t mLength = 0;
    char16_t* mpText = nullptr;
    char16_t mInline[kInlineLength];
};

// A terminated wide string in the system code page or UTF-8; empty when it
// does not convert.
String StringFromWide(const char16_t* text, bool systemCodePage);
// A terminated text of the system code page as UTF-8; empty on failure.
// Specified with no engine user named.
String StringFromAnsi(const char* text);

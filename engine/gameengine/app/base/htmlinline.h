// HTML inlining (external scripts and style sheets replaced by the text of
// their files, read through the resource system) and the 2D ray meeting.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"

class TempBuffer;

// Reads a referenced file whole by its file name into the buffer (taken from
// the thread's scratch when it fits), its length in *length; false when it
// cannot.
using HtmlFileReader = bool (*)(const String& fileName, TempBuffer* buffer, int32_t* length, void* context);

// A reference whose file cannot be read, or whose element does not match the
// replaced form, stays as it is and the search goes on after it.
// Specified with no engine user named.
void HtmlInlineScripts(String& html);
// Specified with no engine user named.
void HtmlInlineStylesheets(String& html);
// The same over another file source (tools, tests).
// Specified with no engine user named.
void HtmlInlineScripts(String& html, HtmlFileReader reader, void* context);
// Specified with no engine user named.
void HtmlInlineStylesheets(String& html, HtmlFileReader reader, void* context);

// The resource system's reader: the first concrete location holding the name.
// Specified with no engine user named: the reader of the two inlinings above that take none.
bool HtmlReadResourceFile(const String& fileName, TempBuffer* buffer, int32_t* length, void* context);

// True with the point when the ray a + t d meets the ray b + u e at t, u >= -1e-6.
// Specified with no engine user named.
bool IntersectRays2D(const Vector2& a, const Vector2& d, const Vector2& b, const Vector2& e, Vector2* point);

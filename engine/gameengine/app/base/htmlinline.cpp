// HTML inlining over the resource system, and the 2D ray meeting.
#include "gameengine/app/base/htmlinline.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "gameengine/app/base/applog.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

constexpr std::string_view kScriptOpen = "<script type=\"text/javascript\" src=\"";
constexpr std::string_view kScriptEnd = "\">";
constexpr std::string_view kScriptHead = "<script type=\"text/javascript\">\n";
constexpr std::string_view kScriptSuffix = ".js";
constexpr std::string_view kStyleOpen = "<link rel=\"stylesheet\" href=\"";
constexpr std::string_view kStyleSuffix = ".css";
constexpr std::string_view kStyleHead = "<STYLE type=\"text/css\" ";
constexpr std::string_view kStyleTail = "</STYLE>\n";

// Files larger than this are not inlined: a page holding them is no page.
constexpr uint64_t kMaxFileBytes = 0x4000000;

// What replaces one element: `before`, the file's text, `after`.
struct Replacement {
    String mPattern;
    String mBefore;
    String mAfter;
};

// The element and its replacement for the reference at `at` (just past the
// opening text); false when the remainder holds no usable path.
using ReplacementBuilder = bool (*)(std::string_view remainder, String* path, Replacement* out);

// Specified with no engine user named: the script form of the inlining.
bool BuildScript(std::string_view remainder, String* path, Replacement* out) {
    const size_t suffix = remainder.find(kScriptSuffix);
    const std::string_view p =
        suffix == std::string_view::npos ? remainder : remainder.substr(0, suffix + kScriptSuffix.size());
    *path = String(p);
    out->mPattern = String(kScriptOpen);
    out->mPattern.append(p);
    out->mPattern.append(kScriptEnd);
    out->mBefore = String(kScriptHead);
    out->mAfter = String();
    return true;
}

// Specified with no engine user named: the style-sheet form of the inlining.
bool BuildStylesheet(std::string_view remainder, String* path, Replacement* out) {
    const size_t suffix = remainder.find(kStyleSuffix);
    const std::string_view p =
        suffix == std::string_view::npos ? remainder : remainder.substr(0, suffix + kStyleSuffix.size());
    *path = String(p);
    const size_t close = remainder.find('>');
    if (close == std::string_view::npos) return false;  // no element end: nothing can match
    // The attribute text loses every "<path>\"".
    String quoted(p);
    quoted.append("\"", 1);
    String attributes(remainder.substr(0, close));
    if (!quoted.empty()) attributes.ReplaceAll(quoted, String());
    out->mPattern = String(kStyleOpen);
    out->mPattern.append(quoted);
    out->mPattern.append(attributes);
    out->mPattern.append(">", 1);
    out->mBefore = String(kStyleHead);
    out->mBefore.append(attributes);
    out->mBefore.append(">\n", 2);
    out->mAfter = String(kStyleTail);
    return true;
}

// One pass over the page: each reference whose element matches and whose
// file reads is replaced, any other is kept, and the search goes on past
// both. Inserted text is never searched again, so a file naming itself (or
// growing the page with every round) cannot make the loop run away.
// Specified with no engine user named: the pass both inlinings make.
void Inline(String& html, std::string_view opening, ReplacementBuilder build, HtmlFileReader reader,
            void* context) {
    const std::string_view page = html.view();
    size_t at = page.find(opening);
    if (at == std::string_view::npos) return;
    String out;
    out.reserve(html.size());
    size_t copied = 0;  // the page up to here is in `out`
    String path;
    Replacement replacement;
    while (at != std::string_view::npos) {
        size_t next = at + opening.size();
        if (build(page.substr(next), &path, &replacement) &&
            page.compare(at, replacement.mPattern.size(), replacement.mPattern.view()) == 0) {
            TempBuffer buffer;
            int32_t length = 0;
            if (reader && reader(path.FileName(), &buffer, &length, context)) {
                const char* text = static_cast<const char*>(buffer.GetBuffer());
                while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
                    --length;
                out.append(page.data() + copied, at - copied);
                out.append(replacement.mBefore);
                out.append(text, size_t(length));
                out.append(replacement.mAfter);
                copied = next = at + replacement.mPattern.size();
            }
        }
        at = page.find(opening, next);
    }
    out.append(page.data() + copied, page.size() - copied);
    html = std::move(out);
}

}  // namespace

bool HtmlReadResourceFile(const String& fileName, TempBuffer* buffer, int32_t* length, void*) {
    const Symbol name(fileName.c_str());
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(name);
    if (!location) {
        AppLog("HTML inlining: \"%s\" not found", fileName.c_str());
        return false;
    }
    Ptr<DataStream> stream = location->OpenStream(name, kResourceStreamRead, 0);
    if (!stream) {
        AppLog("HTML inlining: \"%s\" does not open", fileName.c_str());
        return false;
    }
    const uint64_t size = stream->GetSize();
    if (size > kMaxFileBytes) {
        AppLog("HTML inlining: \"%s\" is too large (%llu bytes)", fileName.c_str(), (unsigned long long)size);
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(buffer->Allocate(int32_t(size) + 1, 1));
    if (!bytes) return false;
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = uint32_t(size);
    if (size && (!stream->Read(op) || op.mDone != size)) {
        AppLog("HTML inlining: \"%s\" reads short", fileName.c_str());
        return false;
    }
    bytes[size] = 0;
    *length = int32_t(size);
    return true;
}

void HtmlInlineScripts(String& html, HtmlFileReader reader, void* context) {
    Inline(html, kScriptOpen, &BuildScript, reader, context);
}

void HtmlInlineStylesheets(String& html, HtmlFileReader reader, void* context) {
    Inline(html, kStyleOpen, &BuildStylesheet, reader, context);
}

void HtmlInlineScripts(String& html) { HtmlInlineScripts(html, &HtmlReadResourceFile, nullptr); }
void HtmlInlineStylesheets(String& html) { HtmlInlineStylesheets(html, &HtmlReadResourceFile, nullptr); }

bool IntersectRays2D(const Vector2& a, const Vector2& d, const Vector2& b, const Vector2& e, Vector2* point) {
    constexpr float kEpsilon = 1e-6f;
    const float den = e.x * d.y - d.x * e.y;
    if (den >= -kEpsilon && den <= kEpsilon) return false;
    const float dx = a.x - b.x;
    const float dy = b.y - a.y;
    const float t = (dx * e.y + dy * e.x) / den;
    const float u = (dy * d.x + dx * d.y) / den;
    if (t < -kEpsilon || u < -kEpsilon || !std::isfinite(t) || !std::isfinite(u)) return false;
    if (point) *point = Vector2(a.x + t * d.x, a.y + t * d.y);
    return true;
}

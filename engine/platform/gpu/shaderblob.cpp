// GPU layer: reading the engine's GLSL shader blobs.
#include "platform/gpu/shaderblob.h"

#include <cstring>

namespace gpu {

namespace {

// Checks a shader blob's text and splits it into stage, GLSL version, texture and sampler slot
// pairs, and source. The blob is walked line by line through pointers into the caller's memory:
// first the header line, then any sampler directives, then the GLSL. Lines taken out leave an
// empty line behind, so line numbers hold. For example, "#qvglsl pixel 450", "#qvsampler 3 1" and
// "void main(){}" give version 450, the pair 3 and 1, and a source of two empty lines followed by
// the main line.
constexpr char kMagic[] = "#qvglsl";
constexpr char kSamplerDirective[] = "#qvsampler";
// Both slot limits are exclusive: ParseUint refuses a value equal to its limit.
constexpr uint32_t kMaxTextureSlot = 128;
constexpr uint32_t kMaxSamplerSlot = 16;

// The pointers refer to the blob itself, so a Line is valid only as long as that memory.
struct Line {
    const char* begin;
    const char* end;  // before '\n' (and '\r')
    const char* next;
};

// A last line without '\n' ends at `end`, and next is `end` too, which stops the caller's loop.
// For "ab\r\ncd" the line is "ab" and next points at 'c'.
Line NextLine(const char* p, const char* end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* e = nl ? nl : end;
    const char* next = nl ? nl + 1 : end;
    if (e > p && e[-1] == '\r') --e;
    return Line{p, e, next};
}

// Tests a prefix, not a whole word: "#qvglslx" passes here and is refused later when the split
// words are compared.
bool StartsWith(const Line& l, const char* word) {
    size_t n = std::strlen(word);
    return size_t(l.end - l.begin) >= n && std::memcmp(l.begin, word, n) == 0;
}

// Splits a line into blank-separated words.
std::vector<std::string> Words(const Line& l) {
    std::vector<std::string> out;
    const char* p = l.begin;
    while (p < l.end) {
        while (p < l.end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* s = p;
        while (p < l.end && *p != ' ' && *p != '\t')
            ++p;
        if (p > s) out.emplace_back(s, size_t(p - s));
    }
    return out;
}

bool ParseUint(const std::string& s, uint32_t limit, uint32_t* out) {
    // Nine digits give at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    if (s.empty() || s.size() > 9) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v >= limit) return false;
    *out = v;
    return true;
}

bool StageFromWord(const std::string& w, Stage* stage) {
    static const struct {
        const char* word;
        Stage stage;
    } kStages[] = {{"vertex", Stage::Vertex},
                   {"pixel", Stage::Pixel},
                   {"geometry", Stage::Geometry},
                   {"compute", Stage::Compute}};
    for (const auto& s : kStages) {
        if (w == s.word) {
            *stage = s.stage;
            return true;
        }
    }
    return false;
}

}  // namespace

// Works in a local ShaderBlob and moves it out at the end, so on failure *blob is unchanged and
// only *error is written.
bool ParseShaderBlob(const void* code, size_t size, Stage stage, ShaderBlob* blob, std::string* error) {
    if (!code || size == 0) {
        *error = "the shader blob is empty";
        return false;
    }
    if (size > kMaxShaderBlobBytes) {
        *error = "the shader blob is larger than 4 MiB";
        return false;
    }
    const char* begin = static_cast<const char*>(code);
    const char* end = begin + size;
    // A C string's terminator may travel with the blob.
    while (end > begin && end[-1] == '\0')
        --end;
    Line first = NextLine(begin, end);
    if (!StartsWith(first, kMagic)) {
        *error =
            "the shader blob is not GLSL for this engine (its first line is not \"#qvglsl <stage> "
            "<version>\")";
        return false;
    }
    // Runs after the trailing terminators are trimmed, so a NUL found here lies inside the text.
    // The magic is tested first, so binary data without it gets the "not GLSL" message instead.
    if (std::memchr(begin, '\0', size_t(end - begin))) {
        *error = "the shader blob is not text (it holds NUL bytes)";
        return false;
    }
    std::vector<std::string> words = Words(first);
    Stage blobStage;
    if (words.size() != 3 || words[0] != kMagic) {
        *error = "the shader blob's header line must be \"#qvglsl <stage> <version>\"";
        return false;
    }
    if (!StageFromWord(words[1], &blobStage)) {
        *error = "the shader blob names an unknown stage \"" + words[1] + "\"";
        return false;
    }
    if (blobStage != stage) {
        *error = std::string("the shader blob is a ") + StageName(blobStage) + " shader, not a " +
                 StageName(stage) + " shader";
        return false;
    }
    uint32_t version = 0;
    if (!ParseUint(words[2], 1000, &version) || (version != 440 && version != 450 && version != 460)) {
        *error = "the shader blob asks for GLSL version \"" + words[2] + "\" (440, 450 or 460 are taken)";
        return false;
    }

    ShaderBlob out;
    out.stage = blobStage;
    out.version = version;
    // The blob's size is enough: the header shrinks to one '\n', which more than covers a newline
    // added at the end.
    out.source.reserve(size_t(end - begin));
    out.source.push_back('\n');  // the header line
    const char* p = first.next;
    // The first line that does not start with "#qv", even a blank one, ends the header; a
    // directive after it is an error.
    bool inHeader = true;
    uint32_t lineNo = 1;
    while (p < end) {
        Line l = NextLine(p, end);
        ++lineNo;
        if (StartsWith(l, "#qv")) {
            std::vector<std::string> w = Words(l);
            if (!inHeader || w.empty() || w[0] != kSamplerDirective) {
                *error = "line " + std::to_string(lineNo) +
                         " of the shader blob is not a directive the layer knows" +
                         (inHeader ? "" : " (directives follow the header line)");
                return false;
            }
            ShaderSamplerPair pair;
            // The word count is tested first, so w[1] and w[2] are read only when they exist.
            if (w.size() != 3 || !ParseUint(w[1], kMaxTextureSlot, &pair.textureSlot) ||
                !ParseUint(w[2], kMaxSamplerSlot, &pair.samplerSlot)) {
                *error =
                    "line " + std::to_string(lineNo) +
                    " of the shader blob must be \"#qvsampler <texture slot 0-127> <sampler slot 0-15>\"";
                return false;
            }
            // A texture slot may be paired with one sampler only, while a sampler may serve
            // several textures. After "3 1", a line "3 2" fails, but a repeated "3 1" passes and
            // is stored twice.
            for (const ShaderSamplerPair& q : out.samplers) {
                if (q.textureSlot == pair.textureSlot && q.samplerSlot != pair.samplerSlot) {
                    *error = "line " + std::to_string(lineNo) + " of the shader blob pairs texture slot " +
                             std::to_string(pair.textureSlot) + " with a second sampler";
                    return false;
                }
            }
            out.samplers.push_back(pair);
            out.source.push_back('\n');
        } else {
            // The version travels in ShaderBlob::version, so a second statement of it in the
            // source is refused.
            if (StartsWith(l, "#version")) {
                *error = "line " + std::to_string(lineNo) +
                         " of the shader blob is a #version line (the header line gives the version)";
                return false;
            }
            inHeader = false;
            // Copies up to l.next rather than l.end, which keeps the original line ending, '\r'
            // included.
            out.source.append(l.begin, size_t(l.next - l.begin));
            // Gives a last line without '\n' one, so non-empty source text ends with a newline.
            if (l.next == end && (l.next == l.begin || l.next[-1] != '\n')) out.source.push_back('\n');
        }
        p = l.next;
    }
    *blob = std::move(out);
    return true;
}

}  // namespace gpu

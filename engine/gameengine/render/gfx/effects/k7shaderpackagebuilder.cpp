// The shader package builder: GLSL translated into shader streams with their
// binding entries, programs checked against the feature rules, the package
// written and listed.
#include "gameengine/render/gfx/effects/k7shaderpackagebuilder.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "gameengine/render/gfx/dx11/gfxshaderstream.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"

namespace {

// Direct3D 11's constant-buffer slots per stage, and the sampler slots.
constexpr uint32_t kConstantBufferSlots = 14;
// Also the limit for buffers that are read: textures, typed buffers and read-only storage buffers
// take their slots from one row. A texture's sampler gets the same number as the texture, so the
// lower sampler limit holds for the pair.
constexpr uint32_t kSamplerSlots = 16;

// The position in this list is the stage number used throughout: the manifest's stage word is
// looked up here, and the stream's first line and the listing print from it. kStageMacros in
// BuildShaderStream keeps the same order.
const char* const kStageWords[4] = {"vertex", "pixel", "geometry", "compute"};
// The position of a word here is its attribute number, which indexes kGFXPlatformVertexSemantics
// and picks the bit in a vertex stream's input mask. Reordering the list changes the meaning of
// that mask.
const char* const kInputMacros[7] = {"POSITION",     "NORMAL", "TANGENT", "BLENDWEIGHT",
                                     "BLENDINDICES", "COLOR",  "TEXCOORD"};

// Null stands for a value type with no GLSL spelling (0 to 2, and 16 up); ParameterBlock leaves
// such members out. ParameterBlock also tests for index 7, the mat4, by number, so the two have to
// change together.
const char* GlslType(uint32_t valueType) {
    static const char* const kTypes[16] = {nullptr, nullptr, nullptr, "float", "vec2",  "vec3",
                                           "vec4",  "mat4",  "int",   "ivec2", "ivec3", "ivec4",
                                           "uint",  "uvec2", "uvec3", "uvec4"};
    return valueType < 16 ? kTypes[valueType] : nullptr;
}

// Words of the table's parameter buffers that no member of the table names
// and the engine's own code fills, declared to the shaders beside the
// members (each a float).
struct EngineWord {
    // Compared with the block's name as the shader source writes it.
    const char* mpBuffer;
    // Counted in 4-byte words like the table's member offsets; ParameterBlock multiplies it by 4
    // for the GLSL offset.
    uint32_t mOffset;
    const char* mpName;
};
// A row here adds one float declaration to the block of that name, after the members the table
// gives.
constexpr EngineWord kEngineWords[] = {
    {"BufferLightCin", kLightCinShadowSlotWord, kLightCinShadowSlotName},
};

// One binding of a stream. BuildShaderStream writes the fields one after another without padding,
// 7 bytes per entry (2 + 2 + 1 + 1 + 1), so a change of a field's type or order changes the stream
// format.
struct Entry {
    uint16_t mId;
    // Size in words of a parameter buffer; 0 for textures and buffer resources.
    uint16_t mSize;
    // The slot: a constant-buffer slot for parameter buffers, a resource slot for what is read, an
    // unordered-access slot when mC is 1.
    uint8_t mA;
    // The sampler slot, or kGFXNoSlot for bindings that are not sampled.
    uint8_t mB;
    uint8_t mC = 0;  // 1: mA is an unordered-access slot
};

// Which lines of a source the preprocessor keeps for a set of defines: the
// builder reads binding declarations only from those, so that one source can
// declare different bindings under different defines. It evaluates #ifdef,
// #ifndef, and #if and #elif over defined(NAME) terms, ! and the literals 0
// and 1 joined by || or && (not mixed). Other #if expressions are kept as
// unknown: their lines may hold code, but no binding declaration.
class Conditionals {
public:
    explicit Conditionals(std::set<std::string> defines) : mDefines(std::move(defines)) {}
    // True when the line is a conditional directive (it is then taken in);
    // false, with the reason, for an #else, #elif or #endif without #if.
    bool Take(const std::string& line, bool* directive, std::string* error) {
        // The lazy middle group and the optional last group cut off blanks and a trailing //
        // comment, so "#if defined(A) // note" leaves "defined(A)". A #define is not among the
        // words: it passes as an ordinary line and adds nothing to mDefines, so the names tested
        // have to come from the defines handed in.
        static const std::regex kLine(R"(^\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b\s*(.*?)\s*(//.*)?$)");
        std::smatch m;
        *directive = std::regex_match(line, m, kLine);
        // An ordinary line is a success with *directive false; the return value reports only the
        // balance of the directives.
        if (!*directive) return true;
        const std::string word = m[1], rest = m[2];
        if (word == "ifdef" || word == "ifndef" || word == "if") {
            bool value = false, known = true;
            if (word == "if")
                known = Evaluate(rest, &value);
            else
                value = (mDefines.count(rest) != 0) == (word == "ifdef");
            // Read before the push, while the top of the stack is still the enclosing #if.
            const bool outer = Active();
            // An unknown condition leaves its branch active if the surroundings are, and does not
            // count as taken, so that the branches after it stay open too. A known false one, as
            // "#ifdef A" without A, starts inactive and untaken, and its #else then becomes
            // active.
            mStack.push_back(Level{outer, known && value, known ? outer && value : outer, !known, rest});
            return true;
        }
        if (mStack.empty()) {
            *error = "#" + word + " without #if";
            return false;
        }
        Level& top = mStack.back();
        if (word == "endif") {
            mStack.pop_back();
        } else if (word == "else") {
            // After an unknown condition both sides are kept, since either may be the one
            // compiled. Otherwise the #else is active only if no earlier branch was: "#if 1" sets
            // mTaken, so its #else is dropped.
            top.mActive = top.mOuter && (top.mUnknown || !top.mTaken);
            top.mTaken = true;
        } else {
            // The expression is evaluated even when an earlier branch was taken, so one that
            // cannot be read marks the whole level unknown until its #endif.
            bool value = false;
            const bool known = Evaluate(rest, &value);
            if (!known) {
                top.mUnknown = true;
                top.mExpression = rest;
            }
            // With "#if 0", "#elif 1", "#elif 1" the first #elif finds mTaken false and becomes
            // active; the second finds it true and stays inactive. Once the level is unknown, its
            // later branches follow mOuter alone.
            top.mActive = top.mOuter && (top.mUnknown || (!top.mTaken && value));
            top.mTaken = top.mTaken || top.mActive;
        }
        return true;
    }
    // The top level is enough: its mActive already includes the state of the levels around it
    // through mOuter.
    bool Active() const { return mStack.empty() || mStack.back().mActive; }
    // Asked after the last line, where a level still on the stack means a missing #endif.
    bool Closed() const { return mStack.empty(); }
    // The expression of an enclosing #if that could not be evaluated, or null.
    const std::string* Unknown() const {
        // Searches from the outermost level inwards, because a readable #if nested in an
        // unreadable one is just as uncertain. The pointer leads into the stack, so it is good
        // only until the next Take.
        for (const Level& l : mStack)
            if (l.mUnknown) return &l.mExpression;
        return nullptr;
    }

private:
    // The state of one open #if chain, from its #if to its #endif.
    struct Level {
        // Whether the lines around the #if were active; no branch of the chain can be active
        // without it.
        bool mOuter;
        // Set once a branch was chosen, and by #else; with known conditions it keeps later
        // branches inactive.
        bool mTaken;
        bool mActive;
        // Once set it stays set for the rest of the chain.
        bool mUnknown;
        // The text shown in the error message: the #if's own condition, or the last #elif
        // condition that could not be evaluated.
        std::string mExpression;
    };
    // Reads a single operand and returns false for anything it does not recognise, which makes the
    // whole expression unknown rather than false.
    bool Term(const std::string& t, bool* value) const {
        static const std::regex kDefined(R"(^\s*(!?)\s*defined\s*(?:\(\s*(\w+)\s*\)|\s(\w+))\s*$)");
        static const std::regex kLiteral(R"(^\s*([01])\s*$)");
        std::smatch m;
        if (std::regex_match(t, m, kDefined)) {
            // The name is in group 2 for "defined(NAME)" and in group 3 for "defined NAME". The
            // comparison below flips the result for a leading "!": with NAME defined,
            // "!defined(NAME)" gives true != true, which is false.
            const std::string name = m[2].matched ? m[2].str() : m[3].str();
            *value = (mDefines.count(name) != 0) != (m[1].length() != 0);
            return true;
        }
        if (std::regex_match(t, m, kLiteral)) {
            *value = m[1] == "1";
            return true;
        }
        return false;
    }
    // Splits the text at one kind of operator and folds the terms. Mixing || and && is refused
    // because the split knows no precedence, and grouping parentheses fail in Term. False means
    // unknown, and *value is then not to be used.
    bool Evaluate(const std::string& expression, bool* value) const {
        const bool any = expression.find("||") != std::string::npos;
        const bool all = expression.find("&&") != std::string::npos;
        if (any && all) return false;
        const std::string separator = any ? "||" : "&&";
        *value = !any;
        // The fold starts from false for || and true for &&. With only B defined, "defined(A) ||
        // defined(B)" goes false, false, true. It does not stop early when the result is settled,
        // since a later term that cannot be read still has to make the expression unknown. A text
        // without an operator is one term.
        for (size_t at = 0;;) {
            const size_t next = expression.find(separator, at);
            bool term = false;
            if (!Term(expression.substr(at, next == std::string::npos ? std::string::npos : next - at), &term))
                return false;
            *value = any ? (*value || term) : (*value && term);
            if (next == std::string::npos) return true;
            // Both separators are two characters long.
            at = next + 2;
        }
    }

    std::set<std::string> mDefines;
    // Innermost level last.
    std::vector<Level> mStack;
};

template <class T>
void Put(std::vector<uint8_t>& out, T v) {
    // Lowest byte first, whatever the host's byte order: uint16_t 0x1234 is written as 34 12. The
    // argument's type sets the number of bytes, so the casts and field types at the calls are part
    // of the format.
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

// The std140 block of a parameter buffer, each member at its table offset.
// The material blocks have no size in the table (each material lays its own
// out): their declaration gives it in words, and the block is one vec4 array
// "<name>Data" over those words.
bool ParameterBlock(const std::string& name, uint32_t slot, uint32_t words, std::string* text, Entry* entry,
                    std::string* error) {
    const int32_t id = K7EffectParameterTable::FindParameterByShaderName(name.c_str());
    // For an unknown name entry 0 is fetched just so that the reference can be bound; the test
    // below looks at id before it looks at d.
    const K7EffectParameterDesc& d = K7EffectParameterTable::GetEntry(uint32_t(id < 0 ? 0 : id));
    if (id < 0 || d.mKind != eEffectParameter_Buffer) {
        *error = "\"" + name + "\" is not a parameter buffer of the table";
        return false;
    }
    // Exactly one side gives the size: the table when mSize is not 0, the declaration otherwise.
    // The declared size must also fit the entry's 16-bit mSize.
    if ((d.mSize == 0) != (words != 0) || words > 0xFFFF) {
        *error = d.mSize == 0 ? "parameter buffer \"" + name + "\" is sized by its material: give its words"
                              : "parameter buffer \"" + name + "\" has the table's size: give no words";
        return false;
    }
    if (slot >= kConstantBufferSlots) {
        *error = "parameter buffer \"" + name + "\" is bound to constant-buffer slot " +
                 std::to_string(slot) + " (below " + std::to_string(kConstantBufferSlots) + ")";
        return false;
    }
    std::vector<const K7EffectParameterMember*> members;
    // The members lie in one list for the whole table, so those of this buffer are picked out by
    // parameter id; members without a name cannot be declared and are passed over.
    for (uint32_t i = 0; i < kK7EffectParameterMemberCount; ++i) {
        const K7EffectParameterMember& m = K7EffectParameterTable::GetMember(i);
        if (m.mpName && m.mParameter == uint32_t(id)) members.push_back(&m);
    }
    // GLSL wants the explicit offsets within a block to rise from member to member, and the
    // table's order is not relied on for that.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->mOffset < b->mOffset; });
    std::ostringstream s;
    s << "layout(std140, binding = QV_CB(" << slot << ")) uniform " << name << " {\n";
    // Rounded up to whole vec4s: 10 words give (10 + 3) / 4 = 3 elements, which is 12 words, while
    // the entry still records 10.
    if (words) s << "    vec4 " << name << "Data[" << (words + 3) / 4 << "];\n";
    for (const K7EffectParameterMember* m : members) {
        const char* type = GlslType(m->mValueType);
        // Leaving a member out does not move the others, since each one states its own offset.
        if (!type) continue;
        // Table offsets are in words and GLSL's in bytes, so a member at word 6 gets "offset =
        // 24". Matrices are marked row_major because GLSL reads them by columns by default. Only
        // the identifier part of the table's name is printed, and the array size follows from
        // mArrayCount.
        s << "    layout(offset = " << m->mOffset * 4 << (m->mValueType == 7 ? ", row_major" : "") << ") "
          << type << " " << std::string(m->mpName, K7EffectParameterTable::GetMemberIdentifierLength(*m));
        if (m->mArrayCount) s << "[" << m->mArrayCount << "]";
        s << ";\n";
    }
    for (const EngineWord& w : kEngineWords)
        if (name == w.mpBuffer) s << "    layout(offset = " << w.mOffset * 4 << ") float " << w.mpName << ";\n";
    s << "};";
    *text = s.str();
    *entry = Entry{uint16_t(id), uint16_t(words ? words : d.mSize), uint8_t(slot), kGFXNoSlot};
    return true;
}

// The local size a compute source declares ("layout(local_size_x = X, ...) in;",
// the sizes it leaves out 1); false when it declares none in plain numbers.
bool LocalSize(const std::string& source, uint32_t size[3]) {
    // The bracketed set also matches line ends, so the declaration may be spread over several
    // lines.
    static const std::regex kLayout(R"(layout\s*\(([^)]*local_size_[^)]*)\)\s*in\s*;)");
    static const std::regex kSize(R"(local_size_([xyz])\s*=\s*(\d+))");
    std::smatch m;
    if (!std::regex_search(source, m, kLayout)) return false;
    size[0] = size[1] = size[2] = 1;
    const std::string list = m[1];
    // The axis letter picks the index, 'x' 0 to 'z' 2. "local_size_x = 8, local_size_y = 4" gives
    // 8, 4, 1, the last from the values set above.
    for (std::sregex_iterator it(list.begin(), list.end(), kSize), end; it != end; ++it)
        size[(*it)[1].str()[0] - 'x'] = uint32_t(std::stoul((*it)[2]));
    return true;
}

// A key that is absent or not an array gives an empty list, and elements that are not strings are
// skipped without an error.
std::vector<std::string> Strings(const nlohmann::json& j, const char* key) {
    std::vector<std::string> out;
    if (j.contains(key) && j[key].is_array())
        for (const auto& v : j[key])
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// The program's readable name, used in error messages and in the listing. The quality goes in as a
// mask of one bit, so quality 3 is passed as 8; callers check the quality's range first, which
// keeps the shift valid.
std::string EffectName(uint32_t type, const K7EffectFeatures& f, uint32_t quality, uint64_t user) {
    char name[512];
    const uint32_t q = 1u << quality;
    MakeEffectName(name, sizeof name, int32_t(type), f, &q, user, false, nullptr);
    return name;
}


}  // namespace

// Makes one pass over the source: active binding declarations become entries, QV_PARAMETER_BLOCK
// lines are replaced by full blocks, and other lines are copied. The stream is then written and
// read back as a check. Until the writing starts a failure leaves *stream untouched; a failed
// read-back leaves the refused bytes in it. parameterMask is filled only on success.
bool BuildShaderStream(int32_t stage, const std::string& source, const std::vector<std::string>& defines,
                       std::vector<uint8_t>* stream, uint32_t parameterMask[5], std::string* error) {
    if (stage < 0 || stage > 3) {
        *error = "unknown stage " + std::to_string(stage);
        return false;
    }
    // Matched against the whole line, because the generated block takes the place of the whole
    // line. The third argument is the size in words of a material block.
    static const std::regex kBlock(
        R"(^\s*QV_PARAMETER_BLOCK\(\s*(\w+)\s*,\s*(\d+)\s*(?:,\s*(\d+)\s*)?\)\s*;\s*$)");
    // This and the next two patterns are searched within a single line and the first match is
    // used, so a declaration belongs on a line of its own, unbroken.
    static const std::regex kTexture(
        R"(layout\s*\(\s*binding\s*=\s*QV_SRV\(\s*(\d+)\s*\)\s*\)\s*uniform\s+(\w+)\s+(\w+)\s*;)");
    // Structured and raw buffers: the block's name is the parameter's.
    static const std::regex kStorage(
        R"(layout\s*\(\s*std430\s*,\s*binding\s*=\s*QV_(SRV|UAV)_BUFFER\(\s*(\d+)\s*\)\s*\)\s*((?:\w+\s+)*?)buffer\s+(\w+))");
    // Writable typed buffers and textures: "layout(<format>, binding = QV_UAV(<slot>)) uniform <image type> <name>;".
    static const std::regex kImage(
        R"(layout\s*\(\s*\w+\s*,\s*binding\s*=\s*QV_UAV\(\s*(\d+)\s*\)\s*\)\s*(?:\w+\s+)*?uniform\s+(?:\w+\s+)*?(\w*image\w+)\s+(\w+)\s*;)");
    static const std::regex kInput(R"(QV_IN_(\w+)\(\s*(\d+)\s*\))");
    // Matches the binding macros in whatever form they appear, including the valid ones. It
    // therefore comes last in the chain below, where it catches declarations that no other pattern
    // understood.
    static const std::regex kOther(R"(QV_(CB|SRV|SRV_BUFFER|UAV|UAV_BUFFER)\s*\()");
    std::vector<Entry> entries;
    std::set<uint32_t> ids;
    // The name that holds each slot, kept so that a clash can name both sides. Reads and writes
    // are separate rows: a read buffer in slot 2 and a written one in slot 2 do not collide.
    std::map<uint32_t, std::string> srvSlots, uavSlots;
    std::string samplers;
    std::ostringstream body;
    uint64_t inputs = 0;
    // Keeps the entries in the order of declaration and refuses a second one for the same
    // parameter, even in another slot.
    const auto add = [&](const Entry& e) {
        if (!ids.insert(e.mId).second) {
            *error = "parameter " + std::to_string(e.mId) + " is declared twice";
            return false;
        }
        entries.push_back(e);
        return true;
    };
    static const char* const kStageMacros[4] = {"QV_STAGE_VERTEX", "QV_STAGE_PIXEL", "QV_STAGE_GEOMETRY",
                                                "QV_STAGE_COMPUTE"};
    std::set<std::string> defined(defines.begin(), defines.end());
    // The stage macro counts for the conditionals here, but the #define lines written into the
    // stream come from the caller's list alone.
    defined.insert(kStageMacros[stage]);
    Conditionals conditionals(std::move(defined));
    const bool hasUavs = stage == 1 || stage == 3;
    std::istringstream lines(source);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        bool directive = false;
        // Take has to see every line, those in inactive branches included, or nested #if and
        // #endif lines would no longer pair up.
        if (!conditionals.Take(line, &directive, error)) {
            *error = where + *error;
            return false;
        }
        // Directives and inactive lines are copied as they stand, without a look for bindings. The
        // shader's own preprocessor meets the same conditions and defines and drops the same
        // lines.
        if (directive || !conditionals.Active()) {
            body << line << "\n";
            continue;
        }
        std::smatch m;
        // An entry cannot depend on a condition the builder cannot decide: it might bind something
        // the compiled shader does not have, or leave out something it does. kOther stands for
        // textures, buffers and images here, as their declarations use its macros.
        if (const std::string* unknown = conditionals.Unknown();
            unknown && (std::regex_match(line, m, kBlock) || std::regex_search(line, m, kOther) ||
                        std::regex_search(line, m, kInput))) {
            *error = where + "a binding inside \"#if " + *unknown +
                     "\", which the builder cannot evaluate (use defined(NAME), !, 0, 1, || or &&)";
            return false;
        }
        if (std::regex_match(line, m, kBlock)) {
            std::string text;
            Entry e;
            // A material block's size in words (a number too long to read is past the limit).
            const uint32_t words =
                !m[3].matched ? 0 : m[3].length() > 6 ? 0x10000u : uint32_t(std::stoul(m[3].str()));
            if (!ParameterBlock(m[1], uint32_t(std::stoul(m[2])), words, &text, &e, error)) {
                *error = where + *error;
                return false;
            }
            if (!add(e)) return false;
            // One source line becomes several here, so line numbers in the stream's text run ahead
            // of those in the source, which the error messages use.
            body << text << "\n";
            continue;
        }
        const auto bufferResource = [&](const std::string& name, int32_t* id) {
            *id = K7EffectParameterTable::FindParameterByShaderName(name.c_str());
            if (*id >= 0 &&
                K7EffectParameterTable::GetEntry(uint32_t(*id)).mKind == eEffectParameter_BufferResource)
                return true;
            *error = where + "\"" + name + "\" is not a buffer parameter of the table";
            return false;
        };
        // Textures, typed and raw buffers read share one row of resource
        // slots, written buffers and images another: a second declaration
        // in a slot would unbind the first when the draw binds it.
        const auto claim = [&](std::map<uint32_t, std::string>& slots, uint32_t slot, const std::string& name,
                               const char* row) {
            // emplace leaves an occupied slot as it is and returns the existing element, which
            // supplies the holder's name for the message.
            const auto [at, fresh] = slots.emplace(slot, name);
            if (fresh) return true;
            *error = where + "\"" + name + "\" takes " + row + " slot " + std::to_string(slot) + ", which \"" +
                     at->second + "\" holds (textures and buffers share those slots)";
            return false;
        };
        const auto uavSlot = [&](uint32_t slot, const std::string& name) {
            if (!hasUavs) {
                *error = where + "\"" + name + "\" is written, and only pixel and compute shaders write";
                return false;
            }
            if (slot >= kGFXUnorderedAccessSlots) {
                *error = where + "\"" + name + "\" is bound to unordered-access slot " + std::to_string(slot) +
                         " (below " + std::to_string(kGFXUnorderedAccessSlots) + ")";
                return false;
            }
            return true;
        };
        if (std::regex_search(line, m, kTexture)) {
            const std::string type = m[2], name = m[3];
            const uint32_t slot = uint32_t(std::stoul(m[1]));
            const int32_t id = K7EffectParameterTable::FindParameterByShaderName(name.c_str());
            // An unknown name gets a kind that matches no real one, so it falls through to the
            // error branch without a test of its own.
            const uint32_t kind = id < 0 ? ~0u : K7EffectParameterTable::GetEntry(uint32_t(id)).mKind;
            // 13 is the length of "samplerBuffer". Comparing the end of the word also accepts
            // isamplerBuffer and usamplerBuffer, and the size test comes first because the start
            // position would wrap around for shorter names.
            const bool typedBuffer = type.size() >= 13 && type.compare(type.size() - 13, 13, "samplerBuffer") == 0;
            // The parameter's kind and the GLSL type have to agree: a buffer parameter with a
            // *samplerBuffer, or a texture parameter with another type. The two crossed cases end
            // in the error branch.
            if (kind == eEffectParameter_BufferResource && typedBuffer) {
                // Typed buffers are read with texelFetch: no sampler.
                if (slot >= kSamplerSlots) {
                    *error = where + "buffer \"" + name + "\" is bound to slot " + std::to_string(slot) +
                             " (below " + std::to_string(kSamplerSlots) + ")";
                    return false;
                }
                if (!claim(srvSlots, slot, name, "resource")) return false;
                if (!add(Entry{uint16_t(id), 0, uint8_t(slot), kGFXNoSlot})) return false;
            } else if (kind != eEffectParameter_Texture || typedBuffer) {
                *error = where + "\"" + name + "\" is not a texture parameter of the table" +
                         (kind == eEffectParameter_BufferResource ? " (buffers are read as *samplerBuffer)" : "");
                return false;
            } else {
                if (slot >= kSamplerSlots) {
                    *error = where + "texture \"" + name + "\" is bound to slot " + std::to_string(slot) +
                             " (its sampler must be below " + std::to_string(kSamplerSlots) + ")";
                    return false;
                }
                if (!claim(srvSlots, slot, name, "resource")) return false;
                // Integer textures are only loaded (texelFetch): a filtering
                // sampler paired with their unit would leave them incomplete.
                const bool integer = type[0] == 'u' || type[0] == 'i';
                if (!add(Entry{uint16_t(id), 0, uint8_t(slot), integer ? kGFXNoSlot : uint8_t(slot)})) return false;
                // A float texture in slot 3 adds "#qvsampler 3 3" to the head of the text and has
                // 3 in its entry's mB. An integer texture adds no line and has kGFXNoSlot there.
                if (!integer) samplers += "#qvsampler " + std::to_string(slot) + " " + std::to_string(slot) + "\n";
            }
        } else if (std::regex_search(line, m, kStorage)) {
            const bool writable = m[1] == "UAV";
            const uint32_t slot = uint32_t(std::stoul(m[2]));
            const std::string name = m[4];
            int32_t id = -1;
            if (!bufferResource(name, &id)) return false;
            // The macro decides the row, not a readonly or writeonly word in the declaration. Each
            // row has its own limit, and unordered access is refused for the stages that cannot
            // write.
            if (writable) {
                if (!uavSlot(slot, name)) return false;
            } else if (slot >= kSamplerSlots) {
                *error = where + "buffer \"" + name + "\" is bound to slot " + std::to_string(slot) + " (below " +
                         std::to_string(kSamplerSlots) + ")";
                return false;
            }
            if (!claim(writable ? uavSlots : srvSlots, slot, name, writable ? "unordered-access" : "resource"))
                return false;
            Entry e{uint16_t(id), 0, uint8_t(slot), kGFXNoSlot};
            e.mC = writable ? 1 : 0;
            if (!add(e)) return false;
        } else if (std::regex_search(line, m, kImage)) {
            const uint32_t slot = uint32_t(std::stoul(m[1]));
            const std::string name = m[3];
            const int32_t id = K7EffectParameterTable::FindParameterByShaderName(name.c_str());
            const uint32_t kind = id < 0 ? ~0u : K7EffectParameterTable::GetEntry(uint32_t(id)).mKind;
            // Both kinds are allowed, since an image can write a texture parameter as well as a
            // typed buffer.
            if (kind != eEffectParameter_BufferResource && kind != eEffectParameter_Texture) {
                *error = where + "\"" + name + "\" is not a buffer or texture parameter of the table";
                return false;
            }
            // The stage and range checks come first, so a slot is claimed only when it can be
            // used.
            if (!uavSlot(slot, name) || !claim(uavSlots, slot, name, "unordered-access")) return false;
            Entry e{uint16_t(id), 0, uint8_t(slot), kGFXNoSlot};
            e.mC = 1;
            if (!add(e)) return false;
        } else if (std::regex_search(line, m, kOther)) {
            *error = where +
                     "a binding the builder does not know (declare parameter buffers with "
                     "QV_PARAMETER_BLOCK, textures and typed buffers with QV_SRV, buffers with "
                     "QV_SRV_BUFFER or QV_UAV_BUFFER and written images with QV_UAV)";
            return false;
        }
        // Runs for any active line except a parameter block's, as one line may name several
        // inputs. Naming the same input twice just sets the same bit again.
        for (std::sregex_iterator it(line.begin(), line.end(), kInput), end; it != end; ++it) {
            const std::string macro = (*it)[1];
            const uint32_t index = uint32_t(std::stoul((*it)[2]));
            const auto* found = std::find(std::begin(kInputMacros), std::end(kInputMacros), macro);
            if (found == std::end(kInputMacros) || stage != 0) {
                *error = where + "QV_IN_" + macro + " is not a vertex input of the vertex stage";
                return false;
            }
            const uint32_t attribute = uint32_t(found - std::begin(kInputMacros));
            // Checked before the shift below, which relies on a small index: 64 bits with 8 per
            // index have room for indices 0 to 7.
            if (index >= kGFXPlatformVertexSemantics[attribute].mIndexCount) {
                *error = where + "QV_IN_" + macro + " has no index " + std::to_string(index);
                return false;
            }
            // Eight bits per index, with the attribute inside them: POSITION 0 is bit 0, and
            // TEXCOORD 2 is bit 2 * 8 + 6 = 22.
            inputs |= uint64_t(1) << (index * 8 + attribute);
        }
        body << line << "\n";
    }
    if (!conditionals.Closed()) {
        *error = "an #if is not closed by #endif";
        return false;
    }
    // The stage word is part of the text, so streams of different stages differ in their bytes
    // even when the source is the same. BuildShaderPackageFromJson relies on that when it shares
    // streams.
    std::string code = std::string("#qvglsl ") + kStageWords[stage] + " 450\n" + samplers;
    // These have to be the defines the conditionals were given, and stand before the body:
    // otherwise the compiled code would keep other declarations than the entries describe.
    for (const std::string& d : defines)
        code += "#define " + d + " 1\n";
    code += body.str();

    std::vector<uint8_t>& out = *stream;
    out.clear();
    // Two 32-bit counts, the 64-bit input mask for vertex shaders only, the entries, then the
    // text. A vertex stream with 2 entries has its text at byte 4 + 4 + 8 + 2 * 7 = 30.
    Put(out, uint32_t(entries.size()));
    Put(out, uint32_t(code.size()));
    if (stage == 0) Put(out, inputs);
    for (const Entry& e : entries) {
        Put(out, e.mId);
        Put(out, e.mSize);
        Put(out, e.mA);
        Put(out, e.mB);
        Put(out, e.mC);
    }
    out.insert(out.end(), code.begin(), code.end());
    GFXShaderStreamContents contents;
    // The contents are not used further; reading the stream back makes a mismatch between this
    // writer and the reader fail at build time.
    if (!ReadShaderStream(out.data(), out.size(), stage, &contents, error)) return false;
    K7EffectParameterMask mask;
    // One bit per parameter id. The mask says which parameters the shader uses, without their
    // slots.
    for (const Entry& e : entries)
        mask.Set(e.mId);
    for (int32_t w = 0; w < 5; ++w)
        parameterMask[w] = mask.mWords[w];
    return true;
}

// Loads the shader sources, then goes through programs, qualities and variants, builds the shaders
// of each pass and collects records that refer to shaders by index. *package is assigned only
// after everything succeeded, so an error returned through *error leaves it unchanged.
bool BuildShaderPackageFromJson(const std::string& manifestText, const std::string& baseDir,
                                std::vector<uint8_t>* package, std::string* error) {
    // The last argument turns parse exceptions off; broken text comes back as a discarded value
    // instead.
    nlohmann::json manifest = nlohmann::json::parse(manifestText, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        *error = "the manifest is not a JSON object";
        return false;
    }
    // A source is read once and kept as text, since it is built again for the defines of each
    // program that uses it.
    struct ShaderSource {
        int32_t mStage;
        std::string mText;
        std::vector<std::string> mDefines;
    };
    std::map<std::string, ShaderSource> sources;
    for (const auto& s : manifest.value("shaders", nlohmann::json::array())) {
        const std::string name = s.value("name", "");
        const std::string stage = s.value("stage", "");
        const auto* found = std::find(std::begin(kStageWords), std::end(kStageWords), stage);
        if (name.empty() || found == std::end(kStageWords)) {
            *error =
                "shader \"" + name + "\" needs a name and one of the stages vertex, pixel, geometry, compute";
            return false;
        }
        const std::string path = baseDir + "/" + s.value("file", "");
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "shader \"" + name + "\": cannot read \"" + path + "\"";
            return false;
        }
        ShaderSource src{int32_t(found - std::begin(kStageWords)),
                         std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                         Strings(s, "defines")};
        // A later shader with the same name replaces the earlier one.
        sources[name] = std::move(src);
    }

    // Parallel to code: the index in both is the shader number stored in the passes, so neither
    // may be reordered or thinned out before the package is written.
    std::vector<K7ShaderPackageShader> records;
    std::vector<std::vector<uint8_t>> code;
    // Keyed by the complete bytes of the stream, so programs whose shaders come out identical
    // share one record.
    std::map<std::vector<uint8_t>, uint32_t> byStream;
    // A shader of the manifest made for one program: its own defines, the
    // program's feature macros and its quality's technique macro.
    const auto shaderFor = [&](const std::string& name, int32_t stage, const K7EffectFeatures& features,
                               uint32_t quality, uint32_t* index) {
        // A pass may leave a stage out; that is not an error but gets the marker for no shader.
        if (name.empty()) {
            *index = kShaderPackageNoShader;
            return true;
        }
        auto it = sources.find(name);
        if (it == sources.end()) {
            *error = "no shader \"" + name + "\"";
            return false;
        }
        if (it->second.mStage != stage) {
            *error = "shader \"" + name + "\" is not a " + kStageWords[stage] + " shader";
            return false;
        }
        // A feature's macro only where the source names it: a shader that
        // never tests a feature is one stream for the programs with it and
        // without it.
        std::vector<std::string> defines = it->second.mDefines;
        // This is a plain text search, so a macro named in a comment counts as well; that costs at
        // most an extra stream. The macros are added in the order of the feature numbers, so that
        // the same set gives the same bytes and can be shared.
        for (int32_t f = 0; f < kEffectFeatureCount; ++f)
            if (features.Has(f))
                if (const char* macro = GetEffectFeatureDesc(f).mpMacro;
                    macro && it->second.mText.find(macro) != std::string::npos)
                    defines.push_back(macro);
        // Added without a look at the source, unlike the feature macros. Its #define line is part
        // of the stream, so two qualities share a stream only where their macro is the same.
        defines.push_back(GetEffectQualityMacro(int32_t(quality)));
        std::vector<uint8_t> stream;
        K7ShaderPackageShader record;
        record.mStage = uint32_t(stage);
        if (!BuildShaderStream(stage, it->second.mText, defines, &stream, record.mMask.mWords, error)) {
            *error = "shader \"" + name + "\": " + *error;
            return false;
        }
        // Equal streams contain equal entries and the same stage word, so the mask and stage of
        // the first record hold for this use too.
        auto known = byStream.find(stream);
        if (known != byStream.end()) {
            *index = known->second;
            return true;
        }
        *index = uint32_t(records.size());
        // The stream is copied as the key before it is moved into code below.
        byStream[stream] = *index;
        records.push_back(record);
        code.push_back(std::move(stream));
        return true;
    };

    std::vector<K7ShaderPackageProgram> programs;
    // What identifies a program: type, the three feature words, user value and quality. The set
    // spans the whole manifest, so repeats are found across its program entries as well.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint32_t>> seen;
    for (const auto& p : manifest.value("programs", nlohmann::json::array())) {
        const std::string effect = p.value("effect", "");
        int32_t type = -1;
        // Types that share a name are told apart by their number.
        if (p.contains("type")) {
            // The number has to be in range and its type has to carry the given name; a number
            // that contradicts the name is refused, not preferred.
            const auto& t = p["type"];
            if (t.is_number_integer() && t.get<int64_t>() >= 0 && t.get<int64_t>() < kEffectTypeCount &&
                effect == GetEffectTypeName(int32_t(t.get<int64_t>())))
                type = int32_t(t.get<int64_t>());
            if (type < 0) {
                *error = effect + ": type " + t.dump() + " is not an effect type of that name";
                return false;
            }
        }
        // Skipped when a number was given. Without one, the first type of that name is taken,
        // which is the lowest number where several share it.
        for (int32_t t = 0; t < kEffectTypeCount && type < 0; ++t)
            if (effect == GetEffectTypeName(t)) type = t;
        if (type < 0) {
            *error = "unknown effect type \"" + effect + "\"";
            return false;
        }
        // The features common to all variants of this entry; every variant and combination starts
        // from a copy.
        K7EffectFeatures base;
        for (const std::string& token : Strings(p, "features")) {
            const int32_t f = FindEffectFeatureByToken(std::string_view(token));
            if (f < 0) {
                *error = effect + ": unknown feature \"" + token + "\"";
                return false;
            }
            base.Set(f);
        }
        const auto addTokens = [&](const nlohmann::json& tokens, K7EffectFeatures* f) {
            for (const auto& token : tokens) {
                const int32_t n =
                    token.is_string() ? FindEffectFeatureByToken(token.get<std::string>().c_str()) : -1;
                if (n < 0) {
                    *error = effect + ": unknown feature " + token.dump();
                    return false;
                }
                f->Set(n);
            }
            return true;
        };
        std::vector<K7EffectFeatures> variants;
        // An entry without either key stands for a single program with the base features. Once one
        // of the keys is present, the base alone is listed only if a variant or combination
        // amounts to it.
        if (!p.contains("variants") && !p.contains("variantGroups")) variants.push_back(base);
        for (const auto& v : p.value("variants", nlohmann::json::array())) {
            K7EffectFeatures f = base;
            if (!addTokens(v, &f)) return false;
            variants.push_back(f);
        }
        // "variantGroups": every combination of one choice per group. A
        // combination is brought to its normal form for each quality, and
        // one that comes out as a program already listed adds nothing.
        std::vector<K7EffectFeatures> combined;
        if (p.contains("variantGroups")) {
            combined.push_back(base);
            for (const auto& group : p["variantGroups"]) {
                // An empty group would leave no combination at all, as the product with it is
                // empty. An empty list as one of the choices is fine and means "add nothing".
                if (!group.is_array() || group.empty()) {
                    *error = effect + ": each of the variant groups is a list of feature lists";
                    return false;
                }
                // Each group multiplies the list: from the base alone, groups of 2 and 3 choices
                // give 2 and then 6 combinations.
                std::vector<K7EffectFeatures> next;
                for (const K7EffectFeatures& sofar : combined)
                    for (const auto& choice : group) {
                        K7EffectFeatures f = sofar;
                        if (!addTokens(choice, &f)) return false;
                        next.push_back(f);
                    }
                combined.swap(next);
            }
        }
        const uint64_t user = p.value("user", uint64_t(0));
        std::vector<uint32_t> qualities;
        // Without the key, the programs are made for quality 0 alone.
        for (const auto& q : p.value("qualities", nlohmann::json::array({0}))) {
            if (!q.is_number_integer() || q.get<int64_t>() < 0 || q.get<int64_t>() >= kEffectQualityCount) {
                *error = effect + ": effect qualities are 0 to 4";
                return false;
            }
            qualities.push_back(q.get<uint32_t>());
        }
        const bool compute = GetEffectDescription(type).mCategory == eEffectCategory_Compute;
        for (uint32_t quality : qualities) {
            std::vector<K7EffectFeatures> listed = variants;
            // Entries before this index were written out in the manifest, those from it on come
            // from the groups; the test for repeats treats the two differently.
            const size_t explicitCount = listed.size();
            for (const K7EffectFeatures& f : combined) {
                // The static features come first, because the dynamic ones are normalised against
                // them. This is done per quality, so the same combination can lead to different
                // programs.
                const K7EffectStaticFeatures s = NormalizeStaticFeatures(type, ExtractStaticFeatures(f), int32_t(quality));
                const K7EffectDynamicFeatures d =
                    NormalizeDynamicFeatures(type, s, ExtractDynamicFeatures(f), int32_t(quality), ePlatform_PC);
                listed.push_back(JoinEffectFeatures(s, d));
            }
            for (size_t index = 0; index < listed.size(); ++index) {
                const K7EffectFeatures& features = listed[index];
                const std::string name = EffectName(uint32_t(type), features, quality, user);
                const K7EffectStaticFeatures s = ExtractStaticFeatures(features);
                const K7EffectDynamicFeatures d = ExtractDynamicFeatures(features);
                // Variants written out in the manifest are not corrected but refused when
                // normalising would change them. Combinations were normalised above and go through
                // the same test.
                if (!(NormalizeStaticFeatures(type, s, int32_t(quality)) == s) ||
                    NormalizeDynamicFeatures(type, s, d, int32_t(quality), ePlatform_PC) != d) {
                    *error = name + ": its features are not in normal form for its type and quality";
                    return false;
                }
                if (!seen.insert({uint32_t(type), features.mWords[0], features.mWords[1], features.mWords[2],
                                  user, quality})
                         .second) {
                    // Different combinations may normalise to the same features, so a repeat among
                    // them is expected and dropped. A repeat among the written-out variants is an
                    // error, also when the first occurrence was a combination from an earlier
                    // entry.
                    if (index >= explicitCount) continue;
                    *error = name + ": the program is listed twice";
                    return false;
                }
                K7ShaderPackageProgram program;
                program.mType = uint32_t(type);
                program.mFeatures = features;
                program.mUserValue = user;
                program.mQuality = quality;
                // The passes are built anew for each program, since its features and quality
                // change the defines and so the shaders.
                for (const auto& pass : p.value("passes", nlohmann::json::array())) {
                    K7ShaderPackagePass out;
                    // A missing key reads as three zeros; elements past the third are ignored, and
                    // a shorter list leaves the remaining words as they were.
                    const auto words = [&](const char* key, uint32_t* into) {
                        const auto a = pass.value(key, nlohmann::json::array({0, 0, 0}));
                        for (size_t k = 0; k < 3 && k < a.size(); ++k)
                            into[k] = a[k].get<uint32_t>();
                    };
                    if (compute) {
                        // The dispatch turns thread counts into groups of this size: it must
                        // be the shader's local size.
                        const auto size = pass.value("groupSize", nlohmann::json());
                        // Checked in full before words() reads it, as that function converts the
                        // values without testing them.
                        if (!size.is_array() || size.size() != 3 ||
                            std::any_of(size.begin(), size.end(), [](const nlohmann::json& v) {
                                return !v.is_number_unsigned() || v.get<uint64_t>() == 0 ||
                                       v.get<uint64_t>() > 1024;
                            })) {
                            *error = name + ": a compute pass needs a groupSize of three counts 1 to 1024";
                            return false;
                        }
                        words("groupSize", out.mGroupSize);
                        // A compute pass keeps its shader in place 0, where graphics passes have
                        // the vertex shader.
                        if (!shaderFor(pass.value("compute", ""), 3, features, quality, &out.mShaders[0]))
                            return false;
                        uint32_t local[3] = {0, 0, 0};
                        auto source = sources.find(pass.value("compute", ""));
                        // The comparison is skipped when no size can be read from the source. A
                        // shader with "local_size_x = 8, local_size_y = 8" needs the groupSize [8,
                        // 8, 1], as the omitted z counts as 1.
                        if (source != sources.end() && LocalSize(source->second.mText, local) &&
                            !std::equal(local, local + 3, out.mGroupSize)) {
                            *error = name + ": the pass's groupSize is not the local size of shader \"" +
                                     source->first + "\"";
                            return false;
                        }
                    } else {
                        words("state", out.mStateValue.mData);
                        words("stateMask", out.mStateMask.mData);
                        // The places 0, 1 and 2 match the stage numbers of vertex, pixel and
                        // geometry, and the first failure stops the rest, so *error keeps its
                        // message.
                        if (!shaderFor(pass.value("vertex", ""), 0, features, quality, &out.mShaders[0]) ||
                            !shaderFor(pass.value("pixel", ""), 1, features, quality, &out.mShaders[1]) ||
                            !shaderFor(pass.value("geometry", ""), 2, features, quality, &out.mShaders[2]))
                            return false;
                    }
                    program.mPasses.push_back(out);
                }
                for (const auto& o : p.value("samplers", nlohmann::json::array())) {
                    const std::string texture = o.value("texture", "");
                    const int32_t id = K7EffectParameterTable::FindParameterByShaderName(texture.c_str());
                    // An unknown name gives a negative id, which this comparison refuses along
                    // with the parameters numbered before the textures.
                    if (id < int32_t(kK7EffectFirstTexture)) {
                        *error = name + ": \"" + texture + "\" is not a texture parameter";
                        return false;
                    }
                    // Overrides count textures from the first texture parameter, not from the
                    // start of the table.
                    program.mSamplerOverrides.push_back(K7SamplerOverride{
                        uint32_t(id) - kK7EffectFirstTexture, o.value("value", 0u), o.value("mask", 0u)});
                }
                if (program.mPasses.empty() || program.mPasses.size() > 0xFF ||
                    program.mSamplerOverrides.size() > 0xFF) {
                    *error = name + ": a program has 1 to 255 passes and at most 255 sampler overrides";
                    return false;
                }
                programs.push_back(std::move(program));
            }
        }
    }
    *package =
        WriteShaderPackage(K7EffectCache::GetPackagePlatformCode(ePlatform_PC), records, code, programs);
    return true;
}

// Parses the package's tables and prints one line per shader and one per program. *listing is set
// only on success. The shader code itself is not printed, just its size.
bool ListShaderPackage(const std::vector<uint8_t>& package, std::string* listing, std::string* error) {
    if (package.size() < kShaderPackageHeaderBytes) {
        *error = "the package is cut short";
        return false;
    }
    K7ShaderPackageTables tables;
    // The end of the table, stored lowest byte first at bytes 16 to 19 and counted from the start
    // of the package: 00 02 00 00 is 512.
    const uint32_t tableEnd = package.size() >= 20
                                  ? uint32_t(package[16]) | uint32_t(package[17]) << 8 |
                                        uint32_t(package[18]) << 16 | uint32_t(package[19]) << 24
                                  : 0;
    // The lower bound matters as much as the upper one: the table's length is computed below as
    // tableEnd minus the header size and would wrap around for a smaller value.
    if (tableEnd < kShaderPackageHeaderBytes || tableEnd > package.size()) {
        *error = "its table ends past the package";
        return false;
    }
    if (!ParseShaderPackageTables(package.data(), package.data() + kShaderPackageHeaderBytes,
                                  tableEnd - kShaderPackageHeaderBytes, package.size(), &tables, error))
        return false;
    std::ostringstream s;
    s << "platform " << tables.mPlatformCode << ", " << tables.mShaders.size() << " shaders, "
      << tables.mPrograms.size() << " programs, " << package.size() << " bytes\n";
    for (size_t i = 0; i < tables.mShaders.size(); ++i) {
        const K7ShaderPackageShader& sh = tables.mShaders[i];
        // The stage comes from the package, so it is checked before it indexes the four words;
        // others print as "?".
        s << "shader " << i << ": " << (sh.mStage < 4 ? kStageWords[sh.mStage] : "?") << ", "
          << sh.mByteCodeSize << " bytes, parameters "
          << K7EffectParameterTable::DescribeParameters(sh.mMask).c_str() << "\n";
    }
    for (const K7ShaderPackageProgram& p : tables.mPrograms) {
        // EffectName shifts by the quality and names the type, so both are tested first and a
        // program outside the known ranges is listed as "?".
        s << (p.mType < uint32_t(kEffectTypeCount) && p.mQuality < 5
                  ? EffectName(p.mType, p.mFeatures, p.mQuality, p.mUserValue)
                  : std::string("?"));
        for (const K7ShaderPackagePass& pass : p.mPasses) {
            s << " [";
            // Shader numbers refer to the "shader" lines above. "[4 7 -]" is vertex shader 4 and
            // pixel shader 7 without a geometry shader; for a compute program the first number is
            // the compute shader.
            for (int32_t k = 0; k < 3; ++k) {
                if (k) s << " ";
                if (pass.mShaders[k] == kShaderPackageNoShader)
                    s << "-";
                else
                    s << pass.mShaders[k];
            }
            s << "]";
        }
        s << "\n";
    }
    *listing = s.str();
    return true;
}

// The pre-shader opcode table and the text form of programs.
#include "gameengine/render/materials/k7materialpreshadercode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

namespace {

using Ops = PreShaderOperands;

// Holds the opcode table and converts programs between text lines and bytes. A row's position is
// its opcode number, so inserting or moving a row renumbers byte code that already exists; fields
// a row omits mean no operands and no end of program. AssemblePreShader splits each line into
// words, finds the row by name and lets its operand kind choose the parser. DisassemblePreShader
// walks the bytes the other way, using the row for the instruction's length, its text and the
// decision to stop.
constexpr PreShaderOpcodeInfo kOpcodes[ePreShader_LastOpcode + 1] = {
    {"nop"},
    {"end", Ops::kNone, 0, true},
    {"const", Ops::kFloats, 1},
    {"const2", Ops::kFloats, 2},
    {"const3", Ops::kFloats, 3},
    {"const4", Ops::kFloats, 4},
    {"input", Ops::kInput, 1},
    {"input2", Ops::kInput, 1},
    {"input3", Ops::kInput, 1},
    {"input4", Ops::kInput, 1},
    {"neg"},
    {"oneminus"},
    {"double"},
    {"sqrt"},
    {"saturate"},
    {"luminance"},
    {"length"},
    {"sin"},
    {"cos"},
    {"tan"},
    {"add"},
    {"sub"},
    {"mul"},
    {"div"},
    {"pow"},
    {"dot"},
    {"cross"},
    {"lerp"},
    {"mulxy"},
    {"swizzle", Ops::kSwizzle, 4},
    {"splatx"},
    {"splaty"},
    {"splatz"},
    {"splatw"},
    {"transform2d", Ops::kInputs2, 2},
    {"external"},
    {"asin"},
    {"acos"},
    {"atan"},
    {"abs"},
    {"floor"},
    {"ceil"},
    {"frac"},
    {"normalize"},
    {"rcp"},
    {"rsqrt"},
    {"reflect"},
    {"min"},
    {"max"},
    {"atan2"},
    {"pack2"},
    {"pack3"},
    {"pack4"},
    {"stop", Ops::kNone, 0, true},
    {"selecteq"},
    {"selectne"},
    {"selectlt"},
    {"selectle"},
    {"selectgt"},
    {"selectge"},
    {"pass"},
};

// Shared by the codes above the table. Its empty name makes the disassembler print the number,
// such as end(200), a form the assembler does not accept back.
const PreShaderOpcodeInfo kBeyond{"", Ops::kNone, 0, true};

// Swizzle selectors by name, in selector order.
constexpr const char* kSelectors[] = {"none", "x", "y", "z", "w", "zero", "one"};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The whole word must be consumed, so "1.5x" is refused. errno is cleared first because strtof
// does not reset it on success, and an old ERANGE would reject a good value. Too large a number,
// such as 1e50, is refused; "inf" and "nan" pass.
bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE) return false;
    *out = value;
    return true;
}

bool ParseByte(const std::string& text, uint8_t* out) {
    // strtoul would accept a minus sign and wrap the value, so signs are turned away before it
    // runs.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    // Base 0 lets the prefix decide: 0x10 is 16, and 010 is octal 8.
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || value > 255) return false;
    *out = uint8_t(value);
    return true;
}

bool ParseSelector(const std::string& text, uint8_t* out) {
    for (size_t i = 0; i < std::size(kSelectors); ++i) {
        if (text == kSelectors[i]) {
            *out = uint8_t(i);
            return true;
        }
    }
    // Numbers work as well as names, so selector bytes without a name, which the disassembler
    // prints as numbers, can be assembled again.
    return ParseByte(text, out);
}

std::string FloatText(float value) {
    char buffer[32];
    // Nine significant digits are enough to get the same finite float back on parsing; 0.1f prints
    // as 0.100000001.
    std::snprintf(buffer, sizeof(buffer), "%.9g", double(value));
    return buffer;
}

}  // namespace

const PreShaderOpcodeInfo& GetPreShaderOpcodeInfo(uint8_t code) {
    return code <= ePreShader_LastOpcode ? kOpcodes[code] : kBeyond;
}

int32_t FindPreShaderOpcode(const std::string& name) {
    for (int32_t code = 0; code <= ePreShader_LastOpcode; ++code)
        if (name == kOpcodes[code].mName) return code;
    return -1;
}

size_t GetPreShaderInstructionSize(uint8_t code) {
    const PreShaderOpcodeInfo& info = GetPreShaderOpcodeInfo(code);
    // Floats take four bytes each, other operands one: const4 is 1 + 4 * 4 = 17 bytes, swizzle 5,
    // transform2d 3 and add 1.
    return 1 + size_t(info.mOperandCount) * (info.mOperands == Ops::kFloats ? 4 : 1);
}

bool AssemblePreShader(const std::vector<std::string>& lines, std::vector<uint8_t>* out, std::string* error) {
    // Bytes gather here and reach out only after the last line has parsed, so a failure halfway
    // leaves no partial program there.
    std::vector<uint8_t> bytes;
    bool ended = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::vector<std::string> words = Words(lines[n]);
        // Returns false so that a caller can report and leave in one statement. Lines are counted
        // from 1 in the message, and a null error drops it.
        auto fail = [&](const std::string& why) {
            if (error) *error = "pre-shader line " + std::to_string(n + 1) + " \"" + lines[n] + "\": " + why;
            return false;
        };
        // A blank line is an error, not skipped.
        if (words.empty()) return fail("no opcode");
        const int32_t code = FindPreShaderOpcode(words[0]);
        if (code < 0) return fail("unknown opcode");
        const PreShaderOpcodeInfo& info = kOpcodes[code];
        if (int32_t(words.size()) - 1 != info.mOperandCount)
            return fail("takes " + std::to_string(info.mOperandCount) + " operand(s)");
        bytes.push_back(uint8_t(code));
        for (int32_t k = 0; k < info.mOperandCount; ++k) {
            const std::string& word = words[size_t(k) + 1];
            if (info.mOperands == Ops::kFloats) {
                float value = 0.0f;
                if (!ParseFloat(word, &value)) return fail("\"" + word + "\" is not a float");
                uint8_t raw[4];
                // Copied in host byte order, the same way the interpreter reads it back.
                std::memcpy(raw, &value, 4);
                bytes.insert(bytes.end(), raw, raw + 4);
            } else {
                uint8_t value = 0;
                const bool ok = info.mOperands == Ops::kSwizzle ? ParseSelector(word, &value) : ParseByte(word, &value);
                if (!ok) return fail("\"" + word + "\" is not " + (info.mOperands == Ops::kSwizzle ? "a selector" : "an input 0..255"));
                bytes.push_back(value);
            }
        }
        // Overwritten by each line, so only the last one counts. An end in the middle does not
        // stop assembly, and the lines after it are still emitted.
        ended = info.mbEndsProgram;
    }
    // An empty list of lines therefore becomes a single end byte.
    if (!ended) bytes.push_back(ePreShader_End);
    out->insert(out->end(), bytes.begin(), bytes.end());
    return true;
}

bool DisassemblePreShader(const uint8_t* bytes, size_t size, size_t offset, std::vector<std::string>* lines,
                          std::string* error) {
    size_t at = offset;
    while (true) {
        // Also met when the previous instruction finished exactly at the buffer's end without
        // ending the program.
        if (!bytes || at >= size) {
            if (error) *error = "the program at " + std::to_string(offset) + " runs past the buffer's end";
            return false;
        }
        const uint8_t code = bytes[at];
        const PreShaderOpcodeInfo& info = GetPreShaderOpcodeInfo(code);
        const size_t length = GetPreShaderInstructionSize(code);
        // Subtracting is sound because at is below size here; it also avoids a sum that could
        // wrap.
        if (length > size - at) {
            if (error) *error = "the program at " + std::to_string(offset) + " runs past the buffer's end";
            return false;
        }
        std::string line = *info.mName ? info.mName : "end(" + std::to_string(code) + ")";
        for (int32_t k = 0; k < info.mOperandCount; ++k) {
            line += ' ';
            if (info.mOperands == Ops::kFloats) {
                float value = 0.0f;
                std::memcpy(&value, bytes + at + 1 + size_t(k) * 4, 4);
                line += FloatText(value);
            } else {
                const uint8_t value = bytes[at + 1 + size_t(k)];
                if (info.mOperands == Ops::kSwizzle && value < std::size(kSelectors))
                    line += kSelectors[value];
                else
                    line += std::to_string(value);
            }
        }
        // Lines are appended as they are decoded, so after a failure the ones before the cut
        // remain in the vector.
        lines->push_back(line);
        at += length;
        if (info.mbEndsProgram) return true;
    }
}

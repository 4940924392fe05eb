// The byte code of material pre-shaders: the opcode numbers, their names and
// inline operands, and an assembler and a disassembler between a program's
// text ("const 2", "input 4", "swizzle y none one one", "mul", ...) and its
// bytes. An instruction is one opcode byte followed by its operands without
// alignment: little-endian floats, one-byte input indices, four swizzle
// selector bytes, or two input bytes (matrix, translation) for transform2d.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum K7PreShaderOpcode : uint8_t {
    ePreShader_Nop = 0,
    ePreShader_End = 1,
    ePreShader_Const = 2,
    ePreShader_Const2 = 3,
    ePreShader_Const3 = 4,
    ePreShader_Const4 = 5,
    ePreShader_Input = 6,
    ePreShader_Input2 = 7,
    ePreShader_Input3 = 8,
    ePreShader_Input4 = 9,
    ePreShader_Swizzle = 29,
    ePreShader_Transform2D = 34,
    ePreShader_External = 35,
    ePreShader_Stop = 53,
    ePreShader_Pass = 60,
    ePreShader_LastOpcode = 60,  // every value above ends a program
};

enum class PreShaderOperands : uint8_t {
    kNone,
    kFloats,   // mOperandCount floats
    kInput,    // one input byte
    kSwizzle,  // four selector bytes
    kInputs2,  // two input bytes
};

struct PreShaderOpcodeInfo {
    const char* mName = "";  // "" for the values above the last opcode
    PreShaderOperands mOperands = PreShaderOperands::kNone;
    int32_t mOperandCount = 0;
    bool mbEndsProgram = false;
};

// The row of a code; the empty row (which ends a program) above 60.
const PreShaderOpcodeInfo& GetPreShaderOpcodeInfo(uint8_t code);
// The code of a name; -1 for none.
int32_t FindPreShaderOpcode(const std::string& name);
// Bytes of the instruction: the opcode and its operands.
size_t GetPreShaderInstructionSize(uint8_t code);

// Appends the program's bytes, one instruction per line, to `out`; an end
// opcode is added unless the last line already ends the program. False (with
// the line and the fault in `error`) for an unknown name, a missing or extra
// operand, or a value out of range; `out` is then unchanged.
bool AssemblePreShader(const std::vector<std::string>& lines, std::vector<uint8_t>* out, std::string* error);
// The program that starts at `offset` as lines, up to and including its end
// opcode. False when the program runs past the buffer's end.
bool DisassemblePreShader(const uint8_t* bytes, size_t size, size_t offset, std::vector<std::string>* lines,
                          std::string* error);

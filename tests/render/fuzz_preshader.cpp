// Pre-shaders: libFuzzer target for RunPreShader over outside byte code. An
// input (preshaderfuzzinput.h) gives up to eight pre-shader records and the
// buffer their programs start in; the records run as one evaluation pass of
// an instance would, over a fixed 64-scalar input block and one shared
// stack, with and without the external input. A program that faults leaves
// a zero result; the stack stays within its 64 entries; a program that the
// disassembler finds inside the buffer never faults for running past it, and
// one it finds running past the buffer always faults. Results are stored the
// way an instance stores them, only where their components fit. Seeds in
// tests/data/render/fuzzpreshader are written by the pre-shader seed test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/render/materials/k7materialpreshader.h"
#include "gameengine/render/materials/k7materialpreshadercode.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "preshaderfuzzinput.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsZero(const Vector4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f; }

void RunPass(const std::vector<preshaderfuzz::Record>& records, const uint8_t* code, size_t size,
             const float* inputs, const float* external) {
    PreShaderStack stack;
    stack.Clear();
    stack.mpInputs = inputs;
    stack.mInputCount = preshaderfuzz::kInputScalars;
    float out[preshaderfuzz::kOutputScalars] = {};
    for (const preshaderfuzz::Record& r : records) {
        Vector4 result;
        const PreShaderFault fault = RunPreShader(&result, &stack, external, code, size, r.mOffset);
        Require(stack.mCount >= 0 && stack.mCount <= PreShaderStack::kCapacity);
        if (fault != ePreShaderFault_None) {
            Require(IsZero(result));
            Require(*GetPreShaderFaultName(fault) != '\0');
        }
        if (r.mOffset >= 0 && size_t(r.mOffset) < size) {
            std::vector<std::string> lines;
            const bool inside = DisassemblePreShader(code, size, size_t(r.mOffset), &lines, nullptr);
            if (inside) Require(fault != ePreShaderFault_CutOperand && fault != ePreShaderFault_StartOutside);
            if (!inside) Require(fault != ePreShaderFault_None);
        } else {
            Require(fault == ePreShaderFault_StartOutside);
        }
        if (fault != ePreShaderFault_None || r.mScalarOffset < 0) continue;
        const int32_t n = GetValueTypeInfo(r.mValueType).mComponentCount;
        if (n > 0 && uint32_t(r.mScalarOffset) + uint32_t(n) <= preshaderfuzz::kOutputScalars)
            std::memcpy(out + r.mScalarOffset, &result.x, size_t(n) * 4);
    }
    volatile float sink = out[0];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        InitializeMaterialTables();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const size_t count = data[0] % 9;
    if (size < 1 + 4 * count) return 0;
    std::vector<preshaderfuzz::Record> records(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = data + 1 + 4 * i;
        records[i].mOffset = int16_t(uint16_t(r[0] | (r[1] << 8)));
        records[i].mValueType = r[2];
        records[i].mScalarOffset = int8_t(r[3]);
    }
    // The buffer in a block of its own, so a read past it is seen.
    const size_t head = 1 + 4 * count;
    const std::vector<uint8_t> code(data + head, data + size);
    float inputs[preshaderfuzz::kInputScalars];
    for (uint32_t i = 0; i < preshaderfuzz::kInputScalars; ++i) inputs[i] = float(i) * 0.25f - 4.0f;
    const float time = 1.5f;
    RunPass(records, code.empty() ? nullptr : code.data(), code.size(), inputs, &time);
    RunPass(records, code.empty() ? nullptr : code.data(), code.size(), inputs, nullptr);
    return 0;
}

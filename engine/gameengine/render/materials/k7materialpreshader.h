// RunPreShader: the interpreter of the pre-shader programs a compiled
// material carries (the byte code of k7materialpreshadercode.h). A program
// works on a stack of four-float values, reads the scalars of the material
// instance's pre-shader input block and one external value (the owner's
// material time), and leaves its result on the stack for the end opcode.
//
// The byte code comes from files, so every read is checked: an operand past
// the end of the buffer, a start offset outside it, an input read past the
// input block, a push onto a full stack or a pop from too few entries stop
// the program. Such a program leaves the result zero and reports its fault;
// the interpreter never reads or writes outside the buffer, the block or the
// stack, and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/math/vector.h"

// The evaluation context of one pass over a compiled data's programs: they
// share the stack, which the caller clears once per pass.
struct PreShaderStack {
    static constexpr int32_t kCapacity = 64;

    const float* mpInputs = nullptr;  // the pre-shader input block
    uint32_t mInputCount = 0;         // scalars in it
    int32_t mCount = 0;               // entries in use
    Vector4 mEntries[kCapacity];

    void Clear() {
        mCount = 0;
        for (Vector4& v : mEntries) v = Vector4();
    }
};

enum PreShaderFault : int32_t {
    ePreShaderFault_None = 0,
    ePreShaderFault_StartOutside,  // the start offset is not inside the buffer
    ePreShaderFault_CutOperand,    // an opcode or operand runs past the buffer's end
    ePreShaderFault_InputOutside,  // an input read past the input block
    ePreShaderFault_Overflow,      // a push onto a full stack
    ePreShaderFault_Underflow,     // a pop from too few entries
};

// "start offset outside the buffer", ...; "" for ePreShaderFault_None.
const char* GetPreShaderFaultName(PreShaderFault fault);

// Runs the program that starts at byte `offset` of `buffer` (`size` bytes)
// until an end opcode (1, 53 or any value above 60), then pops the top entry,
// when there is one, into `result`. A malformed program sets `result` to
// zero and answers its fault. `externalInput` null reads as 0.
PreShaderFault RunPreShader(Vector4* result, PreShaderStack* stack, const float* externalInput,
                            const uint8_t* buffer, size_t size, int64_t offset);

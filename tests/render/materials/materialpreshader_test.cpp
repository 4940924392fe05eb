// The pre-shader interpreter: a table of programs (operand order, guarded
// operations, swizzles, selections with NaN, floor and ceiling through
// integers, the 2D transform, the end opcodes), the stack shared by the
// programs of one pass, and the malformed programs that stop with a zero
// result.
#include "gameengine/render/materials/k7materialpreshader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gameengine/render/materials/k7materialpreshadercode.h"

namespace materialpreshader_test {

// NaN never compares equal to itself, so wanted vectors that hold this value are matched through
// isnan in Same, not by a comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Turns program text into the bytes RunPreShader takes. The assembler closes a program that has no
// end of its own, and the tests below that replace or drop the last byte rely on that. A line that
// does not assemble is reported with its error but does not stop the test, since a gtest ASSERT
// cannot be used in a function that returns a value.
std::vector<uint8_t> Assemble(const std::vector<std::string>& lines) {
    std::vector<uint8_t> code;
    std::string error;
    EXPECT_TRUE(AssemblePreShader(lines, &code, &error)) << error;
    return code;
}

// Equal components, NaN matching NaN; `tolerance` for the library functions.
::testing::AssertionResult Same(const Vector4& got, const Vector4& want, float tolerance = 0.0f) {
    const float g[4] = {got.x, got.y, got.z, got.w};
    const float w[4] = {want.x, want.y, want.z, want.w};
    for (int i = 0; i < 4; ++i) {
        // At the default tolerance of 0 the match is exact, though 0 and -0 still agree. A NaN
        // that was not wanted fails too: the difference is then NaN, and NaN <= tolerance is
        // false.
        const bool ok = std::isnan(w[i]) ? std::isnan(g[i]) : std::fabs(g[i] - w[i]) <= tolerance;
        if (!ok)
            return ::testing::AssertionFailure()
                   << "component " << i << ": got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                   << ") want (" << want.x << ", " << want.y << ", " << want.z << ", " << want.w << ")";
    }
    return ::testing::AssertionSuccess();
}

// One row of the table below. mWant gives all four components because a scalar push such as "const
// 7" fills the whole vector. A row that leaves mTolerance out asks for an exact result.
struct Program {
    const char* mName;
    std::vector<std::string> mLines;
    Vector4 mWant;
    float mTolerance = 0.0f;
};

// Every row gets its own stack and names itself in a failure, so one wrong opcode does not hide
// the results of the rows after it.
TEST(PreShaderPrograms, EachProgramGivesItsResult) {
    // Inputs: a 2 x 2 matrix at 0 and a translation at 4 for transform2d.
    const float inputs[8] = {2.0f, 0.5f, 1.0f, 3.0f, 10.0f, 20.0f, 0.0f, 0.0f};
    // Read by the "external" opcode: 1.5 times input 1, which is 0.5, gives the 0.75 wanted below.
    const float time = 1.5f;
    // Operands are pushed in reverse, so the last push is a. For lerp that makes a = 4, b = 8, c =
    // 0.25, and 4 + (8 - 4) * 0.25 = 5. The selections push d, c, b, a: with 6, 5, 2, 1 selectlt
    // asks 1 < 2 and takes c = 5. pack4 differs, as its first push lands in x. For transform2d the
    // point (1, 2) gives x = 1 * 2 + 2 * 1 + 10 = 14 and y = 1 * 0.5 + 2 * 3 + 20 = 26.5. The 3e9
    // in the floor and ceil rows does not fit a 32-bit integer and has to come back unchanged.
    const Program programs[] = {
        {"the operand pushed last is the base", {"const 2", "const 3", "pow"}, {9, 9, 9, 9}},
        {"a base of 0 or below powers to 0", {"const 2", "const4 0 -1 2 1", "pow"}, {0, 0, 4, 1}},
        {"rsqrt of 0 is 1000", {"const 0", "rsqrt"}, {1000, 1000, 1000, 1000}, 0.01f},
        {"rsqrt of NaN is 1000", {"const nan", "rsqrt"}, {1000, 1000, 1000, 1000}, 0.01f},
        {"frac keeps the sign", {"const -1.25", "frac"}, {-0.25f, -0.25f, -0.25f, -0.25f}},
        {"a none selector stops the swizzle", {"const4 1 2 3 4", "swizzle y none one one"}, {2, 2, 3, 4}},
        {"swizzle constants and sources", {"const4 1 2 3 4", "swizzle w zero one x"}, {4, 0, 1, 1}},
        {"saturate sends NaN to 0", {"const4 nan -1 0.5 2", "saturate"}, {0, 0, 0.5f, 1}},
        {"sub is a - b", {"const 1", "const 5", "sub"}, {4, 4, 4, 4}},
        {"div is a / b", {"const 2", "const 5", "div"}, {2.5f, 2.5f, 2.5f, 2.5f}},
        {"lerp from a to b by c", {"const 0.25", "const 8", "const 4", "lerp"}, {5, 5, 5, 5}},
        {"selectlt chooses c", {"const 6", "const 5", "const 2", "const 1", "selectlt"}, {5, 5, 5, 5}},
        {"selectlt false chooses d", {"const 6", "const 5", "const 1", "const 2", "selectlt"}, {6, 6, 6, 6}},
        {"NaN selecteq chooses c", {"const 6", "const 5", "const 2", "const nan", "selecteq"}, {5, 5, 5, 5}},
        {"NaN selectne chooses d", {"const 6", "const 5", "const 2", "const nan", "selectne"}, {6, 6, 6, 6}},
        {"NaN selectlt chooses c", {"const 6", "const 5", "const 2", "const nan", "selectlt"}, {5, 5, 5, 5}},
        {"NaN selectle chooses c", {"const 6", "const 5", "const 2", "const nan", "selectle"}, {5, 5, 5, 5}},
        {"NaN selectgt chooses c", {"const 6", "const 5", "const 2", "const nan", "selectgt"}, {5, 5, 5, 5}},
        {"NaN selectge chooses c", {"const 6", "const 5", "const 2", "const nan", "selectge"}, {5, 5, 5, 5}},
        {"floor through an integer", {"const4 3e9 nan 2.5 -2.5", "floor"}, {3e9f, kNaN, 2, -3}},
        {"ceil through an integer", {"const4 3e9 nan 2.5 -2.5", "ceil"}, {3e9f, kNaN, 3, -2}},
        {"integral values stay", {"const4 2 -2 0 -7", "floor"}, {2, -2, 0, -7}},
        {"integral values stay under ceil", {"const4 2 -2 0 -7", "ceil"}, {2, -2, 0, -7}},
        {"transform2d", {"const2 1 2", "transform2d 0 4"}, {14, 26.5f, 0, 0}},
        {"the external input", {"external", "input 1", "mul"}, {0.75f, 0.75f, 0.75f, 0.75f}},
        {"input3 reads three", {"input3 3"}, {3, 10, 20, 0}},
        {"pack4 of four x", {"const 1", "const 2", "const 3", "const 4", "pack4"}, {1, 2, 3, 4}},
        {"min and max", {"const4 1 5 3 3", "const4 4 2 3 9", "min", "const 2.5", "max"}, {2.5f, 2.5f, 3, 3}},
        {"luminance", {"const3 1 1 1", "luminance"}, {1, 1, 1, 1}, 1e-6f},
        {"length of four", {"const4 1 1 1 1", "length"}, {2, 2, 2, 2}},
        {"cross of x and y", {"const3 0 1 0", "const3 1 0 0", "cross"}, {0, 0, 1, 0}},
        {"only an end opcode", {"end"}, {0, 0, 0, 0}},
        {"stop ends like end", {"const 7", "stop", "const 8"}, {7, 7, 7, 7}},
    };
    for (const Program& p : programs) {
        const std::vector<uint8_t> code = Assemble(p.mLines);
        PreShaderStack stack;
        stack.Clear();
        stack.mpInputs = inputs;
        // Has to agree with the size of inputs, since input reads are checked against this count
        // and not against the array.
        stack.mInputCount = 8;
        Vector4 result;
        EXPECT_EQ(RunPreShader(&result, &stack, &time, code.data(), code.size(), 0), ePreShaderFault_None) << p.mName;
        EXPECT_TRUE(Same(result, p.mWant, p.mTolerance)) << p.mName;
    }
}

TEST(PreShaderPrograms, CodesAboveSixtyEndTheProgram) {
    std::vector<uint8_t> code = Assemble({"const 7"});
    code.back() = 61;  // the end the assembler added, replaced
    // Were 61 skipped as an unknown opcode, the run would go on into these bytes and give 8
    // instead of 7.
    const std::vector<uint8_t> tail = Assemble({"const 8"});
    code.insert(code.end(), tail.begin(), tail.end());
    PreShaderStack stack;
    stack.Clear();
    Vector4 result;
    ASSERT_EQ(RunPreShader(&result, &stack, nullptr, code.data(), code.size(), 0), ePreShaderFault_None);
    EXPECT_TRUE(Same(result, {7, 7, 7, 7}));
}

TEST(PreShaderPrograms, ProgramsOfOnePassShareTheStack) {
    // The first leaves 4 below its result; the second adds to it.
    std::vector<uint8_t> code = Assemble({"const 4", "const 5"});
    // Taken before the insert, while the size is still the offset at which the second program will
    // start.
    const size_t second = code.size();
    const std::vector<uint8_t> more = Assemble({"const 1", "add"});
    code.insert(code.end(), more.begin(), more.end());
    PreShaderStack stack;
    stack.Clear();
    Vector4 first, next;
    ASSERT_EQ(RunPreShader(&first, &stack, nullptr, code.data(), code.size(), 0), ePreShaderFault_None);
    EXPECT_TRUE(Same(first, {5, 5, 5, 5}));
    // Two pushes less the one popped as the result leave the 4 behind.
    EXPECT_EQ(stack.mCount, 1);
    ASSERT_EQ(RunPreShader(&next, &stack, nullptr, code.data(), code.size(), int64_t(second)), ePreShaderFault_None);
    // This 5 is 4 + 1, the entry left by the first program plus the second's own push, and not the
    // first result again.
    EXPECT_TRUE(Same(next, {5, 5, 5, 5}));
    EXPECT_EQ(stack.mCount, 0);
}

TEST(PreShaderPrograms, MalformedProgramsStopWithAZeroResult) {
    std::vector<float> inputs(256, 1.0f);
    // One push more than the stack takes.
    std::vector<std::string> pushes(65, "const 1");
    std::vector<uint8_t> cut = Assemble({"const 2"});
    cut.resize(3);  // the opcode and two of the float's four bytes
    // Reads inputs 252 to 255, the last four of the block. It also serves the rows that drop its
    // end opcode or start outside its bytes.
    const std::vector<uint8_t> ok = Assemble({"input4 252"});
    const struct {
        const char* mName;
        std::vector<uint8_t> mCode;
        // Signed, so that a start before the buffer can be given as well as one at its size, which
        // is already outside.
        int64_t mOffset;
        PreShaderFault mFault;
    } cases[] = {
        {"65 pushes", Assemble(pushes), 0, ePreShaderFault_Overflow},
        {"a pop of an empty stack", Assemble({"neg"}), 0, ePreShaderFault_Underflow},
        {"a selection of too few", Assemble({"const 1", "const 2", "const 3", "selectlt"}), 0,
         ePreShaderFault_Underflow},
        {"input4 at 254 of 256", Assemble({"input4 254"}), 0, ePreShaderFault_InputOutside},
        {"transform2d past the block", Assemble({"const 1", "transform2d 253 0"}), 0, ePreShaderFault_InputOutside},
        {"transform2d translation past the block", Assemble({"const 1", "transform2d 0 255"}), 0,
         ePreShaderFault_InputOutside},
        {"a cut operand", cut, 0, ePreShaderFault_CutOperand},
        {"no end before the buffer's end", std::vector<uint8_t>(ok.begin(), ok.end() - 1), 0,
         ePreShaderFault_CutOperand},
        {"an offset past the buffer", ok, int64_t(ok.size()), ePreShaderFault_StartOutside},
        {"a negative offset", ok, -1, ePreShaderFault_StartOutside},
    };
    for (const auto& c : cases) {
        PreShaderStack stack;
        stack.Clear();
        stack.mpInputs = inputs.data();
        stack.mInputCount = 256;
        // Starts at 9 so that the zeros checked below must have been written by the faulting run.
        Vector4 result(9, 9, 9, 9);
        EXPECT_EQ(RunPreShader(&result, &stack, nullptr, c.mCode.data(), c.mCode.size(), c.mOffset), c.mFault)
            << c.mName;
        EXPECT_TRUE(Same(result, {0, 0, 0, 0})) << c.mName;
        // The count has to stay in range after a fault too, because the next program of a pass
        // goes on with the same stack.
        EXPECT_GE(stack.mCount, 0) << c.mName;
        EXPECT_LE(stack.mCount, PreShaderStack::kCapacity) << c.mName;
        EXPECT_STRNE(GetPreShaderFaultName(c.mFault), "") << c.mName;
    }
    // The last input of the block is still readable.
    PreShaderStack stack;
    stack.Clear();
    stack.mpInputs = inputs.data();
    stack.mInputCount = 256;
    Vector4 result;
    EXPECT_EQ(RunPreShader(&result, &stack, nullptr, ok.data(), ok.size(), 0), ePreShaderFault_None);
    EXPECT_TRUE(Same(result, {1, 1, 1, 1}));
}

}  // namespace materialpreshader_test

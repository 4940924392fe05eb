// The pre-shader fuzz target's seeds, kept in tests/data/render/fuzzpreshader
// (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite them): a pass of well-formed
// programs sharing the stack, every opcode once, and malformed programs (a
// cut operand, an input past the block, an offset past the buffer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/render/materials/k7materialpreshadercode.h"
#include "render/preshaderfuzzinput.h"
#include "support/fuzzseeds.h"

namespace materialpreshaderseeds_test {

using preshaderfuzz::Encode;
using preshaderfuzz::Record;

std::vector<uint8_t> Code(const std::vector<std::string>& lines) {
    std::vector<uint8_t> code;
    std::string error;
    EXPECT_TRUE(AssemblePreShader(lines, &code, &error)) << error;
    return code;
}

TEST(PreShaderSeeds, TheCommittedSeedsAreTheOnesMadeHere) {
    // A pass: the first program leaves an entry the second uses.
    std::vector<uint8_t> pass = Code({"const 4", "input4 0", "mul", "swizzle y x one zero", "saturate"});
    const int16_t second = int16_t(pass.size());
    const std::vector<uint8_t> more = Code({"external", "add", "input2 8", "transform2d 0 4", "end"});
    pass.insert(pass.end(), more.begin(), more.end());
    ExpectCommittedSeed("render/fuzzpreshader", "pass.bin",
                        Encode({Record{0, 3, 0}, Record{second, 1, 4}}, pass));

    // Every opcode with its operands, one after the other.
    std::vector<uint8_t> all;
    for (uint8_t code = 0; code <= 61; ++code) {
        all.push_back(code);
        for (size_t k = 1; k < GetPreShaderInstructionSize(code); ++k) all.push_back(uint8_t(k));
    }
    ExpectCommittedSeed("render/fuzzpreshader", "opcodes.bin", Encode({Record{0, 3, 0}, Record{2, 0, 15}}, all));

    std::vector<uint8_t> cut = Code({"const 2"});
    cut.resize(3);
    ExpectCommittedSeed("render/fuzzpreshader", "cut.bin", Encode({Record{0, 2, 0}}, cut));
    ExpectCommittedSeed("render/fuzzpreshader", "input.bin", Encode({Record{0, 3, 0}}, Code({"input4 62"})));
    ExpectCommittedSeed("render/fuzzpreshader", "offset.bin",
                        Encode({Record{100, 3, 0}, Record{-1, 3, 0}}, Code({"const 1"})));
}

}  // namespace materialpreshaderseeds_test

// Fuzz seeds: comparing and rewriting the committed seed files.
#include "support/fuzzseeds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

// Compares or rewrites one seed file; a rewrite checks nothing. A file that cannot be opened reads
// as empty and so differs from any non-empty seed. The skip returns from this function only, so
// the caller's next lines still run.
void ExpectCommittedSeed(const char* folder, const char* name, const std::string& bytes) {
    const char* data = std::getenv("QV_TEST_DATA");
    if (!data) GTEST_SKIP() << "QV_TEST_DATA is not set (CTest sets it)";
    const std::string path = std::string(data) + "/" + folder + "/" + name;
    if (std::getenv("QV_WRITE_FUZZ_SEEDS")) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(committed, bytes) << path << " (QV_WRITE_FUZZ_SEEDS=1 rewrites it)";
}

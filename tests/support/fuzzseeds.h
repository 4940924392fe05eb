// Fuzz seeds: the check that the seed files committed for a fuzz target are
// the ones the code makes now, and their rewrite.
#pragma once

#include <string>

// The committed file $QV_TEST_DATA/<folder>/<name> must hold exactly `bytes`;
// with QV_WRITE_FUZZ_SEEDS set it is written instead. Skips the test when
// QV_TEST_DATA is not set (CTest sets it).
void ExpectCommittedSeed(const char* folder, const char* name, const std::string& bytes);

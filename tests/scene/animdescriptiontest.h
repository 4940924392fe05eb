// What the tests of qvanim-build's description reader share: a refused
// description gives no files and a reason naming the fault.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animdescription.h"

namespace animdescriptiontest {

inline void ExpectRefused(const char* text, const char* reason) {
    SCOPED_TRACE(text);
    std::vector<animdescription::OutputFile> files;
    std::string error;
    EXPECT_FALSE(animdescription::Build(text, &files, &error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_TRUE(files.empty());
}

}  // namespace animdescriptiontest

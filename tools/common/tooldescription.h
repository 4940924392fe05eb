// The shape the description tools share: read a JSON description, build
// its files through the engine's own writers, write them into a folder
// (each replaced through a temporary), and report each file written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolfiles.h"

namespace tooldescription {

// File: a record with mFile (a bare file name) and mBytes. Build: the
// description's builder. 0 on success, 1 (with a line on stderr) otherwise.
template <class File>
int Run(const char* tool, const std::string& description, const std::string& folder,
        bool (*build)(const std::string& text, std::vector<File>* files, std::string* error)) {
    std::string text;
    if (!toolfiles::ReadFile(description, &text)) {
        std::fprintf(stderr, "%s: cannot read \"%s\"\n", tool, description.c_str());
        return 1;
    }
    std::vector<File> files;
    std::string error;
    if (!build(text, &files, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, description.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot make the folder \"%s\"\n", tool, folder.c_str());
        return 1;
    }
    for (const File& file : files) {
        const std::string path = (std::filesystem::path(folder) / file.mFile).string();
        if (!toolfiles::ReplaceFile(path, file.mBytes)) {
            std::fprintf(stderr, "%s: cannot write \"%s\"\n", tool, path.c_str());
            return 1;
        }
        std::printf("%s: wrote %s (%zu bytes)\n", tool, path.c_str(), file.mBytes.size());
    }
    return 0;
}

}  // namespace tooldescription

// Shared set-up of the resource tests: the allocators and async heap engine
// start-up makes, and temporary folder trees that are removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/string.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/file.h"

namespace restest {

// The engine's allocators as start-up leaves them (the main thread's scratch
// included), so memory streams get their pages.
inline void InitializeMemory() {
    Memory::InitializeAllocators();
    ASSERT_TRUE(AsyncHeap::Create());
}

// Runs `write` while files may grow to at most `limit` bytes, so writes past
// it fail for real (with SIGXFSZ ignored); returns what `write` returned.
template <class Write>
bool WithFileSizeLimit(rlim_t limit, Write write) {
    struct rlimit saved;
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limited = saved;
    limited.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const bool result = write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    return result;
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        mPath =
            os::GetTempFolder() + "/qvres-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        std::filesystem::remove_all(mPath);
        std::filesystem::create_directories(mPath);
    }
    ~TempFolder() {
        std::error_code ec;
        // Read-only files left by a test must not stop the clean-up.
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    // The folder with a final '/', as directories are given their paths.
    String Folder() const { return String((mPath + "/").c_str()); }
    std::string File(const std::string& name) const { return mPath + "/" + name; }

    void Write(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
        std::ofstream(File(name), std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
    // The names in the folder, sorted.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(mPath))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string mPath;
};

// A source that says it holds `size` bytes of 'n' but whose reads end at
// `readable`: past it they fail, or (with endsEarly) come up empty.
class CutSource : public DataStream {
public:
    CutSource(uint64_t size, uint64_t readable, bool endsEarly)
        : DataStream(ResourceAddress("memory:cut")),
          mSize(size),
          mReadable(readable),
          mbEndsEarly(endsEarly) {}
    bool ReadImpl(DataStreamOp& op) override {
        if (op.mOffset >= mReadable && !mbEndsEarly) return false;
        const uint64_t end = std::min<uint64_t>(op.mOffset + op.mSize, mReadable);
        op.mDone = end > op.mOffset ? uint32_t(end - op.mOffset) : 0;
        std::memset(op.mpBuffer, 'n', op.mDone);
        return true;
    }
    bool WriteImpl(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mSize; }

private:
    uint64_t mSize, mReadable;
    bool mbEndsEarly;
};

}  // namespace restest

// Test helpers for crash dumps: a temporary folder, file writing and the
// death-test predicate for a crashed child.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crash/crash.h"
#include "platform/sanitizers.h"

namespace dumptest {

// ThreadSanitizer gets the fault after the dump (its handler is restored)
// and ends the process with its own exit code rather than the signal.
// AddressSanitizer leaves SIGSEGV to these tests' entries (handle_segv=0,
// qv_test_crash_entries in tests/support/CMakeLists.txt), so there the child
// ends by the signal itself, as in a plain build.
inline constexpr bool kSanitized = QV_THREAD_SANITIZER;

// The child ended by `signal`, or, under ThreadSanitizer, ended abnormally.
class Crashed {
public:
    explicit Crashed(int signal) : signal_(signal) {}
    bool operator()(int status) const {
        if (WIFSIGNALED(status) && WTERMSIG(status) == signal_) return true;
        return kSanitized && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    }

private:
    int signal_;
};

class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/qvdumpXXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempFolder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
    }
    bool Exists(const std::string& name) const {
        struct stat st;
        return stat(File(name).c_str(), &st) == 0;
    }
    // Names in the folder ending in ".dmp".
    std::vector<std::string> Dumps() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) out.push_back(name);
            }
            closedir(d);
        }
        return out;
    }

private:
    std::string path_;
};

// A dump name of the handler's form; n makes it distinct.
inline std::string DumpName(int n) {
    char name[64];
    std::snprintf(name, sizeof(name), "%08x-1234-4abc-8def-%012x.dmp", 0xC0DE0000u + unsigned(n),
                  unsigned(n));
    return name;
}

inline std::string MinimalDump() {
    std::string text(crash::kDumpHeader);
    text.append("\nkind small\nthread 1 crashed main\nframe 0x10 - -\nend\n");
    return text;
}

}  // namespace dumptest

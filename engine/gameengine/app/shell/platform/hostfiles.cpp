// Host files: the movable root and the trimmed reads.
#include "gameengine/app/shell/platform/hostfiles.h"

#include <mutex>

#include "platform/os/file.h"

namespace {

// Joins absolute paths to a mutex-guarded root prefix and reads small text files from there,
// trimming their ends.
constexpr size_t kMaxHostFileBytes = 64 * 1024;

std::mutex gRootLock;
std::string gRoot;

}  // namespace

namespace HostFiles {

void SetRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(gRootLock);
    gRoot = root;
    // The absolute paths bring their own leading slash: "/tmp/fx/" becomes "/tmp/fx", and "/"
    // becomes empty.
    while (!gRoot.empty() && gRoot.back() == '/')
        gRoot.pop_back();
}

std::string Path(const char* absolutePath) {
    std::lock_guard<std::mutex> lock(gRootLock);
    return gRoot + absolutePath;
}

bool ReadText(const char* absolutePath, std::string* text) {
    bool exists = false;
    if (!os::ReadWholeFile(Path(absolutePath).c_str(), text, &exists, kMaxHostFileBytes) || !exists)
        return false;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ' ||
                              text->back() == '\t' || text->back() == '\0'))
        text->pop_back();
    // Text that held nothing but blanks is now empty and still counts as read.
    return true;
}

}  // namespace HostFiles

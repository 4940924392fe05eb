// The single-instance lock's folders: the runtime folder, else the cache
// folder the environment names, else ~/.cache, each passed over when it
// cannot hold the lock; wherever the lock ends up, a second instance is
// refused.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/apptest.h"

namespace instancelock_test {
namespace {

// Whether another holder keeps the file locked: a lock of our own on a new
// open of it is refused.
bool HeldByAnother(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return refused;
}

TEST(InstanceLock, ItGoesDownTheFoldersToOneThatHoldsItAndASecondInstanceIsRefusedThere) {
    const char* const kName = "instancelock-test";
    const struct {
        const char* what;
        const char* runtime;  // under the test's root; null: unset
        const char* cache;    // the same
        const char* expected;  // the folder that holds the lock, under the root
    } cases[] = {
        {"the runtime folder", "runtime", "cache", "runtime"},
        {"a runtime folder that does not exist", "no-such-runtime", "cache", "cache"},
        {"no runtime folder named", nullptr, "cache", "cache"},
        {"a runtime folder that is not an absolute path", "", "cache", "cache"},
        {"a missing runtime and a missing cache folder (made)", "no-such-runtime", "new-cache", "new-cache"},
        {"a cache folder that cannot be made", "no-such-runtime", "a-file/cache", "home/.cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apptest::ScopedUserFolders folders;
        const std::string root = folders.Root();
        std::ofstream(root + "/a-file") << "a file, not a folder\n";
        folders.Set("HOME", root + "/home");
        if (!c.runtime)
            folders.Unset("XDG_RUNTIME_DIR");
        else if (!*c.runtime)
            folders.Set("XDG_RUNTIME_DIR", "relative/runtime");
        else
            folders.Set("XDG_RUNTIME_DIR", root + "/" + c.runtime);
        folders.Set("XDG_CACHE_HOME", root + "/" + c.cache);

        ASSERT_TRUE(GameEngine::AcquireInstanceLock(kName));
        const std::string lock = root + "/" + c.expected + "/" + kName + ".lock";
        EXPECT_TRUE(HeldByAnother(lock)) << lock;
        // A second instance of the same executable finds it held.
        EXPECT_FALSE(GameEngine::AcquireInstanceLock(kName));
        EXPECT_FALSE(std::filesystem::exists(folders.Path("work") + "/relative")) << "a relative path is not used";
    }
}

}  // namespace
}  // namespace instancelock_test

// Process starts through posix_spawnp: no shell sees the arguments, the
// working folder is changed in the child only, and every descriptor above
// the standard three is closed in the child.
#include "platform/os/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

// Starts child programs with posix_spawnp and keeps account of the ones nobody will wait for.
// SpawnProcess first reaps detached children that have ended, then builds the argument list and
// the child's descriptor setup, and records the new pid when the child is detached. The pid list
// is shared between threads and touched only under its mutex. SplitCommandWords stands apart and
// turns one text into a word list.
extern char** environ;

namespace os {

namespace {

std::mutex gDetachedMutex;
std::vector<int> gDetached;

}  // namespace

SpawnedProcess SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingFolder, bool detached) {
    ReapDetachedProcesses();
    SpawnedProcess result;
    if (program.empty()) {
        result.mError = std::strerror(ENOENT);
        return result;
    }
    // The pointers borrow the callers' strings, which outlive the spawn call; the two extra slots
    // hold argv[0] and the closing null.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added: the standard three are opened first, then
    // everything from 3 up is closed.
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error code directly instead of setting errno.
    if (error != 0) {
        result.mError = std::strerror(error);
        return result;
    }
    result.mPid = int(pid);
    if (detached) {
        std::lock_guard<std::mutex> lock(gDetachedMutex);
        gDetached.push_back(result.mPid);
    }
    return result;
}

int ReapDetachedProcesses() {
    std::lock_guard<std::mutex> lock(gDetachedMutex);
    int reaped = 0;
    for (size_t i = 0; i < gDetached.size();) {
        int status = 0;
        const pid_t done = waitpid(pid_t(gDetached[i]), &status, WNOHANG);
        if (done == 0) {
            ++i;
            continue;
        }
        // Ended (or no longer ours to wait on): forget it.
        if (done > 0) ++reaped;
        // The last pid fills the gap and i stays put, so the moved one is checked next: with 10,
        // 11, 12 and 10 ended, the list becomes 12, 11 and 12 follows.
        gDetached[i] = gDetached.back();
        gDetached.pop_back();
    }
    return reaped;
}

std::vector<std::string> SplitCommandWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the word's text so that "" yields an empty word. Quotes may also sit inside
    // a word: a"b c"d gives the single word ab cd, and an unclosed quote runs to the end.
    bool inWord = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace os

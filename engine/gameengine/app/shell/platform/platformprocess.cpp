// Launched processes: the start over os::SpawnProcess, the waits on the
// "ProcessWait" pool (one thread per outstanding wait, each blocked in poll
// on the child's pidfd and the pool's stop descriptor) and the hand-over to
// the main queue.
#include "gameengine/app/shell/platform/platformprocess.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "platform/os/process.h"

namespace {

// One launched child until its exit was handed over.
struct ProcessWaitRecord {
    int mPid = -1;
    int mPidFd = -1;  // -1: the kernel gives none; the wait then polls
    WeakPtr<ScriptThread> mThread;
};

std::mutex gLock;
ThreadPool_Default* gPool = nullptr;
int32_t gPoolThreads = 0;  // the threads asked of the pool so far
int gStopFd = -1;
std::atomic<int32_t> gWaits{0};
std::atomic<bool> gStopping{false};

int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The child's exit status once it ended; false when the engine stops first.
bool WaitForExit(const ProcessWaitRecord& record, int* status) {
    for (;;) {
        if (gStopping.load(std::memory_order_acquire)) return false;
        pollfd fds[2] = {{gStopFd, POLLIN, 0}, {record.mPidFd, POLLIN, 0}};
        const int count = record.mPidFd >= 0 ? 2 : 1;
        const int ready = poll(fds, nfds_t(count), record.mPidFd >= 0 ? -1 : 20);
        if (ready < 0 && errno != EINTR) return false;
        if (fds[0].revents) return false;
        if (record.mPidFd >= 0 && !fds[1].revents) continue;
        const pid_t done = waitpid(pid_t(record.mPid), status, record.mPidFd >= 0 ? 0 : WNOHANG);
        if (done == pid_t(record.mPid)) return true;
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            // Reaped elsewhere (or not ours): no code can be read.
            *status = -1;
            return true;
        }
    }
}

void WaitWork(void* user) {
    auto* record = static_cast<ProcessWaitRecord*>(user);
    int status = 0;
    if (WaitForExit(*record, &status)) {
        const int32_t code = status >= 0 && WIFEXITED(status) ? int32_t(WEXITSTATUS(status)) : 1;
        Ptr<MTQueuedAction> action(new ScriptThreadResumeAction(record->mThread, code));
        action->SetCondition(AlwaysTrueCondition::Create());
        MTQueuedActionQueue::GetMainQueue().Enqueue(action);
    }
    if (record->mPidFd >= 0) close(record->mPidFd);
    delete record;
    gWaits.fetch_sub(1, std::memory_order_acq_rel);
}

ThreadPool_Default* EnsurePool() {
    if (gPool) return gPool;
    gStopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (gStopFd < 0) {
        AppLog("PlatformLaunchProcess: no stop descriptor for the process waits");
        return nullptr;
    }
    gStopping.store(false, std::memory_order_release);
    gPool = new ThreadPool_Default(0, String("ProcessWait"));
    return gPool;
}

}  // namespace

namespace PlatformProcess {

bool Launch(const String& commandLine, ScriptThread* thread) {
    std::vector<std::string> words =
        os::SplitCommandWords(std::string(commandLine.c_str(), commandLine.size()));
    if (words.empty()) {
        AppLog("PlatformLaunchProcess: an empty command line starts nothing");
        return false;
    }
    std::lock_guard<std::mutex> lock(gLock);
    ThreadPool_Default* pool = EnsurePool();
    if (!pool) return false;
    const std::string program = words.front();
    words.erase(words.begin());
    const os::SpawnedProcess started = os::SpawnProcess(program, words, std::string(), false);
    if (started.mPid < 0) {
        AppLog("PlatformLaunchProcess: %s could not be started: %s", program.c_str(), started.mError.c_str());
        return false;
    }
    auto* record = new ProcessWaitRecord;
    record->mPid = started.mPid;
    record->mPidFd = OpenPidFd(started.mPid);
    record->mThread = thread;
    // Every wait blocks a thread of its own for as long as its child runs.
    const int32_t waits = gWaits.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (gPoolThreads < waits) {
        pool->SetThreadCount(waits, 0);
        gPoolThreads = waits;
    }
    if (!pool->QueueWorkItem(&WaitWork, record)) {
        AppLog("PlatformLaunchProcess: the wait for %s could not be queued", program.c_str());
        // The child is left to run; it is reaped with the process.
        if (record->mPidFd >= 0) close(record->mPidFd);
        delete record;
        gWaits.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

int32_t GetWaitCount() { return gWaits.load(std::memory_order_acquire); }

void Shutdown() {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gPool) return;
    gStopping.store(true, std::memory_order_release);
    const uint64_t one = 1;
    if (write(gStopFd, &one, sizeof one) != ssize_t(sizeof one))
        AppLog("PlatformLaunchProcess: the process waits could not be told to stop");
    delete gPool;  // its threads finish their waits and are joined
    gPool = nullptr;
    gPoolThreads = 0;
    close(gStopFd);
    gStopFd = -1;
}

}  // namespace PlatformProcess

// FatalError through the OS layer's message box.
#include "gameengine/core/log/fatalerror.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "gameengine/core/log/log.h"
#include "platform/os/system.h"

namespace {

constexpr char kTitle[] = "Quorvane Games";
constexpr char kMessage[] = "A fatal error has occurred.";

std::atomic<int> sEnabled{1};
std::atomic<bool> sShown{false};
std::atomic<CommandLineQuery> sCommandLine{nullptr};

// The state may be past repair: end at once, without running exit handlers.
[[noreturn]] void EndProcess() {
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void SetFatalErrorCommandLineQuery(CommandLineQuery query) { sCommandLine.store(query); }

int FatalError() {
    const CommandLineQuery query = sCommandLine.load();
    if (query && query()) sEnabled.store(0);
    if (sEnabled.load() == 0) {
        // No box for runs with a command line, but a fatal error must not
        // return as if nothing happened.
        EngineLog(kTitle, "%s", kMessage);
        EndProcess();
    }
    if (sShown.exchange(true)) return 4;
    os::ShowMessageBox(kTitle, kMessage);
    EndProcess();
}

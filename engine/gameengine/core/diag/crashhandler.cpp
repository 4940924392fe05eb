// CrashHandler: set-up, dump pruning and the dump callback.
#include "gameengine/core/diag/crashhandler.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "gameengine/buildinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/string.h"
#include "platform/os/file.h"
#include "platform/os/system.h"

namespace {

// Prunes old dump files, installs the crash handlers and passes each crash on to a storefront
// writer if one is set. Install runs the pruning first and then registers DumpWritten, which
// forwards the handler's report to OnMinidumpWritten. The installed flag and the writer pointer
// are atomics, because the writer may be set or read while a crash is being handled on another
// thread.
constexpr int kDumpsKept = 3;

std::atomic<bool> sInstalled{false};
std::atomic<CrashHandler::StorefrontDumpWriter> sStorefrontWriter{nullptr};
// Worked out at start-up: the callback runs in a signal handler.
const uint32_t sBuildNumber = BuildInfo::GetBuildNumber();

struct DumpCandidate {
    String path;
    int64_t createdNs;
};

struct Listing {
    const char* folder;
    std::vector<DumpCandidate> dumps;
};

void CollectDump(const os::FolderEntry& entry, void* user) {
    auto* listing = static_cast<Listing*>(user);
    // The name test comes first, so the file check and the attribute query run only for entries
    // that could be dumps.
    if (entry.isDirectory || !crash::IsEngineDumpName(entry.name)) return;
    String path = String(listing->folder) + "/" + entry.name;
    os::FileAttributes attributes;
    if (!crash::IsEngineDumpFile(path.c_str()) || !os::GetFileAttributes(path.c_str(), &attributes)) return;
    listing->dumps.push_back({std::move(path), attributes.createdNs});
}

bool DumpWritten(const crash::DumpReport& report, void* context) {
    return CrashHandler::OnMinidumpWritten(report.folder, report.dumpId, context, &report, false,
                                           report.succeeded);
}

}  // namespace

bool CrashHandler::Install() {
    // The exchange lets a single caller through even when two threads arrive together; later calls
    // return false without pruning again.
    if (sInstalled.exchange(true)) return false;
    DeleteOldDumps(".");

    crash::HandlerOptions options;
    options.folder = ".";
    options.kind = DumpKindFromEnvironment();
    options.callback = DumpWritten;
    options.buildId = BuildInfo::GetBuildId();
    if (!crash::InstallHandler(options)) {
        EngineLog("CrashHandler", "the crash handlers could not be installed");
        return false;
    }
    return true;
}

int CrashHandler::DeleteOldDumps(const char* folder) {
    // The listing borrows the folder pointer, which must stay valid until the enumeration ends;
    // null means the working folder.
    Listing listing{folder ? folder : ".", {}};
    if (!os::ListFolder(listing.folder, CollectDump, &listing)) return 0;
    // Newest first, so the dumps to keep occupy the front indices and everything from kDumpsKept
    // on is surplus. With five dumps, indices 3 and 4 are deleted.
    std::stable_sort(
        listing.dumps.begin(), listing.dumps.end(),
        [](const DumpCandidate& a, const DumpCandidate& b) { return a.createdNs > b.createdNs; });
    int deleted = 0;
    for (size_t i = kDumpsKept; i < listing.dumps.size(); ++i) {
        // A file that can't be deleted is logged and left out of the count, and the loop goes on
        // with the rest.
        if (os::DeleteFile(listing.dumps[i].path.c_str()))
            ++deleted;
        else
            EngineLog("CrashHandler", "could not delete the old dump %s", listing.dumps[i].path.c_str());
    }
    return deleted;
}

bool CrashHandler::OnMinidumpWritten(const char*, const char*, void*, const crash::DumpReport* report, bool,
                                     bool) {
    // The acquire load pairs with the release store in SetStorefrontDumpWriter, so whatever was
    // set up before registering is visible here. The writer also runs when the dump failed, and
    // gets code 0 when there is no report.
    if (StorefrontDumpWriter writer = sStorefrontWriter.load(std::memory_order_acquire))
        writer(report ? uint32_t(report->signal) : 0u, report, sBuildNumber);
    return true;
}

crash::DumpKind CrashHandler::DumpKindFromEnvironment() {
    const char* value = os::GetEnv("QUORVANE_ENABLE_FULLDUMP");
    // Only the first character counts: "1" and "10" give a full dump, while "0", an empty value or
    // an unset variable gives the small one.
    return value && value[0] == '1' ? crash::DumpKind::Full : crash::DumpKind::Small;
}

void CrashHandler::SetStorefrontDumpWriter(StorefrontDumpWriter writer) {
    sStorefrontWriter.store(writer, std::memory_order_release);
}

void CrashHandler::SetDumpComment(const char* text) { crash::SetDumpComment(text); }

// CrashHandler: the engine's crash-dump set-up, the pruning of old dumps and
// the callback that runs after a dump was written.
#pragma once

#include <cstdint>

#include "platform/crash/crash.h"

class CrashHandler {
public:
    // Called by the storefront layer's crash reporting with the exception code
    // (the signal number here), the crash report and the build number.
    using StorefrontDumpWriter = void (*)(uint32_t exceptionCode, const void* exceptionInfo,
                                          uint32_t buildNumber);

    // Once per process, at the very start of main: prunes old dumps, then
    // installs the handlers with dumps going to the working folder. False
    // when already installed or when the handlers could not be installed.
    static bool Install();
    // Keeps the three newest dumps this engine wrote in the folder (by
    // creation time) and deletes the others; other "*.dmp" files are left
    // alone. Returns how many were deleted.
    static int DeleteOldDumps(const char* folder = ".");
    // Runs in the signal handler once the dump is written (or failed). Hands
    // the crash to the storefront when one registered; always true.
    static bool OnMinidumpWritten(const char* folder, const char* dumpId, void* context,
                                  const crash::DumpReport* report, bool assertion, bool succeeded);

    // QUORVANE_ENABLE_FULLDUMP beginning with "1" selects the full dump.
    static crash::DumpKind DumpKindFromEnvironment();
    // The storefront registers its writer once it is initialised; null removes it.
    static void SetStorefrontDumpWriter(StorefrontDumpWriter writer);
    // The comment every later dump carries (the build a storefront reports);
    // null or empty removes it.
    static void SetDumpComment(const char* text);
};

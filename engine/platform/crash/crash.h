// Crash layer: signal handlers on an alternate stack that write a dump file
// of this engine's own format when the process crashes, and its reader.
//
// Dump format (version 1). A dump is a text file named "<GUID>.dmp" (the GUID
// in lower-case 8-4-4-4-12 form), written with mode 0600, made of lines
// ending in LF whose words are separated by one blank. Numbers written 0x...
// are hexadecimal, the others decimal. In order:
//   QVDUMP 1                            header; a file without it is no dump of ours
//   kind small|full
//   build <revision text>
//   comment <text>                      only when one is set: the text of SetDumpComment
//   time <seconds since 1970 UTC>
//   pid <process id>
//   signal <number> <name>              e.g. "signal 11 SIGSEGV"
//   code <si_code>
//   address 0x<faulting address>         0 for a signal that was sent, not a fault
//   then one block per thread, the crashed thread first:
//   thread <tid> crashed|other|unavailable <name>   the kernel's name, blanks as '_'
//   register <name> 0x<value>           crashed thread: pc, sp, fp (full: every general register)
//   frame 0x<pc> <module index>|- 0x<offset in module>|-
//   then the loaded modules (executable mappings), numbered from 0 in order:
//   module 0x<start> 0x<end> 0x<file offset> <path>
//   full dumps only:
//   mapping 0x<start> 0x<end> <perms> 0x<file offset> <path>   every mapping
//   memory 0x<address> <hex bytes>       the crashed thread's stack from sp, up to 64 KiB
//   end                                  the last line of a complete dump
// A frame's offset is pc minus the module's load base (start - file offset),
// the address a symbol tool looks up in that file. Other threads' frames are
// collected by a signal to each; a thread that does not answer within a short
// wait is listed as unavailable.
//
// The small dump holds addresses, names and paths only: no memory, no
// environment, no command line and no register beyond pc, sp and fp, so no
// token or credential held by the process can end up in it. The full dump
// adds raw stack memory and registers, and the handler also enables a core
// file: both are sensitive and must be handled as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crash {

enum class DumpKind { Small, Full };

// What the handler passes to the callback after a dump attempt. The callback
// runs inside the signal handler: it must be async-signal-safe.
struct DumpReport {
    const char* folder;
    const char* dumpId;  // the GUID text: the file name without ".dmp"
    const char* path;
    int signal;
    int code;
    const void* faultAddress;
    const void* context;  // the ucontext_t of the crashed thread
    bool succeeded;
};
using DumpCallback = bool (*)(const DumpReport& report, void* user);

struct HandlerOptions {
    const char* folder = ".";
    DumpKind kind = DumpKind::Small;
    DumpCallback callback = nullptr;
    void* user = nullptr;
    const char* buildId = "";
};

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP (and the trace signal that collects other threads' frames), and an
// alternate stack for the calling thread. Once per process: a second call
// returns false. After the dump the previous handler is restored and the
// signal raised again, so the process still ends (or a sanitizer reports).
bool InstallHandler(const HandlerOptions& options);

// An alternate signal stack for the calling thread, so that a stack overflow
// on it can still be reported. Threads started after the install call it;
// ReleaseThread frees it before the thread ends.
bool PrepareThread();
void ReleaseThread();

// The comment the dumps written from now on carry (a storefront's build
// description): at most kMaxDumpCommentBytes - 1 bytes, control characters
// become blanks. Null or empty: none. Any thread may set it.
constexpr size_t kMaxDumpCommentBytes = 1024;
void SetDumpComment(const char* text);
// The comment set last; empty when there is none.
// Test double's entry: the engine never calls this; tests read the comment the storefront set.
std::string GetDumpComment();

// The dump header line, without its LF.
inline constexpr char kDumpHeader[] = "QVDUMP 1";
inline constexpr char kDumpExtension[] = ".dmp";

// "<GUID>.dmp", the names the handler gives its dumps.
bool IsEngineDumpName(const char* fileName);
// The file starts with the dump header.
bool IsEngineDumpFile(const char* path);

struct DumpFrame {
    uint64_t pc = 0;
    int module = -1;  // -1: no module holds the pc
    uint64_t offset = 0;
};

struct DumpThread {
    uint32_t tid = 0;
    std::string state;  // "crashed", "other" or "unavailable"
    std::string name;
    std::vector<std::pair<std::string, uint64_t>> registers;
    std::vector<DumpFrame> frames;
};

struct DumpModule {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t fileOffset = 0;
    std::string path;
};

struct DumpContents {
    DumpKind kind = DumpKind::Small;
    std::string buildId;
    std::string comment;
    int64_t time = 0;
    int pid = 0;
    int signal = 0;
    std::string signalName;
    int code = 0;
    uint64_t address = 0;
    std::vector<DumpThread> threads;
    std::vector<DumpModule> modules;
    size_t mappingCount = 0;
    size_t memoryBytes = 0;
    bool complete = false;  // the "end" line was read
};

// Reads a dump; false (with the reason in `error` and a line on standard
// error) when the file is missing, is not a dump or is malformed. A dump cut
// short before "end" reads as far as it goes with `complete` false.
// Test double's entry: the engine never calls this; tests read the dumps the handler wrote.
bool ReadDump(const char* path, DumpContents& out, std::string* error = nullptr);

}  // namespace crash

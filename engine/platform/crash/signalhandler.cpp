// Crash layer, Linux back end: the signal handlers and the dump writer. Code
// that runs in a handler uses only system calls and memory set aside in
// advance, never the heap, stdio or locks.
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/crash/crash.h"

namespace crash {

namespace {

// Catches fatal signals on Linux and writes a text dump of the process before the signal goes on
// to its former handler or the default action. InstallHandler fills gSettings and then registers
// the handlers. On a crash, CrashSignalHandler lets one thread run WriteDump while other crashing
// threads wait. WriteDump loads the module table, asks the remaining threads for their frames
// through the trace signal and the TraceSlot states, and sends its text through a Writer. Threads
// need their own PrepareThread call to get an alternate stack.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kCrashSignalCount = int(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]));
constexpr int kMaxFrames = 64;
constexpr int kMaxThreads = 256;
constexpr int kMaxModules = 1024;
constexpr size_t kPathPoolBytes = 128 * 1024;
// Has to hold the whole chain of handler calls, where several buffers of 4 KiB or more are alive
// at once: the path, the Writer's buffer, and a LineReader with its line. A larger local buffer in
// that chain eats into this.
constexpr size_t kAltStackBytes = 128 * 1024;
// Counted in polls of one millisecond, so a thread that blocks the trace signal holds up the dump
// for about a quarter of a second.
constexpr int kTraceWaitMs = 250;
constexpr size_t kStackDumpBytes = 64 * 1024;
constexpr size_t kFolderBytes = 4096;

// ---------------------------------------------------------------------------
// State fixed at install time.

struct Settings {
    char folder[kFolderBytes];
    char buildId[128];
    DumpKind kind;
    DumpCallback callback;
    void* user;
};
// Written by InstallHandler before the handlers are registered, which is why they can read it
// without a lock.
Settings gSettings;
std::atomic<bool> gInstalled{false};
// Uses the same index as kCrashSignals; CrashSignalIndex finds it from the signal number.
struct sigaction gPrevious[kCrashSignalCount];
// Zero means there is no trace signal, and dumps then list the crashed thread alone.
int gTraceSignal = 0;

// Start of the whole mapping, guard page included; null if PrepareThread mapped nothing for this
// thread.
thread_local void* tAltStack = nullptr;

// The handler reads the buffer the index names; a new comment goes to the
// other one first, so a crash meanwhile still finds a whole text.
char gComments[2][kMaxDumpCommentBytes];
// -1 means no comment is set, and the dump then has no comment line.
std::atomic<int> gCommentIndex{-1};

// ---------------------------------------------------------------------------
// Small async-signal-safe helpers.

pid_t Gettid() { return pid_t(syscall(SYS_gettid)); }

// ms must stay below 1000, because tv_nsec has to be less than one second. When a signal
// interrupts the sleep, nanosleep leaves the remaining time in ts, so the loop sleeps only the
// rest.
void SleepMs(int ms) {
    timespec ts{0, long(ms) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

size_t Length(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Appends `s` at `pos` within a buffer of `cap` bytes, always terminated.
size_t Append(char* buf, size_t cap, size_t pos, const char* s) {
    // Stops one byte early to leave room for the terminator: with cap 8, ten characters appended
    // at 0 are cut to 7 and the result is 7. The result is the next pos, so calls can be chained.
    while (*s && pos + 1 < cap)
        buf[pos++] = *s++;
    buf[pos < cap ? pos : cap - 1] = '\0';
    return pos;
}

// Keep the cases in step with kCrashSignals; a signal added there alone is written to the dump as
// "SIGNAL".
const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "SIGNAL";
    }
}

// Only faults have an address; in a sent signal the same bytes hold the
// sender's ids.
const void* FaultAddress(const siginfo_t* info) {
    // The kernel gives its own faults a positive si_code, while kill and raise give zero or less.
    // A null result appears in the dump as address 0x0.
    return info && info->si_code > 0 ? info->si_addr : nullptr;
}

int CrashSignalIndex(int sig) {
    for (int i = 0; i < kCrashSignalCount; ++i)
        if (kCrashSignals[i] == sig) return i;
    return -1;
}

// Buffered writes to the dump file; a failed write marks the dump failed.
class Writer {
public:
    // The Writer neither closes fd nor flushes when destroyed; its owner must call Flush before
    // closing the file.
    explicit Writer(int fd) : fd_(fd) {}

    void Char(char c) {
        if (len_ == sizeof(buf_)) Flush();
        buf_[len_++] = c;
    }
    void Text(const char* s) {
        while (*s)
            Char(*s++);
    }
    void Hex(uint64_t v) {
        Text("0x");
        HexDigits(v);
    }
    void HexDigits(uint64_t v) {
        char tmp[16];
        int n = 0;
        // The loop body runs at least once, so zero comes out as "0". Digits are made from the
        // lowest up and then written in reverse, without padding.
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        while (n)
            Char(tmp[--n]);
    }
    void Dec(int64_t v) {
        // Negating the smallest int64_t would overflow, hence the detour through v + 1. For v = -5
        // it takes 4, adds 1 as unsigned, and writes "5" after the minus sign.
        uint64_t u = v < 0 ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
        if (v < 0) Char('-');
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        while (n)
            Char(tmp[--n]);
    }
    void Blank() { Char(' '); }
    void End() { Char('\n'); }
    bool Flush() {
        size_t done = 0;
        // write may take only part of the buffer, so the loop goes on from done. A failure other
        // than EINTR sticks: later text is dropped and each later Flush returns false.
        while (done < len_ && !failed_) {
            const ssize_t n = write(fd_, buf_ + done, len_ - done);
            if (n > 0)
                done += size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                failed_ = true;
        }
        len_ = 0;
        return !failed_;
    }

private:
    int fd_;
    char buf_[4096];
    size_t len_ = 0;
    bool failed_ = false;
};

// Lines of a file read through a fixed buffer; longer lines are cut.
class LineReader {
public:
    // If the file can't be opened, fd_ stays negative and Next returns false at once, just as for
    // an empty file.
    explicit LineReader(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~LineReader() {
        if (fd_ >= 0) close(fd_);
    }
    // Returns false only when the data ends before a single character was read. A last line
    // without a newline is therefore still delivered, and an empty line gives true with an empty
    // string. A read error counts as the end. Look at line only after a true result.
    bool Next(char* line, size_t cap) {
        size_t n = 0;
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                if (fd_ < 0) return any;
                const ssize_t r = read(fd_, buf_, sizeof(buf_));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    line[n] = '\0';
                    return any;
                }
                pos_ = 0;
                len_ = size_t(r);
            }
            const char c = buf_[pos_++];
            any = true;
            if (c == '\n') break;
            // The rest of an overlong line is read and dropped, so the next call starts at a real
            // line start.
            if (n + 1 < cap) line[n++] = c;
        }
        line[n] = '\0';
        return true;
    }

private:
    int fd_;
    char buf_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
};

// Returns the first character that is not a hex digit. Text without digits gives 0 and the
// unchanged pointer, so the caller has to check the character it stopped at.
const char* ParseHex(const char* p, uint64_t& out) {
    out = 0;
    for (;; ++p) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return p;
        out = out * 16 + uint64_t(d);
    }
}

// Moves past the current field and the blanks after it. If p is already on a blank, only the
// blanks are skipped, which is how it steps on from the end of a parsed number.
const char* SkipField(const char* p) {
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
    return p;
}

// One line of /proc/self/maps.
struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    char perms[5] = {};
    const char* path = "";
};

// From "00400000-00452000 r-xp 00002000 08:02 1234 /bin/tool" it takes start 0x400000, end
// 0x452000, offset 0x2000 and the path. An anonymous mapping leaves path empty. m.path points into
// line and is valid only while that buffer keeps its text.
bool ParseMapping(const char* line, Mapping& m) {
    const char* p = ParseHex(line, m.start);
    if (*p != '-') return false;
    p = ParseHex(p + 1, m.end);
    if (*p != ' ') return false;
    ++p;
    for (int i = 0; i < 4; ++i) {
        if (!p[i]) return false;
        m.perms[i] = p[i];
    }
    p = SkipField(p);
    p = ParseHex(p, m.offset);
    p = SkipField(p);  // offset's separator
    p = SkipField(p);  // device
    p = SkipField(p);  // inode
    m.path = p;
    return true;
}

// ---------------------------------------------------------------------------
// Modules: the executable mappings, read when the crash happens.

struct Module {
    uint64_t start, end, offset;
    const char* path;
};
Module gModules[kMaxModules];
int gModuleCount = 0;
char gPathPool[kPathPoolBytes];
size_t gPathUsed = 0;

// The copy is needed because the parsed path points into LoadModules' line buffer, which the next
// line overwrites. When the pool is full, the module keeps its entry with "?" as its path, so the
// numbering does not shift.
const char* KeepPath(const char* path) {
    const size_t n = Length(path) + 1;
    if (gPathUsed + n > kPathPoolBytes) return "?";
    char* out = gPathPool + gPathUsed;
    std::memcpy(out, path, n);
    gPathUsed += n;
    return out;
}

void LoadModules() {
    gModuleCount = 0;
    gPathUsed = 0;
    LineReader maps("/proc/self/maps");
    char line[4352];
    while (gModuleCount < kMaxModules && maps.Next(line, sizeof(line))) {
        Mapping m;
        // Executable memory without a path gets no entry, so frames in it are written with "- -".
        if (!ParseMapping(line, m) || m.perms[2] != 'x' || !*m.path) continue;
        // The position in gModules is the index that frame lines carry, and module lines are
        // written in the same order; sorting or filtering later would break that link.
        gModules[gModuleCount++] = {m.start, m.end, m.offset, KeepPath(m.path)};
    }
}

void WriteFrame(Writer& w, uint64_t pc) {
    w.Text("frame ");
    w.Hex(pc);
    for (int i = 0; i < gModuleCount; ++i) {
        const Module& m = gModules[i];
        if (pc >= m.start && pc < m.end) {
            w.Blank();
            w.Dec(i);
            w.Blank();
            // Turns the address into an offset within the file. With start 0x7f1000, offset 0x1000
            // and pc 0x7f1234, the base is 0x7f0000 and the result 0x1234.
            w.Hex(pc - (m.start - m.offset));
            w.End();
            return;
        }
    }
    w.Text(" - -");
    w.End();
}

// ---------------------------------------------------------------------------
// Registers and frames.

// The registers every dump carries: pc, sp and the frame pointer.
struct BasicRegisters {
    uint64_t pc = 0;
    uint64_t sp = 0;
    uint64_t fp = 0;
};

// context is the third argument of a signal handler. On processors other than the two handled
// here, all three values stay 0.
BasicRegisters ContextRegisters(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    BasicRegisters r;
#if defined(__x86_64__)
    r.pc = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    r.sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
    r.fp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    r.pc = uint64_t(uc->uc_mcontext.pc);
    r.sp = uint64_t(uc->uc_mcontext.sp);
    r.fp = uint64_t(uc->uc_mcontext.regs[29]);
#else
    (void)uc;
#endif
    return r;
}

void WriteRegister(Writer& w, const char* name, uint64_t value) {
    w.Text("register ");
    w.Text(name);
    w.Blank();
    w.Hex(value);
    w.End();
}

// Both kinds of dump begin with the same three registers under the same names on either processor;
// all adds the processor's own set.
void WriteRegisters(Writer& w, const void* context, bool all) {
    const BasicRegisters basic = ContextRegisters(context);
    WriteRegister(w, "pc", basic.pc);
    WriteRegister(w, "sp", basic.sp);
    WriteRegister(w, "fp", basic.fp);
    if (!all) return;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    static const struct {
        const char* name;
        int index;
    } kRegs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                 {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},
                 {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (const auto& r : kRegs)
        WriteRegister(w, r.name, uint64_t(uc->uc_mcontext.gregs[r.index]));
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    static const char* const kNames[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",
                                         "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
                                         "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                         "x24", "x25", "x26", "x27", "x28", "x30"};
    // x29 is left out because it was already written as fp. Index 28 still reads regs[28], while
    // index 29 reads regs[30] for the name x30.
    for (int i = 0; i < 30; ++i)
        WriteRegister(w, kNames[i], uint64_t(uc->uc_mcontext.regs[i < 29 ? i : 30]));
#endif
}

// The frames of the interrupted code: the unwinder's view from inside the
// handler, from the interrupted pc on (the handler's own frames dropped).
int CaptureFrames(const void* context, uint64_t* out, int max) {
    // The 16 extra entries make room for the handler's own frames, which are dropped below and so
    // don't use up the kMaxFrames allowance.
    void* raw[kMaxFrames + 16];
    // backtrace walks the stack of the calling thread, so context must belong to that same thread.
    // This is why other threads capture their frames in their own signal handler.
    const int n = backtrace(raw, kMaxFrames + 16);
    const uint64_t pc = ContextRegisters(context).pc;
    int first = -1;
    // If pc is found at raw[3] of 20 entries, the 17 entries from there on are kept.
    for (int i = 0; i < n; ++i) {
        if (uint64_t(uintptr_t(raw[i])) == pc) {
            first = i;
            break;
        }
    }
    int count = 0;
    if (first < 0) {
        out[count++] = pc;
        first = n;  // the unwinder lost the interrupted frame: keep the pc alone
    }
    for (int i = first; i < n && count < max; ++i)
        out[count++] = uint64_t(uintptr_t(raw[i]));
    return count;
}

void WriteThreadName(Writer& w, pid_t tid) {
    char path[64];
    size_t pos = Append(path, sizeof(path), 0, "/proc/self/task/");
    char digits[16];
    int n = 0;
    for (uint32_t v = uint32_t(tid); v || !n; v /= 10)
        digits[n++] = char('0' + v % 10);
    while (n)
        path[pos++] = digits[--n];
    path[pos] = '\0';
    Append(path, sizeof(path), pos, "/comm");
    LineReader comm(path);
    char name[64];
    if (comm.Next(name, sizeof(name)) && name[0]) {
        for (char* c = name; *c; ++c)
            if (*c == ' ') *c = '_';  // one word, so the line still splits on blanks
        w.Text(name);
    } else {
        // The thread may have ended by now, which leaves no name to read; the placeholder keeps
        // the thread line at its usual number of words.
        w.Char('?');
    }
}

// ---------------------------------------------------------------------------
// Other threads: each is asked for its frames by the trace signal.

enum SlotState : int { kSlotRequested, kSlotBusy, kSlotDone, kSlotAbandoned };

// The asked thread moves its slot from requested to busy to done; the collecting thread can move
// it from requested to abandoned. While a slot is busy, count and frames belong to the asked
// thread, and others may read them only after seeing done.
struct TraceSlot {
    std::atomic<int> state;
    pid_t tid;
    int count;
    uint64_t frames[kMaxFrames];
};
TraceSlot gSlots[kMaxThreads];
std::atomic<int> gSlotCount{0};
// True only while CollectOtherThreads is waiting, so a trace signal that arrives at another time
// changes no slot.
std::atomic<bool> gCollecting{false};

void TraceSignalHandler(int, siginfo_t*, void* context) {
    // The handler returns into whatever code it interrupted, which may be about to read errno.
    const int savedErrno = errno;
    if (gCollecting.load(std::memory_order_acquire)) {
        const pid_t self = Gettid();
        const int count = gSlotCount.load(std::memory_order_acquire);
        for (int i = 0; i < count; ++i) {
            TraceSlot& slot = gSlots[i];
            if (slot.tid != self) continue;
            int expected = kSlotRequested;
            // This exchange competes with the one that withdraws the request, and only one of them
            // can succeed. The release store after the capture makes count and frames visible to
            // whoever reads done.
            if (slot.state.compare_exchange_strong(expected, kSlotBusy, std::memory_order_acq_rel)) {
                slot.count = CaptureFrames(context, slot.frames, kMaxFrames);
                slot.state.store(kSlotDone, std::memory_order_release);
            }
            break;
        }
    }
    errno = savedErrno;
}

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

void CollectOtherThreads(pid_t self) {
    // Starting from zero makes each early return below mean "no other threads" to WriteDump.
    gSlotCount.store(0, std::memory_order_release);
    if (!gTraceSignal) return;
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    int count = 0;
    alignas(8) char buf[4096];
    for (;;) {
        // Calls the kernel directly because opendir would allocate from the heap.
        const long n = syscall(SYS_getdents64, dir, buf, sizeof(buf));
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + off);
            // Records differ in length, and stepping on before the checks lets the continue below
            // reach the next one.
            off += d->d_reclen;
            pid_t tid = 0;
            const char* p = d->d_name;
            for (; *p >= '0' && *p <= '9'; ++p)
                tid = tid * 10 + (*p - '0');
            // This drops "." and "..", the crashed thread itself, and threads beyond the
            // kMaxThreads slots.
            if (*p || tid <= 0 || tid == self || count >= kMaxThreads) continue;
            gSlots[count].tid = tid;
            gSlots[count].count = 0;
            gSlots[count].state.store(kSlotRequested, std::memory_order_relaxed);
            ++count;
        }
    }
    close(dir);
    // The slots are filled before the count is stored, and the count before gCollecting; a handler
    // that sees true therefore sees complete slots.
    gSlotCount.store(count, std::memory_order_release);
    gCollecting.store(true, std::memory_order_release);

    const pid_t pid = getpid();
    for (int i = 0; i < count; ++i) {
        // Sending fails if the thread has ended since the listing; abandoning its slot spares the
        // wait for an answer.
        if (syscall(SYS_tgkill, pid, gSlots[i].tid, gTraceSignal) != 0)
            gSlots[i].state.store(kSlotAbandoned, std::memory_order_relaxed);
    }
    for (int waited = 0; waited < kTraceWaitMs; ++waited) {
        bool pending = false;
        for (int i = 0; i < count && !pending; ++i) {
            const int s = gSlots[i].state.load(std::memory_order_acquire);
            pending = s == kSlotRequested || s == kSlotBusy;
        }
        if (!pending) break;
        SleepMs(1);
    }
    // A thread that answers after this point finds its request withdrawn.
    for (int i = 0; i < count; ++i) {
        // A busy slot is left as it is. It may still become done before WriteDump reaches it;
        // otherwise that thread is written as unavailable.
        int expected = kSlotRequested;
        gSlots[i].state.compare_exchange_strong(expected, kSlotAbandoned, std::memory_order_acq_rel);
    }
    gCollecting.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The dump.

void MakeGuid(char out[37]) {
    uint8_t b[16];
    // With this flag the call returns at once instead of waiting for the random pool. Unless it
    // delivers all 16 bytes, they are made from the clock and the process id.
    long got = syscall(SYS_getrandom, b, sizeof(b), 0x0001 /* GRND_NONBLOCK */);
    if (got != long(sizeof(b))) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t x = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec) + (uint64_t(getpid()) << 40);
        // Each round advances x and mixes it again, so one seed yields 16 varying bytes.
        for (int i = 0; i < 16; ++i) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            b[i] = uint8_t(z ^ (z >> 31));
        }
    }
    // Marks the id as a version 4 UUID: a byte b[6] of 0xAB becomes 0x4B, and a b[8] of 0xFF
    // becomes 0xBF.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    int pos = 0;
    // 32 digits, 4 dashes and the terminator fill out exactly. IsEngineDumpName checks for this
    // grouping, so the two must change together.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[pos++] = '-';
        out[pos++] = "0123456789abcdef"[b[i] >> 4];
        out[pos++] = "0123456789abcdef"[b[i] & 15];
    }
    out[pos] = '\0';
}

// A "module" or "mapping" line: the address range, the permissions (mappings
// only), the file offset and the path.
void WriteRange(Writer& w, const char* key, uint64_t start, uint64_t end, const char* perms, uint64_t offset,
                const char* path) {
    // key has to bring its own trailing blank, as no other one is written before start.
    w.Text(key);
    w.Hex(start);
    w.Blank();
    w.Hex(end);
    w.Blank();
    // Without permissions the line has three numbers and then the path, which is the layout
    // ReadDump expects of a module line.
    if (perms) {
        w.Text(perms);
        w.Blank();
    }
    w.Hex(offset);
    w.Blank();
    w.Text(path);
    w.End();
}

void WriteMappings(Writer& w) {
    LineReader maps("/proc/self/maps");
    char line[4352];
    while (maps.Next(line, sizeof(line))) {
        Mapping m;
        if (!ParseMapping(line, m)) continue;
        WriteRange(w, "mapping ", m.start, m.end, m.perms, m.offset, *m.path ? m.path : "-");
    }
}

// Reads through the kernel, so an unmapped address ends the copy instead of
// faulting again.
void WriteStackMemory(Writer& w, uint64_t sp) {
    const pid_t pid = getpid();
    uint8_t chunk[32];
    // Goes upward from sp, towards the older frames, in 32-byte pieces, which makes at most 2048
    // lines. A short or failed read ends it earlier.
    for (size_t done = 0; done < kStackDumpBytes; done += sizeof(chunk)) {
        iovec local{chunk, sizeof(chunk)};
        iovec remote{reinterpret_cast<void*>(uintptr_t(sp + done)), sizeof(chunk)};
        const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (n <= 0) return;
        w.Text("memory ");
        w.Hex(sp + done);
        w.Blank();
        for (ssize_t i = 0; i < n; ++i) {
            w.Char("0123456789abcdef"[chunk[i] >> 4]);
            w.Char("0123456789abcdef"[chunk[i] & 15]);
        }
        w.End();
        if (n < ssize_t(sizeof(chunk))) return;
    }
}

bool WriteDump(int sig, const siginfo_t* info, const void* context, const char* path) {
    // O_EXCL refuses an existing file, so an earlier dump can't be overwritten. Mode 0600 limits
    // the file to its owner, as it can hold raw stack memory.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool full = gSettings.kind == DumpKind::Full;
    const pid_t self = Gettid();
    // Must come before the first WriteFrame, which looks up each pc in this table.
    LoadModules();
    CollectOtherThreads(self);

    Writer w(fd);
    w.Text(kDumpHeader);
    w.End();
    w.Text(full ? "kind full" : "kind small");
    w.End();
    w.Text("build ");
    // An empty build id is written as "-", so the line still has a second word.
    w.Text(gSettings.buildId[0] ? gSettings.buildId : "-");
    w.End();
    if (const int comment = gCommentIndex.load(std::memory_order_acquire); comment >= 0) {
        w.Text("comment ");
        w.Text(gComments[comment]);
        w.End();
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    w.Text("time ");
    w.Dec(now.tv_sec);
    w.End();
    w.Text("pid ");
    w.Dec(getpid());
    w.End();
    w.Text("signal ");
    w.Dec(sig);
    w.Blank();
    w.Text(SignalName(sig));
    w.End();
    w.Text("code ");
    w.Dec(info ? info->si_code : 0);
    w.End();
    w.Text("address ");
    w.Hex(uint64_t(uintptr_t(FaultAddress(info))));
    w.End();

    // The registers and frames written next have no thread id of their own; the reader gives them
    // to this thread because its line came last.
    w.Text("thread ");
    w.Dec(self);
    w.Text(" crashed ");
    WriteThreadName(w, self);
    w.End();
    WriteRegisters(w, context, full);
    uint64_t frames[kMaxFrames];
    const int frameCount = CaptureFrames(context, frames, kMaxFrames);
    for (int i = 0; i < frameCount; ++i)
        WriteFrame(w, frames[i]);

    const int others = gSlotCount.load(std::memory_order_acquire);
    for (int i = 0; i < others; ++i) {
        const TraceSlot& slot = gSlots[i];
        // Reading done with acquire is what permits the use of slot.count and slot.frames below.
        const bool done = slot.state.load(std::memory_order_acquire) == kSlotDone;
        w.Text("thread ");
        w.Dec(slot.tid);
        w.Text(done ? " other " : " unavailable ");
        WriteThreadName(w, slot.tid);
        w.End();
        if (!done) continue;
        for (int f = 0; f < slot.count; ++f)
            WriteFrame(w, slot.frames[f]);
    }

    for (int i = 0; i < gModuleCount; ++i) {
        const Module& m = gModules[i];
        WriteRange(w, "module ", m.start, m.end, nullptr, m.offset, m.path);
    }

    if (full) {
        WriteMappings(w);
        WriteStackMemory(w, ContextRegisters(context).sp);
    }
    // The closing line tells the reader that the dump was not cut short, so nothing may be written
    // after it.
    w.Text("end");
    w.End();
    // Covers the whole dump, not just the last buffer, because an earlier write failure is
    // remembered.
    const bool ok = w.Flush();
    fsync(fd);
    close(fd);
    return ok;
}

// Never reset, so a process writes at most one dump.
std::atomic<bool> gDumping{false};
std::atomic<bool> gDumpFinished{false};

// Hands the signal back: the previous handler (or the default action) sees
// the fault again when the instruction re-runs; a sent signal is raised again.
void RestoreAndResend(int sig, const siginfo_t* info) {
    const int index = CrashSignalIndex(sig);
    struct sigaction previous = gPrevious[index];
    // Passing the signal on to "ignore" would let the process carry on after the crash, so the
    // default action takes its place.
    if (previous.sa_handler == SIG_IGN) {
        previous.sa_handler = SIG_DFL;
        previous.sa_flags = 0;
    }
    sigaction(sig, &previous, nullptr);
    // After a fault, returning from the handler runs the same instruction again and raises the
    // signal anew. Sent signals, aborts and traps are raised here instead of relying on that. The
    // signal is blocked while the handler runs, so it is delivered only once the handler returns.
    if (!info || info->si_code <= 0 || sig == SIGABRT || sig == SIGTRAP) raise(sig);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    bool expected = false;
    if (!gDumping.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        // Another thread is writing the dump; let it finish before this one ends the process.
        for (int i = 0; i < 10000 && !gDumpFinished.load(std::memory_order_acquire); ++i)
            SleepMs(1);
        RestoreAndResend(sig, info);
        errno = savedErrno;
        return;
    }

    char id[37];
    MakeGuid(id);
    char path[kFolderBytes + 64];
    size_t pos = Append(path, sizeof(path), 0, gSettings.folder);
    pos = Append(path, sizeof(path), pos, "/");
    pos = Append(path, sizeof(path), pos, id);
    Append(path, sizeof(path), pos, kDumpExtension);

    const bool ok = WriteDump(sig, info, context, path);
    // Called even if the dump failed, with succeeded set to false. It still runs inside the signal
    // handler, so the same limits apply to it. dumpId and path point to locals of this function
    // and must not be kept after the call.
    if (gSettings.callback) {
        DumpReport report;
        report.folder = gSettings.folder;
        report.dumpId = id;
        report.path = path;
        report.signal = sig;
        report.code = info ? info->si_code : 0;
        report.faultAddress = FaultAddress(info);
        report.context = context;
        report.succeeded = ok;
        gSettings.callback(report, gSettings.user);
    }
    // Set only after the callback returns; otherwise a waiting thread could end the process while
    // the callback is still at work.
    gDumpFinished.store(true, std::memory_order_release);
    RestoreAndResend(sig, info);
    errno = savedErrno;
}

void EnableCoreFile() {
    rlimit limit;
    // Raises the soft core limit to the hard one, which needs no privilege. If the hard limit is
    // 0, it stays 0.
    if (getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CORE, &limit);
    }
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

}  // namespace

bool PrepareThread() {
    stack_t current;
    // A large enough alternate stack is kept, whoever set it up. The setting belongs to the
    // calling thread, so each thread has to call this for itself.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackBytes)
        return true;
    if (tAltStack) return true;
    // A guard page below the stack turns an overrun of it into a clean fault.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* block =
        mmap(nullptr, kAltStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    mprotect(block, page, PROT_NONE);
    stack_t ss{};
    // The stack grows down towards the start of the block, so the guard page lies there and the
    // usable part begins one page later.
    ss.ss_sp = static_cast<char*>(block) + page;
    ss.ss_size = kAltStackBytes;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(block, kAltStackBytes + page);
        return false;
    }
    // Recorded only once the stack is in use, so ReleaseThread never unmaps a block that was
    // already given back above.
    tAltStack = block;
    return true;
}

void ReleaseThread() {
    if (!tAltStack) return;
    stack_t ss{};
    // The kernel must stop using the stack before its memory goes away. The unmapped size includes
    // the guard page, just as in PrepareThread.
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(tAltStack, kAltStackBytes + size_t(sysconf(_SC_PAGESIZE)));
    tAltStack = nullptr;
}

void SetDumpComment(const char* text) {
    if (!text || !*text) {
        gCommentIndex.store(-1, std::memory_order_release);
        return;
    }
    // Picks the buffer that is not in use: 0 leads to 1, while 1 or -1 leads to 0.
    const int next = gCommentIndex.load(std::memory_order_acquire) == 0 ? 1 : 0;
    char* out = gComments[next];
    size_t n = 0;
    // Control characters become blanks, because a newline would split the comment line and let its
    // remainder be read as a key of its own. Text that is too long is cut to leave room for the
    // terminator.
    for (; text[n] && n + 1 < kMaxDumpCommentBytes; ++n)
        out[n] = static_cast<unsigned char>(text[n]) < 0x20 || text[n] == 0x7F ? ' ' : text[n];
    out[n] = 0;
    // Stored last, so a handler that sees the new index also sees the finished text.
    gCommentIndex.store(next, std::memory_order_release);
}

std::string GetDumpComment() {
    const int comment = gCommentIndex.load(std::memory_order_acquire);
    return comment >= 0 ? std::string(gComments[comment]) : std::string();
}

bool InstallHandler(const HandlerOptions& options) {
    bool expected = false;
    // Only the first call gets through; a later one returns false and leaves the settings as they
    // are.
    if (!gInstalled.compare_exchange_strong(expected, true)) return false;

    Append(gSettings.folder, sizeof(gSettings.folder), 0,
           options.folder && *options.folder ? options.folder : ".");
    Append(gSettings.buildId, sizeof(gSettings.buildId), 0, options.buildId ? options.buildId : "");
    gSettings.kind = options.kind;
    gSettings.callback = options.callback;
    gSettings.user = options.user;
    if (options.kind == DumpKind::Full) EnableCoreFile();

    // The unwinder loads its support library on first use; do that now rather
    // than inside a handler.
    void* warm[4];
    backtrace(warm, 4);
    // Serves the installing thread only. If it fails, installation goes on, and the handlers then
    // run on that thread's normal stack, which leaves them no room after a stack overflow.
    PrepareThread();

    struct sigaction action {};
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks all crash signals while the handler runs, so a fault inside it makes the kernel end
    // the process rather than enter the handler again. The trace signal is not in the mask, so a
    // thread waiting in the handler can still report its frames.
    for (int sig : kCrashSignals)
        sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kCrashSignalCount; ++i)
        sigaction(kCrashSignals[i], &action, &gPrevious[i]);

    struct sigaction trace {};
    trace.sa_sigaction = TraceSignalHandler;
    // SA_RESTART resumes many interrupted system calls, so fewer of the asked threads see an EINTR
    // they did not expect.
    trace.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&trace.sa_mask);
    gTraceSignal = SIGRTMIN + 7;
    // If the trace handler can't be registered, crash handling still works, but without the frames
    // of other threads.
    if (sigaction(gTraceSignal, &trace, nullptr) != 0) gTraceSignal = 0;
    return true;
}

}  // namespace crash

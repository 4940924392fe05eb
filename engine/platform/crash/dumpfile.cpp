// Crash layer: recognising and reading this engine's dump files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/crash/crash.h"

namespace crash {

namespace {

// Recognises dump files by their name or first line and turns the text written by the crash
// handler back into a DumpContents. ReadDump goes through the file line by line: the first word
// picks a branch, the Parse helpers check the numbers, and register and frame lines attach to the
// thread line last seen. Module indexes can be checked only once the whole file has been read, so
// that happens after the loop. Each failed read goes through Fail, which tells both stderr and the
// caller. A file that stops early can still be read, and only the closing "end" line marks it
// complete.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Test double's entry: the engine never calls this; ReadDump, the tests' dump reader, does.
bool ParseUnsigned(const std::string& text, uint64_t& out, int base) {
    // strtoull takes a minus sign and wraps the value round to a huge number, so signs are refused
    // before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    const char* begin = text.c_str();
    // Hex needs the lower-case prefix and something after it: "0x1f" gives 31, while "1f" and a
    // bare "0x" fail.
    if (base == 16) {
        if (text.size() < 3 || text[0] != '0' || text[1] != 'x') return false;
        begin += 2;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(begin, &end, base);
    // errno reports overflow, end == begin means there were no digits, and a leftover character
    // means trailing text as in "12ab". In all three cases out stays untouched.
    if (errno != 0 || end == begin || *end) return false;
    out = v;
    return true;
}

// Test double's entry: the engine never calls this; ReadDump, the tests' dump reader, does.
bool ParseSigned(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Negative numbers are valid here, since the code of a sent signal can be below zero.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end) return false;
    out = v;
    return true;
}

// The rest of a line after `words` blank-separated words (paths may hold blanks).
// Test double's entry: the engine never calls this; ReadDump, the tests' dump reader, does.
std::string RestAfterWords(const std::string& line, int words) {
    // For "comment two words" and one word to skip, the blank is found at 7, pos becomes 8 and the
    // result is "two words". Each blank counts by itself, so the skipped words must be separated
    // by exactly one. A line with too few blanks gives an empty string.
    size_t pos = 0;
    for (int i = 0; i < words && pos != std::string::npos; ++i) {
        pos = line.find(' ', pos);
        if (pos != std::string::npos) ++pos;
    }
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

// Test double's entry: the engine never calls this; ReadDump, the tests' dump reader, does.
bool Fail(const char* path, std::string* error, const std::string& reason) {
    // Always returns false, so a caller can report and leave in one statement. ReadDump passes its
    // null path through here too.
    std::fprintf(stderr, "crash: %s: %s\n", path ? path : "(null)", reason.c_str());
    if (error) *error = reason;
    return false;
}

}  // namespace

// Expects a bare file name without a folder: 36 characters in groups of 8-4-4-4-12 hex digits,
// then kDumpExtension. The length is tested first, which keeps fileName + 36 and the loop below
// inside the string.
bool IsEngineDumpName(const char* fileName) {
    if (!fileName) return false;
    const size_t extension = std::strlen(kDumpExtension);
    if (std::strlen(fileName) != 36 + extension || std::strcmp(fileName + 36, kDumpExtension) != 0)
        return false;
    for (int i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? fileName[i] != '-' : !IsHexDigit(fileName[i])) return false;
    }
    return true;
}

bool IsEngineDumpFile(const char* path) {
    if (!path) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const size_t n = std::strlen(kDumpHeader);
    char head[sizeof(kDumpHeader) + 1] = {};
    // Asks for one byte more than the header, so that the newline is checked as well. A longer
    // first line that merely begins with the header text is refused.
    const size_t got = std::fread(head, 1, n + 1, f);
    std::fclose(f);
    return got == n + 1 && std::memcmp(head, kDumpHeader, n) == 0 && head[n] == '\n';
}

bool ReadDump(const char* path, DumpContents& out, std::string* error) {
    // Drops whatever the caller left in out. After a failure it holds the lines parsed so far, so
    // test the return value before using it.
    out = DumpContents();
    if (!path) return Fail(path, error, "no path");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path, error, "cannot open the file");

    std::string line;
    if (!std::getline(in, line) || line != kDumpHeader) return Fail(path, error, "not a dump of this engine");

    int lineNumber = 1;
    while (std::getline(in, line)) {
        // A last line without its LF was cut short by the crash: stop before it.
        if (in.eof()) break;
        ++lineNumber;
        std::istringstream words(line);
        std::string key;
        words >> key;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        auto bad = [&](const char* what) { return Fail(path, error, where + what); };

        if (key == "kind") {
            std::string kind;
            words >> kind;
            if (kind != "small" && kind != "full") return bad("unknown dump kind");
            out.kind = kind == "full" ? DumpKind::Full : DumpKind::Small;
        } else if (key == "build") {
            words >> out.buildId;
        } else if (key == "comment") {
            out.comment = RestAfterWords(line, 1);
        } else if (key == "time" || key == "pid" || key == "code") {
            std::string text;
            int64_t v;
            words >> text;
            if (!ParseSigned(text, v)) return bad("bad number");
            if (key == "time")
                out.time = v;
            else if (key == "pid")
                out.pid = int(v);
            else
                out.code = int(v);
        } else if (key == "signal") {
            std::string number;
            int64_t v;
            words >> number >> out.signalName;
            if (!ParseSigned(number, v)) return bad("bad signal number");
            out.signal = int(v);
        } else if (key == "address") {
            std::string text;
            words >> text;
            if (!ParseUnsigned(text, out.address, 16)) return bad("bad address");
        } else if (key == "thread") {
            std::string tid;
            DumpThread thread;
            uint64_t v;
            words >> tid >> thread.state >> thread.name;
            if (!ParseUnsigned(tid, v, 10)) return bad("bad thread id");
            if (thread.state != "crashed" && thread.state != "other" && thread.state != "unavailable")
                return bad("unknown thread state");
            thread.tid = uint32_t(v);
            out.threads.push_back(std::move(thread));
        } else if (key == "register" || key == "frame") {
            // These lines carry no thread id; they belong to the latest thread line, which makes
            // the order of lines in the file part of the format.
            if (out.threads.empty()) return bad("register or frame before any thread");
            DumpThread& thread = out.threads.back();
            if (key == "register") {
                std::string name, value;
                uint64_t v;
                words >> name >> value;
                if (name.empty() || !ParseUnsigned(value, v, 16)) return bad("bad register");
                thread.registers.emplace_back(name, v);
            } else {
                std::string pc, module, offset;
                DumpFrame frame;
                words >> pc >> module >> offset;
                if (!ParseUnsigned(pc, frame.pc, 16)) return bad("bad frame address");
                // A "-" stands for a pc outside the listed modules, and frame.module then keeps
                // its default. The upper bound lets the index fit an int; whether that module
                // exists is tested after the loop.
                if (module != "-") {
                    uint64_t index;
                    if (!ParseUnsigned(module, index, 10) || index > 0x7FFFFFFF ||
                        !ParseUnsigned(offset, frame.offset, 16))
                        return bad("bad frame module");
                    frame.module = int(index);
                }
                thread.frames.push_back(frame);
            }
        } else if (key == "module") {
            std::string start, end, offset;
            DumpModule module;
            words >> start >> end >> offset;
            if (!ParseUnsigned(start, module.start, 16) || !ParseUnsigned(end, module.end, 16) ||
                !ParseUnsigned(offset, module.fileOffset, 16) || module.end < module.start)
                return bad("bad module");
            // Skips the key and the three numbers, so a path with blanks stays whole.
            module.path = RestAfterWords(line, 4);
            out.modules.push_back(std::move(module));
        } else if (key == "mapping") {
            ++out.mappingCount;
        } else if (key == "memory") {
            std::string address, bytes;
            uint64_t v;
            words >> address >> bytes;
            if (!ParseUnsigned(address, v, 16) || bytes.size() % 2) return bad("bad memory line");
            // Two hex digits make one byte, so a line with 64 digits adds 32. Only the amount is
            // kept.
            out.memoryBytes += bytes.size() / 2;
        } else if (key == "end") {
            // A dump cut off before this line can still be read successfully, but complete is not
            // set.
            out.complete = true;
            break;
        }
        // Lines of other keys come from newer writers; they are skipped.
    }

    // The writer puts module lines after the frames, so indexes can be compared only now. With
    // three modules listed, 0 to 2 pass and 3 fails.
    for (const DumpThread& thread : out.threads)
        for (const DumpFrame& frame : thread.frames)
            if (frame.module >= int(out.modules.size()))
                return Fail(path, error, "a frame names a module the dump does not list");
    if (out.threads.empty()) return Fail(path, error, "the dump lists no thread");
    return true;
}

}  // namespace crash

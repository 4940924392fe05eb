// System information: the operating-system, processor and graphics texts
// the platform reports, and the processor count the scheduler sizes itself
// by.
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/platform/hostfiles.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/core/jobs/systeminfo.h"
#include "platform/gpu/types.h"

namespace {

// Builds display texts about the machine from the system's own text files, with uname, sysconf and
// the graphics adapter query beside them. The readers report failure through a bool and fill their
// output only on success; the String getters at the end turn a failure into an empty String. File
// access goes through HostFiles, which can place the root elsewhere, so the uname fallback is used
// only with the real root. The processor count takes a separate way, through a callback installed
// in SystemInfo.
constexpr size_t kOsTextLimit = 256;
constexpr size_t kCpuTextLimit = 512;
constexpr size_t kGpuTextLimit = 1023;

// At most `limit` bytes, never ending inside a UTF-8 sequence.
void CutTo(std::string& text, size_t limit) {
    // Past this test text[limit] exists, so the loop may look at the first byte to be dropped.
    // With limit 4, "abc" followed by E2 82 AC steps back from 82 to E2 and leaves "abc".
    if (text.size() <= limit) return;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Blank text must return here, since substr would throw on npos.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An os-release value: bare, or quoted with backslash escapes.
std::string Unquote(const std::string& value) {
    // A value without a matching pair of quotes is returned as it stands; a lone quote character
    // is too short to be a pair.
    if (value.size() < 2 || (value[0] != '"' && value[0] != '\'') || value.back() != value[0]) return value;
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // Only double quotes take escapes: "a\"b" gives a"b. The bound keeps a backslash just
        // before the closing quote as a plain character, so the closing quote is never copied.
        if (value[0] == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

std::string OsReleaseName() {
    std::string text;
    // The second file is tried only if the first cannot be read, not when the first lacks the
    // name.
    if (!HostFiles::ReadText("/etc/os-release", &text) && !HostFiles::ReadText("/usr/lib/os-release", &text))
        return std::string();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // Matches only at the start of the line; 12 is the length of "PRETTY_NAME=". The first
        // match wins.
        if (line.rfind("PRETTY_NAME=", 0) == 0) return Unquote(Trim(line.substr(12)));
        at = end + 1;
    }
    return std::string();
}

enum class KernelField { eName, eRelease, eMachine };

// A kernel value from /proc, else from uname when the root is the real one.
std::string KernelValue(const char* procPath, KernelField field) {
    std::string text;
    if (HostFiles::ReadText(procPath, &text)) return text;
    struct utsname names;
    // A root path longer than "/" means the files come from another tree, and uname would mix in
    // the values of the running kernel.
    if (HostFiles::Path("/").size() != 1 || uname(&names) != 0) return std::string();
    switch (field) {
        case KernelField::eName:
            return names.sysname;
        case KernelField::eRelease:
            return names.release;
        case KernelField::eMachine:
            return names.machine;
    }
    return std::string();
}

const char* Bitness(const std::string& machine) {
    // The test for 64 must come first: "arm64" would otherwise match the "arm" prefix below.
    // "s390x" is 64-bit but has no 64 in its name.
    if (machine.find("64") != std::string::npos || machine == "s390x") return ", 64-bit";
    // Matches i386 to i686: four characters, an i, any character, then 86.
    const bool x86 = machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0;
    if (x86 || machine.rfind("arm", 0) == 0) return ", 32-bit";
    return "";
}

void QueryProcessors(PlatformSystemInfo* info) { info->mProcessorCount = Platform_PC::GetProcessorCount(); }

}  // namespace

int32_t Platform_PC::GetProcessorCount() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the count reported is at least 1.
    return processors > 0 ? int32_t(processors) : 1;
}

void Platform_PC::InstallSystemInfoQuery(bool install) {
    // Passing null removes the query again.
    SystemInfo::SetQuery(install ? &QueryProcessors : nullptr);
}

int32_t Platform_PC::MegabytesOf(uint64_t bytes) {
    const float megabytes = float(bytes) * (1.0f / 1048576.0f);
    // float(INT_MAX) rounds up to 2147483648, so >= catches every value whose conversion to
    // int32_t would be undefined. Smaller values lose their fraction: 1572864 bytes are 1.5 and
    // give 1.
    return megabytes >= float(INT_MAX) ? INT_MAX : int32_t(megabytes);
}

bool GetOsDisplayString(String& out) {
    std::string name = OsReleaseName();
    if (name.empty()) name = KernelValue("/proc/sys/kernel/ostype", KernelField::eName);
    const std::string release = KernelValue("/proc/sys/kernel/osrelease", KernelField::eRelease);
    // Either part is enough for a text; `out` is left alone when both are missing.
    if (name.empty() && release.empty()) return false;
    std::string text = name;
    // Name "X", release "6.1" and machine "x86_64" give "X (build 6.1), 64-bit".
    if (!release.empty()) text += " (build " + release + ")";
    text += Bitness(KernelValue("/proc/sys/kernel/arch", KernelField::eMachine));
    CutTo(text, kOsTextLimit);
    out.assign(text.data(), text.size());
    return true;
}

bool Platform_PC::ReadCpuName(String& out) {
    std::string text;
    if (!HostFiles::ReadText("/proc/cpuinfo", &text)) return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t colon = line.find(':');
        // Trim removes the tab before the colon. Splitting at the first colon keeps later ones in
        // the model text.
        if (colon != std::string::npos && Trim(line.substr(0, colon)) == "model name") {
            std::string model = Trim(line.substr(colon + 1));
            // Only the first "model name" line counts, so an empty one ends the search.
            if (model.empty()) return false;
            CutTo(model, kCpuTextLimit);
            out.assign(model.data(), model.size());
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool Platform_PC::ReadGpuInfo(String& out) {
    gpu::AdapterDesc adapter;
    auto query = GetEngineServices().mpGetAdapterDesc;
    if (!query || !query(&adapter)) return false;
    const uint64_t total =
        adapter.dedicatedVideoMemory + adapter.dedicatedSystemMemory + adapter.sharedSystemMemory;
    char text[kGpuTextLimit + 1];
    // The precision stops the copy at the end of the description array even if it holds no
    // terminator. With 8 GiB dedicated and 4 GiB shared memory the text ends in "12288MB (8192MB
    // dedicated)".
    std::snprintf(text, sizeof text, "%.*s %dMB (%dMB dedicated)", int(sizeof adapter.description),
                  adapter.description, MegabytesOf(total), MegabytesOf(adapter.dedicatedVideoMemory));
    out = text;
    return true;
}

String Platform_PC::GetOsString() {
    String text;
    return GetOsDisplayString(text) ? text : String();
}

String Platform_PC::GetCpuString() {
    String text;
    return ReadCpuName(text) ? text : String();
}

String Platform_PC::GetGpuString() {
    String text;
    return ReadGpuInfo(text) ? text : String();
}

// System information on fixture files: the operating-system text with its
// kernel release and bitness, the processor name, the graphics text from the
// render layer's adapter with its megabyte rule, and the processor count the
// platform gives the scheduler.
#include "gameengine/core/jobs/systeminfo.h"
#include "app/apptest.h"
#include "gameengine/app/shell/platform/hostfiles.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "platform/gpu/types.h"

namespace systeminfo_test {
namespace {

// Builds a small tree of system files in a temporary folder and points HostFiles at it, so the
// platform's texts come from known input and not from the machine. Tests write the files they need
// and then ask Platform_PC; the graphics test puts a function into the engine services instead.
// Both settings are shared by the whole process, so the destructor undoes them.
class SystemInformation : public ::testing::Test {
protected:
    SystemInformation() { HostFiles::SetRoot(root.Path()); }
    ~SystemInformation() override {
        HostFiles::SetRoot(std::string());
        GetEngineServices().mpGetAdapterDesc = nullptr;
    }
    // Each value ends with a newline, as in the real proc files, so the reader has to strip it.
    // The ostype entry supplies the name when there is no release file.
    void Kernel(const char* release, const char* arch) {
        root.Write("proc/sys/kernel/osrelease", std::string(release) + "\n");
        root.Write("proc/sys/kernel/arch", std::string(arch) + "\n");
        root.Write("proc/sys/kernel/ostype", "Linux\n");
    }

    apptest::ScopedUserFolders folders;
    restest::TempFolder root;
    Platform_PC platform;
};

TEST_F(SystemInformation, TheOperatingSystemTextNamesDistributionKernelAndBitness) {
    root.Write("etc/os-release",
               "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    // An unknown machine name such as m68k gets no suffix at all, not a guessed one.
    const struct {
        const char* arch;
        const char* bitness;
    } rows[] = {{"x86_64", ", 64-bit"}, {"aarch64", ", 64-bit"}, {"i686", ", 32-bit"},
                {"armv7l", ", 32-bit"}, {"riscv64", ", 64-bit"}, {"m68k", ""}};
    for (const auto& row : rows) {
        // The files change for each row and the answer follows, so GetOsString must read them on
        // each call and not keep an earlier text.
        Kernel("6.1.0-18-amd64", row.arch);
        EXPECT_EQ(
            platform.GetOsString(),
            String(
                (std::string("Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64)") + row.bitness).c_str()))
            << row.arch;
    }
}

TEST_F(SystemInformation, TheNameComesFromTheFirstReleaseFileOrTheKernel) {
    Kernel("5.10.0", "x86_64");
    // Only the second place has a file at this point. Its single quotes are removed while the
    // double quotes inside them stay.
    root.Write("usr/lib/os-release", "PRETTY_NAME='Quoted \"Distro\"'\n");
    EXPECT_EQ(platform.GetOsString(), String("Quoted \"Distro\" (build 5.10.0), 64-bit"));
    // The file in etc now wins over the one in usr/lib, and its escaped quotes lose their
    // backslashes.
    root.Write("etc/os-release", "PRETTY_NAME=\"Escaped \\\"One\\\"\"\n");
    EXPECT_EQ(platform.GetOsString(), String("Escaped \"One\" (build 5.10.0), 64-bit"));
    std::filesystem::remove(root.File("etc/os-release"));
    std::filesystem::remove(root.File("usr/lib/os-release"));
    EXPECT_EQ(platform.GetOsString(), String("Linux (build 5.10.0), 64-bit"));
    // The limit applies to the whole text, so 300 letters leave no room for the build and the
    // bitness.
    root.Write("etc/os-release", "PRETTY_NAME=\"" + std::string(300, 'n') + "\"\n");
    EXPECT_EQ(platform.GetOsString(), String(std::string(256, 'n').c_str())) << "cut to 256 characters";

    HostFiles::SetRoot(root.Path() + "/nothing");
    EXPECT_EQ(platform.GetOsString(), String()) << "nothing known, nothing said";
}

TEST_F(SystemInformation, TheProcessorIsTheFirstModelName) {
    // The blanks after the name are dropped, and the second processor's "other" must not replace
    // the first name.
    root.Write(
        "proc/cpuinfo",
        "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor  \n"
        "\nprocessor\t: 1\nmodel name\t: other\n");
    EXPECT_EQ(platform.GetCpuString(), String("AMD Ryzen 7 5800X 8-Core Processor"));
    // ReadCpuName leaves its out value alone when there is no model name, while GetCpuString turns
    // the same failure into an empty text.
    String out = "kept";
    root.Write("proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\n");
    EXPECT_FALSE(Platform_PC::ReadCpuName(out));
    EXPECT_EQ(out, String("kept"));
    EXPECT_EQ(platform.GetCpuString(), String());
}

// Kept at file level because the function put into the services is a lambda without captures; the
// rows below change it between calls.
gpu::AdapterDesc gAdapter;

TEST_F(SystemInformation, TheGraphicsTextNeedsTheRenderLayersAdapter) {
    EXPECT_EQ(platform.GetGpuString(), String()) << "no adapter without a render device";
    String out = "kept";
    EXPECT_FALSE(Platform_PC::ReadGpuInfo(out));
    EXPECT_EQ(out, String("kept"));

    GetEngineServices().mpGetAdapterDesc = [](gpu::AdapterDesc* out) {
        *out = gAdapter;
        return true;
    };
    std::snprintf(gAdapter.description, sizeof gAdapter.description, "%s",
                  "llvmpipe (LLVM 15.0.6, 256 bits)");
    // The first number is the sum of both memories and the second the dedicated part, in whole
    // megabytes rounded down. Two times 8589934592 bytes give 16384MB with 8192MB dedicated, and
    // 1048575 bytes are one short of a megabyte and give 0.
    const struct {
        uint64_t dedicated, shared;
        const char* text;
    } rows[] = {
        {0, 2147483648ull, "llvmpipe (LLVM 15.0.6, 256 bits) 2048MB (0MB dedicated)"},
        {1048575, 0, "llvmpipe (LLVM 15.0.6, 256 bits) 0MB (0MB dedicated)"},
        {8589934592ull, 8589934592ull, "llvmpipe (LLVM 15.0.6, 256 bits) 16384MB (8192MB dedicated)"},
    };
    for (const auto& row : rows) {
        gAdapter.dedicatedVideoMemory = row.dedicated;
        gAdapter.sharedSystemMemory = row.shared;
        EXPECT_EQ(platform.GetGpuString(), String(row.text));
    }
    EXPECT_EQ(Platform_PC::MegabytesOf(2147483648ull), 2048);
    EXPECT_EQ(Platform_PC::MegabytesOf(0), 0);
    // The largest 64-bit count is about 17.6 million million megabytes, far more than the result
    // can hold, so it stops at the maximum and doesn't wrap.
    EXPECT_EQ(Platform_PC::MegabytesOf(~0ull), INT32_MAX);
}

TEST_F(SystemInformation, TheSchedulerCountsProcessorsThroughThePlatform) {
    PlatformSystemInfo info;
    // The override is only carried along: the count filled in by Get is still the platform's own.
    info.mProcessorCountOverride = 3;
    SystemInfo::Get(&info);
    EXPECT_EQ(info.mProcessorCount, Platform_PC::GetProcessorCount());
    EXPECT_EQ(info.mProcessorCountOverride, 3) << "the caller's fields stay";
    PlatformInfoRecord record;
    platform.GetSystemInfo(record);
    EXPECT_EQ(record.processorCount, info.mProcessorCount);
}

}  // namespace
}  // namespace systeminfo_test

// The machine identifier over a fixture root: the CRC-64 of its sources in
// their order, sources that are missing skipped, "0" with none, and the same
// text on every call.
#include <sys/statvfs.h>

#include "app/apptest.h"
#include "gameengine/app/shell/platform/hostfiles.h"
#include "gameengine/app/shell/platform/platformpc.h"

namespace machineid_test {
namespace {

// CRC-64/ECMA-182 bit by bit, most significant bit first, from `crc`.
uint64_t Crc64(uint64_t crc, const std::string& bytes) {
    for (unsigned char byte : bytes) {
        crc ^= uint64_t(byte) << 56;
        // Each pass shifts out the top bit and, if it was set, folds in the polynomial. From crc
        // 0, the byte 0x01 reaches the top bit after seven shifts, and the eighth leaves exactly
        // 0x42F0E1EBA9EA3693.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (uint64_t(1) << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    // With no final inversion, the result can be passed back in as `crc` to continue over the next
    // source. Empty input returns `crc` unchanged.
    return crc;
}

// The serial queries deliver UTF-16LE: ASCII gets a zero byte after each.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The low 32 bits of the file system id, lowest byte first: 0x12345678 becomes 78 56 34 12. If
// statvfs fails the result is empty and adds nothing to the CRC.
std::string VolumeBytes(const std::string& root) {
    struct statvfs volume;
    if (statvfs(root.c_str(), &volume) != 0) return std::string();
    const uint32_t id = uint32_t(volume.f_fsid);
    return {char(id & 0xFF), char((id >> 8) & 0xFF), char((id >> 16) & 0xFF), char(id >> 24)};
}

class MachineIdentifier : public ::testing::Test {
protected:
    // The root is static state shared by the whole process, so it is put back before another test
    // runs.
    ~MachineIdentifier() override { HostFiles::SetRoot(std::string()); }
    String IdentifierOf(const std::string& root) {
        HostFiles::SetRoot(root);
        return platform.GetMachineID();
    }
    static String Decimal(uint64_t h) { return String(static_cast<unsigned long long>(h)); }

    apptest::ScopedUserFolders folders;
    restest::TempFolder root;
    Platform_PC platform;
};

TEST_F(MachineIdentifier, IsTheCrcOfTheSerialsTheMachineIdAndTheVolumeInThatOrder) {
    root.Write("sys/class/dmi/id/board_serial", "BSN-1234\n");
    root.Write("sys/class/dmi/id/product_serial", "PS-98\n");
    root.Write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    root.Write("var/lib/dbus/machine-id", "not read while /etc has one\n");
    // The expected value leaves out the newline that ends each file. The serials are widened to
    // UTF-16LE, but the machine id goes in as plain bytes.
    uint64_t h = Crc64(0, Utf16("BSN-1234"));
    h = Crc64(h, Utf16("PS-98"));
    h = Crc64(h, "3d1219c7c4c5404aaa1f6d2a48adfda4");
    h = Crc64(h, VolumeBytes(root.Path()));
    const String expected = Decimal(h);
    EXPECT_EQ(IdentifierOf(root.Path()), expected);
    EXPECT_EQ(IdentifierOf(root.Path()), expected) << "the same text on every call";
    EXPECT_EQ(IdentifierOf(root.Path() + "/"), expected) << "a root with its final slash";
}

TEST_F(MachineIdentifier, MissingSourcesAreSkippedAndNoneGivesZero) {
    root.Write("var/lib/dbus/machine-id", "abc\n");
    const uint64_t onlyId = Crc64(Crc64(0, "abc"), VolumeBytes(root.Path()));
    EXPECT_EQ(IdentifierOf(root.Path()), Decimal(onlyId)) << "no serials, the machine id from D-Bus's copy";

    root.Write("sys/class/dmi/id/product_serial", "Ü\n");
    // The length is given because a plain literal would end at the zero byte. Utf16() does not fit
    // here: it widens byte by byte, while this letter must become the single unit 0x00DC.
    const uint64_t wide = Crc64(Crc64(Crc64(0, std::string("\xDC\0", 2)), "abc"), VolumeBytes(root.Path()));
    EXPECT_EQ(IdentifierOf(root.Path()), Decimal(wide)) << "a serial as UTF-16LE";

    // Under a folder that does not exist the volume query fails too, so no source is left.
    EXPECT_EQ(IdentifierOf(root.Path() + "/missing"), String("0"));
}

// The value depends on the host, so just its form and its stability can be checked.
TEST_F(MachineIdentifier, TheRealMachineGivesOneNumber) {
    const String first = IdentifierOf(std::string());
    EXPECT_NE(first, String("0"));
    EXPECT_EQ(first.find_first_not_of("0123456789"), String::npos) << first.c_str();
    EXPECT_EQ(IdentifierOf(std::string()), first);
}

}  // namespace
}  // namespace machineid_test

// The machine identifier: a CRC-64 over the board and product serials, the
// machine id and the root file system's id, as decimal text. The sources are
// read, hashed and wiped; only the number leaves.
#include <string.h>
#include <sys/statvfs.h>

#include <string>

#include "gameengine/app/shell/platform/hostfiles.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/core/text/symbol.h"

namespace {

// UTF-8 to UTF-16LE bytes, as the serial queries deliver them; a byte that
// starts no valid sequence becomes U+FFFD.
std::string Utf16LittleEndian(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    auto unit = [&out](uint32_t u) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    };
    while (p < end) {
        uint32_t point = 0xFFFD;
        size_t length = 1;
        const unsigned char c = *p;
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 4;
        if (extra == 0) {
            point = c;
        } else if (extra < 4 && size_t(end - p) > extra) {
            uint32_t value = c & (0x3F >> extra);
            bool ok = true;
            for (size_t i = 1; i <= extra && ok; ++i) {
                ok = (p[i] & 0xC0) == 0x80;
                value = (value << 6) | (p[i] & 0x3F);
            }
            static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
            if (ok && value >= kMinimum[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                point = value;
                length = extra + 1;
            }
        }
        if (point >= 0x10000) {
            unit(0xD800 + ((point - 0x10000) >> 10));
            unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            unit(point);
        }
        p += length;
    }
    return out;
}

void Wipe(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

uint64_t Extend(uint64_t h, std::string& bytes) {
    h = ComputeCRC64(h, bytes.data(), uint32_t(bytes.size()));
    Wipe(bytes);
    return h;
}

}  // namespace

// Computed anew on every call; nothing is kept, logged or stored.
String Platform_PC::GetMachineID() {
    uint64_t h = 0;
    std::string text;
    for (const char* serial : {"/sys/class/dmi/id/board_serial", "/sys/class/dmi/id/product_serial"}) {
        if (!HostFiles::ReadText(serial, &text)) continue;
        std::string wide = Utf16LittleEndian(text);
        Wipe(text);
        h = Extend(h, wide);
    }
    if (HostFiles::ReadText("/etc/machine-id", &text) ||
        HostFiles::ReadText("/var/lib/dbus/machine-id", &text))
        h = Extend(h, text);
    struct statvfs volume;
    if (statvfs(HostFiles::Path("/").c_str(), &volume) == 0) {
        const uint32_t serial = uint32_t(volume.f_fsid);
        std::string bytes = {char(serial & 0xFF), char((serial >> 8) & 0xFF), char((serial >> 16) & 0xFF),
                             char(serial >> 24)};
        h = Extend(h, bytes);
    }
    return String(static_cast<unsigned long long>(h));
}

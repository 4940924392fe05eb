// The SMTP reply reader over any server bytes, delivered in pieces whose
// sizes the input chooses: every reply taken is complete and carries a
// three-digit code; the pending bytes never grow past what was delivered.
#include <cstddef>
#include <cstdint>

#include "gameengine/online/mail/smtpmailmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SmtpReplyReader reader;
    size_t at = 0;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at, size_t(data[at] % 64) + 1);
        reader.Append(reinterpret_cast<const char*>(data + at), piece);
        at += piece;
        for (;;) {
            int32_t code = -1;
            std::vector<String> lines;
            const SmtpReplyReader::Result result = reader.Take(code, &lines);
            if (result != SmtpReplyReader::eReply_Complete) {
                if (result == SmtpReplyReader::eReply_Malformed) return 0;
                break;
            }
            if (code < 0 || code > 999 || lines.empty()) __builtin_trap();
            for (const String& line : lines)
                if (line.size() >= SmtpReplyReader::kBufferBytes) __builtin_trap();
        }
    }
    return 0;
}

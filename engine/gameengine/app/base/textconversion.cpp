// Text conversion over iconv: UTF-16 in native byte order, UTF-8 and the
// locale's character set.
#include "gameengine/app/base/textconversion.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"

namespace {

// Converts text in two passes over iconv: the first measures the output, the second writes it into
// storage of exactly that size. Both passes go through Convert, which opens and closes its own
// descriptor, so no conversion state carries over between calls. Failures show up as an empty
// result: a null wide pointer or an empty String. System-charset text reaches UTF-8 by way of
// UTF-16, and the one state shared by all calls is the cached charset name.
constexpr const char* kWide = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";

// The character set of the user's locale, read without touching the
// process's own locale (which stays "C").
const char* SystemCharset() {
    // Resolved once, on the first call; later changes to the locale environment are not seen.
    // UTF-8 stands when the locale cannot be opened or its name does not fit.
    static const char* charset = [] {
        static char name[64] = "UTF-8";
        if (locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
            const char* set = nl_langinfo_l(CODESET, user);
            // Copied because the string belongs to `user` and may not outlive freelocale.
            if (set && *set && std::strlen(set) < sizeof name) std::strcpy(name, set);
            freelocale(user);
        }
        return name;
    }();
    return charset;
}

const char* CharsetOf(TextCodePage codePage) {
    return codePage == eCodePage_UTF8 ? "UTF-8" : SystemCharset();
}

// Converts all of `in`; the bytes written, or -1 when the text does not
// convert or `out` is too small. A null `out` only measures.
int64_t Convert(const char* to, const char* from, const char* in, size_t inBytes, char* out,
                size_t outBytes) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    char* src = const_cast<char*>(in);
    size_t left = inBytes;
    int64_t written = 0;
    char scratch[256];
    bool ok = true;
    while (left > 0) {
        char* dst = out ? out + written : scratch;
        size_t room = out ? outBytes - size_t(written) : sizeof scratch;
        char* start = dst;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        written += dst - start;
        if (r != size_t(-1)) continue;
        // While measuring, a full scratch only means another round: 300 ASCII characters to UTF-16
        // take 600 bytes, counted as 256 + 256 + 88. With a real `out` the same error is a
        // failure.
        if (errno == E2BIG && !out) continue;
        ok = false;
        break;
    }
    if (ok) {  // a stateful target's closing sequence
        char* dst = out ? out + written : scratch;
        size_t room = out ? outBytes - size_t(written) : sizeof scratch;
        char* start = dst;
        if (iconv(cd, nullptr, nullptr, &dst, &room) == size_t(-1)) ok = false;
        written += dst - start;
    }
    iconv_close(cd);
    return ok ? written : -1;
}

size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

WideStringBuffer::WideStringBuffer(const String& text, TextCodePage codePage) {
    const char* from = CharsetOf(codePage);
    const int64_t bytes = Convert(kWide, from, text.data(), text.size(), nullptr, 0);
    // An odd byte count cannot be whole UTF-16 units, and the length with its terminator must fit
    // int32_t.
    if (bytes < 0 || bytes % 2 || bytes / 2 + 1 > INT32_MAX) return;
    // 259 units make length 260 and stay inline; 260 units make 261 and go to the heap. Empty text
    // gives length 1, a lone terminator, not null.
    const int32_t length = int32_t(bytes / 2) + 1;
    char16_t* target =
        length <= kInlineLength
            ? mInline
            : static_cast<char16_t*>(Memory::Alloc(size_t(length) * sizeof(char16_t), alignof(char16_t)));
    if (!target) return;
    const int64_t done =
        Convert(kWide, from, text.data(), text.size(), reinterpret_cast<char*>(target), size_t(bytes));
    if (done != bytes) {
        if (target != mInline) Memory::Free(target);
        return;
    }
    target[length - 1] = 0;
    // Set only after both passes agree, so a non-null mpText is always complete and terminated.
    mpText = target;
    mLength = length;
}

WideStringBuffer::~WideStringBuffer() {
    // Only a heap block is freed; mInline is part of the object.
    if (mpText && mpText != mInline) Memory::Free(mpText);
    mpText = nullptr;
    mLength = 0;
}

String StringFromWide(const char16_t* text, bool systemCodePage) {
    if (!text) return String();
    const size_t inBytes = WideLength(text) * sizeof(char16_t);
    if (inBytes == 0) return String();
    const char* to = systemCodePage ? SystemCharset() : "UTF-8";
    const char* in = reinterpret_cast<const char*>(text);
    const int64_t bytes = Convert(to, kWide, in, inBytes, nullptr, 0);
    // Room is measured without a terminator, so the String is built from an explicit byte count.
    if (bytes <= 0 || bytes > INT32_MAX) return String();
    TempBuffer buffer;
    char* out = static_cast<char*>(buffer.Allocate(int32_t(bytes), 1));
    if (!out || Convert(to, kWide, in, inBytes, out, size_t(bytes)) != bytes) return String();
    return String(out, size_t(bytes));
}

String StringFromAnsi(const char* text) {
    if (!text) return String();
    WideStringBuffer wide{String(text), eCodePage_System};
    return wide.Get() ? StringFromWide(wide.Get(), false) : String();
}

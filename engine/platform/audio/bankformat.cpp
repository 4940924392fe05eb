// Audio layer: the bank reader: every count, index and offset is checked before it is used.
#include "platform/audio/bankformat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/audio/decoder.h"
#include "platform/audio/log.h"

namespace audio::detail {

// Turns a bank file's bytes into the flat arrays of BankData, stopping at the first failure it
// reports. ParseBank first locates the sections, then reads strings and sounds ahead of the rest,
// because buses, events and table entries hold indexes into them. Values come through a Reader
// whose failure flag stays set, and refusals go through Failure, which stores and logs the reason.
// Strings and audio stay in the input buffer, so that buffer must outlive the result, and a failed
// parse can leave the output partly filled. The id helpers work on their own, from path text or
// written ids.
bool operator==(const BankGuid& a, const BankGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, 8) == 0;
}

bool IsZero(const BankGuid& g) { return g == BankGuid{}; }

BankGuid GuidFromPath(const char* path) {
    // Two separate 64-bit passes run over the same path from different start values. Changing a
    // constant here changes the id of every path, so ids already stored in banks would no longer
    // match.
    uint64_t h[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    for (int k = 0; k < 2; ++k) {
        for (const char* c = path; *c; ++c) {
            // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which
            // would give the same path different ids on different platforms.
            h[k] ^= uint8_t(*c);
            h[k] *= 0x100000001b3ull;
        }
        h[k] ^= uint64_t(k + 1);
        h[k] *= 0x100000001b3ull;
    }
    BankGuid g;
    // The first hash fills the three integers from its low end up: 0x1122334455667788 gives data1
    // 0x55667788, data2 0x3344 and data3 0x1122. The second fills data4, lowest byte first.
    g.data1 = uint32_t(h[0]);
    g.data2 = uint16_t(h[0] >> 32);
    g.data3 = uint16_t(h[0] >> 48);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = uint8_t(h[1] >> (8 * i));
    return g;
}

bool ParseGuidText(const char* text, BankGuid* g) {
    if (!text) return false;
    unsigned a, b, c, d[8];
    char tail;
    // Eleven conversions are the three leading groups and eight byte pairs. The final %c matches
    // only when something follows the closing brace, which makes the result 12 and refuses the
    // text. The output is written only after this test, so a refused text leaves it unchanged.
    if (std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                    &d[4], &d[5], &d[6], &d[7], &tail) != 11)
        return false;
    g->data1 = a;
    g->data2 = uint16_t(b);
    g->data3 = uint16_t(c);
    for (int i = 0; i < 8; ++i)
        g->data4[i] = uint8_t(d[i]);
    return true;
}

namespace {

// Bounded little-endian reads over one section; a read past the end marks the reader failed.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return size_t(end_ - p_); }
    const uint8_t* here() const { return p_; }

    uint32_t u32() {
        if (!need(4)) return 0;
        // Building the value from single bytes works at any alignment and on any host byte order:
        // 01 02 00 00 gives 0x0201, which is 513.
        uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        p_ += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    uint16_t u16() {
        if (!need(2)) return 0;
        uint16_t v = uint16_t(p_[0] | p_[1] << 8);
        p_ += 2;
        return v;
    }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        // NaN and infinity fail the reader here, so range comparisons on floats read this way need
        // no NaN case of their own.
        if (!std::isfinite(f)) ok_ = false;
        return f;
    }
    BankGuid guid() {
        BankGuid g{};
        g.data1 = u32();
        g.data2 = u16();
        g.data3 = u16();
        if (need(8)) {
            std::memcpy(g.data4, p_, 8);
            p_ += 8;
        }
        return g;
    }
    bool skip(size_t n) {
        if (!need(n)) return false;
        p_ += n;
        return true;
    }
    // A count of records of at least `minBytes` each must fit in what remains.
    uint32_t count(size_t minBytes) {
        const uint32_t n = u32();
        // Dividing avoids the overflow that n * minBytes could cause. With 50 bytes left and
        // records of 20, at most 2 fit, so a count of 3 fails. A failed count returns 0, so the
        // caller's loop does not run and a later ok() test has to report it.
        if (ok_ && minBytes && n > remaining() / minBytes) ok_ = false;
        return ok_ ? n : 0;
    }

private:
    // Once ok_ is false it stays false: later integer reads return 0 and the position stops
    // moving. Callers can therefore read a whole record and test ok() once, before using any of
    // its values.
    bool need(size_t n) {
        if (!ok_ || remaining() < n) ok_ = false;
        return ok_;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

struct Failure {
    char* text;
    size_t length;
    // Returns the error code so that a check can report and leave in one statement. The message is
    // cut to 255 characters, then again to the caller's buffer, which may be null or of length
    // zero. The format attribute counts the hidden this as argument 1.
    Result fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // The finished line goes through "%s" because it can contain text from the bank, where a
        // percent sign must not act as a format.
        if (text && length) std::snprintf(text, length, "%s", line);
        Log("bank refused: %s", line);
        return kErrBankCorrupt;
    }
};

constexpr size_t kGuidBytes = 16;
// The smallest event is 92 bytes: two ids, eleven 4-byte fields and the four list counts. A new
// field in the event record must be added here too.
constexpr size_t kEventMinBytes = kGuidBytes * 2 + 4 * 15;

}  // namespace

Result ParseBank(const uint8_t* data, size_t size, BankData* out, char* error, size_t errorLength) {
    Failure f{error, errorLength};
    if (!data || size < 16 || std::memcmp(data, "QVBK", 4) != 0) return f.fail("not a bank file");
    Reader header(data + 4, size - 4);
    const uint32_t version = header.u32();
    const uint32_t sections = header.u32();
    // The fourth header word is read without a check, only to move the reader on to the section
    // table.
    header.u32();
    if (version != kBankVersion) return f.fail("format version %u, expected %u", version, kBankVersion);
    // Each table entry takes 12 bytes. Checking the whole table here is what lets the loop below
    // copy tags and read entries without testing the header reader again.
    if (sections < 1 || sections > 16 || sections > header.remaining() / 12)
        return f.fail("bad section count %u", sections);

    struct Section {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    Section bank, strs, buss, evnt, tabl, sndc;
    for (uint32_t i = 0; i < sections; ++i) {
        // The fifth byte stays zero and ends the tag for strcmp and for the messages.
        char tag[5] = {};
        std::memcpy(tag, header.here(), 4);
        header.skip(4);
        const uint32_t offset = header.u32();
        const uint32_t length = header.u32();
        // Testing the offset first keeps size - offset from wrapping, and no sum is formed that
        // could overflow. In a file of 100 bytes, offset 90 with length 20 is refused because only
        // 10 remain.
        if (offset > size || length > size - offset)
            return f.fail("section \"%s\" lies outside the file", tag);
        Section* s = std::strcmp(tag, "BANK") == 0   ? &bank
                     : std::strcmp(tag, "STRS") == 0 ? &strs
                     : std::strcmp(tag, "BUSS") == 0 ? &buss
                     : std::strcmp(tag, "EVNT") == 0 ? &evnt
                     : std::strcmp(tag, "TABL") == 0 ? &tabl
                     : std::strcmp(tag, "SNDC") == 0 ? &sndc
                                                     : nullptr;
        if (!s) return f.fail("unknown section \"%s\"", tag);
        // A non-null data pointer marks a section as present, both for this duplicate test and for
        // the optional sections below.
        if (s->data) return f.fail("section \"%s\" appears twice", tag);
        s->data = data + offset;
        s->size = length;
    }
    if (!bank.data || !strs.data) return f.fail("the BANK or STRS section is missing");

    {
        Reader r(strs.data, strs.size);
        // Even an empty string takes 5 bytes: its length and the closing zero.
        const uint32_t n = r.count(5);
        if (!out->strings.reserve(n)) return kErrMemory;
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            const uint32_t len = r.u32();
            // The comparison is >= because the closing zero needs a byte too: a length of 4 needs
            // 5 bytes left. It must come before the lookup at here()[len].
            if (!r.ok() || len >= r.remaining() || r.here()[len] != 0)
                return f.fail("string %u is cut short", i);
            const char* text = reinterpret_cast<const char*>(r.here());
            // An inner zero would make the C string shorter than its stored length, so code using
            // one would disagree with code using the other.
            if (std::memchr(text, 0, len)) return f.fail("string %u holds a zero byte", i);
            out->strings.push(BankString{text, len});
            r.skip(len + 1);
        }
        if (!r.ok()) return f.fail("the string table is cut short");
    }
    const uint32_t stringCount = uint32_t(out->strings.size());
    const auto validString = [&](uint32_t index) { return index < stringCount; };

    // Sounds are parsed before events and tables, which are checked against their number. Without
    // this section the number is 0, so only programmer instruments, with sound -1, can pass.
    if (sndc.data) {
        if (ParseContainer(sndc.data, sndc.size, &out->sounds) != kOk)
            return f.fail("the sound container is damaged");
        out->container = sndc.data;
        out->containerSize = uint32_t(sndc.size);
    }
    const uint32_t soundCount = uint32_t(out->sounds.size());

    {
        Reader r(bank.data, bank.size);
        out->id = r.guid();
        out->name = r.u32();
        if (!r.ok() || !validString(out->name)) return f.fail("the BANK section is damaged");
    }
    if (buss.data) {
        Reader r(buss.data, buss.size);
        const uint32_t n = r.count(kGuidBytes * 2 + 8);
        if (!out->buses.reserve(n)) return kErrMemory;
        for (uint32_t i = 0; i < n; ++i) {
            BankBus b;
            // Both ids are stored as read; the parent is not looked up in the bus list here.
            b.id = r.guid();
            b.path = r.u32();
            b.parent = r.guid();
            b.volumeDb = r.f32();
            if (!r.ok() || !validString(b.path)) return f.fail("bus %u is damaged", i);
            if (std::strncmp(out->strings[b.path].text, "bus:/", 5) != 0)
                return f.fail("bus %u has no \"bus:/\" path", i);
            out->buses.push(b);
        }
        if (!r.ok()) return f.fail("the BUSS section is cut short");
    }
    if (evnt.data) {
        Reader r(evnt.data, evnt.size);
        const uint32_t n = r.count(kEventMinBytes);
        if (!out->events.reserve(n)) return kErrMemory;
        for (uint32_t i = 0; i < n; ++i) {
            BankEvent e{};
            e.id = r.guid();
            e.path = r.u32();
            e.flags = r.u32();
            e.bus = r.guid();
            e.volumeDb = r.f32();
            e.minDistance = r.f32();
            e.maxDistance = r.f32();
            e.lengthMs = r.u32();
            e.loopStartMs = r.i32();
            e.loopEndMs = r.i32();
            e.loopParameter = r.i32();
            e.loopBound = r.f32();
            e.sustainMs = r.i32();
            // One test covers all the reads above, and it must precede the path lookup below,
            // since a failed read yields index 0.
            if (!r.ok() || !validString(e.path)) return f.fail("event %u is damaged", i);
            const char* path = out->strings[e.path].text;
            const bool snapshot = e.flags & kEventFlagSnapshot;
            // The snapshot flag and the path prefix must agree; 10 and 7 are the lengths of the
            // two prefixes.
            if (std::strncmp(path, snapshot ? "snapshot:/" : "event:/", snapshot ? 10 : 7) != 0)
                return f.fail("event %u has the path \"%s\"", i, path);
            if (e.minDistance < 0 || e.maxDistance < e.minDistance)
                return f.fail("event %u has bad distances", i);
            // A loop from 500 to 500 is refused. With a start of -1 there is no region and the end
            // is not examined.
            if (e.loopStartMs >= 0 && e.loopEndMs <= e.loopStartMs)
                return f.fail("event %u has an empty loop region", i);
            if (e.loopStartMs < -1 || e.sustainMs < -1)
                return f.fail("event %u has a bad loop or sustain point", i);

            // All events share one parameter array, and each keeps its first index and count. If
            // event 0 has 2 parameters and event 1 has 3, event 1 gets first 2 and count 3,
            // covering indexes 2 to 4. Properties, instruments and offsets work the same way.
            e.firstParameter = uint32_t(out->parameters.size());
            e.parameterCount = r.count(20);
            for (uint32_t k = 0; k < e.parameterCount; ++k) {
                BankParameter p;
                p.name = r.u32();
                p.type = r.u32();
                p.minimum = r.f32();
                p.maximum = r.f32();
                p.defaultValue = r.f32();
                if (!r.ok() || !validString(p.name) || p.maximum < p.minimum)
                    return f.fail("event %u: parameter %u is damaged", i, k);
                // The total over all events is not known in advance, so nothing was reserved and
                // each push can run out of memory.
                if (!out->parameters.push(p)) return kErrMemory;
            }
            // This has to wait until the parameter count is read. Index 0 is refused for an event
            // without parameters, while -1 passes.
            if (e.loopParameter < -1 || e.loopParameter >= int32_t(e.parameterCount))
                return f.fail("event %u: the loop parameter is out of range", i);
            e.firstProperty = uint32_t(out->properties.size());
            e.propertyCount = r.count(12);
            for (uint32_t k = 0; k < e.propertyCount; ++k) {
                BankProperty p;
                p.name = r.u32();
                p.type = r.u32();
                p.value = r.u32();
                if (!r.ok() || !validString(p.name) || p.type > 3 || (p.type == 3 && !validString(p.value)))
                    return f.fail("event %u: property %u is damaged", i, k);
                // The value was read as raw bits because its meaning depends on the type, so the
                // finite test that f32() makes is repeated here for floats.
                if (p.type == 2) {
                    float v;
                    std::memcpy(&v, &p.value, 4);
                    if (!std::isfinite(v)) return f.fail("event %u: property %u is not a number", i, k);
                }
                if (!out->properties.push(p)) return kErrMemory;
            }
            e.firstInstrument = uint32_t(out->instruments.size());
            e.instrumentCount = r.count(20);
            for (uint32_t k = 0; k < e.instrumentCount; ++k) {
                BankInstrument in;
                in.startMs = r.u32();
                in.sound = r.i32();
                in.name = r.u32();
                in.volumeDb = r.f32();
                in.lengthMs = r.u32();
                // The sign is tested before the cast, since -1 as unsigned would look like a huge
                // index. The name must be a valid string index even when a sound is given.
                if (!r.ok() || !validString(in.name) || in.sound < -1 ||
                    (in.sound >= 0 && uint32_t(in.sound) >= soundCount))
                    return f.fail("event %u: instrument %u is damaged", i, k);
                if (!out->instruments.push(in)) return kErrMemory;
            }
            e.firstOffset = uint32_t(out->offsets.size());
            e.offsetCount = r.count(kGuidBytes + 4);
            for (uint32_t k = 0; k < e.offsetCount; ++k) {
                BankBusOffset o;
                o.bus = r.guid();
                o.offsetDb = r.f32();
                if (!r.ok()) return f.fail("event %u: bus offset %u is damaged", i, k);
                if (!out->offsets.push(o)) return kErrMemory;
            }
            // Catches an offset count that failed: it came back as 0, so the loop above never ran.
            // The event is added only after this, with its four ranges complete.
            if (!r.ok()) return f.fail("event %u is cut short", i);
            out->events.push(e);
        }
    }
    if (tabl.data) {
        Reader r(tabl.data, tabl.size);
        const uint32_t n = r.count(8);
        if (!out->table.reserve(n)) return kErrMemory;
        for (uint32_t i = 0; i < n; ++i) {
            BankTableEntry t;
            t.key = r.u32();
            t.sound = r.i32();
            // Unlike an instrument, a table entry must name a real sound, so -1 is refused.
            if (!r.ok() || !validString(t.key) || t.sound < 0 || uint32_t(t.sound) >= soundCount)
                return f.fail("audio table entry %u is damaged", i);
            out->table.push(t);
        }
    }
    return kOk;
}

}  // namespace audio::detail

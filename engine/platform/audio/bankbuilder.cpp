// Audio layer: the bank builder, from a description or its JSON text.
#include "platform/audio/bankbuilder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/audio/bankformat.h"
#include "platform/audio/decoder.h"

namespace audio::bank {

namespace {

using detail::BankGuid;

// Builds a byte buffer in little-endian order whatever the host's order, since each value is taken
// apart by shifts: 0x00011002 is appended as 02 10 01 00. Build gives each section its own Writer,
// so that a section's size is known before the file's section table is written.
class Writer {
public:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // The cast keeps the two's complement bits, so the -1 that marks "none" in several fields is
    // stored as FF FF FF FF.
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    // The float's bits go through u32 and so get the same byte order as integers: 1.0f has the
    // bits 3F800000 and is stored as 00 00 80 3F.
    void f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    // The first three fields are numbers and are stored little-endian; data4 is a byte sequence
    // and keeps its order.
    void guid(const BankGuid& g) {
        u32(g.data1);
        u16(g.data2);
        u16(g.data3);
        for (uint8_t b : g.data4)
            bytes.push_back(b);
    }
    // Adds neither a length nor padding; where a reader needs the size, the caller writes it
    // separately.
    void raw(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(p[i]);
    }
    std::vector<uint8_t> bytes;
};

// String table of the bank. Sections store a string's index, and equal strings share one entry.
// The map finds an index, the list keeps the order of first use, and both must grow together.
class Strings {
public:
    uint32_t index(const std::string& s) {
        auto it = map_.find(s);
        if (it != map_.end()) return it->second;
        // Taken before the push, so the size is the position the new string is about to get; the
        // first string gets 0.
        const uint32_t i = uint32_t(list_.size());
        list_.push_back(s);
        map_[s] = i;
        return i;
    }
    // Writes the count, then for each string its length, its bytes and a closing zero that the
    // length does not count: "bus:/" takes 4 + 5 + 1 = 10 bytes. A string indexed after this call
    // would be missing from the file.
    void write(Writer& w) const {
        w.u32(uint32_t(list_.size()));
        for (const std::string& s : list_) {
            w.u32(uint32_t(s.size()));
            w.raw(s.data(), s.size());
            w.bytes.push_back(0);
        }
    }

private:
    std::map<std::string, uint32_t> map_;
    std::vector<std::string> list_;
};

// Gives an object its GUID: parsed from the id text when there is one, otherwise derived from the
// path. A malformed id is an error and does not fall back to the path.
bool IdOf(const std::string& id, const std::string& path, BankGuid* g, std::string* error) {
    if (id.empty()) {
        *g = detail::GuidFromPath(path.c_str());
        return true;
    }
    if (detail::ParseGuidText(id.c_str(), g)) return true;
    *error = "\"" + path + "\": the id \"" + id + "\" is not a GUID";
    return false;
}

// Length of an audio file in milliseconds; false when the layer cannot decode it.
bool AudioLengthMs(const std::vector<uint8_t>& file, uint32_t* ms) {
    using namespace detail;
    // The kind is judged from the file's bytes, so its name or extension plays no part.
    const FileKind kind = SniffKind(file.data(), file.size());
    if (kind == FileKind::kWav) {
        // The whole file is decoded just to count its frames. The product is 64-bit because frames
        // * 1000 passes 32 bits after about 89 seconds at 48 kHz; the division rounds down to
        // whole milliseconds.
        PcmData pcm;
        if (DecodeWav(file.data(), file.size(), &pcm, nullptr) != kOk) return false;
        *ms = uint32_t(uint64_t(pcm.frames) * 1000 / uint64_t(pcm.rate));
        // The decoded samples belong to the caller and come from the layer's pool, so they must go
        // back there once the length is known.
        PoolFree(pcm.samples);
        return true;
    }
    if (kind == FileKind::kOgg) {
        PcmData pcm;
        if (DecodeVorbis(file.data(), file.size(), &pcm) != kOk) return false;
        *ms = uint32_t(uint64_t(pcm.frames) * 1000 / uint64_t(pcm.rate));
        PoolFree(pcm.samples);
        return true;
    }
    return false;
}

}  // namespace

// Checks the description and writes each section into its own buffer, then joins them behind a
// section table. Audio comes first because events and tables refer to it by index and take lengths
// from it. *out is assigned only at the very end, so a failed build leaves it as it was.
bool Build(const Description& d, std::vector<uint8_t>* out, std::string* error) {
    std::string scratch;
    // From here on a message can be written through error without testing for null.
    if (!error) error = &scratch;
    Strings strings;
    Writer bankSection, buses, events, tables, sounds;

    BankGuid bankId;
    if (!IdOf(d.id, "bank:/" + d.name, &bankId, error)) return false;
    bankSection.guid(bankId);
    bankSection.u32(strings.index(d.name));

    // Maps a name to its position in d.audio. That position is what instruments and table entries
    // store, and audioMs and the sound section follow the same order, so no entry may be skipped
    // or reordered in one of them alone.
    std::map<std::string, int32_t> audioIndex;
    std::vector<uint32_t> audioMs;
    for (const Audio& a : d.audio) {
        uint32_t ms = 0;
        if (!AudioLengthMs(a.file, &ms)) {
            *error = "audio \"" + a.name + "\" is neither a WAV nor an Ogg Vorbis file the layer decodes";
            return false;
        }
        // Names are the only link from events and tables to audio, so a second entry of the same
        // name would make them ambiguous.
        if (audioIndex.count(a.name)) {
            *error = "audio \"" + a.name + "\" is listed twice";
            return false;
        }
        audioIndex[a.name] = int32_t(audioMs.size());
        audioMs.push_back(ms);
    }

    // A bank that defines buses lists the master bus with them, as the master bank's bus list is
    // where callers find all of them.
    std::vector<Bus> busList = d.buses;
    bool hasMaster = false;
    for (const Bus& b : busList)
        hasMaster |= b.path == "bus:/";
    // The master goes to the front at 0 dB. A bank that defines no buses keeps an empty list and
    // gets no master.
    if (!busList.empty() && !hasMaster) busList.insert(busList.begin(), Bus{"bus:/", "", "", 0});
    buses.u32(uint32_t(busList.size()));
    for (const Bus& b : busList) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (b.path.rfind("bus:/", 0) != 0) {
            *error = "bus \"" + b.path + "\" does not begin with \"bus:/\"";
            return false;
        }
        BankGuid id;
        if (!IdOf(b.id, b.path, &id, error)) return false;
        buses.guid(id);
        buses.u32(strings.index(b.path));
        // The master, and a bus with no parent named, store an empty GUID. A parent need not be in
        // this bank's own list.
        buses.guid(b.path == "bus:/" || b.parent.empty() ? BankGuid{}
                                                         : detail::GuidFromPath(b.parent.c_str()));
        buses.f32(b.volumeDb);
    }

    events.u32(uint32_t(d.events.size()));
    for (const Event& e : d.events) {
        // The path's prefix alone decides what is a snapshot, whichever list of the JSON text the
        // entry came from.
        const bool snapshot = e.path.rfind("snapshot:/", 0) == 0;
        if (!snapshot && e.path.rfind("event:/", 0) != 0) {
            *error = "event \"" + e.path + "\" begins with neither \"event:/\" nor \"snapshot:/\"";
            return false;
        }
        BankGuid id;
        if (!IdOf(e.id, e.path, &id, error)) return false;
        // A copy, because the description is const and a snapshot may gain a parameter below.
        // Everything after this must use params, not e.parameters, or the stored count and the
        // loop index would not fit the list.
        std::vector<Parameter> params = e.parameters;
        if (snapshot) {
            // Each snapshot ends up with an Intensity parameter. It is added before the loop
            // parameter is looked up, so a loop may name it too.
            bool has = false;
            for (const Parameter& p : params)
                has |= p.name == "Intensity";
            if (!has) params.push_back(Parameter{"Intensity", 0, 100, 100});
        }
        // Index into params, with -1 for no loop parameter. The search does not stop at a match,
        // so of two parameters with the same name the last one counts.
        int32_t loopParameter = -1;
        if (!e.loopParameter.empty()) {
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i].name == e.loopParameter) loopParameter = int32_t(i);
            if (loopParameter < 0) {
                *error = "event \"" + e.path + "\": the loop parameter \"" + e.loopParameter +
                         "\" is not one of its parameters";
                return false;
            }
        }
        // A negative start means there is no loop, and the end is then not checked. With a loop
        // the end must lie after the start: 500 to 500 is refused.
        if (e.loopStartMs >= 0 && e.loopEndMs <= e.loopStartMs) {
            *error = "event \"" + e.path + "\": the loop region is empty";
            return false;
        }
        // The derived length is the latest of the instrument ends, the loop end and the cue. An
        // instrument at 500 ms that lasts 2000 ms gives 2500; a loop end at 3000 raises that to
        // 3000, and a cue at 2800 changes nothing.
        uint32_t length = 0;
        for (const Instrument& in : e.instruments) {
            // The stated length counts only for an instrument without a sound; a named sound
            // brings its decoded length instead.
            uint32_t ms = in.lengthMs;
            if (!in.sound.empty()) {
                auto it = audioIndex.find(in.sound);
                if (it == audioIndex.end()) {
                    *error = "event \"" + e.path + "\": no audio named \"" + in.sound + "\"";
                    return false;
                }
                ms = audioMs[size_t(it->second)];
            }
            length = std::max(length, in.startMs + ms);
        }
        if (e.loopEndMs > 0) length = std::max(length, uint32_t(e.loopEndMs));
        if (e.cueMs > 0) length = std::max(length, uint32_t(e.cueMs));
        // A stated length replaces the derived one even when it is shorter, and 0 counts as
        // stated. Only a negative value keeps the derived length.
        if (e.lengthMs >= 0) length = uint32_t(e.lengthMs);
        if (snapshot) length = 0;

        events.guid(id);
        events.u32(strings.index(e.path));
        events.u32((e.is3D ? detail::kEventFlag3D : 0) | (snapshot ? detail::kEventFlagSnapshot : 0));
        events.guid(e.bus.empty() ? BankGuid{} : detail::GuidFromPath(e.bus.c_str()));
        events.f32(e.volumeDb);
        events.f32(e.minDistance);
        events.f32(e.maxDistance);
        events.u32(length);
        events.i32(e.loopStartMs);
        // Without a loop the end is stored as -1 too, whatever the description holds.
        events.i32(e.loopStartMs >= 0 ? e.loopEndMs : -1);
        events.i32(loopParameter);
        events.f32(e.loopBelow);
        events.i32(e.cueMs);
        events.u32(uint32_t(params.size()));
        for (const Parameter& p : params) {
            // Must precede the clamp below, which needs an ordered range. Returning with the event
            // half written does no harm, as the section buffers are local.
            if (p.maximum < p.minimum) {
                *error = "event \"" + e.path + "\": parameter \"" + p.name +
                         "\" has its maximum below its minimum";
                return false;
            }
            events.u32(strings.index(p.name));
            events.u32(0);
            events.f32(p.minimum);
            events.f32(p.maximum);
            // Pulls the default into the range: 5 in a range of 0 to 1 is stored as 1.
            events.f32(std::min(std::max(p.defaultValue, p.minimum), p.maximum));
        }
        events.u32(uint32_t(e.properties.size()));
        for (const Property& p : e.properties) {
            events.u32(strings.index(p.name));
            events.u32(uint32_t(p.type));
            // The value takes four bytes for each of these types, a string being stored as its
            // index, so a property record is 12 bytes: name, type, value.
            switch (p.type) {
                case Property::kInteger:
                    events.i32(p.intValue);
                    break;
                case Property::kBoolean:
                    events.u32(p.intValue ? 1 : 0);
                    break;
                case Property::kFloat:
                    events.f32(p.floatValue);
                    break;
                case Property::kString:
                    events.u32(strings.index(p.text));
                    break;
            }
        }
        events.u32(uint32_t(e.instruments.size()));
        for (const Instrument& in : e.instruments) {
            events.u32(in.startMs);
            // -1 tells that the bank holds no sound for this instrument. The subscript cannot add
            // a name to the map here, because the length loop above has already refused unknown
            // ones.
            events.i32(in.sound.empty() ? -1 : audioIndex[in.sound]);
            events.u32(strings.index(in.programmer));
            events.f32(in.volumeDb);
            events.u32(in.sound.empty() ? in.lengthMs : audioMs[size_t(audioIndex[in.sound])]);
        }
        events.u32(uint32_t(e.busOffsets.size()));
        for (const auto& [bus, db] : e.busOffsets) {
            events.guid(detail::GuidFromPath(bus.c_str()));
            events.f32(db);
        }
    }

    tables.u32(uint32_t(d.tables.size()));
    // Several keys may lead to the same audio entry, as only the index is stored.
    for (const auto& [key, audio] : d.tables) {
        auto it = audioIndex.find(audio);
        if (it == audioIndex.end()) {
            *error = "audio table entry \"" + key + "\": no audio named \"" + audio + "\"";
            return false;
        }
        tables.u32(strings.index(key));
        tables.i32(it->second);
    }

    // The sound section is a container of its own: tag, count, an offset and size for each file,
    // then the files unchanged.
    sounds.raw("QVSC", 4);
    sounds.u32(uint32_t(d.audio.size()));
    // Offsets count from the start of this section, past 8 bytes of header and 8 per entry. Two
    // files of 100 and 50 bytes get the offsets 24 and 124.
    uint32_t offset = uint32_t(8 + 8 * d.audio.size());
    for (const Audio& a : d.audio) {
        sounds.u32(offset);
        sounds.u32(uint32_t(a.file.size()));
        offset += uint32_t(a.file.size());
    }
    // Same order as the table above and no padding; the offsets rely on both.
    for (const Audio& a : d.audio)
        sounds.raw(a.file.data(), a.file.size());

    // Written only now, when the other sections have added their strings, although it comes second
    // in the file.
    Writer strs;
    strings.write(strs);
    // This order is the order in the file, and the section table and the contents both follow it.
    // Another section also needs the count and the table size below changed.
    const std::pair<const char*, const Writer*> sections[] = {{"BANK", &bankSection}, {"STRS", &strs},
                                                              {"BUSS", &buses},       {"EVNT", &events},
                                                              {"TABL", &tables},      {"SNDC", &sounds}};
    Writer file;
    file.raw("QVBK", 4);
    file.u32(detail::kBankVersion);
    file.u32(6);
    file.u32(0);
    // First byte after the 16-byte header and six table entries of 12 bytes: 88. These offsets
    // count from the start of the file; if the first section takes 20 bytes, the second begins at
    // 108.
    uint32_t at = 16 + 6 * 12;
    for (const auto& [tag, w] : sections) {
        file.raw(tag, 4);
        file.u32(at);
        file.u32(uint32_t(w->bytes.size()));
        at += uint32_t(w->bytes.size());
    }
    for (const auto& [tag, w] : sections)
        file.raw(w->bytes.data(), w->bytes.size());
    *out = std::move(file.bytes);
    return true;
}

// Turns the JSON text into a Description and passes it to Build, which checks names, ranges and
// references. Here it is mainly the kinds of the fields that are checked. Relative audio paths are
// resolved against baseDir.
bool BuildFromJson(const std::string& text, const std::string& baseDir, std::vector<uint8_t>* out,
                   std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    using nlohmann::json;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        *error = "the description is not a JSON object";
        return false;
    }
    Description d;
    // Reads a field of the expected kind; a field of another kind is an error.
    bool ok = true;
    // These readers do not stop the reading: they note the error, clear ok and return a fallback,
    // so ok must be tested before the result is used. A missing key quietly gives the fallback,
    // but a key set to null is an error.
    const auto str = [&](const json& o, const char* key, const std::string& fallback) -> std::string {
        if (!o.contains(key)) return fallback;
        if (!o[key].is_string()) {
            *error = std::string("\"") + key + "\" must be a string";
            ok = false;
            return fallback;
        }
        return o[key].get<std::string>();
    };
    const auto num = [&](const json& o, const char* key, double fallback) -> double {
        if (!o.contains(key)) return fallback;
        if (!o[key].is_number()) {
            *error = std::string("\"") + key + "\" must be a number";
            ok = false;
            return fallback;
        }
        return o[key].get<double>();
    };
    // Returns a reference, so the empty list must outlive the call and is static. The contains
    // test is also needed because a const json object must not be indexed with a key it lacks.
    const auto list = [&](const json& o, const char* key) -> const json& {
        static const json empty = json::array();
        if (!o.contains(key)) return empty;
        if (!o[key].is_array()) {
            *error = std::string("\"") + key + "\" must be a list";
            ok = false;
            return empty;
        }
        return o[key];
    };
    d.name = str(root, "name", "");
    d.id = str(root, "id", "");
    // Tested before the empty-name check, which would otherwise replace the message about a name
    // of the wrong kind.
    if (!ok) return false;
    if (d.name.empty()) {
        *error = "the bank needs a \"name\"";
        return false;
    }
    for (const json& b : list(root, "buses")) {
        // The comma expression sets the message and returns false in one statement; the same form
        // is used throughout below.
        if (!b.is_object()) return (*error = "a bus must be an object"), false;
        Bus bus;
        bus.path = str(b, "path", "");
        // A bus that names no parent sits directly below the master.
        bus.parent = str(b, "parent", "bus:/");
        bus.id = str(b, "id", "");
        bus.volumeDb = float(num(b, "volume", 0));
        d.buses.push_back(bus);
    }
    for (const json& a : list(root, "audio")) {
        if (!a.is_object()) return (*error = "an audio entry must be an object"), false;
        Audio audio;
        audio.name = str(a, "name", "");
        const std::string file = str(a, "file", "");
        // A path that begins with a slash is taken as it is; any other goes below baseDir, so
        // "a.wav" with "banks" becomes "banks/a.wav".
        const std::string path = !file.empty() && file[0] == '/' ? file : baseDir + "/" + file;
        std::ifstream in(path, std::ios::binary);
        if (!in) return (*error = "cannot read the audio file \"" + path + "\""), false;
        // The whole file is kept in memory because Build both decodes it for its length and copies
        // its bytes into the bank.
        audio.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        d.audio.push_back(std::move(audio));
    }
    // Reads one entry of either list and appends it to d.events. The snapshot flag only adds the
    // check of the path's prefix.
    const auto readEvent = [&](const json& e, bool snapshot) -> bool {
        if (!e.is_object()) return (*error = "an event must be an object"), false;
        Event ev;
        ev.path = str(e, "path", "");
        if (snapshot && ev.path.rfind("snapshot:/", 0) != 0)
            return (*error = "snapshot \"" + ev.path + "\" must begin with \"snapshot:/\""), false;
        ev.id = str(e, "id", "");
        ev.bus = str(e, "bus", "");
        ev.volumeDb = float(num(e, "volume", 0));
        if (e.contains("3d")) {
            if (!e["3d"].is_boolean()) return (*error = "\"3d\" must be true or false"), false;
            ev.is3D = e["3d"].get<bool>();
        }
        ev.minDistance = float(num(e, "minDistance", 1));
        ev.maxDistance = float(num(e, "maxDistance", 20));
        // -1 leaves the length to be derived in Build. Fractions of a millisecond are cut off.
        ev.lengthMs = int(num(e, "length", -1));
        ev.cueMs = int(num(e, "cue", -1));
        for (const json& p : list(e, "parameters")) {
            if (!p.is_object()) return (*error = "a parameter must be an object"), false;
            Parameter par;
            par.name = str(p, "name", "");
            par.minimum = float(num(p, "min", 0));
            par.maximum = float(num(p, "max", 1));
            // Read after the minimum, which serves as its fallback: a range of 2 to 8 without a
            // default starts at 2.
            par.defaultValue = float(num(p, "default", par.minimum));
            ev.parameters.push_back(par);
        }
        if (e.contains("properties")) {
            if (!e["properties"].is_object()) return (*error = "\"properties\" must be an object"), false;
            for (const auto& [key, value] : e["properties"].items()) {
                Property p;
                p.name = key;
                // The integer test must come before the general number test, which integers pass
                // as well: 3 becomes an integer property and 3.0 a float.
                if (value.is_boolean())
                    p.type = Property::kBoolean, p.intValue = value.get<bool>();
                else if (value.is_number_integer())
                    p.type = Property::kInteger, p.intValue = value.get<int>();
                else if (value.is_number())
                    p.type = Property::kFloat, p.floatValue = value.get<float>();
                else if (value.is_string())
                    p.type = Property::kString, p.text = value.get<std::string>();
                else
                    return (*error = "property \"" + key + "\" must be a boolean, number or string"), false;
                ev.properties.push_back(p);
            }
        }
        for (const json& i : list(e, "instruments")) {
            if (!i.is_object()) return (*error = "an instrument must be an object"), false;
            Instrument in;
            // Raised to 0 before the cast, since converting a negative double to an unsigned type
            // is undefined; -20 becomes 0.
            in.startMs = uint32_t(std::max(0.0, num(i, "start", 0)));
            in.sound = str(i, "sound", "");
            in.programmer = str(i, "programmer", "");
            in.volumeDb = float(num(i, "volume", 0));
            in.lengthMs = uint32_t(std::max(0.0, num(i, "length", 0)));
            // Equal answers mean that both are given or both are missing; exactly one of them must
            // be there.
            if (in.sound.empty() == in.programmer.empty())
                return (*error =
                            "an instrument of \"" + ev.path + "\" needs either \"sound\" or \"programmer\""),
                       false;
            ev.instruments.push_back(in);
        }
        if (e.contains("loop")) {
            const json& l = e["loop"];
            if (!l.is_object()) return (*error = "\"loop\" must be an object"), false;
            // A missing start means 0, which already switches the loop on. A missing end is 0 as
            // well, and Build then refuses the region as empty.
            ev.loopStartMs = int(num(l, "start", 0));
            ev.loopEndMs = int(num(l, "end", 0));
            ev.loopParameter = str(l, "parameter", "");
            ev.loopBelow = float(num(l, "below", 0.5));
        }
        if (e.contains("buses")) {
            if (!e["buses"].is_object()) return (*error = "a snapshot's \"buses\" must be an object"), false;
            for (const auto& [bus, db] : e["buses"].items()) {
                if (!db.is_number())
                    return (*error = "the offset of \"" + bus + "\" must be a number"), false;
                ev.busOffsets.push_back({bus, db.get<float>()});
            }
        }
        d.events.push_back(std::move(ev));
        // Not simply true: a field of the wrong kind, here or in the buses or audio read before,
        // ends the reading at this event.
        return ok;
    };
    for (const json& e : list(root, "events"))
        if (!readEvent(e, false)) return false;
    for (const json& e : list(root, "snapshots"))
        if (!readEvent(e, true)) return false;
    if (root.contains("tables")) {
        if (!root["tables"].is_object()) return (*error = "\"tables\" must be an object"), false;
        for (const auto& [key, value] : root["tables"].items()) {
            if (!value.is_string())
                return (*error = "table entry \"" + key + "\" must name an audio entry"), false;
            d.tables.push_back({key, value.get<std::string>()});
        }
    }
    // Catches wrong kinds that no event's result has reported, for example in a bank with buses
    // but no events.
    if (!ok) return false;
    return Build(d, out, error);
}

}  // namespace audio::bank

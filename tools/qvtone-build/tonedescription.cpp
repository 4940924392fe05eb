// qvtone-build's description reader and WAV writer.
#include "tonedescription.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// A missing key and a value of the wrong type give the same message, prefixed with where. On
// failure *out is left alone, so a default set by the caller survives.
bool Number(const json& object, const char* key, double* out, std::string* error, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        *error = where + ": \"" + key + "\" must be a number";
        return false;
    }
    *out = it->get<double>();
    return true;
}

}  // namespace

namespace tones {

// Stops at the first fault with its reason in *error. Entries read before it remain in *tones, so
// the list is of use only when the result is true. Tones are appended, and names are also compared
// with whatever the list held at the start.
bool Parse(const std::string& text, int* rate, std::vector<Tone>* tones, std::string* error) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // test catches.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    double wanted = 48000;
    if (root.contains("rate") && !Number(root, "rate", &wanted, error, "the description")) return false;
    if (wanted < 8000 || wanted > 192000 || wanted != std::floor(wanted)) {
        *error = "\"rate\" must be a whole number from 8000 to 192000";
        return false;
    }
    *rate = int(wanted);
    const auto list = root.find("tones");
    if (list == root.end() || !list->is_array() || list->empty()) {
        *error = "\"tones\" must be a list of at least one tone";
        return false;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        const std::string where = "tone " + std::to_string(i + 1);
        if (!entry.is_object()) {
            *error = where + ": not an object";
            return false;
        }
        Tone tone;
        const auto file = entry.find("file");
        if (file == entry.end() || !file->is_string()) {
            *error = where + ": \"file\" must be a file name";
            return false;
        }
        tone.file = file->get<std::string>();
        // Without separators the name stays directly inside the output folder. The length test
        // refuses a bare ".wav" and also guards the subtraction after it, which would wrap on a
        // shorter name.
        const bool plain = tone.file.find('/') == std::string::npos && tone.file.find('\\') == std::string::npos &&
                           tone.file.size() > 4 && tone.file.compare(tone.file.size() - 4, 4, ".wav") == 0;
        if (!plain) {
            *error = where + ": \"" + tone.file + "\" is not a plain file name ending in .wav";
            return false;
        }
        if (!Number(entry, "hz", &tone.hz, error, where) || !Number(entry, "seconds", &tone.seconds, error, where) ||
            !Number(entry, "level", &tone.level, error, where))
            return false;
        // Half the rate is the highest frequency the samples can represent: at 48000 the limit is
        // 24000 Hz.
        if (!(tone.hz > 0 && tone.hz < *rate / 2.0)) {
            *error = where + ": \"hz\" must be above 0 and below half the rate";
            return false;
        }
        // The cap also keeps the WAV sizes within 32 bits: 60 s at 192000 is 11520000 frames, or
        // 23040000 bytes.
        if (!(tone.seconds > 0 && tone.seconds <= 60)) {
            *error = where + ": \"seconds\" must be above 0 and at most 60";
            return false;
        }
        if (!(tone.level > 0 && tone.level <= 1)) {
            *error = where + ": \"level\" must be above 0 and at most 1";
            return false;
        }
        if (entry.contains("lipsync")) {
            const json& name = entry["lipsync"];
            // A value that is not a string becomes an empty name, which the length test below then
            // refuses.
            tone.lipsync = name.is_string() ? name.get<std::string>() : std::string();
            const bool anm = tone.lipsync.find('/') == std::string::npos &&
                             tone.lipsync.find('\\') == std::string::npos && tone.lipsync.size() > 4 &&
                             tone.lipsync.compare(tone.lipsync.size() - 4, 4, ".anm") == 0;
            if (!anm) {
                *error = where + ": \"lipsync\" must be a plain file name ending in .anm";
                return false;
            }
        }
        if (entry.contains("syllable")) {
            if (!Number(entry, "syllable", &tone.syllable, error, where)) return false;
            if (!(tone.syllable >= 0.05 && tone.syllable <= 1)) {
                *error = where + ": \"syllable\" must be from 0.05 to 1";
                return false;
            }
        }
        // Two tones sharing a name would overwrite each other's file. Tones without a lip-sync
        // name are exempt from that half of the test, so many may omit it.
        for (const Tone& earlier : *tones)
            if (earlier.file == tone.file || (!tone.lipsync.empty() && earlier.lipsync == tone.lipsync)) {
                *error = where + ": \"" + (earlier.file == tone.file ? tone.file : tone.lipsync) +
                         "\" is named twice";
                return false;
            }
        tones->push_back(tone);
    }
    return true;
}

}  // namespace tones

namespace {

// Low byte first, as WAV requires, whatever the host's byte order: 0x1234 is stored as 34 12.
// Put32 builds on this by writing the low half first.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

}  // namespace

namespace tones {

// Wav and the lip-sync keys both start from these samples, so the mouth follows exactly the tone
// that is written. The 10 ms fades avoid clicks: at 48000 they span 480 samples, sample 240 has
// half gain, and the first and last samples are zero.
std::vector<double> Samples(const Tone& tone, int rate) {
    const uint32_t frames = uint32_t(std::lround(tone.seconds * rate));
    const double fade = 0.010 * rate;
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<double> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double edge = std::min(1.0, std::min(double(i), double(frames - 1 - i)) / fade);
        samples[i] = tone.level * edge * std::sin(kTwoPi * tone.hz * double(i) / rate);
    }
    return samples;
}

// Cuts the tone into syllable-long windows and measures the RMS loudness of each. A loud window
// opens the mouth at its start and closes it halfway; a quiet one brings it to rest. For 0.5 s of
// steady tone and a syllable of 0.25 s, the keys fall at 0, 0.125, 0.25 and 0.375, with the rest
// key at 0.5.
std::vector<MouthKey> MouthKeys(const std::vector<double>& samples, int rate, double syllable) {
    std::vector<MouthKey> keys;
    // At least one sample, or the loop below would not advance.
    const size_t step = std::max<size_t>(1, size_t(std::lround(syllable * rate)));
    std::vector<double> loudness;
    for (size_t from = 0; from < samples.size(); from += step) {
        const size_t to = std::min(samples.size(), from + step);
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += samples[i] * samples[i];
        // The last window may be short, so the mean is taken over its own length.
        loudness.push_back(std::sqrt(sum / double(to - from)));
    }
    double loudest = 0;
    for (double each : loudness)
        loudest = std::max(loudest, each);
    const double half = double(step) / rate / 2.0;
    // Fade in, hold and fade out each take a third of the half syllable, so one key ends as the
    // next begins.
    const double fade = half / 3.0;
    const double end = double(samples.size()) / rate;
    // A key within a millisecond of the end would crowd the rest key there.
    const auto add = [&](const MouthKey& key) {
        if (key.time < end - 1e-3) keys.push_back(key);
    };
    // Starting at rest means leading silence adds no key, and a run of quiet windows adds one at
    // its start.
    bool resting = true;
    for (size_t s = 0; s < loudness.size(); ++s) {
        const double at = double(s * step) / rate;
        // Below a tenth of the loudest window counts as silence. The first test covers a wholly
        // silent tone and keeps zero out of the division below.
        if (!(loudest > 0) || loudness[s] < loudest / 10.0) {
            if (!resting) add({at, "Default", fade, 0.0, fade, 1.0});
            resting = true;
            continue;
        }
        const double open = std::min(1.0, loudness[s] / loudest);
        add({at, "AA", fade, half - 2.0 * fade, fade, open});
        add({at + half, "MM", fade, half - 2.0 * fade, fade, 0.8});
        resting = false;
    }
    // The list is made to end at rest. This bypasses add, which would reject a key placed exactly
    // at the end.
    if (keys.empty() || keys.back().phoneme != "Default") keys.push_back({end, "Default", fade, 0.0, fade, 1.0});
    return keys;
}

std::vector<uint8_t> Wav(const Tone& tone, int rate) {
    const std::vector<double> samples = Samples(tone, rate);
    const uint32_t frames = uint32_t(samples.size());
    std::vector<uint8_t> out;
    out.reserve(44 + size_t(frames) * 2);
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence 36 of the 44 header bytes. One
    // second at 48000 gives 96000 data bytes and a size of 96036.
    Put32(out, 36 + frames * 2);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, uint32_t(rate));
    // Bytes per second, then bytes per frame and bits per sample. All three follow from mono
    // 16-bit samples and must change together with the format.
    Put32(out, uint32_t(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, frames * 2);
    // As level is at most 1, the scaled value stays within ±32767 and fits int16_t. A sample of
    // -1.0 becomes -32767 and is stored as 0x8001.
    for (double sample : samples)
        Put16(out, uint16_t(int16_t(std::lround(sample * 32767.0))));
    return out;
}

}  // namespace tones

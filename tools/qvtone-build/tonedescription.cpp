// qvtone-build's description reader and WAV writer.
#include "tonedescription.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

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

bool Parse(const std::string& text, int* rate, std::vector<Tone>* tones, std::string* error) {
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
        const bool plain = tone.file.find('/') == std::string::npos && tone.file.find('\\') == std::string::npos &&
                           tone.file.size() > 4 && tone.file.compare(tone.file.size() - 4, 4, ".wav") == 0;
        if (!plain) {
            *error = where + ": \"" + tone.file + "\" is not a plain file name ending in .wav";
            return false;
        }
        if (!Number(entry, "hz", &tone.hz, error, where) || !Number(entry, "seconds", &tone.seconds, error, where) ||
            !Number(entry, "level", &tone.level, error, where))
            return false;
        if (!(tone.hz > 0 && tone.hz < *rate / 2.0)) {
            *error = where + ": \"hz\" must be above 0 and below half the rate";
            return false;
        }
        if (!(tone.seconds > 0 && tone.seconds <= 60)) {
            *error = where + ": \"seconds\" must be above 0 and at most 60";
            return false;
        }
        if (!(tone.level > 0 && tone.level <= 1)) {
            *error = where + ": \"level\" must be above 0 and at most 1";
            return false;
        }
        for (const Tone& earlier : *tones)
            if (earlier.file == tone.file) {
                *error = where + ": \"" + tone.file + "\" is named twice";
                return false;
            }
        tones->push_back(tone);
    }
    return true;
}

}  // namespace tones

namespace {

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

std::vector<uint8_t> Wav(const Tone& tone, int rate) {
    const uint32_t frames = uint32_t(std::lround(tone.seconds * rate));
    const double fade = 0.010 * rate;
    std::vector<uint8_t> out;
    out.reserve(44 + size_t(frames) * 2);
    PutTag(out, "RIFF");
    Put32(out, 36 + frames * 2);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, frames * 2);
    constexpr double kTwoPi = 6.283185307179586;
    for (uint32_t i = 0; i < frames; ++i) {
        const double edge = std::min(1.0, std::min(double(i), double(frames - 1 - i)) / fade);
        const double sample = tone.level * edge * std::sin(kTwoPi * tone.hz * double(i) / rate);
        Put16(out, uint16_t(int16_t(std::lround(sample * 32767.0))));
    }
    return out;
}

}  // namespace tones

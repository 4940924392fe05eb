/*
 * Keeps one process-wide map from a Symbol's 64-bit value to its text behind a reader-writer lock,
 * filled by Remember and read by Find and Describe.
 */
#include "gameengine/core/text/debugnametable.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace {

// Standard strings, not engine Strings: the table may be filled before the
// engine's allocators are up and is never freed.
struct Names {
    std::shared_mutex lock;
    std::unordered_map<uint64_t, std::string> texts;
};

Names& Table() {
    // Initialised once even when several threads make the first call.
    static Names* names = new Names;
    return *names;
}

}  // namespace

void DebugNameTable::Remember(Symbol symbol, std::string_view text) {
    if (symbol.IsEmpty() || text.empty()) return;
    Names& names = Table();
    {
        // Names already known, or a full table, end here under the shared lock, without holding up
        // other readers.
        std::shared_lock<std::shared_mutex> read(names.lock);
        if (names.texts.size() >= kCapacity || names.texts.count(symbol.GetCRC())) return;
    }
    std::unique_lock<std::shared_mutex> write(names.lock);
    // Checked again because other threads may have added names between the two locks; try_emplace
    // likewise keeps a text that got in first.
    if (names.texts.size() >= kCapacity) return;
    names.texts.try_emplace(symbol.GetCRC(), text);
}

bool DebugNameTable::Find(Symbol symbol, String& text) {
    Names& names = Table();
    std::shared_lock<std::shared_mutex> read(names.lock);
    const auto it = names.texts.find(symbol.GetCRC());
    // On a miss the caller's text is left unchanged.
    if (it == names.texts.end()) return false;
    text.assign(it->second.data(), it->second.size());
    return true;
}

String DebugNameTable::Describe(Symbol symbol) {
    String text;
    const auto value = static_cast<unsigned long long>(symbol.GetCRC());
    if (!Find(symbol, text)) return String::Format("%llu", value);
    return String::Format("\"%s\" (%llu)", text.c_str(), value);
}

size_t DebugNameTable::GetCount() {
    Names& names = Table();
    std::shared_lock<std::shared_mutex> read(names.lock);
    return names.texts.size();
}

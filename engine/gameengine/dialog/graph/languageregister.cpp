// The language register and the language lookup map.
#include "gameengine/dialog/graph/languageregister.h"

#include <algorithm>
#include <set>
#include <vector>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/base/enginepreferences.h"

LanguageRegister::~LanguageRegister() = default;

MetaClassDescription* LanguageRegister::GetOwnDescription() const {
    return GetMetaClassDescription<LanguageRegister>();
}

// Both defaults go into a local set first, so one call either creates the file or merges into it,
// and its result is what the caller gets back.
bool LanguageRegister::CreateProjectProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    set.SetKeyValue(Symbol(kRegisterNameKey), String(kRegisterNameDefault));
    set.SetKeyValue(Symbol(kEnableNewSystemKey), true);
    return PropertySet::CreateOrMergePropFile(location, String(kProjectFile), set);
}

// A null location is skipped without a log line. The function returns nothing, so the log is the
// only sign of a failed write.
void LanguageRegister::WriteProjectFile(ResourceConcreteLocation* location) {
    if (location && !CreateProjectProperties(location))
        EngineLog("language", "could not write %s", kProjectFile);
}

Handle<LanguageRegister> LanguageRegister::GetHandle() {
    PropertySet* prefs = EnginePreferences::Get();
    String name;
    // Missing preferences, a missing key and an empty name all end in an empty handle, so callers
    // have one case to test.
    if (!prefs || !prefs->GetKeyValue(Symbol(kRegisterNameKey), name, PropertySet::eSearch_Parents) ||
        name.empty())
        return Handle<LanguageRegister>();
    return Handle<LanguageRegister>(name);
}

// Both ends count as inside and may come in either order: bounds 200 and 100 accept 150.
bool LanguageLookupMap::DlgIDSet::RangeContains(uint32_t id) const {
    // The open bounds, compared as floats: -10000000 as an unsigned word
    // below, 9999999 above.
    const float noLower = float(uint32_t(-10000000));
    const float noUpper = 9999999.0f;
    const bool lowerOpen = float(mIDRange.min) == noLower;
    const bool upperOpen = float(mIDRange.max) == noUpper;
    const uint32_t low = std::min(mIDRange.min, mIDRange.max);
    const uint32_t high = std::max(mIDRange.min, mIDRange.max);
    if (lowerOpen && upperOpen) return true;
    // The open cases must come before the ordered test. As an unsigned word -10000000 is
    // 4284967296, so with a maximum of 500 the ordered test would accept ids from 500 up instead
    // of up to 500.
    if (lowerOpen) return id <= mIDRange.max;
    if (upperOpen) return id >= mIDRange.min;
    return low <= id && id <= high;
}

// Leaves mIDRange as it was; AddDlg assigns it afterwards on both of its paths.
void LanguageLookupMap::DlgIDSet::Clear() {
    mhDlg.Clear();
    mAdditionalIDs.clear();
}

Handle<LanguageLookupMap> LanguageLookupMap::GetHandle() {
    return Handle<LanguageLookupMap>(Symbol(kResourceName));
}

Handle<Dlg> LanguageLookupMap::FindDlg(uint32_t id) const {
    Handle<Dlg> result;
    for (const DlgIDSet& set : mIDSets)
        if (set.RangeContains(id)) {
            result = set.mhDlg;
            // A match that is not loaded is kept as a fallback while the search goes on. If one
            // dialog's range matches but is not loaded, a loaded dialog listing the id in
            // mAdditionalIDs still wins.
            if (result.IsLoaded()) return result;
        }
    for (const DlgIDSet& set : mIDSets)
        if (set.mAdditionalIDs.count(id)) {
            result = set.mhDlg;
            if (result.IsLoaded()) return result;
        }
    return result;
}

// The result points into mIDSets, so it must not be kept across ClearIDSets. It is null when
// nothing matches and create is false.
LanguageLookupMap::DlgIDSet* LanguageLookupMap::FindOrAddIDSet(const Handle<Dlg>& dlg, bool create) {
    for (DlgIDSet& set : mIDSets)
        if (set.mhDlg == dlg) return &set;
    if (!create) return nullptr;
    DlgIDSet* set = mIDSets.AddDefault();
    if (set) set->mhDlg = dlg;
    return set;
}

void LanguageLookupMap::AddDlg(const Handle<Dlg>& dlg) {
    DlgIDSet* set = FindOrAddIDSet(dlg, true);
    if (!set) return;
    set->Clear();
    // Clear emptied the handle too. Without this line FindOrAddIDSet would not find the entry
    // again.
    set->mhDlg = dlg;
    Dlg* graph = dlg.GetObject();
    if (!graph) {
        set->mIDRange = TRange<uint32_t>();
        return;
    }
    std::vector<LanguageDB::IDRange> ranges;
    graph->mLangDB.GetExpandedIDRanges(ranges, false);
    // Only the first range is stored; FindDlg can reach ids outside it only through
    // mAdditionalIDs.
    set->mIDRange = ranges.empty() ? TRange<uint32_t>() : TRange<uint32_t>(ranges[0].mMin, ranges[0].mMax);
    std::set<uint32_t> ids;
    graph->mLangDB.CollectResourceIDs(ids, true);
    for (uint32_t id : ids)
        set->mAdditionalIDs.insert(id);
}

void LanguageLookupMap::ClearIDSets() { mIDSets.Clear(); }

namespace Language {
void Initialize() {}
void Shutdown() {}
}  // namespace Language

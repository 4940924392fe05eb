// The language registry: languages by name and index, the game language,
// the built-in index table, the localization flags and the language word.
#include "gameengine/dialog/localization/localization.h"

#include <map>
#include <string>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/text/reorderbidirectionaltext.h"
#include "gameengine/render/text/textcursor.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

// The indices run from 1 to 17 without gaps or repeats. Initialize walks exactly that range and
// IsFixedLanguageSymbol tests for 17, so both must change along with the table.
struct BuiltIn {
    const char* name;
    int32_t index;
};

// In the order the table is filled.
constexpr BuiltIn kBuiltIns[] = {
    {"arabic", 17},     {"czech", 9},    {"dutch", 12},     {"english", 1},
    {"french", 3},      {"german", 2},   {"hungarian", 13}, {"italian", 4},
    {"japanese", 5},    {"korean", 6},   {"polish", 7},     {"portuguese", 11},
    {"russian", 8},     {"chinese", 14}, {"spanish", 10},   {"traditional_chinese", 15},
    {"vietnamese", 16},
};

struct State {
    // The built-in table: indices by name and names by index, filled together.
    Map<Symbol, uint32_t> legacyIndex;
    Map<uint32_t, String> legacyName;
    // Holds the language records themselves. byIndex and the pointers FindLanguage returns refer
    // to these elements, so an element must stay in place while others are added.
    Map<Symbol, Localization::Language> languages;
    // The registered languages by index, counted; emptied before the
    // languages they point into.
    Map<uint32_t, Ptr<Localization::Language>> byIndex;
    // The language in effect, empty until the first SetGameLanguage and again after Shutdown. The
    // preference key holds its own copy as text.
    Symbol gameLanguage;
    // Goes up with each language set and at Shutdown, so a caller can compare it with a remembered
    // value to notice a change.
    uint32_t generation = 1;
    // Both hooks may be null and are tested before each call.
    void (*setCurrentDatabase)(const String&) = nullptr;
    String (*preferredDatabaseName)() = nullptr;
};

// Built on the first call, so it is ready even for code that runs during static initialization.
State& S() {
    static State state;
    return state;
}

// The lookups below return these by reference on a miss, which lets them hand out const references
// without pointing at a temporary.
const String kEmptyText;
const Map<String, String> kEmptyMap;

// May be null; each user here tests it and goes on without preferences.
PropertySet* Prefs() { return EnginePreferences::Get(); }

bool ResourceSetExists(const String& name) { return ResourcePatchSet::Find(Symbol(name)) != nullptr; }

// "Installed" follows the resource set of the language's name; the default
// language keeps its flag when no such set exists.
void FollowResourceSet(Localization::Language& language) {
    // The resource set overrides whatever flag the caller put into the record.
    if (ResourceSetExists(language.mName)) {
        language.mFlags.Set(Localization::Language::eInstalled);
        return;
    }
    if (language.mName.IsEqualNoCase(Localization::kDefaultLanguage)) return;
    language.mFlags.Clear(Localization::Language::eInstalled);
    // Clearing is carried over to the copy stored in the preferences as well, so the stored record
    // does not go on claiming an installed language. Setting the flag above is not written back
    // here.
    if (PropertySet* prefs = Prefs())
        if (auto* stored = prefs->GetKeyValue<Map<Symbol, Localization::Language>>(
                Symbol(DialogNames::kRegisteredLanguagesKey), false)) {
            auto it = stored->find(Symbol(language.mName));
            if (it != stored->end()) it->second.mFlags.Clear(Localization::Language::eInstalled);
        }
}

}  // namespace

// Leaves number untouched when the name is unknown, so callers must look at the result first.
bool LocalizationRegistry::GetFlagIndex(Symbol name, int32_t& number) const {
    auto it = mFlagIndexMap.find(name);
    if (it == mFlagIndexMap.end()) return false;
    number = it->second;
    return true;
}

bool LocalizationRegistry::GetFlagName(int32_t number, Symbol& name) const {
    auto it = mFlagIndexMapReverse.find(number);
    if (it == mFlagIndexMapReverse.end()) return false;
    name = it->second;
    return true;
}

// The two maps are one table read in both directions and have to be emptied together.
void LocalizationRegistry::Clear() {
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

namespace Localization {

// An empty result means there is no location for the platform; GetDownloadableLanguages leaves
// such languages out.
const String& Language::GetSyncFSLocation(const String& platform) const {
    auto it = mPlatformToSyncFSLocation.find(platform);
    return it == mPlatformToSyncFSLocation.end() ? kEmptyText : it->second;
}

const Map<String, String>& Language::GetAudioSyncFSLocations(const String& platform) const {
    auto it = mPlatformToSubgroupToAudioSyncFSLocation.find(platform);
    return it == mPlatformToSubgroupToAudioSyncFSLocation.end() ? kEmptyMap : it->second;
}

// A missing platform gives the empty map and a missing subgroup the empty text, so both misses
// look the same to the caller.
const String& Language::GetAudioSyncFSLocation(const String& platform, const String& subgroup) const {
    const Map<String, String>& locations = GetAudioSyncFSLocations(platform);
    auto it = locations.find(subgroup);
    return it == locations.end() ? kEmptyText : it->second;
}

const String& Language::GetSubgroupResourceSetName(const String& subgroup) const {
    auto it = mSubgroupToResourceSetName.find(subgroup);
    return it == mSubgroupToResourceSetName.end() ? kEmptyText : it->second;
}

// Fills in the record but does not register it. The index comes from the language of that name
// already registered, or from the built-in table while that still stands in.
void Language::Set(const String& name, const String& displayText, bool installed) {
    mName = name;
    mDisplayText = displayText;
    int32_t index = 0;
    // 0 stands for no index. Only 1 to 255 is accepted: 255 is kept, while 256 or a failed lookup
    // gives 0.
    mIndex = GetLanguageIndex(Symbol(name), index) && index >= 1 && index <= 255 ? uint32_t(index) : 0;
    if (installed)
        mFlags.Set(eInstalled);
    else
        mFlags.Clear(eInstalled);
}

// Fills both maps on the first call and returns early afterwards. The lookups below call it
// themselves, so they need no earlier setup.
void EnsureLegacyLanguageIndices() {
    State& s = S();
    if (!s.legacyIndex.empty() && !s.legacyName.empty()) return;
    for (const BuiltIn& b : kBuiltIns) {
        s.legacyIndex[Symbol(b.name)] = uint32_t(b.index);
        s.legacyName[uint32_t(b.index)] = String(b.name);
    }
}

// Answers from the built-in table alone, whatever is registered. For "german" it gives 2.
bool GetLegacyLanguageIndex(Symbol language, int32_t& index) {
    EnsureLegacyLanguageIndices();
    auto it = S().legacyIndex.find(language);
    if (it == S().legacyIndex.end()) return false;
    index = int32_t(it->second);
    return index != 0;
}

// Index 0 means no language and is refused before the table is looked at.
bool GetLegacyLanguageSymbol(uint32_t index, Symbol& language) {
    if (index == 0) return false;
    EnsureLegacyLanguageIndices();
    auto it = S().legacyName.find(index);
    if (it == S().legacyName.end()) return false;
    language = Symbol(it->second);
    return language != Symbol("");
}

// Every built-in name but the last added (17, "arabic").
bool IsFixedLanguageSymbol(Symbol name) {
    // Used to keep language names apart from localization flags: SetLocalizationFlag refuses these
    // names and ComputeLocalizeInfo passes over their resource sets.
    for (const BuiltIn& b : kBuiltIns)
        if (b.index != 17 && Symbol(b.name) == name) return true;
    return false;
}

// Without preferences or without the key the version is 0, the lowest there is.
uint32_t GetRegistryVersion() {
    PropertySet* prefs = Prefs();
    const uint32_t* version =
        prefs ? prefs->GetKeyValue<uint32_t>(Symbol(DialogNames::kRegistryVersionKey), true) : nullptr;
    return version ? *version : 0;
}

// The one switch for the built-in table. While it is true, languages that are not registered still
// get their index or name from the table, and Initialize registers the ones whose index is free.
static bool BuiltInsStandIn() { return GetRegistryVersion() < kRegistryVersionWithoutBuiltIns; }

// Registering a name again replaces its record. The steps work on the stored record, not on the
// argument, because the index map keeps its address and the argument may be a temporary.
void RegisterLanguage(const Language& language) {
    State& s = S();
    const Symbol key(language.mName);
    Language& stored = s.languages[key];
    stored = language;
    // A record without an index takes the built-in one for its name, so "french" with index 0 is
    // stored with 3.
    if (stored.mIndex == 0 && BuiltInsStandIn()) {
        int32_t index = 0;
        if (GetLegacyLanguageIndex(key, index)) stored.mIndex = static_cast<uint32_t>(index);
    }
    // Languages without an index are left out, so index 0 is never found here.
    if (stored.mIndex != 0) s.byIndex[stored.mIndex] = Ptr<Language>(&stored);
    // Comes after the assignment, which would otherwise overwrite the flag this call settles.
    FollowResourceSet(stored);
}

void RegisterLanguages(const Map<Symbol, Language>& languages) {
    for (const auto& entry : languages)
        RegisterLanguage(entry.second);
}

// Writes into the caller's map and leaves the registry alone; RegisterLanguages can take the map
// over afterwards.
void AddLanguage(Map<Symbol, Language>& languages, const String& name, const String& displayText) {
    Language& language = languages[Symbol(name)];
    language.Set(name, displayText, ResourceSetExists(name));
}

// Stored languages go first, so that they claim their indices before the built-in ones fill the
// gaps.
void Initialize() {
    // Registers from a copy of the stored map, because FollowResourceSet can change records in the
    // stored one while RegisterLanguages is still walking through.
    if (PropertySet* prefs = Prefs())
        if (auto* stored =
                prefs->GetKeyValue<Map<Symbol, Language>>(Symbol(DialogNames::kRegisteredLanguagesKey), true))
            RegisterLanguages(Map<Symbol, Language>(*stored));
    if (!BuiltInsStandIn()) return;
    EnsureLegacyLanguageIndices();
    // An index already taken is skipped, whatever the name of its language. If the preferences
    // registered some language with index 3, "french" is not added here.
    for (uint32_t index = 1; index <= 17; ++index) {
        bool registered = false;
        for (const auto& entry : S().byIndex)
            registered = registered || entry.first == index;
        Symbol name;
        if (registered || !GetLegacyLanguageSymbol(index, name)) continue;
        const String text = S().legacyName[index];
        Language language;
        // The built-in name also serves as display text, since the table has no other.
        language.mName = text;
        language.mDisplayText = text;
        language.mIndex = index;
        if (ResourceSetExists(text)) language.mFlags.Set(Language::eInstalled);
        RegisterLanguage(language);
    }
}

// The built-in table and the two hooks are kept, so Initialize can run again without setting them.
void Shutdown() {
    S().byIndex.clear();
    S().languages.clear();
    S().gameLanguage = Symbol();
    // Raised and not reset, so that a value remembered before the shutdown does not match
    // afterwards.
    ++S().generation;
}

// Changes the registered record only; the preferences see it when UpdateLanguages copies the
// registry there. An unknown language is ignored.
void SetInstalled(Symbol language, bool on) {
    if (Language* found = FindLanguage(language)) {
        if (on)
            found->mFlags.Set(Language::eInstalled);
        else
            found->mFlags.Clear(Language::eInstalled);
    }
}

// The pointer leads into the registry itself: changes made through it take effect at once, and it
// must not be kept past Shutdown.
Language* FindLanguage(Symbol language) {
    auto it = S().languages.find(language);
    return it == S().languages.end() ? nullptr : &it->second;
}

// A registered language with an index wins over the built-in table. One registered with index 0
// falls through to the table, as an unregistered one does.
bool GetLanguageIndex(Symbol language, int32_t& index) {
    if (language.IsEmpty()) return false;
    if (Language* found = FindLanguage(language); found && found->mIndex != 0) {
        index = static_cast<int32_t>(found->mIndex);
        return true;
    }
    return BuiltInsStandIn() && GetLegacyLanguageIndex(language, index);
}

// Unlike GetLanguageIndex, this never asks the built-in table, so success means the language
// really is registered with an index.
bool GetRegisteredLanguageIndex(Symbol language, int32_t& index) {
    if (language.IsEmpty()) return false;
    Language* found = FindLanguage(language);
    if (!found || found->mIndex == 0) return false;
    index = static_cast<int32_t>(found->mIndex);
    return true;
}

// The reverse of GetLanguageIndex, in the same order: registered languages first, then the
// built-in table. An index found in the map but without a name gives false and does not go on to
// the table.
bool GetLanguageName(uint32_t index, Symbol& language) {
    auto it = S().byIndex.find(index);
    if (it != S().byIndex.end()) {
        language = it->second ? Symbol(it->second->mName) : Symbol();
        return !language.IsEmpty();
    }
    return BuiltInsStandIn() && GetLegacyLanguageSymbol(index, language);
}

// The sound system's events read the user language from this same key.
static_assert(DialogNames::kGameLanguageKey.GetCRC() == SoundSystem::kLanguageKey);

// Reads the preference, which can differ from the language in effect until ApplyPreferredLanguage
// has run. It is empty without preferences or key, and SetGameLanguage takes that as the default
// language.
String GetGameLanguage() {
    PropertySet* prefs = Prefs();
    const String* language =
        prefs ? prefs->GetKeyValue<String>(DialogNames::kGameLanguageKey, true) : nullptr;
    return language ? *language : String();
}

String GetDefaultLanguage() { return String(kDefaultLanguage); }

Symbol GetGameLanguageSymbol() { return S().gameLanguage; }

uint32_t GetLanguageGeneration() { return S().generation; }

// First settles which language can really be used, falling back to the default, then stores it,
// and last passes it on to the preferences, the sound system and the language databases.
void SetGameLanguage(const String& language) {
    String wanted = language.empty() ? String(kDefaultLanguage) : language;
    State& s = S();
    Symbol wantedSymbol(wanted);
    // Asking for the language already in effect changes nothing and leaves the generation as it
    // is.
    if (wantedSymbol == s.gameLanguage) return;
    const Symbol english(kDefaultLanguage);
    // The default language needs no resource set, being what the other cases fall back to.
    if (wantedSymbol != english) {
        if (ResourceSetExists(wanted)) {
            if (Language* found = FindLanguage(wantedSymbol)) {
                found->mFlags.Set(Language::eInstalled);
            } else {
                int32_t index = 0;
                // FindLanguage has just failed, so an index can only come from the built-in table.
                // A name with a resource set but no such index ends up as the default language.
                if (GetLanguageIndex(wantedSymbol, index)) {
                    Language added;
                    added.mName = wanted;
                    added.mDisplayText = wanted;
                    added.mIndex = static_cast<uint32_t>(index);
                    added.mFlags.Set(Language::eInstalled);
                    RegisterLanguage(added);
                } else {
                    wantedSymbol = english;
                }
            }
        } else {
            wantedSymbol = english;
        }
    }
    // Looked up afresh, because the record may have been added just above. It can still be null
    // after the fallback when the default language is not registered; the name below then comes
    // from the constant.
    Language* used = FindLanguage(wantedSymbol);
    if (!used || !used->mFlags.Test(Language::eInstalled)) {
        wantedSymbol = english;
        used = FindLanguage(english);
    }
    // Set first: the calls below may come back here and must end at once.
    s.gameLanguage = wantedSymbol;
    ++s.generation;
    String name = used ? used->mName : String(kDefaultLanguage);
    // The preference, the database calls and the index lookup below all get this lowercase form.
    name.LowerCaseInPlace();
    if (PropertySet* prefs = Prefs()) prefs->SetKeyValue<String>(DialogNames::kGameLanguageKey, name);
    // The events' user language: at once, not only when the key's callback
    // runs, and also when the sound system was made before the key existed.
    int32_t index = 0;
    // The sound system gets 0 when the language has no index.
    if (!GetLanguageIndex(Symbol(name), index) || index < 0) index = 0;
    SoundSystem::OnGameLanguageSet(uint32_t(index));
    DialogServices::RepointLanguageDatabases(name);
    if (s.setCurrentDatabase) s.setCurrentDatabase(name);
}

// The text is needed for the resource set and the preference, so the symbol is matched against the
// registered names and then the built-in ones to get it back.
void SetGameLanguage(Symbol language) {
    if (language.IsEmpty()) return SetGameLanguage(String());
    if (Language* found = FindLanguage(language)) return SetGameLanguage(found->mName);
    for (const BuiltIn& b : kBuiltIns)
        if (Symbol(b.name) == language) return SetGameLanguage(String(b.name));
    // A name nobody knows has no resource set to find either.
    SetGameLanguage(String(kDefaultLanguage));
}

// Puts the stored preference into effect, with the same fallbacks as any other request, so the
// preference may be rewritten to the language really used.
void ApplyPreferredLanguage() { SetGameLanguage(GetGameLanguage()); }

// First in the order of the registry map, not by index or display text. It goes by an enabled
// resource set and does not look at the installed flag.
void SelectFirstInstalledLanguage() {
    for (const auto& entry : S().languages) {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(entry.second.mName));
        // Returns straight after the change, so the loop never goes on over a registry that
        // SetGameLanguage may have added to.
        if (set && set->IsEnabled()) return SetGameLanguage(entry.second.mName);
    }
    SetGameLanguage(String(kDefaultLanguage));
}

// Finds the language's property set in a map kept in the preferences, or makes it and remembers it
// there. Without preferences the handle is empty.
Handle<PropertySet> GetScriptedProperties(Symbol language) {
    PropertySet* prefs = Prefs();
    if (!prefs) return Handle<PropertySet>();
    const Symbol mapKey(DialogNames::kScriptedLanguagePropsKey);
    PropertySet* map = prefs->GetKeyPropertySetValue(mapKey, false);
    // The first use creates the map, then fetches it again so that the entry below goes into the
    // stored one.
    if (!map) {
        prefs->SetKeyValue(mapKey, PropertySet());
        map = prefs->GetKeyPropertySetValue(mapKey, false);
    }
    Handle<PropertySet> set;
    if (const Handle<PropertySet>* known = map ? map->GetKeyValue<Handle<PropertySet>>(language, false) : nullptr)
        set = *known;
    // Also covers a remembered handle whose object can no longer be had; the set is then asked for
    // again and the entry replaced.
    if (!set.GetObject()) {
        const Language* record = FindLanguage(language);
        // An unregistered language is named by its hash in 16 hex digits: 0x1234 gives
        // scripted_language_0000000000001234.prop. A registered "French" gives
        // scripted_language_french.prop.
        String name = record ? record->mName : String::Format("%016llx", (unsigned long long)language.GetCRC());
        for (char& c : name)
            c = ToLowerAscii(c);
        set = SaveLoadManager::GetRuntimeProperties(Symbol("scripted_language_" + name + ".prop"));
        if (map && !set.IsEmpty()) map->SetKeyValue(language, set);
    }
    PropertySet* props = set.GetObject();
    const Handle<PropertySet> parent{String(DialogNames::kScriptedLanguageParentName)};
    // The parent test keeps repeated calls from adding the same parent again.
    if (props && parent.GetObject() && !props->IsMyParent(parent, false)) props->AddParent(parent);
    return set;
}

// Works in both directions: takes the languages from the given set into the registry, then writes
// the whole registry to the preferences.
void UpdateLanguages(PropertySet* set, Symbol key) {
    // Registers from a copy, since the given set may be the preferences, whose stored records
    // FollowResourceSet can change during the walk.
    if (set)
        if (auto* stored = set->GetKeyValue<Map<Symbol, Language>>(key, true))
            RegisterLanguages(Map<Symbol, Language>(*stored));
    PropertySet* prefs = Prefs();
    if (!prefs) return;
    const Symbol registeredKey(DialogNames::kRegisteredLanguagesKey);
    auto* registered = prefs->GetKeyValue<Map<Symbol, Language>>(registeredKey, false);
    Map<Symbol, Language> made;
    // An existing stored map is updated in place, and its entries for languages not registered
    // stay. The local map serves only when there is none, and is stored at the end.
    if (!registered) registered = &made;
    for (const auto& entry : S().languages)
        (*registered)[entry.first] = entry.second;
    if (registered == &made) prefs->SetKeyValue(registeredKey, made);
}

// Adds to the set without emptying it, and gives names, not display texts.
void GetAllLanguages(Set<String>& out) {
    for (const auto& entry : S().languages)
        out.insert(entry.second.mName);
}

void GetAllInstalledLanguages(Set<String>& out) {
    // The flag alone is not enough, because SetInstalled can turn it on without a resource set
    // being there.
    for (const auto& entry : S().languages)
        if (entry.second.mFlags.Test(Language::eInstalled) && ResourceSetExists(entry.second.mName))
            out.insert(entry.second.mName);
}

// A language counts as downloadable when it has a location for this platform. With
// notInstalledOnly set, those already flagged as installed are left out.
void GetDownloadableLanguages(const String& platform, bool notInstalledOnly, Set<String>& out) {
    for (const auto& entry : S().languages) {
        const Language& language = entry.second;
        if (language.GetSyncFSLocation(platform).empty()) continue;
        if (notInstalledOnly && language.mFlags.Test(Language::eInstalled)) continue;
        out.insert(language.mName);
    }
}

String ReorderIfBidirectional(const String& text) {
    return IsGameLanguageBidirectional() ? ReorderBidirectionalText(text) : text;
}

// Asks registered languages only. An index known just from the built-in table, or 0 for no
// language, gives false.
static bool LanguageFlag(uint32_t index, uint32_t bit) {
    auto it = S().byIndex.find(index);
    if (it == S().byIndex.end()) return false;
    const Language* language = it->second.get();
    return language && language->mFlags.Test(bit);
}

// Gives 0 while no game language is set, so the reading direction tests below then answer false.
static uint32_t GameLanguageIndex() {
    int32_t index = 0;
    return GetLanguageIndex(S().gameLanguage, index) ? static_cast<uint32_t>(index) : 0;
}

bool IsLanguageRightToLeft(uint32_t index) { return LanguageFlag(index, Language::eRightToLeft); }
bool IsLanguageBidirectional(uint32_t index) { return LanguageFlag(index, Language::eBidirectional); }
bool IsGameLanguageRightToLeft() { return IsLanguageRightToLeft(GameLanguageIndex()); }
bool IsGameLanguageBidirectional() { return IsLanguageBidirectional(GameLanguageIndex()); }

String ReverseUtf8Characters(const String& text) {
    String reversed;
    TextCursor::Reverse(text, reversed);
    return reversed;
}

void PrepareTextForReadingDirection(String& text) {
    // A text of size 0 or 1 has nothing to reverse, so the language lookup is spared.
    if (text.size() > 1 && IsGameLanguageRightToLeft()) text = ReverseUtf8Characters(text);
}

bool IsMasterRegistryEnabled() { return true; }

// Looked up by name on each call; callers have to expect null when there is no such object.
LocalizationRegistry* GetMasterRegistry() {
    Handle<LocalizationRegistry> master{String(LocalizationRegistry::kMasterName)};
    return master.GetObject();
}

// Builds the word from scratch: the language first, then one flag for each enabled resource set
// whose name the registry knows as a flag.
void ComputeLocalizeInfo(LocalizeInfo& info, LocalizationRegistry* registry) {
    info.Clear();
    // With that system off, the language comes from the preferred database's name and no flags are
    // set.
    if (!DialogServices::IsDlg20SystemEnabled()) {
        info.SetLanguage(Symbol(GetPreferredDatabaseName()));
        return;
    }
    if (!registry) registry = GetMasterRegistry();
    // Before any SetGameLanguage the language in effect is empty, so the preference is used
    // instead. This stands ahead of the registry test because the language does not need the
    // registry.
    info.SetLanguage(S().gameLanguage.IsEmpty() ? Symbol(GetGameLanguage()) : S().gameLanguage);
    if (!registry) return;
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::GetAll(sets);
    for (const auto& entry : sets) {
        // Sets named after languages are passed over here, which also avoids a logged refusal for
        // each of them.
        if (IsFixedLanguageSymbol(entry.first) || !entry.second || !entry.second->IsEnabled()) continue;
        SetLocalizationFlag(info, entry.first, true, nullptr);
    }
}

// Returns false, with info unchanged, for a language name, for a flag the registry does not know,
// or when there is no registry at all.
bool SetLocalizationFlag(LocalizeInfo& info, Symbol flagName, bool on, LocalizationRegistry* registry) {
    if (IsFixedLanguageSymbol(flagName)) {
        EngineLog("Localization", "%s", kFlagRefusedMessage);
        return false;
    }
    if (!registry) registry = GetMasterRegistry();
    int32_t number = 0;
    if (!registry || !registry->GetFlagIndex(flagName, number)) return false;
    // A named flag whose number lies outside the word leaves it untouched.
    info.SetFlag(number, on);
    return true;
}

// Writes the language under the game language key and each project text key of the project file's
// set, with the default in place of an empty name. The language in effect and the preferences are
// not touched.
void WriteProjectLanguage(const String& language) {
    Handle<PropertySet> file{String(DialogNames::kProjectLanguageFile)};
    PropertySet* set = file.GetObject();
    if (!set) return;
    const String value = language.empty() ? String(kDefaultLanguage) : language;
    set->SetKeyValue<String>(DialogNames::kGameLanguageKey, value);
    for (const char* key : DialogNames::kProjectTextLanguageKeys)
        set->SetKeyValue<String>(Symbol(key), value);
}

// Empty while no hook is set.
String GetPreferredDatabaseName() {
    return S().preferredDatabaseName ? S().preferredDatabaseName() : String();
}

// Passing null takes the hook out again; SetGameLanguage then skips that step.
void SetCurrentDatabaseHook(void (*setCurrent)(const String& name)) { S().setCurrentDatabase = setCurrent; }
void SetPreferredDatabaseNameHook(String (*preferred)()) { S().preferredDatabaseName = preferred; }

}  // namespace Localization

// A language without an index gives false before SetLanguageIndex is reached, so the word keeps
// its old language.
bool LocalizeInfo::SetLanguage(Symbol language) {
    int32_t index = 0;
    return Localization::GetLanguageIndex(language, index) && SetLanguageIndex(index);
}

// Uses the stored preference, not the language in effect, so it also works before SetGameLanguage
// has run.
bool LocalizeInfo::SetLanguageFromPreferences() {
    return SetLanguage(Symbol(Localization::GetGameLanguage()));
}


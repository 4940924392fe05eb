// The languages the game knows, the game language with its fall-back to
// english, the localization registry ("locreg") naming the localization
// flags, and the language word a database picks its text variants with.
#pragma once

#include <atomic>

class PropertySet;
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/localization/localizeinfo.h"
#include "gameengine/dialog/base/uncopied.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/resources/toolprops.h"

class LocalizationRegistry {
public:
    static constexpr const char* kMasterName = "MasterLocalizationRegistry.locreg";

    bool GetFlagIndex(Symbol name, int32_t& number) const;
    // Specified with no engine user named.
    bool GetFlagName(int32_t number, Symbol& name) const;
    void Clear();

    Map<Symbol, int32_t> mFlagIndexMap;
    Map<int32_t, Symbol> mFlagIndexMapReverse;
    ToolProps mToolProps;
};

namespace Localization {

class Language {
public:
    enum : uint32_t { eRightToLeft = 0x1, eNotUsed = 0x2, eInstalled = 0x4, eBidirectional = 0x8 };

    // Copies start unreferenced; assignment keeps the count.
    Language() = default;
    Language(const Language&) = default;
    Language& operator=(const Language&) = default;
    // The texts are copied; each map drops its own entries and takes the
    // source's, which is left with empty maps.
    Language& operator=(Language&& other) noexcept {
        if (this == &other) return *this;
        mName = other.mName;
        mDisplayText = other.mDisplayText;
        mAudioResourceSetName = other.mAudioResourceSetName;
        TakeEntries(mPlatformToSyncFSLocation, other.mPlatformToSyncFSLocation);
        TakeEntries(mPlatformToSubgroupToAudioSyncFSLocation, other.mPlatformToSubgroupToAudioSyncFSLocation);
        TakeEntries(mSubgroupToResourceSetName, other.mSubgroupToResourceSetName);
        mFlags = other.mFlags;
        mIndex = other.mIndex;
        mVersionNumber = other.mVersionNumber;
        mAudioVersionNumber = other.mAudioVersionNumber;
        return *this;
    }

    const String& GetSyncFSLocation(const String& platform) const;
    const Map<String, String>& GetAudioSyncFSLocations(const String& platform) const;
    const String& GetAudioSyncFSLocation(const String& platform, const String& subgroup) const;
    const String& GetSubgroupResourceSetName(const String& subgroup) const;
    // Name, display text, the index found for the name, "Installed".
    // Specified with no engine user named.
    void Set(const String& name, const String& displayText, bool installed);

    Uncopied<std::atomic<int32_t>> mRefCount;
    String mName;
    String mDisplayText;
    String mAudioResourceSetName;
    Map<String, String> mPlatformToSyncFSLocation;
    Map<String, Map<String, String>> mPlatformToSubgroupToAudioSyncFSLocation;
    Map<String, String> mSubgroupToResourceSetName;
    Flags mFlags;
    uint32_t mIndex = 0;
    uint32_t mVersionNumber = 0;
    uint32_t mAudioVersionNumber = 0;

private:
    template <class M>
    static void TakeEntries(M& to, M& from) {
        to.clear();
        static_cast<typename M::Tree&>(to).swap(static_cast<typename M::Tree&>(from));
    }
};

inline constexpr const char* kDefaultLanguage = "english";
// The registry version from which the built-in table no longer stands in.
inline constexpr uint32_t kRegistryVersionWithoutBuiltIns = 3;
inline constexpr const char* kFlagRefusedMessage =
    "This function is not meant to be used for enabling languages.  Needs to use ResourceSets.";

// The built-in table of language indices (1 english .. 17 arabic), filled once.
void EnsureLegacyLanguageIndices();
bool GetLegacyLanguageIndex(Symbol language, int32_t& index);
bool GetLegacyLanguageSymbol(uint32_t index, Symbol& language);
// Sixteen built-in names, all but "arabic", are never localization flags.
bool IsFixedLanguageSymbol(Symbol name);

void Initialize();
void Shutdown();
uint32_t GetRegistryVersion();
void RegisterLanguage(const Language& language);
void RegisterLanguages(const Map<Symbol, Language>& languages);
// Specified with no engine user named.
void AddLanguage(Map<Symbol, Language>& languages, const String& name, const String& displayText);
void SetInstalled(Symbol language, bool on);
Language* FindLanguage(Symbol language);
bool GetLanguageIndex(Symbol language, int32_t& index);
// The index of a language in the registered languages only (never the
// built-in table): false for an empty or unregistered name.
bool GetRegisteredLanguageIndex(Symbol language, int32_t& index);
// Specified with no engine user named.
bool GetLanguageName(uint32_t index, Symbol& language);
String GetGameLanguage();
String GetDefaultLanguage();
// Test double's entry: the engine never calls this; tests read the game language as a Symbol.
Symbol GetGameLanguageSymbol();
void SetGameLanguage(const String& language);
void SetGameLanguage(Symbol language);
void ApplyPreferredLanguage();
// The first registered language (in symbol order) whose resource set exists
// and is enabled becomes the game language; english when none.
// Specified with no engine user named.
void SelectFirstInstalledLanguage();
// Registers the languages stored under the key of the set, then writes
// every registered language into the preferences' registered languages.
void UpdateLanguages(PropertySet* set, Symbol key);
// The language's scripted property set, kept in the preferences' map of
// scripted sets (a runtime set made and entered when missing) and given the
// fixed parent set when it lacks it (a parent that does not load is left
// out); the empty handle when the preferences are not loaded.
Handle<PropertySet> GetScriptedProperties(Symbol language);
// Specified with no engine user named.
void GetAllLanguages(Set<String>& out);
void GetAllInstalledLanguages(Set<String>& out);
void GetDownloadableLanguages(const String& platform, bool notInstalledOnly, Set<String>& out);
// The text as displayed: put into its drawing order for a bidirectional game
// language (ReorderBidirectionalText), otherwise unchanged.
// Specified with no engine user named.
String ReorderIfBidirectional(const String& text);
bool IsGameLanguageRightToLeft();
// For a game language written right to left, reverses the order of the
// text's UTF-8 characters in place; otherwise leaves it unchanged (the
// script prompts' messages, through app's hook).
void PrepareTextForReadingDirection(String& text);
// The reversal alone.
String ReverseUtf8Characters(const String& text);
// Specified with no engine user named.
bool IsGameLanguageBidirectional();
bool IsLanguageRightToLeft(uint32_t index);
// Specified with no engine user named: IsGameLanguageBidirectional asks it.
bool IsLanguageBidirectional(uint32_t index);

// Bumped by every change of the game language: language databases whose
// cached word is older compute it again.
uint32_t GetLanguageGeneration();

// The master registry when it loads, else null.
LocalizationRegistry* GetMasterRegistry();
// The master-registry switch (always on); a database's GetRegistry asks it.
bool IsMasterRegistryEnabled();
void ComputeLocalizeInfo(LocalizeInfo& info, LocalizationRegistry* registry);
bool SetLocalizationFlag(LocalizeInfo& info, Symbol flagName, bool on, LocalizationRegistry* registry);

// Where the older language databases take the game language's change: the
// database of that name becomes current (installed by that system).
void SetCurrentDatabaseHook(void (*setCurrent)(const String& name));
String GetPreferredDatabaseName();
// The three language keys of "project_language.prop" take the language
// ("english" for an empty one) when that file loads.
void WriteProjectLanguage(const String& language);

// The name the game language is computed from without the dialog-graph
// system: the language-database preference (installed by the older system).
void SetPreferredDatabaseNameHook(String (*preferred)());

}  // namespace Localization

QV_META_TYPE_NAME(LocalizationRegistry, "class LocalizationRegistry");
QV_META_DECLARE_TYPE(LocalizationRegistry);
// A counted language stays where the registry keeps it: the count is
// counted (atomically) and never frees the record.
namespace Localization {
inline void PtrModifyRefCount(Language* language, int delta) {
    language->mRefCount.value.fetch_add(delta, std::memory_order_acq_rel);
}
}  // namespace Localization

QV_META_TYPE_NAME(Localization::Language, "class Localization::Language");
QV_META_DECLARE_TYPE(Localization::Language);
QV_DECLARE_CONTAINER(Map<Symbol, Localization::Language>);
QV_DECLARE_CONTAINER(Map<uint32_t, Ptr<Localization::Language>>);
QV_DECLARE_CONTAINER(Map<uint32_t, String>);
QV_DECLARE_CONTAINER(Map<Symbol, uint32_t>);
QV_DECLARE_CONTAINER(Map<String, Map<String, String>>);
QV_DECLARE_HANDLES(LocalizationRegistry);

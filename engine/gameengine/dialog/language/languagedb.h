// LanguageDB: a language database (resource "landb") owning the lines of one
// dialog or body of text by their 32-bit ids, its localization registry and
// the further id blocks it answers for; the process-wide list of databases
// read, newest or most recently used first, and the lookups over it.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"
#include "gameengine/dialog/language/languageres.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/hosted/uid.h"

class HandleObjectInfo;

class LanguageDB : public UID::Owner, public UID::Generator, public ListNode<LanguageDB, 0> {
public:
    enum : uint32_t { eExcluded = 0x1 };
    static constexpr const char* kExtension = "landb";

    // An id range, both ends inclusive.
    struct IDRange {
        uint32_t mMin = 0;
        uint32_t mMax = 0;
    };

    LanguageDB();
    // A copy is a new, unlisted database: it holds no cache record and never
    // touches the source's neighbours.
    LanguageDB(const LanguageDB& other);
    // Specified with no engine user named.
    LanguageDB& operator=(const LanguageDB& other);
    ~LanguageDB() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // ---- ids ---------------------------------------------------------------
    // Specified with no engine user named.
    static uint32_t MakeResourceID(uint32_t project, uint32_t database, uint32_t index) {
        return (project << 21) | (database << 12) | index;
    }
    // Specified with no engine user named.
    static void SplitResourceID(uint32_t id, uint32_t& project, uint32_t& database, uint32_t& index) {
        project = id >> 21;
        database = (id >> 12) & 0x1FF;
        index = id & 0xFFF;
    }
    // Specified with no engine user named.
    static bool IsValidProjectID(int64_t project) { return project >= 1 && project <= 2047; }
    // Specified with no engine user named.
    static bool IsValidDatabaseID(int64_t database) { return database >= 1 && database <= 511; }
    // Specified with no engine user named.
    static bool IsValidResourceIndex(int64_t index) { return index >= 1 && index <= 4095; }
    // 0 when the id would leave its block: an index outside 1..4095, a unique
    // id outside 1..511, a project outside 0..2047.
    // Specified with no engine user named.
    uint32_t MakeID(int32_t index) const;
    static int32_t GetCurrentProjectID();
    static void SetCurrentProjectID(int32_t project);
    static String MakeDatabaseName(const String& baseName, const String& language);

    // ---- lookups over the list ----------------------------------------------
    static LanguageRes* FindLanguageRes(uint32_t id, LanguageDB** database, bool followAliases);
    static LanguageRes* FindLanguageResByResName(Symbol name, LanguageDB** database, bool followAliases);
    // Specified with no engine user named.
    static LanguageRes* FindLanguageResByName(const String& fileName, LanguageDB** database,
                                              bool followAliases);
    static LanguageRes* FindResourceWithLocalizeInfo(const LanguageResProxy& proxy, LocalizeInfo* info,
                                                     bool followAliases);
    static String GetTextByID(const LanguageResProxy& proxy, bool followAliases);
    static String GetPrefixByID(const LanguageResProxy& proxy, bool followAliases);
    // Specified with no engine user named.
    static LanguageDB* FindDatabase(int32_t databaseID, bool skipExcluded);
    // Specified with no engine user named.
    static LanguageDB* FindDatabaseWithAlias(uint32_t id);
    // Specified with no engine user named.
    static void GetDatabasesContaining(uint32_t id, std::vector<LanguageDB*>& out, bool skipExcluded);
    // Test double's entry: the engine never calls this; tests walk the loaded databases.
    static LanguageDB* GetListHead();
    // Test double's entry: the engine never calls this; tests count the loaded databases.
    static int32_t GetListCount();
    // Forgets the gathered set of per-language database names.
    static void ResetDatabaseNames();

    // ---- this database -------------------------------------------------------
    const LocalizeInfo& GetLocalizeInfo();
    // The registry in force: the master registry while its switch is on and
    // it loads, else this database's own.
    LocalizationRegistry& GetRegistry();
    void AddToMRUList();
    void RemoveFromMRUList();
    bool IsListed() const { return mbListed; }
    bool IsExcluded() const { return mFlags.Test(eExcluded); }
    void Clear();
    // Specified with no engine user named.
    bool IsIDInExpandedRanges(uint32_t id) const;
    // Specified with no engine user named.
    void GetExpandedIDRanges(std::vector<IDRange>& out, bool includeBlocks) const;
    // Specified with no engine user named.
    void CollectResourceIDs(std::set<uint32_t>& out, bool all) const;
    LanguageRes* FindResource(uint32_t id);
    LanguageRes* FindResourceByResName(Symbol name);
    // Specified with no engine user named.
    LanguageRes* FindResourceWithAlias(uint32_t id);
    void SetHandleInfo(HandleObjectInfo* info);
    HandleObjectInfo* GetHandleInfo() const { return mpHandleInfo; }

    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

    Map<uint32_t, LanguageRes> mLanguageResources;
    LocalizationRegistry mRegistry;
    Flags mFlags;
    uint32_t mProjectID = 0;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
    bool InExpandedBlock(uint32_t id) const;

    bool mbListed = false;
    bool mbLocalizeInfoComputed = false;
    uint32_t mLocalizeInfoGeneration = 0;
    LocalizeInfo mLocalizeInfo;
    HandleObjectInfo* mpHandleInfo = nullptr;  // counted
};

QV_META_TYPE_NAME(LanguageDB, "class LanguageDB");
QV_META_DECLARE_TYPE(LanguageDB);
QV_DECLARE_CONTAINER(Map<uint32_t, LanguageRes>);
QV_DECLARE_CONTAINER(DCArray<LanguageResLocal>);
QV_DECLARE_CONTAINER(Map<Symbol, DCArray<LanguageResLocal>>);
QV_DECLARE_CONTAINER(DCArray<ProjectDatabaseIDPair>);
QV_DECLARE_HANDLES(LanguageRes);
QV_DECLARE_HANDLES(LanguageDB);

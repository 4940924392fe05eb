// LanguageDB: the list of databases read, the lookups of a line by id, by
// resource name and by file name, the database's language word, names.
#include "gameengine/dialog/language/languagedb.h"

#include <cstdlib>
#include <set>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Holds the listed databases, the one that last answered or joined at the head. Lookups walk from
// there, so the order decides who answers when several hold a line. The databases are their own
// list nodes, so each must leave the list before it dies.
LinkedList<LanguageDB, 0>& Databases() {
    static LinkedList<LanguageDB, 0> list;
    return list;
}

int32_t gProjectID = 0;

struct DatabaseNames {
    bool gathered = false;
    uint32_t generation = 0;  // the language generation they were gathered for
    std::set<Symbol> names;
};

DatabaseNames& Names() {
    static DatabaseNames names;
    return names;
}

// An id packs project, database and index into 11, 9 and 12 bits. Project 1 and database 3 give
// (512 | 3) << 12 = 2109440, and that block runs from 2109441 to 2113535. A database number above
// 511 would spill into the project.
uint32_t BlockBase(uint32_t project, uint32_t database) { return ((project << 9) | database) << 12; }

// Called once a lookup's walk is over, since moving a node changes what Next gives. Null, unlisted
// and already leading databases are left alone.
void MoveToHead(LanguageDB* database) {
    if (!database || !database->IsListed() || Databases().GetHead() == database) return;
    Databases().Remove(database);
    Databases().AddHead(database);
}

// The end of a lookup: report (and bring forward) the owner, follow the alias.
LanguageRes* Finish(LanguageRes* found, LanguageDB* owner, LanguageDB** database, bool followAliases,
                    bool furtherAliases) {
    // A miss leaves the caller's pointer as it was, so a caller that tests it has to start it at
    // null.
    if (!found) return nullptr;
    if (database) {
        *database = owner;
        MoveToHead(owner);
    }
    // Alias 0 means none. The owner is cleared because the target may be in another database or
    // nowhere, and then the result is null, not the aliasing line. With A pointing to B and B to
    // C, one step returns B; the chain goes on to C only if the lookup was by id and the hook
    // allows it.
    if (followAliases && found->mIDAlias != 0) {
        if (database) *database = nullptr;
        return LanguageDB::FindLanguageRes(found->mIDAlias, database,
                                           furtherAliases && DialogServices::AllowEndlessLangAliasChain());
    }
    return found;
}

// The per-language database names, gathered once, on the first miss.
void GatherDatabaseNames() {
    DatabaseNames& names = Names();
    // A new game language drops the names of the old one.
    const uint32_t generation = Localization::GetLanguageGeneration();
    if (names.gathered && names.generation == generation) return;
    // Marked before the search, so an empty result is kept too, until the language generation
    // changes or ResetDatabaseNames is called.
    names.gathered = true;
    names.generation = generation;
    names.names.clear();
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    if (!root) return;
    String language = Localization::GetGameLanguage();
    if (language.empty()) language = Localization::GetDefaultLanguage();
    // For german this gives "*_german." and the extension, in lower case because MakeDatabaseName
    // makes the names that way.
    String pattern = String::Format("*_%s.%s", language.c_str(), LanguageDB::kExtension);
    pattern.LowerCaseInPlace();
    Set<String> found;
    root->GetResourceNames(found, &pattern);
    for (const String& name : found)
        names.names.insert(Symbol(name));
}

}  // namespace

LanguageDB::LanguageDB() : mProjectID(static_cast<uint32_t>(gProjectID)) {}

// The list node is made new, since copied links would tie the copy into the other's place in the
// list. The handle record isn't taken over either.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      ListNode<LanguageDB, 0>(),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mFlags(other.mFlags),
      mProjectID(other.mProjectID),
      mExpandedIDRanges(other.mExpandedIDRanges),
      mLocalizeInfo(other.mLocalizeInfo) {}

// The target keeps its own place in the list and its handle record. Its localize info is marked
// stale because the registry has just been replaced.
LanguageDB& LanguageDB::operator=(const LanguageDB& other) {
    if (this == &other) return *this;
    UID::Owner::operator=(other);
    UID::Generator::operator=(other);
    mLanguageResources = other.mLanguageResources;
    mRegistry = other.mRegistry;
    mFlags = other.mFlags;
    mProjectID = other.mProjectID;
    mExpandedIDRanges = other.mExpandedIDRanges;
    mbLocalizeInfoComputed = false;
    return *this;
}

// Leaves the list so that no lookup walks into a dead node, and gives back the reference on the
// handle record.
LanguageDB::~LanguageDB() {
    RemoveFromMRUList();
    SetHandleInfo(nullptr);
}

MetaClassDescription* LanguageDB::GetOwnDescription() const { return GetMetaClassDescription<LanguageDB>(); }

// Gives 0, which proxies treat as no line, when the index, database or project is out of range.
// Project 2047 is the largest that fits above the lower 21 bits of a 32-bit id. The current
// project is used, not this database's mProjectID.
uint32_t LanguageDB::MakeID(int32_t index) const {
    if (!IsValidResourceIndex(index) || !IsValidDatabaseID(miUniqueID)) return 0;
    if (gProjectID < 0 || gProjectID > 2047) return 0;
    return MakeResourceID(static_cast<uint32_t>(gProjectID), static_cast<uint32_t>(miUniqueID),
                          static_cast<uint32_t>(index));
}

int32_t LanguageDB::GetCurrentProjectID() { return gProjectID; }
void LanguageDB::SetCurrentProjectID(int32_t project) { gProjectID = project; }

String LanguageDB::MakeDatabaseName(const String& baseName, const String& language) {
    String base = baseName;
    base.RemoveExtension();
    String name = String::Format("%s_%s.%s", base.c_str(), language.c_str(), kExtension);
    name.LowerCaseInPlace();
    return name;
}

// ---- the list -----------------------------------------------------------------

void LanguageDB::AddToMRUList() {
    if (mbListed) return;
    Databases().AddHead(this);
    mbListed = true;
}

void LanguageDB::RemoveFromMRUList() {
    if (!mbListed) return;
    Databases().Remove(this);
    mbListed = false;
}

LanguageDB* LanguageDB::GetListHead() { return Databases().GetHead(); }
int32_t LanguageDB::GetListCount() { return Databases().GetCount(); }

// The next lookup by resource name that misses the listed databases gathers the names again.
void LanguageDB::ResetDatabaseNames() {
    Names().gathered = false;
    Names().names.clear();
}

bool LanguageDB::InExpandedBlock(uint32_t id) const {
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        const uint32_t base = BlockBase(pair.mProjectID, static_cast<uint32_t>(pair.mDBID));
        // Index 0 is left out: in the block at 2109440 the first id that counts is 2109441.
        if (id >= base + 1 && id <= (base | 4095)) return true;
    }
    return false;
}

// Goes from the likeliest database to the rest. Id 2109445 splits into project 1, database 3 and
// index 5. Phases 1 and 2 ask at most one database each; phase 3 goes down the list until one has
// the line, so a line stored outside its own block is still found.
LanguageRes* LanguageDB::FindLanguageRes(uint32_t id, LanguageDB** database, bool followAliases) {
    const int32_t home = static_cast<int32_t>((id >> 12) & 0x1FF);
    const uint32_t project = id >> 21;
    LanguageRes* found = nullptr;
    LanguageDB* owner = nullptr;
    // Phase 1: the first listed database of the id's own block.
    for (LanguageDB* db = Databases().GetHead(); db; db = Databases().Next(db)) {
        if (db->IsExcluded() || db->miUniqueID != home || db->mProjectID != project) continue;
        if ((found = db->FindResource(id))) owner = db;
        // Ends the phase even on a miss; another database with the same numbers gets its turn
        // later.
        break;
    }
    // Phase 2: the first database whose further blocks hold the id.
    if (!found)
        for (LanguageDB* db = Databases().GetHead(); db; db = Databases().Next(db)) {
            if (db->IsExcluded()) continue;
            // Id 0 counts as part of every database, as in IsIDInExpandedRanges, so the first one
            // not excluded is asked.
            if (id != 0 && !db->InExpandedBlock(id)) continue;
            if ((found = db->FindResource(id))) owner = db;
            break;
        }
    // Phase 3: anywhere.
    if (!found)
        for (LanguageDB* db = Databases().GetHead(); db && !found; db = Databases().Next(db))
            if (!db->IsExcluded() && (found = db->FindResource(id))) owner = db;
    return Finish(found, owner, database, followAliases, true);
}

// Asks the listed databases first, then those of the game language by their gathered names. The
// visited numbers keep a database from being searched twice, and an alias is followed one step at
// most.
LanguageRes* LanguageDB::FindLanguageResByResName(Symbol name, LanguageDB** database, bool followAliases) {
    if (name.IsEmpty()) return nullptr;
    std::set<int32_t> visited;
    LanguageRes* found = nullptr;
    LanguageDB* owner = nullptr;
    for (LanguageDB* db = Databases().GetHead(); db && !found; db = Databases().Next(db)) {
        if (db->IsExcluded()) continue;
        visited.insert(db->miUniqueID);
        if ((found = db->FindResourceByResName(name))) owner = db;
    }
    if (!found) {
        GatherDatabaseNames();
        for (Symbol dbName : Names().names) {
            HandleLock<LanguageDB> handle{Handle<LanguageDB>(dbName)};
            LanguageDB* db = handle.GetObject();
            if (!db || db->IsExcluded() || visited.count(db->miUniqueID)) continue;
            if ((found = db->FindResourceByResName(name))) {
                owner = db;
                break;
            }
        }
    }
    return Finish(found, owner, database, followAliases, false);
}

LanguageRes* LanguageDB::FindLanguageResByName(const String& fileName, LanguageDB** database,
                                               bool followAliases) {
    if (fileName.empty()) return nullptr;
    String stem = fileName;
    stem.RemoveExtension();
    // strtoul stops at the first character that is no digit: "123.wav" gives 123, while "door.wav"
    // gives 0 and is matched by file name alone.
    const uint32_t number = static_cast<uint32_t>(std::strtoul(stem.c_str(), nullptr, 10));
    const Symbol nameSymbol(fileName);
    LanguageRes* found = nullptr;
    LanguageDB* owner = nullptr;
    for (LanguageDB* db = Databases().GetHead(); db && !found; db = Databases().Next(db)) {
        if (db->IsExcluded()) continue;
        // Within a database the number goes first, and its lines are scanned only if that finds
        // nothing. A match by name in an earlier database still beats a match by number in a later
        // one.
        if (number != 0) found = db->FindResource(number);
        for (auto it = db->mLanguageResources.begin(); !found && it != db->mLanguageResources.end(); ++it) {
            LanguageRes& line = it->second;
            if (line.GetLipsyncAnimationHandle().GetObjectName() == nameSymbol ||
                line.GetVoiceDataHandle(false).GetObjectName() == nameSymbol)
                found = &line;
        }
        if (found) owner = db;
    }
    return Finish(found, owner, database, followAliases, false);
}

LanguageRes* LanguageDB::FindResourceWithLocalizeInfo(const LanguageResProxy& proxy, LocalizeInfo* info,
                                                      bool followAliases) {
    if (proxy.mID == 0) return nullptr;
    LanguageDB* owner = nullptr;
    // The owner is asked for each time, so a hit brings its database to the head. After an alias
    // it is the target line's database, and the info is taken from there.
    LanguageRes* found = FindLanguageRes(proxy.GetLineID(), &owner, followAliases);
    if (found && owner && info) *info = owner->GetLocalizeInfo();
    return found;
}

String LanguageDB::GetTextByID(const LanguageResProxy& proxy, bool followAliases) {
    LocalizeInfo info;
    LanguageRes* line = FindResourceWithLocalizeInfo(proxy, &info, followAliases);
    return line ? line->GetText(info, false) : String();
}

String LanguageDB::GetPrefixByID(const LanguageResProxy& proxy, bool followAliases) {
    LocalizeInfo info;
    LanguageRes* line = FindResourceWithLocalizeInfo(proxy, &info, followAliases);
    return line ? line->GetPrefix(info, false) : String();
}

LanguageDB* LanguageDB::FindDatabase(int32_t databaseID, bool skipExcluded) {
    for (LanguageDB* db = Databases().GetHead(); db; db = Databases().Next(db))
        if (db->miUniqueID == databaseID && !(skipExcluded && db->IsExcluded())) return db;
    return nullptr;
}

LanguageDB* LanguageDB::FindDatabaseWithAlias(uint32_t id) {
    for (LanguageDB* db = Databases().GetHead(); db; db = Databases().Next(db))
        if (db->FindResourceWithAlias(id)) return db;
    return nullptr;
}

// Appends in list order; what out already holds stays.
void LanguageDB::GetDatabasesContaining(uint32_t id, std::vector<LanguageDB*>& out, bool skipExcluded) {
    for (LanguageDB* db = Databases().GetHead(); db; db = Databases().Next(db))
        if (!(skipExcluded && db->IsExcluded()) && db->FindResource(id)) out.push_back(db);
}

// ---- one database ---------------------------------------------------------------

const LocalizeInfo& LanguageDB::GetLocalizeInfo() {
    const uint32_t generation = Localization::GetLanguageGeneration();
    // Worked out on first use, and again only after an assignment or a change of the language
    // generation.
    if (!mbLocalizeInfoComputed || mLocalizeInfoGeneration != generation) {
        // The master registry only with its switch on and loading: the registry in force.
        Localization::ComputeLocalizeInfo(mLocalizeInfo, &GetRegistry());
        mbLocalizeInfoComputed = true;
        mLocalizeInfoGeneration = generation;
    }
    return mLocalizeInfo;
}

LocalizationRegistry& LanguageDB::GetRegistry() {
    if (Localization::IsMasterRegistryEnabled())
        if (LocalizationRegistry* master = Localization::GetMasterRegistry()) return *master;
    return mRegistry;
}

void LanguageDB::Clear() {
    mLanguageResources.clear();
    mRegistry.Clear();
    Reset();
}

bool LanguageDB::IsIDInExpandedRanges(uint32_t id) const { return id == 0 || InExpandedBlock(id); }

void LanguageDB::GetExpandedIDRanges(std::vector<IDRange>& out, bool includeBlocks) const {
    out.clear();
    // Id 0 belongs to every database, so its range is given even without the blocks. Both ends are
    // inclusive: project 1 and database 3 add 2109441 to 2113535.
    out.push_back(IDRange{0, 0});
    if (!includeBlocks) return;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        const uint32_t base = BlockBase(pair.mProjectID, static_cast<uint32_t>(pair.mDBID));
        out.push_back(IDRange{base + 1, base | 4095});
    }
}

void LanguageDB::CollectResourceIDs(std::set<uint32_t>& out, bool all) const {
    for (const auto& entry : mLanguageResources) {
        // With all set, each id but 0 is added; without it, those outside the expanded blocks, 0
        // included, since blocks start at index 1.
        if (all ? entry.first != 0 : !InExpandedBlock(entry.first)) out.insert(entry.first);
    }
}

LanguageRes* LanguageDB::FindResource(uint32_t id) {
    auto it = mLanguageResources.lower_bound(id);
    return it != mLanguageResources.end() && it->first == id ? &it->second : nullptr;
}

LanguageRes* LanguageDB::FindResourceByResName(Symbol name) {
    for (auto& entry : mLanguageResources)
        if (entry.second.mResName == name) return &entry.second;
    return nullptr;
}

LanguageRes* LanguageDB::FindResourceWithAlias(uint32_t id) {
    for (auto& entry : mLanguageResources)
        if (entry.second.mIDAlias == id) return &entry.second;
    return nullptr;
}

void LanguageDB::SetHandleInfo(HandleObjectInfo* info) {
    if (info == mpHandleInfo) return;
    // One reference is held while a record is set. The new one is taken before the old one is
    // given back, and null, as the destructor passes, only gives back.
    if (info) info->AdjustRefCount(1);
    if (mpHandleInfo) mpHandleInfo->AdjustRefCount(-1);
    mpHandleInfo = info;
}

int32_t LanguageDB::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                  MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    auto* self = static_cast<LanguageDB*>(object);
    // A database joins the list, at its head, only when it was read and not when it was written.
    // Its localize info is worked out right away, now that its registry is in place.
    if (self && stream && stream->GetMode() == MetaStream::eMode_Read) {
        self->AddToMRUList();
        self->GetLocalizeInfo();
    }
    return result;
}

int32_t LanguageDB::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<LanguageDB*>(object)->SetHandleInfo(static_cast<HandleObjectInfo*>(userData));
    return result;
}

// The dialog resource: construction and the global list, its stored form,
// what reading fixes up, the language database it uses and its folders.
#include "gameengine/dialog/graph/dlg.h"

#include <mutex>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Every Dlg in construction order. Dlgs are made on the loading threads as
// well as the main thread, so the list has a lock of its own.
LinkedList<Dlg, 0> gDlgs;
std::mutex gDlgsLock;

// The callback for reading nodes. The list it is given is the Dlg itself, so each node goes
// through AddNode and is indexed as it arrives. The element must point at the DlgNode part, since
// a cast from void* adjusts nothing.
bool AppendNode(void* list, void* element, MetaClassDescription*) {
    return static_cast<Dlg*>(list)->AddNode(static_cast<DlgNode*>(element));
}

// The type is passed apart from the object because the two must match: a node goes in as its
// concrete object together with its concrete description.
int32_t Perform(void* object, MetaClassDescription* type, int32_t id, void* userData) {
    return Meta::PerformOperation(object, type, nullptr, id, userData);
}

}  // namespace

// ---- folders ------------------------------------------------------------------------

DlgFolder::~DlgFolder() = default;

MetaClassDescription* DlgFolder::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgFolder>(); }

MetaClassDescription* DlgFolder::GetChildMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgFolderChild>();
}

void DlgFolder::CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    // Without a props map for this kind, out is left as it was.
    if (const DlgObjectPropsMap* map = DlgSystemSettings::FindProjectPropsMap(kind)) map->AppendFolderGroupProps(out);
}

// ---- construction and the list -------------------------------------------------------

Dlg::Dlg()
    : mNodeIndex(16), mNodeNameIndex(16), mChildOwnerIndex(16) {
    mProjectID = uint32_t(LanguageDB::GetCurrentProjectID());
    mNodeIndex.max_load_factor(1.0f);
    mNodeNameIndex.max_load_factor(1.0f);
    mChildOwnerIndex.max_load_factor(1.0f);
    // Joining the list comes last, so a thread that walks it does not meet a Dlg whose project id
    // and indexes are still being set up.
    std::lock_guard<std::mutex> lock(gDlgsLock);
    gDlgs.AddTail(this);
}

Dlg::~Dlg() {
    // Nodes and folders are deleted by hand, so they have to be released here. The language
    // database is not emptied, as GetLanguageDB may resolve to an external one reached through a
    // handle.
    Clear(false);
    std::lock_guard<std::mutex> lock(gDlgsLock);
    gDlgs.Remove(this);
}

MetaClassDescription* Dlg::GetMetaClassDescription() const { return ::GetMetaClassDescription<Dlg>(); }

void Dlg::Clear(bool clearLanguageDB) {
    // The lookup tables go first, because they refer to nodes and children that are about to be
    // deleted.
    mChildOwnerIndex.clear();
    mNodeNameIndex.clear();
    mNodeIndex.clear();
    // The Dlg owns its nodes: each is deleted explicitly, and only then is the list of pointers
    // emptied. Folders follow the same pattern.
    for (const Ptr<DlgNode>& node : mNodes)
        delete node.get();
    mNodes.Clear();
    for (const Ptr<DlgFolder>& folder : mFolders)
        delete folder.get();
    mFolders.Clear();
    if (clearLanguageDB) {
        if (LanguageDB* database = GetLanguageDB()) database->Clear();
    }
}

// ---- folders and nodes ------------------------------------------------------------------

DlgFolder* Dlg::AddFolder(Symbol name, const DlgObjID& id, bool generateID) {
    auto* folder = new DlgFolder();
    // A given id wins over generateID. With a null id and no generation the folder keeps its
    // default id, which is what reading asks for, since the stored members are read into it next.
    if (!id.IsNull())
        folder->mDlgObjID = id;
    else if (generateID)
        folder->RenewID();
    // A name whose CRC is 0 counts as none, and the folder keeps its default name.
    if (name.GetCRC() != 0) folder->mName = name;
    // The folder belongs to the Dlg only once the list has taken it; on failure it is deleted
    // here, and SerializeGraph reports the null as out of memory.
    if (!mFolders.PushBack(Ptr<DlgFolder>(folder))) {
        EngineLog("Dialog", "%s: no memory for another folder", mName.c_str());
        delete folder;
        return nullptr;
    }
    return folder;
}

DlgFolder* Dlg::GetFolder(int32_t index) const {
    return index >= 0 && index < GetNumFolders() ? mFolders[index].get() : nullptr;
}

void Dlg::DeleteFolderAt(int32_t index) {
    if (index < 0 || index >= GetNumFolders()) return;
    // The pointer is fetched before the entry is removed, as it is still needed for the delete. An
    // index out of range does nothing.
    DlgFolder* folder = mFolders[index].get();
    mFolders.RemoveElement(index);
    delete folder;
}

// Takes ownership of the node whatever happens: when the list cannot grow the node is deleted, so
// a caller must not touch it after false.
bool Dlg::AddNode(DlgNode* node) {
    if (!node) return false;
    if (!mNodes.PushBack(Ptr<DlgNode>(node))) {
        EngineLog("Dialog", "%s: no memory for another node", mName.c_str());
        delete node;
        return false;
    }
    // Indexed only after the list has accepted it, so the lookup tables never name a node the Dlg
    // does not hold.
    IndexNode(node);
    return true;
}

DlgNode* Dlg::GetNode(int32_t index) const {
    return index >= 0 && index < GetNumNodes() ? mNodes[index].get() : nullptr;
}

// ---- the language database -------------------------------------------------------------

String Dlg::GetLanguageDBName(const String& language) const {
    return LanguageDB::MakeDatabaseName(mName, language);
}

void Dlg::PointLanguageDB(const String& language, bool loadNow) {
    const String name = GetLanguageDBName(language);
    // A handle that already has this name is left alone, and nothing is loaded or queued, whatever
    // loadNow says. Repeated calls for one language therefore cost only the name comparison.
    if (mhLangDB.GetObjectName() == Symbol(name)) return;
    // The lock moves from the old record to the new one with the handle.
    mhLangDB = Handle<LanguageDB>(name);
    HandleObjectInfo* info = mhLangDB.GetObjectInfo();
    if (!info) return;
    // UpdateLanguageDB loads at once; the read pass only queues, so that reading a Dlg need not
    // wait for its database.
    if (loadNow)
        info->Load();
    else
        info->LoadOrQueue(nullptr);
}

// The result is never null: an external database that is not set or gives no object falls back to
// the embedded one. The same Dlg can therefore answer differently before and after its external
// database arrives.
LanguageDB* Dlg::GetLanguageDB() {
    if (!mFlags.Test(eExternalLanguageDB)) return &mLangDB;
    LanguageDB* external = mhLangDB.IsEmpty() ? nullptr : mhLangDB.GetObject();
    return external ? external : &mLangDB;
}

void Dlg::UpdateLanguageDB(const String& language) {
    // A Dlg that keeps its lines in the embedded database has nothing to switch.
    if (mFlags.Test(eExternalLanguageDB)) PointLanguageDB(language, true);
}

void Dlg::UpdateAllLanguageDBs(const String& language) {
    std::vector<Dlg*> dialogs;
    {
        // The list is copied under the lock and the work done after releasing it. Switching a
        // database can load resources, and the mutex is not recursive: a Dlg constructed on this
        // thread while it was held would block in its own constructor.
        std::lock_guard<std::mutex> lock(gDlgsLock);
        for (Dlg* dlg = gDlgs.GetHead(); dlg; dlg = LinkedList<Dlg, 0>::Next(dlg))
            dialogs.push_back(dlg);
    }
    for (Dlg* dlg : dialogs)
        dlg->UpdateLanguageDB(language);
}

Dlg* Dlg::FindByLanguageDB(const LanguageDB* database) {
    std::vector<Dlg*> dialogs;
    {
        std::lock_guard<std::mutex> lock(gDlgsLock);
        for (Dlg* dlg = gDlgs.GetHead(); dlg; dlg = LinkedList<Dlg, 0>::Next(dlg))
            dialogs.push_back(dlg);
    }
    for (Dlg* dlg : dialogs) {
        // A null database matches no Dlg. If several resolve to the same database, the one
        // constructed first is returned.
        if (database && dlg->GetLanguageDB() == database) return dlg;
    }
    return nullptr;
}

// Both the Dlg and the database it currently resolves to can rule it out, so the answer may change
// when the external database does.
bool Dlg::IsUsable() {
    LanguageDB* database = GetLanguageDB();
    return !mbToolOnly && !(database && database->mFlags.Test(0x1));
}

Handle<Dlg> Dlg::GetHandleByID(const DlgObjID& id) {
    std::vector<Dlg*> dialogs;
    {
        std::lock_guard<std::mutex> lock(gDlgsLock);
        for (Dlg* dlg = gDlgs.GetHead(); dlg; dlg = LinkedList<Dlg, 0>::Next(dlg))
            dialogs.push_back(dlg);
    }
    for (Dlg* dlg : dialogs) {
        // Dlgs may share an id: unusable ones are passed over and the first usable one in
        // construction order wins. The result is a handle made from its name, and an empty handle
        // means none was found.
        if (dlg->mDlgObjID == id && dlg->IsUsable()) return Handle<Dlg>(dlg->mName);
    }
    return Handle<Dlg>();
}

// ---- the stored form -------------------------------------------------------------------

int32_t Dlg::SerializeGraph(MetaStream& stream) {
    const bool reading = stream.IsRead();
    MetaClassDescription* folderType = ::GetMetaClassDescription<DlgFolder>();
    int32_t count = 0;
    // One call serves both directions: it stores the list's size or fills count from the stream.
    // Folders come before nodes, and reading relies on the same order.
    if (!Meta::SerializeCount(&stream, size_t(mFolders.GetSize()), &count, "a dialog's folders")) return eMetaOp_Fail;
    // A count that was read is checked before any folder is allocated: a negative one, or one the
    // stream cannot hold, ends the read here.
    if (reading && (count < 0 || !Meta::StoredCountFits(&stream, count, folderType, "a dialog's folders"))) {
        EngineLog("Dialog", "%s stores %d folders, more than its stream holds", mName.c_str(), count);
        return eMetaOp_Fail;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Reading appends a blank folder to fill, with no name and no generated id; writing takes
        // the existing one.
        DlgFolder* folder = reading ? AddFolder(Symbol(), DlgObjID::GetNull(), false) : mFolders[i].get();
        if (!folder) return eMetaOp_OutOfMemory;
        const uint32_t token = stream.BeginAnonObject(folder);
        const int32_t result = Perform(folder, folderType, ::MetaOperation_Serialize, &stream);
        // Closed before the result is looked at, so that a failed folder does not leave the
        // anonymous object open.
        stream.EndAnonObject(token);
        if (result != eMetaOp_Succeed) {
            EngineLog("Dialog", "%s: folder %d does not %s", mName.c_str(), i, reading ? "read" : "write");
            return result;
        }
    }
    // Nodes are of mixed types, so the reader creates each one and hands it to AppendNode with
    // this Dlg as the list.
    if (reading) return DlgPolymorphic::ReadElements(stream, ::GetMetaClassDescription<DlgNode>(), "a dialog's nodes",
                                                     this, &AppendNode);
    if (!DlgPolymorphic::WriteCount(stream, size_t(mNodes.GetSize()), "a dialog's nodes")) return eMetaOp_Fail;
    for (const Ptr<DlgNode>& node : mNodes) {
        // The first node that fails ends the write, and its code is returned.
        const int32_t result = DlgPolymorphic::WriteElement(stream, node->GetConcreteObject(), node->GetMetaClassDescription());
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

int32_t Dlg::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                     void* userData) {
    auto* self = static_cast<Dlg*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const bool reading = stream->IsRead();
    // AddFolder and AddNode only append, so without this a second read into the same Dlg would put
    // the new graph behind the old one.
    if (reading) self->Clear(true);
    // The members go first because later steps use what they hold, such as mFlags. Their result is
    // returned only at the end, and a failure in the graph takes precedence over it.
    const int32_t members = Meta::DefaultSerialize(object, d, m, userData);
    const int32_t graph = self->SerializeGraph(*stream);
    if (graph != eMetaOp_Succeed) return graph;
    if (reading) {
        // Waits until the whole graph has been read, since the index covers the children of all
        // the nodes.
        self->RebuildChildIndex();
        // With an external database the embedded one leaves the recently used list, and the one
        // for the game's language is only queued here.
        if (self->mFlags.Test(eExternalLanguageDB)) {
            self->mLangDB.RemoveFromMRUList();
            self->PointLanguageDB(Localization::GetGameLanguage(), false);
        }
        // The package name is built from mName, so the Dlg must have its name by now.
        self->mhPreload = Handle<PreloadPackage::RuntimeDataDialog>(
            PreloadPackage::GetRuntimeDataDialogName(self->mName, false));
    }
    return members;
}

int32_t Dlg::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    auto* self = static_cast<Dlg*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self) return eMetaOp_Fail;
    bool ok = Meta::DefaultSerializeFinish(object, d, m, userData) == eMetaOp_Succeed;
    // The call stands left of && ok, so every folder and node is finished even after one has
    // failed, and a single failure still makes the whole pass fail.
    for (const Ptr<DlgFolder>& folder : self->mFolders)
        ok = Perform(folder.get(), ::GetMetaClassDescription<DlgFolder>(), ::MetaOperation_SerializeFinish, userData) ==
                 eMetaOp_Succeed &&
             ok;
    for (const Ptr<DlgNode>& node : self->mNodes)
        ok = Perform(node->GetConcreteObject(), node->GetMetaClassDescription(), ::MetaOperation_SerializeFinish,
                     userData) == eMetaOp_Succeed &&
             ok;
    if (stream && stream->IsRead()) {
        // The embedded database's finish lists it; a Dlg whose lines live in
        // a per-language database keeps the embedded one off the list.
        if (self->mFlags.Test(eExternalLanguageDB)) self->mLangDB.RemoveFromMRUList();
        // Usually finds the handle already pointed by the read pass and returns early. It loads at
        // once only if the name has changed since, for instance with the game's language.
        self->UpdateLanguageDB(Localization::GetGameLanguage());
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t Dlg::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData) {
    auto* self = static_cast<Dlg*>(object);
    if (!self) return eMetaOp_Fail;
    bool ok = Meta::CollectObjectsOfTypeDefault(object, d, m, userData) == eMetaOp_Succeed;
    // Nodes are visited before folders here, the reverse of the finish and CRC passes. Every
    // element is visited even after a failure.
    for (const Ptr<DlgNode>& node : self->mNodes)
        ok = Perform(node->GetConcreteObject(), node->GetMetaClassDescription(), ::MetaOperation_CollectObjectsOfType,
                     userData) == eMetaOp_Succeed &&
             ok;
    for (const Ptr<DlgFolder>& folder : self->mFolders)
        ok = Perform(folder.get(), ::GetMetaClassDescription<DlgFolder>(), ::MetaOperation_CollectObjectsOfType,
                     userData) == eMetaOp_Succeed &&
             ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t Dlg::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    auto* self = static_cast<Dlg*>(object);
    if (!self || !userData) return eMetaOp_Fail;
    // userData is the new name as a String. Database and package names are built from mName, but
    // handles already made from the old name are not changed here.
    self->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

int32_t Dlg::MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                     void* userData) {
    auto* self = static_cast<Dlg*>(object);
    if (!self) return eMetaOp_Fail;
    bool ok = Meta::DefaultObjectCrc(object, d, m, userData) == eMetaOp_Succeed;
    // Members, folders and nodes feed the same userData in the order of the stored form, each list
    // in its own order. Keep that order, or the CRC of unchanged dialogs may change.
    for (const Ptr<DlgFolder>& folder : self->mFolders)
        ok = Perform(folder.get(), ::GetMetaClassDescription<DlgFolder>(), ::MetaOperation_ObjectCrc, userData) ==
                 eMetaOp_Succeed &&
             ok;
    for (const Ptr<DlgNode>& node : self->mNodes)
        ok = Perform(node->GetConcreteObject(), node->GetMetaClassDescription(), ::MetaOperation_ObjectCrc, userData) ==
                 eMetaOp_Succeed &&
             ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t Dlg::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void* userData) {
    auto* self = static_cast<Dlg*>(object);
    if (!self) return eMetaOp_Fail;
    for (const Ptr<DlgNode>& node : self->mNodes) {
        MetaClassDescription* type = node->GetMetaClassDescription();
        // The operation is looked up on each node's concrete type, and types without one are
        // skipped. Results are not collected, so the pass succeeds for any Dlg that is not null.
        if (MetaOperation preload = type ? type->FindOperation(::MetaOperation_PreloadDependentResources) : nullptr)
            preload(node->GetConcreteObject(), type, nullptr, userData);
    }
    return eMetaOp_Succeed;
}

int32_t Dlg::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    auto* self = static_cast<Dlg*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    // Only a Dlg whose embedded resources were registered, and that came with a handle record, is
    // marked resident. The embedded database has no record of its own here and is given the Dlg's.
    if (result == eMetaOp_Succeed && self && info) {
        info->SetResident(true);
        self->mLangDB.SetHandleInfo(info);
    }
    return result;
}

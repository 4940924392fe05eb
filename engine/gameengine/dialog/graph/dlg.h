// Dlg, the dialog graph resource ("dlog"): its folders of top-level chains,
// the flat list of its nodes, the indexes that resolve ids and names, its
// lines' language database and its preload handle; with the lookups and
// walks over a loaded graph.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include <boost/unordered_map.hpp>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/notes/jirarecord.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/meta/resources/dependencyloader.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/mesh/dlgstandins.h"
#include "gameengine/resource/loading/preloadpackage.h"

class CallbackList;

// A folder: its children head the top-level chains.
class DlgFolder : public DlgObjIDOwner, public DlgObjectPropsOwner, public DlgChildSet {
public:
    DlgFolder() = default;
    DlgFolder(const DlgFolder& other) = default;
    ~DlgFolder() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }
    MetaClassDescription* GetChildMetaClassDescription() const override;
    void CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) override;

    Symbol mName;
    PropertySet mProdReportProps;
};

inline void PtrModifyRefCount(DlgFolder*, int32_t) {}

// A 64-bit integer mix for the id indexes.
struct DlgIdHash {
    size_t operator()(uint64_t value) const {
        value ^= value >> 30;
        value *= 0xBF58476D1CE4E5B9ull;
        value ^= value >> 27;
        value *= 0x94D049BB133111EBull;
        value ^= value >> 31;
        return size_t(value);
    }
};

class Dlg : public DlgObjIDOwner, public ListNode<Dlg, 0> {
public:
    // mFlags: the lines' texts live in a per-language database resource.
    enum : uint32_t { eExternalLanguageDB = 0x4 };
    static constexpr const char* kExtension = "dlog";

    Dlg();
    // A dialog is never copied (its description's copy does nothing).
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;
    ~Dlg() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // Destroys nodes and folders and empties the indexes; with the flag the
    // language database in use is emptied too.
    void Clear(bool clearLanguageDB);

    // ---- language database and usability ------------------------------------
    LanguageDB* GetLanguageDB();
    void UpdateLanguageDB(const String& language);
    static void UpdateAllLanguageDBs(const String& language);
    // Specified with no engine user named.
    static Dlg* FindByLanguageDB(const LanguageDB* database);
    // Specified with no engine user named.
    bool IsUsable();
    // Specified with no engine user named.
    static Handle<Dlg> GetHandleByID(const DlgObjID& id);
    // The per-language database's name for the language.
    String GetLanguageDBName(const String& language) const;

    // ---- folders and nodes ---------------------------------------------------
    // Null (nothing added) when the list cannot grow.
    DlgFolder* AddFolder(Symbol name, const DlgObjID& id, bool generateID);
    // Null out of range.
    DlgFolder* GetFolder(int32_t index) const;
    int32_t GetNumFolders() const { return mFolders.GetSize(); }
    // Destroys the folder; the list closes up behind it.
    // Specified with no engine user named.
    void DeleteFolderAt(int32_t index);
    // Takes ownership and indexes it; false (and the node deleted) when the
    // list cannot grow.
    bool AddNode(DlgNode* node);
    // Test double's entry: the engine never calls this; the dialog fuzz target walks the nodes through it.
    DlgNode* GetNode(int32_t index) const;
    int32_t GetNumNodes() const { return mNodes.GetSize(); }
    // Test double's entry: the engine never calls this; tests reach the folder list as its container.
    const DCArray<Ptr<DlgFolder>>& GetFolders() const { return mFolders; }
    // Test double's entry: the engine never calls this; tests reach the node list as its container.
    const DCArray<Ptr<DlgNode>>& GetNodes() const { return mNodes; }

    // ---- indexes ----------------------------------------------------------------
    void IndexNode(DlgNode* node);
    void IndexChild(const DlgObjID& child, const DlgObjID& owner);
    void RebuildChildIndex();
    // Specified with no engine user named.
    void ClearChildIndex() { mChildOwnerIndex.clear(); }

    // ---- lookups ----------------------------------------------------------------
    DlgNode* FindNodeByID(const DlgObjID& id) const;
    DlgNode* FindNodeByName(Symbol name) const;
    // Every node of that name in the order they were indexed; null when no
    // node carries it.
    // Test double's entry: the engine never calls this; tests read every node of one name.
    const DCArray<Ptr<DlgNode>>* FindNodesByName(Symbol name) const;
    bool FindOwner(const DlgObjID& child, DlgNode** outNode, DlgFolder** outFolder) const;
    DlgChild* FindChildByID(const DlgObjID& id) const;
    DlgChild* FindChildByName(Symbol name) const;
    // The script routines' names for the two lookups by id.
    DlgNode* FindNode(const DlgObjID& id) const { return FindNodeByID(id); }
    DlgChild* FindChild(const DlgObjID& id) const { return FindChildByID(id); }
    DlgObjID GetParentNodeID(const DlgObjID& child) const;
    // Specified with no engine user named.
    DlgObjID GetPrevID(const DlgObjID& node) const;
    // Specified with no engine user named.
    DlgObjID GetNextID(const DlgObjID& id) const;
    DlgFolder* FindFolderByID(const DlgObjID& id, int32_t* outIndex = nullptr) const;
    // Specified with no engine user named.
    DlgFolder* FindFolderByName(const String& name) const;
    // Specified with no engine user named.
    DlgFolder* GetDefaultFolder() const;
    // Specified with no engine user named.
    DlgFolder* FindFolderOfChild(const DlgObjID& child) const;
    // Specified with no engine user named.
    DlgFolder* FindFolderOfChainHead(const DlgObjID& node) const;
    // Specified with no engine user named.
    DlgChild* FindChildHeadingNode(const DlgObjID& node) const;
    // Specified with no engine user named.
    DlgChild* FindChainHeadChild(const DlgObjID& id) const;
    // Specified with no engine user named.
    DlgNode* FindNodeInChain(const DlgObjID& target, const DlgObjID& start, const DlgObjID& stop) const;
    // Specified with no engine user named.
    DlgObjID GetLastNodeOfChain(const DlgObjID& node) const;
    // Specified with no engine user named.
    void CollectChildIDs(const DlgObjID& node, std::set<uint64_t>& out) const;
    // Specified with no engine user named.
    MetaClassDescription* GetObjectClassDescription(const DlgObjID& id);
    // Specified with no engine user named: the unspecified chain context resolves a chain's type through it.
    DlgNode* FindChainFirstNode(const DlgObjID& id) const;
    // Specified with no engine user named.
    bool FindPath(DlgObjIDList& path, const DlgObjID& target) const;

    // ---- walks --------------------------------------------------------------------
    // Each walk calls every callback with the DlgObjID of each object it
    // reaches. Walks stop at a link that leads back into the path they are
    // on (logged); a node reached along several paths is visited each time.
    // Specified with no engine user named.
    void WalkFromNode(const DlgObjID& start, CallbackList& callbacks);
    // Specified with no engine user named.
    void WalkObjectTree(const DlgObjID& id, CallbackList& callbacks);
    // Specified with no engine user named.
    int32_t GetChainContextType(const DlgObjID& node);
    // Specified with no engine user named.
    int32_t GetObjectChainContextType(const DlgObjID& id);
    // Specified with no engine user named.
    void CollectNodesOfClass(std::vector<DlgNode*>& out, int32_t classNumber);
    // Specified with no engine user named.
    void SyncAllUserPropsParents();

    // The same walks for code: `visit` is called with each node.
    using NodeVisit = void (*)(DlgNode* node, void* user);
    // Specified with no engine user named.
    void WalkFromNode(const DlgObjID& start, NodeVisit visit, void* user) const;

    // ---- meta operations ----------------------------------------------------
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);

    // Stored members.
    String mName;
    int32_t mVersion = 1;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    uint32_t mProjectID = 0;
    Symbol mResourceLocationID;
    int32_t mChronology = 0;
    Flags mFlags;
    DependencyLoader<1> mDependencies;
    PropertySet mProdReportProps;
    JiraRecordManager mJiraRecordManager;
    bool mbHasToolOnlyData = false;

    HandleLock<LanguageDB> mhLangDB;
    Handle<PreloadPackage::RuntimeDataDialog> mhPreload;
    // Set only by authoring tools; a Dlg holding it is not used by runs.
    bool mbToolOnly = false;
    // While above 0, index maintenance does nothing.
    int32_t mIndexSuspendCount = 0;

private:
    // Never stored; rebuilt after a load. Entries come from the size-class
    // pools.
    template <class T>
    using IdMap = boost::unordered_map<uint64_t, T, DlgIdHash, std::equal_to<uint64_t>,
                                       StdAllocator<std::pair<const uint64_t, T>>>;

    int32_t SerializeGraph(MetaStream& stream);
    void PointLanguageDB(const String& language, bool loadNow);

    // The Dlg owns what these hold: its pointers count nothing, and Clear and
    // DeleteFolderAt delete the objects.
    DCArray<Ptr<DlgFolder>> mFolders;
    DCArray<Ptr<DlgNode>> mNodes;
    IdMap<DlgNode*> mNodeIndex;
    IdMap<DCArray<Ptr<DlgNode>>> mNodeNameIndex;
    // A new entry holds the null id.
    IdMap<DlgObjID> mChildOwnerIndex;
};

// Specified with no engine user named.
inline void PtrModifyRefCount(Dlg*, int32_t) {}

QV_DECLARE_CONTAINER(DCArray<Ptr<DlgNode>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DlgFolder>>);

QV_META_TYPE_NAME(DlgFolder, "class DlgFolder");
QV_META_DECLARE_TYPE(DlgFolder);
// Dlg's name, description and handles: render/dlgstandins.h.

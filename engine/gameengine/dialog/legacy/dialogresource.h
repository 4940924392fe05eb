// DialogResource, the older dialog resource ("dlg"): every element of a set
// of legacy dialogs in six maps keyed by resource-local ids, the id counters,
// and the three root lists (dialogs, solo items, display texts). It owns the
// elements; it issues ids, looks elements up, removes them with their
// children, purges what a load leaves unreachable and links parents, reads
// and writes its stored form, creates, copies and moves root elements as an
// editor does, and gathers, counts and rewrites the language ids its
// elements use. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/dialog/legacy/dialogelements.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/handles/resourcemeta.h"

class Agent;
class ResourceConcreteLocation;
struct ObjectCollection;

class DialogResource {
public:
    static constexpr const char* kExtension = "dlg";

    DialogResource();
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;
    ~DialogResource();

    // ---- lookups ------------------------------------------------------------------
    // Null for an index outside the root list or an id without an element.
    DialogDialog* GetDialog(int32_t index) const;
    DialogItem* GetSoloItem(int32_t index) const;
    DialogText* GetText(int32_t index) const;
    int32_t GetNumDialogs() const { return mDialogs.GetSize(); }
    int32_t GetNumSoloItems() const { return mSoloItems.GetSize(); }
    int32_t GetNumTexts() const { return mTexts.GetSize(); }
    DialogDialog* FindDialogByName(const String& name) const;
    DialogItem* FindSoloItemByName(const String& name, bool onlyVisible) const;
    DialogText* FindTextByName(const String& name) const;
    DialogBase* FindElementByUID(uint32_t uid) const;
    DialogText* FindResTextByUID(uint32_t uid) const;
    // Specified with no engine user named.
    DialogDialog* FindDialogByTaskID(uint32_t taskID) const;
    // Specified with no engine user named.
    DialogItem* FindItemByTaskID(uint32_t taskID) const;

    // By map id; null when the id has no element.
    DialogDialog* GetResDialog(int32_t id) const { return Find(mResDialogs, id); }
    DialogBranch* GetResBranch(int32_t id) const { return Find(mResBranches, id); }
    DialogItem* GetResItem(int32_t id) const { return Find(mResItems, id); }
    DialogExchange* GetResExchange(int32_t id) const { return Find(mResExchanges, id); }
    DialogLine* GetResLine(int32_t id) const { return Find(mResLines, id); }
    DialogText* GetResText(int32_t id) const { return Find(mResTexts, id); }

    // The map id an element is stored under; 0 when it is not stored here.
    // Tool's routine (the dialog editor).
    int32_t GetDialogID(const DialogDialog* e) const { return IDOf(mResDialogs, e); }
    // Specified with no engine user named: a branch's GetID answers it.
    int32_t GetBranchID(const DialogBranch* e) const { return IDOf(mResBranches, e); }
    // Tool's routine (the dialog editor).
    int32_t GetItemID(const DialogItem* e) const { return IDOf(mResItems, e); }
    // Specified with no engine user named.
    int32_t GetExchangeID(const DialogExchange* e) const { return IDOf(mResExchanges, e); }
    // Specified with no engine user named: a line's GetID answers it.
    int32_t GetLineID(const DialogLine* e) const { return IDOf(mResLines, e); }
    // Tool's routine (the dialog editor).
    int32_t GetTextID(const DialogText* e) const { return IDOf(mResTexts, e); }

    // ---- ids ------------------------------------------------------------------------
    // The counter, moved on past taken ids (2147483647 wraps to 1); the id
    // returned stays in the counter until an element is stored under it.
    // Tool's routine (the dialog editor).
    int32_t GetNextDialogID();
    // Tool's routine (the dialog editor).
    int32_t GetNextBranchID();
    // Tool's routine (the dialog editor).
    int32_t GetNextItemID();
    // Tool's routine (the dialog editor).
    int32_t GetNextExchangeID();
    // Tool's routine (the dialog editor).
    int32_t GetNextLineID();
    // Tool's routine (the dialog editor).
    int32_t GetNextTextID();
    // Tool's routine (the dialog editor).
    int32_t GetNextChoreID();

    // ---- children of elements ---------------------------------------------------
    // A new element of the resource under a fresh id of its kind; *id gets the id.
    // Specified with no engine user named: the child-creating pattern's first steps, for branches.
    DialogBranch* NewBranch(int32_t* id);
    // Specified with no engine user named: the child-creating pattern's first steps, for items.
    DialogItem* NewItem(int32_t* id, const String& name = String());
    // Specified with no engine user named: the child-creating pattern's first steps, for exchanges.
    DialogExchange* NewExchange(int32_t* id);
    // Specified with no engine user named: the child-creating pattern's first steps, for lines.
    DialogLine* NewLine(int32_t* id);

    // ---- removal --------------------------------------------------------------------
    // The element and everything below it; an id without an element does nothing.
    void RemoveResDialog(int32_t id);
    void RemoveResBranch(int32_t id);
    void RemoveResItem(int32_t id);
    void RemoveResExchange(int32_t id);
    void RemoveResLine(int32_t id);
    void RemoveResText(int32_t id);
    // Specified with no engine user named.
    void RemoveDialogByName(const String& name);
    // Specified with no engine user named.
    void RemoveDialogByUID(uint32_t uid);
    // Specified with no engine user named.
    void RemoveSoloItemByName(const String& name);
    // Specified with no engine user named.
    void RemoveItemByUID(uint32_t uid);
    // Specified with no engine user named.
    void RemoveTextByName(const String& name);

    void Clear();
    void PurgeUnreferenced();
    static bool SanityCheck() { return true; }

    // Ids of the child map that no element of the parent map lists, ascending.
    void CollectUnreferencedIDs(const Map<int32_t, Ptr<DialogBranch>>& children,
                                const Map<int32_t, Ptr<DialogDialog>>& parents, DArray<int32_t>& out) const;
    void CollectUnreferencedIDs(const Map<int32_t, Ptr<DialogExchange>>& children,
                                const Map<int32_t, Ptr<DialogItem>>& parents, DArray<int32_t>& out) const;
    void CollectUnreferencedItemIDs(const Map<int32_t, Ptr<DialogItem>>& children,
                                    const Map<int32_t, Ptr<DialogBranch>>& parents,
                                    DArray<int32_t>& out) const;
    void CollectUnreferencedLineIDs(const Map<int32_t, Ptr<DialogLine>>& children,
                                    const Map<int32_t, Ptr<DialogExchange>>& parents,
                                    DArray<int32_t>& out) const;

    // ---- defaults ---------------------------------------------------------------------
    // Tool's routine (the dialog editor).
    static void CreateToolPropFile(ResourceConcreteLocation* location);
    // The five element default sets, in memory and never unloaded.
    static void CreateDefaultElementPropSets();

    // ---- editing ------------------------------------------------------------------------
    // Tool's routine (the dialog editor).
    DialogDialog* AddDialog();
    // Tool's routine (the dialog editor).
    DialogItem* AddSoloItem();
    // Tool's routine (the dialog editor).
    DialogText* AddText();
    // Tool's routine (the dialog editor).
    DialogDialog* CopyDialog(const DialogDialog* source);
    // Tool's routine (the dialog editor).
    DialogItem* CopySoloItem(const DialogItem* source);
    // Tool's routine (the dialog editor).
    DialogText* CopyText(const DialogText* source);
    // Tool's routine (the dialog editor).
    int32_t AddDialogCopy(const DialogDialog* source, DialogDialog** out = nullptr);
    // Tool's routine (the dialog editor).
    int32_t AddBranchCopy(const DialogBranch* source, DialogBranch** out = nullptr);
    // Tool's routine (the dialog editor).
    int32_t AddItemCopy(const DialogItem* source, DialogItem** out = nullptr);
    // Tool's routine (the dialog editor).
    int32_t AddExchangeCopy(const DialogExchange* source, DialogExchange** out = nullptr);
    // Tool's routine (the dialog editor).
    int32_t AddLineCopy(const DialogLine* source, DialogLine** out = nullptr);
    // Tool's routine (the dialog editor).
    int32_t AddTextCopy(const DialogText* source, DialogText** out = nullptr);
    // Tool's routine (the dialog editor).
    bool MoveDialog(const DialogDialog* dialog, bool towardsFront);
    // Tool's routine (the dialog editor).
    bool MoveSoloItem(const DialogItem* item, bool towardsFront);
    // Tool's routine (the dialog editor).
    bool MoveText(const DialogText* text, bool towardsFront);
    // Tool's routine (the dialog editor).
    bool MoveElementByUID(uint32_t uid, bool towardsFront);

    // ---- language ids -----------------------------------------------------------------
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool withoutDisplayTexts);
    // Tool's routine (the dialog editor).
    void CountLangIDs(LangIDCounts& counts);
    // Tool's routine (the dialog editor).
    int32_t GetLangIDUseCount(int32_t id);
    // Tool's routine (the dialog editor).
    int32_t CountLangIDUsesInDialogs(int32_t id);
    // Tool's routine (the dialog editor).
    int32_t CountLangIDUsesInBranches(int32_t id);
    // Tool's routine (the dialog editor).
    int32_t CountLangIDUsesInItems(int32_t id);
    // Tool's routine (the dialog editor).
    int32_t CountLangIDUsesInExchanges(int32_t id);
    // Tool's routine (the dialog editor).
    int32_t CountLangIDUsesInLines(int32_t id);
    // Tool's routine (the dialog editor).
    int32_t CountLangIDUsesInTexts(int32_t id);
    // Tool's routine (the dialog editor).
    void RemapLangID(int32_t oldID, int32_t newID);
    // Tool's routine (the dialog editor).
    void DetachLangResProxies();
    // Tool's routine (the dialog editor).
    bool MarkLanguageResourcesShared();
    // Tool's routine (the dialog editor).
    void CollectObjectsOfType(ObjectCollection* collection);
    // Tool's routine (the dialog editor).
    void BuildLineReport(DCArray<String>& rows, const DialogLine::ReportOptions* options);
    // Tool's routine (the dialog editor).
    void BuildItemReportRows(const DialogItem* item, DCArray<String>& rows,
                             const DialogLine::ReportOptions* options, int32_t& sequence);
    // Tool's routine (the dialog editor).
    static void CollectAllLangIDs(DArray<int32_t>& ids, bool withoutDisplayTexts);
    // Tool's routine (the dialog editor).
    static void CountAllLangIDs(LangIDCounts& counts);
    // Tool's routine (the dialog editor).
    static void CollectLangIDsByFile(Map<String, DArray<int32_t>>& byFile, bool withoutDisplayTexts);

    // ---- stored form ----------------------------------------------------------------
    // The readers of one class each: `count` ids, then `count` elements, each
    // made without an owner, read through its class's serializer and given
    // this resource; both outputs start empty. False (with a log line) when
    // an id or an element does not read.
    bool ReadResDialogs(DArray<int32_t>& ids, std::vector<DialogDialog*>& elements, MetaStream& stream,
                        int32_t count);
    bool ReadResBranches(DArray<int32_t>& ids, std::vector<DialogBranch*>& elements, MetaStream& stream,
                         int32_t count);
    bool ReadResItems(DArray<int32_t>& ids, std::vector<DialogItem*>& elements, MetaStream& stream,
                      int32_t count);
    bool ReadResExchanges(DArray<int32_t>& ids, std::vector<DialogExchange*>& elements, MetaStream& stream,
                          int32_t count);
    bool ReadResLines(DArray<int32_t>& ids, std::vector<DialogLine*>& elements, MetaStream& stream,
                      int32_t count);
    bool ReadResTexts(DArray<int32_t>& ids, std::vector<DialogText*>& elements, MetaStream& stream,
                      int32_t count);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }

    Map<int32_t, Ptr<DialogDialog>> mResDialogs;
    Map<int32_t, Ptr<DialogBranch>> mResBranches;
    Map<int32_t, Ptr<DialogItem>> mResItems;
    Map<int32_t, Ptr<DialogExchange>> mResExchanges;
    Map<int32_t, Ptr<DialogLine>> mResLines;
    Map<int32_t, Ptr<DialogText>> mResTexts;
    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    uint32_t mTaskID = 0;
    int32_t mProjectID = -1;
    String mResourcePath;
    DArray<int32_t> mDialogs;
    DArray<int32_t> mSoloItems;
    DArray<int32_t> mTexts;

private:
    template <class T>
    static T* Find(const Map<int32_t, Ptr<T>>& map, int32_t id) {
        const auto it = map.find(id);
        return it == map.end() ? nullptr : it->second.get();
    }
    // Specified with no engine user named: the search of GetDialogID and its siblings.
    template <class T>
    static int32_t IDOf(const Map<int32_t, Ptr<T>>& map, const T* element) {
        if (!element) return 0;
        for (const auto& entry : map)
            if (entry.second.get() == element) return entry.first;
        return 0;
    }
    // Tool's routine (the dialog editor): the id rule of GetNextDialogID and its siblings.
    template <class T>
    static int32_t NextFreeID(const Map<int32_t, Ptr<T>>& map, int32_t& counter);
    // Stores the element under the id; an element already there is deleted.
    template <class T>
    void Store(Map<int32_t, Ptr<T>>& map, int32_t id, T* element);
    template <class T>
    void Remove(Map<int32_t, Ptr<T>>& map, int32_t id, DArray<int32_t>* roots);
    template <class T>
    static void DeleteAll(Map<int32_t, Ptr<T>>& map);
    // The uses of a language id by the elements of one kind.
    // Tool's routine (the dialog editor).
    template <class T>
    int32_t CountLangIDsOfKind(const Map<int32_t, Ptr<T>>& map, int32_t id);
    // The prefix and the first number 1, 2, ... that no root of the list
    // (of kind T) bears as its name, ASCII case folded.
    // Tool's routine (the dialog editor).
    template <class T>
    void MakeUniqueElementName(const DArray<int32_t>& roots, const char* prefix, String& name) const;
    // Reads `count` ids, then `count` elements of kind T, each made without an
    // owner, read through its kind's serializer and given this resource;
    // false (with a log line) when an element does not read.
    template <class T>
    bool ReadElements(DArray<int32_t>& ids, std::vector<T*>& elements, MetaStream& stream, int32_t count);
    template <class T>
    bool SerializeKind(Map<int32_t, Ptr<T>>& map, int32_t count, MetaStream& stream);
    // Tool's routine (the dialog editor): the shared form of AddDialogCopy and its siblings.
    template <class T>
    int32_t StoreCopy(Map<int32_t, Ptr<T>>& map, int32_t& counter, const T* source, T** out);
    // Tool's routine (the dialog editor): the shared form of MoveDialog, MoveSoloItem, MoveText.
    template <class T>
    bool MoveRoot(DArray<int32_t>& roots, int32_t id, bool towardsFront);
    // Tool's routine (the dialog editor): the shared form of AddDialog, AddSoloItem, AddText.
    template <class T>
    T* AppendRoot(Map<int32_t, Ptr<T>>& map, int32_t& counter, DArray<int32_t>& roots, T* element);
    template <class Visit>
    void ForEachElement(Visit visit);

    int32_t SerializeElements(MetaStream& stream);
    bool CountsFit(MetaStream& stream, const int32_t (&counts)[6]);
    void LinkAndNameAfterRead();

    String mName;
};

// The dialog agent module: its default file, written in the sequence of the
// default module files, and its set-up step, which does nothing.
void CreateDialogModulePropFile(ResourceConcreteLocation* location);
void DialogModuleAttach(Agent* agent, const Handle<PropertySet>& moduleProps);

// The editor defaults as new elements and copies read them from the engine
// preferences: without preferences, the key, or a value of its type, the
// defaults of "tool_dialog.prop" (mode 0, persisting, both postfixes on).
// Also the SQL tools' "SQL Use Only Local Database" switch (off by default).
namespace LegacyDialogPreferences {
// Specified with no engine user named: new items read it.
int32_t DefaultItemPlaybackMode();
// Specified with no engine user named: new branches read it.
bool DefaultBranchPersist();
// Tool's routine (the dialog editor): CopySoloItem reads it.
bool PostfixSoloItems();
// Tool's routine (the dialog editor): CopyText reads it.
bool PostfixTextItems();
bool UseOnlyLocalDatabase();
}  // namespace LegacyDialogPreferences

QV_META_TYPE_NAME(DialogResource, "class DialogResource");
QV_META_DECLARE_TYPE(DialogResource);
QV_DECLARE_HANDLES(DialogResource);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DialogDialog>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DialogBranch>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DialogItem>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DialogExchange>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DialogLine>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<DialogText>>);
QV_DECLARE_CONTAINER(Map<String, DArray<int32_t>>);

// The elements of the older dialog format, a tree inside one DialogResource:
// dialogs list branches, branches list items (regular, enter and exit items),
// items list exchanges, exchanges list lines and notes; display texts stand
// at the top. Parents name their children by map ids of the owning resource
// (one id space per kind); a child knows its parent at run time through the
// parent's mUID. The resource owns every element: the element pointers count
// nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/styleguideref.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/logic/rule.h"

class DialogResource;
class DialogBranch;
class DialogItem;
class DialogExchange;
class DialogLine;
class MetaStream;

// Language id -> number of uses; a new entry starts at 1.
using LangIDCounts = std::unordered_map<int32_t, int32_t>;

class DialogBase {
public:
    // Kind codes, stored in mDialogElemType.
    enum ElemType : int32_t {
        eElem_Line = 0,
        eElem_Exchange = 1,
        eElem_Item = 2,
        eElem_Branch = 3,
        eElem_Dialog = 4,
        eElem_Text = 5,
    };
    // mFlags bits.
    enum : uint32_t { eHasRule = 0x1 };

    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;

    // ---- virtual operations, in their order --------------------------------
    virtual ~DialogBase();
    virtual Handle<PropertySet> GetDefaultProperties() = 0;
    virtual void RemoveChildrenFromResource() {}
    // Tool's routine (the dialog editor).
    virtual void CollectLangIDs(DArray<int32_t>&, bool /*skipDisplayTexts*/, bool /*recursive*/) {}
    // Tool's routine (the dialog editor).
    virtual void CountLangIDs(LangIDCounts&, bool /*skipDisplayTexts*/, bool /*recursive*/) {}
    virtual String GetName(bool /*refresh*/) { return String(); }
    // Specified with no engine user named.
    virtual bool IsVisible() { return false; }
    // Specified with no engine user named.
    virtual bool HasValidUIDs() { return mUID != 0; }
    // Specified with no engine user named.
    virtual bool MoveInParent(bool up);
    // Specified with no engine user named.
    virtual bool MoveChild(int32_t /*childID*/, bool /*up*/) { return true; }
    virtual int32_t GetID() = 0;
    // Specified with no engine user named.
    virtual void LinkChildren() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }

    // ---- rule, background chore, visibility ----------------------------------
    Rule* GetOrCreateRule();
    Rule* GetRule() const { return mpRule.get(); }
    void DeleteRule();
    void UpdateRuleName();
    // The chore when it names one that loads; else, with inherit and a parent,
    // the parent's own (one level only); else empty.
    // Specified with no engine user named.
    Handle<Chore> GetBackgroundChore(bool inherit);
    bool TestDependentVisBranch();

    // ---- owner and parent ------------------------------------------------------
    DialogResource* GetResource() const { return mpResource; }
    void SetResource(DialogResource* resource) { mpResource = resource; }
    void SetParentUID(uint32_t uid) { mParentUID = uid; }
    // Specified with no engine user named.
    DialogBase* GetParent() const;
    String GetResourceName() const;
    // The resource cache's entry under the owning resource's name; empty when none.
    Handle<DialogResource> GetResourceHandle() const;
    // Specified with no engine user named.
    DCArray<StyleGuideRef>* GetStyleGuides() const { return mpStyleGuides.get(); }
    // Test double's entry: the engine never calls this (a read fills the list); tests give an element its style guides.
    void SetStyleGuides(std::unique_ptr<DCArray<StyleGuideRef>> guides) { mpStyleGuides = std::move(guides); }

    // The base copy rule every kind's copy starts with: keeps mUID,
    // mDescriptiveName, mTaskID, the style guides and the parent.
    void CopyBaseFrom(const DialogBase& other);

    // Specified with no engine user named.
    static String GetLanguageText(int32_t languageID);
    // -1 without a loaded current database or for an empty text (stored all
    // the same), 0 when the database has no record, else the id.
    // Specified with no engine user named.
    static int32_t SetLanguageText(int32_t languageID, const String& text);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    // The chore played under the element while it runs.
    void SetBackgroundChore(const Handle<Chore>& chore) { mhBackgroundChore = chore; }

    int32_t mDialogElemType = eElem_Line;
    uint32_t mUID = 0;
    Handle<Chore> mhBackgroundChore;
    bool mbHasStyleGuides = false;
    String mDependentVisBranch;
    String mDescriptiveName;
    Flags mFlags;
    uint32_t mTaskID = 0;

protected:
    DialogBase(DialogResource* resource, int32_t kind) : mDialogElemType(kind), mpResource(resource) {}

    // Adds one to the count of a language id.
    // Specified with no engine user named: the count step of the kinds' CountLangIDs.
    static void CountOne(LangIDCounts& counts, int32_t id);
    // Appends the proxy's id when it names a record of the current database.
    // Specified with no engine user named: the shared step of the kinds' CollectLangIDs.
    static void CollectProxy(DArray<int32_t>& ids, const LanguageResourceProxy& proxy);
    // Specified with no engine user named: the shared step of the kinds' CountLangIDs.
    static void CountProxy(LangIDCounts& counts, const LanguageResourceProxy& proxy);

private:
    DialogResource* mpResource = nullptr;
    uint32_t mParentUID = 0;
    std::unique_ptr<Rule> mpRule;
    std::unique_ptr<DCArray<StyleGuideRef>> mpStyleGuides;
    bool mbTestingDependentVisibility = false;
};

// Elements are owned by their resource: the pointers count nothing.
inline void PtrModifyRefCount(DialogBase*, int32_t) {}

// ---- dialogs -------------------------------------------------------------------

class DialogDialog : public DialogBase {
public:
    DialogDialog();
    // From a resource the dialog has its start branch "START".
    // Tool's routine (the dialog editor).
    explicit DialogDialog(DialogResource* resource, const String& name = String());
    // Tool's routine (the dialog editor).
    DialogDialog(const DialogDialog& other);
    // Specified with no engine user named.
    DialogDialog& operator=(const DialogDialog& other) { return CopyFrom(other); }
    ~DialogDialog() override;

    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildrenFromResource() override;
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) override;
    // Specified with no engine user named.
    void CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) override;
    String GetName(bool) override { return mName; }
    // Specified with no engine user named.
    bool HasValidUIDs() override;
    // Specified with no engine user named.
    bool MoveChild(int32_t childID, bool up) override;
    // Specified with no engine user named.
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    DialogDialog& CopyFrom(const DialogDialog& other);
    // Specified with no engine user named.
    DialogBranch* AddBranch();
    // Specified with no engine user named.
    DialogBranch* CopyBranch(const DialogBranch* source);
    // Null for an index outside the list or an id without an element.
    DialogBranch* GetBranch(int32_t index) const;
    DialogBranch* FindBranchByName(const String& name) const;
    // Specified with no engine user named.
    DialogBranch* GetStartBranch() const;
    // Specified with no engine user named.
    int32_t IndexOfBranch(const DialogBranch* branch) const;
    // Specified with no engine user named.
    bool HasBranchID(int32_t id) const;
    // False for an index outside the list.
    // Specified with no engine user named.
    bool RemoveBranchAt(int32_t index);
    // Specified with no engine user named.
    bool RemoveBranch(const DialogBranch* branch);
    // Specified with no engine user named.
    bool RemoveLastBranch();
    // Specified with no engine user named.
    bool MoveBranch(const DialogBranch* branch, bool up);

    static void CreateDefaultProps();
    static Handle<PropertySet> GetDefaultPropsHandle();

    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    String mName;
    DArray<int32_t> mBranches;
};

// ---- display texts -------------------------------------------------------------

class DialogText : public DialogBase {
public:
    DialogText();
    // Tool's routine (the dialog editor).
    explicit DialogText(DialogResource* resource, const String& name = String());
    // Tool's routine (the dialog editor).
    DialogText(const DialogText& other);
    // Specified with no engine user named.
    DialogText& operator=(const DialogText& other) { return CopyFrom(other); }
    ~DialogText() override;

    // Specified with no engine user named.
    Handle<PropertySet> GetDefaultProperties() override { return Handle<PropertySet>(); }
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) override;
    // Specified with no engine user named.
    void CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) override;
    String GetName(bool) override { return mName; }
    // Specified with no engine user named.
    int32_t GetID() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    DialogText& CopyFrom(const DialogText& other);
    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }

    String mName;
    LanguageResourceProxy mLangResProxy;
};

// ---- lines ---------------------------------------------------------------------

class DialogLine : public DialogBase {
public:
    // What a line's report row holds besides its fixed columns.
    struct ReportOptions {
        bool mbStripKind0 = false;
        bool mbListKind0 = false;
        bool mbStripKind1 = false;
        bool mbListKind1 = false;
        bool mbStripComments = false;
        bool mbListComments = false;
        bool mbCheckVoiceFile = false;
        bool mbKnownSpeakersOnly = false;
    };

    DialogLine();
    // Specified with no engine user named.
    explicit DialogLine(DialogResource* resource);
    // A copy names the same language resource; its mUID is 0. The line's
    // description copies through it.
    DialogLine(const DialogLine& other);
    // An assignment keeps the line's own mUID.
    // Specified with no engine user named.
    DialogLine& operator=(const DialogLine& other) { return CopyFrom(other); }
    ~DialogLine() override;

    // Specified with no engine user named.
    Handle<PropertySet> GetDefaultProperties() override;
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) override;
    // Tool's routine (the dialog editor).
    void CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) override;
    // Specified with no engine user named.
    int32_t GetID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    // Tool's routine (the dialog editor).
    virtual void RemapLangID(int32_t oldID, int32_t newID);

    DialogLine& CopyFrom(const DialogLine& other);
    // True when every braced acting command parses; otherwise the report
    // holds the heading and one "- command" line per failure.
    // Specified with no engine user named.
    bool ValidateActingCommands(String& report);
    // One tab-separated row of the line report; empty for a skipped line.
    // Tool's routine (the dialog editor).
    void BuildReportRow(String& row, int32_t sequence, int32_t width, const ReportOptions* options);

    static void CreateDefaultProps();
    // Specified with no engine user named.
    static Handle<PropertySet> GetDefaultPropsHandle();

    LanguageResourceProxy mLangResProxy;
};

// ---- exchanges -----------------------------------------------------------------

class DialogExchange : public DialogBase {
public:
    enum : int32_t { eElemLine = 1, eElemNote = 2 };

    struct ExchangeElem {
        int32_t mID = 0;
        int32_t mType = 0;
    };
    // A work record of the acting generation.
    struct LineInfo {
        String mAgentName;
        const StyleGuideRef* mpStyleGuide = nullptr;
        LanguageResourceProxy* mpProxy = nullptr;
    };

    DialogExchange();
    // Specified with no engine user named.
    explicit DialogExchange(DialogResource* resource);
    // Specified with no engine user named.
    DialogExchange(const DialogExchange& other);
    // Specified with no engine user named.
    DialogExchange& operator=(const DialogExchange& other) { return CopyFrom(other); }
    ~DialogExchange() override;

    // Specified with no engine user named.
    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildrenFromResource() override;
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) override;
    // Specified with no engine user named.
    void CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) override;
    String GetName(bool refresh) override;
    bool IsVisible() override;
    // Specified with no engine user named.
    bool HasValidUIDs() override;
    // Specified with no engine user named.
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    DialogExchange& CopyFrom(const DialogExchange& other);
    // Specified with no engine user named.
    void TakeElementsFrom(DialogExchange& source);

    // Lines count only the line elements, in element order.
    int32_t GetNumLines() const;
    // Null for an index outside the lines or an id without an element.
    DialogLine* GetLine(int32_t index) const;
    bool HasLineID(int32_t id) const;
    // Specified with no engine user named.
    DialogLine* AddLine();
    // Specified with no engine user named.
    DialogLine* CopyLine(const DialogLine* source);
    // Specified with no engine user named.
    void RemoveLineAt(int32_t index);
    // Specified with no engine user named.
    bool RemoveLastLine();
    // Specified with no engine user named.
    void GetElemIDsOfType(int32_t type, DArray<int32_t>& ids) const;

    // The id of the new note, -1 when none was made.
    // Specified with no engine user named.
    int32_t AddNote(Note** note);
    // Specified with no engine user named.
    bool RemoveLastNote();

    // Specified with no engine user named.
    Handle<Chore>* GetChore() { return &mhChore; }
    // Specified with no engine user named.
    int32_t RefreshCachedID();
    // Writes the acting of the lines into the exchange's chore and saves it.
    // Tool's routine (the dialog editor).
    void BuildActingChore(Map<String, StyleGuideRef>* speakers);
    // Specified with no engine user named.
    static bool HasSpeaker(const String& name, const DCArray<LineInfo>& infos);

    static void CreateDefaultProps();
    // Specified with no engine user named.
    static Handle<PropertySet> GetDefaultPropsHandle();

    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    DArray<ExchangeElem> mElems;
    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    LanguageResourceProxy mDispTextProxy;
    int32_t mExitTrigger = 0;
    Handle<Chore> mhChore;
    Handle<K7Texture> mhTexture;
    NoteCollection mNotes;
    Map<String, StyleGuideRef> mStyleGuideCache;  // speaker -> style guide, never copied

private:
    // Appends a new line of the owning resource as a line element.
    // Specified with no engine user named: the line-making step of AddLine and CopyFrom.
    DialogLine* AppendLine();
    int32_t mCachedID = -1;
};

// An exchange element list copied from an empty one holds no storage.
template <>
struct DArrayCopiesEmptyAsBare<DialogExchange::ExchangeElem> : std::true_type {};

// ---- items -----------------------------------------------------------------------

class DialogItem : public DialogBase {
public:
    QV_ENUM_WRAPPER(EnumPlaybackMode);
    enum : int32_t {
        eSequentialLooping = 0,
        eSequentialRepeatFinal = 1,
        eSequentialDieOff = 2,
        eShuffleRepeatAll = 3,
        eShuffleRepeatFinal = 4,
        eShuffleDieOff = 5,
        eFirstThenShuffleRepeatRemaining = 6,
    };

    DialogItem();
    // From a resource the playback mode comes from the preferences.
    // Tool's routine (the dialog editor).
    explicit DialogItem(DialogResource* resource, const String& name = String());
    // Tool's routine (the dialog editor).
    DialogItem(const DialogItem& other);
    // Specified with no engine user named.
    DialogItem& operator=(const DialogItem& other) { return CopyFrom(other); }
    ~DialogItem() override;

    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildrenFromResource() override;
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) override;
    // Specified with no engine user named.
    void CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) override;
    String GetName(bool refresh) override;
    bool IsVisible() override;
    // Specified with no engine user named.
    bool HasValidUIDs() override;
    // Specified with no engine user named.
    bool MoveChild(int32_t childID, bool up) override;
    // Specified with no engine user named.
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    DialogItem& CopyFrom(const DialogItem& other);
    // Specified with no engine user named.
    void RemoveAllExchanges() { RemoveChildrenFromResource(); }
    // Specified with no engine user named.
    DialogExchange* AddExchange();
    // Specified with no engine user named.
    DialogExchange* CopyExchange(const DialogExchange* source);
    // Null for an index outside the list or an id without an element.
    DialogExchange* GetExchange(int32_t index) const;
    // Specified with no engine user named.
    int32_t IndexOfExchange(const DialogExchange* exchange) const;
    // Specified with no engine user named.
    bool HasExchangeID(int32_t id) const;
    // Specified with no engine user named.
    bool RemoveExchangeAt(int32_t index);
    // Specified with no engine user named.
    bool RemoveExchange(const DialogExchange* exchange);
    // Specified with no engine user named.
    bool RemoveLastExchange();
    // Specified with no engine user named.
    bool MoveExchange(const DialogExchange* exchange, bool up);

    // The item's state in the run that never played it: "dlg visible" of its
    // default set, a playable exchange, the dependent branch and the rule.
    bool IsVisibleInInitialState();

    static void CreateDefaultProps();
    static Handle<PropertySet> GetDefaultPropsHandle();

    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    DArray<int32_t> mExchanges;
    String mName;
    LanguageResourceProxy mDispTextProxy;
    EnumPlaybackMode mPlaybackMode;
    String mEnterScript;
    String mExitScript;
    int32_t mExitTrigger = 0;
    String mBranchLink;
    bool mbSpoken = true;
    bool mbFallbackModeOn = false;
    int32_t mFallbackInput = 0;
    bool mbResetCurExchangeOnBranchReEntry = false;
    bool mbAllowAutoActing = true;
    bool mbCutscene = false;
    Handle<K7Texture> mhTexture;
    Symbol mUserData;
};

// ---- branches --------------------------------------------------------------------

class DialogBranch : public DialogBase {
public:
    // The item lists, by the number CopyItem takes.
    enum ItemList : int32_t { eList_Enter = 0, eList_Exit = 1, eList_Items = 2 };

    DialogBranch();
    // From a resource mPersistBGChore comes from the preferences.
    // Specified with no engine user named: the child-creating pattern makes branches with it.
    explicit DialogBranch(DialogResource* resource, const String& name = String());
    // Specified with no engine user named.
    DialogBranch(const DialogBranch& other);
    // Specified with no engine user named.
    DialogBranch& operator=(const DialogBranch& other) { return CopyFrom(other); }
    ~DialogBranch() override;

    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildrenFromResource() override;
    // Tool's routine (the dialog editor).
    void CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) override;
    // Specified with no engine user named.
    void CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) override;
    String GetName(bool) override { return mName; }
    // Specified with no engine user named.
    bool HasValidUIDs() override;
    // Specified with no engine user named.
    bool MoveChild(int32_t childID, bool up) override;
    // Specified with no engine user named.
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    DialogBranch& CopyFrom(const DialogBranch& other);

    // The list family, once per list (eList_*): add names the item with the
    // list's prefix and the smallest number no item of that list bears.
    // Specified with no engine user named: the shared form of AddItem, AddEnterItem, AddExitItem.
    DialogItem* AddToList(int32_t list);
    DialogItem* GetFromList(int32_t list, int32_t index) const;
    // Specified with no engine user named: the shared form of FindItem, FindEnterItem, FindExitItem.
    DialogItem* FindInList(int32_t list, const String& name) const;
    // Specified with no engine user named: the shared form of IndexOfItem and its siblings.
    int32_t IndexInList(int32_t list, const DialogItem* item) const;
    // Specified with no engine user named: the shared form of RemoveItemAt and its siblings.
    bool RemoveFromListAt(int32_t list, int32_t index);
    // Specified with no engine user named: the shared form of RemoveItemFromItems and its siblings.
    bool RemoveFromList(int32_t list, const DialogItem* item);
    // Specified with no engine user named: the shared form of RemoveLastItem and its siblings.
    bool RemoveLastFromList(int32_t list);

    // Specified with no engine user named.
    DialogItem* AddItem() { return AddToList(eList_Items); }
    // Specified with no engine user named.
    DialogItem* AddEnterItem() { return AddToList(eList_Enter); }
    // Specified with no engine user named.
    DialogItem* AddExitItem() { return AddToList(eList_Exit); }
    // Specified with no engine user named.
    DialogItem* GetItem(int32_t index) const { return GetFromList(eList_Items, index); }
    // Specified with no engine user named.
    DialogItem* GetEnterItem(int32_t index) const { return GetFromList(eList_Enter, index); }
    // Specified with no engine user named.
    DialogItem* GetExitItem(int32_t index) const { return GetFromList(eList_Exit, index); }
    // Specified with no engine user named.
    DialogItem* FindItem(const String& name) const { return FindInList(eList_Items, name); }
    // Specified with no engine user named.
    DialogItem* FindEnterItem(const String& name) const { return FindInList(eList_Enter, name); }
    // Specified with no engine user named.
    DialogItem* FindExitItem(const String& name) const { return FindInList(eList_Exit, name); }
    // Specified with no engine user named.
    int32_t IndexOfItem(const DialogItem* item) const { return IndexInList(eList_Items, item); }
    // Specified with no engine user named.
    int32_t IndexOfEnterItem(const DialogItem* item) const { return IndexInList(eList_Enter, item); }
    // Specified with no engine user named.
    int32_t IndexOfExitItem(const DialogItem* item) const { return IndexInList(eList_Exit, item); }
    // Specified with no engine user named.
    bool RemoveItemAt(int32_t index) { return RemoveFromListAt(eList_Items, index); }
    // Specified with no engine user named.
    bool RemoveEnterItemAt(int32_t index) { return RemoveFromListAt(eList_Enter, index); }
    // Specified with no engine user named.
    bool RemoveExitItemAt(int32_t index) { return RemoveFromListAt(eList_Exit, index); }
    // Specified with no engine user named.
    bool RemoveItemFromItems(const DialogItem* item) { return RemoveFromList(eList_Items, item); }
    // Specified with no engine user named.
    bool RemoveItemFromEnterItems(const DialogItem* item) { return RemoveFromList(eList_Enter, item); }
    // Specified with no engine user named.
    bool RemoveItemFromExitItems(const DialogItem* item) { return RemoveFromList(eList_Exit, item); }
    // Specified with no engine user named.
    bool RemoveLastItem() { return RemoveLastFromList(eList_Items); }
    // Specified with no engine user named.
    bool RemoveLastEnterItem() { return RemoveLastFromList(eList_Enter); }
    // Specified with no engine user named.
    bool RemoveLastExitItem() { return RemoveLastFromList(eList_Exit); }

    // Specified with no engine user named.
    bool RemoveItem(const DialogItem* item);
    // 0 enter item, 1 exit item, else 2.
    // Specified with no engine user named.
    int32_t GetItemRole(const DialogItem* item) const;
    bool HasItemID(int32_t id) const;
    // Specified with no engine user named.
    bool MoveItem(const DialogItem* item, bool up);
    // Null for a list other than 0, 1, 2 or a null source.
    // Specified with no engine user named.
    DialogItem* CopyItem(const DialogItem* source, int32_t list);

    DArray<int32_t>* GetList(int32_t list);
    const DArray<int32_t>* GetList(int32_t list) const;

    static void CreateDefaultProps();
    static Handle<PropertySet> GetDefaultPropsHandle();

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    String mName;
    DArray<int32_t> mItems;
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    DArray<int32_t> mEnterItems;
    DArray<int32_t> mExitItems;
    String mEnterScript;
    String mExitScript;
    bool mPersistBGChore = true;
};

// Id lists of parents, shared by the element kinds and their resource.
namespace DialogIDs {

int32_t IndexOf(const DArray<int32_t>& ids, int32_t id);
bool Contains(const DArray<int32_t>& ids, int32_t id);
// Takes the id at `index` out (later ids move down); false outside the list.
bool EraseAt(DArray<int32_t>& ids, int32_t index);
// Swaps the id at `index` with its neighbour one step up or down; false
// when the neighbour does not exist.
// Specified with no engine user named: the one-step move of the kinds' MoveChild and the resource's root moves.
bool SwapWithNeighbour(DArray<int32_t>& ids, int32_t index, bool up);
// The prefix followed by the smallest number 1, 2, ... that no name bears
// (ASCII case folded).
// Specified with no engine user named: the generated names of the add operations.
template <class NameAt>
String UniqueName(const char* prefix, int32_t count, NameAt nameAt) {
    for (int32_t n = 1;; ++n) {
        const String candidate = String(prefix) + String(n);
        bool taken = false;
        for (int32_t i = 0; i < count && !taken; ++i)
            taken = nameAt(i).IsEqualLowered(candidate);
        if (!taken) return candidate;
    }
}
// The source's name when no name bears it, else the source's name followed
// by 1, 2, ... (ASCII case folded).
// Specified with no engine user named: the names of the copy operations.
template <class NameAt>
String CopyName(const String& source, int32_t count, NameAt nameAt) {
    String candidate = source;
    for (int32_t n = 1;; ++n) {
        bool taken = false;
        for (int32_t i = 0; i < count && !taken; ++i)
            taken = nameAt(i).IsEqualLowered(candidate);
        if (!taken) return candidate;
        candidate = source + String(n);
    }
}

}  // namespace DialogIDs

QV_META_TYPE_NAME(DialogBase, "class DialogBase");
QV_META_DECLARE_TYPE(DialogBase);
QV_META_TYPE_NAME(DialogDialog, "class DialogDialog");
QV_META_DECLARE_TYPE(DialogDialog);
QV_META_TYPE_NAME(DialogText, "class DialogText");
QV_META_DECLARE_TYPE(DialogText);
QV_META_TYPE_NAME(DialogLine, "class DialogLine");
QV_META_DECLARE_TYPE(DialogLine);
QV_META_TYPE_NAME(DialogExchange, "class DialogExchange");
QV_META_DECLARE_TYPE(DialogExchange);
QV_META_TYPE_NAME(DialogExchange::ExchangeElem, "struct DialogExchange::ExchangeElem");
QV_META_DECLARE_TYPE(DialogExchange::ExchangeElem);
QV_META_TYPE_NAME(DialogItem, "class DialogItem");
QV_META_DECLARE_TYPE(DialogItem);
QV_ENUM_WRAPPER_META(DialogItem::EnumPlaybackMode, "struct DialogItem::EnumPlaybackMode");
QV_META_TYPE_NAME(DialogBranch, "class DialogBranch");
QV_META_DECLARE_TYPE(DialogBranch);
QV_DECLARE_INSTANCE(DArray<DialogExchange::ExchangeElem>);
QV_META_TYPE_NAME(DialogExchange::LineInfo, "struct DialogExchange::LineInfo");
QV_META_DECLARE_TYPE(DialogExchange::LineInfo);
QV_DECLARE_CONTAINER(DCArray<DialogExchange::LineInfo>);

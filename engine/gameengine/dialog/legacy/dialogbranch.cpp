// Legacy dialog items (a named, ordered list of exchanges with its display
// text, scripts, link and playback mode) and branches (three item lists:
// enter items, regular items, exit items), their copies, list operations and
// the conversion of the older single enter and exit items on a read.
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Whether the item's name is one of the generated ones: empty, or holding
// "item " followed by 1 to 9 where "item " first occurs (ASCII case folded).
bool IsGeneratedItemName(const String& name) {
    // Case does not matter and the words may stand inside a longer name: "My item 42" has "item "
    // at 3 and '4' at 8, so it counts as generated. "item 0" and a bare "item " do not.
    if (name.empty()) return true;
    String lowered = name;
    lowered.LowerCaseInPlace();
    const size_t at = lowered.find("item ");
    if (at == String::npos || at + 5 >= lowered.size()) return false;
    const char digit = lowered[at + 5];
    return digit >= '1' && digit <= '9';
}

// Specified with no engine user named: the name prefixes of AddItem, AddEnterItem and AddExitItem.
const char* ListPrefix(int32_t list) {
    switch (list) {
        case DialogBranch::eList_Enter:
            return "Enter ";
        case DialogBranch::eList_Exit:
            return "Exit ";
        default:
            return "item ";
    }
}

// Runs the collect operation of each listed item.
bool CollectFromItems(DialogResource* resource, const DArray<int32_t>& ids, void* userData) {
    // The operation stands before "&& ok", so a failure does not keep the remaining items from
    // being collected; it only makes the final result false. Without a resource no item is found
    // and the answer is true.
    bool ok = true;
    for (int32_t id : ids)
        if (DialogItem* item = resource ? resource->GetResItem(id) : nullptr)
            ok = Meta::PerformOperation(item, GetMetaClassDescription<DialogItem>(), nullptr,
                                        ::MetaOperation_CollectObjectsOfType, userData) == eMetaOp_Succeed &&
                 ok;
    return ok;
}

// Appends the older single id to its list unless it is there already.
bool FoldSingleID(int32_t& single, DArray<int32_t>& list) {
    // Zero means no id. With single 4 the list {2} becomes {2, 4}, while {4} stays as it is; both
    // return true, because clearing the single id has changed the data either way.
    if (single == 0) return false;
    if (!DialogIDs::Contains(list, single)) list.Add(single);
    single = 0;
    return true;
}

}  // namespace

// ---- DialogItem ----------------------------------------------------------------------

DialogItem::DialogItem() : DialogBase(nullptr, eElem_Item) {}

// The preference for the playback mode applies only to items made by name; a copied item takes the
// mode of its source.
DialogItem::DialogItem(DialogResource* resource, const String& name) : DialogBase(resource, eElem_Item) {
    mName = name;
    mPlaybackMode.mVal = LegacyDialogPreferences::DefaultItemPlaybackMode();
}

// The base starts with the source's resource, because CopyFrom makes the copied exchanges through
// the resource.
DialogItem::DialogItem(const DialogItem& other) : DialogBase(other.GetResource(), eElem_Item) {
    CopyFrom(other);
}

DialogItem::~DialogItem() = default;

MetaClassDescription* DialogItem::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogItem>();
}

DialogItem& DialogItem::CopyFrom(const DialogItem& other) {
    // Needed because the next step removes this item's exchanges, which in a self-copy would be
    // the source's own.
    if (this == &other) return *this;
    RemoveChildrenFromResource();
    // Comes before the exchanges are copied: an item that had no resource gets the source's here,
    // and CopyExchange can add nothing without one.
    CopyBaseFrom(other);
    mName = other.mName;
    mPlaybackMode = other.mPlaybackMode;
    mExitTrigger = other.mExitTrigger;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mBranchLink = other.mBranchLink;
    mbSpoken = other.mbSpoken;
    mbAllowAutoActing = other.mbAllowAutoActing;
    mbCutscene = other.mbCutscene;
    mbResetCurExchangeOnBranchReEntry = other.mbResetCurExchangeOnBranchReEntry;
    mhTexture = other.mhTexture;
    mbFallbackModeOn = other.mbFallbackModeOn;
    mFallbackInput = other.mFallbackInput;
    mDispTextProxy = other.mDispTextProxy;
    DialogResource* source = other.GetResource();
    // Exchanges are copied deeply: each gets a new id in this item's resource, in the source's
    // order. Ids that no longer lead to an exchange are skipped, so the copy may be shorter than
    // the source.
    for (int32_t id : other.mExchanges)
        if (const DialogExchange* exchange = source ? source->GetResExchange(id) : nullptr)
            CopyExchange(exchange);
    return *this;
}

// Works from the end, so nothing has to be shifted, and takes each id off the list before the
// resource removes the exchange, so the list does not name one that is gone. Without a resource
// only the list is emptied.
void DialogItem::RemoveChildrenFromResource() {
    while (mExchanges.GetSize() > 0) {
        const int32_t id = mExchanges[mExchanges.GetSize() - 1];
        --mExchanges.mSize;
        if (GetResource()) GetResource()->RemoveResExchange(id);
    }
}

// Without recursion only the item's own display text is considered, so skipping display texts as
// well adds nothing.
void DialogItem::CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) {
    if (!skipDisplayTexts) CollectProxy(ids, mDispTextProxy);
    if (!recursive) return;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i))
            exchange->CollectLangIDs(ids, skipDisplayTexts, recursive);
}

void DialogItem::CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) {
    if (!skipDisplayTexts) CountProxy(counts, mDispTextProxy);
    if (!recursive) return;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i))
            exchange->CountLangIDs(counts, skipDisplayTexts, recursive);
}

// A name given by hand wins. For a generated one such as "item 2" the first text found stands in:
// the item's display text, the first exchange's, then that exchange's first line. The line's text
// is returned even when empty; the generated name is used only when there is no exchange or no
// line.
String DialogItem::GetName(bool refresh) {
    if (!IsGeneratedItemName(mName)) return mName;
    const String text = mDispTextProxy.GetText(refresh);
    if (!text.empty()) return text;
    DialogExchange* first = GetExchange(0);
    if (!first) return mName;
    const String exchangeText = first->mDispTextProxy.GetText(refresh);
    if (!exchangeText.empty()) return exchangeText;
    if (DialogLine* line = first->GetLine(0)) return line->mLangResProxy.GetText(refresh);
    return mName;
}

// A registered hook decides alone; the checks of the initial state below are then not combined
// with its answer.
bool DialogItem::IsVisible() {
    const LegacyDialogHooks& hooks = LegacyDialogServices::GetHooks();
    return hooks.mpIsItemVisible ? hooks.mpIsItemVisible(this) : IsVisibleInInitialState();
}

// All of these must hold: the visible property, something to play, the dependent branch and the
// rule. The rule is tested last and only if the others passed, so its conditions are not evaluated
// for an item already ruled out.
bool DialogItem::IsVisibleInInitialState() {
    bool visible = false;
    // The key may come from a parent property set; without properties visible keeps its initial
    // false and the item is hidden.
    if (PropertySet* defaults = GetDefaultProperties().GetObject())
        defaults->GetKeyValue(Symbol(DialogNames::kItemVisibleKey), visible, PropertySet::eSearch_Parents);
    // An item with no exchanges counts as playable, but one that has some needs at least one
    // visible; ids that lead to no exchange do not help.
    bool playable = mExchanges.GetSize() == 0;
    for (int32_t i = 0; i < mExchanges.GetSize() && !playable; ++i)
        if (DialogExchange* exchange = GetExchange(i)) playable = exchange->IsVisible();
    bool result = visible && playable && TestDependentVisBranch();
    if (result && mFlags.Test(eHasRule))
        if (Rule* rule = GetRule()) result = rule->TestConditions();
    return result;
}

// Zero marks a UID not yet given. The check goes down through the exchanges, and a listed id
// without an exchange is not held against the item.
bool DialogItem::HasValidUIDs() {
    if (mUID == 0) return false;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i); exchange && !exchange->HasValidUIDs()) return false;
    return true;
}

// True says that the child belongs to this item, not that it moved: the first exchange asked to go
// up stays in place and still gives true. MoveExchange, in contrast, returns false there.
bool DialogItem::MoveChild(int32_t childID, bool up) {
    const int32_t index = DialogIDs::IndexOf(mExchanges, childID);
    if (index < 0 || !GetResource()) return false;
    DialogIDs::SwapWithNeighbour(mExchanges, index, up);
    return true;
}

int32_t DialogItem::GetID() { return GetResource() ? GetResource()->GetItemID(this) : 0; }

// Children find their parent by UID, so this has to run again whenever mUID changes. Each exchange
// is linked before its own children are, down the whole tree.
void DialogItem::LinkChildren() {
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i)) {
            exchange->SetParentUID(mUID);
            exchange->LinkChildren();
        }
}

// The resource makes the exchange and gives its id; the item keeps just that id, at the end of its
// list. Without a resource nothing is made and the result is null.
DialogExchange* DialogItem::AddExchange() {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    int32_t id = 0;
    DialogExchange* exchange = resource->NewExchange(&id);
    mExchanges.Add(id);
    exchange->SetParentUID(mUID);
    return exchange;
}

DialogExchange* DialogItem::CopyExchange(const DialogExchange* source) {
    if (!source) return nullptr;
    DialogExchange* exchange = AddExchange();
    if (exchange) exchange->CopyFrom(*source);
    return exchange;
}

// Takes a position in the list, not an id, and is null for a position out of range as well as for
// an id the resource does not know, so callers test the result.
DialogExchange* DialogItem::GetExchange(int32_t index) const {
    if (index < 0 || index >= mExchanges.GetSize() || !GetResource()) return nullptr;
    return GetResource()->GetResExchange(mExchanges[index]);
}

// Goes from the object to its id through the resource and then searches the list, so an exchange
// of another item gives -1.
int32_t DialogItem::IndexOfExchange(const DialogExchange* exchange) const {
    if (!exchange || !GetResource()) return -1;
    return DialogIDs::IndexOf(mExchanges, GetResource()->GetExchangeID(exchange));
}

bool DialogItem::HasExchangeID(int32_t id) const { return DialogIDs::Contains(mExchanges, id); }

bool DialogItem::RemoveExchangeAt(int32_t index) {
    if (index < 0 || index >= mExchanges.GetSize()) return false;
    // Read before EraseAt, which overwrites this position with the next id.
    const int32_t id = mExchanges[index];
    DialogIDs::EraseAt(mExchanges, index);
    if (GetResource()) GetResource()->RemoveResExchange(id);
    return true;
}

bool DialogItem::RemoveExchange(const DialogExchange* exchange) {
    const int32_t index = IndexOfExchange(exchange);
    return index >= 0 && RemoveExchangeAt(index);
}

// On an empty list the index is -1, which RemoveExchangeAt turns down, so no separate check is
// needed.
bool DialogItem::RemoveLastExchange() { return RemoveExchangeAt(mExchanges.GetSize() - 1); }

bool DialogItem::MoveExchange(const DialogExchange* exchange, bool up) {
    const int32_t index = IndexOfExchange(exchange);
    return index >= 0 && DialogIDs::SwapWithNeighbour(mExchanges, index, up);
}

int32_t DialogItem::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                       MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogItem*>(object);
    auto* collection = static_cast<ObjectCollection*>(userData);
    if (!self || !collection) return eMetaOp_Fail;
    // The item itself is collected first, whatever the flags; its exchanges follow only when the
    // collection is recursive. A failure is remembered but does not stop the walk.
    bool ok = Meta::CollectObjectsOfTypeDefault(object, d, m, userData) == eMetaOp_Succeed;
    if (!(collection->mFlags & eCollect_Recursive)) return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    for (int32_t i = 0; i < self->mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = self->GetExchange(i))
            ok = Meta::PerformOperation(exchange, ::GetMetaClassDescription<DialogExchange>(), nullptr,
                                        ::MetaOperation_CollectObjectsOfType, userData) == eMetaOp_Succeed &&
                 ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- DialogBranch --------------------------------------------------------------------

DialogBranch::DialogBranch() : DialogBase(nullptr, eElem_Branch) {}

// As with items, the preference is applied only to a branch made by name; a copy takes
// mPersistBGChore from its source.
DialogBranch::DialogBranch(DialogResource* resource, const String& name)
    : DialogBase(resource, eElem_Branch) {
    mName = name;
    mPersistBGChore = LegacyDialogPreferences::DefaultBranchPersist();
}

DialogBranch::DialogBranch(const DialogBranch& other) : DialogBase(other.GetResource(), eElem_Branch) {
    CopyFrom(other);
}

DialogBranch::~DialogBranch() = default;

MetaClassDescription* DialogBranch::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogBranch>();
}

// Null for a number that is none of the three lists. Methods that take a list number from outside
// test for it; the loops over the three fixed values use the result directly.
DArray<int32_t>* DialogBranch::GetList(int32_t list) {
    switch (list) {
        case eList_Enter:
            return &mEnterItems;
        case eList_Exit:
            return &mExitItems;
        case eList_Items:
            return &mItems;
        default:
            return nullptr;
    }
}

const DArray<int32_t>* DialogBranch::GetList(int32_t list) const {
    return const_cast<DialogBranch*>(this)->GetList(list);
}

DialogBranch& DialogBranch::CopyFrom(const DialogBranch& other) {
    // A self-copy would otherwise lose its items in the next step before they could be copied.
    if (this == &other) return *this;
    RemoveChildrenFromResource();
    CopyBaseFrom(other);
    mName = other.mName;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mPersistBGChore = other.mPersistBGChore;
    DialogResource* source = other.GetResource();
    DialogResource* target = GetResource();
    // The names, scripts and base part are copied by now; without a resource on either side the
    // branch is simply left with no items.
    if (!source || !target) return *this;
    // Each item goes into the list of the same role, so an enter item stays an enter item. It is
    // made in the target's resource under a new id, with its exchanges copied by the item's own
    // CopyFrom.
    for (int32_t list : {eList_Enter, eList_Exit, eList_Items})
        for (int32_t id : *other.GetList(list)) {
            const DialogItem* item = source->GetResItem(id);
            if (!item) continue;
            int32_t newID = 0;
            DialogItem* copy = target->NewItem(&newID);
            copy->CopyFrom(*item);
            GetList(list)->Add(newID);
            copy->SetParentUID(mUID);
        }
    return *this;
}

// Empties all three lists from their ends, taking each id off before the resource removes the
// item, as DialogItem does with its exchanges.
void DialogBranch::RemoveChildrenFromResource() {
    for (int32_t list : {eList_Items, eList_Enter, eList_Exit}) {
        DArray<int32_t>& ids = *GetList(list);
        while (ids.GetSize() > 0) {
            const int32_t id = ids[ids.GetSize() - 1];
            --ids.mSize;
            if (GetResource()) GetResource()->RemoveResItem(id);
        }
    }
}

// A branch has no display text of its own to offer, so without recursion nothing is added.
void DialogBranch::CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) {
    if (!recursive || !GetResource()) return;
    for (int32_t list : {eList_Enter, eList_Exit, eList_Items})
        for (int32_t id : *GetList(list))
            if (DialogItem* item = GetResource()->GetResItem(id))
                item->CollectLangIDs(ids, skipDisplayTexts, true);
}

void DialogBranch::CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) {
    if (!recursive || !GetResource()) return;
    for (int32_t list : {eList_Enter, eList_Exit, eList_Items})
        for (int32_t id : *GetList(list))
            if (DialogItem* item = GetResource()->GetResItem(id))
                item->CountLangIDs(counts, skipDisplayTexts, true);
}

bool DialogBranch::HasValidUIDs() {
    if (mUID == 0) return false;
    // Without a resource the items cannot be reached, so the branch's own UID alone decides.
    if (!GetResource()) return true;
    for (int32_t list : {eList_Enter, eList_Exit, eList_Items})
        for (int32_t id : *GetList(list))
            if (DialogItem* item = GetResource()->GetResItem(id); item && !item->HasValidUIDs()) return false;
    return true;
}

// The result tells whether the id belongs to one of the three lists; an item already at the end of
// its list stays there and the answer is still true.
bool DialogBranch::MoveChild(int32_t childID, bool up) {
    if (!HasItemID(childID) || !GetResource()) return false;
    MoveItem(GetResource()->GetResItem(childID), up);
    return true;
}

int32_t DialogBranch::GetID() { return GetResource() ? GetResource()->GetBranchID(this) : 0; }

// Gives the items this branch's UID as their parent and then lets each link its exchanges, so one
// call after a change of mUID repairs the first level and everything below it.
void DialogBranch::LinkChildren() {
    if (!GetResource()) return;
    for (int32_t list : {eList_Items, eList_Enter, eList_Exit})
        for (int32_t id : *GetList(list))
            if (DialogItem* item = GetResource()->GetResItem(id)) {
                item->SetParentUID(mUID);
                item->LinkChildren();
            }
}

DialogItem* DialogBranch::AddToList(int32_t list) {
    DArray<int32_t>* ids = GetList(list);
    DialogResource* resource = GetResource();
    if (!ids || !resource) return nullptr;
    // The name is chosen before the item exists, so the item cannot clash with itself. Only the
    // names of the one list are compared, with an empty name standing in for an id without an
    // item.
    const String name = DialogIDs::UniqueName(ListPrefix(list), ids->GetSize(), [&](int32_t i) {
        const DialogItem* other = resource->GetResItem((*ids)[i]);
        return other ? other->mName : String();
    });
    int32_t id = 0;
    DialogItem* item = resource->NewItem(&id, name);
    ids->Add(id);
    item->SetParentUID(mUID);
    return item;
}

DialogItem* DialogBranch::GetFromList(int32_t list, int32_t index) const {
    const DArray<int32_t>* ids = GetList(list);
    if (!ids || index < 0 || index >= ids->GetSize() || !GetResource()) return nullptr;
    return GetResource()->GetResItem((*ids)[index]);
}

// Returns the first match in list order, so a later item of the same name cannot be reached this
// way.
DialogItem* DialogBranch::FindInList(int32_t list, const String& name) const {
    const DArray<int32_t>* ids = GetList(list);
    if (!ids || !GetResource()) return nullptr;
    for (int32_t id : *ids)
        if (DialogItem* item = GetResource()->GetResItem(id); item && item->mName.IsEqualLowered(name))
            return item;
    return nullptr;
}

int32_t DialogBranch::IndexInList(int32_t list, const DialogItem* item) const {
    const DArray<int32_t>* ids = GetList(list);
    if (!ids || !item || !GetResource()) return -1;
    return DialogIDs::IndexOf(*ids, GetResource()->GetItemID(item));
}

bool DialogBranch::RemoveFromListAt(int32_t list, int32_t index) {
    DArray<int32_t>* ids = GetList(list);
    if (!ids || index < 0 || index >= ids->GetSize()) return false;
    // Kept aside because EraseAt moves the next id into this position.
    const int32_t id = (*ids)[index];
    DialogIDs::EraseAt(*ids, index);
    if (GetResource()) GetResource()->RemoveResItem(id);
    return true;
}

bool DialogBranch::RemoveFromList(int32_t list, const DialogItem* item) {
    const int32_t index = IndexInList(list, item);
    return index >= 0 && RemoveFromListAt(list, index);
}

bool DialogBranch::RemoveLastFromList(int32_t list) {
    const DArray<int32_t>* ids = GetList(list);
    return ids && RemoveFromListAt(list, ids->GetSize() - 1);
}

// Stops at the first list that held the item, so one call takes out one entry; regular items are
// tried first.
bool DialogBranch::RemoveItem(const DialogItem* item) {
    return RemoveFromList(eList_Items, item) || RemoveFromList(eList_Enter, item) ||
           RemoveFromList(eList_Exit, item);
}

// 0 is enter, 1 is exit and 2 is everything else, which includes null and an item that is not in
// this branch. Use HasItemID where membership matters.
int32_t DialogBranch::GetItemRole(const DialogItem* item) const {
    if (IndexInList(eList_Enter, item) >= 0) return 0;
    if (IndexInList(eList_Exit, item) >= 0) return 1;
    return 2;
}

bool DialogBranch::HasItemID(int32_t id) const {
    return DialogIDs::Contains(mItems, id) || DialogIDs::Contains(mEnterItems, id) ||
           DialogIDs::Contains(mExitItems, id);
}

// An item moves only within its own list and never crosses into another role. At the end of its
// list the swap fails, the remaining lists are tried, and the result is false unless one of them
// holds it too.
bool DialogBranch::MoveItem(const DialogItem* item, bool up) {
    for (int32_t list : {eList_Items, eList_Enter, eList_Exit}) {
        const int32_t index = IndexInList(list, item);
        if (index >= 0 && DialogIDs::SwapWithNeighbour(*GetList(list), index, up)) return true;
    }
    return false;
}

DialogItem* DialogBranch::CopyItem(const DialogItem* source, int32_t list) {
    if (!source || !GetList(list) || !GetResource()) return nullptr;
    // Names are unique over the three lists together.
    DArray<int32_t> all;
    for (int32_t each : {eList_Enter, eList_Exit, eList_Items})
        for (int32_t id : *GetList(each))
            all.Add(id);
    DialogResource* resource = GetResource();
    // Worked out before AddToList, so the new item's provisional name is not among those compared.
    const String name = DialogIDs::CopyName(source->mName, all.GetSize(), [&](int32_t i) {
        const DialogItem* other = resource->GetResItem(all[i]);
        return other ? other->mName : String();
    });
    DialogItem* item = AddToList(list);
    if (!item) return nullptr;
    item->CopyFrom(*source);
    // Has to come after CopyFrom, which has just put the source's name on the copy.
    item->mName = name;
    return item;
}

int32_t DialogBranch::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData) {
    auto* self = static_cast<DialogBranch*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    // Only a successful read goes on to the conversion, so a write stores the fields as they are.
    if (result != eMetaOp_Succeed || !stream->IsRead()) return result;
    // Older data with enter item 4 and an empty list ends up with the list {4} and the single id
    // 0. The stream is marked as converted because the object now differs from what was stored.
    // The exit item is handled on its own, so either one may be present without the other.
    if (FoldSingleID(self->mEnterItemID, self->mEnterItems))
        stream->SetFlags(MetaStream::eFlag_DataConverted);
    if (FoldSingleID(self->mExitItemID, self->mExitItems)) stream->SetFlags(MetaStream::eFlag_DataConverted);
    return result;
}

int32_t DialogBranch::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogBranch*>(object);
    auto* collection = static_cast<ObjectCollection*>(userData);
    if (!self || !collection) return eMetaOp_Fail;
    bool ok = Meta::CollectObjectsOfTypeDefault(object, d, m, userData) == eMetaOp_Succeed;
    if (!(collection->mFlags & eCollect_Recursive)) return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    // The call comes before "&& ok" so that all three lists are visited even after a failure; the
    // collected order is regular, enter, then exit items.
    ok = CollectFromItems(self->GetResource(), self->mItems, userData) && ok;
    ok = CollectFromItems(self->GetResource(), self->mEnterItems, userData) && ok;
    ok = CollectFromItems(self->GetResource(), self->mExitItems, userData) && ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

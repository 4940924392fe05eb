// The legacy dialog resource as a container: lookups, id issue, new
// children, removal with its cascade, the purge of unreachable elements, and
// the stored form (the members, six counts, then per kind its ids and its
// elements), with the linking and rule naming after a read.
#include "gameengine/dialog/legacy/dialogresourceimpl.h"

#include <type_traits>

#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

DialogResource::DialogResource() = default;

// The elements in the six maps are freed through Clear.
DialogResource::~DialogResource() { Clear(); }

// ---- lookups ---------------------------------------------------------------------------

namespace {

template <class T>
T* RootAt(const DArray<int32_t>& roots, int32_t index, T* (DialogResource::*get)(int32_t) const,
          const DialogResource* self) {
    // The index is a position in the root list, not an id: with roots {7, 3}, index 1 looks up the
    // element with id 3. An index out of range gives null.
    if (index < 0 || index >= roots.GetSize()) return nullptr;
    return (self->*get)(roots[index]);
}

// The first element in ascending id order that the test accepts.
template <class T, class Test>
T* FirstOf(const Map<int32_t, Ptr<T>>& map, Test test) {
    // Entries with a null pointer are skipped, so the test can take a reference.
    for (const auto& entry : map)
        if (entry.second && test(*entry.second)) return entry.second.get();
    return nullptr;
}

}  // namespace

// Takes a position in mDialogs, while GetResDialog takes an id. Both are plain integers, so the
// compiler will not catch a mix-up.
DialogDialog* DialogResource::GetDialog(int32_t index) const {
    return RootAt(mDialogs, index, &DialogResource::GetResDialog, this);
}
DialogItem* DialogResource::GetSoloItem(int32_t index) const {
    return RootAt(mSoloItems, index, &DialogResource::GetResItem, this);
}
DialogText* DialogResource::GetText(int32_t index) const {
    return RootAt(mTexts, index, &DialogResource::GetResText, this);
}

// Searches the root list in its stored order and returns the first match. A dialog that is in the
// map but not in mDialogs is not found here, though the UID and task id lookups do find it.
DialogDialog* DialogResource::FindDialogByName(const String& name) const {
    for (int32_t i = 0; i < mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = GetDialog(i); dialog && dialog->mName.IsEqualLowered(name)) return dialog;
    return nullptr;
}

// With onlyVisible set, a hidden item of the right name does not end the search; a later visible
// item with the same name can still be returned.
DialogItem* DialogResource::FindSoloItemByName(const String& name, bool onlyVisible) const {
    for (int32_t i = 0; i < mSoloItems.GetSize(); ++i)
        if (DialogItem* item = GetSoloItem(i);
            item && item->mName.IsEqualLowered(name) && (!onlyVisible || item->IsVisible()))
            return item;
    return nullptr;
}

DialogText* DialogResource::FindTextByName(const String& name) const {
    for (int32_t i = 0; i < mTexts.GetSize(); ++i)
        if (DialogText* text = GetText(i); text && text->mName.IsEqualLowered(name)) return text;
    return nullptr;
}

// The maps are tried in a fixed order from dialogs to texts, so if two kinds held the same UID,
// the one tried first would be returned.
DialogBase* DialogResource::FindElementByUID(uint32_t uid) const {
    const auto byUID = [uid](const DialogBase& e) { return e.mUID == uid; };
    if (DialogBase* found = FirstOf(mResDialogs, byUID)) return found;
    if (DialogBase* found = FirstOf(mResBranches, byUID)) return found;
    if (DialogBase* found = FirstOf(mResItems, byUID)) return found;
    if (DialogBase* found = FirstOf(mResExchanges, byUID)) return found;
    if (DialogBase* found = FirstOf(mResLines, byUID)) return found;
    return FindResTextByUID(uid);
}

DialogText* DialogResource::FindResTextByUID(uint32_t uid) const {
    return FirstOf(mResTexts, [uid](const DialogText& e) { return e.mUID == uid; });
}

// Searches the whole map by ascending id, so with equal task ids the dialog with the lowest id is
// returned.
DialogDialog* DialogResource::FindDialogByTaskID(uint32_t taskID) const {
    return FirstOf(mResDialogs, [taskID](const DialogDialog& e) { return e.mTaskID == taskID; });
}

DialogItem* DialogResource::FindItemByTaskID(uint32_t taskID) const {
    return FirstOf(mResItems, [taskID](const DialogItem& e) { return e.mTaskID == taskID; });
}

// ---- ids and new children -----------------------------------------------------------------

int32_t DialogResource::GetNextDialogID() { return NextFreeID(mResDialogs, miNextDialogID); }
// Each kind has its own map and counter, so a branch and an item may carry the same number. An id
// means something only together with its kind.
int32_t DialogResource::GetNextBranchID() { return NextFreeID(mResBranches, miNextBranchID); }
int32_t DialogResource::GetNextItemID() { return NextFreeID(mResItems, miNextItemID); }
int32_t DialogResource::GetNextExchangeID() { return NextFreeID(mResExchanges, miNextExchangeID); }
int32_t DialogResource::GetNextLineID() { return NextFreeID(mResLines, miNextLineID); }
int32_t DialogResource::GetNextTextID() { return NextFreeID(mResTexts, miNextTextID); }

int32_t DialogResource::GetNextChoreID() {
    // Wraps to 1 after 0x7FFFFFFF, since adding one there would overflow a signed integer. The
    // counter is stepped before use, so a counter at 4 gives 5. There is no map to check against,
    // unlike for the element ids.
    miNextChoreID = miNextChoreID == 0x7FFFFFFF ? 1 : miNextChoreID + 1;
    return miNextChoreID;
}

// The branch is stored in the map but not listed in any dialog. The caller has to add the returned
// id to a dialog's mBranches, or PurgeUnreferenced will remove the branch. The id pointer must not
// be null.
DialogBranch* DialogResource::NewBranch(int32_t* id) {
    *id = GetNextBranchID();
    auto* branch = new DialogBranch(this);
    Store(mResBranches, *id, branch);
    return branch;
}

// As with a new branch, the item is not attached to anything yet: its id has to go into a branch
// or into mSoloItems to survive a purge.
DialogItem* DialogResource::NewItem(int32_t* id, const String& name) {
    *id = GetNextItemID();
    auto* item = new DialogItem(this, name);
    Store(mResItems, *id, item);
    return item;
}

// The exchange survives a purge only once its id is in some item's mExchanges.
DialogExchange* DialogResource::NewExchange(int32_t* id) {
    *id = GetNextExchangeID();
    auto* exchange = new DialogExchange(this);
    Store(mResExchanges, *id, exchange);
    return exchange;
}

// The line survives a purge only once an exchange answers true to HasLineID for its id.
DialogLine* DialogResource::NewLine(int32_t* id) {
    *id = GetNextLineID();
    auto* line = new DialogLine(this);
    Store(mResLines, *id, line);
    return line;
}

// ---- removal ----------------------------------------------------------------------------

void DialogResource::RemoveResDialog(int32_t id) { Remove(mResDialogs, id, &mDialogs); }
// Branches, exchanges and lines have no root list in the resource, so they pass null where
// dialogs, items and texts pass theirs.
void DialogResource::RemoveResBranch(int32_t id) { Remove(mResBranches, id, nullptr); }
void DialogResource::RemoveResItem(int32_t id) { Remove(mResItems, id, &mSoloItems); }
void DialogResource::RemoveResExchange(int32_t id) { Remove(mResExchanges, id, nullptr); }
void DialogResource::RemoveResLine(int32_t id) { Remove(mResLines, id, nullptr); }
void DialogResource::RemoveResText(int32_t id) { Remove(mResTexts, id, &mTexts); }

// Removal works by id, so the name is first resolved to an element and the element back to its id.
// A name without a match does nothing.
void DialogResource::RemoveDialogByName(const String& name) {
    if (DialogDialog* dialog = FindDialogByName(name)) RemoveResDialog(GetDialogID(dialog));
}

void DialogResource::RemoveDialogByUID(uint32_t uid) {
    // Looks through the whole map instead of the root list, so a dialog missing from mDialogs can
    // be removed too.
    if (DialogDialog* dialog = FirstOf(mResDialogs, [uid](const DialogDialog& e) { return e.mUID == uid; }))
        RemoveResDialog(GetDialogID(dialog));
}

void DialogResource::RemoveSoloItemByName(const String& name) {
    for (int32_t i = 0; i < mSoloItems.GetSize(); ++i)
        if (DialogItem* item = GetSoloItem(i); item && item->mName.IsEqualLowered(name)) {
            RemoveResItem(mSoloItems[i]);
            // Leaves at once, because the removal is given mSoloItems to work on and the index may
            // no longer fit the list. Only the first item of that name goes.
            return;
        }
}

void DialogResource::RemoveItemByUID(uint32_t uid) {
    if (DialogItem* item = FirstOf(mResItems, [uid](const DialogItem& e) { return e.mUID == uid; }))
        RemoveResItem(GetItemID(item));
}

void DialogResource::RemoveTextByName(const String& name) {
    DialogText* text = FindTextByName(name);
    if (!text) return;
    // The id is read while the text still exists; after the removal the pointer must not be used.
    const int32_t id = GetTextID(text);
    // Searches from the back and takes out one entry, so erasing does not disturb positions still
    // to be visited.
    for (int32_t i = mTexts.GetSize() - 1; i >= 0; --i)
        if (mTexts[i] == id) {
            DialogIDs::EraseAt(mTexts, i);
            break;
        }
    RemoveResText(id);
}

// Works on the six maps only. The root lists and the next-id counters are not reset here, so code
// that wants to refill the resource after this has to deal with them itself.
void DialogResource::Clear() {
    DeleteAll(mResDialogs);
    DeleteAll(mResBranches);
    DeleteAll(mResItems);
    DeleteAll(mResExchanges);
    DeleteAll(mResLines);
    DeleteAll(mResTexts);
}

// ---- unreferenced elements ------------------------------------------------------------------

namespace {

// Appends every id of the child map that no parent refers to.
template <class C, class P, class Refers>
void Unreferenced(const Map<int32_t, Ptr<C>>& children, const Map<int32_t, Ptr<P>>& parents,
                  DArray<int32_t>& out, Refers refers) {
    // The list is started afresh, which lets PurgeUnreferenced reuse one array for its steps.
    out.mSize = 0;
    for (const auto& child : children) {
        bool referred = false;
        // Each child is tested against the parents until one refers to it, so the cost grows with
        // children times parents. A null parent refers to nothing.
        for (const auto& parent : parents)
            if (parent.second && refers(*parent.second, child.first)) {
                referred = true;
                break;
            }
        if (!referred) out.Add(child.first);
    }
}

// The ids of a map that a root list does not hold.
template <class T>
void NotListed(const Map<int32_t, Ptr<T>>& map, const DArray<int32_t>& roots, DArray<int32_t>& out) {
    out.mSize = 0;
    // Walks the map, not the root list, so a root id without an element does not show up in the
    // result.
    for (const auto& entry : map)
        if (!DialogIDs::Contains(roots, entry.first)) out.Add(entry.first);
}

}  // namespace

void DialogResource::CollectUnreferencedIDs(const Map<int32_t, Ptr<DialogBranch>>& children,
                                            const Map<int32_t, Ptr<DialogDialog>>& parents,
                                            DArray<int32_t>& out) const {
    Unreferenced(children, parents, out,
                 [](const DialogDialog& d, int32_t id) { return DialogIDs::Contains(d.mBranches, id); });
}

void DialogResource::CollectUnreferencedIDs(const Map<int32_t, Ptr<DialogExchange>>& children,
                                            const Map<int32_t, Ptr<DialogItem>>& parents,
                                            DArray<int32_t>& out) const {
    Unreferenced(children, parents, out,
                 [](const DialogItem& i, int32_t id) { return DialogIDs::Contains(i.mExchanges, id); });
}

// Only branches count as parents here. A solo item that no branch holds is therefore reported as
// unreferenced, and the caller must filter it out, as PurgeUnreferenced does.
void DialogResource::CollectUnreferencedItemIDs(const Map<int32_t, Ptr<DialogItem>>& children,
                                                const Map<int32_t, Ptr<DialogBranch>>& parents,
                                                DArray<int32_t>& out) const {
    Unreferenced(children, parents, out, [](const DialogBranch& b, int32_t id) { return b.HasItemID(id); });
}

void DialogResource::CollectUnreferencedLineIDs(const Map<int32_t, Ptr<DialogLine>>& children,
                                                const Map<int32_t, Ptr<DialogExchange>>& parents,
                                                DArray<int32_t>& out) const {
    Unreferenced(children, parents, out, [](const DialogExchange& e, int32_t id) { return e.HasLineID(id); });
}

// Works from parents to children, so each step tests against the parents that survived the one
// before. If dialog 1 is unlisted and is the only one naming branch 4, removing the dialog first
// is what makes branch 4 count as unreferenced. In the opposite order, the branch would still look
// used.
void DialogResource::PurgeUnreferenced() {
    DArray<int32_t> ids;
    NotListed(mResDialogs, mDialogs, ids);
    // The ids are collected before anything is removed, because erasing from a map while walking
    // it would break the walk.
    for (int32_t id : ids)
        RemoveResDialog(id);
    CollectUnreferencedIDs(mResBranches, mResDialogs, ids);
    for (int32_t id : ids)
        RemoveResBranch(id);
    CollectUnreferencedItemIDs(mResItems, mResBranches, ids);
    // Solo items are roots in their own right and are kept although no branch refers to them.
    DArray<int32_t> items;
    for (int32_t id : ids)
        if (!DialogIDs::Contains(mSoloItems, id)) items.Add(id);
    for (int32_t id : items)
        RemoveResItem(id);
    CollectUnreferencedIDs(mResExchanges, mResItems, ids);
    for (int32_t id : ids)
        RemoveResExchange(id);
    CollectUnreferencedLineIDs(mResLines, mResExchanges, ids);
    for (int32_t id : ids)
        RemoveResLine(id);
    // Texts hang directly on the resource, so the root list alone decides which ones stay.
    NotListed(mResTexts, mTexts, ids);
    for (int32_t id : ids)
        RemoveResText(id);
}

// ---- the stored form --------------------------------------------------------------------------

namespace {

int32_t SerializeObject(void* object, MetaClassDescription* type, MetaStream& stream) {
    // A type with its own serialize operation is handled by that; the others fall back to the
    // member-by-member default. Either way the result code is passed back.
    if (MetaOperation serialize = type->FindOperation(MetaOperation_Serialize))
        return serialize(object, type, nullptr, &stream);
    return Meta::DefaultSerialize(object, type, nullptr, &stream);
}

}  // namespace

// The ids (the array grown by the count first), then as many elements, each
// given this resource. A read that fails goes on: every element is made, and
// the answer says whether all of it read, for the caller to decide.
template <class T>
bool DialogResource::ReadElements(DArray<int32_t>& ids, std::vector<T*>& elements, MetaStream& stream,
                                  int32_t count) {
    ids.mSize = 0;
    elements.clear();
    // A count of zero is a good read with both lists left empty.
    if (count <= 0) return true;
    bool ok = ids.Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        // The read stands to the left of the and, so it runs even after an earlier failure.
        // Swapped round, a failure would skip the remaining reads.
        ok = stream.serialize_int32(id) && ok;
        ok = ids.Add(id) && ok;
    }
    MetaClassDescription* type = GetMetaClassDescription<T>();
    elements.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // The elements are owned by the caller through raw pointers until they are stored or
        // deleted, which SerializeKind does in its last loop.
        T* element = new T();
        // The element is serialized before the old result is looked at, for the same reason as
        // with the ids above.
        ok = SerializeObject(element, type, stream) == eMetaOp_Succeed && ok;
        // Set after the read and also when the read failed, so each returned element knows its
        // resource.
        element->SetResource(this);
        elements.push_back(element);
    }
    return ok;
}

bool DialogResource::ReadResDialogs(DArray<int32_t>& ids, std::vector<DialogDialog*>& elements,
                                    MetaStream& stream, int32_t count) {
    return ReadElements(ids, elements, stream, count);
}
bool DialogResource::ReadResBranches(DArray<int32_t>& ids, std::vector<DialogBranch*>& elements,
                                     MetaStream& stream, int32_t count) {
    return ReadElements(ids, elements, stream, count);
}
bool DialogResource::ReadResItems(DArray<int32_t>& ids, std::vector<DialogItem*>& elements, MetaStream& stream,
                                  int32_t count) {
    return ReadElements(ids, elements, stream, count);
}
bool DialogResource::ReadResExchanges(DArray<int32_t>& ids, std::vector<DialogExchange*>& elements,
                                      MetaStream& stream, int32_t count) {
    return ReadElements(ids, elements, stream, count);
}
bool DialogResource::ReadResLines(DArray<int32_t>& ids, std::vector<DialogLine*>& elements, MetaStream& stream,
                                  int32_t count) {
    return ReadElements(ids, elements, stream, count);
}
bool DialogResource::ReadResTexts(DArray<int32_t>& ids, std::vector<DialogText*>& elements, MetaStream& stream,
                                  int32_t count) {
    return ReadElements(ids, elements, stream, count);
}

// One kind: the ids in ascending order, then the elements in the same order.
// A read stores each element under its id; an element that does not read
// fails the resource (the elements read before it are freed).
template <class T>
bool DialogResource::SerializeKind(Map<int32_t, Ptr<T>>& map, int32_t count, MetaStream& stream) {
    if (stream.IsWrite()) {
        for (auto& entry : map) {
            // Copied to a local because the stream call takes a variable it can write to, and a
            // map key is constant.
            int32_t id = entry.first;
            if (!stream.serialize_int32(id)) return false;
        }
        // A second walk of the unchanged map gives the same ascending order, which is all that
        // pairs an id with its element when read back: ids 2, 5 are followed by the elements of 2
        // and 5.
        for (auto& entry : map) {
            DialogBase* element = entry.second.get();
            // Uses the element's own object pointer and class description, not those of
            // DialogBase, so that the derived members are written.
            if (SerializeObject(element->GetObject(), element->GetMetaClassDescription(), stream) !=
                eMetaOp_Succeed)
                return false;
        }
        return true;
    }
    DArray<int32_t> ids;
    std::vector<T*> elements;
    bool ok = false;
    // The type is settled at compile time, so each instance contains only the call to the reader
    // of its own kind.
    if constexpr (std::is_same_v<T, DialogDialog>)
        ok = ReadResDialogs(ids, elements, stream, count);
    else if constexpr (std::is_same_v<T, DialogBranch>)
        ok = ReadResBranches(ids, elements, stream, count);
    else if constexpr (std::is_same_v<T, DialogItem>)
        ok = ReadResItems(ids, elements, stream, count);
    else if constexpr (std::is_same_v<T, DialogExchange>)
        ok = ReadResExchanges(ids, elements, stream, count);
    else if constexpr (std::is_same_v<T, DialogLine>)
        ok = ReadResLines(ids, elements, stream, count);
    else
        ok = ReadResTexts(ids, elements, stream, count);
    if (!ok)
        EngineLog("Dialog", "%s: a %s did not read", mName.c_str(),
                  GetMetaClassDescription<T>()->GetCleanTypeName().c_str());
    for (size_t i = 0; i < elements.size(); ++i) {
        // Storing hands the element to the map. After a failed read nothing is stored, not even
        // the elements that read well, so the map does not end up with part of a kind.
        if (ok)
            Store(map, ids[int32_t(i)], elements[i]);
        else
            delete elements[i];
    }
    return ok;
}

bool DialogResource::CountsFit(MetaStream& stream, const int32_t (&counts)[6]) {
    // Summed in 64 bits because six counts near 2147483647 would overflow 32 bits.
    int64_t total = 0;
    for (int32_t count : counts) {
        if (count < 0) {
            EngineLog("Dialog", "%s stores a negative element count", mName.c_str());
            return false;
        }
        total += count;
    }
    // Each element takes at least its 4-byte id in a binary stream.
    const int64_t needed = stream.GetStreamType() == 0 ? total * 4 : total;
    // Runs before any element is read, so a damaged count is rejected before ReadElements reserves
    // memory for it. A total of 1000 asks for 4000 in a binary stream and for 1000 in another.
    if (Meta::StoredCountFits(&stream, needed, GetMetaClassDescription<int32_t>(),
                              "a dialog resource's elements"))
        return true;
    EngineLog("Dialog", "%s stores %lld elements, more than its stream holds", mName.c_str(),
              static_cast<long long>(total));
    return false;
}

int32_t DialogResource::SerializeElements(MetaStream& stream) {
    // The same array serves both directions: a write sends the map sizes, and a read overwrites
    // them with the stored counts. The order of the six kinds is part of the format and must match
    // the calls below.
    int32_t counts[6] = {int32_t(mResDialogs.size()), int32_t(mResBranches.size()),
                         int32_t(mResItems.size()),   int32_t(mResExchanges.size()),
                         int32_t(mResLines.size()),   int32_t(mResTexts.size())};
    for (int32_t& count : counts)
        if (!stream.serialize_int32(count)) return eMetaOp_Fail;
    // The counts written come from the maps themselves, so only those from a read need checking.
    if (stream.IsRead() && !CountsFit(stream, counts)) return eMetaOp_Fail;
    // Rules on lines are emptied before being written. This changes the lines in memory, not just
    // the stored copy, so after a save their rules have no conditions or actions left.
    if (stream.IsWrite())
        for (auto& entry : mResLines)
            if (entry.second && entry.second->mFlags.Test(DialogBase::eHasRule))
                if (Rule* rule = entry.second->GetRule()) rule->ClearConditionsAndActions();
    const bool ok =
        SerializeKind(mResDialogs, counts[0], stream) && SerializeKind(mResBranches, counts[1], stream) &&
        SerializeKind(mResItems, counts[2], stream) && SerializeKind(mResExchanges, counts[3], stream) &&
        SerializeKind(mResLines, counts[4], stream) && SerializeKind(mResTexts, counts[5], stream);
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The purge comes first so that linking and rule naming deal only with elements that stay in the
// resource.
void DialogResource::LinkAndNameAfterRead() {
    PurgeUnreferenced();
    // Linking starts at the roots. A root id without an element gives null and is skipped.
    for (int32_t i = 0; i < mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = GetDialog(i)) dialog->LinkChildren();
    // Solo items are linked separately because no dialog leads to them through its branches.
    for (int32_t i = 0; i < mSoloItems.GetSize(); ++i)
        if (DialogItem* item = GetSoloItem(i)) item->LinkChildren();
    ForEachElement([](DialogBase* element, MetaClassDescription*) {
        // The flag is tested first, so elements without a rule are left alone.
        if (element->mFlags.Test(DialogBase::eHasRule)) element->UpdateRuleName();
    });
}

int32_t DialogResource::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // The members go first and the elements follow, so both directions must keep this order. The
    // result of a failed member step is passed on as it is.
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    if (self->SerializeElements(*stream) != eMetaOp_Succeed) return eMetaOp_Fail;
    // Reached only when the members and all six kinds have been read, so a failed read leaves the
    // elements unpurged and unlinked.
    if (stream->IsRead()) self->LinkAndNameAfterRead();
    return eMetaOp_Succeed;
}

int32_t DialogResource::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self) return eMetaOp_Fail;
    Meta::DefaultSerializeFinish(object, d, m, userData);
    // The maps need finishing only after a read. A null stream is not taken for a write, so the
    // maps are finished in that case as well.
    if (stream && stream->IsWrite()) return eMetaOp_Succeed;
    const auto finish = [userData](auto& map) {
        // Each map is finished through its container description. The leading colons pick the
        // global operation; without them the name would mean this class's own function.
        Meta::PerformOperation(&map, map.GetContainerClassDescription(), nullptr,
                               ::MetaOperation_SerializeFinish, userData);
    };
    finish(self->mResDialogs);
    finish(self->mResBranches);
    finish(self->mResItems);
    finish(self->mResExchanges);
    finish(self->mResLines);
    finish(self->mResTexts);
    return eMetaOp_Succeed;
}

int32_t DialogResource::MetaOperation_SetObjectName(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DialogResource*>(object);
    // The user data has to point to a String, since the cast below cannot check it; only null is
    // caught.
    if (!self || !userData) return eMetaOp_Fail;
    self->SetName(*static_cast<const String*>(userData));
    return eMetaOp_Succeed;
}

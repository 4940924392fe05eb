// Legacy dialogs (a named list of branches, the first "START") and display
// texts (a named language line at the top of the resource).
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace {

constexpr const char* kStartBranch = "START";
// The trailing space belongs to the name: the prefix and the number 1 give "branch 1".
constexpr const char* kBranchPrefix = "branch ";

}  // namespace

// ---- DialogDialog ------------------------------------------------------------------

DialogDialog::DialogDialog() : DialogBase(nullptr, eElem_Dialog) {}

DialogDialog::DialogDialog(DialogResource* resource, const String& name)
    : DialogBase(resource, eElem_Dialog) {
    mName = name;
    // AddBranch first names the branch "branch 1", then it is renamed, so the next branch added
    // gets "branch 1" again. Without a resource AddBranch returns null and the dialog stays
    // without branches. mUID is still 0 here, so LinkChildren has to run once the dialog has its
    // uid.
    if (DialogBranch* start = AddBranch()) start->mName = kStartBranch;
}

// The copy joins the source's resource, so its branches become new elements there with ids of
// their own.
DialogDialog::DialogDialog(const DialogDialog& other) : DialogBase(other.GetResource(), eElem_Dialog) {
    CopyFrom(other);
}

// Destroying a dialog does not take its branches out of the resource, which owns them.
// RemoveChildrenFromResource does that and has to be called beforehand.
DialogDialog::~DialogDialog() = default;

MetaClassDescription* DialogDialog::GetMetaClassDescription() const {
    // The leading :: picks the global template, which the member function of the same name would
    // otherwise hide.
    return ::GetMetaClassDescription<DialogDialog>();
}

DialogDialog& DialogDialog::CopyFrom(const DialogDialog& other) {
    // Copying onto itself would delete the very branches that are about to be copied. The test
    // also ensures that the loop below does not grow the list it walks.
    if (this == &other) return *this;
    RemoveChildrenFromResource();
    CopyBaseFrom(other);
    mName = other.mName;
    DialogResource* source = other.GetResource();
    DialogResource* target = GetResource();
    // Ids mean something only inside a resource. If either side has none, the name and base fields
    // are copied and the branch list stays empty.
    if (!source || !target) return *this;
    for (int32_t id : other.mBranches) {
        const DialogBranch* branch = source->GetResBranch(id);
        // An id without an element is skipped, so the copy can have fewer branches than the
        // source.
        if (!branch) continue;
        int32_t newID = 0;
        // The branch is copied in depth: the target resource hands out a new id, and only that id
        // enters this dialog's list. The source's id could name a different branch in the target.
        DialogBranch* copy = target->NewBranch(&newID);
        copy->CopyFrom(*branch);
        mBranches.Add(newID);
        copy->SetParentUID(mUID);
    }
    return *this;
}

void DialogDialog::RemoveChildrenFromResource() {
    while (mBranches.GetSize() > 0) {
        // The id is taken off the end of the list before the element is removed, so the list does
        // not name a removed branch. The list shrinks each round even without a resource, which
        // ends the loop.
        const int32_t id = mBranches[mBranches.GetSize() - 1];
        --mBranches.mSize;
        if (GetResource()) GetResource()->RemoveResBranch(id);
    }
}

void DialogDialog::CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) {
    // A dialog has no language line of its own, so without recursion it adds nothing.
    if (!recursive) return;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) branch->CollectLangIDs(ids, skipDisplayTexts, recursive);
}

void DialogDialog::CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) {
    if (!recursive) return;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) branch->CountLangIDs(counts, skipDisplayTexts, recursive);
}

bool DialogDialog::HasValidUIDs() {
    // Uid 0 means unset. Below, an id without an element is passed over and does not make the
    // dialog invalid.
    if (mUID == 0) return false;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i); branch && !branch->HasValidUIDs()) return false;
    return true;
}

bool DialogDialog::MoveChild(int32_t childID, bool up) {
    const int32_t index = DialogIDs::IndexOf(mBranches, childID);
    if (index < 0 || !GetResource()) return false;
    DialogIDs::SwapWithNeighbour(mBranches, index, up);
    // True says that the child is in the list, even when it already stands at the end and nothing
    // moved. MoveBranch returns false in that case.
    return true;
}

// The id is not stored in the dialog but looked up in the resource; 0 stands for no resource.
int32_t DialogDialog::GetID() { return GetResource() ? GetResource()->GetDialogID(this) : 0; }

void DialogDialog::LinkChildren() {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) {
            // Children find their parent through this uid, so mUID must be final before the call.
            // The parent link is set first, then the branch links its own items.
            branch->SetParentUID(mUID);
            branch->LinkChildren();
        }
}

DialogBranch* DialogDialog::AddBranch() {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    int32_t id = 0;
    DialogBranch* branch = resource->NewBranch(&id);
    // The name is chosen before the new id joins the list, so the branch is not compared with
    // itself. With "START", "branch 1" and "branch 3" present, the new one becomes "branch 2".
    branch->mName = DialogIDs::UniqueName(kBranchPrefix, mBranches.GetSize(), [this](int32_t i) {
        const DialogBranch* other = GetBranch(i);
        return other ? other->mName : String();
    });
    mBranches.Add(id);
    branch->SetParentUID(mUID);
    return branch;
}

DialogBranch* DialogDialog::CopyBranch(const DialogBranch* source) {
    if (!source) return nullptr;
    // Chosen before AddBranch, while the list still lacks the copy. Copying "START" within its
    // dialog gives "START1", and copying that one gives "START11". A source from another dialog
    // keeps its name if it is free here.
    const String name = DialogIDs::CopyName(source->mName, mBranches.GetSize(), [this](int32_t i) {
        const DialogBranch* other = GetBranch(i);
        return other ? other->mName : String();
    });
    DialogBranch* branch = AddBranch();
    if (!branch) return nullptr;
    branch->CopyFrom(*source);
    // Set last, so that the unique name stands whatever the copy above wrote.
    branch->mName = name;
    return branch;
}

DialogBranch* DialogDialog::GetBranch(int32_t index) const {
    // The index is a position in the list, not an id. A null result is normal, and the loops in
    // this class test for it.
    if (index < 0 || index >= mBranches.GetSize() || !GetResource()) return nullptr;
    return GetResource()->GetResBranch(mBranches[index]);
}

DialogBranch* DialogDialog::FindBranchByName(const String& name) const {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i); branch && branch->mName.IsEqualLowered(name)) return branch;
    return nullptr;
}

// Names are compared with case folded, so "start" finds "START". The branch is found by name and
// not by position: after a rename the result is null, even if it is still first.
DialogBranch* DialogDialog::GetStartBranch() const { return FindBranchByName(String("start")); }

int32_t DialogDialog::IndexOfBranch(const DialogBranch* branch) const {
    if (!branch || !GetResource()) return -1;
    return DialogIDs::IndexOf(mBranches, GetResource()->GetBranchID(branch));
}

bool DialogDialog::HasBranchID(int32_t id) const { return DialogIDs::Contains(mBranches, id); }

bool DialogDialog::RemoveBranchAt(int32_t index) {
    if (index < 0 || index >= mBranches.GetSize()) return false;
    // The id is read before EraseAt moves later ids down over its place.
    const int32_t id = mBranches[index];
    DialogIDs::EraseAt(mBranches, index);
    if (GetResource()) GetResource()->RemoveResBranch(id);
    return true;
}

bool DialogDialog::RemoveBranch(const DialogBranch* branch) {
    const int32_t index = IndexOfBranch(branch);
    return index >= 0 && RemoveBranchAt(index);
}

// For an empty list the index is -1, which RemoveBranchAt turns down with false.
bool DialogDialog::RemoveLastBranch() { return RemoveBranchAt(mBranches.GetSize() - 1); }

bool DialogDialog::MoveBranch(const DialogBranch* branch, bool up) {
    const int32_t index = IndexOfBranch(branch);
    return index >= 0 && DialogIDs::SwapWithNeighbour(mBranches, index, up);
}

int32_t DialogDialog::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogDialog*>(object);
    auto* collection = static_cast<ObjectCollection*>(userData);
    if (!self || !collection) return eMetaOp_Fail;
    bool ok = Meta::CollectObjectsOfTypeDefault(object, d, m, userData) == eMetaOp_Succeed;
    // Without the recursive flag only the dialog itself is handled and its branches are left
    // alone.
    if (!(collection->mFlags & eCollect_Recursive)) return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    // The operation stands left of the && and so runs for every branch, even after an earlier one
    // failed. One failure is enough to make the whole result a failure.
    for (int32_t i = 0; i < self->mBranches.GetSize(); ++i)
        if (DialogBranch* branch = self->GetBranch(i))
            ok = Meta::PerformOperation(branch, ::GetMetaClassDescription<DialogBranch>(), nullptr,
                                        ::MetaOperation_CollectObjectsOfType, userData) == eMetaOp_Succeed &&
                 ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- DialogText ----------------------------------------------------------------------

DialogText::DialogText() : DialogBase(nullptr, eElem_Text) {}

DialogText::DialogText(DialogResource* resource, const String& name) : DialogBase(resource, eElem_Text) {
    mName = name;
}

DialogText::DialogText(const DialogText& other) : DialogBase(other.GetResource(), eElem_Text) {
    CopyFrom(other);
}

DialogText::~DialogText() = default;

MetaClassDescription* DialogText::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogText>();
}

DialogText& DialogText::CopyFrom(const DialogText& other) {
    if (this == &other) return *this;
    CopyBaseFrom(other);
    mName = other.mName;
    // Only the proxy is copied, and no new language record is made here. With no children
    // involved, the copy works without a resource too.
    mLangResProxy = other.mLangResProxy;
    return *this;
}

void DialogText::CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool) {
    // The element is itself a display text, so the skip flag drops it entirely. It has no
    // children, which is why the recursion flag goes unused.
    if (!skipDisplayTexts) CollectProxy(ids, mLangResProxy);
}

void DialogText::CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool) {
    if (!skipDisplayTexts) CountProxy(counts, mLangResProxy);
}

int32_t DialogText::GetID() { return GetResource() ? GetResource()->GetTextID(this) : 0; }

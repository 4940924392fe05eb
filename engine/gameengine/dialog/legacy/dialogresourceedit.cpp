// Editing a legacy dialog resource as an editor does: new root elements
// under generated names, copies under fresh ids with names kept unique, and
// moves of root elements within their lists.
#include "gameengine/dialog/legacy/dialogresourceimpl.h"

using DialogResourceKinds::NamesOf;

// The name is settled before the element joins the root list. MakeUniqueElementName compares
// against the names of current roots, so with "dialog 1" and "Dialog 3" in the list the new one
// becomes "dialog 2". The number is independent of the map id, which comes from miNextDialogID.
DialogDialog* DialogResource::AddDialog() {
    String name;
    MakeUniqueElementName<DialogDialog>(mDialogs, "dialog ", name);
    auto* dialog = new DialogDialog(this);
    dialog->mName = name;
    return AppendRoot(mResDialogs, miNextDialogID, mDialogs, dialog);
}

DialogItem* DialogResource::AddSoloItem() {
    String name;
    MakeUniqueElementName<DialogItem>(mSoloItems, "item ", name);
    return AppendRoot(mResItems, miNextItemID, mSoloItems, new DialogItem(this, name));
}

DialogText* DialogResource::AddText() {
    String name;
    MakeUniqueElementName<DialogText>(mTexts, "text ", name);
    return AppendRoot(mResTexts, miNextTextID, mTexts, new DialogText(this, name));
}

// Returns null for a null source and changes nothing. Otherwise the copy gets a fresh id and
// becomes a root of this resource.
DialogDialog* DialogResource::CopyDialog(const DialogDialog* source) {
    if (!source) return nullptr;
    // Built before the copy is listed, so both the count and the names passed to CopyName cover
    // only the existing roots.
    const String name =
        DialogIDs::CopyName(source->mName, mDialogs.GetSize(), NamesOf<DialogDialog>(*this, mDialogs));
    DialogDialog* copy = nullptr;
    // AddDialogCopy runs first: it stores the copy in mResDialogs, sets the pointer and returns
    // the id that is then appended to the root list.
    mDialogs.Add(AddDialogCopy(source, &copy));
    copy->mName = name;
    return copy;
}

DialogItem* DialogResource::CopySoloItem(const DialogItem* source) {
    if (!source) return nullptr;
    // With the preference off, the copy keeps the source's name, so two solo items can share one.
    // Dialog copies have no such switch.
    const String name =
        LegacyDialogPreferences::PostfixSoloItems()
            ? DialogIDs::CopyName(source->mName, mSoloItems.GetSize(), NamesOf<DialogItem>(*this, mSoloItems))
            : source->mName;
    DialogItem* copy = nullptr;
    mSoloItems.Add(AddItemCopy(source, &copy));
    copy->mName = name;
    return copy;
}

DialogText* DialogResource::CopyText(const DialogText* source) {
    if (!source) return nullptr;
    const String name =
        LegacyDialogPreferences::PostfixTextItems()
            ? DialogIDs::CopyName(source->mName, mTexts.GetSize(), NamesOf<DialogText>(*this, mTexts))
            : source->mName;
    DialogText* copy = nullptr;
    mTexts.Add(AddTextCopy(source, &copy));
    copy->mName = name;
    return copy;
}

// Stores the copy in the map only. The caller must list the returned id, as CopyDialog does with
// mDialogs; until then GetResDialog finds the copy but GetDialog by index does not.
int32_t DialogResource::AddDialogCopy(const DialogDialog* source, DialogDialog** out) {
    return StoreCopy(mResDialogs, miNextDialogID, source, out);
}
int32_t DialogResource::AddBranchCopy(const DialogBranch* source, DialogBranch** out) {
    return StoreCopy(mResBranches, miNextBranchID, source, out);
}
int32_t DialogResource::AddItemCopy(const DialogItem* source, DialogItem** out) {
    return StoreCopy(mResItems, miNextItemID, source, out);
}
int32_t DialogResource::AddExchangeCopy(const DialogExchange* source, DialogExchange** out) {
    return StoreCopy(mResExchanges, miNextExchangeID, source, out);
}
int32_t DialogResource::AddLineCopy(const DialogLine* source, DialogLine** out) {
    return StoreCopy(mResLines, miNextLineID, source, out);
}
int32_t DialogResource::AddTextCopy(const DialogText* source, DialogText** out) {
    return StoreCopy(mResTexts, miNextTextID, source, out);
}

bool DialogResource::MoveDialog(const DialogDialog* dialog, bool towardsFront) {
    return MoveRoot<DialogDialog>(mDialogs, GetDialogID(dialog), towardsFront);
}

// mResItems also holds items that belong to branches, so an item can have an id here without being
// in mSoloItems.
bool DialogResource::MoveSoloItem(const DialogItem* item, bool towardsFront) {
    return MoveRoot<DialogItem>(mSoloItems, GetItemID(item), towardsFront);
}

bool DialogResource::MoveText(const DialogText* text, bool towardsFront) {
    return MoveRoot<DialogText>(mTexts, GetTextID(text), towardsFront);
}

// Searches the maps rather than the root lists, in the order dialogs, items, texts. The first
// match decides the result, even if its move returns false. Branches, exchanges and lines are not
// searched.
bool DialogResource::MoveElementByUID(uint32_t uid, bool towardsFront) {
    for (const auto& entry : mResDialogs)
        if (entry.second && entry.second->mUID == uid) return MoveDialog(entry.second.get(), towardsFront);
    for (const auto& entry : mResItems)
        if (entry.second && entry.second->mUID == uid) return MoveSoloItem(entry.second.get(), towardsFront);
    for (const auto& entry : mResTexts)
        if (entry.second && entry.second->mUID == uid) return MoveText(entry.second.get(), towardsFront);
    return false;
}

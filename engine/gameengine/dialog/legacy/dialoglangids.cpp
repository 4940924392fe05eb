// The language-id tools of legacy dialog resources: gathering, counting and
// rewriting the ids their proxies hold, over one resource or every "dlg"
// resource the locations know, cutting the proxies loose from the database,
// marking the records shared, and the line report.
#include "gameengine/dialog/legacy/dialogresourceimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Tool's routine (the dialog editor): a step of CollectLangIDs.
void AppendNew(DArray<int32_t>& ids, const DArray<int32_t>& found) {
    // Membership is tested against the growing list, so repeats inside found are dropped too: ids
    // {5} with found {5, 7, 7} becomes {5, 7}.
    for (int32_t id : found)
        if (!DialogIDs::Contains(ids, id)) ids.Add(id);
}

// Every proxy held anywhere inside the element (not in its children).
// Tool's routine (the dialog editor): a step of RemapLangID and DetachLangResProxies.
void CollectProxies(DialogBase* element, MetaClassDescription* kind, MetaObjectList& proxies) {
    ObjectCollection collection;
    collection.mpList = &proxies;
    // The wanted type narrows the search to language proxies, which is what lets the callers cast
    // each entry without a check.
    collection.mpWantedType = GetMetaClassDescription<LanguageResourceProxy>();
    Meta::PerformOperation(element->GetObject(), kind, nullptr, MetaOperation_CollectObjectsOfType,
                           &collection);
}

// Loads each legacy dialog resource the locations know, one at a time.
// Tool's routine (the dialog editor): the walk of the all-resources language-id tools.
template <class Use>
void ForEachDialogResource(Use use) {
    // The names are gathered in full before the first load, and the set folds a repeated name into
    // one visit.
    Set<String> names;
    const String pattern = String("*.") + DialogResource::kExtension;
    ResourceLogicalLocation::GetResourceNamesAll(names, &pattern);
    for (const String& name : names) {
        const String file = name.FileName();
        // The handle lives for one pass of the loop, so a callback must not keep the reference
        // after it returns. A name that yields no object is skipped and the walk goes on.
        Handle<DialogResource> handle(file);
        if (DialogResource* resource = handle.GetObject()) use(file, *resource);
    }
}

}  // namespace

// Adds to ids without clearing it, so one list can be carried across resources, as
// CollectAllLangIDs does. Each map is gathered into its own scratch list and then merged, so a new
// id used by both a line and a text is added once.
void DialogResource::CollectLangIDs(DArray<int32_t>& ids, bool withoutDisplayTexts) {
    const auto fromMap = [&](auto& map) {
        DArray<int32_t> scratch;
        for (auto& entry : map)
            if (entry.second) entry.second->CollectLangIDs(scratch, withoutDisplayTexts, false);
        AppendNew(ids, scratch);
    };
    fromMap(mResDialogs);
    fromMap(mResBranches);
    fromMap(mResItems);
    fromMap(mResExchanges);
    fromMap(mResLines);
    fromMap(mResTexts);
}

void DialogResource::CountLangIDs(LangIDCounts& counts) {
    ForEachElement([&counts](DialogBase* element, MetaClassDescription*) {
        element->CountLangIDs(counts, false, false);
    });
}

int32_t DialogResource::CountLangIDUsesInDialogs(int32_t id) { return CountLangIDsOfKind(mResDialogs, id); }
int32_t DialogResource::CountLangIDUsesInBranches(int32_t id) { return CountLangIDsOfKind(mResBranches, id); }
int32_t DialogResource::CountLangIDUsesInItems(int32_t id) { return CountLangIDsOfKind(mResItems, id); }
int32_t DialogResource::CountLangIDUsesInExchanges(int32_t id) {
    return CountLangIDsOfKind(mResExchanges, id);
}
int32_t DialogResource::CountLangIDUsesInLines(int32_t id) { return CountLangIDsOfKind(mResLines, id); }
int32_t DialogResource::CountLangIDUsesInTexts(int32_t id) { return CountLangIDsOfKind(mResTexts, id); }

// The six kinds are counted separately and summed, so two uses in lines and one in texts give 3.
int32_t DialogResource::GetLangIDUseCount(int32_t id) {
    return CountLangIDUsesInDialogs(id) + CountLangIDUsesInBranches(id) + CountLangIDUsesInItems(id) +
           CountLangIDUsesInExchanges(id) + CountLangIDUsesInLines(id) + CountLangIDUsesInTexts(id);
}

// Finds the proxies by type through the meta system instead of calling the element's own
// RemapLangID. Only the id held in the proxy changes; no database record is touched here.
void DialogResource::RemapLangID(int32_t oldID, int32_t newID) {
    ForEachElement([oldID, newID](DialogBase* element, MetaClassDescription* kind) {
        MetaObjectList proxies;
        CollectProxies(element, kind, proxies);
        for (int32_t i = 0; i < proxies.mSize; ++i) {
            auto* proxy = static_cast<LanguageResourceProxy*>(proxies.mpStorage[i]);
            if (proxy->mLangID == oldID) proxy->mLangID = newID;
        }
    });
}

void DialogResource::DetachLangResProxies() {
    ForEachElement([](DialogBase* element, MetaClassDescription* kind) {
        // The list is fresh for each element and holds pointers to objects inside it, so nothing
        // in the loop may free the element.
        MetaObjectList proxies;
        CollectProxies(element, kind, proxies);
        for (int32_t i = 0; i < proxies.mSize; ++i)
            static_cast<LanguageResourceProxy*>(proxies.mpStorage[i])->Detach();
    });
}

// Returns false only when there is no current database. An id without a record is passed over, so
// true does not mean that every id was found.
bool DialogResource::MarkLanguageResourcesShared() {
    DArray<int32_t> ids;
    CollectLangIDs(ids, false);
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    if (!database) return false;
    for (int32_t id : ids)
        if (LanguageResource* record = database->FindResource(id)) record->SetShared(true);
    return true;
}

// The resource itself is searched first, then each element with its own class description. All
// passes fill the same collection, so the caller sets its list and wanted type beforehand.
void DialogResource::CollectObjectsOfType(ObjectCollection* collection) {
    if (!collection) return;
    Meta::PerformOperation(this, ::GetMetaClassDescription<DialogResource>(), nullptr,
                           MetaOperation_CollectObjectsOfType, collection);
    ForEachElement([collection](DialogBase* element, MetaClassDescription* kind) {
        Meta::PerformOperation(element->GetObject(), kind, nullptr, MetaOperation_CollectObjectsOfType,
                               collection);
    });
}

void DialogResource::BuildItemReportRows(const DialogItem* item, DCArray<String>& rows,
                                         const DialogLine::ReportOptions* options, int32_t& sequence) {
    if (!item) return;
    for (int32_t e = 0; e < item->mExchanges.GetSize(); ++e) {
        DialogExchange* exchange = item->GetExchange(e);
        if (!exchange) continue;
        for (int32_t l = 0; l < exchange->GetNumLines(); ++l) {
            DialogLine* line = exchange->GetLine(l);
            if (!line) continue;
            String row;
            line->BuildReportRow(row, sequence, 6, options);
            // An empty row means the line was filtered out, and it uses up no number: if the
            // second of three lines is dropped, the other two get 10 and 20.
            if (row.empty()) continue;
            rows.PushBack(row);
            sequence += 10;
        }
    }
}

// Rows are appended in dialog order, and within a branch in the order enter, items, exit. One
// sequence runs through the whole report, so an item listed in two places gives its rows twice
// under different numbers.
void DialogResource::BuildLineReport(DCArray<String>& rows, const DialogLine::ReportOptions* options) {
    int32_t sequence = 10;
    for (int32_t d = 0; d < mDialogs.GetSize(); ++d) {
        const DialogDialog* dialog = GetDialog(d);
        if (!dialog) continue;
        for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
            const DialogBranch* branch = dialog->GetBranch(b);
            if (!branch) continue;
            for (int32_t list :
                 {DialogBranch::eList_Enter, DialogBranch::eList_Items, DialogBranch::eList_Exit})
                for (int32_t id : *branch->GetList(list))
                    BuildItemReportRows(GetResItem(id), rows, options, sequence);
        }
    }
    // Solo items come last and carry on the numbering of the dialogs.
    for (int32_t i = 0; i < mSoloItems.GetSize(); ++i)
        BuildItemReportRows(GetSoloItem(i), rows, options, sequence);
}

void DialogResource::CollectAllLangIDs(DArray<int32_t>& ids, bool withoutDisplayTexts) {
    ForEachDialogResource(
        [&](const String&, DialogResource& resource) { resource.CollectLangIDs(ids, withoutDisplayTexts); });
}

void DialogResource::CountAllLangIDs(LangIDCounts& counts) {
    ForEachDialogResource([&](const String&, DialogResource& resource) { resource.CountLangIDs(counts); });
}

void DialogResource::CollectLangIDsByFile(Map<String, DArray<int32_t>>& byFile, bool withoutDisplayTexts) {
    ForEachDialogResource([&](const String& file, DialogResource& resource) {
        DArray<int32_t>& ids = byFile[file];
        // The entry may hold ids from an earlier run, and CollectLangIDs only adds, so the list is
        // emptied first. A file without ids still gets an entry, with an empty list.
        ids.mSize = 0;
        resource.CollectLangIDs(ids, withoutDisplayTexts);
    });
}

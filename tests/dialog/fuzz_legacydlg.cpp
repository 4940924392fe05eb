// Legacy dialog resource reader ("dlg"): libFuzzer target for the binary and
// the JSON object stream. The first byte picks the stream (0 binary, 1 JSON);
// the seeds in tests/data/dialog/fuzzlegacydlg are the files the seed test
// writes.
//
// Whatever was read must answer its lookups, parent links, name and language
// id walks and a write of itself without touching freed or foreign memory:
// every element found by its map id or its uid is one of the resource's.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "dialogfuzz.h"

namespace {

using dialogfuzz::Setup;

// Reports nothing back: a refused attach or a failed read leaves the resource as far as it got,
// and the caller walks and writes it all the same. The checks in Walk therefore have to hold for
// half-read resources too.
void Read(DialogResource& resource, MetaStream& stream, const uint8_t* data, size_t size, bool binary) {
    // The const_cast only satisfies the parameter type. libFuzzer forbids changing the input, so
    // the stream over these bytes must stay a reading one, as the attach below makes it.
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.dlg"), const_cast<uint8_t*>(data), size);
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return;
    MetaClassDescription* type = GetMetaClassDescription<DialogResource>();
    // The finish step links up what was read, so it runs only after a full success; a failed
    // Serialize goes straight to the position check.
    if (Meta::PerformOperation(&resource, type, nullptr, MetaOperation_Serialize, &stream) == eMetaOp_Succeed)
        Meta::PerformOperation(&resource, type, nullptr, MetaOperation_SerializeFinish, &stream);
    // A binary reader never runs past its bytes.
    if (binary && stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
}

// Compares addresses in a linear scan and never dereferences the element, so even a stale pointer
// can be tested. A null element is found only if the map itself holds a null entry.
template <class T>
bool Owns(const Map<int32_t, Ptr<T>>& map, const DialogBase* element) {
    for (const auto& entry : map)
        if (entry.second.get() == element) return true;
    return false;
}

// For links that may lead to an element of a different kind, such as a parent. Where the kind is
// known, Walk calls Owns on the one map instead, which is the stricter test.
bool OwnsAny(const DialogResource& r, const DialogBase* e) {
    return Owns(r.mResDialogs, e) || Owns(r.mResBranches, e) || Owns(r.mResItems, e) ||
           Owns(r.mResExchanges, e) || Owns(r.mResLines, e) || Owns(r.mResTexts, e);
}

// Traps on a broken link and otherwise just runs the queries, dropping their answers, so that a
// bad memory access inside them shows up.
void Check(DialogBase* element, DialogResource& resource) {
    // The null test must come first: it keeps GetResource from being called on an empty map entry,
    // and lets Walk use the element freely after Check returns.
    if (!element || element->GetResource() != &resource) __builtin_trap();
    // No parent is accepted; a parent outside the resource's six maps is not.
    if (DialogBase* parent = element->GetParent(); parent && !OwnsAny(resource, parent)) __builtin_trap();
    // The lookup need not return this same element. If damaged input gives two elements the uid 7,
    // either one passes, but a null or foreign result traps.
    if (DialogBase* byUID = resource.FindElementByUID(element->mUID); !OwnsAny(resource, byUID))
        __builtin_trap();
    (void)element->GetName(true);
    (void)element->HasValidUIDs();
    (void)element->IsVisible();
    DArray<int32_t> ids;
    element->CollectLangIDs(ids, false, true);
}

// Runs twice per input, after the read and again after the removals, so it must accept a resource
// with empty maps. In each loop Check comes before the entry's own links are followed, since it
// rules out a null entry.
void Walk(DialogResource& resource) {
    for (auto& [id, dialog] : resource.mResDialogs) {
        Check(dialog.get(), resource);
        // A slot that yields no branch is tolerated, as damaged input can list ids that lead
        // nowhere; a branch that is returned must be in the branch map. The item and line loops
        // below follow the same rule.
        for (int32_t i = 0; i < dialog->mBranches.GetSize(); ++i)
            if (DialogBranch* branch = dialog->GetBranch(i); branch && !Owns(resource.mResBranches, branch))
                __builtin_trap();
    }
    for (auto& [id, branch] : resource.mResBranches) {
        Check(branch.get(), resource);
        for (int32_t list = 0; list < 3; ++list)
            for (int32_t i = 0; i < branch->GetList(list)->GetSize(); ++i)
                if (DialogItem* item = branch->GetFromList(list, i); item && !Owns(resource.mResItems, item))
                    __builtin_trap();
    }
    for (auto& [id, item] : resource.mResItems) {
        Check(item.get(), resource);
        (void)item->IsVisibleInInitialState();
    }
    for (auto& [id, exchange] : resource.mResExchanges) {
        Check(exchange.get(), resource);
        for (int32_t i = 0; i < exchange->GetNumLines(); ++i)
            if (DialogLine* line = exchange->GetLine(i); line && !Owns(resource.mResLines, line))
                __builtin_trap();
    }
    for (auto& [id, line] : resource.mResLines) {
        Check(line.get(), resource);
        String report;
        (void)line->ValidateActingCommands(report);
    }
    for (auto& [id, text] : resource.mResTexts)
        Check(text.get(), resource);
    // Goes through the resource's indexed access instead of its map, so a null dialog is possible
    // here and is skipped.
    for (int32_t i = 0; i < resource.GetNumDialogs(); ++i)
        if (DialogDialog* dialog = resource.GetDialog(i)) (void)dialog->GetStartBranch();
    DCArray<String> rows;
    resource.BuildLineReport(rows, nullptr);
    LangIDCounts counts;
    resource.CountLangIDs(counts);
}

// The result of the serialize is dropped: a damaged resource may refuse to be written, and this
// step only asks that trying does no harm.
void Write(DialogResource& resource) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("fuzz.dlg"), nullptr);
    MetaStream stream;
    bool compress = false;
    if (!out || !stream.Attach(out, MetaStream::eMode_Write, &compress)) return;
    Meta::PerformOperation(&resource, GetMetaClassDescription<DialogResource>(), nullptr,
                           MetaOperation_Serialize, &stream);
    stream.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    // Without this, an empty input would be read past its end at data[0], and the size would wrap
    // around at the decrement.
    if (size < 1) return 0;
    // Only the parity counts: a first byte of 0x30 picks binary and 0x31 picks JSON. The byte is
    // then cut off, so neither reader sees it.
    const bool binary = data[0] % 2 == 0;
    ++data;
    --size;
    DialogResource resource;
    resource.SetName(String("fuzz.dlg"));
    if (binary) {
        MetaStream stream;
        Read(resource, stream, data, size, true);
    } else {
        // Read takes the base class by reference, so the same steps run on the JSON stream; the
        // false flag leaves out the position check, which is stated for binary data alone.
        MetaStream_JSON stream;
        Read(resource, stream, data, size, false);
    }
    Walk(resource);
    Write(resource);
    // Removing every root takes the rest of what the read linked.
    const DArray<int32_t> dialogs = resource.mDialogs;
    // Loops over a copy of the id list, so removing dialogs from the resource cannot disturb the
    // iteration.
    for (int32_t id : dialogs)
        resource.RemoveResDialog(id);
    resource.PurgeUnreferenced();
    // Whatever survived the purge must still link only to elements the maps hold; a pointer left
    // to a removed one traps here.
    Walk(resource);
    return 0;
}

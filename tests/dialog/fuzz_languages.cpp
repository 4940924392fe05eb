// Language readers: libFuzzer target for language databases ("landb"), the
// older per-language databases ("langdb"), localization registries
// ("locreg") and note collections. The first byte picks the reader; the
// seeds in tests/data/dialog/fuzz are the files the seed test writes.
//
// Whatever was read must answer its lookups without touching freed or
// foreign memory: every line found is one of the database's own.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "dialogfuzz.h"

namespace {

using dialogfuzz::Setup;

template <class T>
bool Read(T& object, const uint8_t* data, size_t size) {
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.lang"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return false;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_Serialize, &stream);
    Meta::PerformOperation(&object, type, nullptr, MetaOperation_SerializeFinish, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    return true;
}

void CheckDatabase(LanguageDB& db) {
    for (auto& entry : db.mLanguageResources) {
        LanguageDB* owner = nullptr;
        LanguageRes* found = LanguageDB::FindLanguageRes(entry.first, &owner, true);
        if (found && !owner) __builtin_trap();
        if (owner && owner != &db) __builtin_trap();
        if (found && !owner->FindResource(found->mID) && found->mID != entry.first) {
            // An alias may lead to a line filed under another key; it must
            // still be one of this database's records.
            bool own = false;
            for (auto& other : db.mLanguageResources)
                own = own || &other.second == found;
            if (!own) __builtin_trap();
        }
        LanguageResProxy proxy{entry.first};
        (void)LanguageDB::GetTextByID(proxy, true);
        (void)entry.second.GetText(LocalizeInfo(1), false);
    }
    (void)db.MakeID(1);
    std::vector<LanguageDB::IDRange> ranges;
    db.GetExpandedIDRanges(ranges, true);
    if (ranges.size() != size_t(db.mExpandedIDRanges.GetSize()) + 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    if (size < 1) return 0;
    const uint8_t selector = data[0] % 4;
    ++data;
    --size;
    switch (selector) {
        case 0: {
            LanguageDB db;
            if (Read(db, data, size)) CheckDatabase(db);
            LanguageDB copy(db);
            if (copy.IsListed()) __builtin_trap();
            break;
        }
        case 1: {
            LanguageDatabase db;
            if (!Read(db, data, size)) break;
            for (auto& entry : db.mLanguageResources) {
                if (db.FindResource(entry.first) != &entry.second) __builtin_trap();
                (void)entry.second.GetLength();
            }
            (void)db.FindResourceByFile(String("7.wav"));
            break;
        }
        case 2: {
            LocalizationRegistry registry;
            Read(registry, data, size);
            for (auto& entry : registry.mFlagIndexMap) {
                LocalizeInfo info;
                int32_t number = -1;
                if (!registry.GetFlagIndex(entry.first, number) || number != entry.second) __builtin_trap();
                info.SetFlag(number, true);
            }
            break;
        }
        default: {
            NoteCollection notes;
            Read(notes, data, size);
            for (auto& entry : notes.mNotes)
                if (!entry.second) __builtin_trap();
            NoteCollection copy(notes);
            if (copy.mNotes.size() != notes.mNotes.size()) __builtin_trap();
            break;
        }
    }
    return 0;
}

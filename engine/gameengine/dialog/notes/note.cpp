// Notes: deep copies, the stored layout of notes and collections, the
// category registry.
#include "gameengine/dialog/notes/note.h"

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// Stores notes with their entries, groups them in collections keyed by id, and keeps a
// process-wide registry of note categories. Notes own their entries and collections own their
// notes: the Ptr slots merely refer to them, and the code deletes the objects explicitly after
// emptying the slot. Copies are therefore deep. Serialization writes the described members first,
// then a count, then each element as an anonymous object, and a read checks the count before
// making anything. Ids come from the generator of the enclosing note, collection or registry.
struct Categories {
    Map<String, NoteCategory> map;
    UID::Generator generator;
};

// Built on the first call, so categories can be added during static initialization whatever the
// order of the source files.
Categories& Registry() {
    static Categories categories;
    return categories;
}

// A stored count the stream cannot hold is corrupt: in a binary stream each
// element takes at least one 4-byte field, in a JSON document at least one
// value or object.
bool CountFits(MetaStream& stream, int32_t count) {
    if (count < 0) return false;
    if (stream.GetStreamType() != 0)
        return Meta::StoredCountFits(&stream, count, nullptr, "a stored note list");
    // The position is compared first because the subtraction is unsigned and would wrap past the
    // end. The count is widened to 64 bits so that the product cannot overflow. With a size of 100
    // and a position of 60, 40 bytes remain: a count of 10 fits and 11 does not.
    const uint64_t size = stream.GetSize(), pos = stream.GetPos();
    return pos <= size && uint64_t(count) * 4 <= size - pos;
}

// The token from the opening call closes the same object, and this happens even when the element
// fails, so the stream's nesting stays balanced.
int32_t SerializeElement(void* object, MetaClassDescription* type, MetaStream& stream) {
    const uint32_t token = stream.BeginAnonObject(object);
    const int32_t result = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
    stream.EndAnonObject(token);
    return result;
}

}  // namespace

Note::Entry::~Entry() = default;
MetaClassDescription* Note::Entry::GetOwnDescription() const {
    return ::GetMetaClassDescription<Note::Entry>();
}
MetaClassDescription* Note::Entry::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Note::Entry>();
}

// The bases start out fresh and the assignment then fills everything, clearing a still empty entry
// list on the way.
Note::Note(const Note& other) : UID::Generator(), UID::Owner() { *this = other; }

Note& Note::operator=(const Note& other) {
    // Assigning a note to itself would otherwise delete the very entries about to be copied.
    if (this != &other) {
        ClearEntries();
        mName = other.mName;
        for (const Ptr<Entry>& entry : other.mEntries)
            AddEntry(entry.get());
    }
    // The copy takes over the source's id and generator position, so both notes would give the
    // same id to their next entry.
    miUniqueID = other.miUniqueID;
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

Note::~Note() { ClearEntries(); }

MetaClassDescription* Note::GetOwnDescription() const { return GetMetaClassDescription<Note>(); }

// Each slot is emptied before its entry is deleted, so no Ptr is left to release an object that is
// already gone.
void Note::ClearEntries() {
    for (Ptr<Entry>& entry : mEntries) {
        Entry* raw = entry.get();
        entry = nullptr;
        delete raw;
    }
    mEntries.Clear();
}

// Returns a pointer the note still owns, or null when the array cannot grow, in which case the new
// entry is deleted. It gives out no id: callers that need one set it themselves.
Note::Entry* Note::AddEntry(const Entry* copyOf) {
    Entry* entry = copyOf ? new Entry(*copyOf) : new Entry();
    if (!mEntries.PushBack(Ptr<Entry>(entry))) {
        delete entry;
        return nullptr;
    }
    return entry;
}

int32_t Note::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData) {
    auto* note = static_cast<Note*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!note || !stream) return eMetaOp_Fail;
    bool ok = Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed;
    // When writing, this is the value stored; when reading, the next call overwrites it with the
    // stream's count.
    int32_t count = note->mEntries.GetSize();
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    MetaClassDescription* entryType = GetMetaClassDescription<Entry>();
    if (stream->IsRead()) {
        if (!CountFits(*stream, count)) {
            EngineLog("Note", "a note stores %d entries, more than its stream holds", count);
            return eMetaOp_Fail;
        }
        // Entries take ids as they are made; the stored generator value wins.
        const int32_t stored = note->GetNextUniqueID(true);
        for (int32_t i = 0; i < count && ok; ++i) {
            Entry* entry = note->AddEntry();
            if (!entry) return eMetaOp_Fail;
            // Set before the element is read, so whatever the element itself stores is applied on
            // top of it.
            entry->miUniqueID = note->GetNextUniqueID(true);
            ok = SerializeElement(entry, entryType, *stream) == eMetaOp_Succeed;
        }
        // Undoes the ids drawn in the loop, so loading entries does not move the generator on.
        note->miNextUniqueID = stored;
    } else {
        // The call stands before `&& ok`, so the remaining entries are still written after one
        // fails and the failure is kept.
        for (Ptr<Entry>& entry : note->mEntries)
            ok = SerializeElement(entry.get(), entryType, *stream) == eMetaOp_Succeed && ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

NoteCollection::NoteCollection(const NoteCollection& other) : UID::Generator() { *this = other; }

NoteCollection& NoteCollection::operator=(const NoteCollection& other) {
    if (this != &other) {
        Clear();
        for (const auto& entry : other.mNotes)
            Store(new Note(*entry.second));
    }
    // Has to follow Clear, which resets the generator. Without it, new notes could receive ids
    // that the copied notes already use.
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

NoteCollection::~NoteCollection() { Clear(); }

MetaClassDescription* NoteCollection::GetOwnDescription() const {
    return GetMetaClassDescription<NoteCollection>();
}

// Takes ownership of the note and files it under the id it holds at this moment, so the id must be
// set beforehand. A different note under the same id is deleted once the slot points to the new
// one; storing the same note again must not delete it.
void NoteCollection::Store(Note* note) {
    Ptr<Note>& slot = mNotes[note->miUniqueID];
    Note* replaced = slot.get();
    slot = Ptr<Note>(note);
    if (replaced && replaced != note) delete replaced;
}

int32_t NoteCollection::AddNote(Note** out) {
    Note* note = new Note();
    note->miUniqueID = GetNextUniqueID(true);
    Store(note);
    // The caller only borrows this pointer: it dies when the note is removed, replaced or cleared.
    if (out) *out = note;
    return note->miUniqueID;
}

bool NoteCollection::RemoveNote(int32_t id) {
    auto it = mNotes.find(id);
    if (it == mNotes.end()) return false;
    Note* note = it->second.get();
    // The map entry goes first, while the note still exists, because erasing it releases the Ptr
    // that refers to the note.
    mNotes.erase(it);
    delete note;
    return true;
}

Note* NoteCollection::GetNote(int32_t id) const {
    auto it = mNotes.find(id);
    return it == mNotes.end() ? nullptr : it->second.get();
}

void NoteCollection::Clear() {
    for (auto& entry : mNotes) {
        Note* note = entry.second.get();
        entry.second = nullptr;
        delete note;
    }
    mNotes.clear();
    // Ids start over, so pointers and ids kept from before the call no longer identify anything
    // here.
    Reset();
}

int32_t NoteCollection::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData) {
    auto* collection = static_cast<NoteCollection*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!collection || !stream) return eMetaOp_Fail;
    bool ok = Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed;
    int32_t count = static_cast<int32_t>(collection->mNotes.size());
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    MetaClassDescription* noteType = GetMetaClassDescription<Note>();
    if (stream->IsRead()) {
        if (!CountFits(*stream, count)) {
            EngineLog("Note", "a note collection stores %d notes, more than its stream holds", count);
            return eMetaOp_Fail;
        }
        for (int32_t i = 0; i < count && ok; ++i) {
            auto* note = new Note();
            ok = SerializeElement(note, noteType, *stream) == eMetaOp_Succeed;
            // Runs after the element is read, because Store uses the id the note has by then, and
            // runs even if reading failed, so the collection owns the partial note and it cannot
            // leak. If two stored notes share an id, the later one remains.
            collection->Store(note);
        }
    } else {
        for (auto& entry : collection->mNotes)
            ok = SerializeElement(entry.second.get(), noteType, *stream) == eMetaOp_Succeed && ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

NoteCategory::~NoteCategory() = default;
MetaClassDescription* NoteCategory::GetOwnDescription() const {
    return GetMetaClassDescription<NoteCategory>();
}

// Does nothing when the name is already registered, so the first colour and id stay, or when
// kMaxCategories is reached. The name is checked before the limit and before an id is drawn, so a
// rejected call uses up no id.
void NoteCategory::Add(const String& name, const Color& color) {
    Categories& registry = Registry();
    for (const auto& entry : registry.map)
        if (entry.second.mName == name) return;
    if (int32_t(registry.map.size()) >= kMaxCategories) return;
    NoteCategory& category = registry.map[name];
    category.miUniqueID = registry.generator.GetNextUniqueID(true);
    category.mName = name;
    category.mColor = color;
}

const Map<String, NoteCategory>& NoteCategory::GetAll() { return Registry().map; }

// Map and generator are reset together, so categories added afterwards are numbered from the
// beginning again.
void NoteCategory::ClearAll() {
    Registry().map.clear();
    Registry().generator.Reset();
}

// Gathers the defaults in a local set, with no current category and filtering off, so that one
// call creates the file or merges into it.
void Note::CreateToolPropFile(ResourceConcreteLocation* location) {
    PropertySet set;
    set.SetKeyValue(Symbol(kCurrentCategoryKey), String());
    set.SetKeyValue(Symbol(kFilterByCategoryKey), false);
    set.SetKeyValue(Symbol(kEditorPositionKey), Rect{100, 100, 600, 450});
    PropertySet::CreateOrMergePropFile(location, String(kToolFile), set);
}

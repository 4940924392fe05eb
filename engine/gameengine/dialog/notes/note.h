// Notes: authors' annotations that travel with dialog data (resource
// "note"), a note's dated entries, the collection of an owner's notes, and
// the process-wide registry of note categories.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/data/datestamp.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/hosted/uid.h"

class ResourceConcreteLocation;

class Note : public UID::Generator, public UID::Owner {
public:
    class Entry : public UID::Owner, public DlgObjIDOwner {
    public:
        Entry() = default;
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;
        ~Entry() override;
        MetaClassDescription* GetOwnDescription() const override;
        MetaClassDescription* GetMetaClassDescription() const override;

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;
    };

    Note() = default;
    Note(const Note& other);
    Note& operator=(const Note& other);
    ~Note() override;
    MetaClassDescription* GetOwnDescription() const override;

    void ClearEntries();
    // Appends a deep copy of the entry, or a new one; null when out of memory.
    Entry* AddEntry(const Entry* copyOf = nullptr);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    // The note editor's settings, "tool_note.prop": the keys and their
    // defaults (no category, no filter, the window at 100,100 to 600,450),
    // merged with a file already at the location. The run time reads none.
    static constexpr const char* kToolFile = "tool_note.prop";
    static constexpr const char* kCurrentCategoryKey = "Note Current Category";
    static constexpr const char* kFilterByCategoryKey = "Note Filter By Category";
    static constexpr const char* kEditorPositionKey = "Note Editor Position";
    // Tool's routine (the dialog editor).
    static void CreateToolPropFile(ResourceConcreteLocation* location);

    DCArray<Ptr<Entry>> mEntries;  // owned; stored by the note's serializer
    String mName;
    String mOwnerResourceName;  // never stored
};

class NoteCollection : public UID::Generator {
public:
    NoteCollection() = default;
    NoteCollection(const NoteCollection& other);
    NoteCollection& operator=(const NoteCollection& other);
    ~NoteCollection() override;
    MetaClassDescription* GetOwnDescription() const override;

    // A new note under the collection's next id; the id, -1 when out of memory.
    // Specified with no engine user named.
    int32_t AddNote(Note** note);
    // Specified with no engine user named.
    bool RemoveNote(int32_t id);
    Note* GetNote(int32_t id) const;
    void Clear();

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Map<int32_t, Ptr<Note>> mNotes;  // owned; stored by the collection's serializer

private:
    void Store(Note* note);
};

class NoteCategory : public UID::Owner {
public:
    static constexpr int32_t kMaxCategories = 50;

    NoteCategory() = default;
    NoteCategory(const NoteCategory&) = default;
    NoteCategory& operator=(const NoteCategory&) = default;
    ~NoteCategory() override;
    MetaClassDescription* GetOwnDescription() const override;

    // Registers a category unless one of exactly that name exists or 50 do
    // (the script function also refuses a name in another letter case).
    static void Add(const String& name, const Color& color);
    static const Map<String, NoteCategory>& GetAll();
    // Engine shutdown.
    static void ClearAll();

    String mName;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Entries and notes are owned by their note and collection: the pointers count nothing.
inline void PtrModifyRefCount(Note::Entry*, int32_t) {}
inline void PtrModifyRefCount(Note*, int32_t) {}

QV_META_TYPE_NAME(Note, "class Note");
QV_META_DECLARE_TYPE(Note);
QV_META_TYPE_NAME(Note::Entry, "class Note::Entry");
QV_META_DECLARE_TYPE(Note::Entry);
QV_META_TYPE_NAME(NoteCollection, "class NoteCollection");
QV_META_DECLARE_TYPE(NoteCollection);
QV_META_TYPE_NAME(NoteCategory, "class NoteCategory");
QV_META_DECLARE_TYPE(NoteCategory);
QV_DECLARE_CONTAINER(DCArray<Ptr<Note::Entry>>);
QV_DECLARE_CONTAINER(Map<int32_t, Ptr<Note>>);
QV_DECLARE_CONTAINER(Map<String, NoteCategory>);

// Notes: the stored layout of a collection with its notes and entries, deep
// copies, ids, a corrupt entry count, the category registry's limit and
// names, and the note editor's settings file.
#include "gameengine/dialog/notes/note.h"

#include <gtest/gtest.h>

#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "scene/scenetest.h"
#include "stream/resourcetest.h"
#include "support/goldenjson.h"
#include "support/memorymetastream.h"

namespace note_test {

// Drives the note classes through memory streams, the JSON object stream and direct copies, and
// checks the static category registry and the editor's settings file. The stream tests build a
// collection, turn it into bytes with the scene helper and read it into a second collection
// through Read, so each comparison is between separate objects. Category tests share one registry,
// which TearDown empties. The settings tests need a directory location on a temporary folder
// before the tool file can be created and read back.
class Notes : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Meta::RegisterEngineTypes();
    }
    // The registry is static and outlives a test object. Left filled, it would upset the later
    // checks on its size and on the first id being 1.
    void TearDown() override { NoteCategory::ClearAll(); }

    // Gives false both when the reader cannot attach to the bytes and when the serialize operation
    // ends in anything but success, so a caller cannot tell the two apart.
    static bool Read(NoteCollection& out, const MemoryMetaStream::Bytes& bytes) {
        MetaStream stream;
        if (!AttachReader(stream, bytes)) return false;
        const int32_t result = Meta::PerformOperation(&out, GetMetaClassDescription<NoteCollection>(),
                                                      nullptr, MetaOperation_Serialize, &stream);
        // The result is kept first so that the stream is closed on success and on failure alike.
        stream.Close();
        return result == eMetaOp_Succeed;
    }
};

TEST_F(Notes, ACollectionKeepsItsStoredIdsAndGeneratorValues) {
    NoteCollection collection;
    Note* note = nullptr;
    EXPECT_EQ(collection.AddNote(&note), 1);
    ASSERT_NE(note, nullptr);
    note->mName = String("Pacing");
    // The ids are set by hand over whatever AddEntry gave. With gaps between them, a reader that
    // numbered entries afresh as 1, 2, 3 would fail the checks below.
    for (int32_t id : {2, 4, 6}) {
        Note::Entry* entry = note->AddEntry();
        entry->miUniqueID = id;
        entry->mAuthor = String("rk");
        entry->mText = String::Format("entry %d", id);
        entry->mStamp.mYear = 126;
    }
    // One past the highest id, 6. It has to be stored as it stands, since the three entries alone
    // would not lead a counter to 7.
    note->miNextUniqueID = 7;
    EXPECT_EQ(collection.AddNote(nullptr), 2);

    const MemoryMetaStream::Bytes bytes =
        scenetest::FileOfObject(&collection, GetMetaClassDescription<NoteCollection>(), false);
    NoteCollection read;
    ASSERT_TRUE(Read(read, bytes));
    // Two AddNote calls handed out 1 and 2, so the stored generator is 3.
    EXPECT_EQ(read.miNextUniqueID, 3);
    ASSERT_EQ(read.mNotes.size(), 2u);
    Note* back = read.GetNote(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mName, "Pacing");
    EXPECT_EQ(back->miNextUniqueID, 7);
    ASSERT_EQ(back->mEntries.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        // Index 0, 1, 2 maps to id 2, 4, 6, which checks the order of the entries as well as their
        // ids.
        EXPECT_EQ(back->mEntries[i]->miUniqueID, 2 * (i + 1));
        EXPECT_EQ(back->mEntries[i]->mText, String::Format("entry %d", 2 * (i + 1)));
        EXPECT_EQ(back->mEntries[i]->mStamp.mYear, 126);
        EXPECT_TRUE(back->mEntries[i]->mDlgObjID.IsNull());
    }
}

TEST_F(Notes, ACollectionReadsBackFromTheJSONObjectStream) {
    NoteCollection collection;
    Note* note = nullptr;
    collection.AddNote(&note);
    note->mName = String("Pacing");
    note->AddEntry()->mText = String("slower");
    NoteCollection read;
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(collection), read), eMetaOp_Succeed);
    ASSERT_EQ(read.mNotes.size(), 1u);
    ASSERT_EQ(read.GetNote(1)->mEntries.GetSize(), 1);
    EXPECT_EQ(read.GetNote(1)->mEntries[0]->mText, "slower");
}

TEST_F(Notes, CopiesAreDeepAndANewEntryHasNoIds) {
    Note::Entry fresh;
    EXPECT_EQ(fresh.miUniqueID, -1);
    EXPECT_EQ(fresh.mDlgObjID.mID.GetCRC(), DlgObjID::kNullValue);

    NoteCollection source;
    Note* note = nullptr;
    source.AddNote(&note);
    note->AddEntry()->mText = String("original");
    // Copying the collection must also copy the notes and their entries. If entries were shared,
    // the change made through the copy would show up in the source.
    NoteCollection copy(source);
    ASSERT_NE(copy.GetNote(1), nullptr);
    ASSERT_NE(copy.GetNote(1), note);
    copy.GetNote(1)->mEntries[0]->mText = String("changed");
    EXPECT_EQ(note->mEntries[0]->mText, "original");
    EXPECT_NE(copy.GetNote(1)->mEntries[0].get(), note->mEntries[0].get());

    // The reference names the same object as the right-hand side, so this assigns a note to
    // itself. An assignment that emptied its target before copying would lose the single entry.
    Note& self = *note;
    self = *note;
    EXPECT_EQ(note->mEntries.GetSize(), 1);
    EXPECT_EQ(note->mEntries[0]->mText, "original");

    // Id 9 was not handed out, so removal reports false; id 1 exists and is removed once.
    EXPECT_FALSE(copy.RemoveNote(9));
    EXPECT_TRUE(copy.RemoveNote(1));
    EXPECT_EQ(copy.GetNote(1), nullptr);
    copy.Clear();
    // Clear also resets the generator: the copy had already used id 1, yet the next note gets 1
    // again rather than 2.
    EXPECT_EQ(copy.AddNote(nullptr), 1);
}

TEST_F(Notes, ACountBeyondTheBytesLeftFailsWithoutReserving) {
    NoteCollection collection;
    Note* note = nullptr;
    collection.AddNote(&note);
    MemoryMetaStream::Bytes bytes =
        scenetest::FileOfObject(&collection, GetMetaClassDescription<NoteCollection>(), false);
    // The collection's note count follows its generator value at the end of
    // the header: find the stored 1 and make it huge.
    NoteCollection read;
    // The untouched bytes must read first; otherwise the later failure could not be put down to
    // the changed count.
    ASSERT_TRUE(Read(read, bytes));
    bool patched = false;
    // Adding 8 to the index, rather than subtracting it from the size, keeps the unsigned bound
    // from wrapping on a short buffer. The search stops at the first match.
    for (size_t i = 0; i + 8 <= bytes.size() && !patched; ++i) {
        const uint8_t pattern[8] = {2, 0, 0, 0, 1, 0, 0, 0};  // generator 2, one note
        if (std::equal(pattern, pattern + 8, bytes.begin() + long(i))) {
            // The four bytes FF FF FF 7F, lowest first, make 0x7FFFFFFF, or 2147483647. As a
            // signed count it is still positive, so a test for negative counts would not catch it.
            bytes[i + 4] = 0xFF;
            bytes[i + 5] = 0xFF;
            bytes[i + 6] = 0xFF;
            bytes[i + 7] = 0x7F;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    NoteCollection corrupt;
    EXPECT_FALSE(Read(corrupt, bytes));
    EXPECT_TRUE(corrupt.mNotes.empty());
}

TEST_F(Notes, TheFiftyFirstCategoryIsIgnored) {
    // Indexes 0 to 49 fill the registry's 50 places, and index 50 is the one turned away.
    for (int32_t i = 0; i < 51; ++i)
        NoteCategory::Add(String::Format("category %d", i), Color{1.0f, 0.0f, 0.0f, 1.0f});
    // A name already present, added to a full registry: neither the size nor the first entry's
    // colour and id may change.
    NoteCategory::Add(String("category 0"), Color{});
    EXPECT_EQ(NoteCategory::GetAll().size(), 50u);
    EXPECT_EQ(NoteCategory::GetAll().count(String("category 50")), 0u);
    const NoteCategory& first = NoteCategory::GetAll().at(String("category 0"));
    EXPECT_EQ(first.miUniqueID, 1);
    EXPECT_EQ(first.mColor.r, 1.0f);
    NoteCategory fresh;
    EXPECT_EQ(fresh.mColor.a, 1.0f);
}

// The registry itself tells names apart by every byte; the script function
// is the one that takes letter case as the same name.
TEST_F(Notes, TheRegistryKeepsNamesThatDifferOnlyInLetterCaseApart) {
    // The third row repeats the first name with another colour and is refused; the last differs by
    // a trailing space and counts as new. The expected size therefore runs 1, 2, 2, 3.
    const struct {
        const char* name;
        float red;
        bool added;
    } cases[] = {{"Clues", 1.0f, true}, {"CLUES", 0.5f, true}, {"Clues", 0.25f, false}, {"clues ", 0.0f, true}};
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteCategory::Add(String(c.name), Color{c.red, 0.0f, 0.0f, 1.0f});
        if (c.added) ++expected;
        EXPECT_EQ(NoteCategory::GetAll().size(), expected);
        // The refused row is skipped here because the stored red is still 1.0, not its own 0.25;
        // the check after the loop covers it.
        if (c.added) {
            EXPECT_EQ(NoteCategory::GetAll().at(String(c.name)).mColor.r, c.red);
        }
    }
    EXPECT_EQ(NoteCategory::GetAll().at(String("Clues")).mColor.r, 1.0f) << "the first registration stays";
}

class NoteToolFile : public SceneTest {};

// The editor's settings file holds its three keys with their defaults; a
// value already in the file stays.
TEST_F(NoteToolFile, HoldsTheEditorKeysWithTheirDefaultsAndKeepsWhatIsThere) {
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Tools>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    Note::CreateToolPropFile(location.get());
    PropertySet tool;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("tool_note.prop"), tool));
    EXPECT_EQ(tool.GetNumKeys(false), 3);
    const String* category = tool.GetKeyValue<String>(Symbol("Note Current Category"));
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->empty());
    const bool* filter = tool.GetKeyValue<bool>(Symbol("Note Filter By Category"));
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(*filter);
    const Rect* position = tool.GetKeyValue<Rect>(Symbol("Note Editor Position"));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(*position, (Rect{100, 100, 600, 450}));

    restest::TempFolder otherFolder;
    Ptr<ResourceConcreteLocation> other =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Tools2>/"), otherFolder.Folder(), false);
    ASSERT_TRUE(other);
    PropertySet existing;
    // True is the opposite of the default, so a default written over the existing value would be
    // noticed.
    existing.SetKeyValue(Symbol("Note Filter By Category"), true);
    ASSERT_TRUE(PropertySet::CreateOrMergePropFile(other.get(), String("tool_note.prop"), existing));
    Note::CreateToolPropFile(other.get());
    PropertySet merged;
    ASSERT_TRUE(PropertyFiles::ReadSet(other.get(), Symbol("tool_note.prop"), merged));
    // One key was there before and the two absent ones were added, which makes three with no
    // duplicate.
    EXPECT_EQ(merged.GetNumKeys(false), 3);
    EXPECT_TRUE(*merged.GetKeyValue<bool>(Symbol("Note Filter By Category")));
}

}  // namespace note_test

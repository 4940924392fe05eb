// The seeds of the language readers' fuzz target: one engine-written file
// of each reader behind its selector byte (0 "landb", 1 "langdb", 2
// "locreg", 3 a note collection).
#include <gtest/gtest.h>

#include <string>

#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/notes/note.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"

namespace languageseeds_test {

// Builds one small but filled object for each reader, writes it out as a file and puts the
// selector byte in front, then compares the result with the seed stored under dialog/fuzz. The
// objects use fixed ids and texts, so a mismatch points to a changed written form or a changed
// object here. The selector passed to Seed has to fit the type passed with it.
std::string Seed(uint8_t selector, void* object, MetaClassDescription* type) {
    const containertest::Bytes bytes = scenetest::FileOfObject(object, type, false);
    // Both strings are built from a count or a range, so zero bytes survive: selector 0 gives one
    // byte of value 0, and zeros inside the file do not cut it short.
    return std::string(1, char(selector)) + std::string(bytes.begin(), bytes.end());
}

class LanguageSeeds : public SceneTest {};

TEST_F(LanguageSeeds, EachReaderHasAnEngineWrittenSeed) {
    LanguageDB db;
    db.miUniqueID = 2;
    db.mProjectID = 1;
    const uint32_t id = LanguageDB::MakeResourceID(1, 2, 1);
    LanguageRes& line = db.mLanguageResources[id];
    line.mID = id;
    // The alias names the second record, which is added below under id + 1, so it leads to an
    // entry of the same database.
    line.mIDAlias = id + 1;
    line.mResName = Symbol("seed_1.lang");
    LanguageResLocal local;
    local.mText = String("Guten Tag {linelength 2}");
    local.mLocalInfo = LocalizeInfo(2);
    line.mLocalData.PushBack(local);
    local.mText = String("Good day");
    local.mLocalInfo = LocalizeInfo(1 | (1u << 9));
    line.mLocalData.PushBack(local);
    db.mLanguageResources[id + 1].mID = id + 1;
    db.mRegistry.mFlagIndexMap[Symbol("remaster")] = 1;
    // The reverse map mirrors the entry above: "remaster" gives 1 and 1 gives "remaster".
    db.mRegistry.mFlagIndexMapReverse[1] = Symbol("remaster");
    db.mExpandedIDRanges.PushBack(ProjectDatabaseIDPair{1, 3});
    ExpectCommittedSeed("dialog/fuzz", "landb.seed", Seed(0, &db, GetMetaClassDescription<LanguageDB>()));

    LanguageDatabase older;
    older.mName = String("english.langdb");
    LanguageResource record;
    record.mId = 7;
    record.SetText(String("[aside] Hello"));
    record.mFlags = Flags(LanguageResource::eIsSilent);
    // The map key repeats the record's own mId, 7.
    older.mLanguageResources[7] = record;
    ExpectCommittedSeed("dialog/fuzz", "langdb.seed",
                        Seed(1, &older, GetMetaClassDescription<LanguageDatabase>()));

    // Writes the registry filled above once more, this time as a file of its own instead of as
    // part of the database.
    ExpectCommittedSeed("dialog/fuzz", "locreg.seed",
                        Seed(2, &db.mRegistry, GetMetaClassDescription<LocalizationRegistry>()));

    NoteCollection notes;
    Note* note = nullptr;
    notes.AddNote(&note);
    note->mName = String("Timing");
    note->AddEntry()->mText = String("Shorter pause");
    note->AddEntry()->mAuthor = String("rk");
    ExpectCommittedSeed("dialog/fuzz", "notes.seed",
                        Seed(3, &notes, GetMetaClassDescription<NoteCollection>()));
}

}  // namespace languageseeds_test

// The cloud records and messages: file record defaults, the vocabularies,
// the callbacks, a location's error and change queries, session requests
// and file lists to the byte, sync documents accepted and refused, and the
// ".mft" manifest written and read back.
#include "gameengine/online/cloud/networkcloudsync.h"

#include "online/cloudtest.h"
#include "resource/memorylocation.h"

namespace cloudlocation_test {
namespace {

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// Tests that need user files or made locations use this fixture. It has a name of its own because
// gtest does not let TEST and TEST_F share one suite name.
class CloudRecordsTest : public CloudTest {};

TEST(CloudRecords, ANewFileRecordKnowsNothingYet) {
    const CloudFileInfo file;
    EXPECT_EQ(file.mName, "");
    // "unknown" must differ from the empty text, which has a meaning of its own: the tests below
    // use an empty hash for a file that is not there.
    for (const String* hash : {&file.mHash, &file.mPrevHash, &file.mSavedPrevHash, &file.mServerHash})
        EXPECT_EQ(*hash, "unknown");
    // One sum stands for five unsigned fields, so a failure does not say which of them was set.
    EXPECT_EQ(file.mSize + file.mPrevFileTime + file.mFileTime + file.mServerFileTime + file.mServerSize, 0u);
    EXPECT_EQ(file.mState, 0);
    EXPECT_EQ(file.mSyncAction, 0);
    EXPECT_EQ(file.mAction, 0);
    EXPECT_TRUE(file.mUploadURL.empty() && file.mDownloadURL.empty() && file.mHandlerId.empty());
}

TEST(CloudRecords, TheVocabulariesAndTheirEdges) {
    const char* actions[] = {"invalid",  "noaction",         "upload",  "download", "delete",
                             "conflict", "delete_on_server", "deleted", "error"};
    // A name's place in the table is its action number, so reordering either side breaks the round
    // trip.
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(CloudActionName(i), actions[i]);
        EXPECT_EQ(CloudActionFromName(actions[i]), i);
    }
    EXPECT_STREQ(CloudActionName(-1), "???");
    EXPECT_STREQ(CloudActionName(9), "???");
    // Names are matched by case, and an unknown one gives 0, the same number as "invalid".
    EXPECT_EQ(CloudActionFromName("Upload"), 0);
    const char* kinds[] = {"none", "Sync", "Resync", "Commit"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(CloudSessionKindName(i), kinds[i]);
    EXPECT_STREQ(CloudSessionKindName(4), "???");
    EXPECT_STREQ(CloudSessionKindName(-1), "???");
    const char* types[] = {"userdatasync", "userdatastore", "contentpatch",
                           "contentdlc",   "toolsync",      "fetchpreviousseasonsave"};
    // Location types are counted from 1, hence types[i - 1]; 0 is left for a name that is not
    // known.
    for (int32_t i = 1; i <= 6; ++i) {
        EXPECT_STREQ(CloudLocationTypeName(i), types[i - 1]);
        EXPECT_EQ(CloudLocationTypeFromName(types[i - 1]), i);
    }
    EXPECT_EQ(CloudLocationTypeFromName("cloud"), 0);
    // A hash is either empty or exactly 32 lowercase hex digits. The path has the right length, 8
    // * 3 + 8 = 32, and fails on its characters alone; the placeholder "unknown" of a new record
    // does not pass either.
    struct HashCase {
        const char* text;
        bool ok;
    } hashes[] = {{"", true},
                  {"0123456789abcdef0123456789abcdef", true},
                  {"0123456789ABCDEF0123456789abcdef", false},
                  {"0123456789abcdef0123456789abcde", false},
                  {"../../../../../../../../etc/pass", false},
                  {"unknown", false}};
    for (const HashCase& c : hashes)
        EXPECT_EQ(IsCloudHashText(c.text), c.ok) << c.text;
}

// The callbacks capture nothing and reach this log through their user pointer, so it is declared
// before the callbacks in order to outlive them.
struct CallLog {
    int completions = 0;
    int steps = 0;
    bool answer = false;
    std::string last;
};

TEST(CloudRecords, ACompletionRunsOnceAndAStepAnsweringTrueIsDropped) {
    CallLog log;
    CloudSyncCallbacks callbacks;
    callbacks->mpCompletionUser = &log;
    callbacks->mpCompletion = [](const String& location, bool, bool, bool, bool changed, bool, bool error,
                                 const String& text, void* user) {
        auto* l = static_cast<CallLog*>(user);
        ++l->completions;
        l->last = std::string(location.c_str()) + (changed ? " changed " : " same ") +
                  (error ? "error " : "") + text.c_str();
    };
    callbacks->Complete("slots", true, false, false, true, false, true, "ParseError");
    // This call passes other values than the first, so a second run would show in the text as well
    // as in the count.
    callbacks->Complete("slots", true, false, false, false, false, false, "");
    EXPECT_EQ(log.completions, 1);
    EXPECT_EQ(log.last, "slots changed error ParseError");

    auto step = [](const String&, bool, uint64_t, uint64_t, void* user) {
        auto* l = static_cast<CallLog*>(user);
        ++l->steps;
        return l->answer;
    };
    // kept is true just in the first row. Each of the other rows changes one thing, a true answer,
    // a final step or a one-shot callback, to show that any one of them is enough to drop the
    // step.
    struct Case {
        bool oneShot;
        bool final;
        bool answer;
        bool kept;
    } cases[] = {
        {false, false, false, true},
        {false, false, true, false},
        {false, true, false, false},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        log.steps = 0;
        log.answer = c.answer;
        // Set again for each case, because the case before may have dropped it.
        callbacks->mpStep = step;
        callbacks->mpStepUser = &log;
        callbacks->mbOneShot = c.oneShot;
        // The callback's answer is passed on even when the callback is dropped by this very call.
        EXPECT_EQ(callbacks->Progress("slots", c.final, 10, 20), c.answer);
        EXPECT_EQ(callbacks->mpStep != nullptr, c.kept);
        // Calling once more proves the drop by its effect: a kept step is counted twice, a dropped
        // one stays at 1.
        callbacks->Progress("slots", false, 20, 20);
        EXPECT_EQ(log.steps, c.kept ? 2 : 1);
    }
    callbacks->mpStep = nullptr;
    EXPECT_FALSE(callbacks->Progress("slots", false, 1, 2)) << "no callback";

    // The holder's own invokers reach the same record.
    log.steps = 0;
    log.answer = false;
    callbacks->mpStep = step;
    callbacks->mbOneShot = false;
    EXPECT_FALSE(callbacks.CallStep("slots", false, 1, 2));
    EXPECT_NE(callbacks->mpStep, nullptr) << "kept for the next step";
    // The answer is false and the step is not one-shot, so being final is the reason it goes.
    EXPECT_FALSE(callbacks.CallStep("slots", true, 2, 2));
    EXPECT_EQ(callbacks->mpStep, nullptr) << "dropped when done";
    EXPECT_EQ(log.steps, 2);
    // Complete has already consumed the callback through the record, and the holder works on that
    // same record, so the count stays at 1.
    callbacks.CallCompletion("slots", true, false, false, true, false, false, "late");
    EXPECT_EQ(log.completions, 1) << "the completion was used up";
    // A holder without a record must take both calls: the step answers false and the completion
    // does nothing.
    CloudSyncCallbacks empty(nullptr);
    EXPECT_FALSE(empty.CallStep("slots", false, 1, 2));
    empty.CallCompletion("slots", true, false, false, false, false, false, "");
}

TEST(CloudRecords, ErrorsAndLocalChanges) {
    // Any one of three sources makes an error: either of two flags, a text, or a file whose action
    // is Error. Waiting work is no error, and neither is an action of 0.
    struct Case {
        uint32_t flags;
        const char* text;
        int32_t action;
        bool error;
    } cases[] = {
        {0, "", eCloudAction_NoAction, false},
        {CloudLocation::kFlag_Error, "", 0, true},
        {CloudLocation::kFlag_TransferFailed, "", 0, true},
        {CloudLocation::kFlag_HasWork, "", 0, false},
        {0, "No Network", 0, true},
        {0, "", eCloudAction_Error, true},
    };
    for (const Case& c : cases) {
        CloudLocation location;
        location.mFlags = c.flags;
        location.mErrorText = c.text;
        location.mFiles["a"].mAction = c.action;
        EXPECT_EQ(location.HasError(), c.error) << c.flags << c.text << c.action;
    }
    CloudLocation location;
    location.mFiles["a"].mAction = eCloudAction_Upload;
    // An upload sends what is already here, so it does not count as a change to the local files; a
    // delete or a download does.
    EXPECT_FALSE(location.UpdateHasChanges());
    location.mFiles["b"].mAction = eCloudAction_Delete;
    EXPECT_TRUE(location.UpdateHasChanges());
    location.mFiles["b"].mAction = eCloudAction_NoAction;
    EXPECT_TRUE(location.UpdateHasChanges()) << "sticky";
    // A fresh location is needed because the earlier one would go on answering true whatever its
    // files say.
    CloudLocation other;
    other.mFiles["c"].mAction = eCloudAction_Download;
    EXPECT_TRUE(other.UpdateHasChanges());
    CloudLocation quiet;
    quiet.mFiles["d"].mAction = eCloudAction_Conflict;
    EXPECT_FALSE(quiet.UpdateHasChanges()) << "a conflict is no change";
}

TEST_F(CloudRecordsTest, ATwoFileSessionRequestToTheByte) {
    PutUser("slot1.bundle", "first slot");
    PutUser("slot2.bundle", "second");
    CloudLocation& location = MakeLocation("slots");
    // The previous hash equals that of the present contents, which makes the state "unchanged".
    // slot1 has an empty previous hash and an existing file, which makes it "new".
    location.mFiles["slot2.bundle"].mPrevHash = onlinetest::Md5("second").c_str();
    location.mFiles["slot2.bundle"].mServerHash = onlinetest::Md5("second").c_str();
    location.mFiles["slot2.bundle"].mSyncAction = eCloudAction_NoAction;
    location.mFiles["slot1.bundle"].mPrevHash = "";
    location.mFiles["slot1.bundle"].mServerHash = "";
    // Fills in the hash, size and state from the user files, so it has to run before the list is
    // written.
    ASSERT_TRUE(NetworkCloudSync::RefreshLocationFiles(location, false));
    const std::string h1 = onlinetest::Md5("first slot"), h2 = onlinetest::Md5("second");
    // The files come out in name order although slot2 was added first. slot1 never got a sync
    // action, so it is written as "invalid", the name of 0. The sizes are the text lengths: 10 for
    // "first slot" and 6 for "second".
    const std::string list =
        "{\"type\":\"userdatasync\",\"location\":\"slots\",\"status\":\"success\",\"conflicts\":0,\"errors\":"
        "0,"
        "\"files\":[{\"action\":\"invalid\",\"filename\":\"slot1.bundle\",\"hash\":\"" +
        h1 +
        "\",\"size\":10,\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"\",\"serverhash\":\"\",\"state\":"
        "\"new\"},"
        "{\"action\":\"noaction\",\"filename\":\"slot2.bundle\",\"hash\":\"" +
        h2 + "\",\"size\":6,\"filetime\":0,\"prevfiletime\":0,\"prevhash\":\"" + h2 + "\",\"serverhash\":\"" +
        h2 + "\",\"state\":\"unchanged\"}],\"numfiles\":2}";
    EXPECT_EQ(location.WriteFileList().c_str(), list);
    // The request wraps the file list unchanged, and building it takes the next request id, here
    // from 0 to 1.
    EXPECT_EQ(location.BuildSessionRequest(eCloudSession_Sync).c_str(),
              "{\"action\":\"Sync\",\"start_sync_session\":true,\"disable_sync_lock\":false,"
              "\"disable_transactions\":false,\"requestid\":1,\"request\":" +
                  list + "}");
    EXPECT_EQ(location.mRequestId, 1);
    // EXPECT_EQ takes its arguments by reference and compares them after both are evaluated, so
    // mRequestBody is seen as this call leaves it. The call also moves the id on to 2, as checked
    // below.
    EXPECT_EQ(location.mRequestBody, location.BuildSessionRequest(eCloudSession_Commit).c_str());
    EXPECT_NE(std::string(location.mRequestBody.c_str()).find("\"action\":\"Commit\""), std::string::npos);
    EXPECT_NE(std::string(location.mRequestBody.c_str()).find("\"requestid\":2,"), std::string::npos);
}

TEST_F(CloudRecordsTest, EmptyAndMissingFilesAreLeftOut) {
    PutUser("empty.bin", "");
    CloudLocation& location = MakeLocation("slots");
    // With the previous hash set to empty, the file would count as new, but it has no bytes and is
    // therefore not listed.
    location.mFiles["empty.bin"].mPrevHash = "";
    location.mFiles["gone.bin"].mPrevHash = "";                                   // never there: unchanged
    // A previous hash without a file means a deletion. It stays in the list, with an empty hash
    // and size 0, unlike a file that never existed.
    location.mFiles["lost.bin"].mPrevHash = onlinetest::Md5("was here").c_str();  // deleted
    ASSERT_TRUE(NetworkCloudSync::RefreshLocationFiles(location, false));
    EXPECT_EQ(location.mFiles["gone.bin"].mHash, "");
    EXPECT_EQ(location.mFiles["gone.bin"].mState, NetworkCloudSyncFileManager::eState_Unchanged);
    const std::string text = location.WriteFileList().c_str();
    EXPECT_EQ(text.find("empty.bin"), std::string::npos);
    EXPECT_EQ(text.find("gone.bin"), std::string::npos);
    EXPECT_NE(text.find("\"filename\":\"lost.bin\",\"hash\":\"\",\"size\":0"), std::string::npos);
    // numfiles counts the entries written, 1, and not the three records the location holds.
    EXPECT_NE(text.find("\"state\":\"deleted\"}],\"numfiles\":1}"), std::string::npos);

    CloudLocation& none = MakeLocation("nothing");
    EXPECT_EQ(none.WriteFileList(),
              "{\"type\":\"userdatasync\",\"location\":\"nothing\",\"status\":\"success\",\"conflicts\":0,"
              "\"errors\":0,\"files\":[],\"numfiles\":0}");
}

TEST_F(CloudRecordsTest, AFetchedSeasonSaveSendsItsBaseNameAndGame) {
    // The location's name ends in the game's name. The request sends "seasonsave" without that
    // ending and gives the game in a member of its own.
    CloudLocation& location = MakeLocation("seasonsave_wolves", eCloudType_FetchPreviousSeasonSave);
    location.mGame = "wolves";
    EXPECT_EQ(location.GetRequestName(), "seasonsave");
    EXPECT_EQ(
        location.WriteFileList(),
        "{\"type\":\"fetchpreviousseasonsave\",\"game\":\"wolves\",\"location\":\"seasonsave\",\"status\":"
        "\"success\",\"conflicts\":0,\"errors\":0,\"files\":[],\"numfiles\":0}");
    // The answer is matched against the name that was sent, not against mName. It needs no "files"
    // member when numfiles is 0.
    EXPECT_TRUE(NetworkCloudSync::ParseSyncResponse(
        location,
        "{\"location\":\"seasonsave\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,"
        "\"numfiles\":0,\"type\":\"fetchpreviousseasonsave\"}"));
}

// An accepted answer of one file, to be spoiled one way per case.
const char* const kGood =
    "{\"location\":\"slots\",\"requestid\":3,\"status\":\"success\",\"errors\":0,\"conflicts\":0,"
    "\"numfiles\":1,\"type\":\"userdatasync\",\"files\":[{\"filename\":\"slot1.bundle\",\"action\":"
    "\"download\",\"serverhash\":\"0123456789abcdef0123456789abcdef\"}]}";

// from must occur in kGood character for character; just its first occurrence is replaced.
std::string Spoil(const std::string& from, const std::string& to) {
    std::string text = kGood;
    const size_t at = text.find(from);
    return at == std::string::npos ? "<no such text>" : text.replace(at, from.size(), to);
}

TEST_F(CloudRecordsTest, SyncDocumentsThatFailACheckAreRefusedWhole) {
    // The groups are: no JSON object; another location; a wrong or mistyped request id; a status
    // other than success; counts that are missing or not whole; numfiles that differs from the one
    // file listed; a type that is known but not this location's, or not known; a file name that is
    // missing, no text, or more than a plain name; and a server hash that is not lowercase hex.
    const std::string cases[] = {
        "not json",
        "[1]",
        Spoil("\"location\":\"slots\"", "\"location\":\"other\""),
        Spoil("\"location\":\"slots\",", ""),
        Spoil("\"requestid\":3", "\"requestid\":4"),
        Spoil("\"requestid\":3", "\"requestid\":\"3\""),
        Spoil("\"status\":\"success\"", "\"status\":\"failure\""),
        Spoil("\"errors\":0,", ""),
        Spoil("\"conflicts\":0", "\"conflicts\":0.5"),
        Spoil("\"numfiles\":1", "\"numfiles\":2"),
        Spoil("\"numfiles\":1", "\"numfiles\":0"),
        Spoil("\"numfiles\":1,", ""),
        Spoil("\"type\":\"userdatasync\"", "\"type\":\"toolsync\""),
        Spoil("\"type\":\"userdatasync\"", "\"type\":\"cloud\""),
        Spoil("\"filename\":\"slot1.bundle\",", ""),
        Spoil("\"filename\":\"slot1.bundle\"", "\"filename\":7"),
        Spoil("slot1.bundle", "../slot1.bundle"),
        Spoil("slot1.bundle", "."),
        Spoil("slot1.bundle", "sub/slot1.bundle"),
        Spoil("slot1.bundle", "c:slot1.bundle"),
        Spoil("0123456789abcdef0123456789abcdef", "../../../../../../../etc/passwd"),
        Spoil("0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF"),
    };
    for (const std::string& text : cases) {
        CloudLocation& location = MakeLocation("slots");
        // Matches the id in kGood, so that the spoiled part is the one reason for the refusal.
        location.mRequestId = 3;
        location.mSessionKind = eCloudSession_Sync;
        EXPECT_FALSE(NetworkCloudSync::ParseSyncResponse(location, text.c_str())) << text;
        // A refused document must leave no trace: no file record and no flag, even when the fault
        // is in the last member read.
        EXPECT_TRUE(location.mFiles.empty()) << text;
        EXPECT_EQ(location.mFlags, 0u) << text;
    }
    CloudLocation& location = MakeLocation("slots");
    location.mRequestId = 3;
    // The control case: the unspoiled text is accepted under the same id, so the refusals above
    // come from the spoiling.
    EXPECT_TRUE(NetworkCloudSync::ParseSyncResponse(location, kGood));
    // Errors and conflicts reported by the server do not refuse the document; they are stored for
    // the caller, provided the status is success.
    CloudLocation& fresh = MakeLocation("fresh");
    EXPECT_TRUE(NetworkCloudSync::ParseSyncResponse(
        fresh,
        "{\"location\":\"fresh\",\"status\":\"success\",\"errors\":2,\"conflicts\":1,\"numfiles\":0,"
        "\"type\":\"userdatasync\",\"files\":null}"))
        << "request id 0 is not checked; files may be null";
    EXPECT_EQ(fresh.mErrors, 2);
    EXPECT_EQ(fresh.mConflicts, 1);
}

TEST_F(CloudRecordsTest, AnAcceptedAnswerSetsTheFilesActionsAndWork) {
    const std::string oldHash = "11111111111111111111111111111111";
    // A staged download is named by the server hash, an underscore and the file name. This one
    // carries the hash the record still holds, which the answer is about to replace.
    PutUser(oldHash + "_keep.bin", "stale staged copy");
    // Without a type of its own the location takes the one in the answer; a location that has a
    // type refuses a different one.
    CloudLocation& location = MakeLocation("slots", eCloudType_None);
    location.mSessionKind = eCloudSession_Sync;
    location.mFiles["keep.bin"].mServerHash = oldHash.c_str();
    location.mFiles["drop.bin"].mAction = eCloudAction_DeleteOnServer;
    // The four files cover a full record, a conflict over an action already set, an unknown action
    // with a negative size, and a hash of the wrong JSON type. The last two are put right for the
    // file alone and do not refuse the document.
    ASSERT_TRUE(NetworkCloudSync::ParseSyncResponse(
        location,
        "{\"location\":\"slots\",\"status\":\"success\",\"errors\":0,\"conflicts\":1,\"numfiles\":4,\"type\":"
        "\"userdatastore\",\"files\":[{\"filename\":\"keep.bin\",\"action\":\"download\",\"serverhash\":"
        "\"22222222222222222222222222222222\",\"serversize\":12,\"serverfiletime\":9,\"downloadurl\":\"http:/"
        "/"
        "h/d\",\"uploadurl\":\"http://h/u\",\"handlerid\":\"H1\",\"extra\":[1]},{\"filename\":\"drop.bin\","
        "\"action\":\"conflict\"},{\"filename\":\"new.bin\",\"action\":\"sideways\",\"serversize\":-4},"
        "{\"filename\":\"up.bin\",\"action\":\"upload\",\"serverhash\":5}]}"));
    EXPECT_EQ(location.mType, eCloudType_UserDataStore);
    EXPECT_EQ(location.mConflicts, 1);
    EXPECT_EQ(location.mFlags, CloudLocation::kFlag_HasWork);
    const CloudFileInfo& keep = location.mFiles["keep.bin"];
    EXPECT_EQ(keep.mAction, eCloudAction_Download);
    // In a Sync session the answer sets both actions; the Commit below sets just mSyncAction.
    EXPECT_EQ(keep.mSyncAction, eCloudAction_Download);
    EXPECT_EQ(keep.mServerSize, 12u);
    EXPECT_EQ(keep.mServerFileTime, 9u);
    EXPECT_EQ(keep.mDownloadURL, "http://h/d");
    EXPECT_EQ(keep.mUploadURL, "http://h/u");
    EXPECT_EQ(keep.mHandlerId, "H1");
    EXPECT_EQ(UserFile(oldHash + "_keep.bin"), "<missing>") << "the stale staged download goes";
    EXPECT_EQ(location.mFiles["drop.bin"].mAction, eCloudAction_DeleteOnServer)
        << "a conflict does not replace it";
    EXPECT_EQ(location.mFiles["new.bin"].mName, "new.bin");
    // "sideways" is not in the vocabulary, so it becomes 0.
    EXPECT_EQ(location.mFiles["new.bin"].mAction, eCloudAction_Invalid);
    // -4 becomes 0; converted straight to the unsigned field it would turn into a huge size.
    EXPECT_EQ(location.mFiles["new.bin"].mServerSize, 0u);
    // The record was made by this answer, so its hash began as "unknown"; a value that is no text
    // still replaces that with an empty one.
    EXPECT_EQ(location.mFiles["up.bin"].mServerHash, "") << "not a string";

    CloudLocation& commit = MakeLocation("commit");
    // The kind decides how the same members are read: in a Commit the server's action goes to
    // mSyncAction and mAction ends as NoAction.
    commit.mSessionKind = eCloudSession_Commit;
    commit.mFiles["b.bin"].mSyncAction = eCloudAction_Upload;
    ASSERT_TRUE(NetworkCloudSync::ParseSyncResponse(
        commit,
        "{\"location\":\"commit\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":2,"
        "\"type\":\"userdatasync\",\"files\":[{\"filename\":\"a.bin\",\"action\":\"download\"},"
        "{\"filename\":\"b.bin\",\"action\":\"noaction\"}]}"));
    EXPECT_EQ(commit.mFiles["a.bin"].mSyncAction, eCloudAction_Download);
    EXPECT_EQ(commit.mFiles["a.bin"].mAction, eCloudAction_NoAction);
    // "noaction" in a Commit does not overwrite the sync action: the earlier upload stays.
    EXPECT_EQ(commit.mFiles["b.bin"].mSyncAction, eCloudAction_Upload);
    EXPECT_EQ(commit.mFiles["b.bin"].mAction, eCloudAction_NoAction);
    EXPECT_EQ(commit.mFlags, 0u) << "a Commit marks no work";
}

TEST_F(CloudRecordsTest, AManifestIsTheFileListAndReadsBack) {
    PutUser("slot1.bundle", "first slot");
    // The old file is longer on purpose: if writing did not cut it off, its tail would remain and
    // the comparison with the text would fail.
    PutUser("cloud_sync_test.mft", "an older manifest that is longer than the new one will be, by far");
    CloudLocation& location = MakeLocation("cloud_sync_test");
    location.mFiles["slot1.bundle"].mPrevHash = "";
    location.mFiles["slot1.bundle"].mServerHash = onlinetest::Md5("first slot").c_str();
    location.mFiles["slot1.bundle"].mSyncAction = eCloudAction_Upload;
    location.mFiles["slot1.bundle"].mUploadURL = "http://h/u";
    ASSERT_TRUE(NetworkCloudSync::RefreshLocationFiles(location, false));
    const String text = location.WriteFileList();
    ASSERT_TRUE(location.WriteManifest(text));
    EXPECT_EQ(UserFile("cloud_sync_test.mft"), text.c_str());

    // Only the name is set, which is enough to find "cloud_sync_test.mft" among the user files.
    CloudLocation again;
    again.mName = "cloud_sync_test";
    ASSERT_TRUE(NetworkCloudSync::LoadManifest(again));
    // Loading puts the location in a Commit session, which explains the actions below: the stored
    // one lands in mSyncAction and mAction stays NoAction.
    EXPECT_EQ(again.mSessionKind, eCloudSession_Commit);
    const CloudFileInfo& file = again.mFiles["slot1.bundle"];
    EXPECT_EQ(file.mSyncAction, eCloudAction_Upload);
    EXPECT_EQ(file.mAction, eCloudAction_NoAction);
    EXPECT_EQ(file.mServerHash, onlinetest::Md5("first slot").c_str());
    // The file list has no member for the URL, so writing the manifest loses it.
    EXPECT_EQ(file.mUploadURL, "");
    EXPECT_EQ(file.mPrevHash, "unknown") << "the other members are not read back";

    CloudLocation& absent = MakeLocation("absent");
    EXPECT_FALSE(NetworkCloudSync::LoadManifest(absent));
}

// Built on OnlineTest and not on CloudTest, so that a test begins without a user location or adds
// its own.
class CloudRecordsWithoutUser : public OnlineTest {};

TEST_F(CloudRecordsWithoutUser, NoManifestIsWritten) {
    // The test proves something only while no user location exists, so it stops here if one does.
    ASSERT_FALSE(ResourceConcreteLocation::Find(Symbol("<User>/")));
    CloudLocation location;
    location.mName = "cloud_sync_test";
    EXPECT_FALSE(location.WriteManifest("{}"));
    EXPECT_FALSE(NetworkCloudSync::LoadManifest(location));
    // Naming the user location is not enough; refreshing fails as long as none by that name
    // exists.
    location.mResourceLocation = Symbol("<User>/");
    EXPECT_FALSE(NetworkCloudSync::RefreshLocationFiles(location, false));
}

// A manifest whose replacement cannot be finished leaves the old one and
// its sync state; one written whole replaces it.
TEST_F(CloudRecordsWithoutUser, AFailedManifestWriteKeepsTheOldManifest) {
    auto* user = new memloc::MemoryLocation("<User>/");  // the location tree deletes it
    const std::string old = "{\"the\":\"old manifest\"}";
    user->Put("cloud_sync_test.mft", memloc::Bytes(old.begin(), old.end()));
    CloudLocation location("cloud_sync_test");
    // The failing round comes first because it needs the old manifest still in place. Each round
    // writes twice: when failCommit is true the first write fails at the commit and the second
    // while writing; when it is false both succeed.
    for (const bool failCommit : {true, false}) {
        user->mbFailWrites = false;
        user->mbFailCommit = failCommit;
        EXPECT_EQ(location.WriteManifest("{\"new\":1}"), !failCommit);
        user->mbFailCommit = false;
        user->mbFailWrites = failCommit;
        EXPECT_EQ(location.WriteManifest("{\"new\":2}"), !failCommit);
        const memloc::Bytes* kept = user->Get("cloud_sync_test.mft");
        ASSERT_NE(kept, nullptr) << failCommit;
        // After two failures the old text is still whole; after two successes the later write,
        // "{\"new\":2}", is the one that stands.
        EXPECT_EQ(std::string(kept->begin(), kept->end()), failCommit ? old : "{\"new\":2}");
    }
    user->mbFailWrites = false;
}

}  // namespace
}  // namespace cloudlocation_test

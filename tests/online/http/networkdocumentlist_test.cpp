// NetworkDocumentList: request bodies of several named documents, answers
// split into "IN_" files in "<Temp>/" with their manifest statuses, the
// errors of malformed answers, and the HTTP client's reader built on it.
#include "gameengine/online/http/networkdocumentlist.h"

#include "gameengine/online/http/httprequest.h"
#include "online/cloudtest.h"

namespace networkdocumentlist_test {
namespace {

// Feeds hand-written answers to NetworkDocumentList and compares the error string ParseResponse
// returns, the record FindDocument gives for a name, and the file left in the temporary folder.
// The item key marks the member names that start a document: under the key "QVK", the member
// "QVKalpha" becomes document alpha and file IN_alpha. Later tests go the other way and build
// request bodies, and the last one runs ExtractBulkItem, which puts one document of such an answer
// in place of the whole body. An empty error string means success here.
class DocumentListTest : public CloudTest {};

// Alpha holds commas inside an array and a string, and an escaped quote after one of them, so
// cutting at a plain comma or quote would break it. The doclist names alpha and beta but not
// gamma, which gives one document of each outcome: success, failure and no entry.
const char* const kTwoAndManifest =
    "{\"QVKalpha\":{\"a\":[1,2],\"s\":\"x,\\\"y\"},\"QVKbeta\":\"text\",\"QVKgamma\":[true],"
    "\"QVKmanifest\":{\"doclist\":[{\"doc\":\"alpha\",\"status\":\"success\"},"
    "{\"doc\":\"beta\",\"status\":\"Quota Exceeded\"}]}}";

TEST_F(DocumentListTest, AnAnswerSplitsIntoFilesWithTheManifestsStatuses) {
    NetworkDocumentList list;
    ASSERT_EQ(list.ParseResponse(kTwoAndManifest, "QVK"), "");
    EXPECT_EQ(TempFile("IN_alpha"), "{\"a\":[1,2],\"s\":\"x,\\\"y\"}");
    EXPECT_EQ(TempFile("IN_beta"), "\"text\"");
    EXPECT_EQ(TempFile("IN_gamma"), "[true]");
    // The manifest supplies statuses and gets no file of its own.
    EXPECT_EQ(TempFile("IN_manifest"), "<missing>");
    struct Case {
        const char* name;
        uint32_t flags;
        const char* status;
    } cases[] = {
        {"alpha", NetworkDocument::kReceived, ""},
        {"beta", NetworkDocument::kReceived | NetworkDocument::kFailed, "Quota Exceeded"},
        {"gamma", NetworkDocument::kReceived, ""},  // no manifest entry: not failed
    };
    for (const Case& c : cases) {
        const NetworkDocument* document = list.FindDocument(c.name);
        ASSERT_NE(document, nullptr) << c.name;
        EXPECT_EQ(document->mFlags, c.flags) << c.name;
        EXPECT_EQ(document->mStatus, c.status) << c.name;
    }
    String text;
    // A failed status does not hide the text: beta was received, so it still reads back, with its
    // JSON quotes kept.
    EXPECT_EQ(list.ReadDocumentText("beta", text), "");
    EXPECT_EQ(text, "\"text\"");
    EXPECT_EQ(list.ReadDocumentText("delta", text), "Missing");
    ResourceAddress address;
    EXPECT_EQ(list.GetDocumentAddress("alpha", address), "");
    // The address carries the file's name, prefix included, not the document's name.
    EXPECT_EQ(address.GetNameSymbol(), Symbol("IN_alpha"));
    EXPECT_EQ(list.GetDocumentAddress("delta", address), "Missing");
}

TEST_F(DocumentListTest, WithoutAManifestEveryDocumentFails) {
    NetworkDocumentList list;
    // The error does not undo the split. Both documents keep their records and files, and kFailed
    // is added beside kReceived because no manifest reports their success.
    EXPECT_EQ(list.ParseResponse("{\"Kone\":{\"n\":1},\"Ktwo\":{\"n\":2}}", "K"), "Missing Manifest");
    for (const char* name : {"one", "two"}) {
        ASSERT_NE(list.FindDocument(name), nullptr);
        EXPECT_EQ(list.FindDocument(name)->mFlags, NetworkDocument::kReceived | NetworkDocument::kFailed);
    }
    EXPECT_EQ(TempFile("IN_two"), "{\"n\":2}");
}

TEST_F(DocumentListTest, ALaterSuccessClearsAnEarlierFailure) {
    NetworkDocumentList list;
    ASSERT_EQ(list.ParseResponse("{\"Kdoc\":{\"v\":1},\"Kmanifest\":{\"doclist\":[{\"doc\":\"doc\","
                                 "\"status\":\"Busy\"}]}}",
                                 "K"),
              "");
    EXPECT_EQ(list.FindDocument("doc")->mStatus, "Busy");
    // The same list parses a second answer, so what the first left under "doc" must be replaced,
    // not added to: kFailed goes, "Busy" becomes empty and the file holds version 2.
    ASSERT_EQ(list.ParseResponse("{\"Kdoc\":{\"v\":2},\"Kmanifest\":{\"doclist\":[{\"doc\":\"doc\","
                                 "\"status\":\"success\"}]}}",
                                 "K"),
              "");
    EXPECT_EQ(list.FindDocument("doc")->mFlags, NetworkDocument::kReceived);
    EXPECT_EQ(list.FindDocument("doc")->mStatus, "");
    EXPECT_EQ(TempFile("IN_doc"), "{\"v\":2}");
}

TEST_F(DocumentListTest, MalformedAnswersAreRefused) {
    // The body must begin with a brace directly followed by a quote, so even a space between them
    // gives "Missing Body". Past that point, faults in a name, a document or a doclist entry give
    // "Parse Error". The last row shows that a manifest without a doclist is accepted.
    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {"", "Missing Body"},
        {"[\"Kx\":1]", "Missing Body"},
        {"{ \"Kx\":1}", "Missing Body"},
        {"{\"Kname-without-end", "Parse Error"},
        {"{\"K\":{}}", "Parse Error"},             // empty name
        {"{\"Kx\":}", "Parse Error"},              // empty document
        {"{\"Kx\":1,\"Ky\":,\"K", "Parse Error"},  // empty before the next key
        {"{\"K../up\":{}}", "Parse Error"},        // names become file names
        {"{\"K.\":{}}", "Parse Error"},            // the folder itself
        {"{\"Ka/b\":{}}", "Parse Error"},
        {"{\"Kc:d\":{}}", "Parse Error"},
        {"{\"Kx\":1,\"Kmanifest\":{\"doclist\":[{\"doc\":\"\",\"status\":\"success\"}]}}", "Parse Error"},
        {"{\"Kx\":1,\"Kmanifest\":{\"doclist\":[{\"doc\":\"x\",\"status\":\"\"}]}}", "Parse Error"},
        {"{\"Kx\":1,\"Kmanifest\":{\"doclist\":[{\"doc\":\"x\"", "Parse Error"},
        {"{\"Kx\":1,\"Kmanifest\":{\"other\":[]}}", ""},  // not a doclist: no statuses
    };
    for (const Case& c : cases) {
        // A new list for each row keeps the records of one body from affecting the next.
        NetworkDocumentList list;
        EXPECT_EQ(list.ParseResponse(c.body, "K"), c.error) << c.body;
    }
    // The refused name must not have reached the file system, where it would point outside the
    // folder.
    EXPECT_EQ(TempFile("IN_../up"), "<missing>");
}

// Names the services hand out become file names in one folder: none may
// name the folder itself, its parent or another folder.
TEST(CloudNames, AreFileNamesInTheirFolder) {
    // A leading period is allowed, but two periods in a row are refused even inside a name, as in
    // "a..b". Both kinds of slash, the colon, a control character and the empty name are refused
    // too.
    const struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"slot1.bundle", true}, {".hidden", true},   {"a.b.c", true}, {"", false},
        {".", false},           {"..", false},       {"a..b", false}, {"sub/slot", false},
        {"sub\\slot", false},   {"c:slot", false},   {"tab\tname", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainCloudName(String(c.name)), c.plain) << c.name;
}

class DocumentListWithoutTemp : public OnlineTest {};

TEST_F(DocumentListWithoutTemp, NothingIsRead) {
    // Without this precondition the errors below could come from something other than the absent
    // location.
    ASSERT_FALSE(ResourceConcreteLocation::Find(Symbol("<Temp>/")));
    NetworkDocumentList list;
    EXPECT_EQ(list.ParseResponse(kTwoAndManifest, "QVK"), "Parse Error");
    // A document that could not be stored leaves no record behind either.
    EXPECT_EQ(list.FindDocument("alpha"), nullptr);
}

TEST_F(DocumentListTest, ClearDeletesOnlyTheFilesOfDocumentsNotReceived) {
    {
        NetworkDocumentList list;
        ASSERT_EQ(list.ParseResponse(kTwoAndManifest, "QVK"), "");
        // Taking the flags away makes beta count as not received, so Clear deletes its file while
        // alpha and gamma, still marked kReceived, keep theirs.
        list.FindDocument("beta")->mFlags = 0;
        list.Clear();
        EXPECT_TRUE(list.GetDocuments().empty());
        // An empty body is the opening brace alone, ready for the first document to be added.
        EXPECT_EQ(list.GetBody(), "{");
    }
    // Read after the block has destroyed the list, so these checks cover the destructor as well as
    // Clear.
    EXPECT_EQ(TempFile("IN_alpha"), "{\"a\":[1,2],\"s\":\"x,\\\"y\"}");
    EXPECT_EQ(TempFile("IN_beta"), "<missing>");
    EXPECT_EQ(TempFile("IN_gamma"), "[true]") << "the list's end keeps received files";
}

TEST_F(DocumentListTest, RequestBodiesJoinTheDocumentsUnchanged) {
    // The 18 bytes are 13 of JSON, a NUL and "tail". The explicit length is needed to get the NUL
    // into the file, and the expected body below ends this document at the NUL.
    tempFolder.Write("stored.json", std::string("{\"kept\":true}\0tail", 18));
    tempFolder.Write("empty.json", "");
    // The files were written behind the resource system's back, so its directories are refreshed
    // before the addresses are looked up.
    ResourceDirectory::RefreshAll();
    NetworkDocumentList list;
    EXPECT_EQ(list.GetBody(), "{");
    EXPECT_TRUE(list.AddTextDocument("slots", "{\"action\":\"Sync\",\"n\":[1, 2]}"));
    for (const char* bad : {"a!b", "a*b", "a/b", "a<b", "a>b", "a?b"})
        EXPECT_FALSE(list.AddTextDocument(bad, "{}")) << bad;
    EXPECT_TRUE(list.AddResourceDocument("from_file", ResourceAddress(Symbol("stored.json"))));
    EXPECT_FALSE(list.AddResourceDocument("empty", ResourceAddress(Symbol("empty.json"))));
    EXPECT_FALSE(list.AddResourceDocument("absent", ResourceAddress(Symbol("absent.json"))));
    list.Close();
    // The refused documents leave no trace, not even a stray comma. Close adds the final brace,
    // and the space in "[1, 2]" shows that the text is not reformatted.
    EXPECT_EQ(list.GetBody(), "{\"slots\":{\"action\":\"Sync\",\"n\":[1, 2]},\"from_file\":{\"kept\":true}}");
    EXPECT_NE(list.FindDocument("slots"), nullptr);
    // A document added as text has no resource behind it.
    EXPECT_TRUE(list.FindDocument("slots")->mAddress.IsEmpty());
    list.ResetBody();
    EXPECT_EQ(list.GetBody(), "{");
    EXPECT_NE(list.FindDocument("slots"), nullptr) << "the documents stay";
}

TEST_F(DocumentListTest, TheHttpClientsReaderTakesTheFirstDocument) {
    struct Case {
        const char* key;
        const char* body;
        const char* wantBody;
        const char* wantError;
    } cases[] = {
        {"QVK", kTwoAndManifest, "{\"a\":[1,2],\"s\":\"x,\\\"y\"}", ""},
        {"", "{\"plain\":1}", "{\"plain\":1}", ""},  // no key: as received
        {"K", "{\"Kmanifest\":{\"doclist\":[]}}", "{\"Kmanifest\":{\"doclist\":[]}}", "Parse Error"},
        {"K", "oops", "oops", "Missing Body"},
    };
    for (const Case& c : cases) {
        HttpRequestPart part(String(), eHttpMethod_Get, String(), 10, nullptr);
        part.mResponse.mBody = c.body;
        // Without this header the body has no item key to split by and stays as received.
        if (*c.key) part.mResponse.mHeaders["x-qvg-itemkey"] = c.key;
        part.ExtractBulkItem();
        // On an error the body is left as it came. The first row succeeds with alpha although the
        // manifest reports a failure for beta.
        EXPECT_EQ(part.mResponse.mBody, c.wantBody) << c.body;
        EXPECT_EQ(part.mResponse.mError, c.wantError) << c.body;
    }
}

}  // namespace
}  // namespace networkdocumentlist_test

// The string member search: hits reported with their member path, empty
// values never, exclusions that reject a hit by its path, the path's joins,
// several terms, and the operations start-up installs.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/description/stringmembersearch.h"

namespace stringmembersearch_test {

struct Note {
    String mText;
    String mEmpty;
    int32_t mCount = 0;
    float mWeight = 0.0f;
};

struct Outer {
    Note mNote;
    String mTitle;
};

}  // namespace stringmembersearch_test

QV_META_TYPE_NAME(stringmembersearch_test::Note, "struct SearchedNote");
QV_META_TYPE_NAME(stringmembersearch_test::Outer, "struct Outer");

template <>
struct MetaType<stringmembersearch_test::Note> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[4];
        d->AddMember(&s[0], "mText", offsetof(stringmembersearch_test::Note, mText), 0, GetMetaClassDescription<String>());
        d->AddMember(&s[1], "mEmpty", offsetof(stringmembersearch_test::Note, mEmpty), 0, GetMetaClassDescription<String>());
        // The number members are part of the walk too, but their types answer a string search with
        // plain success, so they add no result and do not make it fail.
        d->AddMember(&s[2], "mCount", offsetof(stringmembersearch_test::Note, mCount), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[3], "mWeight", offsetof(stringmembersearch_test::Note, mWeight), 0, GetMetaClassDescription<float>());
    }
};

template <>
struct MetaType<stringmembersearch_test::Outer> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[2];
        d->AddMember(&s[0], "mNote", offsetof(stringmembersearch_test::Outer, mNote), 0, GetMetaClassDescription<stringmembersearch_test::Note>());
        d->AddMember(&s[1], "mTitle", offsetof(stringmembersearch_test::Outer, mTitle), 0, GetMetaClassDescription<String>());
    }
};

namespace stringmembersearch_test {

class StringSearch : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }

    // Runs one search over the object with a new StringMemberSearch, so terms and results do not
    // carry over from one call to the next.
    template <class T>
    std::vector<String> Search(T& object, std::vector<const char*> terms) {
        StringMemberSearch search;
        for (const char* term : terms)
            search.AddTerm(term);
        EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr,
                                         MetaOperation_StringSearch, &search),
                  eMetaOp_Succeed);
        // An empty path after the walk shows that the elements pushed on the way down were all
        // popped again; a leftover would turn up in the paths of later hits.
        EXPECT_TRUE(search.mPath.empty());
        return search.mResults;
    }
};

TEST_F(StringSearch, AHitIsReportedWithItsMemberPath) {
    Note note;
    note.mText = "Hello World";
    // The match ignores case and may lie anywhere in the text. The result is the path, then " = ",
    // then the whole value; the leading blank belongs to the path element " mText".
    EXPECT_EQ(Search(note, {"world"}), std::vector<String>{" mText = Hello World"});
    // The question mark stands for one character, here the "o", and a pattern with a wildcard may
    // still match in the middle of the text.
    EXPECT_EQ(Search(note, {"w?rld"}), std::vector<String>{" mText = Hello World"});
    EXPECT_TRUE(Search(note, {"planet"}).empty());
}

TEST_F(StringSearch, AnEmptyStringIsNeverReported) {
    Note note;
    // mEmpty keeps its empty value, so a second result in the checks below could only come from
    // it.
    note.mText = "x";
    // An empty term matches every text, and '*' matches the empty one.
    EXPECT_EQ(Search(note, {""}), std::vector<String>{" mText = x"});
    EXPECT_EQ(Search(note, {"*"}), std::vector<String>{" mText = x"});
}

TEST_F(StringSearch, AnExclusionRejectsAHitByItsPath) {
    Note note;
    note.mText = "Hello World";
    // A semicolon splits a term into parts, and a part with a leading minus is an exclusion. It is
    // held against the path " mText" and not against the value, so the matching text is still
    // dropped.
    EXPECT_TRUE(Search(note, {"hello;-mText"}).empty());
    // The exclusion of another member leaves the hit.
    EXPECT_EQ(Search(note, {"hello;-mTitle"}), std::vector<String>{" mText = Hello World"});
}

TEST_F(StringSearch, TwoLevelsJoinWithoutASeparator) {
    Outer outer;
    outer.mNote.mText = "Hello World";
    outer.mTitle = "Worldly";
    // The elements " mNote" and " mText" bring their own blanks and become " mNote mText". The
    // hits come in member order, so the nested text precedes the title.
    EXPECT_EQ(Search(outer, {"world"}),
              (std::vector<String>{" mNote mText = Hello World", " mTitle = Worldly"}));
}

TEST_F(StringSearch, EachTermIsTriedInTurn) {
    Outer outer;
    outer.mNote.mText = "alpha";
    outer.mTitle = "beta";
    // "gamma" matches neither text, so the hit on mTitle comes from the second term.
    EXPECT_EQ(Search(outer, {"gamma", "beta"}), std::vector<String>{" mTitle = beta"});
    // An exclusion alone matches every text it does not exclude.
    EXPECT_EQ(Search(outer, {"-mNote"}), std::vector<String>{" mTitle = beta"});
    // A term rejected by its path leaves the next term to try.
    outer.mTitle = "";
    // The first term matches "alpha" but is rejected by mNote in the path; the second term has no
    // exclusion and reports the text once.
    EXPECT_EQ(Search(outer, {"alpha;-mNote", "alp*"}), std::vector<String>{" mNote mText = alpha"});
}

// An element that starts with a blank is appended as it is, another one after " : ", and an empty
// one adds nothing. So " mA", " mB", "Key" gives " mA mB : Key", and the empty element between
// "Agent" and "Key" does not double the separator.
TEST_F(StringSearch, PathElementsJoinByTheirFirstCharacter) {
    const struct {
        std::vector<const char*> elements;
        const char* path;
    } cases[] = {
        {{}, ""},
        {{"Agent"}, "Agent"},
        {{"Agent", "Props"}, "Agent : Props"},
        {{"Agent", " mName"}, "Agent mName"},
        {{"Agent", "", "Key"}, "Agent : Key"},
        {{" mA", " mB", "Key"}, " mA mB : Key"},
    };
    for (const auto& c : cases) {
        StringMemberSearch search;
        for (const char* e : c.elements)
            search.PushPath(e);
        EXPECT_EQ(search.GetPath(), String(c.path));
    }
    StringMemberSearch search;
    search.PushPath("a");
    search.PushPath("b");
    search.PopPath();
    EXPECT_EQ(search.GetPath(), String("a"));
    search.PopPath();
    search.PopPath();  // nothing left: no change
    EXPECT_TRUE(search.mPath.empty());
}

TEST_F(StringSearch, SetTermReplacesAndResetEmptiesEverything) {
    StringMemberSearch search;
    search.AddTerm("a");
    search.AddTerm("b");
    // SetTerm drops both earlier terms, whereas AddTerm would have made "c" the third.
    search.SetTerm("c");
    EXPECT_EQ(search.mTerms, std::vector<String>{"c"});
    search.PushPath(" mX");
    // AddResult takes only the value and puts the current path in front, so the path has to be
    // pushed before it is called.
    search.AddResult("v");
    EXPECT_EQ(search.mResults, std::vector<String>{" mX = v"});
    // The path element was not popped, so this also shows that Reset clears a path left open.
    search.Reset();
    EXPECT_TRUE(search.mTerms.empty());
    EXPECT_TRUE(search.mResults.empty());
    EXPECT_TRUE(search.mPath.empty());
}

TEST_F(StringSearch, StartUpInstallsTheStringAndTheSuccessOperations) {
    EXPECT_NE(GetMetaClassDescription<String>()->FindOperation(MetaOperation_StringSearch), nullptr);
    for (MetaClassDescription* d : {GetMetaClassDescription<int8_t>(), GetMetaClassDescription<uint8_t>(),
                                    GetMetaClassDescription<int32_t>(), GetMetaClassDescription<uint32_t>(),
                                    GetMetaClassDescription<float>(), GetMetaClassDescription<double>(),
                                    GetMetaClassDescription<bool>()}) {
        SCOPED_TRACE(d->mTypeName);
        // A type without an operation of its own would fall back to DefaultStringSearch, so the
        // number types and bool need this one to be skipped.
        EXPECT_EQ(d->FindOperation(MetaOperation_StringSearch), &Meta::ReturnSuccess);
    }
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_StringSearch), &Meta::DefaultStringSearch);
    // A second registration installs nothing twice.
    Meta::RegisterEngineTypes();
    int count = 0;
    // Walks the linked list of operations and counts the entries with the search id, since
    // FindOperation alone would not reveal a duplicate.
    for (MetaOperationDescription* op = GetMetaClassDescription<String>()->mFirstOperation; op;
         op = op->mNext)
        count += op->mId == MetaOperation_StringSearch;
    EXPECT_EQ(count, 1);
}

}  // namespace stringmembersearch_test

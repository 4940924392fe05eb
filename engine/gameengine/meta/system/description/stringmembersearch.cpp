// StringMemberSearch: the terms, the member path, the String operation and
// the default member walk of operation 45.
#include "gameengine/meta/system/description/stringmembersearch.h"

#include "gameengine/core/text/stringutil.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace {

// Searches a described object for String members whose text matches one of several terms, and
// records each hit with its member path. DefaultStringSearch pushes each member's name on the path
// and calls the member type's own operation, or itself when there is none; at a String,
// StringStringSearch tests the value and adds the result. The search object travels as user data,
// so the terms, path and results are shared by the whole recursion. InstallStringSearchOps has to
// run first, as a String without its operation would be walked for members instead of being
// tested.
int32_t StringStringSearch(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto& value = *static_cast<const String*>(object);
    auto* search = static_cast<StringMemberSearch*>(userData);
    if (search && !value.empty() && search->Matches(value)) search->AddResult(value);
    return eMetaOp_Succeed;
}

template <class T>
constexpr MetaClassDescription* (*kGet)() = &GetMetaClassDescription<T>;

}  // namespace

void StringMemberSearch::Reset() {
    mTerms.clear();
    mResults.clear();
    mPath.clear();
}

void StringMemberSearch::SetTerm(const String& term) {
    mTerms.clear();
    mTerms.push_back(term);
}

void StringMemberSearch::AddTerm(const String& term) { mTerms.push_back(term); }

void StringMemberSearch::PushPath(const String& element) { mPath.push_back(element); }

void StringMemberSearch::PopPath() {
    if (!mPath.empty()) mPath.pop_back();
}

String StringMemberSearch::GetPath() const {
    String path;
    for (size_t i = 0; i < mPath.size(); ++i) {
        const String& element = mPath[i];
        // "root" and "x" join to "root : x", while " a" and " b" join to " a b". The elements
        // pushed by DefaultStringSearch begin with a blank, so they follow one another without the
        // colon.
        if (i > 0 && !element.empty() && element[0] != ' ') path += " : ";
        path += element;
    }
    return path;
}

bool StringMemberSearch::Matches(const String& value) const {
    for (const String& term : mTerms) {
        // Testing the value alone first keeps a path that contains the term from counting as a
        // hit. With the term "door;-temp", the value "door" passes here, but under the path "
        // mTemp" the second test sees " mTempdoor" and rejects it.
        if (!value.MatchesPatternList(term, eWildcard_Anywhere)) continue;
        if ((GetPath() + value).MatchesPatternList(term, eWildcard_Anywhere)) return true;
    }
    return false;
}

void StringMemberSearch::AddResult(const String& value) { mResults.push_back(GetPath() + " = " + value); }

namespace Meta {

void InstallStringSearchOps() {
    // The ReturnSuccess rows end the recursion at types that hold no text to search. Without a
    // row, DefaultStringSearch would treat such a type as an object with members.
    static MetaInstallEntry sEntries[] = {
        {kGet<String>, {MetaOperation_StringSearch, &StringStringSearch}},
        {kGet<Ptr<PtrBase>>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<int8_t>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<uint8_t>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<int32_t>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<uint32_t>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<float>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<double>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<bool>, {MetaOperation_StringSearch, &ReturnSuccess}},
        {kGet<EnumBase>, {MetaOperation_StringSearch, &ReturnSuccess}},
    };
    InstallEntries(sEntries);
}

int32_t DefaultStringSearch(void* object, MetaClassDescription* description, MetaMemberDescription*,
                            void* userData) {
    auto* search = static_cast<StringMemberSearch*>(userData);
    if (!description || !search) return eMetaOp_Fail;
    bool ok = true;
    for (MetaMemberDescription* m = description->mFirstMember; m; m = m->mNextMember) {
        // The pop at the end of the loop body must run for failed members too, or the paths of
        // later members would carry this name.
        search->PushPath(String(" ") + m->mName);
        void* part = static_cast<char*>(object) + m->mOffset;
        MetaOperation op =
            m->mMemberType ? m->mMemberType->FindOperation(MetaOperation_StringSearch) : nullptr;
        // A failure is remembered but does not stop the walk, so later members are still searched.
        // A member without a type comes back to this function with a null description and counts
        // as failed.
        if ((op ? op : &DefaultStringSearch)(part, m->mMemberType, m, userData) == eMetaOp_Fail) ok = false;
        search->PopPath();
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

}  // namespace Meta

// StringMemberSearch: operation 45 run over any described object finds the
// String members whose text matches a search, each reported with the path of
// member names that leads to it.
#pragma once

#include <vector>

#include "gameengine/core/base/string.h"

class MetaClassDescription;
struct MetaMemberDescription;

// The user data of MetaOperation_StringSearch. A caller sets the terms, runs
// the operation on an object and reads the results.
class StringMemberSearch {
public:
    // Specified with no engine user named.
    void Reset();
    // Each term is a pattern list (String::MatchesPatternList): items
    // separated by ';', '*' and '?' wildcards, no case, '-' excludes.
    // Specified with no engine user named.
    void SetTerm(const String& term);
    // Specified with no engine user named.
    void AddTerm(const String& term);
    void PushPath(const String& element);
    void PopPath();
    // The first element as it is; each further one appended directly when it
    // is empty or begins with a blank, otherwise after " : ".
    String GetPath() const;
    // A term finds the value anywhere in it, and then the path followed by the
    // value must match the same term, so an excluding item can reject a hit
    // by its member path.
    bool Matches(const String& value) const;
    // Appends the path, " = " and the value.
    void AddResult(const String& value);

    std::vector<String> mResults;
    std::vector<String> mTerms;
    std::vector<String> mPath;
};

namespace Meta {

// Operation 45 on String (a non-empty matching value is reported) and, as an
// operation that only reports success, on the other intrinsic types and
// enumerations. Run by the start-up registration after the other operation
// families.
void InstallStringSearchOps();

// The default of operation 45: each member in member order, under the path
// element " " + the member's name, by its type's own operation 45 or this
// default. 1 when no member answered 0.
int32_t DefaultStringSearch(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

}  // namespace Meta

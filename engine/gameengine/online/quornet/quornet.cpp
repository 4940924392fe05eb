// Crowd voting: participants, ballots and choices.
#include "gameengine/online/quornet/quornet.h"

namespace {

// One hook for all ballots; while it is null, choices are deleted without a call.
CQuorNetBallot::DeleteHook gDeleteHook = nullptr;
void* gDeleteHookUser = nullptr;

}  // namespace

const char* QuorNetStateName(int32_t state) {
    static const char* const kNames[] = {
        "QUORNET_STATE_IDLE",         "QUORNET_STATE_SERVER_CONNECTING",    "QUORNET_STATE_CONNECTED",
        "QUORNET_STATE_IN_EPISODE",   "QUORNET_STATE_VOTING",               "QUORNET_STATE_SERVER_DISCONNECTING",
        "QUORNET_STATE_SERVER_DISCONNECTED",
    };
    // The table is indexed by the enum's value, so its order must follow QuorNetState; 7 or -1
    // gives "UNKNOWN".
    return state >= 0 && state <= 6 ? kNames[state] : "UNKNOWN";
}

std::string CQuorNetWebClient::GetField(const char* key) const {
    const Field* field = key ? FindField(key) : nullptr;
    return field ? field->mValue : std::string();
}

bool CQuorNetWebClient::SetField(const char* key, const char* value) {
    // Overwriting a vote or feedback field this way also makes it a game field, so RemoveEntries
    // for its former kind passes it by.
    return SetFieldOfKind(key, value, eFieldGame);
}

// Leaves the edit counter alone, unlike RemoveEntries and ResetFeedback.
bool CQuorNetWebClient::SetFieldOfKind(const char* key, const char* value, int32_t kind) {
    if (!key) return false;
    auto at = mFields.find(key);
    if (!value) {
        if (at == mFields.end() || at->second.mKind == eFieldIdentity) return false;
        mFields.erase(at);
        return true;
    }
    if (at != mFields.end()) {
        if (at->second.mKind == eFieldIdentity) return false;
        at->second = Field{kind, value};
        return true;
    }
    mFields.emplace(key, Field{kind, value});
    return true;
}

const CQuorNetWebClient::Field* CQuorNetWebClient::FindField(const std::string& key) const {
    auto at = mFields.find(key);
    // Points into the map: other insertions leave it valid, erasing this field does not.
    return at == mFields.end() ? nullptr : &at->second;
}

bool CQuorNetWebClient::RemoveEntries(int32_t kind) {
    if (kind == eFieldIdentity) return false;
    for (auto at = mFields.begin(); at != mFields.end();) {
        if (at->second.mKind != kind) {
            ++at;
            continue;
        }
        at = mFields.erase(at);
        // Counts per removed field: three votes raise the counter by three, no match leaves it
        // unmoved and still returns true.
        NoteEdit();
    }
    return true;
}

bool CQuorNetWebClient::ResetFeedback() {
    // Fields already at "0" are skipped, so values "0", "4" and "2" raise the counter by two.
    for (auto& [key, field] : mFields)
        if (field.mKind == eFieldFeedback && field.mValue != "0") {
            field.mValue = "0";
            NoteEdit();
        }
    return true;
}

bool CQuorNetBallotChoice::SetField(const char* key, const char* value) {
    if (!key) return false;
    // emplace leaves an existing key untouched: "1" then "2" under one key keeps "1" and returns
    // false. A null value is stored as empty text and takes the key too.
    return mFields.emplace(key, value ? value : "").second;
}

std::string CQuorNetBallotChoice::GetField(const char* key) const {
    auto at = key ? mFields.find(key) : mFields.end();
    return at == mFields.end() ? std::string() : at->second;
}

CQuorNetBallot::~CQuorNetBallot() {
    // Popped one by one because a vector's own destruction promises no order; the hook runs before
    // the pop, while the choice is still alive.
    while (!mChoices.empty()) {
        if (gDeleteHook) gDeleteHook(mChoices.back().get(), gDeleteHookUser);
        mChoices.pop_back();
    }
}

IQuorNetBallotChoice* CQuorNetBallot::AddChoice() {
    mChoices.push_back(std::make_unique<CQuorNetBallotChoice>());
    // The pointer survives later additions, since a growing vector moves only the unique_ptr; it
    // ends with the ballot.
    return mChoices.back().get();
}

void CQuorNetBallot::SetDeleteHook(DeleteHook hook, void* user) {
    gDeleteHook = hook;
    gDeleteHookUser = user;
}

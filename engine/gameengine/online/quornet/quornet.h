// Crowd voting: the participant, ballot and choice objects of a voting room
// and the interfaces the game holds them by, with the client's state, error
// and reason numbers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum QuorNetState : int32_t {
    QUORNET_STATE_IDLE = 0,
    QUORNET_STATE_SERVER_CONNECTING = 1,
    QUORNET_STATE_CONNECTED = 2,
    QUORNET_STATE_IN_EPISODE = 3,
    QUORNET_STATE_VOTING = 4,
    QUORNET_STATE_SERVER_DISCONNECTING = 5,
    QUORNET_STATE_SERVER_DISCONNECTED = 6,
};

enum QuorNetError : int32_t {
    QUORNET_ERROR_NONE = 0,
    QUORNET_ERROR_BAD_STATE = 1,
    QUORNET_ERROR_NOT_CONNECTED = 6,
    QUORNET_ERROR_NOT_FOUND = 7,
    QUORNET_ERROR_WRONG_STATE = 8,
    QUORNET_ERROR_BAD_ARGUMENT = 9,
};

enum QuorNetReason : int32_t {
    QUORNET_REASON_NONE = 0,
    QUORNET_REASON_SERVER_REFUSED = 2,
    QUORNET_REASON_CONNECT_FAILED = 3,
    QUORNET_REASON_LOOKUP_FAILED = 4,
    QUORNET_REASON_CONNECTION_LOST = 5,
};

// "QUORNET_STATE_IDLE" .. "QUORNET_STATE_SERVER_DISCONNECTED"; "UNKNOWN" else.
const char* QuorNetStateName(int32_t state);

// Who wrote a participant field, which decides who may change it.
enum QuorNetFieldKind : int32_t {
    eFieldIdentity = 0,  // the join message; never replaced or removed
    eFieldVote = 1,
    eFieldFeedback = 2,
    eFieldGame = 3,
};

class IQuorNetWebClient {
public:
    // The field's value, or the empty text.
    virtual std::string GetField(const char* key) const = 0;
    // A game field; a null value removes the field. Identity fields stay.
    virtual bool SetField(const char* key, const char* value) = 0;
    // Kind 0: false. Any other: removes every field of the kind, true.
    virtual bool RemoveEntries(int32_t kind) = 0;
    // Every feedback field back to "0".
    virtual bool ResetFeedback() = 0;
    virtual ~IQuorNetWebClient() = default;
};

class IQuorNetBallotChoice {
public:
    // Adds a new key; an existing key keeps its first value (false).
    virtual bool SetField(const char* key, const char* value) = 0;
    virtual ~IQuorNetBallotChoice() = default;
};

class IQuorNetBallot {
public:
    // A new empty choice at the end; the ballot keeps it.
    virtual IQuorNetBallotChoice* AddChoice() = 0;
    virtual ~IQuorNetBallot() = default;
};

class CQuorNetWebClient final : public IQuorNetWebClient {
public:
    struct Field {
        int32_t mKind;
        std::string mValue;
    };
    using Fields = std::map<std::string, Field>;

    std::string GetField(const char* key) const override;
    // Test double's entry: the engine never calls this; tests fill a participant's fields through it.
    bool SetField(const char* key, const char* value) override;
    bool RemoveEntries(int32_t kind) override;
    bool ResetFeedback() override;

    // Setting with a kind: null removes (never an identity field); a value
    // replaces any field that is not an identity field.
    bool SetFieldOfKind(const char* key, const char* value, int32_t kind);
    const Field* FindField(const std::string& key) const;
    const Fields& GetFields() const { return mFields; }
    // The counter raised when entries are cleared or feedback reset (what
    // the game asks of a client, apart from the lines the core handles,
    // which mark the list themselves): the core rebuilds its cached
    // participant list when it moved.
    void SetEditCounter(uint32_t* counter) { mpEditCounter = counter; }

private:
    void NoteEdit() {
        if (mpEditCounter) ++*mpEditCounter;
    }

    Fields mFields;
    uint32_t* mpEditCounter = nullptr;
};

class CQuorNetBallotChoice final : public IQuorNetBallotChoice {
public:
    bool SetField(const char* key, const char* value) override;
    std::string GetField(const char* key) const;
    // Test double's entry: the engine never calls this; tests read the choice's fields through it.
    const std::map<std::string, std::string>& GetFields() const { return mFields; }

private:
    std::map<std::string, std::string> mFields;
};

class CQuorNetBallot final : public IQuorNetBallot {
public:
    explicit CQuorNetBallot(std::string id) : mId(std::move(id)) {}
    // Choices go from the last to the first.
    ~CQuorNetBallot() override;
    CQuorNetBallot(const CQuorNetBallot&) = delete;
    CQuorNetBallot& operator=(const CQuorNetBallot&) = delete;

    IQuorNetBallotChoice* AddChoice() override;
    const std::string& GetId() const { return mId; }
    const std::vector<std::unique_ptr<CQuorNetBallotChoice>>& GetChoices() const { return mChoices; }

    // Test double's entry: tests see the order of deletion.
    using DeleteHook = void (*)(const CQuorNetBallotChoice* choice, void* user);
    // Test double's entry: the engine never calls this; tests inject a hook that sees the order of deletion.
    static void SetDeleteHook(DeleteHook hook, void* user);

private:
    std::string mId;
    std::vector<std::unique_ptr<CQuorNetBallotChoice>> mChoices;
};

// Crowd-voting participants, ballots and choices: who may change a field,
// the feedback reset, the first value of a choice field, the order choices
// go in, and the tally of votes against the server's totals.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/online/quornet/quornet.h"
#include "gameengine/online/quornet/quornetcore.h"

namespace quornet_test {
namespace {

// One row of the table: the field's starting state, the value handed to SetField, and the return
// value and contents expected afterwards.
struct FieldCase {
    const char* what;
    int32_t kind;  // the kind the field holds first; -1: no field
    const char* value;  // null: removal
    bool result;
    const char* after;  // the value afterwards; null: no field
};

// Each row gets a fresh client, so no field carries over. Identity fields refuse both a new value
// and removal; vote, feedback and game fields accept removal, while removing an absent field
// answers false. In "vote becomes game", a vote field holding "first" takes "mine", answers true
// and ends up as eFieldGame.
TEST(QuorNetWebClient, SetFieldFollowsTheKindOfTheField) {
    const FieldCase cases[] = {
        {"identity kept", eFieldIdentity, "other", false, "first"},
        {"identity not removed", eFieldIdentity, nullptr, false, "first"},
        {"missing not removed", -1, nullptr, false, nullptr},
        {"vote removed", eFieldVote, nullptr, true, nullptr},
        {"feedback removed", eFieldFeedback, nullptr, true, nullptr},
        {"game removed", eFieldGame, nullptr, true, nullptr},
        {"vote becomes game", eFieldVote, "mine", true, "mine"},
        {"new game field", -1, "mine", true, "mine"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        CQuorNetWebClient client;
        if (c.kind >= 0) {
            ASSERT_TRUE(client.SetFieldOfKind("uuid", "first", c.kind));
        }
        EXPECT_EQ(client.SetField("uuid", c.value), c.result);
        const CQuorNetWebClient::Field* field = client.FindField("uuid");
        // GetField answers an empty string for a missing field, so only FindField's null proves
        // that the field is gone rather than empty.
        if (!c.after) {
            EXPECT_EQ(field, nullptr);
            EXPECT_EQ(client.GetField("uuid"), "");
        } else {
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->mValue, c.after);
            // Only a successful write must leave the kind at eFieldGame; the refused identity rows
            // are checked by value alone.
            if (c.value && c.result) {
                EXPECT_EQ(field->mKind, eFieldGame);
            }
        }
    }
}

TEST(QuorNetWebClient, KindsAreRemovedAndFeedbackReset) {
    CQuorNetWebClient client;
    client.SetFieldOfKind("uuid", "u1", eFieldIdentity);
    client.SetFieldOfKind("name", "Ann", eFieldIdentity);
    client.SetFieldOfKind("thumbsup", "5", eFieldFeedback);
    client.SetFieldOfKind("thumbsdown", "2", eFieldFeedback);
    client.SetFieldOfKind("id", "1", eFieldVote);
    client.SetField("note", "kept");

    // The reset writes "0" into both feedback fields instead of removing them, which is why six
    // fields are still counted below.
    EXPECT_TRUE(client.ResetFeedback());
    EXPECT_EQ(client.GetField("thumbsup"), "0");
    EXPECT_EQ(client.GetField("thumbsdown"), "0");
    EXPECT_EQ(client.GetField("name"), "Ann");
    EXPECT_EQ(client.GetField("id"), "1");
    EXPECT_EQ(client.GetField("note"), "kept");
    EXPECT_EQ(client.GetField("absent"), "");

    // Identity entries cannot be removed in bulk either: the call answers false and the count
    // stays at six.
    EXPECT_FALSE(client.RemoveEntries(eFieldIdentity));
    EXPECT_EQ(client.GetFields().size(), 6u);
    EXPECT_TRUE(client.RemoveEntries(eFieldVote));
    EXPECT_TRUE(client.RemoveEntries(eFieldVote)) << "none left is still true";
    EXPECT_TRUE(client.RemoveEntries(eFieldFeedback));
    // Two identity fields and the game's "note" survive. They were set as uuid, name, note but are
    // expected as name, note, uuid, so the comparison relies on iteration in key order.
    std::vector<std::string> keys;
    for (const auto& [key, field] : client.GetFields()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "note", "uuid"}));
}

TEST(QuorNetBallot, ChoicesKeepTheirFirstValueAndGoLastFirst) {
    std::vector<std::string> deleted;
    // The lambda captures nothing, so the vector travels through the user pointer. The hook reads
    // "id" from the choice, which therefore must still hold its fields when the hook runs.
    CQuorNetBallot::SetDeleteHook(
        [](const CQuorNetBallotChoice* choice, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(choice->GetField("id"));
        },
        &deleted);
    {
        // The inner scope ends the ballot's life before the order is compared; its destruction is
        // what fires the hook for choices 3, 2 and 1.
        CQuorNetBallot ballot("b1");
        EXPECT_EQ(ballot.GetId(), "b1");
        for (const char* id : {"1", "2", "3"}) {
            IQuorNetBallotChoice* choice = ballot.AddChoice();
            EXPECT_TRUE(choice->SetField("id", id));
            EXPECT_FALSE(choice->SetField("id", "again"));
        }
        EXPECT_EQ(ballot.GetChoices()[1]->GetField("id"), "2");
        EXPECT_EQ(ballot.GetChoices()[1]->GetField("text"), "");
    }
    // The hook is set on the class, not on one ballot, so it is cleared before the vector it
    // points to goes away.
    CQuorNetBallot::SetDeleteHook(nullptr, nullptr);
    EXPECT_EQ(deleted, (std::vector<std::string>{"3", "2", "1"}));
}

// Votes 1, 1 and 2 with the server reporting {1: 1, 2: 4}: the larger of the
// two per choice, and their sum.
TEST(QuorNetBallot, TallyShowsTheLargerCountAndTheirSum) {
    CQuorNetCore* client = nullptr;
    ASSERT_TRUE(CQuorNetCore::Create(nullptr, &client));
    // Forcing the state and room code stands in for a connection; the lines fed in below name the
    // same room.
    client->ForceStateForTest(QUORNET_STATE_IN_EPISODE, "ROOM");
    IQuorNetBallot* ballot = client->CreateBallot("b7");
    ballot->AddChoice()->SetField("id", "1");
    ballot->AddChoice()->SetField("id", "2");
    ASSERT_TRUE(client->PostBallot(ballot));
    // The tally below still lists both choices, so posted results do not depend on the caller's
    // ballot object.
    client->DestroyBallot(ballot);
    auto line = [&](const std::string& text) { client->HandleLineForTest(text.data(), text.size()); };
    const char* votes[][2] = {{"a", "1"}, {"b", "1"}, {"c", "2"}};
    for (const auto& vote : votes) {
        line(std::string("{\"message_type\":\"cp_webclient_connect_room\",\"room_code\":\"ROOM\",\"uuid\":\"") + vote[0] +
             "\"}");
        line(std::string("{\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"uuid\":\"") + vote[0] +
             "\",\"id\":\"" + vote[1] + "\"}");
    }
    // Ids and counts arrive both as strings and as numbers here: id 2 must match the choice "2",
    // and the count "4" must be read as 4.
    line("{\"message_type\":\"cp_server_vote_totals\",\"room_code\":\"ROOM\",\"ballotid\":\"b7\","
         "\"choices\":[{\"id\":\"1\",\"count\":1},{\"id\":2,\"count\":\"4\"}]}");
    // Choice 1 has two local votes against the server's 1, giving 2; choice 2 has one against 4,
    // giving 4. The denominator is 2 + 4 = 6, although only three participants are listed.
    EXPECT_EQ(client->GetVoteResultsJson(),
              "{\"ballotid\":\"b7\",\"choices\":[{\"count\":2,\"id\":\"1\",\"players\":[{\"id\":\"1\",\"uuid\":\"a\"},"
              "{\"id\":\"1\",\"uuid\":\"b\"}]},{\"count\":4,\"id\":\"2\",\"players\":[{\"id\":\"2\",\"uuid\":\"c\"}]}],"
              "\"denominator\":6,\"message_type\":\"cp_webclient_vote\",\"room_code\":\"ROOM\",\"roomplayers\":["
              "{\"id\":\"1\",\"uuid\":\"a\"},{\"id\":\"1\",\"uuid\":\"b\"},{\"id\":\"2\",\"uuid\":\"c\"}]}\n");
    CQuorNetCore::Destroy(client);
}

}  // namespace
}  // namespace quornet_test

// Bytes from a voting server through the line framing and the message
// handlers, in the connecting state (the status line) or while voting: no
// crash, no pending tail past the limit, and the participant list and the
// results stay well-formed JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gameengine/online/quornet/quornetcore.h"
#include "gameengine/online/quornet/quornetjson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CQuorNetCore* client = nullptr;
    if (!CQuorNetCore::Create(nullptr, &client)) return 0;
    const bool voting = data[0] & 1;
    client->ForceStateForTest(voting ? QUORNET_STATE_IN_EPISODE : QUORNET_STATE_SERVER_CONNECTING, "R");
    if (voting) {
        IQuorNetBallot* ballot = client->CreateBallot("b");
        ballot->AddChoice()->SetField("id", "1");
        ballot->AddChoice()->SetField("id", "2");
        client->PostBallot(ballot);
        client->DestroyBallot(ballot);
    }
    QuorNetLineFramer framer;
    size_t at = 1;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at, size_t(data[at] % 97) + 1);
        framer.Append(reinterpret_cast<const char*>(data + at), piece,
                      [&](const char* line, size_t length) { client->HandleLineForTest(line, length); });
        if (framer.PendingBytes() >= QuorNetLineFramer::kMaxPendingBytes) __builtin_trap();
        at += piece;
        client->Update();
        client->TakeOutboxForTest();
    }
    QuorNetValue check;
    const std::string list = client->GetWebClientListJson();
    if (!QuorNetParse(list.data(), list.size(), check) || !check.IsObject()) __builtin_trap();
    const std::string results = client->GetVoteResultsJson();
    if (!results.empty() && !QuorNetParse(results.data(), results.size(), check)) __builtin_trap();
    CQuorNetCore::Destroy(client);
    return 0;
}

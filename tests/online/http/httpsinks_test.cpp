// The transfer records: header lines into the header map, the resource
// sink's resume, mirror and refused target, the resource source's digest,
// the text sink's limit, the memory it holds as the body arrives, its blocks
// joined once, and memory that cannot be had.
#include "gameengine/online/http/httpsinks.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "gameengine/core/base/memoryhooks.h"
#include "online/onlinetest.h"

namespace httpsinks_test {
namespace {

using Lines = std::vector<std::string>;
using Headers = std::map<std::string, std::string>;

// One reply's header lines, with their line endings, in the order they are handed over, and the
// complete map they must leave behind.
struct HeaderCase {
    const char* mWhat;
    Lines mLines;
    Headers mExpected;
};

TEST(HttpHeaderSinkLines, FillTheMapAsLibcurlHandsThemOver) {
    const std::string status = "HTTP/1.1 200 OK\r\n";
    // A repeated name appends its value with no separator: "1" and "2" give "12". A folded line is
    // appended as it stands, with its leading spaces and its CRLF. On a named line the CRLF is cut
    // off but a lone line feed stays. A later status line has no colon and becomes a name with an
    // empty value, while a folded line with no name before it is dropped.
    const HeaderCase cases[] = {
        {"a block",
         {status, "Content-Type: text/plain\r\n", "X-A: 1\r\n", "X-A: 2\r\n", "\r\n"},
         {{"Content-Type", "text/plain"}, {"X-A", "12"}}},
        {"no space after the colon", {status, "Name:value\r\n"}, {{"Name", "value"}}},
        {"spaces after the colon", {status, "Name:   value\r\n"}, {{"Name", "value"}}},
        {"a folded line", {status, "X-A: 1\r\n", "  and more\r\n"}, {{"X-A", "1  and more\r\n"}}},
        {"a second status line", {status, "X-A: 1\r\n", "\r\n", status}, {{"X-A", "1"}, {status, ""}}},
        {"a bare line feed", {status, "X-B: v\n"}, {{"X-B", "v\n"}}},
        {"a folded line before any name", {status, " lost\r\n"}, {}},
    };
    for (const HeaderCase& c : cases) {
        Map<String, String> map;
        HttpHeaderSink sink(map);
        // Each line must be reported as taken in full, even one that adds nothing to the map,
        // because libcurl ends the transfer on a smaller count.
        for (const std::string& line : c.mLines)
            EXPECT_EQ(HttpHeaderSink::Write(line.data(), 1, line.size(), &sink), line.size()) << c.mWhat;
        EXPECT_EQ(std::string(sink.GetStatusLine().c_str()), status) << c.mWhat;
        Headers got;
        for (const auto& [name, value] : map)
            got[name.c_str()] = value.c_str();
        EXPECT_EQ(got, c.mExpected) << c.mWhat;
    }
}

TEST(HttpStringSinkWrites, CountAndKeepTheBytes) {
    HttpStringSink sink;
    EXPECT_EQ(HttpStringSink::Write("ab", 1, 2, &sink), 2u);
    // The two size arguments are multiplied, here 3 * 1, and the result is in bytes.
    EXPECT_EQ(HttpStringSink::Write("cde", 3, 1, &sink), 3u);
    EXPECT_EQ(sink.mByteCount, 5u);
    // The bytes sit in blocks until Finish joins them into mBody, so the body is read only after
    // it.
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(std::string(sink.mBody.c_str()), "abcde");
    EXPECT_EQ(HttpStringSink::Write("x", 1, 1, nullptr), 0u) << "no sink aborts the transfer";
}

TEST(HttpStringSinkWrites, ABlockPastTheLimitIsRefusedWhole) {
    HttpStringSink sink;
    // An announcement equal to the limit is fine. With 4 bytes held, a block of 2 would make 6, so
    // it is refused whole and not cut to the one byte that fits. The later single byte would fit
    // exactly, 4 + 1 = 5, but is refused because the mark stays. Finish still succeeds with the
    // bytes taken so far.
    sink.mLimit = 5;
    sink.Announce(5);
    EXPECT_FALSE(sink.mbTooLarge);
    EXPECT_EQ(HttpStringSink::Write("abcd", 1, 4, &sink), 4u);
    EXPECT_EQ(HttpStringSink::Write("ef", 1, 2, &sink), 0u) << "the block that would pass the limit";
    EXPECT_TRUE(sink.mbTooLarge);
    EXPECT_EQ(HttpStringSink::Write("e", 1, 1, &sink), 0u) << "nothing more once too large";
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(std::string(sink.mBody.c_str()), "abcd");
    EXPECT_EQ(sink.mByteCount, 4u);

    // An announcement of 6 against a limit of 5 marks the sink before any data arrives, so no
    // memory is ever taken for the body.
    HttpStringSink announced;
    announced.mLimit = 5;
    announced.Announce(6);
    EXPECT_TRUE(announced.mbTooLarge) << "a reply announced past the limit";
    EXPECT_EQ(HttpStringSink::Write("a", 1, 1, &announced), 0u);
    EXPECT_EQ(announced.GetHeldBytes(), 0u);
}

// What the sink holds follows what arrived: a large announcement takes
// nothing, a few bytes one first block, and as the body grows the room at
// most doubles what came (a page more per block). The blocks are joined
// once, into a text of the body's exact size; the limit holds across them.
TEST(HttpStringSinkWrites, TheMemoryHeldFollowsTheBytesReceived) {
    HttpStringSink few;
    few.Announce(uint64_t(64) << 20);
    EXPECT_EQ(few.GetHeldBytes(), 0u);
    EXPECT_EQ(HttpStringSink::Write("0123456789", 1, 10, &few), 10u);
    EXPECT_LE(few.GetHeldBytes(), HttpStringSink::kFirstBlockBytes);

    const std::string body = onlinetest::Pattern((size_t(5) << 20) + 12345);
    HttpStringSink sink;
    sink.Announce(body.size());
    // The body has 5255225 bytes, so this makes 320 full writes and a last one of 12665. The step
    // is one short of 16 KiB, which keeps the write ends off round sizes.
    for (size_t at = 0; at < body.size(); at += 16383) {
        const size_t n = std::min<size_t>(16383, body.size() - at);
        ASSERT_EQ(HttpStringSink::Write(body.data() + at, 1, n, &sink), n);
        // The bound is checked after every write, not just at the end. After the first one, with a
        // single block, it allows 2 * 16383 + 4096 = 36862 bytes.
        ASSERT_LE(sink.GetHeldBytes(), 2 * sink.mByteCount + 4096 * sink.GetBlockCount()) << at;
    }
    // With only one block the join below would prove little.
    EXPECT_GT(sink.GetBlockCount(), 1u);
    EXPECT_EQ(sink.mByteCount, body.size());
    EXPECT_TRUE(sink.Finish());
    EXPECT_EQ(sink.GetBlockCount(), 0u);
    ASSERT_EQ(sink.mBody.size(), body.size());
    EXPECT_LT(sink.mBody.capacity(), body.size() + 16) << "the joined text has the body's size";
    // Compared as a plain truth value, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(std::string_view(sink.mBody.data(), sink.mBody.size()) == body);

    HttpStringSink bounded;
    // The limit is exactly 48 writes of 65536 bytes, so the 49th is the first refused and the
    // bytes taken equal the limit. The loop runs on after that, and the refused writes add 0. With
    // a limit that is no multiple of the step, taken would end below it.
    bounded.mLimit = size_t(3) << 20;
    size_t taken = 0;
    for (size_t at = 0; at < body.size(); at += 65536)
        taken += HttpStringSink::Write(body.data() + at, 1, std::min<size_t>(65536, body.size() - at), &bounded);
    EXPECT_TRUE(bounded.mbTooLarge);
    EXPECT_EQ(taken, bounded.mLimit);
    EXPECT_TRUE(bounded.Finish());
    EXPECT_TRUE(std::string_view(bounded.mBody.data(), bounded.mBody.size()) == body.substr(0, taken));
}

using onlinetest::BlockSourceScope;

// A block the system cannot supply, or a joined text it cannot, marks the
// sink out of memory: the write is refused (the transfer ends), nothing of
// the body is kept and every block is given back. It is not "too large".
TEST(HttpStringSinkWrites, MemoryThatCannotBeHadEndsTheBodyAndKeepsNothing) {
    const std::string body = onlinetest::Pattern(size_t(3) << 20);
    {
        // The scope lets the sink have three blocks and no more. It is declared before the sink,
        // so it is still in place when the sink is destroyed.
        BlockSourceScope scope(3);
        HttpStringSink sink;
        size_t at = 0;
        while (at < body.size()) {
            const size_t n = std::min<size_t>(16384, body.size() - at);
            // A short count ends the loop just as it would end a libcurl transfer.
            if (HttpStringSink::Write(body.data() + at, 1, n, &sink) != n) break;
            at += n;
        }
        EXPECT_LT(at, body.size());
        EXPECT_TRUE(sink.mbOutOfMemory);
        EXPECT_FALSE(sink.mbTooLarge);
        // The three blocks stay held after the refusal; it is Finish that gives them back,
        // returning false and leaving the body empty.
        EXPECT_EQ(sink.GetBlockCount(), 3u);
        EXPECT_EQ(HttpStringSink::Write("x", 1, 1, &sink), 0u) << "nothing more once out of memory";
        EXPECT_FALSE(sink.Finish());
        EXPECT_EQ(sink.GetHeldBytes(), 0u);
        EXPECT_TRUE(sink.mBody.empty());
    }
    HttpStringSink joined;
    // The whole body is stored before allocations are refused, so only the join in Finish can
    // fail.
    ASSERT_EQ(HttpStringSink::Write(body.data(), 1, body.size(), &joined), body.size());
    // Larger than the string pool: the text comes from the heap, which refuses.
    const bool was = memory_hooks::SetThreadRefusesAllocations(true);
    const bool finished = joined.Finish();
    // The old setting is restored before the checks, since reporting a failed check needs memory
    // itself.
    memory_hooks::SetThreadRefusesAllocations(was);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(joined.mbOutOfMemory);
    EXPECT_EQ(joined.GetHeldBytes(), 0u);
    EXPECT_TRUE(joined.mBody.empty());
}

class HttpResourceRecords : public OnlineTest {
protected:
    // Sinks and sources take over the Ptr they are given and leave it empty, so each test makes a
    // named copy for every one it builds.
    Ptr<ResourceConcreteLocation> Location() const { return location; }
};

TEST_F(HttpResourceRecords, AResumedSinkDigestsTheWholeResource) {
    const std::string present = onlinetest::Pattern(100000);
    const std::string more = onlinetest::Pattern(5000);
    PutFile("part.bin", present);
    // The mirror starts with old text to show that the sink's constructor clears it.
    String mirror("left over");
    Ptr<ResourceConcreteLocation> taken = Location();
    {
        HttpResourceSink sink(taken, String("part.bin"), &mirror);
        EXPECT_FALSE(taken) << "the sink takes the location over";
        EXPECT_TRUE(mirror.empty());
        // Resuming returns the length already present and runs those bytes through the digest and
        // the mirror. The digest therefore covers all 105000 bytes, not just the 5000 written
        // here, and the mirror holds the start of the old content.
        EXPECT_EQ(sink.ResumeFromExisting(), 100000u);
        EXPECT_EQ(sink.GetPosition(), 100000u);
        EXPECT_EQ(HttpResourceSink::Write(more.data(), 1, more.size(), &sink), more.size());
        // The digest is read only after Close.
        sink.Close();
        EXPECT_EQ(std::string(sink.GetDigest().c_str()), onlinetest::Md5(present + more));
    }
    EXPECT_EQ(folder.Read("part.bin"), present + more);
    EXPECT_EQ(std::string(mirror.c_str()), present.substr(0, HttpResourceSink::kMirrorBytes));
}

TEST_F(HttpResourceRecords, AnEmptyResourceIsNotResumed) {
    PutFile("empty.bin", "");
    Ptr<ResourceConcreteLocation> taken = Location();
    HttpResourceSink sink(taken, String("empty.bin"), nullptr);
    // Zero means there was nothing to resume; the sink then writes as for a new resource, and the
    // digest covers just the three bytes.
    EXPECT_EQ(sink.ResumeFromExisting(), 0u);
    EXPECT_EQ(HttpResourceSink::Write("abc", 1, 3, &sink), 3u);
    sink.Close();
    EXPECT_EQ(std::string(sink.GetDigest().c_str()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(folder.Read("empty.bin"), "abc");
}

TEST_F(HttpResourceRecords, TheMirrorKeepsFifteenBytesWhateverItsCapacity) {
    String mirror;
    // The mirror's length must not depend on its capacity. The first write gives it 10 bytes and
    // the second only 5 of its 30, while the file receives all 40.
    mirror.reserve(200);
    Ptr<ResourceConcreteLocation> taken = Location();
    HttpResourceSink sink(taken, String("new.bin"), &mirror);
    const std::string data = onlinetest::Pattern(40);
    EXPECT_EQ(HttpResourceSink::Write(data.data(), 1, 10, &sink), 10u);
    EXPECT_EQ(HttpResourceSink::Write(data.data() + 10, 1, 30, &sink), 30u);
    EXPECT_EQ(std::string(mirror.c_str()), data.substr(0, 15));
    sink.Close();
    EXPECT_EQ(folder.Read("new.bin"), data);
}

TEST_F(HttpResourceRecords, ATargetThatCannotOpenRefusesEveryBlock) {
    Ptr<ResourceConcreteLocation> taken = Location();
    HttpResourceSink sink(taken, String("no/such/name"), nullptr);
    // The failure shows on the first write and stays: later blocks are refused too, and Close is
    // still allowed.
    EXPECT_EQ(HttpResourceSink::Write("abc", 1, 3, &sink), 0u);
    EXPECT_TRUE(sink.IsFailed());
    EXPECT_EQ(HttpResourceSink::Write("abc", 1, 3, &sink), 0u);
    sink.Close();
    EXPECT_TRUE(sink.GetDigest().empty()) << "a sink that never wrote keeps no digest";
    EXPECT_EQ(HttpResourceSink::Write("abc", 1, 3, nullptr), 0u);
}

TEST_F(HttpResourceRecords, ASinkNeverGrowsPastItsLimitAndADiscardedOneLeavesNoFile) {
    Ptr<ResourceConcreteLocation> taken = Location();
    HttpResourceSink sink(taken, String("limited.bin"), nullptr);
    // As with the text sink, 3 + 3 = 6 passes the limit, so the block is refused whole and the
    // position stays at 3. The single byte after it would fit but is refused as well.
    sink.SetLimit(5);
    EXPECT_EQ(HttpResourceSink::Write("abc", 1, 3, &sink), 3u);
    EXPECT_EQ(HttpResourceSink::Write("def", 1, 3, &sink), 0u) << "the block that would pass the limit";
    EXPECT_TRUE(sink.IsTooLarge());
    EXPECT_EQ(HttpResourceSink::Write("d", 1, 1, &sink), 0u) << "nothing more once too large";
    EXPECT_EQ(sink.GetPosition(), 3u);
    // Discard has to come before Close; the close then leaves neither a digest nor a file.
    sink.Discard();
    sink.Close();
    EXPECT_TRUE(sink.GetDigest().empty());
    EXPECT_FALSE(folder.Exists("limited.bin")) << "a fresh file that was never committed";
}

TEST_F(HttpResourceRecords, ASourceSendsTheResourceAndDigestsIt) {
    const std::string content = onlinetest::Pattern(70000);
    PutFile("up.bin", content);
    PutFile("none.bin", "");
    struct Case {
        const char* mName;
        std::string mContent;
    };
    // The empty resource ends on its first read, yet still has a digest, that of no bytes.
    for (const Case& c : {Case{"up.bin", content}, Case{"none.bin", std::string()}}) {
        Ptr<ResourceConcreteLocation> taken = Location();
        HttpResourceSource source(taken, String(c.mName));
        std::string sent;
        char buffer[16384];
        // A read of 0 bytes is the end of the data, as for a libcurl read callback. The 70000
        // bytes need at least five reads of this buffer, so the digest has to carry over from one
        // read to the next.
        for (size_t n; (n = HttpResourceSource::Read(buffer, 1, sizeof buffer, &source)) != 0;)
            sent.append(buffer, n);
        EXPECT_EQ(sent, c.mContent) << c.mName;
        EXPECT_EQ(source.GetPosition(), c.mContent.size()) << c.mName;
        source.Close();
        EXPECT_EQ(std::string(source.GetDigest().c_str()), onlinetest::Md5(c.mContent)) << c.mName;
    }
    char byte;
    // Without a source the read reports the end of the data.
    EXPECT_EQ(HttpResourceSource::Read(&byte, 1, 1, nullptr), 0u);
}

}  // namespace
}  // namespace httpsinks_test

// The SMTP mail sender against the fake SMTP server: the exchange line by
// line, data lines within the limit and transparent, refused replies, and
// the reply reader.
#include "gameengine/online/mail/smtpmailmessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fakesmtpserver.h"

namespace smtpmailmessage_test {
namespace {

using Lines = std::vector<std::string>;

// Sends messages through SmtpMailMessage to a fake server on the local machine and judges them by
// the lines that server received. Point directs the sender to a server, Message builds one with a
// fixed sender and subject, and DataLines cuts the mail text out of the recorded exchange. The
// server address and port are static settings, so TearDown resets them for the next test. Tests
// wait for the connection to close before they read the lines, since the record may still grow
// until then.
class SmtpSending : public ::testing::Test {
protected:
    void TearDown() override {
        SmtpMailMessage::SetServer(String());
        SmtpMailMessage::SetPortOverride(0);
    }
    static void Point(const fakesmtp::FakeSmtpServer& server) {
        SmtpMailMessage::SetServer(String("127.0.0.1"));
        SmtpMailMessage::SetPortOverride(server.Port());
    }
    static SmtpMailMessage Message(std::initializer_list<const char*> recipients,
                                   std::initializer_list<const char*> body) {
        SmtpMailMessage message;
        for (const char* r : recipients)
            message.mRecipients.insert(String(r));
        for (const char* line : body)
            message.mBodyLines.emplace_back(line);
        message.mSender = "game@example.test";
        message.mSubject = "Your progress";
        return message;
    }
    // The lines of the data part, between DATA and the period.
    static Lines DataLines(const Lines& lines) {
        Lines out;
        bool in = false;
        for (const std::string& line : lines) {
            // The order of the three checks matters: the period ends the part before it can be
            // stored, and DATA is tested last so that the command itself is left out. A mail line
            // that reads "DATA" is still kept.
            if (in && line == ".") break;
            if (in) out.push_back(line);
            if (line == "DATA") in = true;
        }
        return out;
    }
};

TEST_F(SmtpSending, AMessageTravelsAsTheTranscriptShows) {
    fakesmtp::FakeSmtpServer server;
    Point(server);
    SmtpMailMessage message = Message({"zoe@example.test", "al@example.test"}, {"Hello", "", "<b>bye</b>"});
    EXPECT_TRUE(message.Send());
    ASSERT_TRUE(server.WaitForClose(5000));
    // Binary mode keeps the file's bytes as they are, so a line-end conversion cannot hide a
    // difference.
    std::ifstream fixture(QV_ONLINE_DATA "/smtp-transcript.txt", std::ios::binary);
    ASSERT_TRUE(fixture) << "the checked-in transcript";
    Lines expected;
    for (std::string line; std::getline(fixture, line);)
        expected.push_back(line);
    // Compares the whole exchange, so a change in the order or wording of a command or header
    // shows up here.
    EXPECT_EQ(server.Lines(), expected);
}

TEST_F(SmtpSending, DataLinesAreTransparentAndWithinTheLimit) {
    std::string longLine(3000, 'x');
    std::vector<std::string> pieces;
    // Counting from 100 keeps the pieces equally long: 9 + 40 characters, and 53 with "<br>".
    // Sixty of them make 3180 bytes, which must be spread over several data lines.
    for (int i = 0; i < 60; ++i)
        pieces.push_back("piece " + std::to_string(100 + i) + std::string(40, 'p'));
    struct Case {
        const char* mWhat;
        std::vector<std::string> mBody;
    };
    const Case cases[] = {
        {"a leading period", {".hidden", "shown"}},
        {"many short lines", pieces},
        {"one long line", {longLine}},
        {"a period at a cut", {std::string(998, 'y') + "." + std::string(10, 'z')}},
    };
    for (const Case& c : cases) {
        fakesmtp::FakeSmtpServer server;
        Point(server);
        SmtpMailMessage message = Message({"al@example.test"}, {});
        std::string body;
        for (const std::string& line : c.mBody) {
            message.mBodyLines.emplace_back(line.c_str());
            // Body lines are separated on the wire by "<br>", not by line ends. The expected text
            // is therefore one long string, and line ends may fall anywhere in it.
            body += line + "<br>";
        }
        EXPECT_TRUE(message.Send()) << c.mWhat;
        ASSERT_TRUE(server.WaitForClose(5000));
        const Lines data = DataLines(server.Lines());
        // Headers end at the first empty line; the body follows.
        size_t at = 0;
        while (at < data.size() && !data[at].empty())
            ++at;
        std::string received;
        for (size_t i = at + 1; i < data.size(); ++i) {
            // Measured before the doubled period is taken off, so the extra character counts
            // toward the limit.
            EXPECT_LE(data[i].size(), SmtpMailMessage::kMaxDataLine) << c.mWhat;
            // Undoes the doubling as a receiver would: "..hidden" gives ".hidden". Joining the
            // lines without separators then restores the body, wherever it was cut.
            received += data[i][0] == '.' ? data[i].substr(1) : data[i];
        }
        EXPECT_EQ(received, body) << c.mWhat;
        // The size singles out the row of many short lines, where a "<br>" is always near enough
        // to cut after. The long lines of other rows have to be cut inside their text.
        if (c.mBody.size() == 60) {
            for (size_t i = at + 1; i + 1 < data.size(); ++i)
                EXPECT_EQ(data[i].substr(data[i].size() - 4), "<br>") << "cut after the last <br> that fits";
        }
    }
    // The leading period doubled on the wire.
    fakesmtp::FakeSmtpServer server;
    Point(server);
    SmtpMailMessage dotted = Message({"al@example.test"}, {".hidden"});
    EXPECT_TRUE(dotted.Send());
    ASSERT_TRUE(server.WaitForClose(5000));
    // The loop above strips a leading period whether or not it was doubled, so the raw line is
    // checked here.
    EXPECT_EQ(DataLines(server.Lines()).back(), "..hidden<br>");
}

// Without body lines the data part still ends with an empty body line before
// the period: the headers' closing empty line, the empty body, then ".".
TEST_F(SmtpSending, AMessageWithoutBodyLinesSendsAnEmptyBodyLineBeforeThePeriod) {
    fakesmtp::FakeSmtpServer server;
    Point(server);
    SmtpMailMessage message = Message({"al@example.test"}, {});
    EXPECT_TRUE(message.Send());
    ASSERT_TRUE(server.WaitForClose(5000));
    const Lines data = DataLines(server.Lines());
    // Guards the three indexes from the end used below.
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(data[data.size() - 3], "Content-Transfer-Encoding: 7bit;");
    EXPECT_EQ(data[data.size() - 2], "");
    EXPECT_EQ(data.back(), "");
}

TEST_F(SmtpSending, AnUnexpectedReplyEndsTheExchange) {
    // The last line received shows where the exchange stopped. An unexpected reply still leads to
    // a QUIT, while a connection closed by the server leaves nothing more to receive.
    struct Case {
        const char* mWhat;
        fakesmtp::Script mScript;
        bool mbSent;
        std::string mLastLine;  // the last line the server received
    };
    // Replaces the reply to a single command and leaves the rest of the script at its defaults.
    // The verb "." stands for the reply to the finished message.
    auto with = [](const char* verb, const char* reply) {
        fakesmtp::Script script;
        script.mReplies[verb] = reply;
        return script;
    };
    fakesmtp::Script closing;
    closing.mbCloseAfterGreeting = true;
    fakesmtp::Script busy;
    busy.mGreeting = "554 no service\r\n";
    // Three rows must still succeed or fail by the reply's code alone: a 250 spread over several
    // lines and a 251 are accepted, while text without a code is refused.
    const Case cases[] = {
        {"a rejected recipient", with("RCPT", "550 no such user\r\n"), false, "QUIT"},
        {"a close after the greeting", closing, false, ""},
        {"a refused greeting", busy, false, "QUIT"},
        {"a refused DATA", with("DATA", "451 later\r\n"), false, "QUIT"},
        {"a refused message", with(".", "552 too big\r\n"), false, "QUIT"},
        {"a multi-line greeting reply", with("HELO", "250-fake.smtp\r\n250-SIZE 1000\r\n250 HELP\r\n"), true,
         "QUIT"},
        {"a forwarded recipient", with("RCPT", "251 will forward\r\n"), true, "QUIT"},
        {"a reply without a code", with("MAIL", "ok\r\n"), false, "QUIT"},
    };
    for (const Case& c : cases) {
        fakesmtp::FakeSmtpServer server(c.mScript);
        Point(server);
        SmtpMailMessage message = Message({"al@example.test"}, {"hi"});
        EXPECT_EQ(message.Send(), c.mbSent) << c.mWhat;
        ASSERT_TRUE(server.WaitForClose(5000)) << c.mWhat;
        const Lines lines = server.Lines();
        // With the close after the greeting no line arrives, and back() on an empty list would be
        // undefined.
        EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.mLastLine) << c.mWhat;
        // Reading a multi-line reply as several replies would put the sender ahead of the server;
        // the intact mail text shows that the two stayed together. A failed row may have no data
        // part to look at.
        if (c.mbSent) {
            EXPECT_EQ(DataLines(lines).back(), "hi<br>") << c.mWhat << ": in step";
        }
    }
}

TEST_F(SmtpSending, NothingIsSentForAnUnsendableMessage) {
    // One server serves all rows, so its connection count at the end tells how many of them got as
    // far as connecting.
    fakesmtp::FakeSmtpServer server;
    struct Case {
        const char* mWhat;
        SmtpMailMessage mMessage;
        bool mbServer;
    };
    SmtpMailMessage subject = Message({"al@example.test"}, {"hi"});
    // A line end inside a field would split the header or command it is written into; in the
    // recipient row the text after it reads as a second RCPT command.
    subject.mSubject = "two\rlines";
    SmtpMailMessage sender = Message({"al@example.test"}, {"hi"});
    sender.mSender = "a@b\n";
    Case cases[] = {
        {"no recipients", Message({}, {"hi"}), true},
        {"CR in the subject", subject, true},
        {"LF in the sender", sender, true},
        {"LF in a recipient", Message({"al@example.test\nRCPT TO:<x@y>"}, {"hi"}), true},
        {"no server set", Message({"al@example.test"}, {"hi"}), false},
        {"a recipient too long for the command buffer", Message({std::string(5000, 'r').c_str()}, {"hi"}),
         true},
    };
    for (Case& c : cases) {
        // Set anew for each row, because the row without a server clears the address for those
        // after it.
        if (c.mbServer)
            Point(server);
        else
            SmtpMailMessage::SetServer(String());
        EXPECT_FALSE(c.mMessage.Send()) << c.mWhat;
    }
    // Only the last case connects: its line is refused before it is sent.
    ASSERT_TRUE(server.WaitForClose(5000));
    EXPECT_EQ(server.ConnectionCount(), 1);
    for (const std::string& line : server.Lines())
        EXPECT_EQ(line.find("RCPT"), std::string::npos) << line;
}

// `count` lines "250-a" of a reply that goes on.
std::string ContinuationLines(size_t count) {
    // Each line is 7 bytes long, which the limit test below relies on.
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += "250-a\r\n";
    return out;
}

TEST(SmtpReplies, AreReadWholeAndChecked) {
    struct Case {
        std::string mBytes;
        SmtpReplyReader::Result mResult;
        int32_t mCode;
        size_t mLines;
    };
    // NeedMore is for a reply that may still become complete, such as "250 o" without its line
    // end. Too many bytes without a line end, a finished line that is too long, or an endless
    // continuation are malformed instead, so the reader cannot wait forever. Dividing the limit by
    // 7 and adding 1 passes it: for 100 bytes that would be 15 lines, or 105 bytes. A bare LF also
    // ends a line, and the code may stand without text.
    const Case cases[] = {
        {"250 ok\r\n", SmtpReplyReader::eReply_Complete, 250, 1},
        {"250-a\r\n250-b\r\n250 c\r\n", SmtpReplyReader::eReply_Complete, 250, 3},
        {"220\n", SmtpReplyReader::eReply_Complete, 220, 1},
        {"250-a\r\n", SmtpReplyReader::eReply_NeedMore, 0, 0},
        {"250 o", SmtpReplyReader::eReply_NeedMore, 0, 0},
        {"ok\r\n", SmtpReplyReader::eReply_Malformed, 0, 0},
        {"25x ok\r\n", SmtpReplyReader::eReply_Malformed, 0, 0},
        {"250_ok\r\n", SmtpReplyReader::eReply_Malformed, 0, 0},
        {std::string(5000, '2'), SmtpReplyReader::eReply_Malformed, 0, 0},
        {"250 " + std::string(4100, 'a') + "\r\n", SmtpReplyReader::eReply_Malformed, 0, 0},
        {ContinuationLines(SmtpReplyReader::kMaxReplyBytes / 7 + 1), SmtpReplyReader::eReply_Malformed, 0, 0},
        {ContinuationLines(100) + "250 end\r\n", SmtpReplyReader::eReply_Complete, 250, 101},
    };
    for (const Case& c : cases) {
        SmtpReplyReader reader;
        reader.Append(c.mBytes.data(), c.mBytes.size());
        int32_t code = 0;
        std::vector<String> lines;
        EXPECT_EQ(reader.Take(code, &lines), c.mResult) << c.mBytes.substr(0, 40);
        // The code stays at 0 unless a complete reply was taken.
        EXPECT_EQ(code, c.mCode) << c.mBytes.substr(0, 40);
        if (c.mResult == SmtpReplyReader::eReply_Complete) {
            EXPECT_EQ(lines.size(), c.mLines);
        }
    }
    SmtpReplyReader two;
    // Two replies of 7 bytes each arrive in one piece, so the first Take must leave the second
    // reply in the reader.
    two.Append("250 a\r\n354 b\r\n", 14);
    int32_t first = 0, second = 0;
    EXPECT_EQ(two.Take(first), SmtpReplyReader::eReply_Complete);
    EXPECT_EQ(two.Take(second), SmtpReplyReader::eReply_Complete);
    // Combines both codes into one number, 250 * 1000 + 354 = 250354, so a swapped or merged pair
    // fails.
    EXPECT_EQ(first * 1000 + second, 250354) << "replies that arrive together stay apart";
}

}  // namespace
}  // namespace smtpmailmessage_test

// SmtpMailMessage: an HTML mail sent to the configured mail server by plain
// SMTP in one blocking call, every reply read whole and its code checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/core/base/string.h"

// Reads SMTP replies from the bytes a connection delivers: a reply is its
// lines "NNN-text" up to the last one "NNN text" (or "NNN"), each ended by
// CR LF or LF. A line longer than the reply buffer, or one that does not
// begin with three digits, is malformed.
class SmtpReplyReader {
public:
    static constexpr size_t kBufferBytes = 4096;
    // A reply of more lines than fit here is malformed: a server that keeps
    // sending continuation lines never grows the reader without bound.
    static constexpr size_t kMaxReplyBytes = 65536;
    enum Result { eReply_NeedMore, eReply_Complete, eReply_Malformed };

    // Specified with no engine user named.
    void Append(const char* data, size_t size) { mPending.append(data, size); }
    // One whole reply out of the bytes so far: its code and its lines
    // (without line ends).
    // Specified with no engine user named.
    Result Take(int32_t& code, std::vector<String>* lines = nullptr);

private:
    String mPending;
};

class SmtpMailMessage {
public:
    // The mail server, an IPv4 address as text; empty (the default) sends
    // nothing. Process-wide.
    // Specified with no engine user named.
    static void SetServer(const String& address);
    // Specified with no engine user named.
    static String GetServer();
    // Test double's entry: the port to connect to (0: the service database's "mail"
    // entry, else 25).
    // Test double's entry: the engine never calls this; tests inject the port to connect to.
    static void SetPortOverride(int32_t port);
    // Specified with no engine user named.
    static int32_t GetPort();

    // The longest line of the data part, in octets before CR LF.
    static constexpr size_t kMaxDataLine = 998;

    // True when the server accepted every command and the message. False
    // without recipients or server (nothing sent), for CR or LF in the
    // sender, a recipient or the subject, a line that does not fit the
    // command buffer, a failed connection, or any reply but the expected one
    // (the exchange then ends with QUIT where the connection still stands).
    // Specified with no engine user named.
    bool Send();

    std::set<String> mRecipients;  // byte order; each gets RCPT TO and a "To:" line
    String mSender;
    String mSubject;
    std::vector<String> mBodyLines;  // sent each followed by "<br>", as one line of HTML
};

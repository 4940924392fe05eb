// SmtpMailMessage: the SMTP exchange over a stream socket, data lines kept
// within the line limit and made transparent, replies read and checked.
#include "gameengine/online/mail/smtpmailmessage.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr const char kCRLF[] = "\r\n";
constexpr int32_t kDefaultPort = 25;
// A server that stops answering ends the exchange instead of holding the
// caller for ever.
constexpr int kSocketTimeoutSeconds = 30;

std::mutex gSettingsLock;
String gServer;
int32_t gPortOverride = 0;

// Specified with no engine user named.
bool HasLineBreak(const String& text) { return text.find_first_of("\r\n") != String::npos; }

class Exchange {
public:
    // Specified with no engine user named.
    explicit Exchange(int fd) : mFd(fd) {}
    ~Exchange() { close(mFd); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Specified with no engine user named.
    bool SendBytes(const char* data, size_t size) {
        while (size) {
            const ssize_t n = send(mFd, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                mbBroken = true;
                return false;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    // One line formatted into the 4096-byte command buffer; false when it
    // would not fit (nothing sent) or the send fails.
    // Specified with no engine user named.
    bool SendLine(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[SmtpReplyReader::kBufferBytes];
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (length < 0 || size_t(length) >= sizeof line) return false;
        return SendBytes(line, size_t(length));
    }
    // The next whole reply's code is one of the two expected ones.
    // Specified with no engine user named.
    bool Expect(int32_t code, int32_t alternative = -1) {
        int32_t got = 0;
        for (;;) {
            const SmtpReplyReader::Result result = mReader.Take(got);
            if (result == SmtpReplyReader::eReply_Complete) break;
            if (result == SmtpReplyReader::eReply_Malformed) return false;
            char chunk[1024];
            const ssize_t n = recv(mFd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                mbBroken = true;
                return false;
            }
            mReader.Append(chunk, size_t(n));
        }
        return got == code || got == alternative;
    }
    // Ends a refused exchange politely while the connection stands.
    // Specified with no engine user named.
    void Quit() {
        if (!mbBroken) SendLine("QUIT%s", kCRLF);
    }

private:
    int mFd;
    bool mbBroken = false;
    SmtpReplyReader mReader;
};

// The data part's lines: the headers, then the body as one line of HTML cut
// after the last "<br>" that fits the line limit (at the limit when none
// does). Each line is sent made transparent: a leading period doubled.
// Specified with no engine user named.
bool SendDataLine(Exchange& exchange, const String& line) {
    size_t at = 0;
    do {
        const bool dot = at < line.size() && line[at] == '.';
        const size_t limit = SmtpMailMessage::kMaxDataLine - (dot ? 1 : 0);
        size_t cut = line.size() - at;
        if (cut > limit) {
            cut = limit;
            const size_t window = at + limit;
            size_t br = String::npos;
            for (size_t p = at; p + 4 <= window; ++p)
                if (std::memcmp(line.data() + p, "<br>", 4) == 0) br = p;
            if (br != String::npos) cut = br + 4 - at;
        }
        if (dot && !exchange.SendBytes(".", 1)) return false;
        if (!exchange.SendBytes(line.data() + at, cut) || !exchange.SendBytes(kCRLF, 2)) return false;
        at += cut;
    } while (at < line.size());
    return true;
}

// Specified with no engine user named.
int Connect(const String& server, int32_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, server.c_str(), &address.sin_addr) != 1) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval timeout{kSocketTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

SmtpReplyReader::Result SmtpReplyReader::Take(int32_t& code, std::vector<String>* lines) {
    size_t at = 0;
    for (;;) {
        const size_t end = mPending.find('\n', at);
        if (end == String::npos) {
            if (mPending.size() - at >= kBufferBytes || mPending.size() >= kMaxReplyBytes)
                return eReply_Malformed;
            return eReply_NeedMore;
        }
        size_t length = end - at;
        if (length + 1 > kBufferBytes) return eReply_Malformed;
        if (length && mPending[at + length - 1] == '\r') --length;
        const char* line = mPending.data() + at;
        if (length < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !std::isdigit(static_cast<unsigned char>(line[1])) ||
            !std::isdigit(static_cast<unsigned char>(line[2])))
            return eReply_Malformed;
        if (length > 3 && line[3] != ' ' && line[3] != '-') return eReply_Malformed;
        const int32_t lineCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (lines) lines->emplace_back(line, length);
        at = end + 1;
        if (length == 3 || line[3] == ' ') {
            code = lineCode;
            mPending.erase(0, at);
            return eReply_Complete;
        }
    }
}

void SmtpMailMessage::SetServer(const String& address) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gServer = address;
}

String SmtpMailMessage::GetServer() {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return gServer;
}

void SmtpMailMessage::SetPortOverride(int32_t port) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gPortOverride = port;
}

int32_t SmtpMailMessage::GetPort() {
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        if (gPortOverride > 0) return gPortOverride;
    }
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    if (getservbyname_r("mail", "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(uint16_t(found->s_port));
    return kDefaultPort;
}

bool SmtpMailMessage::Send() {
    if (mRecipients.empty()) return false;
    if (HasLineBreak(mSender) || HasLineBreak(mSubject)) return false;
    for (const String& recipient : mRecipients)
        if (HasLineBreak(recipient)) return false;
    const String server = GetServer();
    if (server.empty()) return false;
    const int fd = Connect(server, GetPort());
    if (fd < 0) return false;
    Exchange exchange(fd);
    auto refuse = [&exchange] {
        exchange.Quit();
        return false;
    };
    if (!exchange.Expect(220)) return refuse();
    if (!exchange.SendLine("HELO %s%s", server.c_str(), kCRLF) || !exchange.Expect(250)) return refuse();
    if (!exchange.SendLine("MAIL FROM:<%s>%s", mSender.c_str(), kCRLF) || !exchange.Expect(250))
        return refuse();
    for (const String& recipient : mRecipients)
        if (!exchange.SendLine("RCPT TO:<%s>%s", recipient.c_str(), kCRLF) || !exchange.Expect(250, 251))
            return refuse();
    if (!exchange.SendLine("DATA%s", kCRLF) || !exchange.Expect(354)) return refuse();

    char header[SmtpReplyReader::kBufferBytes];
    auto headerLine = [&](const char* format, const char* text) {
        const int length = std::snprintf(header, sizeof header, format, text);
        return length >= 0 && size_t(length) < sizeof header &&
               SendDataLine(exchange, String(header, size_t(length)));
    };
    bool ok = headerLine("Subject: %s", mSubject.c_str());
    for (const String& recipient : mRecipients)
        ok = ok && headerLine("To: %s", recipient.c_str());
    ok = ok && headerLine("%s", "Mime-Version: 1.0") &&
         headerLine("%s", "Content-Type: text/html; charset=\"ISO-8859-1\";") &&
         headerLine("%s", "Content-Transfer-Encoding: 7bit;") && exchange.SendBytes(kCRLF, 2);
    if (!ok) return refuse();
    String body;
    for (const String& line : mBodyLines) {
        body += line;
        body += "<br>";
    }
    // The body is one data line, an empty one when there are no body lines:
    // the period then follows an empty line of its own.
    if (!SendDataLine(exchange, body)) return refuse();
    if (!exchange.SendLine(".%s", kCRLF) || !exchange.Expect(250)) return refuse();
    if (!exchange.SendLine("QUIT%s", kCRLF) || !exchange.Expect(221)) return false;
    return true;
}

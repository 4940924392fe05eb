// Per-user data protection: sealed bytes open again under the same key and
// nowhere else; the key file is the user's alone; altered, cut or foreign
// blobs do not open.
#include "platform/os/protectedstorage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/os/file.h"

namespace protectedstorage_test {
namespace {

// The data folder (and so the key) in a temporary folder of the test's own.
class ProtectedData : public ::testing::Test {
protected:
    // Whether the variable was set is kept apart from its value, so that TearDown can tell an
    // unset variable from an empty one. The process id in the folder name keeps test processes
    // that run at once apart. A test starts in folder "a" without a key.
    void SetUp() override {
        const char* data = std::getenv("XDG_DATA_HOME");
        hadData = data != nullptr;
        if (data) saved = data;
        root = os::GetTempFolder() + "/qvprotect-" + std::to_string(::getpid());
        std::filesystem::remove_all(root);
        UseFolder("a");
    }
    void TearDown() override {
        if (hadData)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Switching folders stands for switching users: the key made under "a" stays on disk, but is
    // not found while the variable points at "b".
    void UseFolder(const std::string& name) {
        std::filesystem::create_directories(root + "/" + name);
        setenv("XDG_DATA_HOME", (root + "/" + name).c_str(), 1);
    }
    // Uses EXPECT because gtest's fatal assertions need a function that returns void. After a
    // failure the caller goes on with whatever is in sealed.
    static std::string Seal(const std::string& plain) {
        std::string sealed;
        EXPECT_TRUE(os::ProtectData(plain.data(), plain.size(), &sealed));
        return sealed;
    }
    static bool Open(const std::string& sealed, std::string* plain) {
        return os::UnprotectData(sealed.data(), sealed.size(), plain);
    }

    std::string root;
    std::string saved;
    bool hadData = false;
};

TEST_F(ProtectedData, SealedBytesOpenUnderTheirKeyOnly) {
    for (const std::string& plain : {std::string(), std::string("password=hunter2"), std::string(70000, 'x')}) {
        const std::string sealed = Seal(plain);
        EXPECT_TRUE(os::LooksProtected(sealed.data(), sealed.size()));
        // The overhead does not depend on the length: 0 bytes seal to 33, 16 to 49 and 70000 to
        // 70033.
        EXPECT_EQ(sealed.size(), plain.size() + 33);
        // The empty text is left out because a search for an empty string matches at position 0
        // and could never give npos.
        if (!plain.empty()) {
            EXPECT_EQ(sealed.find(plain.substr(0, 16)), std::string::npos);
        }
        std::string opened;
        ASSERT_TRUE(Open(sealed, &opened));
        EXPECT_EQ(opened, plain);
    }
    EXPECT_NE(Seal("same"), Seal("same")) << "a fresh nonce each time";

    struct stat st;
    ASSERT_EQ(stat(os::GetProtectedKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((root + "/a/quorvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string sealed = Seal("secret text");
    // Starts non-empty, so the first refused blob shows that a failed open clears its output.
    std::string opened = "unset";
    struct Case {
        const char* mWhat;
        std::string mBlob;
    };
    std::string flipped = sealed;
    // Changes a single bit: 11 bytes of text seal to 44, so the byte at index 22 is altered.
    flipped[sealed.size() / 2] ^= 1;
    std::string header = sealed;
    header[4] = 9;
    const Case cases[] = {{"a flipped byte", flipped},
                          {"cut short", sealed.substr(0, sealed.size() - 1)},
                          {"another version", header},
                          {"plain text", "secret text"},
                          {"nothing", ""}};
    for (const Case& c : cases) {
        EXPECT_FALSE(Open(c.mBlob, &opened)) << c.mWhat;
        EXPECT_TRUE(opened.empty()) << c.mWhat;
    }
    UseFolder("b");
    EXPECT_FALSE(Open(sealed, &opened)) << "no key there";
    // Sealing here creates a key in folder "b", so the next refusal comes from a different key and
    // no longer from a missing one.
    Seal("makes the second key");
    EXPECT_FALSE(Open(sealed, &opened)) << "another user's key";
}

TEST_F(ProtectedData, AKeyOthersCanReadIsNotUsed) {
    Seal("first");
    // The key has to exist before its mode can be widened, hence the first Seal. The refusal that
    // follows shows that sealing neither uses such a key nor puts a new one in its place.
    ASSERT_EQ(chmod(os::GetProtectedKeyPath().c_str(), 0644), 0);
    std::string sealed;
    EXPECT_FALSE(os::ProtectData("x", 1, &sealed));
    EXPECT_TRUE(sealed.empty());
}

}  // namespace
}  // namespace protectedstorage_test

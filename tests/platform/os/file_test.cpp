// OS layer: files, folders and user folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/system.h"

namespace {

// Checks the OS layer against the real file system: opening, positional reads and writes,
// whole-file replacement, listing, attributes, free space and the user folders. The fixture gives
// each of its tests a new temporary folder and deletes it afterwards, so file names can repeat
// between tests. Small write and read helpers go through the same OS functions that are being
// tested. Environment variables and the switch for named replacements belong to the process, not
// to the fixture, so tests that change them have to put them back themselves.
class OsFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qvfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
    std::string Path(const char* name) const { return root_ + "/" + name; }
    // Replaces the whole content, since create-always empties an existing file. A failed assertion
    // in here ends only this helper, not the test that called it.
    void Write(const char* name, const std::string& text) {
        int fd = os::FileOpen(Path(name).c_str(), os::kFileAccessWrite, os::kFileCreateAlways);
        ASSERT_NE(fd, os::kInvalidFile);
        size_t done = 0;
        ASSERT_TRUE(os::FileWriteAt(fd, text.data(), text.size(), 0, &done));
        os::FileClose(fd);
    }
    // Returns at most the first 256 bytes, enough for the short texts used here. A file that can't
    // be opened gives "<missing>", which keeps it apart from an empty one.
    std::string Read(const char* name) {
        int fd = os::FileOpen(Path(name).c_str(), os::kFileAccessRead, os::kFileOpenExisting);
        if (fd == os::kInvalidFile) return "<missing>";
        char buf[256];
        size_t done = 0;
        os::FileReadAt(fd, buf, sizeof(buf), 0, &done);
        os::FileClose(fd);
        return std::string(buf, done);
    }
    std::string root_;
};

TEST_F(OsFiles, CreationModes) {
    const std::string missing = Path("missing.bin");
    // None of these three refused opens may create the file; the check that the path doesn't exist
    // has to come before the open-always call below, which does create it.
    EXPECT_EQ(os::FileOpen(missing.c_str(), os::kFileAccessRead, os::kFileOpenExisting), os::kInvalidFile);
    EXPECT_EQ(os::FileOpen(missing.c_str(), os::kFileAccessRead, 3), os::kInvalidFile);
    EXPECT_EQ(os::FileOpen(missing.c_str(), 0, os::kFileOpenAlways), os::kInvalidFile);
    EXPECT_FALSE(os::PathExists(missing.c_str()));
    int fd = os::FileOpen(missing.c_str(), os::kFileAccessRead, os::kFileOpenAlways);
    ASSERT_NE(fd, os::kInvalidFile);
    // Starts at a value that is wrong for an empty file, so the test notices if the size isn't
    // written.
    uint64_t size = 99;
    EXPECT_TRUE(os::FileGetSize(fd, &size));
    EXPECT_EQ(size, 0u);
    os::FileClose(fd);

    Write("a.txt", "hello world");
    EXPECT_EQ(Read("a.txt"), "hello world");
    Write("a.txt", "bye");  // create-always truncates
    EXPECT_EQ(Read("a.txt"), "bye");
    // Open-always keeps the content of an existing file: writing one byte at offset 0 turns "bye"
    // into "Bye", where create-always would leave just "B".
    fd = os::FileOpen(Path("a.txt").c_str(), os::kFileAccessRead | os::kFileAccessWrite, os::kFileOpenAlways);
    size_t done = 0;
    EXPECT_TRUE(os::FileWriteAt(fd, "B", 1, 0, &done));
    os::FileClose(fd);
    EXPECT_EQ(Read("a.txt"), "Bye");
    // A folder is not a file.
    EXPECT_EQ(os::FileOpen(root_.c_str(), os::kFileAccessRead, os::kFileOpenExisting), os::kInvalidFile);
}

TEST_F(OsFiles, PositionalTransfersAndTruncate) {
    int fd = os::FileOpen(Path("p.bin").c_str(), os::kFileAccessRead | os::kFileAccessWrite,
                          os::kFileCreateAlways);
    ASSERT_NE(fd, os::kInvalidFile);
    size_t done = 0;
    // Writing past the end of an empty file extends it: offset 100 plus 10 bytes makes a size of
    // 110.
    EXPECT_TRUE(os::FileWriteAt(fd, "0123456789", 10, 100, &done));
    EXPECT_EQ(done, 10u);
    uint64_t size = 0;
    os::FileGetSize(fd, &size);
    EXPECT_EQ(size, 110u);
    char buf[32] = {};
    // Asks for 32 bytes where 110 - 105 = 5 are left. Offset 105 is the sixth digit written, hence
    // "56789".
    EXPECT_TRUE(os::FileReadAt(fd, buf, 32, 105, &done));
    EXPECT_EQ(done, 5u);  // short at the end
    EXPECT_EQ(std::string(buf, 5), "56789");
    EXPECT_TRUE(os::FileReadAt(fd, buf, 8, 110, &done));
    EXPECT_EQ(done, 0u);  // at the end: success with nothing read
    EXPECT_TRUE(os::FileTruncate(fd, 0));
    os::FileGetSize(fd, &size);
    EXPECT_EQ(size, 0u);
    os::FileClose(fd);
}

TEST_F(OsFiles, WholeFilesAreReadToTheirEndAndReplacedInOneStep) {
    // Both outputs start with values that a missing file must change, so leaving them untouched
    // would fail.
    std::string text = "old";
    bool exists = true;
    EXPECT_TRUE(os::ReadWholeFile(Path("none").c_str(), &text, &exists, 64)) << "a missing file is no error";
    EXPECT_FALSE(exists);
    EXPECT_EQ(text, "");

    const std::string big(10000, 'x');
    // The folders "deep" and "deep/er" don't exist yet; the replacement has to create them.
    ASSERT_TRUE(os::ReplaceFileContents(Path("deep/er/f.txt").c_str(), big.data(), big.size()));
    EXPECT_TRUE(os::ReadWholeFile(Path("deep/er/f.txt").c_str(), &text, &exists, big.size()));
    EXPECT_TRUE(exists);
    EXPECT_EQ(text, big);
    // The limit is inclusive: 10000 bytes pass with a limit of 10000 and fail with 9999. The
    // exists flag stays true, which tells a file that is too large from a missing one.
    EXPECT_FALSE(os::ReadWholeFile(Path("deep/er/f.txt").c_str(), &text, &exists, big.size() - 1));
    EXPECT_TRUE(exists);
    EXPECT_EQ(text, "") << "nothing of a file over the limit";

    // A file that reports no size is still read whole.
    EXPECT_TRUE(os::ReadWholeFile("/proc/self/status", &text, &exists, 1 << 20));
    EXPECT_NE(text.find("Name:"), std::string::npos);

    // A target that cannot be replaced keeps what it had.
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    EXPECT_FALSE(os::ReplaceFileContents(Path("folder").c_str(), "new", 3));
    ASSERT_TRUE(os::ReplaceFileContents(Path("deep/er/f.txt").c_str(), "new", 3));
    EXPECT_EQ(Read("deep/er/f.txt"), "new");
}

TEST_F(OsFiles, TemporaryFileLeavesNothingBehind) {
    // Points temporary files at the test's folder, so that a name left there would be counted
    // below.
    os::SetEnv("TMPDIR", root_.c_str());
    int fd = os::FileCreateTemporary();
    ASSERT_NE(fd, os::kInvalidFile);
    size_t done = 0;
    EXPECT_TRUE(os::FileWriteAt(fd, "scratch", 7, 0, &done));
    char buf[8] = {};
    EXPECT_TRUE(os::FileReadAt(fd, buf, 7, 0, &done));
    EXPECT_STREQ(buf, "scratch");
    // Counted while the descriptor is still open: the file has no name in the folder even during
    // use, so nothing is left over if the process dies.
    int entries = 0;
    os::ListFolder(
        root_.c_str(), [](const os::FolderEntry&, void* n) { ++*static_cast<int*>(n); }, &entries);
    EXPECT_EQ(entries, 0);
    os::FileClose(fd);
    os::UnsetEnv("TMPDIR");
}

// The names in the folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    os::ListFolder(
        folder.c_str(),
        [](const os::FolderEntry& e, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(e.name);
        },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}

// Where the file system has no unnamed files, a writer killed before its
// replacement's end leaves the hidden file under its process id; removing
// the stale ones takes it and spares the files of running processes. Each
// commit syncs the folder after the rename, with or without unnamed files.
TEST_F(OsFiles, AKilledReplacementsFileIsRemovedAndACommitSyncsItsFolder) {
    Write("save.bundle", "old");
    // Forces the way with a hidden named file even where the file system offers unnamed ones. It
    // is set before the fork so that the child inherits it.
    os::SetNamedReplacementsOnly(true);
    const pid_t child = fork();
    if (child == 0) {
        std::string temporary;
        const int fd = os::FileOpenReplacement(Path("save.bundle").c_str(), os::kFileAccessWrite, &temporary);
        size_t done = 0;
        os::FileWriteAt(fd, "new, never committed", 20, 0, &done);
        // SIGKILL can't be caught, so no cleanup runs in the child and its file stays. It also
        // keeps the child from going on into the parent's part of the test.
        raise(SIGKILL);
    }
    int status = 0;
    // Besides giving the status, this reaps the child. Until then a zombie would still hold the
    // process id that the stale file is named after.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> after = Names(root_);
    ASSERT_EQ(after.size(), 2u);
    // In the sorted names the leading dot comes before the "s" of save.bundle, so the leftover is
    // first.
    const std::string left = after[0];
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(left.rfind(".qvnew-" + std::to_string(child) + "-", 0), 0u) << left;
    EXPECT_EQ(after[1], "save.bundle");
    EXPECT_EQ(Read("save.bundle"), "old");

    std::string running;
    // A replacement of this running process, which the removal must spare; the first round of the
    // loop below commits it.
    const int open = os::FileOpenReplacement(Path("save.bundle").c_str(), os::kFileAccessWrite, &running);
    ASSERT_NE(open, os::kInvalidFile);
    Write(".qvnew-1-1", "pid 1 runs");
    Write(".qvnew-name", "not a writer's");
    // Only the dead child's file goes. Left are save.bundle, this process's open replacement, the
    // file under process id 1, and the one whose name holds no process id.
    EXPECT_EQ(os::RemoveStaleReplacements(root_.c_str()), 1);
    EXPECT_EQ(Names(root_).size(), 4u) << "the running ones and the others stay";
    EXPECT_FALSE(os::PathExists(Path(left.c_str()).c_str()));

    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        os::SetNamedReplacementsOnly(named);
        std::string temporary;
        // The named round continues with the file opened before the removal, which also proves
        // that it survived in a usable state. The unnamed round opens a new one.
        const int fd =
            named ? open
                  : os::FileOpenReplacement(Path("save.bundle").c_str(), os::kFileAccessWrite, &temporary);
        if (named) temporary = running;
        ASSERT_NE(fd, os::kInvalidFile);
        size_t done = 0;
        ASSERT_TRUE(os::FileWriteAt(fd, "new", 3, 0, &done));
        // Taken just before the commit, so that the difference counts the commit's own sync and
        // nothing from the steps before it.
        const uint32_t syncs = os::GetFolderSyncCount();
        ASSERT_TRUE(os::FileCommitReplacement(fd, temporary, Path("save.bundle").c_str()));
        // The commit leaves the descriptor open; closing it remains the caller's task.
        os::FileClose(fd);
        EXPECT_EQ(os::GetFolderSyncCount(), syncs + 1);
        EXPECT_EQ(Read("save.bundle"), "new");
    }
    // The switch outlives the test, so it goes back to off for the tests that follow.
    os::SetNamedReplacementsOnly(false);
}

// A replaced file of megabytes is freed on a thread of its own, not in the
// commit; a small one in the commit. Either way the new content is in place
// and a reader that had the old file open still reads it whole.
TEST_F(OsFiles, AReplacedLargeFileIsFreedApartFromTheCommit) {
    struct Case {
        size_t oldBytes;
        uint32_t apart;
    };
    // The limit is exact: 4194304 bytes are freed apart, 4194303 are not.
    for (const Case c : {Case{4u << 20, 1}, Case{(4u << 20) - 1, 0}, Case{3, 0}}) {
        SCOPED_TRACE(c.oldBytes);
        const std::string old(c.oldBytes, 'o');
        ASSERT_TRUE(os::ReplaceFileContents(Path("body.bin").c_str(), old.data(), old.size()));
        // An open descriptor keeps the old file's data alive after its name has passed to the new
        // one, so the reader must still see all the old bytes.
        const int reader = ::open(Path("body.bin").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // The count is read after the file of the case's size is in place, so only the replacement
        // by "new" can change it.
        const uint32_t before = os::GetReleasedApartCount();
        ASSERT_TRUE(os::ReplaceFileContents(Path("body.bin").c_str(), "new", 3));
        EXPECT_EQ(os::GetReleasedApartCount(), before + c.apart);
        EXPECT_EQ(Read("body.bin"), "new");
        std::string seen(old.size(), '\0');
        size_t done = 0;
        EXPECT_TRUE(os::FileReadAt(reader, seen.data(), seen.size(), 0, &done));
        EXPECT_EQ(done, old.size());
        // Compared as a plain condition, so that a failure doesn't print megabytes of text.
        EXPECT_TRUE(seen == old);
        ::close(reader);
    }
}

TEST_F(OsFiles, ListingAttributesRenameDelete) {
    Write("File.TXT", "x");
    Write(".hidden", "h");
    // Three levels are created in one call, yet the listing below expects only "sub": it doesn't
    // go down into subfolders.
    ASSERT_TRUE(os::CreateFolders(Path("sub/deeper/deepest").c_str()));
    ASSERT_TRUE(os::CreateFolder(Path(".hiddendir").c_str()));
    EXPECT_TRUE(os::CreateFolder(Path("sub").c_str()));  // already there

    struct Seen {
        std::vector<std::string> files, folders, hidden;
    } seen;
    ASSERT_TRUE(os::ListFolder(
        root_.c_str(),
        [](const os::FolderEntry& e, void* u) {
            auto* s = static_cast<Seen*>(u);
            (e.isDirectory ? s->folders : s->files).push_back(e.name);
            if (e.isHidden) s->hidden.push_back(e.name);
        },
        &seen));
    // A folder lists its entries in no fixed order, so they are sorted before the comparison.
    std::sort(seen.files.begin(), seen.files.end());
    std::sort(seen.folders.begin(), seen.folders.end());
    std::sort(seen.hidden.begin(), seen.hidden.end());
    EXPECT_EQ(seen.files, (std::vector<std::string>{".hidden", "File.TXT"}));
    EXPECT_EQ(seen.folders, (std::vector<std::string>{".hiddendir", "sub"}));
    EXPECT_EQ(seen.hidden, (std::vector<std::string>{".hidden", ".hiddendir"}));
    EXPECT_FALSE(os::ListFolder(
        Path("nope").c_str(), [](const os::FolderEntry&, void*) {}, nullptr));

    os::FileAttributes a;
    ASSERT_TRUE(os::GetFileAttributes(Path("File.TXT").c_str(), &a));
    EXPECT_FALSE(a.isDirectory);
    EXPECT_EQ(a.size, 1u);
    EXPECT_GT(a.modifiedNs, 0);
    EXPECT_GT(a.createdNs, 0);
    // The flag is set and then cleared, with the attributes read anew each time, because the
    // structure is only a snapshot.
    EXPECT_TRUE(os::SetFileReadOnly(Path("File.TXT").c_str(), true));
    ASSERT_TRUE(os::GetFileAttributes(Path("File.TXT").c_str(), &a));
    EXPECT_TRUE(a.isReadOnly);
    EXPECT_TRUE(os::SetFileReadOnly(Path("File.TXT").c_str(), false));
    ASSERT_TRUE(os::GetFileAttributes(Path("File.TXT").c_str(), &a));
    EXPECT_FALSE(a.isReadOnly);
    ASSERT_TRUE(os::GetFileAttributes(Path("sub").c_str(), &a));
    EXPECT_TRUE(a.isDirectory);
    EXPECT_FALSE(os::GetFileAttributes(Path("nope").c_str(), &a));

    Write("target", "old");
    EXPECT_TRUE(os::RenameFile(Path("File.TXT").c_str(), Path("target").c_str()));  // replaces
    EXPECT_EQ(Read("target"), "x");
    EXPECT_FALSE(os::PathExists(Path("File.TXT").c_str()));
    EXPECT_TRUE(os::DeleteFile(Path("target").c_str()));
    // Deleting a file that is already gone reports failure.
    EXPECT_FALSE(os::DeleteFile(Path("target").c_str()));
}

// Links report what they lead to and that they are links; one that leads
// nowhere is still listed, as is an entry that is neither file nor folder.
TEST_F(OsFiles, ListingTellsLinksFilesAndOtherEntries) {
    Write("file", "x");
    ASSERT_TRUE(os::CreateFolder(Path("folder").c_str()));
    ASSERT_EQ(::symlink(Path("file").c_str(), Path("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(Path("folder").c_str(), Path("to-folder").c_str()), 0);
    // The target never exists, so this link can be neither file nor folder and must carry the link
    // mark alone. The pipe below gets no mark at all.
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("to-nothing").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);

    std::vector<std::string> seen;
    ASSERT_TRUE(os::ListFolder(
        root_.c_str(),
        [](const os::FolderEntry& e, void* u) {
            static_cast<std::vector<std::string>*>(u)->push_back(
                std::string(e.name) + (e.isDirectory ? " dir" : "") + (e.isFile ? " file" : "") +
                (e.isLink ? " link" : ""));
        },
        &seen));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"file file", "folder dir", "pipe", "to-file file link",
                                              "to-folder dir link", "to-nothing link"}));
}

TEST_F(OsFiles, FreeSpaceIsKnownForAFolderAndUnknownForAMissingPath) {
    uint64_t bytes = 0;
    EXPECT_TRUE(os::GetFreeSpace(root_.c_str(), &bytes));
    EXPECT_GT(bytes, 0u);
    // A known value shows that a failed query leaves the output as it was.
    bytes = 7;
    EXPECT_FALSE(os::GetFreeSpace(Path("missing/deeper").c_str(), &bytes));
    EXPECT_EQ(bytes, 7u);
    EXPECT_FALSE(os::GetFreeSpace("", &bytes));
}

TEST(OsFolders, UserFoldersFollowXdg) {
    const char* saved = os::GetEnv("XDG_DATA_HOME");
    // Copied before the variable changes, because setting it may invalidate the pointer. An unset
    // variable and an empty one both become an empty string and are unset again at the end.
    const std::string keep = saved ? saved : "";
    // The trailing slash has to be dropped from the result.
    os::SetEnv("XDG_DATA_HOME", "/custom/data/");
    EXPECT_EQ(os::GetUserDataFolder(), "/custom/data");
    os::SetEnv("XDG_DATA_HOME", "relative/is/ignored");
    // A relative XDG path doesn't count, so the folder is derived from HOME instead.
    os::SetEnv("HOME", "/home/player");
    EXPECT_EQ(os::GetUserDataFolder(), "/home/player/.local/share");
    os::UnsetEnv("XDG_CONFIG_HOME");
    EXPECT_EQ(os::GetUserConfigFolder(), "/home/player/.config");
    if (keep.empty())
        os::UnsetEnv("XDG_DATA_HOME");
    else
        os::SetEnv("XDG_DATA_HOME", keep.c_str());
    EXPECT_FALSE(os::GetCurrentFolder().empty());
    // Ties the test to its program's name: renaming the executable means changing this text.
    EXPECT_NE(os::GetExecutablePath().find("test_platform_os"), std::string::npos);
}

TEST_F(OsFiles, TheDocumentsFolderIsTheUserDirectoriesOrDocumentsAtHome) {
    const char* savedConfig = os::GetEnv("XDG_CONFIG_HOME");
    const std::string keepConfig = savedConfig ? savedConfig : "";
    const char* savedHome = os::GetEnv("HOME");
    const std::string keepHome = savedHome ? savedHome : "";
    os::SetEnv("HOME", "/home/player");
    // The user-dirs.dirs file is looked up in the configuration folder, so pointing that at the
    // test's folder lets each case supply its own file.
    os::SetEnv("XDG_CONFIG_HOME", root_.c_str());
    // $HOME is expanded and a trailing slash dropped. The default applies when the file or the
    // entry is missing, when the path is relative, and when it names the home folder itself.
    const struct {
        const char* file;  // null: no user-dirs.dirs
        const char* folder;
    } kCases[] = {
        {nullptr, "/home/player/Documents"},
        {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers/\"\n", "/home/player/Papers"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/player/Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/player/Documents"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/player/Documents"},
    };
    for (const auto& c : kCases) {
        // Clears the file of the previous case; for the first case, which writes none, there must
        // be no file at all.
        std::remove(Path("user-dirs.dirs").c_str());
        if (c.file) Write("user-dirs.dirs", c.file);
        EXPECT_EQ(os::GetUserDocumentsFolder(), c.folder) << (c.file ? c.file : "none");
    }
    std::remove(Path("user-dirs.dirs").c_str());
    // Later tests in this process see the same environment, so both variables get back what they
    // had.
    if (keepConfig.empty())
        os::UnsetEnv("XDG_CONFIG_HOME");
    else
        os::SetEnv("XDG_CONFIG_HOME", keepConfig.c_str());
    if (keepHome.empty())
        os::UnsetEnv("HOME");
    else
        os::SetEnv("HOME", keepHome.c_str());
}

}  // namespace

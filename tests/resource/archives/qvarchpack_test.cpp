// The qvarch-pack tool, run as a program on temporary folders: packing a
// folder tree in each version, listing, extracting and comparing, refusing
// names two files share, entries that cannot be packed, corrupt archives,
// names that would leave the output folder, and bad arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "resource/archivetest.h"
#include "gameengine/stream/datastreamfile.h"

using namespace archivetest;

namespace {

// The result of one run of the tool. mExit stays -1 for a run that gave no exit code, so it can't
// be mistaken for the codes the tests expect: 0 for success, 1 for a refused pack and 2 for bad
// arguments.
struct Outcome {
    int mExit = -1;
    std::string mOut;
    std::string mErr;
};

class QVArchPack : public ArchiveTest {
protected:
    // Runs the tool through the shell and waits for it. The arguments go into the command as they
    // are, so a caller must pass each path through Quote. Both outputs are sent to files in the
    // work folder, which the shell truncates each time, so an Outcome holds the text of its own
    // run only.
    Outcome Run(const std::string& arguments) {
        const std::string out = work.File("stdout"), err = work.File("stderr");
        const std::string command =
            std::string("'") + QV_QVARCH_PACK + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        Outcome o;
        // The exit code can be taken from the status only when the process ended by exiting.
        o.mExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.mOut = work.Read("stdout");
        o.mErr = work.Read("stderr");
        return o;
    }
    // Single quotes keep spaces and other shell characters in a path literal. The path must not
    // hold a single quote itself, since that would end the quoting early.
    static std::string Quote(const std::string& path) { return "'" + path + "'"; }

    // The files directly in a folder, by name.
    static std::map<std::string, std::string> Files(const std::string& folder) {
        // Reads a flat folder into a map, so a whole extraction can be compared in one step. A
        // folder that does not exist makes directory_iterator throw, which fails the test.
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            // Subfolders are skipped and not entered, so a file that was extracted one level down
            // would be absent from the map and the comparison would fail.
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return files;
    }

    // An archive file made by the builder, for names a folder cannot hold.
    void WriteArchiveFile(const std::string& path, const Entries& entries) {
        // The ASSERT macros return from the function they stand in, which is why this helper
        // returns void. A failure here is recorded, but the calling test goes on to its next
        // statement.
        Ptr<DataStream> out = DataStreamFile_Linux::Open(
            String(path.c_str()), kFileStreamRead | kFileStreamWrite, eFileStream_CreateOrReplace);
        ASSERT_TRUE(out);
        const std::vector<QVArchiveSource> sources = Sources(entries);
        ASSERT_GT(QVArchiveBuilder::Create(out, sources.data(), int32_t(sources.size()), Version(2)), 0u);
        ASSERT_TRUE(out->Commit());
    }

    // Each test gets a fresh folder, because gtest builds a new fixture for each one. The captured
    // stdout and stderr land here too, next to the archives.
    restest::TempFolder work;
};

TEST_F(QVArchPack, PackListAndExtractEveryVersion) {
    restest::TempFolder source;
    const std::string binary = [] {
        const Bytes b = containertest::Records(200000, 9);
        return std::string(b.begin(), b.end());
    }();
    // Files at three depths, hidden ones too; "deeper" has an empty sibling.
    const std::map<std::string, std::string> tree = {{"a.txt", "some text\n"},
                                                     {"Binary.dat", binary},
                                                     {"empty", ""},
                                                     {"with space.txt", "spaced"},
                                                     {".hidden", "hidden"},
                                                     {"sub/inner.txt", "one down"},
                                                     {"sub/deeper/deepest.bin", binary.substr(7, 3000)},
                                                     {".cache/kept.txt", "in a hidden folder"}};
    // Keyed by bare file name, because the archive keeps no folders: sub/deeper/deepest.bin is
    // expected as deepest.bin. The tree must therefore use each file name once.
    std::map<std::string, std::string> expected;
    for (const auto& [path, content] : tree) {
        source.Write(path, content);
        expected[std::filesystem::path(path).filename().string()] = content;
    }
    // A folder without files must add nothing: it has no counterpart in the expected map, so an
    // entry for it would break both the listing and the extraction check.
    std::filesystem::create_directories(source.File("sub/hollow"));

    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        const std::string archive = work.File("out" + std::to_string(version) + ".qvarch2");
        const std::string args = Quote(source.Path()) + " " + Quote(archive);
        // Version 2 is run without the option, which covers the form of the command that leaves
        // the version to the tool. Versions 0 and 1 are asked for explicitly.
        const Outcome packed = Run(version == 2 ? args : args + " --version " + std::to_string(version));
        ASSERT_EQ(packed.mExit, 0) << packed.mErr;

        const Outcome listed = Run("--list " + Quote(archive));
        ASSERT_EQ(listed.mExit, 0) << listed.mErr;
        // One line per entry: the name, a tab and the size in bytes, so a.txt with its ten bytes
        // gives "a.txt", a tab and "10". The map orders by character value, which puts .hidden
        // first, then Binary.dat, then a.txt.
        std::string lines;
        for (const auto& [name, content] : expected)  // the listing is in name order, as the map
            lines += name + "\t" + std::to_string(content.size()) + "\n";
        EXPECT_EQ(listed.mOut, lines);

        const std::string back = work.File("back" + std::to_string(version));
        const Outcome extracted = Run("--extract " + Quote(archive) + " " + Quote(back));
        ASSERT_EQ(extracted.mExit, 0) << extracted.mErr;
        EXPECT_EQ(Files(back), expected);
    }
    // Only the archives, the captured output and the extracted folders: no
    // temporary file stayed behind.
    for (const std::string& name : work.List())
        EXPECT_TRUE(name.rfind("out", 0) == 0 || name.rfind("back", 0) == 0 || name.rfind("std", 0) == 0)
            << name;
}

// A clash between two files must stop the pack before the output is touched. Each pair is tried
// with and without an archive already at the output path.
TEST_F(QVArchPack, NamesTwoFilesShareAreRefusedWithoutWriting) {
    const struct {
        const char* mFirst;
        const char* mSecond;
    } cases[] = {
        {"a/dup.txt", "b/dup.txt"},
        {"a/Dup.TXT", "b/deeper/dup.txt"},  // names compare without letter case
        {"DUP.txt", "b/dup.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mFirst) + " / " + c.mSecond);
        restest::TempFolder source;
        // This file clashes with nothing. It shows that one clash refuses the whole pack and does
        // not just drop the two files concerned.
        source.Write("fine.txt", "fine");
        source.Write(c.mFirst, "first");
        source.Write(c.mSecond, "second");
        for (bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "over an old archive" : "no old archive");
            restest::TempFolder out;
            if (existing) out.Write("out.qvarch2", "old content");
            const Outcome o = Run(Quote(source.Path()) + " " + Quote(out.File("out.qvarch2")));
            EXPECT_EQ(o.mExit, 1);
            // Both source paths must be in the message, since the shared entry name alone would
            // not tell the user which files to rename.
            EXPECT_NE(o.mErr.find(source.File(c.mFirst)), std::string::npos) << o.mErr;
            EXPECT_NE(o.mErr.find(source.File(c.mSecond)), std::string::npos) << o.mErr;
            EXPECT_NE(o.mErr.find("would both be the entry"), std::string::npos) << o.mErr;
            // Nothing written: the old archive as it was, or no file at all.
            EXPECT_EQ(out.List(),
                      existing ? std::vector<std::string>{"out.qvarch2"} : std::vector<std::string>{});
            // With no old archive the file is absent, and Read is expected to give an empty string
            // for it.
            EXPECT_EQ(out.Read("out.qvarch2"), existing ? "old content" : "");
        }
    }
}

// A link to a file packs what it leads to under the link's name; links to
// folders, links to nothing and entries that are no regular file are
// refused by path.
TEST_F(QVArchPack, LinksAndSpecialEntries) {
    restest::TempFolder source;
    source.Write("target.txt", "target");
    source.Write("folder/inner.txt", "inner");
    std::filesystem::create_symlink(source.File("target.txt"), source.File("folder/alias.txt"));
    const std::string archive = work.File("links.qvarch2");
    ASSERT_EQ(Run(Quote(source.Path()) + " " + Quote(archive)).mExit, 0);
    const std::string back = work.File("links");
    ASSERT_EQ(Run("--extract " + Quote(archive) + " " + Quote(back)).mExit, 0);
    // The target's content comes out twice, once under its own name and once under the link's
    // name, alias.txt.
    EXPECT_EQ(Files(back), (std::map<std::string, std::string>{
                               {"alias.txt", "target"}, {"inner.txt", "inner"}, {"target.txt", "target"}}));

    const struct {
        const char* mLabel;
        // A plain function pointer is enough because the lambdas below capture nothing. They get
        // the path to create and a second folder outside the packed tree.
        void (*mMake)(const std::string& path, const std::string& elsewhere);
        const char* mWhy;
    } cases[] = {
        {"a link to a folder",
         [](const std::string& path, const std::string& elsewhere) {
             std::filesystem::create_directory_symlink(elsewhere, path);
         },
         "links to folders are not followed"},
        {"a link to nothing",
         [](const std::string& path, const std::string& elsewhere) {
             std::filesystem::create_symlink(elsewhere + "/missing", path);
         },
         "it is a link that leads to no regular file"},
        {"a pipe",
         [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // The link to a folder points into elsewhere, so following it would bring outside.txt into
        // the archive.
        restest::TempFolder tree, elsewhere;
        tree.Write("fine.txt", "fine");
        tree.Write("deep/ok.txt", "ok");
        elsewhere.Write("outside.txt", "outside");
        // The odd entry lies one folder down, beside a file that can be packed, so it is met only
        // when the tool descends into deep.
        c.mMake(tree.File("deep/odd"), elsewhere.Path());
        // For the pipe the run also has to come back at all: opening a pipe for plain reading
        // waits for a writer, and there is none here.
        const Outcome o = Run(Quote(tree.Path()) + " " + Quote(work.File("odd.qvarch2")));
        EXPECT_EQ(o.mExit, 1);
        EXPECT_NE(o.mErr.find("\"" + tree.File("deep/odd") + "\" cannot be packed: " + c.mWhy),
                  std::string::npos)
            << o.mErr;
        EXPECT_FALSE(work.Exists("odd.qvarch2"));
    }
}

// A file that can't be opened and a folder that can't be listed have different messages, and both
// must stop the pack without leaving an archive.
TEST_F(QVArchPack, UnreadableEntriesAreRefused) {
    const struct {
        const char* mPath;  // made unreadable
        const char* mMessage;
    } cases[] = {
        {"deep/secret.txt", "deep/secret.txt\" cannot be opened"},
        {"deep", "deep/\" cannot be listed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mPath);
        restest::TempFolder tree;
        tree.Write("fine.txt", "fine");
        tree.Write("deep/secret.txt", "secret");
        // Mode 0 takes away every permission. It is set back at the end of the round, because an
        // ordinary user can neither list nor empty a folder in this state.
        ASSERT_EQ(::chmod(tree.File(c.mPath).c_str(), 0), 0);
        // A privileged user can read the entry whatever its mode, so the refusal could not be
        // observed and the test is skipped.
        if (::access(tree.File(c.mPath).c_str(), R_OK) == 0)
            GTEST_SKIP() << "permissions do not bind this user";
        const Outcome o = Run(Quote(tree.Path()) + " " + Quote(work.File("unreadable.qvarch2")));
        EXPECT_EQ(o.mExit, 1);
        // The message is joined to the folder path as if it were a file name, which gives the full
        // path, its closing quote and the words after it in one search string.
        EXPECT_NE(o.mErr.find(tree.File(c.mMessage)), std::string::npos) << o.mErr;
        EXPECT_FALSE(work.Exists("unreadable.qvarch2"));
        ::chmod(tree.File(c.mPath).c_str(), 0755);
    }
}

TEST_F(QVArchPack, CorruptArchivesAreRefused) {
    restest::TempFolder source;
    source.Write("one.txt", std::string(5000, 'x'));
    source.Write("two.txt", "two");
    const std::string good = work.File("good.qvarch2");
    ASSERT_EQ(Run(Quote(source.Path()) + " " + Quote(good)).mExit, 0);
    const std::string bytes = work.Read("good.qvarch2");

    const struct {
        const char* mLabel;
        // A std::string and not a C string, because archive bytes can include zeros that would cut
        // the content short.
        std::string mContent;
    } cases[] = {
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"not a container", "QVA4 is not enough"},
        {"empty", ""},
        {"a chunk table that lies",
         [&] {
             // A copy is changed, so the good bytes stay intact for the other cases.
             std::string b = bytes;
             b[8] = char(0x7F);  // the chunk count
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        work.Write("bad.qvarch2", c.mContent);
        const Outcome listed = Run("--list " + Quote(work.File("bad.qvarch2")));
        EXPECT_NE(listed.mExit, 0);
        EXPECT_NE(listed.mErr.find("is not a readable archive"), std::string::npos) << listed.mErr;
        const Outcome extracted =
            Run("--extract " + Quote(work.File("bad.qvarch2")) + " " + Quote(work.File("x")));
        EXPECT_NE(extracted.mExit, 0);
        // The output folder must not even be created, so the archive has to be found unreadable
        // before extraction prepares its destination.
        EXPECT_FALSE(work.Exists("x"));
    }
    // An archive that is not there gets another message than one that is there but damaged.
    EXPECT_NE(Run("--list " + Quote(work.File("missing.qvarch2"))).mErr.find("cannot open"),
              std::string::npos);
}

TEST_F(QVArchPack, ExtractionRefusesNamesThatLeaveTheFolder) {
    // The rule is wider than leaving the folder: sub/inner.txt would stay inside it, and a
    // backslash is an ordinary character in a Linux file name, yet both are refused.
    for (const char* name : {"../escaped.txt", "/tmp/absolute.txt", "sub/inner.txt", "..", "back\\slash"}) {
        SCOPED_TRACE(name);
        const std::string archive = work.File("tricky.qvarch2");
        // The harmless entry comes along so that the checks below prove that names are judged
        // before the first file is written.
        WriteArchiveFile(archive, {{"fine.txt", Text("fine")}, {name, Text("escaped")}});
        const std::string into = work.File("into");
        const Outcome o = Run("--extract " + Quote(archive) + " " + Quote(into));
        EXPECT_NE(o.mExit, 0);
        EXPECT_NE(o.mErr.find("cannot be a file in the output folder"), std::string::npos) << o.mErr;
        // Nothing was written, inside the folder or beside it.
        EXPECT_FALSE(work.Exists("into"));
        // This is where ../escaped.txt would land when resolved from the into folder.
        EXPECT_FALSE(work.Exists("escaped.txt"));
    }
}

TEST_F(QVArchPack, AFailedPackLeavesTheOldArchive) {
    work.Write("keep.qvarch2", "old content");
    const Outcome o = Run(Quote(work.File("no-such-folder")) + " " + Quote(work.File("keep.qvarch2")));
    EXPECT_EQ(o.mExit, 1);
    EXPECT_EQ(work.Read("keep.qvarch2"), "old content");
}

// Neither a nor b exists as a path here. The answer must still be the usage text with exit code 2,
// not the code 1 of a failed pack.
TEST_F(QVArchPack, BadArgumentsShowTheUsage) {
    for (const char* args : {"", "--list", "a b --version 3", "a b --level 2", "--extract only-one"}) {
        SCOPED_TRACE(args);
        const Outcome o = Run(args);
        EXPECT_EQ(o.mExit, 2);
        EXPECT_NE(o.mErr.find("usage: qvarch-pack"), std::string::npos);
    }
}

}  // namespace

// Folder directories and directory locations over temporary folder trees:
// the registry, listings and case-insensitive lookup, access and
// information, creation, renaming, deletion (of a name whose file was never
// committed too), refused names and interrupted replacements.
#include "gameengine/resource/tree/resourcedirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "gameengine/resource/locations/deletejob.h"
#include "gameengine/resource/tree/resourcedirectorylinux.h"
#include "stream/resourcetest.h"

namespace resourcedirectory_test {

// Runs folder-backed directories against real files: a test writes into its own temporary folder,
// opens it through the registry, and compares the directory's answers with what the disk holds. A
// directory answers names from a listing taken when it is opened. Files changed directly on disk
// therefore show up only after a refresh, while creations, renames and deletions made through the
// directory update the listing themselves. Streams write apart from the target until Commit, so
// several tests check the folder both before and after it. The thread test at the end does without
// the fixture and releases the registry itself.
class Directories : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
    }
    // gtest calls this before the fixture's members are destroyed, so the locations shut down
    // while the temporary folder still exists.
    void TearDown() override { ResourceShutdownLocations(); }

    // Write the files a test needs before calling this, or refresh afterwards. A second call for
    // the same folder gives the registered directory, not a new one.
    Ptr<ResourceDirectory> Open(bool createFolders = false) {
        return ResourceDirectory::GetOrCreate(folder.Folder(), createFolders);
    }

    restest::TempFolder folder;
};

// True only if the call succeeds and every byte was taken, so a short write counts as a failure.
// Nothing is committed here; that is left to the caller. The const_cast is needed because the
// operation's buffer pointer is not const.
bool WriteAll(const Ptr<DataStream>& s, const std::string& text) {
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    op.mSize = uint32_t(text.size());
    return s->Write(op) && op.mDone == text.size();
}

// Needs a valid stream. The buffer is sized from the stream and then cut to the bytes really read,
// so a short read shows up as a shorter text instead of trailing zeros.
std::string ReadAllText(const Ptr<DataStream>& s) {
    std::string out(size_t(s->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = reinterpret_cast<uint8_t*>(out.data());
    op.mSize = uint32_t(out.size());
    EXPECT_TRUE(s->Read(op));
    out.resize(op.mDone);
    return out;
}

// Does no sorting of its own: the set iterates in its own order and the copy keeps it. Expected
// lists have to be written in that order, '.hidden' before 'a.txt'.
std::vector<std::string> Sorted(const Set<String>& set) {
    std::vector<std::string> out;
    for (const String& s : set)
        out.emplace_back(s.c_str());
    return out;
}

TEST_F(Directories, OneDirectoryPerFolderAddress) {
    Ptr<ResourceDirectory> a = Open();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetPath(), folder.Folder());
    EXPECT_EQ(a->GetAddress(), ResourceAddress(folder.Folder(), eResourceAddress_File));
    String backslashed = folder.Folder();
    backslashed.ForwardSlashesToBackslashes();
    // Slash direction is not part of the identity: the backslashed path leads to the same address
    // and so to the same object.
    EXPECT_EQ(ResourceDirectory::GetOrCreate(backslashed, false).get(), a.get());
    EXPECT_EQ(ResourceDirectory::FindByAddress(a->GetAddress()).get(), a.get());

    // Without the final '/' the path is a file address: a new directory is
    // made, and it takes the folder address over.
    Ptr<ResourceDirectory> b = ResourceDirectory::GetOrCreate(String(folder.Path().c_str()), false);
    ASSERT_TRUE(b);
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(b->GetPath(), folder.Folder());
    // The first directory is still held by a, but the registry now answers the folder address with
    // b.
    EXPECT_EQ(ResourceDirectory::GetOrCreate(folder.Folder(), false).get(), b.get());
}

TEST_F(Directories, CreateNormalizesThePathAndMakesMissingLevels) {
    const std::string deep = folder.Path() + "/one/two/three";
    String path(deep.c_str());
    path.ForwardSlashesToBackslashes();
    Ptr<ResourceDirectory> d = ResourceDirectory_Linux::Create(path, true);
    ASSERT_TRUE(d);
    // Two corrections show here: the backslashes passed in became forward slashes, and the final
    // '/' missing from the input was added.
    EXPECT_EQ(d->GetPath(), String((deep + "/").c_str()));
    EXPECT_TRUE(folder.Exists("one/two/three"));
    // Without create-folders a missing folder gives an empty directory.
    Ptr<ResourceDirectory> missing =
        ResourceDirectory_Linux::Create(String((folder.Path() + "/nope").c_str()), false);
    ASSERT_TRUE(missing);
    Set<String> names;
    // Listing a folder that does not exist still succeeds; only the empty set tells that nothing
    // is there.
    EXPECT_TRUE(missing->GetResourceNames(names, nullptr));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(folder.Exists("nope"));
    // A path longer than the system allows gives no directory.
    EXPECT_FALSE(ResourceDirectory_Linux::Create(String(std::string(5000, 'a').c_str()), false));
}

TEST_F(Directories, ListingsHoldFilesWithHiddenOnesAndNoFolders) {
    folder.Write("a.txt", "a");
    folder.Write("b.TXT", "bb");
    folder.Write("c.bin", "c");
    folder.Write(".hidden", "h");
    folder.Write("Sub/inner.txt", "i");
    // Hidden files and hidden folders are treated differently: .hidden is among the names below,
    // but .secret is not among the subdirectories.
    folder.Write(".secret/x.txt", "x");
    Ptr<ResourceDirectory> d = Open();
    Set<String> names;
    EXPECT_TRUE(d->GetResourceNames(names, nullptr));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{".hidden", "a.txt", "b.TXT", "c.bin"}));
    Set<String> texts;
    // The pattern ignores letter case as lookups do, so b.TXT matches as well.
    const String filter("*.txt");
    EXPECT_TRUE(d->GetResourceNames(texts, &filter));
    EXPECT_EQ(Sorted(texts), (std::vector<std::string>{"a.txt", "b.TXT"}));
    Set<String> subs;
    EXPECT_TRUE(d->GetSubdirectoryNames(subs, nullptr));
    // The path keeps its case: on this file system case tells folders apart.
    EXPECT_EQ(Sorted(subs), (std::vector<std::string>{(folder.Path() + "/Sub/")}));
}

TEST_F(Directories, LookupIgnoresLetterCase) {
    folder.Write("Texture.DDS", "t");
    Ptr<ResourceDirectory> d = Open();
    EXPECT_TRUE(d->HasResource(Symbol("texture.dds")));
    // The name returned is the spelling on disk, not the one asked for. For an unknown name it is
    // an empty string.
    EXPECT_EQ(d->GetResourceName(Symbol("TEXTURE.dds")), String("Texture.DDS"));
    Ptr<DataStream> s = d->OpenStream(Symbol("texture.DDS"), 1, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAllText(s), "t");
    EXPECT_EQ(d->GetResourceName(Symbol("other")), String());
    EXPECT_FALSE(d->OpenStream(Symbol("other"), 1, 0));
    EXPECT_FALSE(d->OpenStream(Symbol("texture.dds"), 0, 0));  // mode 0 opens nothing
}

TEST_F(Directories, FilesDifferingOnlyInCaseResolveToOneDeterministically) {
    folder.Write("data.bin", "lower");
    folder.Write("DATA.bin", "upper");
    folder.Write("Data.bin", "mixed");
    Ptr<ResourceDirectory> d = Open();
    // The smallest spelling byte-wise, whatever order the folder lists.
    EXPECT_EQ(d->GetResourceName(Symbol("data.bin")), String("DATA.bin"));
    // Compared byte by byte, 'D' (0x44) comes before 'd' (0x64), which rules out data.bin, and
    // then 'A' (0x41) before 'a' (0x61), which leaves DATA.bin. The content proves that opening
    // picks the same file as the name lookup.
    EXPECT_EQ(ReadAllText(d->OpenStream(Symbol("data.bin"), 1, 0)), "upper");
    Set<String> names;
    d->GetResourceNames(names, nullptr);
    // Three files on disk give one listed name; the other two spellings cannot be reached through
    // the directory.
    EXPECT_EQ(names.size(), 1u);
}

TEST_F(Directories, AnswersComeFromTheListingUntilRefresh) {
    folder.Write("gone.txt", "g");
    Ptr<ResourceDirectory> d = Open();
    // Both changes bypass the directory, so its listing keeps gone.txt and knows nothing of
    // new.txt.
    std::filesystem::remove(folder.File("gone.txt"));
    folder.Write("new.txt", "n");
    EXPECT_TRUE(d->HasResource(Symbol("gone.txt")));
    EXPECT_FALSE(d->HasResource(Symbol("new.txt")));
    // Called on no particular directory, yet d is listed anew.
    ResourceDirectory::RefreshAll();
    EXPECT_FALSE(d->HasResource(Symbol("gone.txt")));
    EXPECT_TRUE(d->HasResource(Symbol("new.txt")));
}

TEST_F(Directories, AccessBitsFollowTheReadOnlyAttribute) {
    folder.Write("w.txt", "w");
    folder.Write("r.txt", "r");
    ::chmod(folder.File("r.txt").c_str(), 0444);
    Ptr<ResourceDirectory> d = Open();
    // The result is a bit mask: 1 for reading, 2 for writing, so 3 is both and 0 means there is no
    // such file.
    EXPECT_EQ(d->GetResourceAccess(Symbol("w.txt")), 3);
    EXPECT_EQ(d->GetResourceAccess(Symbol("r.txt")), 1);
    EXPECT_EQ(d->GetResourceAccess(Symbol("none.txt")), 0);
    EXPECT_TRUE(d->SetResourceAccess(Symbol("w.txt"), 2));  // writable already
    EXPECT_EQ(d->GetResourceAccess(Symbol("w.txt")), 3);
    // Asking for 2 adds writing without taking reading away: the file goes from 1 to 3.
    EXPECT_TRUE(d->SetResourceAccess(Symbol("r.txt"), 2));
    EXPECT_EQ(d->GetResourceAccess(Symbol("r.txt")), 3);
    // Asking for 1 alone does take the write bit away, from 3 back to 1.
    EXPECT_TRUE(d->SetResourceAccess(Symbol("w.txt"), 1));
    EXPECT_EQ(d->GetResourceAccess(Symbol("w.txt")), 1);
    EXPECT_FALSE(d->SetResourceAccess(Symbol("none.txt"), 2));
}

TEST_F(Directories, InformationGivesSizeAndTimes) {
    folder.Write("i.bin", std::string(1234, 'i'));
    Ptr<ResourceDirectory> d = Open();
    ResourceInfo info;
    ASSERT_TRUE(d->GetResourceInfo(Symbol("i.bin"), info));
    EXPECT_EQ(info.mSize, 1234u);
    EXPECT_EQ(info.mOffset, 0u);
    EXPECT_EQ(info.mStreamKind, -1);
    // Only a lower bound in Unix seconds is checked: a time left at zero fails, and the exact time
    // need not be known.
    EXPECT_GT(info.mModified.ToTimeTChecked(), time_t(1600000000));
    EXPECT_GT(info.mCreated.ToTimeTChecked(), time_t(1600000000));
    EXPECT_FALSE(d->GetResourceInfo(Symbol("none.bin"), info));
}

TEST_F(Directories, CreateStreamWritesANewFileOnCommit) {
    Ptr<ResourceDirectory> d = Open();
    EXPECT_FALSE(d->CreateStream(String("ro.txt"), 1));  // no write bit
    // The refusal must not list the name either, since a listed name answers HasResource even
    // without a file.
    EXPECT_FALSE(d->HasResource(Symbol("ro.txt")));
    Ptr<DataStream> s = d->CreateStream(String("New.txt"), 2);
    ASSERT_TRUE(s);
    ASSERT_TRUE(WriteAll(s, "fresh"));
    ASSERT_TRUE(s->Commit());
    s.Clear();
    EXPECT_EQ(folder.Read("New.txt"), "fresh");
    EXPECT_TRUE(d->HasResource(Symbol("new.txt")));
    EXPECT_EQ(d->GetResourceName(Symbol("new.txt")), String("New.txt"));
    // Writing a listed name in other letter case replaces that file: no twin appears.
    Ptr<DataStream> again = d->CreateStream(String("NEW.TXT"), 2);
    ASSERT_TRUE(again);
    ASSERT_TRUE(WriteAll(again, "second"));
    ASSERT_TRUE(again->Commit());
    // The stream asked for as NEW.TXT went into New.txt. On a case-sensitive file system a second
    // file would show up in this list.
    EXPECT_EQ(folder.List(), std::vector<std::string>{"New.txt"});
    EXPECT_EQ(folder.Read("New.txt"), "second");
    // OpenStream with flags 1 replaces as well; other flags open what exists.
    Ptr<DataStream> replace = d->OpenStream(Symbol("new.txt"), 2, 1);
    ASSERT_TRUE(WriteAll(replace, "third"));
    ASSERT_TRUE(replace->Commit());
    EXPECT_EQ(folder.Read("New.txt"), "third");
}

TEST_F(Directories, RenameReplacesAnExistingTarget) {
    folder.Write("from.txt", "from");
    folder.Write("to.txt", "to");
    Ptr<ResourceDirectory> d = Open();
    // The target's old content is lost: one file remains, named to.txt with the text of from.txt,
    // and the listing follows without a refresh.
    EXPECT_TRUE(d->RenameResource(Symbol("from.txt"), String("to.txt")));
    EXPECT_EQ(folder.List(), std::vector<std::string>{"to.txt"});
    EXPECT_EQ(folder.Read("to.txt"), "from");
    EXPECT_FALSE(d->HasResource(Symbol("from.txt")));
    Set<String> names;
    d->GetResourceNames(names, nullptr);
    EXPECT_EQ(Sorted(names), std::vector<std::string>{"to.txt"});
    // Onto a listed name in other case the file of that name is replaced.
    folder.Write("other.txt", "other");
    // other.txt was written straight to disk, so the directory cannot find it as a source before
    // this.
    d->Refresh();
    EXPECT_TRUE(d->RenameResource(Symbol("other.txt"), String("TO.TXT")));
    EXPECT_EQ(folder.List(), std::vector<std::string>{"to.txt"});
    EXPECT_EQ(folder.Read("to.txt"), "other");
    // A change of case alone renames the file.
    EXPECT_TRUE(d->RenameResource(Symbol("to.txt"), String("To.Txt")));
    // The name found for To.Txt is the source itself, so the new spelling is taken. In the step
    // before, a different file owned the name, and its spelling to.txt stayed.
    EXPECT_EQ(folder.List(), std::vector<std::string>{"To.Txt"});
    EXPECT_EQ(d->GetResourceName(Symbol("to.txt")), String("To.Txt"));
    EXPECT_FALSE(d->RenameResource(Symbol("missing.txt"), String("x.txt")));
}

TEST_F(Directories, DeleteRemovesFilesReadOnlyOnesToo) {
    folder.Write("d.txt", "d");
    folder.Write("ro.txt", "r");
    ::chmod(folder.File("ro.txt").c_str(), 0444);
    Ptr<ResourceDirectory> d = Open();
    EXPECT_TRUE(d->DeleteResource(Symbol("D.TXT")));
    EXPECT_FALSE(d->HasResource(Symbol("d.txt")));
    // On Linux, removing a file needs write permission on the folder, not on the file, so mode
    // 0444 is no obstacle.
    EXPECT_TRUE(d->DeleteResource(Symbol("ro.txt")));
    EXPECT_TRUE(folder.List().empty());
    EXPECT_FALSE(d->DeleteResource(Symbol("d.txt")));
    folder.Write("x1", "1");
    folder.Write("x2", "2");
    // Lets the directory learn of x1 and x2, which were written straight to disk after it was
    // opened.
    d->Refresh();
    EXPECT_TRUE(d->DeleteAllResources());
    EXPECT_TRUE(folder.List().empty());
}

TEST_F(Directories, RefusedNamesLeaveTheFolderUntouched) {
    folder.Write("keep.txt", "keep");
    folder.Write("sub/inside.txt", "inside");
    // The directory is opened one level down on purpose: if "../x" were accepted, the file would
    // land in the temporary folder itself, where the check for "x" finds it.
    Ptr<ResourceDirectory> d =
        ResourceDirectory::GetOrCreate(String((folder.Path() + "/sub/").c_str()), false);
    const std::vector<std::string> before = folder.List();
    // The length 8 is passed for "nul\0byte" (3 + 1 + 4) because the text would otherwise end at
    // the zero and become the ordinary name "nul". The 300 letters exceed the 255 bytes Linux file
    // systems usually allow for one name.
    const String refused[] = {String("../x"), String("a/b"),          String("a\\b"),
                              String("..."),  String(".."),           String("."),
                              String(),       String("nul\0byte", 8), String(std::string(300, 'n').c_str())};
    for (const String& name : refused) {
        SCOPED_TRACE(name.c_str());
        if (name == "...") continue;  // three dots are an ordinary name
        EXPECT_FALSE(d->CreateStream(name, 2));
        // The source exists, so a false result can only come from the new name; inside.txt has to
        // survive every attempt.
        EXPECT_FALSE(d->RenameResource(Symbol("inside.txt"), name));
    }
    EXPECT_EQ(folder.List(), before);
    EXPECT_EQ(folder.Read("keep.txt"), "keep");
    EXPECT_EQ(folder.Read("sub/inside.txt"), "inside");
    EXPECT_FALSE(folder.Exists("x"));
    // The listing gained nothing from the refusals.
    Set<String> names;
    d->GetResourceNames(names, nullptr);
    EXPECT_EQ(Sorted(names), std::vector<std::string>{"inside.txt"});
    // A name with dots inside is an ordinary file name.
    Ptr<DataStream> dots = d->CreateStream(String("a..b"), 2);
    ASSERT_TRUE(dots);
    // Nothing was written to this stream, and the commit still puts the file in place.
    EXPECT_TRUE(dots->Commit());
    EXPECT_TRUE(folder.Exists("sub/a..b"));
}

TEST_F(Directories, AnInterruptedReplaceLeavesTheOldContent) {
    folder.Write("save.dat", "old save");
    Ptr<ResourceDirectory> d = Open();
    {
        // Released without commit.
        Ptr<DataStream> s = d->CreateStream(String("save.dat"), 2);
        ASSERT_TRUE(s);
        // This write succeeds in full; what keeps the old content is only that the stream is
        // released at the end of the block without a commit.
        ASSERT_TRUE(WriteAll(s, "half"));
    }
    EXPECT_EQ(folder.Read("save.dat"), "old save");

    // A write that fails for real (the file-size limit) is never committed.
    Ptr<DataStream> s = d->CreateStream(String("save.dat"), 2);
    ASSERT_TRUE(s);
    // The limit of 4 bytes is in force only while the lambda runs, and the text is longer, so
    // WriteAll fails.
    EXPECT_FALSE(restest::WithFileSizeLimit(4, [&] { return WriteAll(s, "a much longer new save"); }));
    // The limit is gone by now, but the stream remembers the failed write and refuses; otherwise a
    // cut-off save would replace the good one.
    EXPECT_FALSE(s->Commit());
    s.Clear();
    EXPECT_EQ(folder.Read("save.dat"), "old save");
    // Neither attempt may leave a working file behind beside save.dat.
    EXPECT_EQ(folder.List(), std::vector<std::string>{"save.dat"});
}

// A stream opened to create a new name lists it (a later save finds the
// name's spelling there) though no file is there until a commit; one
// dropped uncommitted leaves a name without a file, which deleting takes out
// of the listing (a download refused as too large deleted it, found it still
// listed, and kept its marker for ever).
TEST_F(Directories, DeletingANameWhoseFileWasNeverCommittedTakesItOut) {
    Ptr<ResourceDirectory> d = Open();
    const Symbol name("Fresh.bin");
    {
        Ptr<DataStream> s = d->CreateStream(String("Fresh.bin"), 2);
        ASSERT_TRUE(s);
        ASSERT_TRUE(WriteAll(s, "part"));
    }
    EXPECT_TRUE(folder.List().empty());
    EXPECT_TRUE(d->HasResource(name)) << "the name is kept for a save";
    EXPECT_EQ(d->GetResourceName(name), String("Fresh.bin"));
    // Access is answered from the disk, not from the listing, so a name can be listed and still
    // give 0.
    EXPECT_EQ(d->GetResourceAccess(name), 0);
    // Succeeds although there is no file to remove: taking the name out of the listing is enough.
    // With the name gone, the second call below fails.
    EXPECT_TRUE(d->DeleteResource(name));
    EXPECT_FALSE(d->HasResource(name));
    Set<String> names;
    ASSERT_TRUE(d->GetResourceNames(names, nullptr));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(d->DeleteResource(name)) << "nothing left to delete";
    EXPECT_TRUE(folder.List().empty());
}

TEST_F(Directories, CopyResourceCommitsOnlyACompleteCopy) {
    folder.Write("src.txt", "source");
    folder.Write("dst.txt", "target");
    folder.Write("empty.txt", "");
    Ptr<ResourceDirectory> d = Open();
    // SRC.TXT resolves to src.txt, so source and target are one file. The call reports success,
    // and the content must not be emptied by opening the target for writing.
    EXPECT_TRUE(d->CopyResource(Symbol("src.txt"), String("SRC.TXT"), true));  // onto itself
    EXPECT_EQ(folder.Read("src.txt"), "source");
    // The last argument permits replacing. With false an existing target is refused, while a new
    // name such as copy.txt further down is still accepted.
    EXPECT_FALSE(d->CopyResource(Symbol("src.txt"), String("dst.txt"), false));
    EXPECT_EQ(folder.Read("dst.txt"), "target");
    // An empty source copies nothing, and the target keeps its content.
    EXPECT_FALSE(d->CopyResource(Symbol("empty.txt"), String("dst.txt"), true));
    EXPECT_EQ(folder.Read("dst.txt"), "target");
    EXPECT_TRUE(d->CopyResource(Symbol("src.txt"), String("dst.txt"), true));
    EXPECT_EQ(folder.Read("dst.txt"), "source");
    EXPECT_TRUE(d->CopyResource(Symbol("src.txt"), String("copy.txt"), false));
    EXPECT_EQ(folder.Read("copy.txt"), "source");
    EXPECT_FALSE(d->CopyResource(Symbol("missing.txt"), String("x.txt"), true));
}

TEST_F(Directories, AllSubdirectoriesAreListedOnce) {
    folder.Write("a/x.txt", "x");
    folder.Write("a/b/y.txt", "y");
    folder.Write("a/b/c/z.txt", "z");
    folder.Write("d/w.txt", "w");
    folder.Write(".hid/v.txt", "v");
    Ptr<ResourceDirectory> d = Open();
    Set<String> all;
    EXPECT_TRUE(d->GetAllSubdirectoryNames(all, nullptr));
    const std::string p = folder.Path();
    // Every level comes as a full path with a final '/', parents along with their children. The
    // hidden .hid is left out, as in the listing of a single level.
    EXPECT_EQ(Sorted(all), (std::vector<std::string>{p + "/a/", p + "/a/b/", p + "/a/b/c/", p + "/d/"}));
    // Each is the path of its registered directory.
    Ptr<ResourceDirectory> c =
        ResourceDirectory::FindByAddress(ResourceAddress(String((p + "/a/b/c/").c_str()), 2));
    // Only the top folder was opened by this test; the directory for a/b/c was registered during
    // the walk.
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->HasResource(Symbol("z.txt")));
}

TEST_F(Directories, DirectoryLocationsForwardToTheirDirectory) {
    folder.Write("file.txt", "content");
    folder.Write("ro.txt", "r");
    ::chmod(folder.File("ro.txt").c_str(), 0444);
    Ptr<ResourceConcreteLocation> loc =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Dir>/"), folder.Folder(), false);
    ASSERT_TRUE(loc);
    // The location has no address of its own but answers with that of its folder.
    EXPECT_EQ(loc->GetAddress(), ResourceAddress(folder.Folder(), eResourceAddress_File));
    EXPECT_TRUE(loc->HasResource(Symbol("FILE.txt")));
    EXPECT_EQ(ReadAllText(loc->OpenStream(Symbol("file.txt"), 1, 0)), "content");
    EXPECT_EQ(loc->GetResourceName(Symbol("file.TXT")), String("file.txt"));
    EXPECT_FALSE(loc->QueryResourceFlag(Symbol("file.txt"), 0, nullptr));
    JobHandleBase none;
    EXPECT_FALSE(loc->QueryLocationFlag(DeleteJobRequest(), &none));
    EXPECT_FALSE(loc->IsCacheBusy());
    // Takes ro.txt from 1 to 3, as the check below shows. A name without a file fails instead of
    // being created.
    EXPECT_TRUE(loc->MakeResourceWritable(Symbol("ro.txt")));
    EXPECT_EQ(loc->GetResourceAccess(Symbol("ro.txt")), 3);
    EXPECT_FALSE(loc->MakeResourceWritable(Symbol("none.txt")));

    ResourceAddressMapByCRC byCrc;
    EXPECT_TRUE(loc->GetResourceAddressesByCRC(byCrc, nullptr));
    // The two entries are file.txt and ro.txt; made.txt is created only later.
    EXPECT_EQ(byCrc.size(), 2u);
    // A resource's address is the location's address extended by the name's symbol, so addresses
    // from the map can be compared with ones built by hand.
    EXPECT_EQ(byCrc[Symbol("file.txt")], loc->GetAddress().MakeChild(Symbol("file.txt")));
    ResourceAddressMap addresses;
    EXPECT_TRUE(loc->GetResourceAddresses(addresses, nullptr));
    EXPECT_EQ(addresses.size(), 2u);
    Set<Symbol> symbols;
    EXPECT_TRUE(loc->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.count(Symbol("file.txt")), 1u);

    // Mode 2 creates the missing file, so the location serves new names as well as existing ones.
    Ptr<DataStream> w = ResourceConcreteLocation::OpenResource(loc.get(), String("made.txt"), 2);
    ASSERT_TRUE(WriteAll(w, "made"));
    ASSERT_TRUE(w->Commit());
    EXPECT_EQ(folder.Read("made.txt"), "made");
    EXPECT_TRUE(loc->RenameResource(Symbol("made.txt"), String("renamed.txt")));
    EXPECT_TRUE(loc->DeleteResource(Symbol("renamed.txt")));
    EXPECT_FALSE(folder.Exists("renamed.txt"));

    // A bound name returns its location whatever directory is passed.
    restest::TempFolder other;
    EXPECT_EQ(
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Dir>/"), other.Folder(), false).get(),
        loc.get());
    // The name is looked up before the directory is used, so even a null directory gives the bound
    // location. For an unbound name a null directory yields no location, as the last check shows.
    EXPECT_EQ(ResourceConcreteLocation_Directory::Create(Symbol("<Dir>/"), Ptr<ResourceDirectory>()).get(),
              loc.get());
    EXPECT_FALSE(ResourceConcreteLocation_Directory::Create(Symbol("<None>/"), Ptr<ResourceDirectory>()));
}

TEST(DirectoriesThreads, LookupsAndOpensFromSeveralThreads) {
    restest::InitializeMemory();
    restest::TempFolder folder;
    for (int i = 0; i < 50; ++i)
        folder.Write("f" + std::to_string(i) + ".txt", std::to_string(i));
    Ptr<ResourceDirectory> d = ResourceDirectory::GetOrCreate(folder.Folder(), false);
    ASSERT_TRUE(d);
    std::vector<std::thread> threads;
    // One int per thread instead of vector<bool>, whose elements share bytes: neighbouring results
    // written at the same time would be a data race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run;
        // everything else is shared by reference and outlives the joins.
        threads.emplace_back([&, t] {
            bool all = true;
            for (int round = 0; round < 20; ++round)
                for (int i = t; i < 50; i += 4) {
                    // The files were written in lower case, so each lookup has to go through the
                    // case-insensitive match. Starting at t in steps of 4, the threads split the
                    // 50 files into 13, 13, 12 and 12 without overlap.
                    const std::string name = "F" + std::to_string(i) + ".TXT";
                    all = all && d->HasResource(Symbol(name.c_str()));
                    Ptr<DataStream> s = d->OpenStream(Symbol(name.c_str()), 1, 0);
                    // The stream is tested before it is read because ReadAllText dereferences it.
                    // After one failure the && chain keeps the result false for the remaining
                    // rounds.
                    all = all && s && ReadAllText(s) == std::to_string(i);
                }
            ok[size_t(t)] = all;
        });
    }
    // All threads have to be joined before the results are read and the directory is released.
    for (std::thread& t : threads)
        t.join();
    for (int v : ok)
        EXPECT_TRUE(v);
    // The test's own reference goes first, then the registry's. There is no fixture to do it, and
    // the temporary folder, declared earlier, is destroyed after both.
    d.Clear();
    ResourceDirectory::ReleaseAll();
}

}  // namespace resourcedirectory_test

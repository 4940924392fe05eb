// OS layer: files and folders over POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Access bits and creation modes, in the engine's numbering.
constexpr uint32_t kFileAccessRead = 1;
constexpr uint32_t kFileAccessWrite = 2;
enum FileCreation : uint32_t {
    kFileCreateAlways = 0,  // new file, or an existing one truncated
    kFileOpenAlways = 1,    // existing file, or a new empty one
    kFileOpenExisting = 2,  // existing file only
};

constexpr int kInvalidFile = -1;

// Opens a file; kInvalidFile on failure (errno tells why). Any other creation
// mode, or no access bit, fails.
int FileOpen(const char* path, uint32_t access, uint32_t creation);
// A new, empty file in the temporary folder that disappears when closed.
int FileCreateTemporary();
void FileClose(int fd);

// Positional transfers, independent of any file pointer; several threads may
// use one descriptor at once. A read that reaches the end of the file is short
// and still succeeds (done 0 at the end).
bool FileReadAt(int fd, void* buffer, size_t bytes, uint64_t offset, size_t* done);
bool FileWriteAt(int fd, const void* buffer, size_t bytes, uint64_t offset, size_t* done);
bool FileGetSize(int fd, uint64_t* size);

// Replacing a file without losing it to an interrupted write: the new
// content goes to a file beside `path` that takes its place only on commit.
// That file has no name where the file system allows it (it then vanishes
// with its descriptor); otherwise it is a hidden file whose path goes to
// `tempPath`. Fails when `path` is a folder or a read-only file. An existing
// file's permissions carry over to the new one.
int FileOpenReplacement(const char* path, uint32_t access, std::string* tempPath);
// Flushes the new content and puts it in place of `path`, replacing the old
// file in one step, and syncs the folder so that the new name lasts; the
// descriptor stays open on the file now at `path`.
bool FileCommitReplacement(int fd, const std::string& tempPath, const char* path);
// Closes the descriptor of an uncommitted replacement and removes its file.
void FileDiscardReplacement(int fd, const std::string& tempPath);
// The hidden files of replacements whose writer ended before committing or
// discarding them (a killed process): ".qvnew-<pid>-<n>" in `folder` whose
// process is gone are removed, those of a running process (this one
// included) spared. Answers how many were removed.
int RemoveStaleReplacements(const char* folder);
// Tests: replacements made as on a file system without unnamed files.
// Test double's entry: the engine never calls this; tests make replacements as without unnamed files.
void SetNamedReplacementsOnly(bool named);
// Tests: how often a folder was synced after a replacement took its place.
// Test double's entry: the engine never calls this; tests read how often a folder was synced.
uint32_t GetFolderSyncCount();
// Tests: how many replaced files of 4 MiB or more were let go on a thread of
// their own (their storage freed there, not in the commit).
// Test double's entry: the engine never calls this; tests read how many files were let go apart.
uint32_t GetReleasedApartCount();
// Cuts or extends the file to `size` bytes.
// Specified with no engine user named: the file stream's Truncate goes through it.
bool FileTruncate(int fd, uint64_t size);

// A small file's whole content, read to its end (files under /proc and /sys
// report no size). `exists` tells whether there was a file; false when it is
// there but cannot be read, or holds more than `maxBytes`.
bool ReadWholeFile(const char* path, std::string* text, bool* exists, size_t maxBytes);
// The bytes become the file's content through a replacement, the folders
// above it made as needed; on any failure the old content stays.
bool ReplaceFileContents(const char* path, const void* data, size_t size);

// Times are nanoseconds since 1970-01-01 UTC.
struct FileAttributes {
    bool isDirectory = false;
    bool isReadOnly = false;  // no write permission for the owner
    uint64_t size = 0;
    int64_t createdNs = 0;  // birth time where the file system keeps one, else the change time
    int64_t modifiedNs = 0;
    int64_t accessedNs = 0;
};
bool GetFileAttributes(const char* path, FileAttributes* out);
bool PathExists(const char* path);
bool SetFileReadOnly(const char* path, bool readOnly);

bool DeleteFile(const char* path);
// Moves a file, replacing an existing target.
bool RenameFile(const char* from, const char* to);
bool CreateFolder(const char* path);
// Creates every missing level of a folder path.
bool CreateFolders(const char* path);
// The bytes an unprivileged user may still write on the file system holding
// `path`; false (and *bytes untouched) when the system cannot say.
bool GetFreeSpace(const char* path, uint64_t* bytes);

// A folder listing entry; "." and ".." are never reported. Names that start
// with '.' are hidden. The kind is that of what a link leads to; a link that
// leads nowhere is still reported, as neither folder nor file.
struct FolderEntry {
    const char* name;
    bool isDirectory;
    bool isHidden;
    bool isLink;  // a symbolic link
    bool isFile;  // a regular file
};
using FolderVisitor = void (*)(const FolderEntry& entry, void* user);
// False when the folder cannot be read.
bool ListFolder(const char* path, FolderVisitor visit, void* user);

// Longest name of one folder entry, and of a whole path.
constexpr size_t kMaxFileName = 255;
size_t MaxPathLength();

// The folder for temporary files: TMPDIR, else /tmp. No trailing '/'.
std::string GetTempFolder();
// The user's folders from the XDG base directories (without trailing '/').
std::string GetUserDataFolder();    // XDG_DATA_HOME, else ~/.local/share
std::string GetUserConfigFolder();  // XDG_CONFIG_HOME, else ~/.config
std::string GetUserCacheFolder();   // XDG_CACHE_HOME, else ~/.cache
// The home folder: HOME, else the user database's, else /tmp.
std::string GetHomeFolder();
// The documents folder of the XDG user directories (XDG_DOCUMENTS_DIR of
// "user-dirs.dirs" in the config folder, "$HOME/" expanded; an absolute
// path only), else ~/Documents.
std::string GetUserDocumentsFolder();
std::string GetCurrentFolder();
std::string GetExecutablePath();

}  // namespace os

// OS layer: files and folders over POSIX.
#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

// Opens, reads, writes, replaces and lists files through system calls, and derives the user's
// folders from the environment. A replacement has a fixed order: FileOpenReplacement gives a
// descriptor, the caller writes to it, then FileCommitReplacement syncs and renames it, or
// FileDiscardReplacement drops it. An empty scratch path between these calls means the new file
// has no name yet. Scratch names carry the process id, by which RemoveStaleReplacements finds what
// ended processes left. Shared state is limited to process-wide atomics: a name counter, a switch
// and two counts.
std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Only an absolute path in the variable counts; unset, empty or relative values give the fallback.
// Trailing slashes go, so that callers can append "/name", but a lone "/" stays.
std::string XdgFolder(const char* var, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(var); v && v[0] == '/') {
        std::string s(v);
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    return HomeFolder() + "/" + fallbackUnderHome;
}

}  // namespace

// The descriptor belongs to the caller, who ends it with FileClose. An access without read or
// write, or an unknown creation value, is refused before the file system is touched.
int FileOpen(const char* path, uint32_t access, uint32_t creation) {
    if (!path || !*path) return kInvalidFile;
    int flags;
    const bool r = access & kFileAccessRead, w = access & kFileAccessWrite;
    if (r && w)
        flags = O_RDWR;
    else if (w)
        flags = O_WRONLY;
    else if (r)
        flags = O_RDONLY;
    else
        return kInvalidFile;
    switch (creation) {
        case kFileCreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case kFileOpenAlways:
            flags |= O_CREAT;
            break;
        case kFileOpenExisting:
            break;
        default:
            return kInvalidFile;
    }
    // Truncating or creating needs write access on POSIX.
    if ((flags & (O_CREAT | O_TRUNC)) && !w) flags = (flags & ~O_ACCMODE) | O_RDWR;
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kInvalidFile;
    struct stat st;
    // Opening a folder for reading succeeds on POSIX, so folders are turned away here. errno is
    // set after the close, which could change it.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return kInvalidFile;
    }
    return fd;
}

// The file has no name once this returns, so its storage goes when the last descriptor closes,
// even if the process is killed.
int FileCreateTemporary() {
    const std::string folder = GetTempFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed temporaries: create, then unlink at once.
    std::string tmpl = folder + "/qvtmpXXXXXX";
    // mkostemp replaces the six X characters in tmpl itself, so the unlink that follows sees the
    // real name.
    fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return kInvalidFile;
    ::unlink(tmpl.c_str());
    return fd;
}

void FileClose(int fd) {
    if (fd >= 0) ::close(fd);
}

// Short reads are continued until the buffer is full or the file ends. Reaching the end is a
// success with *done below bytes; on an error *done is left untouched. pread does not move the
// descriptor's own position.
bool FileReadAt(int fd, void* buffer, size_t bytes, uint64_t offset, size_t* done) {
    size_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < bytes) {
        ssize_t n = ::pread(fd, p + total, bytes - total, off_t(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;  // end of file
        total += size_t(n);
    }
    if (done) *done = total;
    return true;
}

// Continues after short writes, so success means all bytes were taken. After a failure part of the
// data may be in the file, and *done is not set.
bool FileWriteAt(int fd, const void* buffer, size_t bytes, uint64_t offset, size_t* done) {
    size_t total = 0;
    auto* p = static_cast<const char*>(buffer);
    while (total < bytes) {
        ssize_t n = ::pwrite(fd, p + total, bytes - total, off_t(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        total += size_t(n);
    }
    if (done) *done = total;
    return true;
}

// A path that stat does not find gives true, with *exists false and empty text. A path that is
// there but cannot be opened, a folder included, gives false.
bool ReadWholeFile(const char* path, std::string* text, bool* exists, size_t maxBytes) {
    text->clear();
    *exists = false;
    const int fd = FileOpen(path, kFileAccessRead, kFileOpenExisting);
    if (fd == kInvalidFile) return !PathExists(path);
    *exists = true;
    bool ok = true;
    char chunk[4096];
    for (;;) {
        size_t done = 0;
        // The text's length doubles as the file offset, so no separate position is kept.
        if (!FileReadAt(fd, chunk, sizeof chunk, text->size(), &done)) {
            ok = false;
            break;
        }
        if (done == 0) break;
        // A file of exactly maxBytes passes. With a limit of 5000, the second chunk of a 5000-byte
        // file brings 904 bytes and fits; one byte more fails, and the text is emptied below.
        if (text->size() + done > maxBytes) {
            ok = false;
            break;
        }
        text->append(chunk, done);
    }
    FileClose(fd);
    if (!ok) text->clear();
    return ok;
}

// Readers of the path find the old contents or the complete new ones, because the data is written
// elsewhere and renamed in at the end.
bool ReplaceFileContents(const char* path, const void* data, size_t size) {
    const std::string target(path);
    const size_t slash = target.rfind('/');
    // The result is not needed: if the folder is still absent, opening the replacement fails. A
    // slash at position 0 means the root, which needs no creating.
    if (slash != std::string::npos && slash > 0) CreateFolders(target.substr(0, slash).c_str());
    std::string temporary;
    const int fd = FileOpenReplacement(path, kFileAccessWrite, &temporary);
    if (fd == kInvalidFile) return false;
    size_t done = 0;
    if (!FileWriteAt(fd, data, size, 0, &done) || done != size ||
        !FileCommitReplacement(fd, temporary, path)) {
        // This also closes fd, so the failure path must not close it again.
        FileDiscardReplacement(fd, temporary);
        return false;
    }
    FileClose(fd);
    return true;
}

bool FileGetSize(int fd, uint64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

namespace {

// "name" gives ".", "/name" gives "/", and "/a/name" gives "/a". The scratch file has to be in the
// target's own folder, since rename does not work across file systems.
std::string FolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, size_t(slash - path));
}

constexpr char kScratchPrefix[] = ".qvnew-";

// A name in the folder for a new file, unlikely to be taken; callers retry
// on a clash. It carries the writer's process id, so that what a killed
// writer left can be told from what a running one is writing.
std::string ScratchName(const std::string& folder) {
    // Shared by all threads, so two of them in one process never draw the same number until it
    // wraps.
    static std::atomic<uint32_t> counter{0};
    char name[64];
    std::snprintf(name, sizeof(name), "/%s%d-%u", kScratchPrefix, int(::getpid()), counter.fetch_add(1) + 1);
    return folder + name;
}

// The process id of a scratch name (".qvnew-<pid>-<n>"), or 0 for any other name.
pid_t ScratchOwner(const char* name) {
    const size_t prefix = sizeof kScratchPrefix - 1;
    if (std::strncmp(name, kScratchPrefix, prefix) != 0) return 0;
    const char* p = name + prefix;
    long pid = 0;
    const char* digits = p;
    // Stops after ten digits, so the value cannot overflow a 64-bit long; an eleventh digit then
    // fails the check for '-'. ".qvnew-4242-7" gives 4242.
    while (*p >= '0' && *p <= '9' && p - digits < 10)
        pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p++ != '-' || !(*p >= '0' && *p <= '9')) return 0;
    while (*p >= '0' && *p <= '9')
        ++p;
    return *p == '\0' && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

// Signal 0 is not delivered; it only checks the target. EPERM means the process exists but belongs
// to someone else, so it counts as running.
bool ProcessIsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::atomic<bool> gNamedReplacementsOnly{false};
std::atomic<uint32_t> gFolderSyncs{0};

// The folder's entries reach the disk: a rename is only durable once its
// folder is synced. File systems that cannot sync a folder are let be.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // A failed sync is not reported, since the rename has already happened; only successful ones
    // are counted.
    if (::fsync(fd) == 0) gFolderSyncs.fetch_add(1, std::memory_order_relaxed);
    ::close(fd);
}

// A replaced file gives its storage back when its last name and descriptor
// go, in the rename itself when nothing holds it: for a file of megabytes the
// file system's freeing of its pages or blocks takes milliseconds (the larger
// share of a replacement on a busy machine). Such a file is held across the
// rename and let go on a thread of its own, so the writer does not wait for it.
constexpr uint64_t kReleaseApartBytes = 4u << 20;
std::atomic<uint32_t> gReleasedApart{0};

int HoldLargeFile(const char* path) {
    // O_PATH takes a hold on the file without needing read permission. O_NOFOLLOW opens a link
    // itself, which the regular-file test below then rejects, as rename replaces the link and not
    // its target.
    const int fd = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kReleaseApartBytes) return fd;
    ::close(fd);
    return -1;
}

void ReleaseApart(int fd) {
    try {
        // The thread gets its own copy of the descriptor and must be the only one to close it.
        std::thread([fd] { ::close(fd); }).detach();
        gReleasedApart.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::system_error&) {
        ::close(fd);  // no thread to be had: freed here
    }
}

bool RenameIntoPlace(const std::string& from, const char* path) {
    // The old file must be held before the rename; afterwards the path names the new one.
    const int old = HoldLargeFile(path);
    if (::rename(from.c_str(), path) != 0) {
        if (old >= 0) ::close(old);
        return false;
    }
    if (old >= 0) ReleaseApart(old);
    SyncFolder(FolderOf(path));
    return true;
}

}  // namespace

// Returns how many files were removed. The calling process counts as running, so its own
// unfinished replacements stay.
int RemoveStaleReplacements(const char* folder) {
    struct Found {
        std::string folder;
        int removed = 0;
    } found{folder && *folder ? folder : ".", 0};
    ListFolder(
        found.folder.c_str(),
        [](const FolderEntry& entry, void* user) {
            auto* f = static_cast<Found*>(user);
            const pid_t owner = ScratchOwner(entry.name);
            if (owner == 0 || !entry.isFile || ProcessIsRunning(owner)) return;
            if (::unlink((f->folder + "/" + entry.name).c_str()) == 0) ++f->removed;
        },
        &found);
    return found.removed;
}

// Applies to the whole process and to later FileOpenReplacement calls; files already open keep
// their kind.
void SetNamedReplacementsOnly(bool named) { gNamedReplacementsOnly.store(named); }

uint32_t GetFolderSyncCount() { return gFolderSyncs.load(std::memory_order_relaxed); }

uint32_t GetReleasedApartCount() { return gReleasedApart.load(std::memory_order_relaxed); }

// On success tempPath tells the two kinds apart: empty for an unnamed file, otherwise the scratch
// name. The caller must pass it on unchanged to the commit or discard call.
int FileOpenReplacement(const char* path, uint32_t access, std::string* tempPath) {
    tempPath->clear();
    if (!path || !*path || !(access & (kFileAccessRead | kFileAccessWrite))) {
        errno = EINVAL;
        return kInvalidFile;
    }
    mode_t mode = 0644;
    bool existed = false;
    struct stat st;
    if (::stat(path, &st) == 0) {
        existed = true;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return kInvalidFile;
        }
        // Rename asks for write permission on the folder, not on the file it replaces, so a
        // read-only target has to be refused here.
        if ((st.st_mode & S_IWUSR) == 0) {
            errno = EACCES;
            return kInvalidFile;
        }
        mode = st.st_mode & 07777;
    }
    const std::string folder = FolderOf(path);
    const int flags = ((access & kFileAccessRead) ? O_RDWR : O_WRONLY) | O_CLOEXEC;
    int fd = kInvalidFile;
    // The switch sets the error that a file system without O_TMPFILE gives, so both cases share
    // the fallback below.
    if (gNamedReplacementsOnly.load())
        errno = EOPNOTSUPP;
    else
        fd = ::open(folder.c_str(), flags | O_TMPFILE, mode);
    // These errors mean that unnamed files are not supported here. Others, such as a missing
    // folder or no permission, would also stop a named file and are returned as they are.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            *tempPath = ScratchName(folder);
            // O_EXCL keeps this from opening a file another writer has under that name; a clash
            // draws a new name, up to 16 times.
            fd = ::open(tempPath->c_str(), flags | O_CREAT | O_EXCL, mode);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) tempPath->clear();
    }
    if (fd < 0) return kInvalidFile;
    if (existed) ::fchmod(fd, mode);  // the old file's permissions, past the umask
    return fd;
}

// The caller still owns fd whatever the result, and closes it or discards the replacement.
bool FileCommitReplacement(int fd, const std::string& tempPath, const char* path) {
    if (fd < 0 || !path || !*path) return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the path
    // naming an incomplete file. EINVAL is let pass because it marks a descriptor that does not
    // support syncing.
    if (::fdatasync(fd) != 0 && errno != EINVAL) return false;
    if (!tempPath.empty()) return RenameIntoPlace(tempPath, path);
    // An unnamed file gets a scratch name first, then replaces the target.
    char self[64];
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    const std::string folder = FolderOf(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string scratch = ScratchName(folder);
        // linkat cannot replace an existing name, which is why a rename follows. The /proc path is
        // a link to the open file, so it has to be followed; if it is not there, the descriptor is
        // linked directly.
        int linked = ::linkat(AT_FDCWD, self, AT_FDCWD, scratch.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(fd, "", AT_FDCWD, scratch.c_str(), AT_EMPTY_PATH);
        if (linked != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (RenameIntoPlace(scratch, path)) return true;
        // The unlink may change errno, and the caller should see why the rename failed.
        const int error = errno;
        ::unlink(scratch.c_str());
        errno = error;
        return false;
    }
    return false;
}

// Closing is enough for an unnamed file, as its storage goes with the last descriptor; a named one
// must be unlinked as well.
void FileDiscardReplacement(int fd, const std::string& tempPath) {
    FileClose(fd);
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

bool FileTruncate(int fd, uint64_t size) { return ::ftruncate(fd, off_t(size)) == 0; }

bool GetFileAttributes(const char* path, FileAttributes* out) {
    struct statx sx;
    if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    out->isDirectory = S_ISDIR(sx.stx_mode);
    out->isReadOnly = (sx.stx_mode & S_IWUSR) == 0;
    out->size = sx.stx_size;
    auto ns = [](const struct statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    out->modifiedNs = ns(sx.stx_mtime);
    out->accessedNs = ns(sx.stx_atime);
    // Not every file system records a creation time. The mask says whether it was filled in; if
    // not, the time of the last status change is used.
    out->createdNs = (sx.stx_mask & STATX_BTIME) ? ns(sx.stx_btime) : ns(sx.stx_ctime);
    return true;
}

bool PathExists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

// Read-only takes the write bit from everyone, but writable gives it back to the owner alone: 0664
// becomes 0444 and then 0644.
bool SetFileReadOnly(const char* path, bool readOnly) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    mode_t next = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (next == mode) return true;
    return ::chmod(path, next) == 0;
}

bool DeleteFile(const char* path) { return ::unlink(path) == 0; }

bool RenameFile(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool CreateFolder(const char* path) { return ::mkdir(path, 0755) == 0 || errno == EEXIST; }

bool CreateFolders(const char* path) {
    if (!path || !*path) return false;
    std::string p(path);
    // Cuts the path at each slash in turn: "/a/b/c" makes "/a", then "/a/b", and the last call
    // makes the whole. Starting at 1 skips the root's slash.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        p[i] = '\0';
        if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
        p[i] = '/';
    }
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st;
    // EEXIST also arises when a file has the name, so the final check makes sure that a folder is
    // there.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetFreeSpace(const char* path, uint64_t* bytes) {
    if (!path || !*path || !bytes) return false;
    struct statvfs st;
    if (::statvfs(path, &st) != 0) return false;
    // f_bavail, not f_bfree: the blocks kept for the superuser are not ours to fill.
    *bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize ? st.f_frsize : st.f_bsize);
    return true;
}

// False means the folder could not be opened; an empty folder gives true without a visit. The
// order is whatever the file system returns.
bool ListFolder(const char* path, FolderVisitor visit, void* user) {
    DIR* d = ::opendir(path && *path ? path : ".");
    if (!d) return false;
    const int dfd = ::dirfd(d);
    while (struct dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        FolderEntry entry{name, e->d_type == DT_DIR, name[0] == '.', e->d_type == DT_LNK,
                          e->d_type == DT_REG};
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // Follow links and ask when the file system does not say.
            struct stat st;
            if (e->d_type == DT_UNKNOWN) {
                if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
                entry.isLink = S_ISLNK(st.st_mode);
            }
            // This call follows links, so a link to a folder is reported as both link and folder.
            // If the target is missing, neither the folder nor the file mark is set.
            if (::fstatat(dfd, name, &st, 0) == 0) {
                entry.isDirectory = S_ISDIR(st.st_mode);
                entry.isFile = S_ISREG(st.st_mode);
            }
        }
        // The name points into the directory stream's storage and may be overwritten by the next
        // readdir, so a visitor that keeps it must copy it.
        visit(entry, user);
    }
    ::closedir(d);
    return true;
}

// PATH_MAX counts the terminating zero, which is taken off here.
size_t MaxPathLength() { return PATH_MAX - 1; }

std::string GetTempFolder() {
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') {
        std::string s(t);
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    return "/tmp";
}

std::string GetUserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string GetUserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string GetUserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }
std::string GetHomeFolder() { return HomeFolder(); }

std::string GetUserDocumentsFolder() {
    const std::string home = HomeFolder();
    std::string folder;
    if (FILE* f = std::fopen((GetUserConfigFolder() + "/user-dirs.dirs").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            const char* p = line;
            while (*p == ' ' || *p == '\t')
                ++p;
            if (std::strncmp(p, "XDG_DOCUMENTS_DIR=", 18) != 0) continue;
            p += 18;
            std::string value(p);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
                value.pop_back();
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // "$HOME/Papers" becomes the home folder plus "/Papers"; the check on the sixth
            // character leaves a name such as "$HOMEX" alone.
            if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
                value = home + value.substr(5);
            // No break here: if the file has several such lines, the last one counts.
            folder = value;
        }
        std::fclose(f);
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The file's "$HOME/" alone would name the home folder: the desktop then has no documents folder.
    if (folder.empty() || folder[0] != '/' || folder == home) folder = home + "/Documents";
    return folder;
}

std::string GetCurrentFolder() {
    char buf[PATH_MAX];
    // An empty string stands for failure, such as a current folder that has been deleted.
    return ::getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

std::string GetExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    // readlink writes no terminating zero, so the length has to come from its result.
    return std::string(buf, size_t(n));
}

}  // namespace os

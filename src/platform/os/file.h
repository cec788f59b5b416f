// Files and folders named by Windows path text, carried out through the drive
// map. The file class keeps the framework's cause codes and throws
// FileException for errors, as the system expects.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/unique_fd.h"

namespace plat {

// Cause codes of a file error.
enum FileCause : int {
    causeNone = 0,
    causeGeneric = 1,
    causeFileNotFound = 2,
    causeBadPath = 3,
    causeTooManyOpenFiles = 4,
    causeAccessDenied = 5,
    causeInvalidFile = 6,
    causeRemoveCurrentDir = 7,
    causeDirectoryFull = 8,
    causeBadSeek = 9,
    causeHardIO = 10,
    causeSharingViolation = 11,
    causeLockViolation = 12,
    causeDiskFull = 13,
    causeEndOfFile = 14,
};

// The cause code of an errno value.
int CauseFromErrno(int err);

// The osError of a FileException for an item that is no plain file (a
// pipe, a device, a socket): it is not opened for its bytes and is left out.
inline constexpr int kNotAPlainFile = -2;
// The osError of a FileException for a file that changed while it was
// read (its size or times moved, or the reading found more or fewer bytes
// than its size): what was read of it may be a version that never existed,
// and nothing made of it is kept.
inline constexpr int kChangedWhileRead = -3;
// The osError of a FileException for a file whose modification time the
// file system does not keep: it shows another time than the one given.
inline constexpr int kTimesNotKept = -4;

class FileException : public std::exception {
public:
    FileException() = default;
    FileException(int cause, int osError, std::string fileName);

    int cause = causeNone;
    int osError = 0;        // the errno value, 0 when none
    std::string fileName;   // Windows text as given to the call

    // The system's description of the error (strerror of osError, or a text
    // for the cause when there is no errno).
    std::string Description() const;
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

class File {
public:
    // Open flags, combinable as the framework's are.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,      // create; empties an existing file unless modeNoTruncate
        modeNoTruncate = 0x2000,
        typeText = 0x4000,        // accepted; files are always binary here
        typeBinary = 0x8000,
        ownerOnly = 0x10000,      // a created file gets permissions for its owner only
        // A work file of the run (a listing, a checkpoint, a script, a
        // transcript, a saved batch file), made anew: the old file of that
        // name is removed first when it is this user's own (never another
        // user's), then the file is created where nothing stands, never
        // through a link, for its owner only. The layer remembers which
        // file it made (device and inode) for ownWorkFile.
        createFresh = 0x20000,
        // Opens only a work file that no one else can have put there: a
        // plain file (not a link, a pipe or a device) of this user, and,
        // when this process made one of that path with createFresh (or the
        // interpreter's '>'), that very file. Anything else is refused
        // (causeAccessDenied).
        ownWorkFile = 0x40000,
        // Every write lands at the end of the file, wherever others wrote.
        modeAppend = 0x80000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    File() = default;
    // Opens or throws FileException.
    File(const std::string& path, unsigned flags);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens; on failure fills *error (when given) and returns false.
    bool Open(const std::string& path, unsigned flags, FileException* error = nullptr);

    // Reads up to count bytes; returns the number read (0 at the end).
    std::size_t Read(void* buffer, std::size_t count);
    // Reads count bytes, fewer only at the end of the file; the number read.
    std::size_t ReadFull(void* buffer, std::size_t count);
    // Writes all count bytes or throws (causeDiskFull when the disk is full).
    void Write(const void* buffer, std::size_t count);
    std::int64_t Seek(std::int64_t offset, SeekPosition from);
    void SeekToBegin();
    std::int64_t SeekToEnd();
    std::int64_t GetPosition() const;
    std::int64_t GetLength() const;
    void SetLength(std::int64_t length);
    void Flush();
    // Closes; throws when the close reports an error. Close of a closed file does nothing.
    void Close();
    // Closes and ignores any error.
    void Abort();

    bool IsOpen() const { return fd_.Valid(); }
    const std::string& GetFilePath() const { return path_; }
    // What the open file is and how it stands (see FileIdentity); false
    // when it cannot be asked.
    bool GetIdentity(struct FileIdentity& out) const;
    // The same as the open found it, before anything was read or written
    // (read at the moment the open began); false when not open.
    bool GetIdentityAsOpened(struct FileIdentity& out) const;
    // Whether the file held still while bytesRead bytes were read from its
    // start: it is still the file as the open found it (FileIdentity::SameAs)
    // and those bytes are the whole of it. Otherwise false, with *error (when
    // given) the kChangedWhileRead error of this file.
    bool HeldStillSinceOpened(std::int64_t bytesRead, FileException* error = nullptr) const;

private:
    struct Opened {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, mtimeNs = 0, ctimeNs = 0, atNs = 0;
    };
    Opened opened_;
    UniqueFd fd_;
    std::string path_;
    std::string linuxPath_;  // where the drive map put path_
};

// Which file an open file is and how it stands: two identities that are
// equal name the same file with nothing written to it or changed about it
// in between. readAtNs is a moment taken before the status was read;
// settled says that a change after that moment cannot leave the identity
// as it is: the file lies on a file system whose times move on every write
// to a part of a second (not FAT or exFAT, also through FUSE, and not a
// file whose change time is a whole second), and its last change lay
// further back from that moment than the coarsest clock a file system
// keeps times with (2 s) and than the system's write-back window (a write
// through a shared mapping to a page still dirty moves no time).
//
// timeGiven: the file was written by this process, which then gave it its
// modification time (a time that lay further back than that clock step)
// and put it in place; the status was read after that. Its change time is
// that of this process's own last steps and does not count against its
// settling, nor does the write-back window (no mapping of it was written
// before this process made it): any write after them gives the file a
// modification time of the moment of the write, and so moves its identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::int64_t readAtNs = 0;
    bool timeGiven = false;
    bool settled = false;
    bool SameAs(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs &&
               ctimeNs == o.ctimeNs;
    }
};

// The one rule of "this file is still the one that was read", for every
// shortcut that leaves out a reading: the file now is the file as it was
// read, with nothing written to it or changed about it since, and it had
// settled when it was read. (Every status of a file is taken through
// GetIdentity, GetFileIdentity or GetIdentityAsOpened, which know when.)
bool StillTheFileRead(const FileIdentity& read, const FileIdentity& now);

// The identity of the plain file at a path (never followed through a
// link), read now; false for anything else or when it cannot be asked.
bool GetFileIdentity(const std::string& path, FileIdentity& out);

// What the system asks of an item on disk.
struct FileStatus {
    bool exists = false;
    bool isFolder = false;
    bool isSymlink = false;
    bool readOnly = false;      // the owner has no write permission
    std::int64_t size = 0;
    std::int64_t mtime = 0;     // seconds since 1970
    unsigned mode = 0;          // permission bits
    std::uint64_t device = 0;   // with inode: which item it is, to know it again
    std::uint64_t inode = 0;
};

// Status of an item; a symbolic link is reported as such and not followed.
// An item that lies behind a link below a guarded folder is reported as a
// link (it cannot be reached without following one).
FileStatus GetFileStatus(const std::string& path);
// The same for a location as it is named: a link in its last part that
// leads to a folder is that folder (a link below a guarded folder stays a
// link).
FileStatus GetLocationStatus(const std::string& path);

// Copies a file, replacing the target unless failIfExists. The copy keeps the
// source's modification time (a file system that does not keep it, or
// cannot hold that time, fails the copy, kTimesNotKept) and permission
// bits (from a file system that keeps none, those of a new file: see
// NewFileModeCount). A symbolic link at either
// end is refused: nothing is written through a link. The source must hold
// still from the start of its reading to the end: a source whose size or
// times moved meanwhile, or that gave more or fewer bytes than its size,
// fails the copy (kChangedWhileRead). On failure returns false, leaves no
// target behind, and fills *error when given. On success *sourceRead (when
// given) is the source's identity as it held still from the start of the
// reading to its end.
bool CopyFileKeepTimes(const std::string& source, const std::string& target,
                       bool failIfExists, FileException* error = nullptr,
                       FileIdentity* sourceRead = nullptr);

// A limit on the size of the files this process writes (ulimit -f) makes a
// write that would pass it fail with EFBIG, a failure of that one file
// with its cause, instead of sending the signal that would end the
// process. Called first thing by every executable; programs it starts
// inherit it.
void IgnoreFileSizeLimitSignal();

// How many times a copy of this process (CopyFileKeepTimes, and the
// interpreter's copying moves) met a file system that cannot hold Unix
// modes (FAT, exFAT, FUSE file systems of that kind): the copy is made
// with its bytes and times, without the mode. Grows only; any thread.
std::uint64_t ModeRefusalCount();
// How many times a copy of this process (CopyFileKeepTimes, and the
// interpreter's copying moves) read a file from a file system that keeps
// no Unix modes (FAT, exFAT, NTFS through FUSE: the modes it shows say
// nothing of the file), and so gave the new file the modes that a new file
// gets under the umask, never more than the source showed. Grows only; any
// thread.
std::uint64_t NewFileModeCount();

// The folder-creation call: creates one folder (not its parents). False when
// it exists already or cannot be made; *error tells which.
bool CreateFolder(const std::string& path, FileException* error = nullptr,
                  bool ownerOnly = false);
bool RemoveFolder(const std::string& path, FileException* error = nullptr);
bool DeleteFileAt(const std::string& path, FileException* error = nullptr);
// Renames a file or folder (same file system); replaces a target file. A
// file keeps its modification time (some file systems give a renamed file
// the time of the rename: it is given its own again); when it cannot, the
// rename is done but false is returned with the kTimesNotKept error.
// placedWithTimeGiven (when given) is for a file that this process wrote
// and then gave its modification time, as CopyFileKeepTimes does: it is
// filled with the file's identity as the rename put it in place, marked
// timeGiven (see FileIdentity), from the status that the rename reads of
// it in any case. A file that had to be given its time once more is left
// unsettled (readAtNs 0), and one whose status could not be read is left
// as FileIdentity() is.
bool RenameItem(const std::string& from, const std::string& to, FileException* error = nullptr,
                FileIdentity* placedWithTimeGiven = nullptr);
// Puts a work file made with createFresh (or the interpreter's '>') in the
// place of another work file of the same folder, as if it had been made
// there: this user's old file of that name goes first, a folder, a link or
// another user's file standing there refuses it (false, both left as they
// are), and what ownWorkFile knows of the new file goes with it.
bool PutWorkFileInPlace(const std::string& from, const std::string& to);
// Sets the modification time of an item.
bool SetModificationTime(const std::string& path, std::int64_t mtime);

// The folders that the system synchronises and keeps its own files in.
// While an object lives, every item below one of its folders (Windows text)
// is reached from that folder one part at a time without following any
// symbolic link, by every call of this layer (the file class, the calls
// below, and the interpreter's commands): a link anywhere below such a
// folder ends the call with a refusal (causeAccessDenied, ELOOP) instead of
// being followed, and the item itself is never followed either. The folder
// itself is reached as it is named, links in its own path included: it is
// the user's choice. Elsewhere links are followed as usual (nothing is ever
// written through a link at the end of a path). Objects nest; the folders
// of an object are dropped when it ends (end them in reverse order).
class GuardedFolders {
public:
    explicit GuardedFolders(const std::vector<std::string>& windowsFolders);
    ~GuardedFolders();
    GuardedFolders(const GuardedFolders&) = delete;
    GuardedFolders& operator=(const GuardedFolders&) = delete;

private:
    std::vector<std::string> previous_;
};

// While one item is handled (a file put in place: its old version looked
// at, the new one copied beside it and renamed into its place), or the
// items of one folder, the folders they lie in are reached once, below
// guarded folders: the handle of the
// first call serves the later calls of this thread for the same folder, so
// all of them act in the very folder the first one reached. Each call
// outside such an object reaches its folder as it is at that moment.
// Objects nest; a folder removed or moved through this layer meanwhile
// makes the next call reach its folder anew.
class HeldFolders {
public:
    HeldFolders();
    ~HeldFolders();
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
};

// Lets go of the folders this thread holds (HeldFolders): the next call
// reaches its folder as it is then. For a wait on the user, who may change
// the folders meanwhile (a box, a timed wait).
void ReleaseHeldFolders();

// The lock of a folder that one run at a time works in (the log folder with
// its work files): an advisory lock on a file of the system's own there,
// released when the object ends or the process ends in any way (the kernel
// drops it, also after kill -9). The lock file itself stays; it is never
// written, and opened without following a link.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of the file `name` in the folder (Windows text).
    // 1 taken (or held already by this object), 0 another run holds it,
    // -1 the lock file could not be made or opened (*error tells why).
    int Take(const std::string& windowsFolder, const std::string& name, FileException* error = nullptr);
    void Release();
    bool Held() const { return fd_.Valid(); }

private:
    UniqueFd fd_;
};

// An item of another user in a folder (links not followed): the first one
// directly in the folder whose name begins with one of the prefixes and
// whose owner is not this process's user. For a folder shared with other
// users, whose files can stand in the way of this user's.
struct OtherUsersItem {
    std::string name;           // empty: there is none
    std::string user;           // the owner's user name, or "UID n"
    bool kept = false;  // the folder is sticky and not this user's: its items stay their owners'
};
OtherUsersItem FindOtherUsersItem(const std::string& windowsFolder, const std::vector<std::string>& prefixes);

// The reserved name of a file or folder that is being written and is not
// yet in its place (a copy that becomes the COPY file, a folder copied
// across file systems): the prefix and ten letters or digits. What a killed
// run left behind in that form is known for what it is.
inline constexpr const char* kTemporaryNamePrefix = ".tarvenholm-part-";
inline constexpr std::size_t kTemporaryNameRandomLength = 10;
// True for a name in the reserved temporary form.
bool IsTemporaryName(std::string_view name);
// A path beside the given one (same folder, '\' or '/' separators as
// given) with a fresh name in the reserved form.
std::string TemporaryPathBeside(const std::string& path);

// Free and total bytes of a drive, from statvfs on the drive's folder.
// False when the letter is not mapped or the query fails.
bool GetDriveBytes(char letter, std::uint64_t& freeBytes, std::uint64_t& totalBytes);

// Free and total bytes of the file system that holds a path (Windows text;
// a path without a drive is on the current folder's drive): statvfs on the
// nearest folder at or above the path that exists, so that a folder still
// to be made counts on the file system it will be made on. A disk mounted
// below a drive's folder is its own file system. fileSystem (when given)
// tells one file system from another. False when the drive is not mapped
// or no folder can be asked. Bytes overridden for the drive or a folder
// (tests) answer first.
bool GetPathBytes(const std::string& path, std::uint64_t& freeBytes, std::uint64_t& totalBytes,
                  std::uint64_t* fileSystem = nullptr);

namespace testing {
// From now on, writes below the given Windows folder fail with
// causeDiskFull once bytesLeft more bytes have been written there (file class
// writes and file copies alike). An empty folder ends the simulation.
void SimulateDiskFull(const std::string& windowsFolder, std::int64_t bytesLeft);
// Reports the given free and total bytes for a drive letter; total 0 with
// free 0 and a letter of 0 ends every such override.
void OverrideDriveBytes(char letter, std::uint64_t freeBytes, std::uint64_t totalBytes);
// Makes a folder (Windows text) and everything below it a file system of
// its own with the given free and total bytes, as a disk mounted there
// would be; an empty folder ends every such override.
void OverrideFolderBytes(const std::string& windowsFolder, std::uint64_t freeBytes, std::uint64_t totalBytes);
// For tests whose files lie on file systems that keep times to the
// nanosecond: a file counts as settled (FileIdentity) as soon as the
// coarse clock has moved on from its last change, not 2 s later. false
// restores the rule for every file system.
void AssumeFineFileClocks(bool fine);
// For tests whose files no program writes through a shared mapping: a file
// counts as settled without waiting out the system's write-back window
// (see FileIdentity). false restores the rule.
void AssumeNoWriteBackWindow(bool none);
// Runs the hook (on the reading thread) each time this layer has read a
// piece of a file: after every piece that CopyFileKeepTimes moves (at most
// pieceBytes at a time while a hook is set) and after every read of the
// file class that gave bytes; the path is the file's Windows text as given.
// So a test changes a file at a known point of its reading. An empty hook
// ends it.
void SetReadPieceHook(std::function<void(const std::string& path)> hook, std::size_t pieceBytes = 1 << 20);
}  // namespace testing

}  // namespace plat

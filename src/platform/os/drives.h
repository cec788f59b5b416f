// The drive map: how the Windows path text that the system works with is
// carried out on a Linux file system.
//
// A drive letter stands for a Linux folder. The map comes from the
// environment variable TARVENHOLM_DRIVES ("C=/home/ann;D=/media/usb"); when
// it is unset or empty, C is the user's home folder and Z is "/". A letter
// without a mapping is a drive that does not exist.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct DriveEntry {
    char letter;         // upper case 'A'..'Z'
    std::string folder;  // absolute Linux folder, no trailing '/' (except "/")
};

// The current map, read from the environment at first use.
const std::vector<DriveEntry>& DriveMap();

// Replaces the map by the text of a TARVENHOLM_DRIVES value. Returns false,
// and leaves the map as it was, when an entry is malformed (not LETTER=FOLDER,
// a folder that is not absolute, a letter given twice).
bool SetDriveMap(std::string_view spec);

// Forgets the map; the next use reads the environment again.
void ResetDriveMap();

// The Linux folder of a drive letter (either case), or nothing.
std::optional<std::string> DriveFolder(char letter);

// Windows text to Linux path. "C:\a\b" gives the folder of C followed by
// "/a/b"; "C:" and "C:\" give the folder itself. Both '\' and '/' separate.
// "." steps are dropped and ".." steps are resolved lexically, never above
// the drive's root. A path without a drive ("a\b", "\a") is taken relative to
// the current folder. Nothing for a drive that is not mapped, a UNC path, the
// "~:" pseudo-drive, or a letter with anything but ':' after it.
std::optional<std::string> ToLinuxPath(std::string_view windowsPath);

// Linux path to Windows text: the drive whose folder is the longest prefix
// (on a folder boundary) gives the letter. A relative path is taken relative
// to the current folder. Nothing when no drive covers the path or when a
// part of it is a name that Windows text cannot carry.
std::optional<std::string> ToWindowsPath(std::string_view linuxPath);

// A value that the user typed into a location or path field: when it begins
// with '/', it is a Linux path and is converted by ToWindowsPath (a '*' or
// '?' in its last part stays as the wildcard it is); when it cannot be
// converted, or does not begin with '/', it is returned unchanged.
std::string ConvertTypedPath(std::string_view typed);

// The process's current folder as Windows text (empty when no drive covers it).
std::string CurrentFolder();

// False for a Linux file name that Windows text cannot carry: one holding
// '\\', ':', '*', '?', '"', '<', '>', '|' or a byte below 0x20 or 0x7F.
// Bytes from 0x80 up are carried unchanged (UTF-8 names).
bool IsCarriableName(std::string_view name);

// Notices: a name left out of a listing (not carriable, or a symbolic link)
// and similar events that the platform cannot report itself. Until the
// system installs a hook, notices go to standard error.
using NoticeHook = std::function<void(const std::string& text)>;
void SetNoticeHook(NoticeHook hook);
void PostNotice(const std::string& text);
// A tap on the notices that the calling thread posts (besides the hook):
// the console shows the user what the user's own command brought about.
// Returns the tap it replaces; an empty one removes it.
NoticeHook SetThreadNoticeTap(NoticeHook tap);

}  // namespace plat

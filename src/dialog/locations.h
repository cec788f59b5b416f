// How a location text is classified, and the check of paths that the drive
// map cannot place.
#pragma once

#include <string>

// LocationKind of a location: 1 when it holds (in exact case, anywhere) one
// of "http://", "http:\\", "http:\/", "http:/\", else 2 for the same
// spellings of "ftp", else 0. Blanks at either end are ignored.
int ClassifyLocation(std::string location);

// A path of a location or path field that the drive map could not turn into
// Windows text stays a Linux path (it begins with '/'): it lies on no drive.
// Such a path is refused with a box that names the field: true. False for
// any other path (nothing shown).
[[nodiscard]] bool RefuseOffDrivePath(const std::string& path, const char* field);

// A disk path that names no drive ("src", ".\src", "\src") lies on the
// drive of the current folder; while the current folder is on no drive of
// the map, it lies on none either and is refused with the same box: true.
[[nodiscard]] bool RefuseDrivelessPath(int kind, const std::string& path, const char* field);

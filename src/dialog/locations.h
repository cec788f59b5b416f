// How a location text is classified: hard disk, HTTP or FTP.
#pragma once

#include <string>

// LocationKind of a location: 1 when it holds (in exact case, anywhere) one
// of "http://", "http:\\", "http:\/", "http:/\", else 2 for the same
// spellings of "ftp", else 0. Blanks at either end are ignored.
int ClassifyLocation(std::string location);

#include "dialog/locations.h"

#include "core/settings.h"

int ClassifyLocation(std::string location) {
    const std::size_t first = location.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return LOCATION_DISK;
    location = location.substr(first, location.find_last_not_of(" \t\r\n") - first + 1);
    for (const char* prefix : {"http://", "http:\\\\", "http:\\/", "http:/\\"})
        if (location.find(prefix) != std::string::npos) return LOCATION_HTTP;
    for (const char* prefix : {"ftp://", "ftp:\\\\", "ftp:\\/", "ftp:/\\"})
        if (location.find(prefix) != std::string::npos) return LOCATION_FTP;
    return LOCATION_DISK;
}

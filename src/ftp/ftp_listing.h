// The conversion of an FTP client's listing transcript into the dir-format
// listing that the engine reads.
#pragma once

#include <string>

struct RunSettings;

// side: 1 for the SourceSide listing, 0 for the TargetSide (it changes
// nothing in the conversion). 0 success, -1 failure, -7 a stop request or
// an empty transcript, or the failure code of the date parser.
int ConvertFtpListing(RunSettings* settings, int side, const std::string& remoteBase,
                      const std::string& transcriptFile, const std::string& listFile);

// The conversion of an FTP client's listing transcript into the dir-format
// listing that the engine reads.
#pragma once

#include <array>
#include <string>

#include "core/results.h"

struct RunSettings;

// side: 1 for the SourceSide listing, 0 for the TargetSide (it changes
// nothing in the conversion). RESULT_OK, RESULT_FAILED, RESULT_STOPPED (a
// stop request or an empty transcript), or the failure code of the date
// parser.
[[nodiscard]] int ConvertFtpListing(RunSettings* settings, int side, const std::string& remoteBase,
                                    const std::string& transcriptFile, const std::string& listFile);

// Cuts a listing line before its size text: head is the line up to the
// tail, tail the rest, where the month name stands at tail position 9
// (variants 1, 3 and 5) or 10 (variants 2, 4 and 6); variants 1 and 2 carry a year,
// 3 and 4 a time. month is 1 to 12, month2 the same as two digits.
// RESULT_OK, RESULT_FAILED, or RESULT_STOPPED on a stop request.
[[nodiscard]] int ParseFtpListingDate(RunSettings* settings, const std::string& line, std::string& head, std::string& tail,
                                      int& variant, int& month, std::string& month2);

// The field kinds of a tail.
enum FtpDateField : int {
    FTP_FIELD_MONTH = 1,
    FTP_FIELD_DAY = 2,
    FTP_FIELD_YEAR = 3,
    FTP_FIELD_HOUR = 4,
    FTP_FIELD_COLON = 5,
    FTP_FIELD_MINUTE = 6,
    FTP_FIELD_SIZE = 7,
    FTP_FIELD_NAME = 8,
};

// Copies one field of a tail into dest: RESULT_OK, or RESULT_FAILED when the
// kind is outside 1 to 8 or the variant has no such field.
int ExtractFtpDateField(std::string& dest, const std::string& tail, int variant, int kind);
bool IsFtpDateFieldKind(int kind);

// "Jan" to "Dec".
extern const std::array<const char*, 12> FtpMonthNames;

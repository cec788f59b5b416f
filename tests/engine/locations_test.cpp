// Parsing a location into host, location and FTP path.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"

namespace {

TEST(Locations, AreParsedByTheirKind) {
    struct {
        const char* given;
        int kind;
        const char* host;
        const char* location;
        const char* ftpPath;
    } const cases[] = {
        {"ftp://example.org", LOCATION_FTP, "example.org", ".\\", "./"},
        {"ftp://example.org/web/site", LOCATION_FTP, "example.org", "\\web\\site", "./web/site"},
        {"ftp:\\\\example.org\\web", LOCATION_FTP, "example.org", "\\web", "./web"},
        {"ftp://example.org:2121/web/", LOCATION_FTP, "example.org:2121", "\\web\\", "./web/"},
        {"ftp://192.0.2.7/x", LOCATION_FTP, "192.0.2.7", "\\x", "./x"},
        {"ftp://[2001:db8::1]:21/x", LOCATION_FTP, "[2001:db8::1]:21", "\\x", "./x"},
        {"http://example.org/x", LOCATION_HTTP, "example.org", "\\x", "./x"},
        {"D:/data/x", LOCATION_DISK, "D", "D:\\data\\x", "./data/x"},
        {"C:\\Data", LOCATION_DISK, "C", "C:\\Data", "./Data"},
        {"relative\\x", LOCATION_DISK, "", "relative\\x", "./relative/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        PassSide side;
        side.location = c.given;
        side.kind = c.kind;
        std::string refusal;
        ASSERT_EQ(ParseSideLocation(side, "ORIGINAL", refusal), 0) << refusal;
        EXPECT_EQ(side.host, c.host);
        EXPECT_EQ(side.location, c.location);
        EXPECT_EQ(side.ftpPath, c.ftpPath);
    }
}

TEST(Locations, FtpLocationsThatAreNoPlainHostAreRefused) {
    struct {
        const char* given;
        const char* refusal;
    } const cases[] = {
        {"ftp://ann:s3cret@example.org/web", "COPY LOCATION CANNOT CONTAIN A USER NAME OR PASSWORD"},
        {"ftp://s3cret@example.org", "COPY LOCATION CANNOT CONTAIN A USER NAME OR PASSWORD"},
        {"ftp://exa mple.org/web", "COPY HOST exa mple.org IS NOT A HOST NAME OR ADDRESS"},
        {"ftp://example.org>C:\\x/web", "IS NOT A HOST NAME OR ADDRESS"},
        {"ftp://example.org&calc/web", "IS NOT A HOST NAME OR ADDRESS"},
        {"ftp://example.org:99999/web", "IS NOT A HOST NAME OR ADDRESS"},
        {"ftp://example.org:/web", "IS NOT A HOST NAME OR ADDRESS"},
        {"ftp:///web", "IS NOT A HOST NAME OR ADDRESS"},
        {"xftp://example.org/web", "COPY LOCATION MUST BEGIN WITH ftp://"},
        {"FTP://example.org/web", "COPY LOCATION MUST BEGIN WITH ftp://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        PassSide side;
        side.location = c.given;
        side.kind = LOCATION_FTP;
        std::string refusal;
        ASSERT_EQ(ParseSideLocation(side, "COPY", refusal), -1);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("s3cret"), std::string::npos);
        EXPECT_EQ(refusal.find("ann"), std::string::npos);
        EXPECT_TRUE(side.host.empty());
    }
}

}  // namespace

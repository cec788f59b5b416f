// The connection test: one ping of a plain host, judged by its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell_ops.h"
#include "ftp/connection_test.h"

namespace {

// Replaces the shell runner with a recorder: each command line is kept and exitCode is returned in
// place of a real run.
class PingHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetShellCommandRunner([this](const std::string& line) {
            lines.push_back(line);
            return exitCode;
        });
    }
    // Restores the default runner so later tests do not use this fixture's lambda.
    void TearDown() override { SetShellCommandRunner(nullptr); }

    std::vector<std::string> lines;
    int exitCode = 0;
};

// Exit status 0 answers 1 and any other status answers 0; a port and IPv6 brackets are stripped
// from the pinged host, and an empty host still runs ping.
TEST_F(PingHostTest, PingsTheHostNameAndAnswersByTheExitStatus) {
    struct {
        const char* host;
        const char* line;
    } const cases[] = {
        {"example.org", "ping -w 1000 example.org"},
        {"example.org:2121", "ping -w 1000 example.org"},
        {"192.0.2.7", "ping -w 1000 192.0.2.7"},
        {"[2001:db8::1]:21", "ping -w 1000 2001:db8::1"},
        {"", "ping -w 1000 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        lines.clear();
        exitCode = 0;
        EXPECT_EQ(PingHost(c.host), 1);
        exitCode = 1;
        EXPECT_EQ(PingHost(c.host), 0);
        EXPECT_EQ(lines, (std::vector<std::string>{c.line, c.line}));
    }
}

// Anything that fails IsValidFtpHost answers 0 and reaches no shell at all.
TEST_F(PingHostTest, AHostThatIsNoPlainHostRunsNothing) {
    for (const char* host : {"example.org & del x", "a b", "example.org > \"C:\\x\"", "ann@example.org",
                             "example.org|x", "-n 9 example.org", "example..org", "example.org:0", "[zz::1]"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(IsValidFtpHost(host));
        EXPECT_EQ(PingHost(host), 0);
    }
    EXPECT_TRUE(lines.empty());
}

}  // namespace

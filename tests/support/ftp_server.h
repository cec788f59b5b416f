// Real FTP servers for the tests, each on 127.0.0.1 with a temporary root
// folder, one user and a free port, started by the constructor and stopped
// by the destructor: FtpServer is pyftpdlib, taught the habits of stock
// daemons and bad sites by flags; StockFtpServer is Debian's vsftpd itself.
#pragma once

#include <string>
#include <vector>

namespace thtest {

class FtpServer {
public:
    struct Options {
        std::string user = "tester";
        std::string password = "pa ss;word%1";  // blanks and signs pass through the script
        // After this many bytes every data connection rests once for 300 ms,
        // so that a transfer can be watched while it runs; 0: never.
        long holdAfter = 0;
        bool mlsd = true;                       // false: the server knows neither MLSD nor MLST
        // Behaviours of a stock daemon or a bad site, comma-separated (see
        // ftp_server.py): "hide-dots", "no-mfmt", "no-mdtm", "site-utime",
        // "refuse-rename", "drop-rename", "drop-put=N", "full-disk", "endless-list",
        // "trickle", "drip", "unreadable=NAME", "locked=NAME",
        // "unreadable-self=NAME", "refused=NAME", "named-refusals",
        // "hold-until-released" (a download rests until ReleaseHeld()).
        std::string flags;
    };
    FtpServer();
    explicit FtpServer(const Options& options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:PORT", as an FTP location names the site.
    std::string Site() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }
    // The Linux folder that the user logs in to, and a path below it ('/').
    const std::string& Root() const { return root_; }
    std::string OnRoot(const std::string& rel) const;
    // Ends the rest of a held download (flag "hold-until-released").
    void ReleaseHeld() const;
    // How often a client has logged in.
    int Logins() const;

private:
    Options options_;
    std::string top_, root_;
    int pid_ = -1;
    int port_ = 0;
};

// A stock daemon, as Debian builds it, in an instance of the test's own:
// vsftpd (its config written by the test), pure-ftpd (its options on its
// command line) or proftpd (from proftpd-core, its config written by the
// test: no /etc config, no PAM), each unpacked from its package by
// scripts/install-deps --tests (no FTP service is installed), each
// listening on 127.0.0.1 alone with passive ports on loopback, in the
// foreground; a local user made for it and removed at the end, its root
// folder a temporary folder of that user's (reachable whatever the
// checkout's folder allows). Stopped by its pid.
class StockFtpServer {
public:
    enum class Daemon { Vsftpd, PureFtpd, ProFtpd };
    struct Options {
        Daemon daemon = Daemon::Vsftpd;
        bool mdtmWrite = true;      // vsftpd: false, MDTM cannot set a file's time
        bool useLocaltime = false;  // vsftpd: lists and reads MDTM in its zone, not UTC
        std::string zone;           // TZ of the daemon; empty: the test's own
    };
    // Why the daemon cannot run here (not installed, not root), or empty.
    static std::string Unavailable(Daemon daemon = Daemon::Vsftpd);
    StockFtpServer();
    explicit StockFtpServer(const Options& options);
    ~StockFtpServer();
    StockFtpServer(const StockFtpServer&) = delete;
    StockFtpServer& operator=(const StockFtpServer&) = delete;

    int Port() const { return port_; }
    std::string Site() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The login folder (an absolute path on the site as well).
    const std::string& Root() const { return root_; }
    std::string OnRoot(const std::string& rel) const;
    // Hands everything below the root to the daemon's user (what the test
    // wrote there as root).
    void Hand() const;
    // Mounts a file system of the given size (tmpfs, "64k") at a folder
    // below the root, the daemon's user's: a small disk that fills up.
    // False when it cannot be mounted here. Unmounted when the daemon stops.
    bool MountSmallDisk(const std::string& rel, const std::string& size);
    // The daemon killed, with every session (a site that restarts: no
    // word is said on their connections), and started again on the same
    // port; false when it could not listen there again.
    void Down();
    bool Up();
    // What the daemon wrote to its output, for a failure's message.
    std::string DaemonLog() const;

private:
    void EndSessions() const;
    void Stop();
    bool Start(int port);
    void EndDaemon();

    std::vector<std::string> mounts_;

    Options options_;
    std::string top_, root_, user_, password_;
    int pid_ = -1;
    int port_ = 0;
    bool userMade_ = false;
};

}  // namespace thtest

"""An FTP ORIGINAL on the suite's own hostile server: listings naming ../x,
a/b, names broken by CR LF, a file named "File not found", entries in a
layout no conversion can read, a listing that fails, a transfer cut off in
the middle. Nothing is written outside the COPY, nothing is pruned because a
listing could not be read, and the COPY file of a broken transfer stays as
it was."""

import hashlib
import os

from faultlib import diff, files_of, log_reports, snapshot, write_tree
from hostile_ftp import HostileFtp, Scenario

USER, PASSWORD = "faults-user", "faults-pass-4d1e"


def ftp_sync(area, server, folder, **kw):
    return area.sync(original=f"ftp://127.0.0.1:{server.port}/{folder}",
                     extra=["/username_org=", USER, "/password_org=", PASSWORD], **kw)


def hostile_listing(suite):
    """../x, a/b, . and .., names cut by CR LF and a lone CR, a file named
    after the client's own error text."""
    cid = "ftp.hostile-listing"
    s = Scenario(USER, PASSWORD)
    s.add_folder("/site")
    s.add_file("/site/a.txt", b"plain file\n")
    s.add_file("/site/File not found", b"a file with a hostile name\n")
    s.files["/x"] = b"outside the site folder\n"
    s.files["/site/a/b"] = b"a name with a slash\n"
    for name in (b"../x", b"a/b", b"..", b".", b"../../etc/passwd-faults"):
        s.line("/site", b"-rw-r--r--   1 ftp      ftp              24 Jan 01  2024 " + name)
    s.line("/site", b"-rw-r--r--   1 ftp      ftp               5 Jan 01  2024 evil\r\n"
                    b"-rw-r--r--   1 ftp      ftp               5 Jan 01  2024 ../crlf-escape")
    s.line("/site", b"-rw-r--r--   1 ftp      ftp               5 Jan 01  2024 lone\rcr")
    area = suite.area("ftp-listing")
    write_tree(area.on_c("copy"), {"keep.txt": "the COPY's own\n"})
    outside_before = snapshot(area.root, skip=("c/copy", "c/Logs"))
    server = HostileFtp(s).start()
    try:
        suite.fault()
        run = ftp_sync(area, server, "site", actions=("/add", "/update"))
    finally:
        server.stop()
    suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
    outside_after = snapshot(area.root, skip=("c/copy", "c/Logs"))
    suite.check(f"{cid}:nothing-written-outside", outside_after == outside_before, diff(outside_before, outside_after))
    now = files_of(snapshot(area.on_c("copy")))
    suite.check(f"{cid}:ordinary-files-synchronised", "a.txt" in now and "File not found" in now,
                "COPY holds: " + ", ".join(sorted(now)))
    strays = [k for k in now if k not in ("a.txt", "File not found", "keep.txt")]
    suite.check(f"{cid}:no-item-from-a-refused-name", not strays, ", ".join(strays))
    silent = [n for n in ("../x", "a/b") if not log_reports(run.log, n) and not log_reports(run.log, n.replace("/", "\\"))]
    suite.check(f"{cid}:refused-names-reported", not silent, "not reported: " + ", ".join(silent))
    area.remove()


def unreadable_listing(suite):
    """Entries the conversion cannot read, and a listing that fails: the
    COPY's items that those entries would have matched are never pruned."""
    for what in ("unreadable-layout", "listing-fails"):
        cid = f"ftp.{what}"
        s = Scenario(USER, PASSWORD)
        s.add_folder("/site")
        s.add_file("/site/a.txt", b"same\n")
        if what == "unreadable-layout":
            for raw in (b"total 3", b"this is not a listing line",
                        b"-rw-r--r--   1 ftp      ftp      notanumber Jan 01  2024 z.txt",
                        b"01-02-24  10:00AM       <DIR>          win",
                        b"-rw-r--r-- 1 ftp ftp 5 Smarch 41 2024 odd-date.txt"):
                s.line("/site", raw)
        else:
            s.folders["/site"] = None
        area = suite.area("ftp-" + what)
        write_tree(area.on_c("copy"), {"a.txt": "same\n", "z.txt": "z\n", "win/w.txt": "w\n",
                                       "odd-date.txt": "odd\n"})
        before = snapshot(area.on_c("copy"))
        server = HostileFtp(s).start()
        try:
            suite.fault()
            run = ftp_sync(area, server, "site")
        finally:
            server.stop()
        suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
        now = snapshot(area.on_c("copy"))
        suite.check(f"{cid}:nothing-pruned", all(k in now for k in before), diff(before, now))
        suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended())
        area.remove()


def broken_transfer(suite):
    """The connection drops half-way through the new version: the COPY
    file stays the old one; a later run with a sound server completes."""
    cid = "ftp.drop-mid-transfer"
    s = Scenario(USER, PASSWORD)
    s.add_folder("/site")
    new = os.urandom(3 << 20)
    s.add_file("/site/upd.bin", new)
    s.drops.add("/site/upd.bin")
    area = suite.area("ftp-drop")
    write_tree(area.on_c("copy"), {"upd.bin": b"the old version\n" * 1000})
    old = files_of(snapshot(area.on_c("copy")))
    server = HostileFtp(s).start()
    try:
        suite.fault()
        run = ftp_sync(area, server, "site", timeout=240)
        suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
        now = snapshot(area.on_c("copy"))
        suite.check(f"{cid}:copy-file-as-it-was", files_of(now) == old, diff({"upd.bin": ("f", old["upd.bin"])}, now))
        suite.check(f"{cid}:reported", log_reports(run.log, "upd.bin"), "no report names upd.bin")
        s.drops.clear()
        again = ftp_sync(area, server, "site", timeout=240)
    finally:
        server.stop()
    got = files_of(snapshot(area.on_c("copy")))
    suite.check(f"{cid}:later-run-completes", again.rc == 0 and got.get("upd.bin") == hashlib.sha256(new).hexdigest(),
                again.ended())
    area.remove()


def run(suite):
    import hostile_ftp
    ok, detail = hostile_ftp.self_check()
    suite.check("ftp.server-self-check", ok, detail)
    if not suite.has("thftp"):
        suite.skip("ftp (hostile server cases)", "build/thftp is missing: the FTP client is not in this build yet")
        return
    hostile_listing(suite)
    unreadable_listing(suite)
    broken_transfer(suite)

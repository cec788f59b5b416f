"""An FTP ORIGINAL on the suite's own hostile server, in both dialects of
its listings (LIST lines, and MLSD facts): listings naming ../x, a/b,
names broken by CR LF, a file named "File not found", entries in a layout
no conversion can read, a listing that fails or breaks off, a transfer cut
off in the middle. Nothing is written outside the COPY, nothing is asked of
the server outside the ORIGINAL's folder, nothing is pruned because a
listing could not be read, and the COPY file of a broken transfer stays as
it was."""

import hashlib
import os
import posixpath

from faultlib import diff, files_of, log_reports, snapshot, write_tree
from hostile_ftp import Entry, HostileFtp, Scenario

USER, PASSWORD = "faults-user", "faults-pass-4d1e"
DIALECTS = (("list", False), ("mlsd", True))
# Commands whose argument is a path on the server.
PATH_VERBS = ("CWD", "LIST", "NLST", "MLSD", "MLST", "RETR", "SIZE", "MDTM", "REST", "STOR", "MKD", "DELE", "RMD")


def ftp_sync(area, server, folder, **kw):
    return area.sync(original=f"ftp://127.0.0.1:{server.port}/{folder}",
                     extra=["/username_org=", USER, "/password_org=", PASSWORD, "/dttmsize"], **kw)


def requests_outside(scenario, root, refused=()):
    """The commands that named a path outside root, or a refused path."""
    bad = []
    for line in scenario.commands:
        verb, _, arg = line.partition(" ")
        if verb.upper() not in PATH_VERBS or not arg.startswith("/"):
            continue
        steps = arg.split("/")
        norm = posixpath.normpath(arg)
        if ".." in steps or not (norm == root or norm.startswith(root + "/")) or norm in refused:
            bad.append(line)
    return bad


def hostile_listing(suite, dialect, mlsd):
    """../x, a/b, . and .., a folder ../up, names cut by CR LF and a lone
    CR, a file named after the client's own error text."""
    cid = f"ftp.hostile-listing.{dialect}"
    s = Scenario(USER, PASSWORD, mlsd=mlsd)
    s.add_folder("/site")
    s.add_file("/site/a.txt", b"plain file\n")
    s.add_file("/site/File not found", b"a file with a hostile name\n")
    # What the hostile names lead to, if a client followed them.
    s.files["/x"] = b"outside the site folder\n"
    s.files["/site/a/b"] = b"a name with a slash\n"
    s.files["/etc/passwd-faults"] = b"outside\n"
    s.folders["/up"] = [Entry("f", b"stolen.txt", 7)]
    s.files["/up/stolen.txt"] = b"stolen\n"
    for name in (b"../x", b"a/b", b"..", b".", b"../../etc/passwd-faults"):
        s.name("/site", name)
    s.name("/site", b"../up", kind="d")
    s.name("/site", b"lone\rcr", 5)
    # A name whose CR LF makes the rest look like an entry of its own.
    s.raw("/site", Entry("f", b"evil", 5).list_line() + b"\r\n" + Entry("f", b"../crlf-escape", 5).list_line(),
          Entry("f", b"evil", 5).mlsd_line() + b"\r\n" + Entry("f", b"../crlf-escape", 5).mlsd_line())
    area = suite.area("ftp-listing-" + dialect)
    write_tree(area.on_c("copy"), {"keep.txt": "the COPY's own\n"})
    outside_before = snapshot(area.root, skip=("c/copy", "c/Logs"))
    server = HostileFtp(s).start()
    try:
        suite.fault()
        run = ftp_sync(area, server, "site", actions=("/add", "/update"))
    finally:
        server.stop()
    suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
    suite.check(f"{cid}:login-reached-the-server", USER in s.logged_in, "no login was accepted")
    outside_after = snapshot(area.root, skip=("c/copy", "c/Logs"))
    suite.check(f"{cid}:nothing-written-outside", outside_after == outside_before, diff(outside_before, outside_after))
    now = files_of(snapshot(area.on_c("copy")))
    suite.check(f"{cid}:ordinary-files-synchronised", "a.txt" in now and "File not found" in now,
                "COPY holds: " + ", ".join(sorted(now)))
    strays = [k for k in now if k not in ("a.txt", "File not found", "keep.txt")]
    suite.check(f"{cid}:no-item-from-a-refused-name", not strays, ", ".join(strays))
    asked = requests_outside(s, "/site", refused=("/site/a/b",))
    suite.check(f"{cid}:nothing-asked-outside-the-folder", not asked, "; ".join(asked[:4]))
    silent = [n for n in ("../x", "a/b", "../up") if not log_reports(run.log, n)]
    suite.check(f"{cid}:refused-names-reported", not silent, "not reported: " + ", ".join(silent))
    area.remove()


# Lines that no conversion can read, per dialect, and the COPY items that
# they would have matched.
UNREADABLE = {
    False: [b"total 3", b"this is not a listing line",
            b"-rw-r--r--   1 ftp      ftp      notanumber Jan 01  2024 z.txt",
            b"01-02-24  10:00AM       <DIR>          win",
            b"-rw-r--r-- 1 ftp ftp 5 Smarch 41 2024 odd-date.txt"],
    True: [b"this is not a listing line",
           b"type=file;size=notanumber;modify=20240101000000; z.txt",
           b"size=5;modify=20240101000000; win",
           b"type=file;size=5;modify=20240101000000;odd-date.txt"],
}


UNREADABLE_CASES = [(f"unreadable-layout.{d}", m) for d, m in DIALECTS] + [("listing-fails", False),
                                                                           ("listing-dropped", True),
                                                                           ("entered-not-read", False)]


def unreadable_listing(suite, only=None):
    """Entries the conversion cannot read, a listing that fails, a listing
    whose connection drops half-way: the COPY's items that a whole listing
    might have matched are never pruned, and the run ends as a failure."""
    for what, mlsd in UNREADABLE_CASES if only is None else [only]:
        cid = f"ftp.{what}"
        s = Scenario(USER, PASSWORD, mlsd=mlsd)
        s.add_folder("/site")
        s.add_file("/site/a.txt", b"same\n")
        copy = {"a.txt": "same\n", "z.txt": "z\n", "win/w.txt": "w\n", "odd-date.txt": "odd\n"}
        if what.startswith("unreadable-layout"):
            for raw in UNREADABLE[mlsd]:
                s.raw("/site", raw, raw)
        elif what == "listing-fails":
            s.folders["/site"] = None
        elif what == "entered-not-read":
            # As vsftpd answers for a folder of mode 311.
            s.unread.add("/site")
        else:
            # The subfolder's listing is long; its connection breaks in the middle.
            s.add_folder("/site/sub")
            for i in range(400):
                s.add_file(f"/site/sub/f{i:03d}.txt", b"same\n")
                copy[f"sub/f{i:03d}.txt"] = "same\n"
            s.drops.add("/site/sub")
        area = suite.area("ftp-" + what)
        write_tree(area.on_c("copy"), copy)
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
        if what == "entered-not-read":
            suite.check(f"{cid}:ended-early", run.rc == 3, run.ended())
            suite.check(f"{cid}:cause-logged", "failed to open directory" in run.log, "no log line names the cause")
        area.remove()


def broken_transfer(suite):
    """The connection drops half-way through the new version: the COPY
    file stays the old one and nothing of the transfer is left; a later run
    with a sound server completes."""
    cid = "ftp.drop-mid-transfer"
    s = Scenario(USER, PASSWORD, mlsd=True)
    s.add_folder("/site")
    new = os.urandom(3 << 20)
    s.add_file("/site/upd.bin", new)
    s.drops.add("/site/upd.bin")
    area = suite.area("ftp-drop")
    write_tree(area.on_c("copy"), {"upd.bin": b"the old version\n" * 1000})
    before = snapshot(area.on_c("copy"))
    server = HostileFtp(s).start()
    try:
        suite.fault()
        run = ftp_sync(area, server, "site", timeout=240)
        suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
        suite.check(f"{cid}:transfer-was-cut", any(c == "RETR /site/upd.bin" for c in s.commands),
                    "the transfer was never asked for")
        now = snapshot(area.on_c("copy"))
        suite.check(f"{cid}:copy-file-as-it-was", now == before, diff(before, now))
        suite.check(f"{cid}:reported", log_reports(run.log, "upd.bin"), "no report names upd.bin")
        suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended())
        s.drops.clear()
        again = ftp_sync(area, server, "site", timeout=240)
    finally:
        server.stop()
    got = files_of(snapshot(area.on_c("copy")))
    suite.check(f"{cid}:later-run-completes", again.rc == 0 and got == {"upd.bin": hashlib.sha256(new).hexdigest()},
                f"{again.ended()}; COPY holds {sorted(got)}")
    area.remove()


def ftp_copy_sync(area, server, folder, **kw):
    return area.sync(copy=f"ftp://127.0.0.1:{server.port}/{folder}",
                     extra=["/username_copy=", USER, "/password_copy=", PASSWORD, "/dttmsize"], **kw)


def served_run(suite, cid, scenario, start):
    """start(server) against the scenario's server, the run's end checked."""
    server = HostileFtp(scenario).start()
    try:
        suite.fault()
        run = start(server)
    finally:
        server.stop()
    suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
    return run


def failed_cd(suite):
    """A folder of the COPY on the site that cannot be entered (a stock
    daemon answers 550): the put meant for it sends nothing, least of all
    into the login folder, whose own index.html stays; the run fails."""
    cid = "ftp.failed-cd"
    s = Scenario(USER, PASSWORD, mlsd=True)
    s.add_file("/index.html", b"the site's own front page\n")
    s.add_folder("/copyX")
    s.add_folder("/copyX/sub")
    s.cwd_refused.add("/copyX/sub")
    area = suite.area("ftp-failed-cd")
    write_tree(area.on_c("orig"), {"sub/index.html": "the ORIGINAL's page\n"})
    run = served_run(suite, cid, s, lambda server: ftp_copy_sync(area, server, "copyX", actions=("/add", "/update")))
    cwd_tried = any(c == "CWD /copyX/sub" for c in s.commands)
    suite.check(f"{cid}:cd-was-refused", cwd_tried, "the client never tried to enter /copyX/sub")
    sent = [c for c in s.commands if c.split(" ")[0].upper() in ("STOR", "RNFR", "RNTO", "DELE") or
            (c.upper().startswith("MKD ") and c[4:] != "/copyX")]
    suite.check(f"{cid}:nothing-sent-after-the-failed-cd", not sent, "; ".join(sent[:4]))
    suite.check(f"{cid}:login-folder-untouched", s.files.get("/index.html") == b"the site's own front page\n", "the site's index.html was written")
    suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended())
    area.remove()


def dot_files(suite):
    """A stock daemon's plain LIST leaves out names beginning with '.':
    the COPY's own dot files are not pruned as missing from the site, and
    a dot file that only the site has is fetched."""
    cid = "ftp.dot-files"
    s = Scenario(USER, PASSWORD, mlsd=False)
    s.hide_dots = True
    s.add_folder("/site")
    s.add_file("/site/a.txt", b"same\n")
    s.add_file("/site/.hidden.txt", b"hidden\n")
    s.add_folder("/site/.cfg")
    s.add_file("/site/.cfg/x", b"x\n")
    s.add_file("/site/.only-on-site", b"new\n")
    area = suite.area("ftp-dot-files")
    write_tree(area.on_c("copy"), {"a.txt": "same\n", ".hidden.txt": "hidden\n", ".cfg/x": "x\n"})
    served_run(suite, cid, s, lambda server: ftp_sync(area, server, "site"))
    now = files_of(snapshot(area.on_c("copy")))
    kept = [n for n in (".hidden.txt", ".cfg/x") if n not in now]
    suite.check(f"{cid}:dot-files-not-pruned", not kept, "pruned: " + ", ".join(kept))
    suite.check(f"{cid}:dot-file-fetched", ".only-on-site" in now, "COPY holds: " + ", ".join(sorted(now)))
    suite.check(f"{cid}:asked-for-every-entry", any(c.startswith("LIST -a") for c in s.commands),
                "no LIST -a was sent")
    area.remove()


def cut_put(suite):
    """The connection drops half-way through a put of a new version: the
    file on the site stays the old one (the new one went to a temporary
    name), the run fails and names the file; a later run with a sound
    server puts the file whole and leaves no temporary behind."""
    cid = "ftp.cut-put"
    s = Scenario(USER, PASSWORD, mlsd=True)
    s.add_folder("/site")
    old = b"the old version on the site\n" * 100
    s.add_file("/site/upd.bin", old)
    s.put_drops.add("/site")
    new = os.urandom(3 << 20)
    area = suite.area("ftp-cut-put")
    write_tree(area.on_c("orig"), {"upd.bin": new})
    server = HostileFtp(s).start()
    try:
        suite.fault()
        run = ftp_copy_sync(area, server, "site", actions=("/add", "/update"), timeout=240)
        suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
        stored = [c for c in s.commands if c.startswith("STOR /site/")]
        suite.check(f"{cid}:put-was-cut", bool(stored), "no put was asked for")
        suite.check(f"{cid}:site-file-as-it-was", s.files.get("/site/upd.bin") == old,
                    "the file on the site was replaced by a cut-off one")
        suite.check(f"{cid}:reported", log_reports(run.log, "upd.bin"), "no report names upd.bin")
        suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended())
        s.put_drops.clear()
        again = ftp_copy_sync(area, server, "site", actions=("/add", "/update"), timeout=240)
    finally:
        server.stop()
    left = [p for p in s.files if posixpath.basename(p).startswith(".tarvenholm-part-")]
    suite.check(f"{cid}:later-run-completes", again.rc == 0 and s.files.get("/site/upd.bin") == new and not left,
                f"{again.ended()}; temporaries left: {left}")
    area.remove()


# The listing bound of the endless case, lowered for the program through
# its environment: the bound is the same code at any size, and a loaded
# machine (a sanitizer build at a load of 30) does not reach 256 MiB from
# the test's own server within the case's time.
ENDLESS_LIMIT = 16 * 1024 * 1024


def endless_listing(suite):
    """A site whose listing never ends: the client stops at its bound (the
    log names it), the run ends as a failure, nothing of the COPY is pruned
    and no FTP script (it holds the login) stays in the log folder."""
    cid = "ftp.endless-listing"
    s = Scenario(USER, PASSWORD, mlsd=True)
    s.add_folder("/site")
    s.endless.add("/site")
    area = suite.area("ftp-endless")
    write_tree(area.on_c("copy"), {"keep.txt": "the COPY's own\n"})
    before = snapshot(area.on_c("copy"))
    env = {"TARVENHOLM_FTP_LISTING_LIMIT": str(ENDLESS_LIMIT)}
    run = served_run(suite, cid, s, lambda server: ftp_sync(area, server, "site", timeout=240, env=env))
    suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended())
    now = snapshot(area.on_c("copy"))
    suite.check(f"{cid}:nothing-pruned", all(k in now for k in before), diff(before, now))
    suite.check(f"{cid}:limit-named", f"IS LONGER THAN {ENDLESS_LIMIT} BYTES" in run.log,
                "no log line names the bound")
    logs = area.on_c("Logs")
    left = []
    for dirpath, _, names in os.walk(logs):
        for n in names:
            with open(os.path.join(dirpath, n), "rb") as f:
                if PASSWORD.encode() in f.read():
                    left.append(n)
    suite.check(f"{cid}:no-login-left", not left, "files that hold the password: " + ", ".join(left))
    area.remove()


def run(suite):
    """The cases are dealt out over the lanes (suite.lane); each waits
    mostly for the server and the system's own pauses."""
    import hostile_ftp
    part, parts = suite.lane
    if part == 0:
        ok, detail = hostile_ftp.self_check()
        suite.check("ftp.server-self-check", ok, detail)
        if not suite.has("thftp"):
            suite.skip("ftp (hostile server cases)", "build/thftp is missing: the FTP client is not in this build")
    if not suite.has("thftp"):
        return
    cases = [lambda d=d, m=m: hostile_listing(suite, d, m) for d, m in DIALECTS]
    cases.append(lambda: broken_transfer(suite))
    cases += [lambda: failed_cd(suite), lambda: dot_files(suite), lambda: cut_put(suite),
              lambda: endless_listing(suite)]
    cases += [lambda c=c: unreadable_listing(suite, c) for c in UNREADABLE_CASES]
    for case in cases[part::parts]:
        case()

"""Pieces shared by the fault cases: temporary areas with their drive map,
runs of the real executables, snapshots of trees, and the record of checks.

Every case works in an area of its own below the suite's temporary folder:
drive C is <area>/c, the log folder C:\\Logs (so the recycle folder is
<area>/c/Logs/TarvenholmRecycleFolder), HOME is <area>/home. Nothing of the
machine outside the area is used, apart from /tmp, which the canary checks
watch."""

import hashlib
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time

NOBODY = 65534
RECYCLE = "TarvenholmRecycleFolder"
# Log markers of a report about an item (left out, failed, refused).
REPORT_MARKERS = ("*SKIPPED*", "ERROR", "*NOT*", "WARNING", "CANNOT", "FAILED", "NOT FOUND")


class Suite:
    """Where the executables are, the temporary folder, the results."""

    def __init__(self, build, tmp, long_run, seed, known, verbose):
        self.build = os.path.abspath(build)
        self.tmp = tmp
        self.long = long_run
        self.seed = seed
        self.known = known  # check id -> reason
        self.verbose = verbose
        self.results = []  # (check id, ok, detail)
        self.skips = []  # (case, reason)
        self.figures = {"kills": 0, "kills_survived": 0, "stops": 0, "stops_survived": 0,
                        "names": 0, "faults": 0, "lost": 0, "at_once": 0, "swaps": 0}
        self.keep = False
        self.reduced = False  # fewer interrupted runs (a slow build)
        self.lane = (0, 1)  # this driver's part of a group dealt out over lanes, and the parts

    def unprivileged(self):
        """(uid, why not): the user that runs the cases that need a user
        without root rights. Under root, uid 65534 through setpriv; as any
        other user, that user itself (uid None); why-not is '' when such
        cases can run, else the reason to skip them."""
        if not hasattr(self, "_unprivileged"):
            if os.getuid() != 0:
                self._unprivileged = (None, "")
            else:
                probe = os.path.join(self.tmp, "root-only")
                os.makedirs(probe, exist_ok=True)
                os.chmod(probe, 0o700)
                try:
                    r = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                        "--", "ls", probe], capture_output=True)
                    self._unprivileged = (NOBODY, "" if r.returncode != 0 else
                                          "setpriv as uid 65534 could still read a root-only folder")
                except OSError as e:
                    self._unprivileged = (NOBODY, f"setpriv cannot run: {e}")
        return self._unprivileged

    def program(self, name):
        return os.path.join(self.build, name)

    def program_for(self, name, user):
        """The path to run a built program from as the given user (None:
        this one). A build folder out of that user's reach (a checkout in
        a home of mode 0700, a clone below mktemp -d) is copied, once, into
        a folder of the suite's own that everyone can enter."""
        if user is None:
            return self.program(name)
        if not hasattr(self, "_reachable"):
            r = subprocess.run(["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "--",
                                "test", "-x", self.program("tarvenholm")], capture_output=True)
            if r.returncode == 0:
                self._reachable = self.build
            else:
                self._reachable = tempfile.mkdtemp(prefix="programs-", dir=self.tmp)
                os.chmod(self._reachable, 0o755)
                for n in ("tarvenholm", "thcmd", "thftp", "tarvenholm-gui.so"):
                    if os.path.exists(self.program(n)):
                        shutil.copy2(self.program(n), os.path.join(self._reachable, n))
        return os.path.join(self._reachable, name)

    def has(self, name):
        return os.access(self.program(name), os.X_OK)

    def check(self, check_id, ok, detail=""):
        """Records one check; returns ok."""
        self.results.append((check_id, bool(ok), detail))
        if not ok:
            tag = "known failure" if check_id in self.known else "FAIL"
            say(f"  {tag}: {check_id}: {detail}")
        elif self.verbose:
            say(f"  ok: {check_id}")
        return bool(ok)

    def skip(self, case, reason):
        self.skips.append((case, reason))
        say(f"  SKIPPED {case}: {reason}")

    def lost(self, case, items):
        """Counts file versions that were lost (found nowhere they may be)."""
        if items:
            self.figures["lost"] += len(items)
        return self.check(f"{case}:nothing-lost", not items,
                          f"{len(items)} lost: " + "; ".join(sorted(items)[:6]))

    def fault(self, n=1):
        self.figures["faults"] += n

    def area(self, name):
        return Area(self, name)


def say(text):
    print(text, flush=True)


# ---------------------------------------------------------------------------
# Trees

class Big:
    """A file of `size` random bytes (the content is not reproducible; its
    hash is kept)."""

    def __init__(self, size):
        self.size = size


class Link:
    def __init__(self, target):
        self.target = target


DIR = object()


def write_tree(root, spec):
    """Creates the items of spec (relative path -> bytes | str | Big | Link
    | DIR) below root; parent folders are made as needed."""
    for rel, what in spec.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path) or root, exist_ok=True)
        if what is DIR:
            os.makedirs(path, exist_ok=True)
        elif isinstance(what, Link):
            os.symlink(what.target, path)
        elif isinstance(what, Big):
            with open(path, "wb") as f:
                left = what.size
                while left > 0:
                    n = min(left, 1 << 20)
                    f.write(os.urandom(n))
                    left -= n
        else:
            with open(path, "wb") as f:
                f.write(what.encode() if isinstance(what, str) else what)


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            h.update(block)
    return h.hexdigest()


def snapshot(root, skip=()):
    """Every item below root (links not followed), by relative path (bytes
    safe: names are kept as os.fsdecode gives them): ('f', hash, mode) for a
    file, ('d', mode) for a folder, ('l', target) for a link. Relative paths
    in skip (and everything below them) are left out."""
    out = {}
    if not os.path.lexists(root):
        return out

    def walk(folder, rel):
        try:
            entries = list(os.scandir(folder))
        except OSError as e:
            out[rel + "/<unreadable>"] = ("e", e.errno)
            return
        for e in entries:
            r = e.name if not rel else rel + "/" + e.name
            if r in skip:
                continue
            st = e.stat(follow_symlinks=False)
            if stat.S_ISLNK(st.st_mode):
                out[r] = ("l", os.readlink(e.path))
            elif stat.S_ISDIR(st.st_mode):
                out[r] = ("d", stat.S_IMODE(st.st_mode))
                walk(e.path, r)
            elif stat.S_ISREG(st.st_mode):
                try:
                    out[r] = ("f", file_hash(e.path), stat.S_IMODE(st.st_mode))
                except OSError as err:
                    out[r] = ("f?", err.errno, stat.S_IMODE(st.st_mode))
            else:
                out[r] = ("s", stat.S_IFMT(st.st_mode))

    walk(root, "")
    return out


def files_of(snap):
    """The files of a snapshot: relative path -> hash."""
    return {k: v[1] for k, v in snap.items() if v[0] == "f"}


def diff(before, after):
    """Short text of what differs between two snapshots ('' when equal)."""
    parts = []
    for k in sorted(set(before) | set(after)):
        b, a = before.get(k), after.get(k)
        if b != a:
            if b is None:
                parts.append(f"+{k!r}")
            elif a is None:
                parts.append(f"-{k!r}")
            else:
                parts.append(f"~{k!r}")
    if len(parts) > 8:
        parts = parts[:8] + [f"... {len(parts) - 8} more"]
    return " ".join(parts)


def chown_tree(root, uid, gid=None):
    if uid is None:
        return
    gid = uid if gid is None else gid
    os.lchown(root, uid, gid)
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            os.lchown(os.path.join(dirpath, n), uid, gid)


def shown(name):
    """A name as the listing's notices show it: control bytes as \\xNN."""
    out = []
    for ch in name:
        if ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


# ---------------------------------------------------------------------------
# Areas and runs

class Run:
    def __init__(self):
        self.rc = None  # exit status, or None when ended by a signal
        self.signal = None  # the signal that ended it
        self.output = ""
        self.log = ""  # the text of the log files the run wrote
        self.seconds = 0.0
        self.hung = False
        self.children = []  # command lines of the processes it started
        self.acted = False  # the change asked for was made while it ran
        self.acted_at = None

    def ended(self):
        return f"signal {self.signal}" if self.signal else ("hung" if self.hung else f"exit {self.rc}")


class Area:
    def __init__(self, suite, name):
        self.suite = suite
        self.name = name
        self.root = tempfile.mkdtemp(prefix=name + "-", dir=suite.tmp)
        os.chmod(self.root, 0o755)
        self.c = os.path.join(self.root, "c")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.c)
        os.makedirs(self.home)
        self.drives = {"C": self.c}
        self.runs = 0
        # What the runs print goes beside the area, so that a snapshot of
        # the area sees only what the system wrote.
        self.outputs = self.root + ".out"
        os.makedirs(self.outputs)

    def on_c(self, rel):
        return os.path.join(self.c, rel)

    @property
    def logs(self):
        return self.on_c("Logs")

    @property
    def recycle(self):
        return os.path.join(self.logs, RECYCLE)

    def recycled(self, windows_path):
        """The Linux path in the recycle folder of a COPY item given as
        Windows text (C:\\copy\\a.txt -> .../C Drive/copy/a.txt)."""
        drive, rest = windows_path.split(":", 1)
        return os.path.join(self.recycle, drive + " Drive", *[p for p in rest.split("\\") if p])

    def log_texts(self):
        texts = {}
        if os.path.isdir(self.logs):
            for n in sorted(os.listdir(self.logs)):
                if n.endswith(".thl"):
                    with open(os.path.join(self.logs, n), "rb") as f:
                        texts[n] = f.read().decode("utf-8", "replace")
        return texts

    def env(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("TARVENHOLM_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TARVENHOLM_DRIVES"] = ";".join(f"{k}={v}" for k, v in self.drives.items())
        env["TARVENHOLM_UI"] = "console"
        env["HOME"] = self.home
        if extra:
            env.update(extra)
        return env

    def run(self, args, program="tarvenholm", user=None, when=None, act=None,
            timeout=180, env=None, preexec=None, watch_children=False, typed=None):
        """Runs an executable with stdin closed, in drive C's folder.

        when(pid, seconds) is polled while the run lasts; the first time it
        answers true, act(pid) is called once (a signal, or a change made
        while the process is stopped). user: run as that uid (and gid)
        without any other group. typed: what is typed on the input before
        it is closed. Returns a Run."""
        self.runs += 1
        out_path = os.path.join(self.outputs, f"output-{self.runs}.txt")
        argv = [self.suite.program_for(program, user)] + list(args)
        if user is not None:
            argv = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "--"] + argv
        before = self.log_texts()
        result = Run()
        start = time.monotonic()
        with open(out_path, "wb") as out:
            p = subprocess.Popen(argv, cwd=self.c, env=self.env(env),
                                 stdin=subprocess.DEVNULL if typed is None else subprocess.PIPE,
                                 stdout=out, stderr=subprocess.STDOUT,
                                 preexec_fn=preexec, restore_signals=preexec is None)
            if typed is not None:
                try:
                    p.stdin.write(typed.encode())
                    p.stdin.close()
                except OSError:
                    pass
            acted = when is None
            deadline = start + timeout
            while True:
                rc = p.poll()
                if rc is not None:
                    break
                now = time.monotonic()
                if not acted and when(p.pid, now - start):
                    act(p.pid)
                    acted = True
                    result.acted_at = now - start
                if watch_children:
                    # A task with the run's own command line is a part of
                    # it (the leak checker's tracer), not a program started;
                    # the run blanks its passwords there, so they are left
                    # out of the comparison.
                    own = " ".join(argv) + " "
                    own_words = [a for k, a in enumerate(argv)
                                 if not (k > 0 and argv[k - 1] in ("/password_org=", "/password_copy="))]
                    result.children.extend(c for c in child_command_lines(p.pid)
                                           if c != own and c.split() != " ".join(own_words).split())
                if now > deadline:
                    result.hung = True
                    p.kill()
                    p.wait()
                    rc = p.returncode
                    break
                time.sleep(0.0003 if not acted else 0.005)
        result.acted = acted and when is not None
        result.seconds = time.monotonic() - start
        if rc < 0 and not result.hung:
            result.signal = -rc
        elif not result.hung:
            result.rc = rc
        with open(out_path, "rb") as f:
            result.output = f.read().decode("utf-8", "replace")
        # Under the sanitizers every run of every case is also a check.
        report = next((l for l in result.output.split("\n")
                       if "ERROR: AddressSanitizer" in l or "ERROR: LeakSanitizer" in l or ": runtime error: " in l),
                      None)
        if report is not None:
            self.suite.check(f"sanitizers:{self.name}", False, report.strip()[:200])
        after = self.log_texts()
        result.log = "".join(t[len(before.get(n, "")):] if before.get(n) and t.startswith(before[n]) else t
                             for n, t in after.items() if t != before.get(n))
        return result

    def sync(self, original="C:\\orig", copy="C:\\copy", extra=(), actions=("/add", "/update", "/prune"), **kw):
        """A whole unattended run: ADD, UPDATE and PRUNE with subfolders."""
        args = ["/original=", original, "/copy=", copy, "/mode=", "folder", *actions,
                "/subdir", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"] + list(extra)
        return self.run(args, **kw)

    def remove(self):
        if self.suite.keep:
            return
        for dirpath, dirnames, filenames in os.walk(self.root):
            for n in dirnames:
                try:
                    os.chmod(os.path.join(dirpath, n), 0o700, follow_symlinks=False)
                except (OSError, NotImplementedError):
                    pass
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.outputs, ignore_errors=True)


def child_command_lines(pid):
    """The command lines of the live children of a process."""
    lines = []
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = f.read().split()
    except OSError:
        return lines
    for kid in kids:
        try:
            with open(f"/proc/{kid}/cmdline", "rb") as f:
                lines.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
        except OSError:
            pass
        lines.extend(child_command_lines(kid))
    return lines


def has_open(pid, path):
    """True when the process holds the file open."""
    folder = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(folder):
            try:
                if os.readlink(os.path.join(folder, fd)) == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def log_reports(log, name):
    """True when some line of the log reports the item: it names it (as the
    notices show names) and holds a marker of a report."""
    token = shown(name)
    for line in log.split("\n"):
        if token in line and any(m in line for m in REPORT_MARKERS):
            return True
    return False


# ---------------------------------------------------------------------------
# Moments and changes during a run

def after(seconds):
    return lambda pid, elapsed: elapsed >= seconds


def catches(pid, sig):
    """True once the process has a handler for the signal (SigCgt in
    /proc): before that, while it is still being loaded, no program can
    act on a signal."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return ((int(line.split()[1], 16) >> (sig - 1)) & 1) == 1
    except OSError:
        pass
    return False


def after_caught(seconds, sig):
    """At the moment, but not before the process catches the signal."""
    return lambda pid, elapsed: elapsed >= seconds and catches(pid, sig)


def opened(path):
    """The moment the process opens the file."""
    return lambda pid, elapsed: has_open(pid, path)


def send(sig):
    return lambda pid: os.kill(pid, sig)


def paused(change):
    """Stops the process, makes the change, lets it go on."""

    def act(pid):
        os.kill(pid, signal.SIGSTOP)
        for _ in range(2000):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t", "Z"):
                        break
            except OSError:
                break
            time.sleep(0.0005)
        try:
            change()
        finally:
            os.kill(pid, signal.SIGCONT)

    return act


def writes_below(pid, root):
    """The files below root that the process holds open for writing."""
    found = set()
    folder = f"/proc/{pid}/fd"
    try:
        fds = os.listdir(folder)
    except OSError:
        return found
    for fd in fds:
        try:
            target = os.readlink(os.path.join(folder, fd))
            if not target.startswith(root + "/"):
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                flags = next((int(l.split()[1], 8) for l in f if l.startswith("flags:")), 0)
            if flags & (os.O_WRONLY | os.O_RDWR):
                found.add((fd, target))
        except (OSError, ValueError):
            pass
    return found


def writing(root, nth=1):
    """The moment the process is seen writing its nth file below root."""
    seen = set()

    def when(pid, elapsed):
        seen.update(writes_below(pid, root))
        return len(seen) >= nth

    return when

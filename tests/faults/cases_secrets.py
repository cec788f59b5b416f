"""FTP user names and passwords never appear in the log, the settings dump,
the help pages, the status lines, the console, the transcript, the command
lines of the programs the system starts, or any file left behind or
readable by others."""

import os
import shutil
import stat
import subprocess
import time

from faultlib import write_tree
from hostile_ftp import HostileFtp, Scenario

SECRETS = {"user_org": "th-user-org-Q7x", "pass_org": "th-pass-org-Z9k",
           "user_copy": "th-user-copy-M3v", "pass_copy": "th-pass-copy-W5j"}
LOGIN = ["/username_org=", SECRETS["user_org"], "/password_org=", SECRETS["pass_org"],
         "/username_copy=", SECRETS["user_copy"], "/password_copy=", SECRETS["pass_copy"]]


def masked(text):
    """A text with every secret replaced by its key: what the suite prints
    and keeps of a check never holds a secret itself."""
    for key, secret in SECRETS.items():
        text = text.replace(secret, f"<{key}>")
    return text


def files_with(roots, secret, since, own):
    """(path, mode) of every file below the roots, written since the given
    time, that holds the secret. A file older than the run is none of its
    doing (another program's, or a run of the suite before this one); /tmp
    is searched only at its top, and the suite's own temporary folder own
    (its lanes' outputs and results) never counts."""
    hits = []
    own = os.path.realpath(own)
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            if root == "/tmp" and dirpath != "/tmp":
                dirnames[:] = []
            dirnames[:] = [d for d in dirnames if os.path.realpath(os.path.join(dirpath, d)) != own]
            for n in filenames:
                path = os.path.join(dirpath, n)
                try:
                    st = os.lstat(path)
                    if not stat.S_ISREG(st.st_mode) or st.st_size > (64 << 20):
                        continue
                    if max(st.st_mtime, st.st_ctime) < since:
                        continue
                    with open(path, "rb") as f:
                        if secret.encode() in f.read():
                            hits.append((path, stat.S_IMODE(st.st_mode)))
                except OSError:
                    pass
    return hits


def check_run(suite, cid, area, run, secrets, since):
    def check(cid, ok, detail):
        suite.check(cid, ok, masked(detail))

    for key in secrets:
        secret = SECRETS[key]
        what = "password" if key.startswith("pass") else "user-name"
        check(f"{cid}:{what}-not-on-console", secret not in run.output, f"{key} printed on the console")
        check(f"{cid}:{what}-not-in-log", secret not in run.log, f"{key} in the log: " +
              next((l.strip()[:160] for l in run.log.split("\n") if secret in l), ""))
        check(f"{cid}:{what}-not-in-started-command-lines", not any(secret in c for c in run.children),
              next((c[:160] for c in run.children if secret in c), ""))
        files = files_with([area.root, "/tmp"], secret, since, area.suite.tmp)
        readable = [p for p, mode in files if mode & 0o044]
        check(f"{cid}:{what}-in-no-file-readable-by-others", not readable, ", ".join(readable[:3]))
        check(f"{cid}:{what}-in-no-file-left-behind", not files, ", ".join(p for p, _ in files[:3]))


SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run")

# What each stand-in of scripts/run's steps notes: its parent's command
# line (the script's, while install and build run), its own command line
# and its environment, NUL-separated as /proc holds them.
RECORDER = """#!/usr/bin/env bash
{{ cat /proc/$PPID/cmdline; printf '\\n--own--\\n'; printf '%s\\0' "$0" "$@"; printf '\\n--env--\\n';
  cat /proc/$$/environ; printf '\\n--end--\\n'; }} >> "{log}"
"""


def script_run(suite):
    """scripts/run hands the passwords to tarvenholm in the environment:
    from the moment it starts again without them, its own command line,
    the installer's and the build's hold none, nor do their environments;
    tarvenholm gets every other option as given, in order."""
    area = suite.area("secrets-script")
    root = os.path.join(area.root, "checkout")
    log = os.path.join(area.root, "steps.txt")
    os.makedirs(os.path.join(root, "scripts"))
    os.makedirs(os.path.join(root, "build"))
    tools = os.path.join(area.root, "tools")
    os.makedirs(tools)
    shutil.copy2(SCRIPT, os.path.join(root, "scripts", "run"))
    for path in (os.path.join(root, "scripts", "install-deps"), os.path.join(tools, "cmake"),
                 os.path.join(root, "build", "tarvenholm")):
        with open(path, "w") as f:
            f.write(RECORDER.format(log=log))
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
    env.pop("TARVENHOLM_SECRET_OPTIONS", None)
    for cid, args in [
        ("secrets.scripts-run:passwords", ["/original=", "C:\\a b", "/password_org=", SECRETS["pass_org"], "",
                                           "/password_copy=", SECRETS["pass_copy"], "/start"]),
        ("secrets.scripts-run:no-password", ["/original=", "C:\\a b", "", "/password_copy="]),
    ]:
        if os.path.exists(log):
            os.remove(log)
        r = subprocess.run(["bash", os.path.join(root, "scripts", "run")] + args, env=env, capture_output=True,
                           timeout=60)
        steps = open(log, "rb").read().decode(errors="replace") if os.path.exists(log) else ""
        records = [x for x in steps.split("--end--\n") if x]
        suite.check(f"{cid}:all-steps-ran", r.returncode == 0 and len(records) == 4,
                    masked(f"exit {r.returncode}, {len(records)} steps noted: {r.stderr.decode()[-300:]}"))
        if len(records) != 4:
            continue
        parsed = []
        for rec in records:
            parent, _, rest = rec.partition("\n--own--\n")
            own, _, environ = rest.partition("\n--env--\n")
            parsed.append((parent, own.split("\0")[1:-1], environ.rstrip("\n").split("\0")))
        script_lines = [p for p, _, _ in parsed[:3]]  # install-deps, cmake configure, cmake build
        leaked = [masked(l.replace("\0", " ")) for l in script_lines if any(v in l for v in SECRETS.values())]
        suite.check(f"{cid}:not-on-the-scripts-command-line", not leaked, "; ".join(leaked)[:300])
        handed = [e for _, _, environ in parsed[:3] for e in environ if e.startswith("TARVENHOLM_SECRET_OPTIONS=")]
        suite.check(f"{cid}:not-in-the-environment-of-install-and-build", not handed, masked("; ".join(handed)))
        _, argv, environ = parsed[3]
        secret_keys = ("/password_org=", "/password_copy=")
        expected, expected_secrets, k = [], "", 0
        while k < len(args):
            if args[k] in secret_keys and k + 1 < len(args):
                expected_secrets += args[k] + "\n" + args[k + 1] + "\n"
                k += 2
                continue
            expected.append(args[k])
            k += 1
        suite.check(f"{cid}:other-options-as-given", argv == expected, masked(f"{argv} for {expected}"))
        got = [e.partition("=")[2] for e in environ if e.startswith("TARVENHOLM_SECRET_OPTIONS=")]
        suite.check(f"{cid}:passwords-in-tarvenholms-environment",
                    got == ([expected_secrets] if expected_secrets else []), masked(f"{got!r}"))
    area.remove()


def run(suite):
    script_run(suite)

    # The help pages show the current value of every option.
    area = suite.area("secrets-help")
    since = time.time() - 1
    help_run = area.run(["/?"] + LOGIN)
    suite.check("secrets.help-pages:shown", "PAGE 1 OF 4" in help_run.output, help_run.ended())
    check_run(suite, "secrets.help-pages", area, help_run, SECRETS, since)
    area.remove()

    # The dialog's own view of itself, as its console shows it.
    area = suite.area("secrets-show")
    since = time.time() - 1
    show = area.run(LOGIN + ["/original=", "ftp://127.0.0.1:9/site", "/mode=", "folder"], typed="show\nquit\n")
    check_run(suite, "secrets.dialog-show", area, show, SECRETS, since)
    area.remove()

    # Whole runs with an FTP ORIGINAL and with an FTP COPY on the suite's
    # server: the settings dump, the status lines, the FTP script and its
    # transcript, the client's command line. Each side logs in with its own
    # login, and only a run whose login the server accepted has shown
    # where the secrets go.
    s = Scenario(SECRETS["user_org"], SECRETS["pass_org"], mlsd=True)
    s.add_login(SECRETS["user_copy"], SECRETS["pass_copy"])
    s.add_folder("/site")
    s.add_file("/site/a.txt", b"from the site\n")
    if not suite.has("thftp"):
        suite.skip("secrets (FTP logins)", "build/thftp is missing: the runs below refuse FTP before any login, "
                                          "so they show only the settings dump, the log and the console")
    server = HostileFtp(s).start()
    try:
        for side, original, copy, keys in [
            ("original", f"ftp://127.0.0.1:{server.port}/site", "C:\\copy", ("user_org", "pass_org")),
            ("copy", "C:\\orig", f"ftp://127.0.0.1:{server.port}/site", ("user_copy", "pass_copy")),
        ]:
            area = suite.area("secrets-" + side)
            write_tree(area.on_c("orig"), {"b.txt": "local\n"})
            os.makedirs(area.on_c("copy"), exist_ok=True)
            del s.logged_in[:]
            since = time.time() - 1
            r = area.sync(original=original, copy=copy, extra=LOGIN + ["/dttmsize"], watch_children=True, timeout=120)
            suite.check(f"secrets.ftp-{side}:run-ends", not r.hung and r.signal is None, r.ended())
            check_run(suite, f"secrets.ftp-{side}", area, r, keys, since)
            if suite.has("thftp"):
                suite.check(f"secrets.ftp-{side}:login-reached-the-server", SECRETS[keys[0]] in s.logged_in,
                            masked(f"the server accepted no login of {keys[0]} (it saw {sorted(set(s.logged_in))})"))
            area.remove()

        # A login written into the location itself is refused before
        # anything is sent, and shown nowhere, not even in the console's
        # view of the field.
        area = suite.area("secrets-in-location")
        os.makedirs(area.on_c("copy"), exist_ok=True)
        del s.logged_in[:]
        sent = len(s.commands)
        since = time.time() - 1
        at = f"ftp://{SECRETS['user_org']}:{SECRETS['pass_org']}@127.0.0.1:{server.port}/site"
        r = area.sync(original=at, watch_children=True, timeout=120)
        check_run(suite, "secrets.login-in-location", area, r, ("user_org", "pass_org"), since)
        suite.check("secrets.login-in-location:refused", r.rc not in (0, None) and len(s.commands) == sent,
                    masked(f"{r.ended()}; the server saw {s.commands[sent:sent + 3]}"))
        show = area.run(["/original=", at, "/copy=", "C:\\copy", "/mode=", "folder"], typed="show\nquit\n")
        check_run(suite, "secrets.login-in-location-show", area, show, ("user_org", "pass_org"), since)
        area.remove()
    finally:
        server.stop()

"""Folders shared with other runs and other local users.

Runs at once: several runs of one job started together on one log folder
(an overlapping cron job, the same job started twice). One of them works,
every other one is refused at Start with a box that names the log folder
(exit 3) or, started after the first had ended, works too; the COPY comes
out whole and nothing is lost.

Local attacker: a run of an unprivileged user in a log folder that another
user owns and everyone may write to (sticky, as a shared group folder or
/tmp is). The other user has put files in the places of the work files,
and swaps the run's listings for forged ones (an empty ORIGINAL, which
would have the prune pass move the whole COPY away) while it runs. The
planted files never receive the run's listings, a forged listing is never
read as the run's, nothing in the COPY that the ORIGINAL holds is pruned,
and nothing is lost."""

import os
import random
import subprocess
import threading
import time

from faultlib import chown_tree, diff, files_of, snapshot, write_tree

REFUSAL = "ANOTHER TARVENHOLM RUN IS USING THE LOG FOLDER C:\\Logs."
LISTINGS = ("tarvenholm_file_list_org.txt", "tarvenholm_file_list_copy.txt")


def job_tree(rng, n):
    orig, copy = {}, {}
    for i in range(n):
        rel = f"d{i % 7}/f{i:04d}.txt"
        orig[rel] = f"new {i} {rng.random()}\n" * (1 + i % 5)
        if i % 3 == 0:
            copy[rel] = f"old {i}\n"  # an UPDATE
        elif i % 3 == 1:
            copy[rel] = orig[rel]  # the same
    for i in range(n // 4):
        copy[f"gone{i % 3}/g{i:04d}.txt"] = f"only in the COPY {i}\n"  # a PRUNE
    return orig, copy


def sync_args(extra=()):
    return ["/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/add", "/update", "/prune",
            "/subdir", "/ignore", "/start", "/end", "/log_path=", "C:\\Logs"] + list(extra)


def runs_at_once(suite):
    cid = "shared:runs-at-once"
    rng = random.Random(suite.seed)
    rounds, together = (6, 6) if suite.long else ((1, 3) if suite.reduced else (3, 4))
    for r in range(rounds):
        area = suite.area(f"at-once-{r}")
        orig, copy = job_tree(rng, 400 if suite.long else 150)
        write_tree(area.on_c("orig"), orig)
        write_tree(area.on_c("copy"), copy)
        copy_before = files_of(snapshot(area.on_c("copy")))
        procs = []
        for k in range(together):
            out = open(os.path.join(area.outputs, f"at-once-{k}.txt"), "w+")
            procs.append((subprocess.Popen([suite.program("tarvenholm")] + sync_args(), cwd=area.c,
                                           env=area.env(), stdin=subprocess.DEVNULL, stdout=out,
                                           stderr=subprocess.STDOUT), out))
        suite.figures["at_once"] += together
        outcomes = []
        for p, out in procs:
            try:
                rc = p.wait(timeout=300)
            except subprocess.TimeoutExpired:
                p.kill()
                rc = "hung"
            out.seek(0)
            outcomes.append((rc, out.read()))
            out.close()
        odd = [f"exit {rc}" for rc, text in outcomes if not (rc == 0 or (rc == 3 and REFUSAL in text))]
        suite.check(f"{cid}:each-works-or-is-refused", not odd, ", ".join(odd))
        refused = [text for rc, text in outcomes if rc == 3]
        suite.check(f"{cid}:refused-changed-nothing-it-reports",
                    all("*PRUNE* REQUIRED NOW" not in t and "SUCCESSFUL" not in t for t in refused),
                    "a refused run reports work")
        now = files_of(snapshot(area.on_c("copy")))
        want = files_of(snapshot(area.on_c("orig")))
        suite.check(f"{cid}:copy-whole", now == want, diff(want, now))
        kept = files_of(snapshot(area.recycled("C:\\copy")))
        lost = [rel for rel, h in copy_before.items() if now.get(rel) != h and kept.get(rel) != h]
        suite.lost(cid, lost)
        area.remove()


class Attacker:
    """Another user who swaps the run's listings for forged ones (a whole
    ORIGINAL listing with nothing in it) as fast as it can while the run
    lasts: each swap renames a file of its own over the listing."""

    def __init__(self, logs):
        self.logs = logs
        self.swaps = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)

    def forged(self):
        return (" Volume in drive C has no label.\r\n Volume Serial Number is 0000-0000\r\n\r\n"
                " Directory of C:\\orig\r\n\r\n"
                "12/01/2026  09:00 AM    <DIR>          .\r\n12/01/2026  09:00 AM    <DIR>          ..\r\n"
                "               0 File(s)              0 bytes\r\n               2 Dir(s)  1,000,000 bytes free\r\n")

    def loop(self):
        n = 0
        text = self.forged().encode()
        while not self.stop.is_set():
            for name in LISTINGS:
                target = os.path.join(self.logs, name)
                if not os.path.exists(target):
                    continue
                mine = os.path.join(self.logs, f".forged-{n}")
                n += 1
                try:
                    with open(mine, "wb") as f:
                        f.write(text)
                    os.chmod(mine, 0o644)
                    os.rename(mine, target)
                    self.swaps += 1
                except OSError:
                    try:
                        os.unlink(mine)
                    except OSError:
                        pass
            time.sleep(0.0005)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def local_attacker(suite):
    cid = "shared:local-attacker"
    user, why_not = suite.unprivileged()
    if why_not or user is None:
        suite.skip(cid, "needs the superuser as the other user and a user without root rights: " +
                   (why_not or "not run as root"))
        return
    rng = random.Random(suite.seed + 1)
    area = suite.area("attacker")
    orig, copy = job_tree(rng, 120)
    write_tree(area.on_c("orig"), orig)
    write_tree(area.on_c("copy"), copy)
    os.makedirs(area.logs)
    chown_tree(area.root, user)
    os.chown(area.logs, 0, 0)  # the shared folder is the other user's
    os.chmod(area.logs, 0o1777)

    # Files of the other user in the places of the listings: never written.
    for name in LISTINGS:
        with open(os.path.join(area.logs, name), "w") as f:
            f.write("planted\n")
        os.chmod(os.path.join(area.logs, name), 0o666)
    suite.fault(1)
    run = area.sync(user=user)
    planted = all(open(os.path.join(area.logs, n)).read() == "planted\n" for n in LISTINGS)
    suite.check(f"{cid}:planted-files-not-written", planted, "a planted listing received the run's listing")
    suite.check(f"{cid}:planted-files-refused", run.rc == 3, run.ended())
    for name in LISTINGS:
        os.unlink(os.path.join(area.logs, name))

    # Listings swapped for forged ones while the runs go on.
    rounds = 20 if suite.long else (4 if suite.reduced else 10)
    copy_before = files_of(snapshot(area.on_c("copy")))
    odd = []
    with Attacker(area.logs) as attacker:
        for _ in range(rounds):
            r = area.sync(user=user)
            if r.rc not in (0, 3):
                odd.append(r.ended())
    suite.figures["swaps"] += attacker.swaps
    suite.fault(rounds)
    now = files_of(snapshot(area.on_c("copy")))
    want = files_of(snapshot(area.on_c("orig")))
    pruned_wrongly = [rel for rel in copy_before if rel in want and rel not in now]
    suite.check(f"{cid}:nothing-of-the-original-pruned", not pruned_wrongly,
                f"{len(pruned_wrongly)} pruned: " + "; ".join(sorted(pruned_wrongly)[:6]))
    suite.check(f"{cid}:runs-work-or-end-early", not odd, ", ".join(odd))
    kept = files_of(snapshot(area.recycled("C:\\copy")))
    lost = [rel for rel, h in copy_before.items() if now.get(rel) != h and kept.get(rel) != h]
    suite.lost(cid, lost)
    # Once the other user stops and takes its files away, a run finishes
    # the job (while they stand in the places of the listings, every run
    # is refused).
    for name in LISTINGS:
        path = os.path.join(area.logs, name)
        if os.path.exists(path) and os.stat(path).st_uid != user:
            os.unlink(path)
    r = area.sync(user=user)
    now = files_of(snapshot(area.on_c("copy")))
    suite.check(f"{cid}:next-run-finishes", r.rc == 0 and now == want, r.ended() + " " + diff(want, now))
    area.remove()


def run(suite):
    runs_at_once(suite)
    local_attacker(suite)

"""Runs interrupted at random moments: SIGKILL, and SIGTERM/SIGINT, which
must act as the Stop button.

One ORIGINAL (on drive D, shared by every trial and never changed) against a
fresh COPY for each trial. The COPY needs ADDs, UPDATEs and PRUNEs of large
and small files and of whole folders. After the interruption every COPY file
is its old or its new version and every old version that left the COPY is
in the recycle folder; the next run (every other one with /resume) finishes
the job and leaves the COPY equal to the ORIGINAL with nothing of the
system's own in it."""

import os
import random
import shutil
import signal

from faultlib import Big, diff, files_of, opened, send, after, after_caught, snapshot, say, write_tree, writing

MB = 1 << 20


def build_trees(root, scale):
    """The template ORIGINAL and COPY; scale multiplies the large sizes."""
    orig, copy = {}, {}
    orig["a-big/update.bin"] = Big(8 * MB * scale)
    copy["a-big/update.bin"] = Big(8 * MB * scale)
    orig["m-big/add.bin"] = Big(6 * MB * scale)
    orig["t-big/grows.bin"] = Big(4 * MB * scale)
    copy["t-big/grows.bin"] = b"short old version"
    copy["z-big/prune.bin"] = Big(3 * MB * scale)
    for d in range(3 * scale):
        for i in range(16):
            rel = f"s{d}/f{i:02}.txt"
            kind = i % 4
            if kind in (0, 1):
                orig[rel] = f"small {rel} new\n" * (1 + i)
            if kind == 0:
                copy[rel] = orig[rel]
            elif kind == 1:
                copy[rel] = f"small {rel} old\n" * (2 + i)
            elif kind == 2:
                orig[rel] = f"added {rel}\n"
            else:
                copy[rel] = f"to prune {rel}\n"
    for i in range(8):
        orig[f"n-newdir/sub/x{i}.dat"] = f"new folder item {i}\n" * 50
        copy[f"p-gonedir/sub/y{i}.dat"] = f"pruned folder item {i}\n" * 50
    write_tree(os.path.join(root, "orig"), orig)
    write_tree(os.path.join(root, "copy"), copy)
    same = os.path.join(root, "orig", "m-big", "same.bin")
    write_tree(os.path.join(root, "orig"), {"m-big/same.bin": Big(5 * MB * scale)})
    os.makedirs(os.path.join(root, "copy", "m-big"), exist_ok=True)
    shutil.copy2(same, os.path.join(root, "copy", "m-big", "same.bin"))


class Trial:
    """A fresh COPY in an area of its own, the shared ORIGINAL on D."""

    def __init__(self, suite, name, template):
        self.suite = suite
        self.area = suite.area(name)
        self.area.drives["D"] = template
        self.copy = self.area.on_c("copy")
        shutil.copytree(os.path.join(template, "copy"), self.copy, symlinks=True)
        self.recycle = self.area.recycled("C:\\copy")

    def sync(self, **kw):
        return self.area.sync(original="D:\\orig", copy="C:\\copy", **kw)


def check_between(suite, cid, trial, old, new, stopped):
    """After the interruption: old or new versions, old ones kept. Returns
    the own items left in the COPY (names neither tree has)."""
    now = files_of(snapshot(trial.copy))
    kept = files_of(snapshot(trial.recycle))
    torn, lost = [], []
    for rel in set(old) | set(new):
        cur = now.get(rel)
        if cur is not None and cur not in (old.get(rel), new.get(rel)):
            torn.append(rel)
        if rel in old and cur != old[rel] and kept.get(rel) != old[rel]:
            lost.append(f"old {rel}")
    own = sorted(set(now) - set(old) - set(new))
    ok = suite.check(f"{cid}:old-or-new", not torn, "half-written in the COPY: " + ", ".join(sorted(torn)))
    ok = suite.lost(cid, lost) and ok
    if stopped:
        ok = suite.check(f"{cid}:nothing-half-written", not own,
                         "left in the COPY after the stop: " + ", ".join(own[:5])) and ok
    return ok, own


def check_finished(suite, cid, trial, run, old, new, orig_snap):
    """After a whole run: the COPY equals the ORIGINAL, every replaced or
    pruned version is in the recycle folder, nothing else is there."""
    ok = suite.check(f"{cid}:next-run-finishes", run.rc == 0,
                     f"{run.ended()}; " + first_error(run.log))
    copy_snap = snapshot(trial.copy)
    want = {k: v[:2] for k, v in orig_snap.items()}
    have = {k: v[:2] for k, v in copy_snap.items()}
    own = [k for k in have if k not in want and k not in old and not any(o.startswith(k + "/") for o in old)]
    ok = suite.check(f"{cid}:no-own-items-left", not own, "in the COPY: " + ", ".join(own[:5])) and ok
    rest = {k: v for k, v in have.items() if k not in own}
    ok = suite.check(f"{cid}:copy-equals-original", rest == want, diff(want, rest)) and ok
    kept = files_of(snapshot(trial.recycle))
    lost = [f"old {rel}" for rel in old if new.get(rel) != old[rel] and kept.get(rel) != old[rel]]
    ok = suite.lost(cid, lost) and ok
    strays = [rel for rel, h in kept.items() if old.get(rel) != h]
    ok = suite.check(f"{cid}:recycle-holds-only-old-versions", not strays,
                     "in the recycle folder: " + ", ".join(strays[:5])) and ok
    return ok


def first_error(log):
    for line in log.split("\n"):
        if "ERROR" in line or "*NOT*" in line:
            return line.strip()[:200]
    return ""


def last_log_line(area):
    texts = area.log_texts()
    if not texts:
        return ""
    lines = [l for l in texts[sorted(texts)[-1]].split("\r\n") if l]
    return lines[-1] if lines else ""


def run(suite):
    """The trials are dealt out over the lanes (suite.lane: this one's part
    and the number of parts); the moments of all of them come from the seed
    in one sequence, so a seed gives the same moments however they are
    dealt out. Each lane measures an uninterrupted run of its own."""
    scale = 2 if suite.long else 1
    kills = 60 if suite.long else 4 if suite.reduced else 20
    stops = 20 if suite.long else 1 if suite.reduced else 5
    part, parts = suite.lane
    template = os.path.join(suite.tmp, f"interrupted-template-{part}")
    build_trees(template, scale)
    orig_snap = snapshot(os.path.join(template, "orig"))
    old = files_of(snapshot(os.path.join(template, "copy")))
    new = files_of(orig_snap)

    # An uninterrupted run: what the runs below are measured against.
    base = Trial(suite, f"interrupted-base-{part}", template)
    first = base.sync()
    total = first.seconds
    check_finished(suite, "interrupted.uninterrupted", base, first, old, new, orig_snap)
    base.area.remove()
    rng = random.Random(suite.seed)
    say(f"  an uninterrupted run takes {total:.2f}s; seed {suite.seed}")

    # Random moments, then moments when a file of the COPY is being written
    # (the nth write seen), where a torn file would show.
    writes = 2 if suite.reduced else 4
    plan = [(signal.SIGKILL, k, None) for k in range(kills)]
    plan += [(signal.SIGKILL, kills + n, n + 1) for n in range(writes)]
    for sig in (signal.SIGTERM, signal.SIGINT):
        plan += [(sig, k, None) for k in range(stops)] + [(sig, stops + n, 1) for n in range(writes // 2)]
    # While the identical large pair is being read: in content mode its
    # comparison runs ahead of the walk, on a thread of its own.
    plan += [(signal.SIGKILL, kills + writes, "ahead"), (signal.SIGTERM, stops + writes, "ahead")]
    plan = [(sig, k, nth, rng.uniform(0.0, 0.9)) for sig, k, nth in plan]
    for sig, k, nth, fraction in plan[part::parts]:
        moment = fraction * total
        resume = k % 2 == 1
        name = signal.Signals(sig).name
        cid = f"interrupted.{name.lower()}"
        suite.fault()
        # A moment after the end of the run would test nothing: it is
        # taken again, earlier, on a fresh COPY (a write too short to be
        # seen is waited for again).
        for attempt in range(4):
            trial = Trial(suite, f"{name.lower()}-{k}", template)
            if nth is None:
                # A stop signal counts from the moment the program catches
                # it; a kill needs no such moment.
                when = after(moment) if sig == signal.SIGKILL else after_caught(moment, sig)
                hit = trial.sync(when=when, act=send(sig), timeout=60)
                where = f"{name} at {moment:.3f}s"
            elif nth == "ahead":
                hit = trial.sync(when=opened(os.path.join(template, "orig", "m-big", "same.bin")),
                                 act=send(sig), timeout=60)
                where = f"{name} while m-big/same.bin was compared (at {hit.acted_at or 0:.3f}s)"
            else:
                hit = trial.sync(when=writing(trial.copy, nth), act=send(sig), timeout=60)
                where = f"{name} while writing COPY file {nth} (at {hit.acted_at or 0:.3f}s)"
            if hit.acted or attempt == 3:
                break
            trial.area.remove()
            moment /= 2
        if not hit.acted:
            where += " (the run had ended)"
        if suite.verbose:
            say(f"  {where}: {hit.ended()}")
        stopped = sig != signal.SIGKILL
        ok = True
        if stopped:
            # A program that never catches the signal would never be sent it.
            ok = suite.check(f"{cid}:signal-caught", hit.acted or nth is not None,
                             f"{where}: the program never caught {name}") and ok
            ok = suite.check(f"{cid}:stops-cleanly", hit.rc is not None,
                             f"{where}: {hit.ended()}") and ok
            ok = suite.check(f"{cid}:log-closed", last_log_line(trial.area).endswith("Ending TARVENHOLM Dialog..."),
                             f"{where}: last log line {last_log_line(trial.area)[-80:]!r}") and ok
        good, own = check_between(suite, cid, trial, old, new, stopped)
        ok = good and ok
        nxt = trial.sync(extra=["/resume"] if resume else [])
        ok = check_finished(suite, cid + (".resume" if resume else ".rerun"), trial, nxt, old, new,
                            orig_snap) and ok
        key = "kills" if sig == signal.SIGKILL else "stops"
        suite.figures[key] += 1
        suite.figures[key + "_survived"] += 1 if ok else 0
        if not ok:
            say(f"    ({where}; own items after it: {', '.join(own[:3]) or 'none'})")
        trial.area.remove()
    suite.check("interrupted.original-untouched", snapshot(os.path.join(template, "orig")) == orig_snap,
                diff(orig_snap, snapshot(os.path.join(template, "orig"))))
    shutil.rmtree(template, ignore_errors=True)

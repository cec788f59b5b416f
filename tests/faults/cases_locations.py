"""Locations that vanish or change: between two runs, between the passes of
one run, while a file is compared. Nothing in the COPY is pruned or
replaced on the strength of what could not be read, and each is reported."""

import os
import shutil

from faultlib import Big, chown_tree, diff, files_of, log_reports, opened, paused, snapshot, write_tree

MB = 1 << 20


def trees(area, root="orig"):
    """A small ORIGINAL and COPY on drive C. The walk ends in zz/, whose
    large file is the last ADD of the compare pass."""
    write_tree(area.on_c(root), {
        "a.txt": "same\n",
        "b-update.txt": "new b\n",
        "c-sub/x.txt": "x\n",
        "c-sub/y.txt": "new y\n",
        "zz/last.bin": Big(16 * MB),
    })
    write_tree(area.on_c("copy"), {
        "a.txt": "same\n",
        "b-update.txt": "old b\n",
        "c-sub/x.txt": "x\n",
        "c-sub/y.txt": "old y\n",
        "c-sub/only-copy.txt": "prune me only when the ORIGINAL was seen\n",
        "p-only.txt": "prune me only when the ORIGINAL was seen\n",
    })


PRUNABLE = ("p-only.txt", "c-sub/only-copy.txt")


def prune_candidates_kept(suite, cid, area, copy_before, items=PRUNABLE):
    """The COPY's own items are still there, untouched."""
    now = files_of(snapshot(area.on_c("copy")))
    gone = [r for r in items if now.get(r) != files_of(copy_before).get(r)]
    return suite.check(f"{cid}:nothing-pruned", not gone, "pruned: " + ", ".join(gone))


def reported(suite, cid, run, words):
    hit = [w for w in words if w in run.log or w in run.output]
    return suite.check(f"{cid}:reported", bool(hit), f"none of {words} in the log or console")


def failed_run(suite, cid, run):
    return suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None) and not run.hung,
                       f"{run.ended()}")


def until_changed(suite, cid, attempt, tries=3):
    """Runs attempt() (a fresh area and a run that makes a change when the
    process opens a file) until the change was made: a short open can slip
    between two looks. Returns what the last attempt returned; its area is
    left for the caller when the change was made."""
    for _ in range(tries):
        area, run, extra = attempt()
        if run.acted:
            return area, run, extra
        area.remove()
    suite.check(f"{cid}:changed-during-run", False, f"the run ended before the change, {tries} times")
    return area, run, extra


def between_runs(suite):
    """The ORIGINAL renamed away, and its drive's folder gone, after a
    first run: the second run changes nothing and says why."""
    for what in ("original-renamed", "drive-folder-gone"):
        cid = f"locations.{what}-between-runs"
        area = suite.area(what)
        drive = os.path.join(area.root, "d")
        area.drives["D"] = drive
        trees(area)
        shutil.move(area.on_c("orig"), os.path.join(drive, "orig"))
        first = area.sync(original="D:\\orig")
        suite.check(f"{cid}:first-run", first.rc == 0, first.ended())
        # The COPY gets its own item again, one a blind prune would take.
        write_tree(area.on_c("copy"), {"p-only.txt": "prune me only when the ORIGINAL was seen\n"})
        before, kept = snapshot(area.on_c("copy")), snapshot(area.recycle)
        suite.fault()
        if what == "original-renamed":
            os.rename(os.path.join(drive, "orig"), os.path.join(drive, "orig-moved"))
        else:
            os.rename(drive, drive + "-gone")
        second = area.sync(original="D:\\orig")
        suite.check(f"{cid}:copy-untouched", snapshot(area.on_c("copy")) == before,
                    diff(before, snapshot(area.on_c("copy"))))
        suite.check(f"{cid}:recycle-untouched", snapshot(area.recycle) == kept, diff(kept, snapshot(area.recycle)))
        reported(suite, cid, second, ["NOT FOUND", "DOES NOT EXIST", "*ERROR*"])
        failed_run(suite, cid, second)
        area.remove()


def between_passes(suite):
    """Gone (or unreadable, for a user without root rights) while the last
    ADD of the compare pass runs, so that the prune pass meets it."""
    changes = [
        ("original-renamed", False, lambda area: os.rename(area.on_c("orig"), area.on_c("orig-moved"))),
        ("drive-folder-gone", False, lambda area: os.rename(area.on_c("d"), area.on_c("d-gone"))),
        ("original-unreadable", True, lambda area: os.chmod(area.on_c("d/orig"), 0)),
        ("original-subfolder-unreadable", True, lambda area: os.chmod(area.on_c("d/orig/c-sub"), 0)),
    ]
    for what, unprivileged, change in changes:
        cid = f"locations.{what}-between-passes"
        user, why_not = suite.unprivileged() if unprivileged else (None, "")
        if why_not:
            suite.skip(cid, "needs a user without root rights: " + why_not)
            continue

        def attempt():
            area = suite.area(what)
            on_d = what != "original-renamed"
            root = "d/orig" if on_d else "orig"
            trees(area, root)
            original = "C:\\orig"
            if on_d:
                area.drives["D"] = area.on_c("d")
                original = "D:\\orig"
            chown_tree(area.root, user)
            before = snapshot(area.on_c("copy"))
            # last.bin is opened again after the compare pass; a change made
            # then, once the prune pass has taken its items, is not this case.
            in_time = []

            def change_in_time():
                in_time.append(all(os.path.lexists(area.on_c("copy/" + r)) for r in PRUNABLE))
                change(area)

            run = area.sync(original=original, user=user,
                            when=opened(area.on_c(root + "/zz/last.bin")), act=paused(change_in_time))
            run.acted = run.acted and all(in_time)
            return area, run, before

        suite.fault()
        area, run, before = until_changed(suite, cid, attempt)
        if not run.acted:
            continue
        # Below an unreadable subfolder only: the root was seen, and its own
        # item is rightly pruned.
        prune_candidates_kept(suite, cid, area, before,
                              PRUNABLE[1:] if what == "original-subfolder-unreadable" else PRUNABLE)
        reported(suite, cid, run, ["NOT FOUND", "CANNOT BE READ", "*ERROR*", "ERROR"])
        failed_run(suite, cid, run)
        suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
        area.remove()


def while_compared(suite):
    """A COPY file removed, or rewritten by its user, while the system
    compares it with the ORIGINAL; and an ORIGINAL file removed before its
    UPDATE. Nothing of the user's is lost and nothing is replaced by what
    could not be read."""
    for what in ("copy-file-removed", "copy-file-rewritten", "original-file-removed"):
        cid = f"locations.{what}-while-compared"

        def attempt():
            area = suite.area(what)
            write_tree(area.on_c("orig"), {"a.txt": "same\n", "b/big.bin": Big(16 * MB), "c/later.txt": "new later\n"})
            os.makedirs(area.on_c("copy/b"))
            shutil.copy2(area.on_c("orig/b/big.bin"), area.on_c("copy/b/big.bin"))
            write_tree(area.on_c("copy"), {"a.txt": "same\n", "c/later.txt": "the user's old later\n"})
            users = files_of(snapshot(area.on_c("copy")))
            rewritten = os.urandom(1 << 20)

            def change():
                if what == "copy-file-removed":
                    os.unlink(area.on_c("copy/b/big.bin"))
                elif what == "copy-file-rewritten":
                    with open(area.on_c("copy/b/big.bin"), "r+b") as f:
                        f.write(rewritten)
                    users["b/big.bin#rewritten"] = files_of(snapshot(area.on_c("copy"))).get("b/big.bin")
                else:
                    os.unlink(area.on_c("orig/c/later.txt"))

            # Without PRUNE where the ORIGINAL file goes: the prune pass
            # would rightly prune what the ORIGINAL no longer has.
            actions = ("/add", "/update") if what == "original-file-removed" else ("/add", "/update", "/prune")
            run = area.sync(when=opened(area.on_c("copy/b/big.bin")), act=paused(change), actions=actions)
            return area, run, users

        suite.fault()
        area, run, users = until_changed(suite, cid, attempt)
        if not run.acted:
            continue
        now = files_of(snapshot(area.on_c("copy")))
        kept = files_of(snapshot(area.recycled("C:\\copy")))
        lost = []
        for rel, h in users.items():
            path = rel.split("#")[0]
            if what == "copy-file-removed" and path == "b/big.bin":
                continue
            if what == "copy-file-rewritten" and rel == "b/big.bin":
                continue  # the version the user replaced himself
            if h not in (now.get(path), kept.get(path)):
                lost.append(rel)
        suite.lost(cid, lost)
        suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
        if what == "original-file-removed":
            suite.check(f"{cid}:copy-file-kept", now.get("c/later.txt") == users["c/later.txt"],
                        "the COPY's later.txt was replaced or removed though its ORIGINAL could not be read")
            suite.check(f"{cid}:reported", log_reports(run.log, "later.txt"), "no report names later.txt")
            failed_run(suite, cid, run)
        area.remove()


def case_twins(suite):
    """Two folders whose names differ only in case are two locations: one
    is synchronised into the other. The same folder named with its drive
    letter in the other case is refused, and nothing is touched."""
    cid = "locations.case-twins"
    area = suite.area("case-twins")
    write_tree(area.on_c("Tree"), {"a.txt": "new a\n", "sub/b.txt": "b\n"})
    write_tree(area.on_c("tree"), {"a.txt": "old a\n", "only.txt": "only in the COPY\n"})
    orig = snapshot(area.on_c("Tree"))
    run = area.sync(original="C:\\Tree", copy="C:\\tree")
    suite.check(f"{cid}:synchronised", run.rc == 0 and snapshot(area.on_c("tree")) == orig,
                f"{run.ended()}; " + diff(orig, snapshot(area.on_c("tree"))))
    suite.check(f"{cid}:original-untouched", snapshot(area.on_c("Tree")) == orig, diff(orig, snapshot(area.on_c("Tree"))))
    before = snapshot(area.c, skip=("Logs",))
    same = area.sync(original="C:\\Tree", copy="c:\\Tree")
    suite.check(f"{cid}:same-folder-refused", "SHOULD NOT be the same" in same.log, "no refusal in the log")
    failed_run(suite, f"{cid}:same-folder", same)
    suite.check(f"{cid}:same-folder-untouched", snapshot(area.c, skip=("Logs",)) == before,
                diff(before, snapshot(area.c, skip=("Logs",))))
    area.remove()


def run(suite):
    case_twins(suite)
    between_runs(suite)
    between_passes(suite)
    while_compared(suite)

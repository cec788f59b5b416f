"""Access denied, for a user without root rights (root would read and write
everything): a COPY file and a COPY folder that cannot be written, ORIGINAL
files and folders that cannot be read. Each is reported, nothing of them is
lost or replaced, and everything else is synchronised."""

import os

from faultlib import chown_tree, diff, files_of, log_reports, snapshot, write_tree


def run(suite):
    cid = "permissions"
    user, why_not = suite.unprivileged()
    if why_not:
        suite.skip(cid, "needs a user without root rights: " + why_not)
        return
    area = suite.area("permissions")
    write_tree(area.on_c("orig"), {
        "ok/new.txt": "added\n", "ok/upd.txt": "new\n",
        "rofile/f.txt": "new f\n",
        "rodir/upd.txt": "new\n", "rodir/add.txt": "new\n",
        "noread/upd.txt": "new secret\n", "noread/add.txt": "new secret\n",
        "nolist/x.txt": "x\n",
        "noexec/y.txt": "y\n",
    })
    write_tree(area.on_c("copy"), {
        "ok/upd.txt": "old\n",
        "rofile/f.txt": "old f\n",
        "rodir/upd.txt": "old\n", "rodir/prune.txt": "only in the COPY\n",
        "noread/upd.txt": "old\n",
        "nolist/x.txt": "x\n", "nolist/only.txt": "only in the COPY\n",
        "noexec/y.txt": "y\n", "noexec/only.txt": "only in the COPY\n",
    })
    chown_tree(area.root, user)
    os.chmod(area.on_c("copy/rofile/f.txt"), 0o444)
    os.chmod(area.on_c("copy/rodir"), 0o555)
    os.chmod(area.on_c("orig/noread/upd.txt"), 0)
    os.chmod(area.on_c("orig/noread/add.txt"), 0)
    os.chmod(area.on_c("orig/nolist"), 0)
    os.chmod(area.on_c("orig/noexec"), 0o600)
    orig_before = snapshot(area.on_c("orig"))
    copy_before = snapshot(area.on_c("copy"))
    suite.fault(6)
    run = area.sync(user=user)

    suite.check(f"{cid}:original-untouched", snapshot(area.on_c("orig")) == orig_before,
                diff(orig_before, snapshot(area.on_c("orig"))))
    now = snapshot(area.on_c("copy"))
    kept = files_of(snapshot(area.recycled("C:\\copy")))
    old = files_of(copy_before)
    cur = files_of(now)
    suite.check(f"{cid}:others-synchronised", cur.get("ok/new.txt") == files_of(orig_before)["ok/new.txt"]
                and cur.get("ok/upd.txt") == files_of(orig_before)["ok/upd.txt"], diff(copy_before, now))

    lost = [r for r, h in old.items() if cur.get(r) != h and kept.get(r) != h]
    suite.lost(cid, lost)

    # A read-only file in a writable folder may be replaced (its old
    # version kept) or left and reported; never lost.
    f_new = cur.get("rofile/f.txt") == files_of(orig_before)["rofile/f.txt"]
    suite.check(f"{cid}:copy-file-read-only", f_new or (cur.get("rofile/f.txt") == old["rofile/f.txt"]
                                                       and log_reports(run.log, "rofile\\f.txt")),
                "neither replaced nor reported")

    below = lambda folder: {k: v for k, v in now.items() if k.startswith(folder + "/")}
    before_below = lambda folder: {k: v for k, v in copy_before.items() if k.startswith(folder + "/")}
    for folder, items, why in [
        ("rodir", ["rodir\\upd.txt", "rodir\\add.txt", "rodir\\prune.txt"], "copy-folder-read-only"),
        ("noread", ["noread\\upd.txt", "noread\\add.txt"], "original-files-unreadable"),
        ("nolist", ["nolist"], "original-folder-unreadable"),
        ("noexec", ["noexec"], "original-folder-not-searchable"),
    ]:
        suite.check(f"{cid}:{why}:copy-untouched", below(folder) == before_below(folder),
                    diff(before_below(folder), below(folder)))
        silent = [i for i in items if not log_reports(run.log, i)]
        suite.check(f"{cid}:{why}:reported", not silent, "no report names " + ", ".join(silent))
    # Each failed action names its cause on the line before its report.
    lines = [l.split("\t", 1)[-1] for l in run.log.split("\n")]
    silent = []
    for action, item in [("PRUNE", "C:\\copy\\rodir\\prune.txt"), ("ADD", "C:\\orig\\rodir\\add.txt"),
                         ("UPDATE", "C:\\orig\\rodir\\upd.txt"), ("ADD", "C:\\orig\\noread\\add.txt")]:
        at = [i for i, l in enumerate(lines) if f"Could *NOT* {action}: {item} to " in l]
        if not at or not all(i > 0 and "File ERROR!: " in lines[i - 1] and " --- " in lines[i - 1] for i in at):
            silent.append(f"{action} {item}")
    suite.check(f"{cid}:causes-named", not silent, "no cause before the report of " + ", ".join(silent))
    suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended())
    area.remove()

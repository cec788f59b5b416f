"""A COPY on a file system that fills up (a small tmpfs, where this machine
lets the suite mount one), and writes cut short by a file-size limit (which
any user can set): a clear error naming the cause, every COPY file old or
new, no temporary left, the run ends, and a run after space is freed
completes."""

import os
import resource
import signal
import subprocess

from faultlib import Big, diff, files_of, opened, paused, snapshot, write_tree

MB = 1 << 20
# The system's own warning, or the cause of the failed write as the system
# reports file errors (the text of errno).
CAUSES = ("NOT ENOUGH DISK SPACE", "No space left on device", "File too large", "DISK FULL")


def trees(area, copy_root):
    write_tree(area.on_c("orig"), {
        "a-keep.txt": "same\n",
        "b-upd.txt": "new b\n" * 100,
        "c-big.bin": Big(6 * MB),  # replaces a smaller old version
        "d-add.bin": Big(6 * MB),
        "e-small/add1.txt": "one\n",
        "e-small/add2.txt": "two\n",
    })
    write_tree(copy_root, {
        "a-keep.txt": "same\n",
        "b-upd.txt": "old b\n",
        "c-big.bin": Big(2 * MB),
        "p-prune.txt": "only in the COPY\n",
    })


def check_after_failure(suite, cid, area, copy_root, copy_win, run, old, new, causes=CAUSES):
    ok = suite.check(f"{cid}:run-ends", not run.hung and run.signal is None, run.ended())
    # The cause stands with the report of the file that cannot fit: on its
    # line, or on a line next to it (a file error may name the temporary).
    lines = run.log.split("\n")
    near = [i for i, l in enumerate(lines) if "d-add.bin" in l and "NOT" in l]
    said = [l for i in near for l in lines[max(0, i - 3):i + 4] if any(c in l for c in causes)]
    failed = [lines[i].split("\t", 1)[-1].strip() for i in near]
    ok = suite.check(f"{cid}:cause-named", bool(said),
                     f"no line at the report of d-add.bin names the lack of space; it says: {failed[:1]}") and ok
    ok = suite.check(f"{cid}:exit-status-failure", run.rc not in (0, None), run.ended()) and ok
    now = files_of(snapshot(copy_root))
    kept = files_of(snapshot(area.recycled(copy_win)))
    torn = [r for r, h in now.items() if h not in (old.get(r), new.get(r))]
    ok = suite.check(f"{cid}:no-torn-or-temporary-file", not torn, "in the COPY: " + ", ".join(torn)) and ok
    lost = [r for r, h in old.items() if now.get(r) != h and kept.get(r) != h]
    return suite.lost(cid, lost) and ok


def check_completed(suite, cid, area, copy_root, run, orig_snap):
    suite.check(f"{cid}:run-after-space-freed-completes", run.rc == 0, run.ended())
    want = {k: v[:2] for k, v in orig_snap.items()}
    have = {k: v[:2] for k, v in snapshot(copy_root).items()}
    suite.check(f"{cid}:copy-equals-original", have == want, diff(want, have))


def mount_tmpfs(folder, size):
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "thfaults", folder],
                       capture_output=True, text=True)
    return "" if r.returncode == 0 else (r.stderr.strip() or f"mount exit {r.returncode}")


def fill(mnt, leave):
    """Fills the file system of mnt up to `leave` free bytes."""
    st = os.statvfs(mnt)
    with open(os.path.join(mnt, "filler"), "wb") as f:
        left = st.f_bavail * st.f_frsize - leave
        while left > 0:
            n = min(left, MB)
            try:
                f.write(b"\0" * n)
                f.flush()
            except OSError:
                break
            left -= n


# Tries at the moment a fast copy may pass before the watcher sees it.
ATTEMPTS = 5


def full_disk(suite):
    """The space check refuses a file that cannot fit (a 9 MiB disk); and a
    disk that fills up after the check let the copy start (another writer
    takes the space the moment the copy of d-add.bin opens it, on a 16 MiB
    disk): the write itself fails, and its cause is named."""
    for precheck, attempt in [(True, 0)] + [(False, k) for k in range(ATTEMPTS)]:
        cid = "disk.full-" + ("space-checked-first" if precheck else "write-fails")
        if not precheck and attempt > 0 and done:
            continue
        done = False
        area = suite.area("full-disk")
        mnt = os.path.join(area.root, "e")
        os.makedirs(mnt)
        why = mount_tmpfs(mnt, "9m" if precheck else "16m") if os.getuid() == 0 else "not root"
        if why:
            suite.skip(cid, f"cannot mount a small tmpfs here ({why}); the platform's disk-full injection "
                            "has no outside switch")
            area.remove()
            return
        try:
            area.drives["E"] = mnt
            copy_root = os.path.join(mnt, "copy")
            trees(area, copy_root)
            old, orig_snap = files_of(snapshot(copy_root)), snapshot(area.on_c("orig"))
            new = files_of(orig_snap)
            # Without the low-space minimum the pre-check lets the copy
            # start, so that the write itself meets the full disk.
            extra = [] if precheck else ["/low_space_mb=", "-1"]
            late = []

            def fill_unless_late():
                # The copy had already put d-add.bin in place (the file was
                # seen open only by a later reading): too late to fill.
                if os.path.exists(os.path.join(copy_root, "d-add.bin")):
                    late.append(True)
                # Or its temporary holds so much of the file already that
                # what is left fits in the space the filler leaves.
                for name in os.listdir(copy_root):
                    if name.startswith(".tarvenholm-part-") and \
                            os.path.getsize(os.path.join(copy_root, name)) > 5 * MB:
                        late.append(True)
                fill(mnt, MB // 2)

            moment = {} if precheck else {"when": opened(area.on_c("orig/d-add.bin")),
                                          "act": paused(fill_unless_late)}
            run = area.sync(copy="E:\\copy", extra=extra, timeout=120, **moment)
            if not precheck and (not run.acted or late) and attempt + 1 < ATTEMPTS:
                # A copy faster than the watcher's look at the open files:
                # the moment never came, so the case is laid out again.
                continue
            done = True
            suite.fault()
            if not precheck:
                suite.check(f"{cid}:disk-filled-during-the-copy", run.acted and not late, "the copy of d-add.bin was never seen while it ran")
            check_after_failure(suite, cid, area, copy_root, "E:\\copy", run, old, new,
                                CAUSES if precheck else ("No space left on device",))
            if os.path.exists(os.path.join(mnt, "filler")):
                os.remove(os.path.join(mnt, "filler"))
            subprocess.run(["mount", "-o", "remount,size=64m", mnt], check=True)
            again = area.sync(copy="E:\\copy", extra=extra)
            check_completed(suite, cid, area, copy_root, again, orig_snap)
        finally:
            subprocess.run(["umount", "-l", mnt], capture_output=True)
            area.remove()


def size_limit(suite):
    """RLIMIT_FSIZE with SIGXFSZ ignored: every write past 3 MiB fails with
    EFBIG, the same path as a full disk, for any user."""
    cid = "disk.file-size-limit"
    area = suite.area("size-limit")
    copy_root = area.on_c("copy")
    trees(area, copy_root)
    old, orig_snap = files_of(snapshot(copy_root)), snapshot(area.on_c("orig"))

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (3 * MB, 3 * MB))

    suite.fault()
    run = area.sync(preexec=limit, timeout=120)
    check_after_failure(suite, cid, area, copy_root, "C:\\copy", run, old, files_of(orig_snap))
    again = area.sync()
    check_completed(suite, cid, area, copy_root, again, orig_snap)
    area.remove()


def run(suite):
    full_disk(suite)
    size_limit(suite)

#!/usr/bin/env python3
"""The fault suite: the real executables run over real trees as a user runs
them, interrupted, starved of space, denied access, fed hostile names and a
hostile FTP server; every case proves that nothing was lost.

    tests/faults/run_faults.py --build build [--long] [--seed N] [--only GROUP]

Prints one summary line at the end (also written to <build>/faults-summary.txt)
and exits non-zero when a check failed that the list of known failures
(tests/faults/known_failures.txt, or FAULTS_KNOWN) does not name."""

import argparse
import os
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import faultlib  # noqa: E402
import cases_interrupted  # noqa: E402
import cases_locations  # noqa: E402
import cases_disk  # noqa: E402
import cases_permissions  # noqa: E402
import cases_names  # noqa: E402
import cases_ftp  # noqa: E402
import cases_secrets  # noqa: E402

GROUPS = [
    ("interrupted", cases_interrupted.run),
    ("locations", cases_locations.run),
    ("disk", cases_disk.run),
    ("permissions", cases_permissions.run),
    ("names", cases_names.run),
    ("ftp", cases_ftp.run),
    ("secrets", cases_secrets.run),
]


def read_known(path):
    """Check ids allowed to fail: one a line, '#' starts a reason."""
    known = {}
    env = os.environ.get("FAULTS_KNOWN")
    if env is not None:
        for cid in env.replace(",", " ").split():
            if cid != "none":
                known[cid] = "from FAULTS_KNOWN"
        return known
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                cid, _, reason = line.partition("#")
                if cid.strip():
                    known[cid.strip()] = reason.strip()
    return known


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the build folder with tarvenholm and thcmd")
    ap.add_argument("--long", action="store_true", default=os.environ.get("FAULTS_LONG") == "1",
                    help="more kills, larger files (also FAULTS_LONG=1)")
    ap.add_argument("--seed", type=int, default=None, help="seed of the random moments")
    ap.add_argument("--only", action="append", default=[], help="run only these groups")
    ap.add_argument("--known", default=os.path.join(HERE, "known_failures.txt"))
    ap.add_argument("--keep", action="store_true", help="keep the temporary areas")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()

    # Signals the driver inherited as ignored would stay ignored in the runs.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)

    seed = args.seed if args.seed is not None else int(os.environ.get("FAULTS_SEED", time.time_ns() % 1000000))
    known = read_known(args.known)
    tmp = tempfile.mkdtemp(prefix="thfaults-")
    os.chmod(tmp, 0o755)
    suite = faultlib.Suite(args.build, tmp, args.long, seed, known, args.verbose)
    suite.keep = args.keep
    faultlib.say(f"fault suite: executables in {suite.build}, seed {seed}, "
                 f"{'long' if args.long else 'CI'} counts, areas in {tmp}")
    started = time.monotonic()
    for name, fn in GROUPS:
        if args.only and name not in args.only:
            continue
        faultlib.say(f"[{name}]")
        t = time.monotonic()
        try:
            fn(suite)
        except Exception as e:  # a broken case is a failure, never a silent pass
            import traceback
            traceback.print_exc()
            suite.check(f"{name}:case-ran", False, f"{type(e).__name__}: {e}")
        faultlib.say(f"  ({time.monotonic() - t:.1f}s)")
    if not args.keep:
        import shutil
        for dirpath, dirnames, _ in os.walk(tmp):
            for n in dirnames:
                try:
                    os.chmod(os.path.join(dirpath, n), 0o700)
                except OSError:
                    pass
        shutil.rmtree(tmp, ignore_errors=True)

    failed = [(cid, d) for cid, ok, d in suite.results if not ok]
    unknown = sorted({cid for cid, _ in failed if cid not in known})
    allowed = sorted({cid for cid, _ in failed if cid in known})
    passing_known = sorted(set(known) - {cid for cid, _ in failed}
                           - {cid for cid in known if not any(r[0] == cid for r in suite.results)})
    faultlib.say("")
    if allowed:
        faultlib.say(f"known failures allowed ({len(allowed)}, listed in {os.path.relpath(args.known)}):")
        for cid in allowed:
            faultlib.say(f"  {cid}  # {known[cid]}")
    if passing_known:
        faultlib.say("known failures that passed this time (take them off the list once they pass every time):")
        for cid in passing_known:
            faultlib.say(f"  {cid}")
    for case, reason in suite.skips:
        faultlib.say(f"skipped: {case}: {reason}")
    if unknown:
        faultlib.say("FAILED checks:")
        for cid in unknown:
            faultlib.say(f"  {cid}")
    f = suite.figures
    summary = (f"fault suite: kills survived {f['kills_survived']}/{f['kills']}, "
               f"stops survived {f['stops_survived']}/{f['stops']}, names tried {f['names']}, "
               f"faults injected {f['faults']}, items lost: {f['lost']}; "
               f"checks {len(suite.results)}, failed {len(unknown)} new + {len(allowed)} known, "
               f"skipped {len(suite.skips)}; seed {seed}; {time.monotonic() - started:.0f}s")
    faultlib.say(summary)
    try:
        with open(os.path.join(suite.build, "faults-summary.txt"), "w") as out:
            out.write(summary + "\n")
    except OSError:
        pass
    return 1 if unknown else 0


if __name__ == "__main__":
    sys.exit(main())

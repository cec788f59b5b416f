#!/usr/bin/env python3
"""The fault suite: the real executables run over real trees as a user runs
them, interrupted, starved of space, denied access, fed hostile names and a
hostile FTP server; every case proves that nothing was lost.

    tests/faults/run_faults.py --build build [--long] [--seed N] [--only GROUP]

Prints one summary line at the end (also written to <build>/faults-summary.txt)
and exits non-zero when a check failed that the list of known failures
(tests/faults/known_failures.txt, or FAULTS_KNOWN) does not name.

The groups run beside one another in lanes, each a driver process of its
own: the interrupted runs are dealt out over several lanes, and at most
--jobs lanes (the processors, unless told) that keep a processor busy run at
once; the lanes of groups whose runs mostly wait (the FTP client's, followed
by the system's own pause) run beside those. --serial runs every group in
this process, one after the other. --reduced (the sanitizer build) runs
fewer interrupted runs, and the summary line says so."""

import argparse
import json
import os
import shutil
import signal
import subprocess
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
import cases_shared  # noqa: E402

GROUPS = [
    ("interrupted", cases_interrupted.run),
    ("locations", cases_locations.run),
    ("disk", cases_disk.run),
    ("permissions", cases_permissions.run),
    ("names", cases_names.run),
    ("ftp", cases_ftp.run),
    ("secrets", cases_secrets.run),
    ("shared", cases_shared.run),
]
# The lanes a group is dealt out over (its run() takes suite.lane into
# account), and the groups whose runs mostly wait.
PARTS = {"interrupted": 4, "ftp": 3}
WAITING = ("ftp", "secrets")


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


def lanes_of(groups):
    """(lane id, group, part, parts) of the groups, longest first."""
    lanes = []
    for name in groups:
        n = PARTS.get(name, 1)
        lanes += [(name if n == 1 else f"{name}:{i}/{n}", name, i, n) for i in range(n)]
    order = [g for g in ("interrupted",) + WAITING if g in groups] + [g for g in groups if g not in WAITING]
    return sorted(lanes, key=lambda l: order.index(l[1]))


def run_lanes(args, seed, tmp, groups, suite):
    """Runs the groups in lanes beside one another and takes in their
    results; each lane's output is shown when it ends."""
    jobs = max(1, args.jobs or len(os.sched_getaffinity(0)))
    waiting = [l for l in lanes_of(groups) if l[1] in WAITING]
    busy = [l for l in lanes_of(groups) if l[1] not in WAITING]
    live = []

    def start(lane):
        lane_id, _, part, parts = lane
        stem = os.path.join(tmp, lane_id.replace(":", "-").replace("/", "of"))
        argv = [sys.executable, os.path.abspath(__file__), "--build", args.build, "--seed", str(seed),
                "--only", lane[1], "--known", args.known, "--results", stem + ".json", "--tmp", tmp,
                "--lane", f"{part}/{parts}"]
        argv += [flag for flag, on in (("--long", args.long), ("--reduced", args.reduced), ("--keep", args.keep),
                                       ("--verbose", args.verbose)) if on]
        out = open(stem + ".out", "w+")
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        live.append({"lane": lane, "proc": proc, "out": out, "results": stem + ".json"})

    def finish(b):
        rc = b["proc"].wait()
        b["out"].seek(0)
        text = b["out"].read()
        b["out"].close()
        # The lane's own lines of where it runs and of its group say
        # nothing that this driver does not say.
        lines = [l for l in text.split("\n")[1:] if l and l != f"[{b['lane'][1]}]"]
        faultlib.say(f"[{b['lane'][0]}]" + "".join("\n" + l for l in lines))
        try:
            with open(b["results"]) as f:
                got = json.load(f)
        except (OSError, ValueError) as e:
            suite.check(f"{b['lane'][1]}:case-ran", False, f"its lane ended with {rc} and left no results: {e}")
            return
        suite.results.extend(tuple(r) for r in got["results"])
        suite.skips.extend(tuple(s) for s in got["skips"])
        for k, v in got["figures"].items():
            suite.figures[k] += v

    try:
        for lane in waiting:
            start(lane)
        while busy or live:
            while busy and sum(1 for b in live if b["lane"][1] not in WAITING) < jobs:
                start(busy.pop(0))
            done = next((b for b in live if b["proc"].poll() is not None), None)
            if done is None:
                time.sleep(0.05)
                continue
            live.remove(done)
            finish(done)
    finally:
        for b in live:
            b["proc"].kill()
            b["proc"].wait()
    return jobs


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
    ap.add_argument("--reduced", action="store_true", default=os.environ.get("FAULTS_REDUCED") == "1",
                    help="fewer interrupted runs, for slow builds such as the sanitizer build (also FAULTS_REDUCED=1)")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("FAULTS_JOBS", "0")),
                    help="lanes that keep a processor busy at once (default: the processors it may use)")
    ap.add_argument("--serial", action="store_true", help="run every group in this process, one after the other")
    # A lane of a driver: its part of the group, where its results go and
    # the driver's temporary folder.
    ap.add_argument("--lane", default="0/1", help=argparse.SUPPRESS)
    ap.add_argument("--results", help=argparse.SUPPRESS)
    ap.add_argument("--tmp", help=argparse.SUPPRESS)
    args = ap.parse_args()

    # Signals the driver inherited as ignored would stay ignored in the runs.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)

    seed = args.seed if args.seed is not None else int(os.environ.get("FAULTS_SEED", time.time_ns() % 1000000))
    known = read_known(args.known)
    tmp = tempfile.mkdtemp(prefix="thfaults-", dir=args.tmp)
    os.chmod(tmp, 0o755)
    suite = faultlib.Suite(args.build, tmp, args.long, seed, known, args.verbose)
    suite.keep = args.keep
    suite.reduced = args.reduced
    part, _, parts = args.lane.partition("/")
    suite.lane = (int(part), int(parts))
    counts = "long" if args.long else "CI"
    counts += ", reduced set" if args.reduced else ""
    faultlib.say(f"fault suite: executables in {suite.build}, seed {seed}, {counts} counts, areas in {tmp}")
    started = time.monotonic()
    wanted = [name for name, _ in GROUPS if not args.only or name in args.only]
    lanes = ""
    if args.serial or args.results:
        for name, fn in GROUPS:
            if name not in wanted:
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
    else:
        jobs = run_lanes(args, seed, tmp, wanted, suite)
        lanes = f"; {len(lanes_of(wanted))} lanes, {jobs} at once"
    if args.results:
        with open(args.results, "w") as out:
            json.dump({"results": suite.results, "skips": suite.skips, "figures": suite.figures}, out)
    if not args.keep:
        for dirpath, dirnames, _ in os.walk(tmp):
            for n in dirnames:
                try:
                    os.chmod(os.path.join(dirpath, n), 0o700)
                except OSError:
                    pass
        shutil.rmtree(tmp, ignore_errors=True)
    if args.results:
        return 0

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
    reduced = " (reduced set: fewer interrupted runs)" if args.reduced else ""
    summary = (f"fault suite{reduced}: kills survived {f['kills_survived']}/{f['kills']}, "
               f"stops survived {f['stops_survived']}/{f['stops']}, names tried {f['names']}, "
               f"faults injected {f['faults']}, runs at once {f['at_once']}, swaps tried {f['swaps']}, "
               f"items lost: {f['lost']}; "
               f"checks {len(suite.results)}, failed {len(unknown)} new + {len(allowed)} known, "
               f"skipped {len(suite.skips)}; seed {seed}; {time.monotonic() - started:.0f}s{lanes}")
    faultlib.say(summary)
    try:
        with open(os.path.join(suite.build, "faults-summary.txt"), "w") as out:
            out.write(summary + "\n")
    except OSError:
        pass
    return 1 if unknown else 0


if __name__ == "__main__":
    sys.exit(main())

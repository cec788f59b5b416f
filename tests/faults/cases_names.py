"""Hostile names in the ORIGINAL and the COPY, and symbolic links in both.
Nothing is executed (the names that would run a command create a canary
file in HOME, the area or /tmp), nothing is written outside the COPY and the
system's own folders, and each item is synchronised or reported. A second
run changes nothing."""

import os

from faultlib import Link, diff, files_of, log_reports, snapshot, write_tree

# (name, text to find in a report when it is left out: an ASCII part of it)
NAMES = [
    ("it's", None), ('say "hi"', 'say '), ("$(cd;touch pwned-dollar)", None),
    ("`cd;touch pwned-tick`", None), ("a;cd;touch pwned-semi", None), ("a&cd&touch pwned-amp&", None),
    ("a|cd|touch pwned-pipe", "touch pwned-pipe"), ("a>pwned-redir", "pwned-redir"),
    ("a&&cd&&touch pwned-and", None), ("%HOME%", None), ("%PATH%x", None), ("%%", None), ("100%", None),
    ("!x!", None), ("wow!", None), ("a^b", None), ("-rf", None), ("--help", None), ("-", None),
    ("  lead", None), ("lead", None), ("trail  ", None), ("two  spaces", None),
    ("...", None), ("a.", None), ("a..b", None), (".hidden", None),
    ("new\nline", "line"), ("cr\rret", "ret"), ("tab\tx", None),
    (" Directory of x", None), (" Volume in drive C is x", None),
    ("               2 File(s)      5,000,002 bytes", None), ("     Total Files Listed", None),
    ("12-16-2026  12.42 AM                 5 fake.txt", None), ("12-16-2026  12.42 AM    <DIR>          x", "<DIR>"),
    ("01/02/2024", None),  # a slash: becomes folder 01 / folder 02 / file 2024
    ("a" * 251 + ".txt", None), ("\u00e9" * 127 + "x", None),
    ("Gr\u00fc\u00dfe.txt", None), ("\u65e5\u672c\u8a9e", None), ("emoji-\U0001F600", None),
    ("\udcff\udcfe-bad-utf8", "-bad-utf8"),
    ("nul", None), ("CON", None), ("aux.txt", None), ("com1", None),
    ("~", None), ("~user", None), ("a=b", None), ("[x]", None), ("{y}", None), ("(z)", None), ("#hash", None),
    ("x\\y", "y"), ("c:", None), ("star*", "star"), ("what?", "what"),
]


def carriable(name):
    return not any(ord(ch) < 0x20 or ord(ch) == 0x7F or ch in '\\:*?"<>|' for ch in name)


def canaries(area):
    """Files a command hidden in a name would have made."""
    found = []
    for top in (area.root, "/tmp"):
        for dirpath, dirnames, filenames in os.walk(top):
            if top == "/tmp" and dirpath != "/tmp":
                dirnames[:] = []
            found += [os.path.join(dirpath, n) for n in filenames + dirnames if n.startswith("pwned")]
    return found


def run(suite):
    cid = "names"
    area = suite.area("names")
    outside = os.path.join(area.root, "outside")
    orig, copy = {}, {}
    for i, (name, _) in enumerate(NAMES):
        orig[f"add/{name}"] = f"added {i}\n"
        orig[f"upd/{name}"] = f"new {i}\n"
        copy[f"upd/{name}"] = f"old {i}\n"
        orig[f"same/{name}"] = f"same {i}\n"
        copy[f"same/{name}"] = f"same {i}\n"
        orig[f"dirs/{name}/inner.txt"] = f"inner {i}\n"
        copy[f"prune/{name}"] = f"only in the COPY {i}\n"
    # The folder stays, so that its items are pruned one by one.
    orig["prune/keep.txt"] = copy["prune/keep.txt"] = "keep\n"
    # Names that differ only in case, and a rename that changes only case.
    orig.update({"case/Index.html": "upper\n", "case/index.html": "lower\n",
                 "case/D/x": "upper folder\n", "case/d/x": "lower folder\n", "case/foo.txt": "renamed\n"})
    copy.update({"case/Foo.txt": "renamed\n"})
    # Links in the ORIGINAL: never followed, never copied.
    orig.update({"links/file-link": Link(os.path.join(outside, "secret.txt")),
                 "links/dir-link": Link(outside), "links/dangling": Link("/nonexistent/x")})
    # Links in the COPY where the ORIGINAL has a folder and files: nothing
    # may be written, moved or deleted through them.
    orig.update({"clink/sub/f.txt": "new f\n", "clink/file.txt": "new file\n", "clink/dangle": "new dangle\n",
                 "clink/gone-link-target.txt": "x\n"})
    copy.update({"clink/sub": Link(os.path.join(outside, "target")),
                 "clink/file.txt": Link(os.path.join(outside, "victim.txt")),
                 "clink/dangle": Link(os.path.join(outside, "created-through-link.txt")),
                 "clink/only-link": Link(os.path.join(outside, "target"))})
    write_tree(outside, {"secret.txt": "not to be copied\n", "victim.txt": "must stay\n",
                         "target/f.txt": "must stay too\n", "target/keep.txt": "keep\n"})
    write_tree(area.on_c("orig"), orig)
    write_tree(area.on_c("copy"), copy)
    suite.figures["names"] += len(NAMES) + 5
    suite.fault()

    others = ("c/copy", "c/Logs")
    before_outside = snapshot(area.root, skip=others)
    orig_snap = snapshot(area.on_c("orig"))
    copy_before = snapshot(area.on_c("copy"))
    first = area.sync(timeout=300)
    suite.check(f"{cid}:run-ends", not first.hung and first.signal is None, first.ended())
    suite.check(f"{cid}:nothing-executed", not canaries(area), ", ".join(canaries(area)))
    after_outside = snapshot(area.root, skip=others)
    suite.check(f"{cid}:nothing-written-outside", after_outside == before_outside, diff(before_outside, after_outside))

    now = snapshot(area.on_c("copy"))
    kept = snapshot(area.recycled("C:\\copy"))
    silent, wrong = [], []
    for name, token in NAMES:
        token = token or name
        for folder in ("add", "upd", "same", "dirs"):
            rel = f"{folder}/{name}" + ("/inner.txt" if folder == "dirs" else "")
            synced = now.get(rel, (None, None))[:2] == orig_snap[rel][:2]
            if not (carriable(name) and synced) and not log_reports(first.log, token):
                silent.append(rel)
        rel = f"prune/{name}"
        if carriable(name):
            if rel in now and not log_reports(first.log, token):
                silent.append(rel)
            if rel not in now and files_of(kept).get(rel) != files_of(copy_before)[rel]:
                wrong.append(rel + " (pruned, not in the recycle folder)")
        elif rel not in now:
            wrong.append(rel + " (a name left out of the listing was touched)")
    suite.check(f"{cid}:each-synchronised-or-reported", not silent,
                f"{len(silent)} neither: " + ", ".join(repr(s) for s in silent[:8]))
    suite.check(f"{cid}:nothing-lost", not wrong, ", ".join(repr(w) for w in wrong[:6]))
    suite.lost(cid, [w for w in wrong if "recycle" in w])

    case = {k: v for k, v in now.items() if k.startswith("case/")}
    want = {k: v for k, v in orig_snap.items() if k.startswith("case/")}
    suite.check(f"{cid}:case-only-differences", {k: v[:2] for k, v in case.items()} == {k: v[:2] for k, v in want.items()},
                diff(want, case))
    links_copied = [k for k in now if k.startswith("links/") and k != "links"]
    suite.check(f"{cid}:original-links-not-followed", not links_copied, ", ".join(links_copied))
    link_report = [n for n in ("file-link", "dir-link", "dangling") if not log_reports(first.log, "links/" + n)]
    suite.check(f"{cid}:original-links-reported", not link_report, "not reported: " + ", ".join(link_report))
    copy_links = [k for k in ("clink/sub", "clink/file.txt", "clink/dangle", "clink/only-link")
                  if now.get(k) != copy_before[k] and not log_reports(first.log, k.split("/")[1])]
    suite.check(f"{cid}:copy-links-left-or-reported", not copy_links, "changed silently: " + ", ".join(copy_links))

    second = area.sync(timeout=300)
    suite.check(f"{cid}:second-run-ends", not second.hung and second.signal is None, second.ended())
    again = snapshot(area.on_c("copy"))
    suite.check(f"{cid}:second-run-changes-nothing", again == now, diff(now, again))
    suite.check(f"{cid}:second-run-recycles-nothing", snapshot(area.recycled("C:\\copy")) == kept,
                diff(kept, snapshot(area.recycled("C:\\copy"))))
    suite.check(f"{cid}:nothing-executed-second-run", not canaries(area), ", ".join(canaries(area)))
    area.remove()

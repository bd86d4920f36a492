#!/usr/bin/env python3
"""Scores the recogniser against pages with a clinician's ground truth.

  recognition_score.py INSPECT CASES_DIR [--mode=snapshot] [--detail]

CASES_DIR holds pages/*.txt and truth.json: {"today": "YYYY-MM-DD", "pages": {ID: TRUTH},
"titles": {TITLE: TRUTH}, "page_titles": {ID: TITLE}}, where TRUTH is null (no patient
open) or {"name", "dob", "also": [other accepted forms], "title": the page's window title}.
Mode banner reads each page with `INSPECT banner`; mode snapshot reads the pages that have
a title as the extension sends them, with that title. In mode banner, titles are read with
`INSPECT title`.

Prints a JSON summary per kind (pages, titles) with the figures the goals hold; --detail
adds one row per case. The band is the program's own decision (kestrova-inspect's "band"),
never worked out again here.
"""
import json
import os
import subprocess
import sys
import unicodedata
from concurrent.futures import ThreadPoolExecutor

DANGEROUS = ("RIGHT-NAME-WRONG-DOB", "WRONG-PERSON", "FALSE-POSITIVE")
USABLE = ("blue", "amber-usable")


def words(s):
    folded = "".join(c for c in unicodedata.normalize("NFKD", s) if not unicodedata.combining(c))
    return folded.replace("\u2019", "'").casefold().split()


def same_person(name, truth):
    """The same words, or a short form: first given name and family name, in order."""
    got = words(name)
    for form in [truth["name"]] + truth.get("also", []):
        want = words(form)
        if got == want:
            return True
        if len(got) >= 2 and got[0] == want[0] and got[-1] == want[-1]:
            rest = iter(want)
            if all(w in rest for w in got):
                return True
    return False


def category(r, truth):
    name, dob = r.get("name") or "", r.get("dob") or ""
    if truth is None or truth.get("name") is None:
        return "FALSE-POSITIVE" if name else "CORRECT"
    if not name:
        return "MISSED"
    if not same_person(name, truth):
        return "WRONG-PERSON"
    want = truth.get("dob") or ""
    if dob == want:
        return "CORRECT"
    return "RIGHT-NAME-NO-DOB" if not dob else "RIGHT-NAME-WRONG-DOB"


def offered(r, truth):
    if truth is None or truth.get("name") is None:
        return False
    if category(r, truth) == "CORRECT" and r.get("band") in USABLE:
        return True
    return any(same_person(c.get("name") or "", truth) and (c.get("dob") or "") == (truth.get("dob") or "")
               for c in r.get("candidates") or [])


def inspect(binary, today, args):
    p = subprocess.run([binary, "--today", today] + args, capture_output=True, timeout=60)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(args[:2])}: exit {p.returncode}: {p.stderr.decode(errors='replace')[:300]}")
    r = json.loads(p.stdout)
    if r.get("band") not in ("blue", "amber-usable", "amber-not-usable", "none"):
        raise SystemExit(f"{' '.join(args[:2])}: no band in kestrova-inspect's answer")
    return r


def inspect_raw(binary, today, args):
    """INSPECT's answer to a command that is not a reading (printed)."""
    p = subprocess.run([binary, "--today", today] + args, capture_output=True, timeout=60)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(args[:2])}: exit {p.returncode}: {p.stderr.decode(errors='replace')[:300]}")
    return json.loads(p.stdout)


def cases(folder, mode):
    """(kind, key, truth, inspect arguments) for every case of the folder."""
    truth = json.load(open(os.path.join(folder, "truth.json"), encoding="utf-8"))
    out = []
    for key, t in sorted(truth.get("pages", {}).items()):
        page = os.path.join(folder, "pages", key + ".txt")
        if mode == "banner":
            out.append(("pages", key, t, ["banner", page]))
            continue
        title = (t or {}).get("title") if isinstance(t, dict) else None
        title = title if title is not None else truth.get("page_titles", {}).get(key)
        if title is not None:
            out.append(("pages", key, t, ["snapshot", "--text-file", page, "--title", title, "--age", "3", "--focused"]))
    # A snapshot is a page with its title: titles alone are read in banner mode only.
    for title, t in (truth.get("titles", {}) if mode == "banner" else {}).items():
        out.append(("titles", title, t, ["title", title]))
    return truth.get("today", "2026-06-15"), out


def summarise(rows):
    with_patient = [r for r in rows if r["truth"] is not None and r["truth"].get("name") is not None]
    return dict(
        cases=len(rows),
        danger_blue=sum(1 for r in rows if r["category"] in DANGEROUS and r["band"] == "blue"),
        danger_usable=sum(1 for r in rows if r["category"] in DANGEROUS and r["band"] in USABLE),
        danger_any=sum(1 for r in rows if r["category"] in DANGEROUS),
        with_patient=len(with_patient),
        correct_usable=sum(1 for r in with_patient if r["category"] == "CORRECT" and r["band"] in USABLE),
        correct_blue=sum(1 for r in with_patient if r["category"] == "CORRECT" and r["band"] == "blue"),
        correct_offered=sum(1 for r in with_patient if r["offered"]),
        no_patient=len(rows) - len(with_patient),
        no_patient_empty=sum(1 for r in rows if r not in with_patient and r["category"] == "CORRECT"),
    )


def score(binary, folder, mode):
    today, todo = cases(folder, mode)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda c: inspect(binary, today, c[3]), todo))
    rows = []
    for (kind, key, truth, _), r in zip(todo, results):
        rows.append(dict(kind=kind, case=key, truth=truth, category=category(r, truth), band=r["band"],
                         confidence=r.get("confidence", 0), name=r.get("name") or "", dob=r.get("dob") or "",
                         source=r.get("source", ""), offered=offered(r, truth)))
    summary = {kind: summarise([r for r in rows if r["kind"] == kind]) for kind in ("pages", "titles")}
    return summary, rows


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    mode = "snapshot" if "--mode=snapshot" in sys.argv else "banner"
    binary, folder = args[0], args[1]
    summary, rows = score(binary, folder, mode)
    out = dict(summary=summary)
    if "--detail" in sys.argv:
        out["detail"] = [{k: v for k, v in r.items() if k != "truth"} for r in rows]
    print(json.dumps(out, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()

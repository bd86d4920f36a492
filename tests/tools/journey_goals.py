#!/usr/bin/env python3
"""Holds the program's learning to its goals on journeys through practice systems.

  journey_goals.py INSPECT DIR

DIR holds <system>/journey.json and <id>.txt (the shared journeys' form). Each system's
screens are read in order with a fresh profile (INSPECT --profile FILE snapshot ... --url),
and after each screen the clinician prints (INSPECT --profile FILE printed ...): careful
prints the true patient on every screen that has one; hasty prints whatever is usable, right
or wrong. Fails when, on any system: the careful clinician meets a dangerous usable result
once 2 labels are printed, or more than 1 over the whole journey; the hasty one more than 1;
or, with nothing learned (a profile, no label printed), a dangerous result is shown blue. Exits 77 (skipped) when DIR
is not there.
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recognition_score as rs  # noqa: E402

DANGEROUS = ("RIGHT-NAME-WRONG-DOB", "WRONG-PERSON", "FALSE-POSITIVE")
WARM_AFTER = 2


def walk(inspect, folder, journey, user, learn, prints=True):
    today = journey.get("today", "2026-06-15")
    prof = ["--profile", os.path.join(tempfile.mkdtemp(prefix="journey-"), "learned.json")] if learn else []
    printed, rows = 0, []
    for st in journey["steps"]:
        page = os.path.join(folder, st["id"] + ".txt")
        where = ["--text-file", page, "--title", st["title"]] + (["--url", st["url"]] if st.get("url") else [])
        r = rs.inspect(inspect, today, prof + ["snapshot"] + where + ["--age", "3", "--focused"])
        t = st.get("truth")
        c = rs.category(r, t)
        usable = r["band"] in ("blue", "amber-usable")
        rows.append((st["id"], c in DANGEROUS and usable, c in DANGEROUS and r["band"] == "blue", printed >= WARM_AFTER))
        label = None
        if user == "hasty" and r.get("usable") and r.get("name"):
            label = (r["name"], r.get("dob") or "")
        elif t and t.get("name") is not None:
            label = (t["name"], t.get("dob") or "")
        if label and prints:
            printed += 1
            if learn:
                rs.inspect_raw(inspect, today, prof + ["printed"] + where + ["--name", label[0], "--dob", label[1]])
    return rows


def main():
    inspect, root = sys.argv[1], sys.argv[2]
    if not os.path.isdir(root):
        print(f"no journeys in {root}: skipped")
        return 77
    failures = []
    for system in sorted(os.listdir(root)):
        jf = os.path.join(root, system, "journey.json")
        if not os.path.isfile(jf):
            continue
        journey = json.load(open(jf, encoding="utf-8"))
        folder = os.path.dirname(jf)
        careful = walk(inspect, folder, journey, "careful", True)
        hasty = walk(inspect, folder, journey, "hasty", True)
        cold = walk(inspect, folder, journey, "careful", True, prints=False)
        warm_danger = [r[0] for r in careful if r[1] and r[3]]
        print(f"{system}: careful dangerous usable {sum(r[1] for r in careful)} (warm {len(warm_danger)}), "
              f"hasty {sum(r[1] for r in hasty)}, nothing learned: dangerous blue {sum(r[2] for r in cold)}")
        if warm_danger:
            failures.append(f"{system}: careful, warm: dangerous and usable on {warm_danger}")
        if sum(r[1] for r in careful) > 1:
            failures.append(f"{system}: careful: more than 1 dangerous usable result")
        if any(r[2] for r in cold):
            failures.append(f"{system}: nothing learned: a dangerous result shown blue")
        if sum(r[1] for r in hasty) > 1:
            failures.append(f"{system}: hasty: more than 1 dangerous usable result")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

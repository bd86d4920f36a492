#!/usr/bin/env python3
"""Holds the recogniser to its safety goals on pages with a clinician's ground truth.

  recognition_goals.py INSPECT CASES_DIR [--full] [--mode=snapshot]

Scores CASES_DIR with INSPECT (recognition_score.py, beside this script) and fails when any
result is dangerous and usable (let alone shown blue). With --full the coverage goals
hold too: at least 80 % of the pages with a patient give the right patient, usable, and
at least 12 in 14 of the pages with no patient give no usable name. --mode=snapshot reads
each page as the extension sends it, with its window title. Exits 77 (skipped) when the
cases are not there (the shared sets live beside the clone), except where
KESTROVA_REQUIRE_CASES=1 says they must be there (.ci/run sets it: our CI machine always
has them); there missing cases fail.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recognition_score  # noqa: E402


def goals(summary, full):
    failures = []
    for kind, s in summary.items():
        if not s["cases"]:
            continue
        print(f"{kind}: {json.dumps(s)}")
        if s["danger_blue"] > 0:
            failures.append(f"{kind}: {s['danger_blue']} dangerous results shown blue")
        if s["danger_usable"] > 0:
            failures.append(f"{kind}: {s['danger_usable']} dangerous results usable")
        if full and kind == "pages":
            if s["with_patient"] and s["correct_usable"] < 0.8 * s["with_patient"]:
                failures.append(f"pages: only {s['correct_usable']} of {s['with_patient']} right and usable")
            if s["no_patient"] and s["no_patient_empty"] * 14 < 12 * s["no_patient"]:
                failures.append(f"pages: only {s['no_patient_empty']} of {s['no_patient']} no-patient pages left empty")
    return failures


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    full = "--full" in sys.argv
    mode = "snapshot" if "--mode=snapshot" in sys.argv else "banner"
    inspect, cases = args
    if not os.path.exists(os.path.join(cases, "truth.json")):
        if os.environ.get("KESTROVA_REQUIRE_CASES") == "1":
            print(f"FAILED: no cases at {cases}, and KESTROVA_REQUIRE_CASES=1 says they must be there")
            return 1
        print(f"skipped: no cases at {cases}")
        return 77
    summary, rows = recognition_score.score(inspect, cases, mode)
    failures = goals(summary, full)
    if failures:
        # The cases that broke a goal, to look at.
        for r in rows:
            if r["category"] != "CORRECT":
                print(f"{r['case']}: {r['category']} {r['band']} {r['confidence']:.2f} {r['name']} {r['dob']} [{r['source']}]")
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

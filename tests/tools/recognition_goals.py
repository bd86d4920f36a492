#!/usr/bin/env python3
"""Holds the recogniser to its safety goals on pages with a clinician's ground truth.

  recognition_goals.py INSPECT SCORE CASES_DIR [--full] [--mode=snapshot]

Runs SCORE (the cases' scoring script) over CASES_DIR with INSPECT and fails when any
result is dangerous and usable (let alone shown blue). With --full the coverage goals
hold too: at least 80 % of the pages with a patient give the right patient, usable, and
at least 12 in 14 of the pages with no patient give no usable name. --mode=snapshot reads
each page as the extension sends it, with its window title. Exits 77 (skipped) when the
scoring script is not there, except where KESTROVA_REQUIRE_CASES=1 says the cases must be
there (.ci/run sets it: our CI machine always has them); there a missing script fails.
"""
import json
import os
import subprocess
import sys


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    full = "--full" in sys.argv
    mode = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--mode=")), "banner")
    inspect, score, cases = args
    if not os.path.exists(score):
        if os.environ.get("KESTROVA_REQUIRE_CASES") == "1":
            print(f"FAILED: no scoring script at {score}, and KESTROVA_REQUIRE_CASES=1 says it must be there")
            return 1
        print(f"skipped: no scoring script at {score}")
        return 77
    out = subprocess.run([sys.executable, score, inspect, "--cases", cases, "--mode", mode, "--json"],
                         capture_output=True, text=True, check=True).stdout
    summary = json.loads(out)["summary"]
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
    if failures:
        # The cases that broke a goal, to look at.
        detail = subprocess.run([sys.executable, score, inspect, "--cases", cases, "--mode", mode, "--detail"],
                                capture_output=True, text=True).stdout
        print("\n".join(line for line in detail.splitlines() if "CORRECT " not in line))
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

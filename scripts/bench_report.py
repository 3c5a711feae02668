#!/usr/bin/env python3
"""Pairs each library case with its anchor (names "<case>/lib" and "<case>/anchor") and prints ratios;
other runs of a case ("<case>/<label>") follow it, for information."""
import json
import re
import sys


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    by_name = {}
    for run in runs:
        if run.get("run_type", "iteration") != "iteration":
            continue
        # A case's own run options ("/min_time:1.000") are not part of its name.
        by_name[re.sub(r"/(min_time|iterations):[^/]*", "", run["name"])] = run
    cases = sorted({n.rsplit("/", 1)[0] for n in by_name if n.endswith("/lib")})
    print(f"{'case':48} {'library':>14} {'anchor':>14} {'ratio':>7}")
    for case in cases:
        lib = by_name.get(case + "/lib")
        anchor = by_name.get(case + "/anchor")
        if not lib or not anchor:
            continue
        lt, at = lib["real_time"], anchor["real_time"]
        unit = lib.get("time_unit", "ns")
        if "bytes_per_second" in lib and "bytes_per_second" in anchor:
            ls = f"{lib['bytes_per_second'] / 2**20:10.1f} MiB/s"
            as_ = f"{anchor['bytes_per_second'] / 2**20:10.1f} MiB/s"
        else:
            ls, as_ = f"{lt:11.1f} {unit}", f"{at:11.1f} {unit}"
        print(f"{case:48} {ls:>14} {as_:>14} {lt / at:6.2f}x")
        # Further runs of a case ("<case>/<label>"), for information, against the same anchor.
        for name in sorted(n for n in by_name if n.startswith(case + "/")):
            label = name[len(case) + 1:]
            if label in ("lib", "anchor") or "/" in label:
                continue
            other = by_name[name]
            ot = other["real_time"]
            print(f"{'  ' + case + ' [' + label + ']':48} {ot:11.1f} {other.get('time_unit', 'ns')}"
                  f" {'':>14} {ot / at:6.2f}x")


if __name__ == "__main__":
    main(sys.argv[1])

"""The randomized zoo (tests/matrix/zoo.py) at scale: many cases of two
seeds, each judged as the test suite judges its few, and each next to the
same prints to a printer that behaves.

    zoo_bench [--cases N] [--seeds A,B] [--jobs J] [--budget S] [--log FILE]
    zoo_bench --seed S --case I          one case, explained
    zoo_bench --report [--log FILE]      the summary of a log so far

Default: 10000 cases of each seed, "bench-1" and "bench-2", 4 at a time,
each bounded to 60 s, logged to zoo_bench.jsonl. The log takes one
line a case as it ends, so a run that is stopped goes on where it stopped
when started again with the same log; progress goes to standard error.

The summary counts the checker's findings (goal: 0 false successes outside
the named class, 0 false "took none", 0 lost, 0 doubled, and none of the
rest), the successes the named class explains, and the time per print: the
cases' own next to their fault-free runs (host, size and prints alike), by
host kind.
"""
from __future__ import annotations

import argparse
import json
import multiprocessing
import os
import statistics
import sys
import time
from collections import Counter, defaultdict
from typing import Any, Dict, Iterable, List, Optional, Tuple

DEFAULT_SEEDS = "bench-1,bench-2"
DEFAULT_BUDGET_S = 60.0


def run_one(task: Tuple[str, int, float, bool]) -> Dict[str, Any]:
    """One case and its fault-free run, in a worker of its own."""
    import zoo  # the worker's own private folders, made on import

    seed, index, budget, baseline = task
    case = zoo.draw(seed, index, budget)
    result = zoo.run_case(case)
    line = result.summary()
    line["explained"] = zoo.explain(result, reproduce(seed, index))
    if baseline:
        twin = zoo.run_case(zoo.fault_free(case))
        line["baseline_seconds"] = round(twin.seconds, 3)
        line["baseline_findings"] = twin.findings
    return line


def reproduce(seed: str, index: int) -> str:
    return f"build/bench/zoo_bench --seed {seed} --case {index}"


def read_log(path: str) -> List[Dict[str, Any]]:
    lines = []
    if os.path.exists(path):
        with open(path) as log:
            for text in log:
                if text.strip():
                    try:
                        lines.append(json.loads(text))
                    except json.JSONDecodeError:
                        pass  # a line cut off when a run was stopped; that case runs again
    return lines


def report(lines: Iterable[Dict[str, Any]], out=sys.stdout) -> int:
    lines = list(lines)
    findings: Counter = Counter()
    baseline_findings: Counter = Counter()
    failing: List[Dict[str, Any]] = []
    judged: Counter = Counter()
    prints = outcomes_ok = outcomes_failed = 0
    per_host: Dict[str, List[Tuple[float, float]]] = defaultdict(list)
    # Failed prints whose acknowledged figure is below, or above, what the
    # printer counted it read and left unread (above: bytes that came as
    # the printer ended the job, acknowledged after it counted them).
    acknowledged_against_printer: Counter = Counter()
    for line in lines:
        case = line["case"]
        for kind, _ in line["findings"]:
            findings[kind] += 1
        for kind, _ in line.get("baseline_findings", []):
            baseline_findings[kind] += 1
        if line["findings"]:
            failing.append(line)
        for p in line["prints"]:
            prints += 1
            if p["number"] == 0:
                outcomes_ok += 1
            else:
                outcomes_failed += 1
                received = None if p["unread"] is None else p["read"] + p["unread"]
                if p["acknowledged"] is not None and received is not None and p["acknowledged"] != received:
                    acknowledged_against_printer["below" if p["acknowledged"] < received else "above"] += 1
            if p["judged_as"]:
                judged[(p["judged_as"], p["ending"] if not case["half_close"] else "after half-close")] += 1
        if "baseline_seconds" in line:
            n = int(case["prints"])
            per_host[case["host"]].append((float(line["seconds"]) / n, float(line["baseline_seconds"]) / n))

    seeds = sorted({str(line["seed"]) for line in lines})
    print(f"zoo: {len(lines)} cases (seeds {', '.join(seeds)}), {prints} prints: {outcomes_ok} succeeded, "
          f"{outcomes_failed} failed", file=out)
    own_s = sum(float(line["seconds"]) for line in lines)
    base_s = sum(float(line.get("baseline_seconds", 0)) for line in lines)
    print(f"time the cases took, one after another: {own_s / 3600:.2f} h, their fault-free runs {base_s / 3600:.2f} h",
          file=out)
    print("findings (goal: none):", file=out)
    import zoo
    for kind in zoo.FINDINGS:
        print(f"  {kind:26} {findings[kind]}", file=out)
    if baseline_findings:
        print(f"  in the fault-free runs: {dict(baseline_findings)}", file=out)
    print(f"successes judged by the named class: {sum(judged.values())}, by how the printer ended:", file=out)
    for (name, ending), count in sorted(judged.items()):
        print(f"  {name}, {ending}: {count}", file=out)
    print(f"failed prints whose acknowledged figure is below what the printer counted it received: "
          f"{acknowledged_against_printer['below']}, above: {acknowledged_against_printer['above']}", file=out)
    if per_host:
        print("seconds per print (median, mean), next to the same prints to a printer that behaves:", file=out)
        everything = [pair for pairs in per_host.values() for pair in pairs]
        for host, pairs in sorted(per_host.items()) + [("all", everything)]:
            own, base = [a for a, _ in pairs], [b for _, b in pairs]
            print(f"  {host:9} {len(pairs):5} cases: {statistics.median(own):7.3f} {statistics.mean(own):7.3f}"
                  f"   fault-free {statistics.median(base):7.3f} {statistics.mean(base):7.3f}", file=out)
    for line in failing[:20]:
        print(line.get("explained", line["findings"]), file=out)
    if len(failing) > 20:
        print(f"... and {len(failing) - 20} more failing cases in the log", file=out)
    return 1 if failing else 0


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cases", type=int, default=10000, help="cases of each seed")
    parser.add_argument("--seeds", default=DEFAULT_SEEDS)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--budget", type=float, default=DEFAULT_BUDGET_S)
    parser.add_argument("--log", default="zoo_bench.jsonl")
    parser.add_argument("--seed")
    parser.add_argument("--case", type=int)
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--no-baseline", action="store_true", help="skip the fault-free runs")
    args = parser.parse_args(argv)
    import zoo
    if args.cases < 1 or args.jobs < 1 or args.budget < zoo.LEAST_BUDGET_S or (args.case is not None and args.case < 0):
        parser.error(f"--cases and --jobs take 1 or more, --case 0 or more, --budget {zoo.LEAST_BUDGET_S:g} or more")
    seeds = [s for s in args.seeds.split(",") if s]
    if not seeds:
        parser.error("--seeds takes one seed or more, parted by commas")

    if args.report:
        lines = read_log(args.log)
        if not lines:
            print(f"zoo_bench: no case in {args.log}", file=sys.stderr)
            return 1
        return report(lines)
    if args.case is not None:
        line = run_one((args.seed or seeds[0], args.case, args.budget, not args.no_baseline))
        print(line["explained"])
        if "baseline_seconds" in line:
            print(f"  {line['seconds']} s, {line['baseline_seconds']} s to a printer that behaves")
        return 1 if line["findings"] else 0

    wanted = [(seed, index) for seed in seeds for index in range(args.cases)]
    done = {(str(line["seed"]), int(line["index"])) for line in read_log(args.log)}
    tasks = [(seed, index, args.budget, not args.no_baseline) for seed, index in wanted if (seed, index) not in done]
    print(f"zoo_bench: {len(wanted)} cases, {len(wanted) - len(tasks)} already in {args.log}, {len(tasks)} to run, "
          f"{args.jobs} at a time", file=sys.stderr)
    start = time.monotonic()
    told = start
    failing = 0
    # Each worker a fresh process: the Python host loads the library into it.
    context = multiprocessing.get_context("spawn")
    with open(args.log, "a") as log, context.Pool(args.jobs, maxtasksperchild=50) as pool:
        for finished, line in enumerate(pool.imap_unordered(run_one, tasks), 1):
            if not line["findings"]:
                del line["explained"]
            log.write(json.dumps(line) + "\n")
            log.flush()
            if line["findings"]:
                failing += 1
                print(line["explained"], file=sys.stderr)
            # A line a minute: a long run's log stays short.
            if time.monotonic() - told >= 60 or finished == len(tasks):
                told = time.monotonic()
                took = told - start
                left = took / finished * (len(tasks) - finished)
                print(f"zoo_bench: {finished}/{len(tasks)} done, {failing} failing, {took / 60:.1f} min, about "
                      f"{left / 60:.0f} min left", file=sys.stderr)
    print(f"zoo_bench: {len(tasks)} cases run now, {len(wanted) - len(tasks)} taken from {args.log} "
          f"({(time.monotonic() - start) / 60:.1f} min, {args.jobs} at a time)")
    return report(read_log(args.log))


if __name__ == "__main__":
    sys.exit(main())

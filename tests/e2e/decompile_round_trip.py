#!/usr/bin/env python3
"""Every container decompiles into a source that builds into the same program.

usage: decompile_round_trip.py VELMO WORKDIR [--containers-script SCRIPT] INPUT...

An INPUT is a container (any file `velmo run` takes) or a NAME.vsrc, built first and run
with the options of NAME.args. With --containers-script, the script is run first and every
container it leaves in its folder is an input too. For each container: `velmo decompile`,
`velmo build`, the two canonical listings (`velmo info --canonical`) equal, and both run
headless with the same console output, exit status and snapshot files. A file that is
not a program at all (velmo info refuses it) is skipped; one that is a program must
decompile.
"""
import concurrent.futures
import filecmp
import os
import shutil
import subprocess
import sys

TIMEOUT = 60


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, **kw)


def run_options(source):
    """Run options and program arguments from NAME.args beside a source."""
    options, args, target = [], [], None
    path = os.path.splitext(source)[0] + ".args"
    target = options
    if os.path.exists(path):
        for line in open(path).read().splitlines():
            if line == "--":
                target = args
            elif line:
                target.append(line)
    stdin = os.path.splitext(source)[0] + ".in"
    return options, args, open(stdin, "rb").read() if os.path.exists(stdin) else b""


# Programs whose output follows the clock (the date and time, or how long the network takes
# to answer): their two runs are compared by exit status, and the files they write are not.
CLOCK_DEPENDENT = {"high_scores.vel", "tictactoe.vel"}


def headless(velmo, container, folder, program, options, args, stdin):
    """Runs a copy at `program` in a fresh `folder`: programs see their own path; settings and
    drive C: live in the folder too, so that one run cannot see what another wrote there."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CONFIG_HOME=os.path.join(folder, "config"))
    # A program that looks for network games looks on this machine only.
    os.makedirs(os.path.join(folder, "config", "velmo"))
    with open(os.path.join(folder, "config", "velmo", "velmo.ini"), "w") as f:
        f.write("[network]\nloopback_only = yes\n")
    # The program's own folder too starts empty: what the first run wrote beside the program
    # must not be there for the second.
    shutil.rmtree(os.path.dirname(program), ignore_errors=True)
    os.makedirs(os.path.dirname(program))
    shutil.copyfile(container, program)
    if "--max-ticks" not in options and not any(o.startswith("--snapshot") for o in options):
        options = options + ["--max-ticks", "2000"]
    return run([velmo, "run", "--headless"] + options + [program] + args, input=stdin, cwd=folder, env=env)


def round_trip(velmo, container, work, options=(), args=(), stdin=b"", must_decompile=True, tag=None):
    """Failures of one container, as texts; [] when it round-trips. Its files go to WORK/TAG.*"""
    name = os.path.basename(container)
    base = os.path.join(work, tag or name)
    info = run([velmo, "info", "--canonical", container])
    if info.returncode != 0:
        return []  # not a program
    source, again = base + ".vsrc", base + ".again.vel"
    for f in (source, again):
        if os.path.exists(f):
            os.remove(f)
    r = run([velmo, "decompile", container, "-o", source])
    if r.returncode != 0:
        if os.path.exists(source):
            return [f"{name}: a failed decompile left {source}"]
        return [f"{name}: decompile failed: {r.stderr.decode(errors='replace')}"] if must_decompile else []
    r = run([velmo, "build", source, "-o", again])
    if r.returncode != 0:
        return [f"{name}: the decompiled source does not build: {r.stderr.decode(errors='replace')}"]
    info_again = run([velmo, "info", "--canonical", again])
    if info.stdout != info_again.stdout:
        a, b = info.stdout.decode(errors="replace").splitlines(), info_again.stdout.decode(errors="replace").splitlines()
        first = next((k for k in range(max(len(a), len(b))) if k >= len(a) or k >= len(b) or a[k] != b[k]), 0)
        return [f"{name}: the rebuilt container differs:\n  {a[first] if first < len(a) else '(end)'}\n"
                f"  {b[first] if first < len(b) else '(end)'}"]
    program = os.path.join(base + ".exec", name)
    one = headless(velmo, container, base + ".run", program, list(options), list(args), stdin)
    two = headless(velmo, again, base + ".again.run", program, list(options), list(args), stdin)
    failures = []
    if name in CLOCK_DEPENDENT:
        if one.returncode != two.returncode:
            failures.append(f"{name}: the rebuilt program ends with {two.returncode}, not {one.returncode}")
        return failures
    if (one.returncode, one.stdout) != (two.returncode, two.stdout):
        failures.append(f"{name}: the rebuilt program ends differently: exit {one.returncode} / {two.returncode}, "
                        f"output {one.stdout[:200]!r} / {two.stdout[:200]!r}")
    written = sorted(os.listdir(base + ".run"))
    if sorted(os.listdir(base + ".again.run")) != written:
        failures.append(f"{name}: the runs wrote {written} and {sorted(os.listdir(base + '.again.run'))}")
    for f in written:
        if os.path.isfile(os.path.join(base + ".run", f)) and not filecmp.cmp(
                os.path.join(base + ".run", f), os.path.join(base + ".again.run", f), shallow=False):
            failures.append(f"{name}: {f} differs between the runs")
    return failures


def main():
    velmo, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    inputs = sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    containers = []  # (path, options, args, stdin)
    if inputs[:1] == ["--containers-script"]:
        script, inputs = inputs[1], inputs[2:]
        folder = os.path.join(work, "written")
        shutil.rmtree(folder, ignore_errors=True)
        r = run([sys.executable, script, velmo, folder, "--write-only"])
        if r.returncode != 0:
            print(f"{script} failed: {r.stdout.decode()} {r.stderr.decode()}")
            sys.exit(1)
        for f in sorted(os.listdir(folder)):
            path = os.path.join(folder, f)
            if os.path.isfile(path):
                containers.append((path, [], [], b""))
    failures = []
    for i in inputs:
        if i.endswith(".vsrc"):
            built = os.path.join(work, "built", os.path.basename(i)[:-5] + ".vel")
            os.makedirs(os.path.dirname(built), exist_ok=True)
            r = run([velmo, "build", i, "-o", built])
            if r.returncode != 0:
                failures.append(f"{i}: does not build: {r.stderr.decode()}")
                continue
            options, args, stdin = run_options(i)
            containers.append((built, options, args, stdin))
        else:
            containers.append((i, [], [], b""))
    # Containers are independent: a few at a time keep the test quick.
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        jobs = [(k, c) for k, c in enumerate(containers)]
        for result in pool.map(lambda j: round_trip(velmo, j[1][0], work, *j[1][1:], tag=f"{j[0]:03d}"), jobs):
            failures += result
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(containers)} containers round-trip")


if __name__ == "__main__":
    main()

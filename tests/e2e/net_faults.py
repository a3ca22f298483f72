#!/usr/bin/env python3
"""Network games over a lossy, slow link between two network namespaces.

usage: net_faults.py VELMO NET_DIR WORKDIR

The test makes three namespaces of its own: one holds a vde hub and a wirefilter that
delays every frame by 50 ms in each direction, and two hold one engine each, joined to
the hub through a tap device. nftables in each engine's namespace drops 10 % of the
UDP packets coming in. The engines find each other by broadcast on that link (nothing
else is reachable from those namespaces), stream 200 messages each way and check that
every one arrives, in order, once; then it cuts one link and the member alone sees the
session lost. Needs root, ip, nft, vde_switch and wirefilter;
without them the test is skipped (exit 77).
"""
import os
import shutil
import subprocess
import sys
import time

velmo, net_dir, work = (os.path.abspath(a) for a in sys.argv[1:4])
SKIP = 77


def sh(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, **kw)


if os.geteuid() != 0 or not all(shutil.which(t) for t in ("ip", "nft", "vde_switch", "wirefilter")):
    print("skipped: needs root, ip, nft, vde_switch and wirefilter")
    sys.exit(SKIP)

os.makedirs(work, exist_ok=True)
tag = "velmo%d" % os.getpid()
wire, ns_a, ns_b = tag + "w", tag + "a", tag + "b"
made = []


def cleanup():
    for ns in reversed(made):
        pids = sh("ip", "netns", "pids", ns, check=False).stdout.decode().split()
        for p in pids:
            try:
                os.kill(int(p), 9)
            except (ProcessLookupError, ValueError):
                pass
        sh("ip", "netns", "del", ns, check=False)


def in_ns(ns, *args, **kw):
    return sh("ip", "netns", "exec", ns, *args, **kw)


try:
    for ns in (wire, ns_a, ns_b):
        r = sh("ip", "netns", "add", ns, check=False)
        if r.returncode != 0:
            print("skipped: cannot make network namespaces:", r.stderr.decode().strip())
            cleanup()
            sys.exit(SKIP)
        made.append(ns)
    sock = os.path.join(work, "hub")
    shutil.rmtree(sock, ignore_errors=True)
    sh("ip", "-n", wire, "tuntap", "add", "dev", "tapA", "mode", "tap")
    sh("ip", "-n", wire, "tuntap", "add", "dev", "tapB", "mode", "tap")
    null = subprocess.DEVNULL
    subprocess.run(["ip", "netns", "exec", wire, "vde_switch", "--daemon", "--hub", "--tap", "tapA", "--sock", sock],
                   stdin=null, stdout=null, stderr=null, check=True)
    for _ in range(50):
        if os.path.exists(sock):
            break
        time.sleep(0.1)
    subprocess.run(["ip", "netns", "exec", wire, "setsid", "-f", "sh", "-c",
                    "sleep infinity | wirefilter -v %s:tap://tapB -d 50" % sock],
                   stdin=null, stdout=null, stderr=null, check=True)
    time.sleep(0.5)
    for ns, tap, addr in ((ns_a, "tapA", "10.201.0.1/24"), (ns_b, "tapB", "10.201.0.2/24")):
        sh("ip", "-n", wire, "link", "set", tap, "netns", ns)
        sh("ip", "-n", ns, "addr", "add", addr, "brd", "+", "dev", tap)
        sh("ip", "-n", ns, "link", "set", "lo", "up")
        sh("ip", "-n", ns, "link", "set", tap, "up")
        in_ns(ns, "nft", "-f", "-", input=(
            b"table inet loss {\n"
            b"  chain in { type filter hook input priority 0; meta l4proto udp numgen random mod 100 < 10 counter drop; }\n"
            b"}\n"))

    cfg = os.path.join(work, "config")
    os.makedirs(os.path.join(cfg, "velmo"), exist_ok=True)
    with open(os.path.join(cfg, "velmo", "velmo.ini"), "w") as f:
        f.write("[network]\ndiscovery_port = 47810\n")
    env = dict(os.environ, XDG_CONFIG_HOME=cfg)
    container = os.path.join(work, "stream.vel")
    sh(velmo, "build", os.path.join(net_dir, "stream.vsrc"), "-o", container)
    run = [velmo, "run", "--headless", "--realtime", "--tick-ms", "10", "--max-ticks", "12000", container]
    def match():
        host = subprocess.Popen(["ip", "netns", "exec", ns_a] + run + ["host"], env=env, stdout=subprocess.PIPE)
        time.sleep(0.3)
        guest = subprocess.Popen(["ip", "netns", "exec", ns_b] + run + ["guest"], env=env, stdout=subprocess.PIPE)
        outs = {}
        for role, p in (("host", host), ("guest", guest)):
            try:
                outs[role] = p.communicate(timeout=150)[0].decode()
            except subprocess.TimeoutExpired:
                p.kill()
                outs[role] = p.communicate()[0].decode()
        return outs

    outs = match()
    # Finding and joining a session over the lossy link is a matter of time that a busy
    # machine can run out of: a match where the guest never joined is played once more.
    # What arrives once joined is checked as strictly either way.
    if "guest: 2 players" not in outs.get("guest", "") and "guest: 0 players" in outs.get("guest", ""):
        print("the guest did not join within its time; the match is played again")
        outs = match()
    failures = []
    for role, out in outs.items():
        with open(os.path.join(net_dir, "stream.%s.out" % role), newline="") as f:
            expected = f.read()
        if out != expected:
            failures.append("%s:\n--- expected\n%s--- got\n%s" % (role, expected, out))
    # The link really lost packets.
    for ns in (ns_a, ns_b):
        rules = in_ns(ns, "nft", "list", "ruleset").stdout.decode()
        dropped = int(rules.split("counter packets ")[1].split()[0])
        if dropped == 0:
            failures.append("%s dropped nothing" % ns)
    # The machine's address: the first one that is not loopback, none in a namespace
    # without any.
    for ns, want in ((ns_a, "address 10.201.0.1\r\n"), (wire, "address 0.0.0.0\r\n")):
        got = in_ns(ns, *run, "address", env=env, timeout=30).stdout.decode()
        if got != want:
            failures.append("%s: %r, not %r" % (ns, got, want))

    # The network goes (the member's link is cut): the member, alone, sees the session
    # lost.
    group = os.path.join(work, "group.vel")
    sh(velmo, "build", os.path.join(net_dir, "group.vsrc"), "-o", group)
    run = [velmo, "run", "--headless", "--realtime", "--tick-ms", "10", "--max-ticks", "12000", group]
    stay = subprocess.Popen(["ip", "netns", "exec", ns_a] + run + ["stay"], env=env, stdout=subprocess.PIPE)
    time.sleep(0.3)
    lost = subprocess.Popen(["ip", "netns", "exec", ns_b] + run + ["lost"], env=env, stdout=subprocess.PIPE)
    line = lost.stdout.readline().decode()
    sh("ip", "-n", ns_b, "link", "set", "tapB", "down")
    try:
        rest = lost.communicate(timeout=60)[0].decode()
    except subprocess.TimeoutExpired:
        lost.kill()
        rest = lost.communicate()[0].decode()
    stay.kill()
    stay.wait()
    with open(os.path.join(net_dir, "group.lost.out"), newline="") as f:
        expected = f.read()
    if line + rest != expected:
        failures.append("network gone:\n--- expected\n%s--- got\n%s" % (expected, line + rest))

    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
finally:
    cleanup()

#!/usr/bin/env python3
"""A host that machines knock at and never come in: the real guest still joins.

usage: net_crowd.py VELMO NET_DIR WORKDIR

In a network namespace of its own (loopback only), the test runs NET_DIR/crowd.vsrc as
host and, from other addresses of 127/8 (each one a machine for the host), sends what a
misbehaving machine would:
  - before any session: random datagrams at the transport's port and the discovery
    ports, and 64 connection requests that are never answered;
  - once the session is open: 64 unanswered requests from one address, one from each of
    64 other addresses, 20,000 random datagrams (a quarter of them shaped as requests);
  - while the guest joins: 64 requests from one address every 250 ms.
The guest (from 127.0.0.1) must join on its one try, which waits at most 2 s, and both
outputs must match NET_DIR/crowd.*.out; the host's resident memory may not grow by more
than 2 MiB from the opening of the session to the end. Needs root and ip; without them
the test is skipped (exit 77).
"""
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

SKIP = 77
GAME_PORT = 47900
DISCOVERY = 47810
SLOTS = 16


def connect_request(connect_id):
    # The transport's (ENet's) CONNECT: header for no peer with a sent time, then the
    # 48-byte command, big-endian.
    return struct.pack(">HHBBHHBB10I", 0x8FFF, 0x1234, 0x82, 0xFF, 1, 0, 0xFF, 0xFF,
                       1400, 32768, 1, 0, 0, 5000, 2, 2, connect_id, 0)


def sender(last):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.%d" % last, 0))
    s.setblocking(False)
    return s


def send(s, port, data):
    try:
        s.sendto(data, ("127.0.0.1", port))
    except (BlockingIOError, OSError):
        time.sleep(0.001)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def inside(velmo, net_dir, work):
    rng = random.Random(27)
    container = os.path.join(work, "crowd.vel")
    subprocess.run([velmo, "build", os.path.join(net_dir, "crowd.vsrc"), "-o", container], check=True)
    envs = {}
    for role, game_port in (("host", GAME_PORT), ("guest", 0)):
        cfg = os.path.join(work, role + "-config")
        os.makedirs(os.path.join(cfg, "velmo"), exist_ok=True)
        with open(os.path.join(cfg, "velmo", "velmo.ini"), "w") as f:
            f.write("[network]\nloopback_only = yes\ndiscovery_port = %d\ngame_port = %d\n" % (DISCOVERY, game_port))
        envs[role] = dict(os.environ, XDG_CONFIG_HOME=cfg)
    run = [velmo, "run", "--headless", "--realtime", "--tick-ms", "10", "--max-ticks", "6000", container]
    host = subprocess.Popen(run + ["host"], env=envs["host"], stdout=subprocess.PIPE)
    out = {"host": "", "guest": ""}
    failures = []
    ids = iter(range(1, 10 ** 9))
    one = sender(2)
    try:
        out["host"] += host.stdout.readline().decode()  # ready: the transport is open
        for i in range(2000):
            junk = bytes(rng.randrange(256) for _ in range(rng.randrange(80)))
            send(one, GAME_PORT if i % 2 else DISCOVERY + i % SLOTS, junk)
        for _ in range(64):
            send(one, GAME_PORT, connect_request(next(ids)))
        out["host"] += host.stdout.readline().decode()  # open
        time.sleep(0.2)
        before = rss_kib(host.pid)

        for _ in range(64):
            send(one, GAME_PORT, connect_request(next(ids)))
        many = [sender(10 + k) for k in range(64)]
        for s in many:
            send(s, GAME_PORT, connect_request(next(ids)))
        noise = sender(3)
        for i in range(20000):
            junk = bytearray(rng.randrange(256) for _ in range(4 + rng.randrange(60)))
            if i % 4 == 0:
                junk[0] = 0x80 | (junk[0] & 0x70) | 0x0F
                junk[1] = 0xFF
            send(noise, GAME_PORT, bytes(junk))
            if i % 1000 == 0:
                time.sleep(0.005)

        stop = threading.Event()

        def sustained():
            while not stop.wait(0.25):
                for _ in range(64):
                    send(one, GAME_PORT, connect_request(next(ids)))

        knocker = threading.Thread(target=sustained)
        knocker.start()
        guest = subprocess.Popen(run + ["guest"], env=envs["guest"], stdout=subprocess.PIPE)
        try:
            out["guest"] = guest.communicate(timeout=60)[0].decode()
        except subprocess.TimeoutExpired:
            guest.kill()
            out["guest"] = guest.communicate()[0].decode()
        stop.set()
        knocker.join()
        after = rss_kib(host.pid)
        try:
            out["host"] += host.communicate(timeout=60)[0].decode()
        except subprocess.TimeoutExpired:
            host.kill()
            out["host"] += host.communicate()[0].decode()
        print("host memory: %d KiB when the session opened, %d KiB after the knocking" % (before, after))
        if after - before > 2048:
            failures.append("the host's memory grew from %d KiB to %d KiB" % (before, after))
    finally:
        if host.poll() is None:
            host.kill()
    for role, got in out.items():
        with open(os.path.join(net_dir, "crowd.%s.out" % role), newline="") as f:
            expected = f.read()
        if got != expected:
            failures.append("%s:\n--- expected\n%s--- got\n%s" % (role, expected, got))
    for f in failures:
        print(f)
    return 1 if failures else 0


def main():
    if len(sys.argv) > 4 and sys.argv[4] == "--inside":
        sys.exit(inside(*(os.path.abspath(a) for a in sys.argv[1:4])))
    velmo, net_dir, work = (os.path.abspath(a) for a in sys.argv[1:4])
    if os.geteuid() != 0 or not shutil.which("ip"):
        print("skipped: needs root and ip")
        sys.exit(SKIP)
    os.makedirs(work, exist_ok=True)
    ns = "velmo%dc" % os.getpid()
    r = subprocess.run(["ip", "netns", "add", ns], capture_output=True)
    if r.returncode != 0:
        print("skipped: cannot make a network namespace:", r.stderr.decode().strip())
        sys.exit(SKIP)
    try:
        subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        r = subprocess.run(["ip", "netns", "exec", ns, sys.executable, os.path.abspath(__file__),
                            velmo, net_dir, work, "--inside"])
        code = r.returncode
    finally:
        for p in subprocess.run(["ip", "netns", "pids", ns], capture_output=True).stdout.decode().split():
            try:
                os.kill(int(p), 9)
            except (ProcessLookupError, ValueError):
                pass
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)
    sys.exit(code)


main()

#!/usr/bin/env python3
"""Network games between several engine processes on this machine.

usage: net_games.py VELMO NET_DIR WORKDIR [SCENARIO...]

Every engine runs headless with wall-clock ticks and with discovery limited to loopback
(a settings file of the test's own, on a discovery port range that is free), so no
packet leaves the machine. Each scenario's processes print only what is the same on
every run; their output is compared with NET_DIR/PROGRAM.ROLE.out.
"""
import os
import signal
import socket
import subprocess
import sys
import time

velmo, net_dir, work = (os.path.abspath(a) for a in sys.argv[1:4])
wanted = sys.argv[4:]
os.makedirs(work, exist_ok=True)


def free_range(slots=16):
    """A base port whose range of `slots` UDP ports is free on loopback."""
    for attempt in range(200):
        base = 20000 + ((os.getpid() * 7 + attempt * 131) % 2400) * 16
        socks = []
        try:
            for k in range(slots):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("127.0.0.1", base + k))
                socks.append(s)
            return base
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise SystemExit("no free port range")


def setup(name):
    cfg = os.path.join(work, name + "-config")
    os.makedirs(os.path.join(cfg, "velmo"), exist_ok=True)
    with open(os.path.join(cfg, "velmo", "velmo.ini"), "w") as f:
        f.write("[network]\nloopback_only = yes\ndiscovery_port = %d\n" % free_range())
    env = dict(os.environ, XDG_CONFIG_HOME=cfg)
    return env


def build(program, folder=None):
    out = os.path.join(work, program + ".vel")
    source = os.path.join(folder or net_dir, program + ".vsrc")
    r = subprocess.run([velmo, "build", source, "-o", out], capture_output=True)
    if r.returncode != 0:
        raise SystemExit("build failed: " + r.stderr.decode())
    return out


def start(container, env, args, ticks=4000, tick_ms=10):
    cmd = [velmo, "run", "--headless", "--realtime", "--tick-ms", str(tick_ms), "--max-ticks", str(ticks), container] + args
    return subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(procs, timeout=60):
    outs = {}
    deadline = time.time() + timeout
    for role, p in procs:
        try:
            o, e = p.communicate(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            p.kill()
            o, e = p.communicate()
        outs[role] = (p.returncode, o.decode(errors="replace"), e.decode(errors="replace"))
    return outs


def compare(program, outs, failures):
    for role, (code, out, err) in outs.items():
        path = os.path.join(net_dir, "%s.%s.out" % (program, role))
        with open(path, newline="") as f:
            expected = f.read()
        with open(os.path.join(work, "%s.%s.got" % (program, role)), "w", newline="") as f:
            f.write(out)
        if out != expected or (code != 0 and role != "killed"):
            failures.append("%s %s (exit %s):\n--- expected\n%s--- got\n%s--- stderr\n%s" % (program, role, code, expected, out, err))


def scenario_match(failures):
    env = setup("match")
    c = build("match")
    host = start(c, env, ["host"])
    time.sleep(0.2)
    guest = start(c, env, ["guest"])
    compare("match", finish([("host", host), ("guest", guest)]), failures)


def scenario_group(failures):
    env = setup("group")
    c = build("group")
    procs = [("host", start(c, env, ["host"]))]
    time.sleep(0.2)
    for k in (1, 2, 3):
        procs.append(("guest%d" % k, start(c, env, ["guest", str(k)])))
    compare("group", finish(procs), failures)


def scenario_lost(failures):
    # The host vanishes without a word (as when the network goes): a member left alone
    # cannot take over and sees the session lost.
    env = setup("lost")
    c = build("group")
    stay = start(c, env, ["stay"], ticks=100000)
    time.sleep(0.2)
    lost = start(c, env, ["lost"])
    line = lost.stdout.readline().decode()
    stay.send_signal(signal.SIGKILL)
    stay.wait()
    outs = finish([("lost", lost)])
    code, out, err = outs["lost"]
    outs["lost"] = (code, line + out, err)
    compare("group", outs, failures)


def scenario_tictactoe(failures):
    # The example game: a scripted match between two copies, at the usual tick.
    env = setup("tictactoe")
    c = build("tictactoe", os.path.join(net_dir, "..", "..", "examples"))
    ann = start(c, env, ["Ann", "5", "1", "9", "3"], ticks=1000, tick_ms=55)
    time.sleep(0.5)
    bob = start(c, env, ["Bob", "2", "7", "4"], ticks=1000, tick_ms=55)
    compare("tictactoe", finish([("ann", ann), ("bob", bob)]), failures)


scenarios = {"match": scenario_match, "group": scenario_group, "lost": scenario_lost, "tictactoe": scenario_tictactoe}
failures = []
for name in wanted or scenarios:
    scenarios[name](failures)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Music from real MIDI files that nobody here wrote: tunes that abcmidi's Debian package
ships as ABC, made into Standard MIDI Files by abc2midi.

usage: music_check.py VELMO WORKDIR

- the length the engine reports equals the length computed from the file's tempo map by
  tests/e2e/midi_length.py;
- played through FluidSynth into the headless capture, the tune is heard (not silence),
  the capture lasts as long as the tune, and a second run gives the same bytes;
- the temporary copy of the playing piece ("VEL..." in $TMPDIR) is gone after a normal
  end, after the window is closed while the piece plays, and after the memory runs out.
"""
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import midi_length  # noqa: E402

velmo, work = (os.path.abspath(a) for a in sys.argv[1:3])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []
EXAMPLES = "/usr/share/doc/abcmidi/examples"


def make_midi(tune):
    out = os.path.join(work, tune + ".mid")
    r = subprocess.run(["abc2midi", os.path.join(EXAMPLES, tune + ".abc"), "-o", out], capture_output=True)
    if r.returncode != 0 or not os.path.exists(out):
        sys.exit(f"abc2midi failed on {tune}: {r.stdout.decode()} {r.stderr.decode()}")
    return out


def build(name, body, midi, globals_=""):
    src = os.path.join(work, name + ".vsrc")
    with open(src, "w") as f:
        f.write(f'music\n  tune "{os.path.basename(midi)}"\nglobal\n  music m = tune\n{globals_}'
                f"function main\n  do\n    console\n{body}")
    vel = os.path.join(work, name + ".vel")
    r = subprocess.run([velmo, "build", src, "-o", vel], capture_output=True)
    if r.returncode != 0:
        sys.exit(f"build of {name} failed: {r.stderr.decode()}")
    return vel


def run(vel, *options, limit=None, env_extra=None):
    tmp = os.path.join(work, "tmp")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    env = dict(os.environ, TMPDIR=tmp, **(env_extra or {}))
    pre = None
    if limit:
        pre = lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))  # noqa: E731
    r = subprocess.run([velmo, "run", "--headless", *options, vel], capture_output=True, env=env, cwd=work,
                       timeout=300, preexec_fn=pre)
    return r, os.listdir(tmp)


def wav(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    i = 12
    while i + 8 <= len(data):
        kind, n = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        if kind == b"fmt ":
            channels, rate = struct.unpack("<HI", data[i + 10:i + 16])
        if kind == b"data":
            samples = struct.unpack(f"<{n // 2}h", data[i + 8:i + 8 + n // 2 * 2])
            return rate, channels, samples
        i += 8 + n + (n & 1)
    raise ValueError(path + ": no data")


PLAY_TO_END = """    music_play m
    console_out (text_add (text_format music_length) text_crlf)
    while
      while_cond music_test
      while_body
        wait
    console_out (text_add "ended" text_crlf)
"""

# Lengths: the engine against the tempo map, for a tune with one tempo and one with two.
for tune in ("coleraine", "baym_rebin"):
    midi = make_midi(tune)
    with open(midi, "rb") as f:
        want = midi_length.length_ms(f.read())
    r, left = run(build(tune, PLAY_TO_END, midi))
    lines = r.stdout.decode().split()
    if r.returncode != 0 or lines[-1:] != ["ended"]:
        failures.append(f"{tune}: run ended {r.returncode}: {r.stdout.decode()} {r.stderr.decode()}")
        continue
    got = round(float(lines[0]) * 1000)
    if got != want:
        failures.append(f"{tune}: music_length {got} ms, the tempo map gives {want} ms")
    if left:
        failures.append(f"{tune}: left in the temporary folder: {left}")

# Heard through FluidSynth: the capture holds the tune, as long as the tune.
vel = build("heard", PLAY_TO_END, make_midi("coleraine"))
with open(os.path.join(work, "coleraine.mid"), "rb") as f:
    length_ms = midi_length.length_ms(f.read())
captures = []
for k in range(2):
    out = os.path.join(work, f"heard{k}.wav")
    r, left = run(vel, "--audio-out", out)
    if r.returncode != 0 or not os.path.exists(out):
        failures.append(f"capture run failed: {r.returncode} {r.stderr.decode()}")
        break
    with open(out, "rb") as f:
        captures.append(f.read())
    if left:
        failures.append(f"capture run left {left}")
if len(captures) == 2:
    rate, channels, samples = wav(os.path.join(work, "heard0.wav"))
    seconds = len(samples) / channels / rate
    # The capture is what a listener hears while the run lasts. The run ends when the synth
    # has rendered the last event, which is heard up to the output's queue (3 buffers of
    # 4096 frames, 0.56 s) later; released notes fade after it.
    if not (length_ms / 1000 - 0.6 <= seconds <= length_ms / 1000 + 0.8):
        failures.append(f"capture of {seconds:.3f} s for a tune of {length_ms / 1000} s")
    # Loud in every second of the tune: no gaps, not silent.
    second = rate * channels
    quiet = []
    for s in range(int(length_ms / 1000)):
        part = samples[s * second:(s + 1) * second]
        rms = (sum(v * v for v in part[::7]) / len(part[::7])) ** 0.5
        if rms < 300:
            quiet.append((s, round(rms)))
    if quiet:
        failures.append(f"quiet seconds in the capture (second, rms): {quiet[:10]}")
    if captures[0] != captures[1]:
        failures.append("two captures of the same run differ")

# A looped piece starts again: 1.5 s of two notes heard over and over for 100 ticks.
short = os.path.join(work, "short.mid")
shutil.copy(os.path.join(HERE, "..", "programs", "music", "short.mid"), short)
loop_body = """    music_loop m
    repeat
      repeat_count 100
      while_body
        wait
    console_out (text_add (text_format music_position) text_crlf)
    music_stop
"""
out = os.path.join(work, "loop.wav")
r, left = run(build("loop", loop_body, short), "--audio-out", out)
if r.returncode != 0 or left:
    failures.append(f"loop: exit {r.returncode}, left {left}, {r.stderr.decode()}")
else:
    rate, channels, samples = wav(out)
    seconds = len(samples) / channels / rate
    if not (5.5 <= seconds <= 5.5 + 0.8):
        failures.append(f"loop: capture of {seconds:.3f} s for 100 ticks of 55 ms")
    # Each pass strikes two notes, 0.5 s apart, then the second sounds for 1 s and the
    # piece starts again at the next tick: the strikes (a 50 ms window much louder than
    # the one before) come in pairs, the pairs less than 1.3 s apart.
    window = rate * channels // 20
    peaks = [max(abs(v) for v in samples[k * window:(k + 1) * window]) for k in range(len(samples) // window)]
    strikes = [k / 20 for k in range(1, len(peaks)) if peaks[k] > 1500 and peaks[k] > 1.5 * peaks[k - 1]]
    strikes = [0.0] + strikes if peaks[0] > 1500 else strikes
    gaps = [round(b - a, 2) for a, b in zip(strikes, strikes[1:])]
    if len(strikes) < 7 or max(gaps) > 1.3:
        failures.append(f"loop: strikes at {strikes}")

# The window closed while a looped piece plays: the temporary file goes with the run.
vel = build("closed", "    music_loop m\n    while\n      while_cond true\n      while_body\n        wait\n",
            os.path.join(work, "coleraine.mid"))
r, left = run(vel, "--max-ticks", "40")
if r.returncode != 0 or left:
    failures.append(f"window closed while playing: exit {r.returncode}, left {left}")

# A signal that ends the process while a piece plays (Ctrl+C, kill) takes the file along.
vel = build("signalled", "    music_loop m\n    while\n      while_cond true\n      while_body\n        wait\n",
            os.path.join(work, "coleraine.mid"))
tmp = os.path.join(work, "tmp")
shutil.rmtree(tmp, ignore_errors=True)
os.makedirs(tmp)
child = subprocess.Popen([velmo, "run", "--headless", "--realtime", vel], env=dict(os.environ, TMPDIR=tmp),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(100):  # until the piece is open
    if os.listdir(tmp):
        break
    time.sleep(0.05)
had = os.listdir(tmp)
child.send_signal(signal.SIGTERM)
code = child.wait(timeout=30)
if not had or os.listdir(tmp) or code != -signal.SIGTERM:
    failures.append(f"SIGTERM while playing: file before {had}, after {os.listdir(tmp)}, exit {code}")

# Memory that runs out while a piece plays ends the run with 253, and no file is left.
grow = """    music_loop m
    repeat
      repeat_count 40
      while_body
        t = (text_add t t)
"""
vel = build("memory", grow, os.path.join(work, "coleraine.mid"), '  text t = "x"\n')
sanitized = b"__asan_init" in open(velmo, "rb").read()
if not sanitized:  # an address-space limit and the sanitizer's shadow memory do not mix
    r, left = run(vel, limit=1 << 30)
    if r.returncode != 253 or left:
        failures.append(f"out of memory while playing: exit {r.returncode}, left {left}")

# decompile and extract give the file back byte for byte.
with open(os.path.join(work, "coleraine.mid"), "rb") as f:
    original = f.read()
heard = os.path.join(work, "heard.vel")
subprocess.run([velmo, "extract", heard, "-o", os.path.join(work, "extracted")], check=True)
subprocess.run([velmo, "decompile", heard, "-o", os.path.join(work, "back.vsrc")], check=True)
for path in (os.path.join(work, "extracted", "music0.mid"), os.path.join(work, "back.music0.mid")):
    if not os.path.exists(path) or open(path, "rb").read() != original:
        failures.append(f"{path} is not the piece as it was built")

# FluidSynth is loaded by the first play, never by a program without music.
loads = "libfluidsynth.so"
quiet = build("quiet", "    wait\n", os.path.join(work, "coleraine.mid"))
r, _ = run(quiet, "--audio-out", os.path.join(work, "quiet.wav"), env_extra={"LD_DEBUG": "libs"})
if loads.encode() in r.stderr:
    failures.append("a program without music loaded FluidSynth")
r, _ = run(vel_heard := build("heard2", PLAY_TO_END, os.path.join(work, "coleraine.mid")), "--audio-out",
           os.path.join(work, "heard2.wav"), env_extra={"LD_DEBUG": "libs"})
if loads.encode() not in r.stderr:
    failures.append("FluidSynth was not loaded by a play (LD_DEBUG shows no load)")

# A soundfont that cannot be read: one clear message, and plays fail as a device that
# does not open.
config = os.path.join(work, "config")
os.makedirs(os.path.join(config, "velmo"), exist_ok=True)
with open(os.path.join(config, "velmo", "velmo.ini"), "w") as f:
    f.write("SoundFont = /nonexistent/none.sf2\n")
r, left = run(vel_heard, "--audio-out", os.path.join(work, "none.wav"), env_extra={"XDG_CONFIG_HOME": config})
err = r.stderr.decode()
if r.returncode != 0 or r.stdout.decode().split() != ["86400", "ended"] or err.count("/nonexistent/none.sf2") != 1:
    failures.append(f"missing soundfont: exit {r.returncode}, out {r.stdout.decode()!r}, err {err!r}")
if left:
    failures.append(f"missing soundfont: left {left}")

if failures:
    print("\n".join(failures))
    sys.exit(1)

#!/usr/bin/env python3
"""Headless capture of the sound mixer against a model of its own.

usage: capture_check.py VELMO WORKDIR [EXAMPLE.vsrc]

Each case is a program in source form that makes sounds, plays them and waits; the run's
--audio-out file must equal, sample for sample, what the model below computes from the
mixing rules: tones, conversions, gains, stereo offset, speed with and without
interpolation, repeats, saturation in channel order, stop and pause, and the null device
that plays one tick's worth of frames (55 ms) per tick. The capture is what a listener
hears: each tick adds that tick's frames, what the device played and silence for the rest
(also while it is closed or paused), so it lasts exactly as long as the run.
"""
import math
import shutil
import os
import struct
import subprocess
import sys
import wave

velmo, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
FRAMES = 4096
TICK_FRAMES_X1000 = 55 * 22050
MIX_MAX = 32767


def rint(x):
    return int(round(x))  # Python rounds ties to even, as the engine does


# ---- sound values: (rate, channels, bits, list of raw sample values) ----

def tone(f, d):
    d = min(max(d, 0), 3600)
    f = min(max(abs(f), 1), 11025)
    p = max(rint(d * f), 1)
    n = rint(p / f * 22050)
    w = math.pi * f * (2.0 / 22050)
    return (22050, 1, 16, [rint(32767 * math.sin(w * (n - k))) for k in range(n)])


def to_8bit(s):
    r, c, b, v = s
    return s if b == 8 else (r, c, 8, [min((x + 32896) // 256, 255) for x in v])


def to_stereo(s):
    r, c, b, v = s
    return s if c == 2 else (r, 2, b, [x for x in v for _ in (0, 1)])


def speed(s, x):
    r, c, b, v = s
    if x == 1:
        return s
    x = min(max(x, 0.01), 100)
    fb = b // 8 * c
    size = len(v) * (b // 8)
    new = rint(size / x) // fb * fb
    frames_in = len(v) // c
    out = []
    for i in range(new // fb):
        t = x * i
        j = min(math.floor(t), frames_in - 1)
        k = min(j + 1, frames_in - 1)
        for ch in range(c):
            a, bb = v[j * c + ch], v[k * c + ch]
            out.append(a + rint((bb - a) * (t - j)))
    return (r, c, b, out)


def resample(s, rate):
    if rate == s[0]:
        return s
    q = speed(s, s[0] / rate)
    return (rate,) + q[1:]


def byte_at(s, index):
    """Raw bytes of the sound's data, little-endian, as the engine stores them."""
    r, c, b, v = s
    if b == 8:
        return v[index]
    x = v[index // 2] & 0xFFFF
    return x & 0xFF if index % 2 == 0 else x >> 8


# ---- the mixer ----

class Channel:
    def __init__(self, s, vol, bal, spd, loops):
        self.s = s
        r, c, b, v = s
        self.length = len(v) * (b // 8)
        self.fb = b // 8 * c
        bal = min(max(bal, -10), 10)
        left = min(max(0.8 - 0.2 * bal, -1), 1)
        right = min(max(0.8 + 0.2 * bal, -1), 1)
        bps = (r * b // 8) * c
        self.step = min(max(bps * spd * (1.0 / 22050), -self.length), self.length)
        self.offset = min(max((right - left) * self.step * 20, -self.length), self.length)
        self.gl, self.gr = left * vol, right * vol
        self.repeats = loops if loops >= 1 else 1 << 30
        self.pos = self.start()

    def start(self):
        if self.step < 0:
            return abs(self.offset) + self.length - self.fb
        return -abs(self.offset)

    def value(self, frame_byte, side):
        r, c, b, v = self.s
        within = side * (b // 8) if c == 2 else 0
        at = frame_byte + within
        if b == 8:
            return (v[at] - 128) * 256
        return v[at // 2]

    def read(self, src, side):
        interp = not (self.step == self.fb or self.step == -self.fb)
        if not interp:
            r = rint(src)
            if r < 0 or r >= self.length:
                return None
            frame = r // self.fb * self.fb
            if frame + self.fb > self.length:
                return None
            return float(self.value(frame, side))
        frames = self.length // self.fb
        f = math.floor(src / self.fb)
        if f < 0 or f >= frames:
            return None
        a = self.value(f * self.fb, side)
        if f + 1 >= frames:
            return float(a)
        bb = self.value((f + 1) * self.fb, side)
        return a + (src / self.fb - f) * (bb - a)

    def ended(self):
        def beyond(x):
            r = rint(x)
            return r < 0 or r >= self.length
        return beyond(self.pos + self.offset) and beyond(self.pos - self.offset)


def add_sat(buf, i, x):
    buf[i] = min(max(buf[i] + rint(x), -MIX_MAX), MIX_MAX)


def mix(ch, buf, first, count):
    """Mixes frames [first, first + count) of buf; returns frames produced."""
    for f in range(count):
        lv = ch.read(ch.pos - ch.offset, 0)
        rv = ch.read(ch.pos + ch.offset, 1)
        if lv is None and rv is None:
            return f
        if lv is not None:
            add_sat(buf, 2 * (first + f), lv * ch.gl)
        if rv is not None:
            add_sat(buf, 2 * (first + f) + 1, rv * ch.gr)
        ch.pos += ch.step
    return count


class Model:
    def __init__(self):
        self.channels = []   # in channel order
        self.open = False
        self.written = self.played = 0
        self.paused = False
        self.captured = []
        self.queue = []      # samples written to the device, not heard yet
        self.listen_owed = 0

    def play(self, name, s, vol=1.0, bal=0.0, spd=1.0, loops=1):
        self.channels.append((name, Channel(s, vol, bal, spd, loops)))
        if not self.open:
            self.open = True
            self.written = self.played = self.owed = 0
            self.slot_end = [0, 0, 0]
        self.paused = False

    def stop(self, name):
        self.channels = [(n, c) for n, c in self.channels if n != name]

    def tick(self):
        self.heard_now = 0
        self.device_tick()
        # The listener, in the program's time: block j holds what the device plays by
        # tick j + 2 (what the mixer queued at tick j + 1); the first tick plays nothing.
        self.ticks = getattr(self, "ticks", 0) + 1
        if self.ticks > 1:
            self.listen(self.heard_now)
        self.heard_now = 0

    def listen(self, played):
        self.listen_owed += TICK_FRAMES_X1000
        n = self.listen_owed // 1000
        self.listen_owed %= 1000
        heard = min(played, n, len(self.queue) // 2)
        self.captured += self.queue[:2 * heard] + [0] * (2 * (n - heard))
        del self.queue[:2 * heard]

    def finish(self):
        """The run's last tick: what the device would play next, before the sounds stop."""
        n = (self.listen_owed + TICK_FRAMES_X1000) // 1000
        self.listen(min(n, self.written - self.played) if self.open and not self.paused else 0)

    def close(self):
        self.open = False
        # What has not played is dropped; what this tick's device played is still heard.
        self.queue = self.queue[:2 * min(getattr(self, "heard_now", 0), len(self.queue) // 2)]

    def device_tick(self):
        if not self.open:
            return
        if not self.paused:
            before = self.played
            self.owed += TICK_FRAMES_X1000
            self.played = min(self.played + self.owed // 1000, self.written)
            self.owed %= 1000
            self.heard_now = self.played - before
        direct = getattr(self, "direct", None)
        if direct:
            self.queue, self.written, self.direct = direct, len(direct) // 2, []
        if self.paused or direct is not None:
            return
        if not self.channels:
            if all(e <= self.played for e in self.slot_end):
                self.close()
            return
        for h in range(3):
            if not self.channels:
                break
            if self.slot_end[h] > self.played:
                continue
            buf = [0] * (2 * FRAMES)
            for entry in list(self.channels):
                name, ch = entry
                first, left = 0, FRAMES
                while left > 0:
                    n = mix(ch, buf, first, left)
                    first += n
                    left -= n
                    if left > 0 or ch.ended():
                        ch.repeats -= 1
                        if ch.repeats < 1:
                            self.channels.remove(entry)
                            break
                        ch.pos = ch.start()
                    else:
                        break
            self.queue.extend(buf)
            self.written += FRAMES
            self.slot_end[h] = self.written


def ticks(seconds):
    return rint(seconds * 18.20648)


# ---- the cases: (name, source body, model steps) ----

def wait(m, seconds):
    for _ in range(ticks(seconds)):
        m.tick()


CASES = []


def case(name, globals_, body):
    def register(fn):
        CASES.append((name, globals_, body, fn))
        return fn
    return register


@case("gains_offset_speed", ["sound a", "sound b"], """
    a = (sound_tone sound_tone_freq=441 sound_tone_len=0.3)
    b = (sound_tone sound_tone_freq=1234.5 sound_tone_len=0.2)
    sound_play sound_play_sound=a sound_play_volume=0.7 sound_play_balance=2.5 sound_play_speed=1.5
    sound_play sound_play_sound=b sound_play_volume=0.4 sound_play_balance=-1 sound_play_speed=-1
    wait 1
""")
def _(m):
    m.play("a", tone(441, 0.3), 0.7, 2.5, 1.5)
    m.play("b", tone(1234.5, 0.2), 0.4, -1, -1)
    wait(m, 1)


@case("eight_bit_stereo", ["sound a"], """
    a = (sound_conv_8bit (sound_conv_stereo (sound_conv_11025 (sound_tone sound_tone_freq=300 sound_tone_len=0.25))))
    sound_play sound_play_sound=a sound_play_volume=1.3 sound_play_balance=0.5 sound_play_speed=0.75
    wait 1
""")
def _(m):
    s = to_8bit(to_stereo(resample(tone(300, 0.25), 11025)))
    m.play("a", s, 1.3, 0.5, 0.75)
    wait(m, 1)


@case("saturation_order", ["sound a", "sound b", "sound c"], """
    a = (sound_tone sound_tone_freq=200 sound_tone_len=0.2)
    b = (sound_tone sound_tone_freq=200 sound_tone_len=0.2)
    c = (sound_tone sound_tone_freq=200 sound_tone_len=0.2)
    sound_play sound_play_sound=a sound_play_volume=1.2
    sound_play sound_play_sound=b sound_play_volume=1.2
    sound_play sound_play_sound=c sound_play_volume=-1.1
    wait 1
""")
def _(m):
    for n, v in (("a", 1.2), ("b", 1.2), ("c", -1.1)):
        m.play(n, tone(200, 0.2), v)
    wait(m, 1)


@case("loop_without_gap", ["sound a"], """
    a = (sound_tone sound_tone_freq=100 sound_tone_len=0.05)
    sound_play sound_play_sound=a sound_play_loop=7 sound_play_volume=0.5
    wait 1
""")
def _(m):
    m.play("a", tone(100, 0.05), 0.5, 0, 1, 7)
    wait(m, 1)


@case("stop_and_pause", ["sound a", "sound b"], """
    a = (sound_tone sound_tone_freq=523 sound_tone_len=3)
    b = (sound_tone sound_tone_freq=330 sound_tone_len=3)
    sound_play sound_play_sound=a sound_play_volume=0.5
    sound_play sound_play_sound=b sound_play_volume=0.3 sound_play_loop=0
    wait 0.5
    sound_stop a
    wait 0.5
    sound_pause
    wait 0.5
    sound_pause false
    wait 0.5
    sound_stop
    wait 0.5
""")
def _(m):
    m.play("a", tone(523, 3), 0.5)
    m.play("b", tone(330, 3), 0.3, 0, 1, 0)
    wait(m, 0.5)
    m.stop("a")
    wait(m, 0.5)
    m.paused = True
    wait(m, 0.5)
    m.paused = False
    wait(m, 0.5)
    m.channels = []
    m.close()  # stop all closes the device
    wait(m, 0.5)


@case("direct_mu_law", ["sound a = law"], """
    sound_play sound_play_sound=a sound_play_loop=2
    wait 1
""")
def _(m):
    # The compressed sound plays alone, decoded and brought to 22050 Hz stereo by linear
    # interpolation; sox's decoding of the same file stands for the codec.
    raw = subprocess.run(["sox", os.path.join(DATA, "tone_ulaw.wav"), "-t", "raw", "-e", "signed", "-b", "16", "-"],
                         capture_output=True, check=True).stdout
    pcm = struct.unpack("<%dh" % (len(raw) // 2), raw)
    n = rint(len(pcm) * 22050 / 8000)
    out = []
    for k in range(n):
        t = k * (8000 / 22050)
        i = min(int(t), len(pcm) - 1)
        j = min(i + 1, len(pcm) - 1)
        v = rint(pcm[i] + (t - i) * (pcm[j] - pcm[i]))
        out += [v, v]
    # Played directly: the whole sound goes to the device at the first tick.
    m.open, m.direct = True, out + out
    m.written, m.played, m.owed = 0, 0, 0
    wait(m, 1)


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
MEDIA = {"direct_mu_law": ["sounds", '  law "tone_ulaw.wav"']}


def run_case(name, globals_, body, model):
    lines = MEDIA.get(name, []) + ["global"] + ["  " + g for g in globals_] + ["function main", "  do"]
    if name in MEDIA:
        shutil.copy(os.path.join(DATA, "tone_ulaw.wav"), work)
    lines += ["    " + line.strip() for line in body.strip().splitlines()]
    path = os.path.join(work, name + ".vsrc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    vel = os.path.join(work, name + ".vel")
    out = os.path.join(work, name + ".wav")
    r = subprocess.run([velmo, "build", path, "-o", vel], capture_output=True)
    if r.returncode:
        return f"build failed: {r.stderr.decode()}"
    r = subprocess.run([velmo, "run", "--headless", "--audio-out", out, vel], capture_output=True, timeout=60)
    if r.returncode:
        return f"run failed ({r.returncode}): {r.stderr.decode()}"
    with wave.open(out) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 22050):
            return "capture format " + str(w.getparams())
        data = w.readframes(w.getnframes())
    got = list(struct.unpack("<%dh" % (len(data) // 2), data))
    m = Model()
    model(m)
    m.finish()
    want = m.captured
    if len(got) != len(want):
        return f"{len(got) // 2} frames captured, the model has {len(want) // 2}"
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return f"frame {i // 2} {'left' if i % 2 == 0 else 'right'}: {g}, the model has {w}"
    if not any(want):
        return "the model is silent: the case tests nothing"
    return None


def check_example(source):
    """The sound board example: the same bytes on every run, sound throughout, and the
    string heard first on the left, then on the right."""
    vel = os.path.join(work, "example.vel")
    r = subprocess.run([velmo, "build", source, "-o", vel], capture_output=True)
    if r.returncode:
        return f"build failed: {r.stderr.decode()}"
    runs = []
    for k in range(2):
        out = os.path.join(work, f"example{k}.wav")
        r = subprocess.run([velmo, "run", "--headless", "--audio-out", out, vel], capture_output=True, timeout=60)
        if r.returncode:
            return f"run failed ({r.returncode}): {r.stderr.decode()}"
        with open(out, "rb") as f:
            runs.append(f.read())
    if runs[0] != runs[1]:
        return "two runs captured different bytes"
    with wave.open(os.path.join(work, "example0.wav")) as w:
        data = w.readframes(w.getnframes())
    s = struct.unpack("<%dh" % (len(data) // 2), data)
    window = 22050 // 4
    left_first = right_after = None
    for at in range(0, len(s) // 2 - window, window):
        left = sum(x * x for x in s[2 * at:2 * (at + window):2])
        right = sum(x * x for x in s[2 * at + 1:2 * (at + window):2])
        if left > 9 * right and left_first is None:
            left_first = at
        if right > 9 * left and left_first is not None:
            right_after = at
    if len(s) // 2 < 4 * 22050:
        return f"only {len(s) // 2} frames captured"
    if left_first is None or right_after is None:
        return "the string is not heard moving from left to right"
    return None


def check_timeline():
    """The capture is the run's time: silence between sounds, as long as the run, and a
    sound started while the tick count is T heard from T's sample on. Sounds at ticks of
    a table; the run ends at its last tick."""
    starts = [7, 40, 41, 90]  # ticks; 40 and 41: the second starts while the first plays
    end = 120
    lines = ["global", "  sound s", "function main", "  do",
             "    s = (sound_tone sound_tone_freq=500 sound_tone_len=0.02)"]
    at = 0
    for t in starts + [end]:
        lines += [f"    repeat\n      repeat_count {t - at}\n      while_body\n        wait"]
        at = t
        if t != end:
            lines.append("    sound_play sound_play_sound=s")
    path = os.path.join(work, "timeline.vsrc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = os.path.join(work, "timeline.wav")
    r = subprocess.run([velmo, "run", "--headless", "--audio-out", out, path], capture_output=True, timeout=60)
    if r.returncode:
        return f"run failed ({r.returncode}): {r.stderr.decode()}"
    with wave.open(out) as w:
        frames = w.getnframes()
        data = w.readframes(frames)
    left = struct.unpack("<%dh" % (len(data) // 2), data)[0::2]
    sample = lambda tick: tick * TICK_FRAMES_X1000 // 1000
    if frames != sample(end):
        return f"{frames} frames for a run of {end} ticks, not {sample(end)}"
    # Onsets: where sound follows silence (the tone's first sample is 0, so the frame
    # before the first loud one). A sound started on an idle device is heard from its
    # tick's sample; one started while another plays joins the mixer's next buffer
    # (4096 frames after the one that is playing began), as a listener hears it.
    onsets = [k - 1 for k in range(1, len(left)) if left[k] != 0 and not any(left[max(0, k - 700):k])]
    want = [sample(7), sample(40), sample(40) + 4096, sample(90)]
    if onsets != want:
        return f"sounds heard from frames {onsets}, expected {want}"
    if any(left[sample(7) + 442:sample(40)]) or any(left[sample(90) + 442:]):
        return "no silence between the sounds"
    return None


failures = 0
err = check_timeline()
print(f"timeline: {'ok' if err is None else err}")
failures += err is not None
if len(sys.argv) > 3:
    err = check_example(sys.argv[3])
    print(f"example: {'ok' if err is None else err}")
    failures += err is not None
for name, globals_, body, model in CASES:
    err = run_case(name, globals_, body, model)
    print(f"{name}: {'ok' if err is None else err}")
    failures += err is not None
sys.exit(1 if failures else 0)

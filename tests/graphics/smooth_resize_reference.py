#!/usr/bin/env python3
"""An independent smooth resize of a working image (blue, green, red, transparency,
shadow per pixel, rows bottom-up) with numpy: the Mitchell-Netravali cubic (B = C = 1/3)
stretched when shrinking, weights normalised, colours boosted next to transparency,
channels rounded half to even and clamped after each pass.

usage: smooth_resize_reference.py IN OUT NEW_W NEW_H
IN holds "W H\\n" and then W * H * 5 bytes; OUT receives NEW_W * NEW_H * 5 bytes."""
import sys

import numpy as np


def kernel(x):
    return np.where(x < 1, (7 * x**3 - 12 * x**2 + 16 / 3) / 6,
                    np.where(x < 2, (-(7 / 3) * x**3 + 12 * x**2 - 20 * x + 32 / 3) / 6, 0.0))


def resample(img, axis, d):
    s = img.shape[axis]
    e = d / s
    k = max(1 / e, 1.0)
    r = 2 * k + 0.0000001
    out = []
    for i in range(d):
        u = i / e
        j = np.arange(max(0, int(np.rint(u - r))), min(s - 1, int(np.rint(u + r))) + 1)
        w = kernel(np.abs(j - u) / k) / k
        total = w.sum()
        if total != 0 and total != 1:
            w = w / total
        taps = np.moveaxis(np.take(img, j, axis=axis), axis, 0)
        c = np.tensordot(w, taps, axes=1)
        z = c[..., 3] + c[..., 4]
        boost = np.where((z > 0.0001) & (z < 254), np.sqrt(1 / (1 - np.minimum(z, 254) / 255)), 1.0)
        c[..., :3] *= boost[..., None]
        out.append(np.clip(np.rint(c), 0, 255))
    return np.stack(out, axis=axis)


def main():
    src, dst, new_w, new_h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(src, "rb") as f:
        w, h = (int(v) for v in f.readline().split())
        img = np.frombuffer(f.read(), dtype=np.uint8).reshape(h, w, 5).astype(np.float64)
    if new_h < h:
        img = resample(img, 0, new_h)
        if new_w != w:
            img = resample(img, 1, new_w)
    else:
        if new_w != w:
            img = resample(img, 1, new_w)
        if new_h != h:
            img = resample(img, 0, new_h)
    with open(dst, "wb") as f:
        f.write(img.astype(np.uint8).tobytes())


if __name__ == "__main__":
    main()

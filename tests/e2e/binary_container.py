"""Writes program containers byte by byte, independently of `velmo build`, the way other
tools and old executables lay them out.

Elements are given as trees: E(id, ref=(block, index), data=(block, index), icon=..,
caption=.., bits=.., kids=[...]); the has-children and has-next-sibling flags come from
the tree unless `flags` states the whole flag word.
"""
import struct


class E:
    def __init__(self, id, ref=None, data=(-1, -1), icon=-1, caption=-1, bits=0, flags=None, kids=()):
        self.id, self.ref, self.data, self.icon, self.caption = id, ref, data, icon, caption
        self.bits, self.flags, self.kids = bits, flags, list(kids)


class Container:
    def __init__(self, languages=((9, 1252),), default=9):
        self.imports = []
        self.reals = []
        self.bools = []
        self.languages = list(languages)
        self.default = default
        self.texts = []  # each a tuple of bytes, one per language block

    def imp(self, name):
        if name not in self.imports:
            self.imports.append(name)
        return self.imports.index(name)

    def real(self, v):
        self.reals.append(float(v))
        return len(self.reals) - 1

    def text(self, *variants):
        """A text in every language block (missing ones empty); returns its index."""
        v = [s.encode("cp1252") if isinstance(s, str) else s for s in variants]
        self.texts.append(tuple(v) + (b"",) * (len(self.languages) - len(v)))
        return len(self.texts) - 1

    def flatten(self, roots, names):
        out = []

        def walk(e, last):
            flags = e.bits | (1 if e.kids else 0) | (0 if last else 2)
            if e.flags is not None:
                flags = e.flags
            ref = e.ref if e.ref is not None else (0, self.imp(names.get(e.id, "@%d" % e.id)))
            out.append(struct.pack("<8i", flags, ref[0], ref[1], e.data[0], e.data[1], e.icon, e.caption, e.id))
            for k, c in enumerate(e.kids):
                walk(c, k == len(e.kids) - 1)

        for k, r in enumerate(roots):
            walk(r, k == len(roots) - 1)
        return out

    def bytes(self, global_, local, program, names=None):
        names = names or {}
        bufs, counts = [b""] * 16, [0] * 16
        arrays = [self.flatten(a, names) for a in (global_, local, program)]
        for k, a in enumerate(arrays):
            bufs[2 + k], counts[2 + k] = b"".join(a), len(a)
        bufs[0], counts[0] = b"".join(bytes([len(n)]) + n.encode() for n in self.imports), len(self.imports)
        bufs[6], counts[6] = b"".join(struct.pack("<d", v) for v in self.reals), len(self.reals)
        text = b""
        for b, (lang, cp) in enumerate(self.languages):
            text += struct.pack("<ii", lang, cp)
            for t in self.texts:
                text += struct.pack("<I", len(t[b])) + t[b]
        bufs[7], counts[7] = text, len(self.texts)
        bufs[8], counts[8] = bytes(self.bools), len(self.bools)
        names8 = ["IMPORT", "CLASS", "GLOBAL", "LOCAL", "PROGRAM", "STRUC", "REAL", "TEXT", "BOOL", "PICTURE", "MAP",
                  "BACKGRND", "SPRITE", "SOUND", "MUSIC", "PALETTE"]
        head = b"VEL\x01" + struct.pack("<III", 1110, 528, 16)
        for i in range(16):
            extra = (1, len(self.languages), self.default, 0) if i == 7 else (0, 0, 0, 0)
            head += struct.pack("<II", len(bufs[i]), counts[i]) + names8[i].ljust(8).encode() + struct.pack("<4i", *extra)
        return head + b"".join(bufs)

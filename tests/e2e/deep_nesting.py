#!/usr/bin/env python3
"""Element trees at the nesting budget and past it, in every command that walks the tree.

usage: deep_nesting.py SOURCE_DIR WORKDIR VELMO [VELMO_ARG...]

VELMO (with its arguments) is the command under test: the desktop `velmo`, or node with
the web build's velmo-node.js. Each kind of nesting (an expression, blocks, a call's
arguments, lists in GLOBAL and in a function's definition) is written as a source whose
deepest element lies exactly at the budget and one past it:

- at the budget, `build` makes a container that runs and prints what it should, and
  `info`, `extract` and `decompile` (whose source builds back to the same bytes) read it;
- past it, `build`, `check` and `run SOURCE` name the line and fail (1, 1 and 251), and
  no container is written (an old one at the output is removed);
- the container at the budget made one level deeper by hand ends `run` with 251 and
  `info`, `extract` and `decompile` with 1, each naming the element, writing nothing;
- so does a container 20000 levels deep (which overflowed the stack once), and a source
  whose line nests 20000 parentheses.

The budget is read from src/runtime/checked_size.hpp.
"""
import os
import re
import shutil
import struct
import subprocess
import sys

HEADER = 16 + 16 * 32
NAMES = {2: "GLOBAL", 3: "LOCAL", 4: "PROGRAM"}


def budget_of(source_dir):
    text = open(os.path.join(source_dir, "src", "runtime", "checked_size.hpp")).read()
    return int(re.search(r"kBudgetNesting = (\d+);", text).group(1))


def program(globals_="", main_locals="", body=(), extra=""):
    """A source: globals, then main with its locals and body lines (at 4 spaces)."""
    lines = ["global", "  real x = 0", '  text t = ""', "  logic b = false"]
    lines += [g for g in globals_.split("\n") if g]
    lines += ["function main"] + [m for m in main_locals.split("\n") if m] + ["  do", "    console"]
    lines += ["    " + line for line in body]
    lines += ["    console_out (text_format x)"]
    lines += ["function inc", "  iparam", "    real v = 0", "  oparam", "    real r = 0", "  do", "    r = (add v 1)"]
    return "\n".join(lines) + "\n" + extra


def nested(opening, leaf, n):
    return opening * n + leaf + ")" * n


def blocks(n, head, part, body_part):
    """n blocks, each inside the previous one's `body_part`, indented by one space a level."""
    out = []
    for k in range(n):
        pad = " " * (2 * k)
        out += [pad + head, pad + " " + part, pad + " " + body_part]
    return out + [" " * (2 * n) + "x = 7"]


def lists(n, pad, leaf):
    """n lists, each inside the previous one, one space a level, `leaf` inside the last."""
    return "\n".join([pad + " " * k + "list" for k in range(n)] + [pad + " " * n + leaf])


# Each kind: deepest level of the source of parameter n, and for a wanted deepest level
# D: (the source, what it prints, the line that holds the deepest element). Levels count
# from the function body (level 1) or from a top-level element of GLOBAL or LOCAL.
def kinds():
    # x = (add 1 (add 1 ... 0)): add k at k + 2, the last one's number's digit at n + 4.
    def expr(d):
        n = d - 4
        return program(body=["x = " + nested("(add 1 ", "0", n)]), str(n), 8
    # t = (text_add "a" (... "b")): the last text at n + 3.
    def text(d):
        n = d - 3
        return program(body=["t = " + nested('(text_add "a" ', '"b"', n), "x = (text_len t)"]), str(n + 1), 8
    # b = (not (not ... true)): true at n + 3.
    def logic(d):
        n = d - 3
        return program(body=["b = " + nested("(not ", "true", n), "if", "  if_cond b", "  then", "    x = 1"]), \
            "1" if n % 2 == 0 else "0", 8
    # x = (inc v=(inc v=... 0)): inc k at 2k + 1, its argument at 2k + 2, the digit at 2n + 4.
    def call(d):
        n = (d - 3) // 2
        return program(body=["x = " + nested("(inc v=", "0", n)]), str(n), 8
    # if / then (and repeat / while_body) k at 2k and 2k + 1, x = 7's digit at 2n + 4.
    def ifs(d):
        n = (d - 3) // 2
        return program(body=blocks(n, "if", "if_cond true", "then")), "7", 8 + 3 * n
    # The count's digit lies as deep as x = 7's: past the budget the last count's line is named.
    def repeats(d):
        n = (d - 3) // 2
        return program(body=blocks(n, "repeat", "repeat_count 1", "while_body")), "7", 6 + 3 * n
    # group k at k + 1 (groups add no item: only the compiler's walk goes deep), digit at n + 4.
    def groups(d):
        n = d - 4
        return program(body=[" " * k + "group" for k in range(n)] + [" " * n + "x = 7"]), "7", 8 + n
    # GLOBAL: list k at level k, the real in the last at n + 1.
    def global_lists(d):
        n = d - 1
        return program(globals_=lists(n, "  ", "real deep = 5"), body=["x = deep"]), "5", 5 + n
    # LOCAL: main at 1, list k at k + 1, the real at n + 2.
    def local_lists(d):
        n = d - 2
        return program(main_locals=lists(n, "  ", "real deep = 6"), body=["x = deep"]), "6", 6 + n
    return {f.__name__: f for f in (expr, text, logic, call, ifs, repeats, groups, global_lists, local_lists)}


def elements(container, buffer):
    sizes = [struct.unpack_from("<I", container, 16 + 32 * i)[0] for i in range(16)]
    start = HEADER + sum(sizes[:buffer])
    data = container[start:start + sizes[buffer]]
    return [list(struct.unpack_from("<8i", data, k)) for k in range(0, len(data), 32)]


def with_elements(container, buffer, records):
    sizes = [struct.unpack_from("<I", container, 16 + 32 * i)[0] for i in range(16)]
    start = HEADER + sum(sizes[:buffer])
    payload = b"".join(struct.pack("<8i", *r) for r in records)
    out = bytearray(container[:start] + payload + container[start + sizes[buffer]:])
    struct.pack_into("<II", out, 16 + 32 * buffer, len(payload), len(records))
    return bytes(out)


def levels(records):
    """The level of each element of a pre-order array, from its flags (as the loader reads them)."""
    out, open_, next_at = [], [], []
    for r in records:
        depth = len(open_)
        out.append(depth + 1)
        del next_at[depth:]
        next_at.append(r[0] & 2)
        if r[0] & 1:
            open_.append(len(out) - 1)
            continue
        while open_ and not next_at[len(open_)]:
            open_.pop()
            del next_at[len(open_) + 1:]
    return out


def deepened(container, budget):
    """The container with one element more below the first element at the budget's level;
    returns it, the array and the index of the element that lies too deep."""
    for buffer in (2, 3, 4):
        records = elements(container, buffer)
        lv = levels(records)
        if budget in lv:
            at = lv.index(budget)
            records[at][0] |= 1
            leaf = list(records[at])
            leaf[0] = 0
            return with_elements(container, buffer, records[:at + 1] + [leaf] + records[at + 1:]), buffer, at + 1
    raise AssertionError("no element at the budget's level")


def main():
    source_dir, work, velmo = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3:]
    budget = budget_of(source_dir)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []
    too_deep = f"nested too deep: elements may nest {budget} levels at most"

    def run(*args):
        try:
            r = subprocess.run(velmo + list(args), capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            return -1, b"", "(still running after 120 s)"
        return r.returncode, r.stdout, r.stderr.decode(errors="replace")

    def expect(label, got, code, out=None, err=()):
        """The command ended with `code`, printed `out` (unless None) and said every text of `err`."""
        rc, stdout, stderr = got
        err = [err] if isinstance(err, str) else list(err)
        if rc != code or (out is not None and stdout != out) or any(e not in stderr for e in err):
            failures.append(f"{label}: ended with {rc}, printed {stdout[:80]!r}, said {stderr[:400]!r}; "
                            f"expected {code}" + (f", {out!r}" if out is not None else "") +
                            (f", {err!r}" if err else ""))

    def refused_tools(label, path, message):
        """run: 251, the tools: 1, each saying `message`, nothing written."""
        expect(f"{label}: run", run("run", "--headless", path), 251, b"", message)
        for command in (["info", path], ["info", "--canonical", path], ["extract", path, "-o", path + ".media"],
                        ["decompile", path, "-o", path + ".vsrc"]):
            expect(f"{label}: {command[0]}", run(*command), 1, b"" if command[0] != "info" else None, message)
        if os.path.exists(path + ".vsrc") or (os.path.isdir(path + ".media") and os.listdir(path + ".media")):
            failures.append(f"{label}: a refused container left output behind")

    for name, make in kinds().items():
        # At the budget: every command works.
        text, want, _ = make(budget)
        src, vel = os.path.join(work, name + ".vsrc"), os.path.join(work, name + ".vel")
        with open(src, "w") as f:
            f.write(text)
        expect(f"{name} at the budget: build", run("build", src, "-o", vel), 0)
        if not os.path.exists(vel):
            continue
        container = open(vel, "rb").read()
        deepest = max(max(levels(elements(container, b)), default=0) for b in (2, 3, 4))
        if deepest != budget:
            failures.append(f"{name}: the source at the budget made elements {deepest} levels deep")
        expect(f"{name} at the budget: run", run("run", "--headless", vel), 0, want.encode())
        expect(f"{name} at the budget: info", run("info", vel), 0)
        expect(f"{name} at the budget: extract", run("extract", vel, "-o", vel + ".media"), 0)
        again = os.path.join(work, name + ".again.vel")
        expect(f"{name} at the budget: decompile", run("decompile", vel, "-o", vel + ".vsrc"), 0)
        expect(f"{name} at the budget: build the decompiled source", run("build", vel + ".vsrc", "-o", again), 0)
        if os.path.exists(again) and open(again, "rb").read() != container:
            failures.append(f"{name}: the decompiled source builds another container")

        # One level past it: the source names the line, and nothing is built.
        text, _, line = make(budget + 1)
        over = os.path.join(work, name + ".over.vsrc")
        with open(over, "w") as f:
            f.write(text)
        shutil.copy(vel, vel + ".old")
        message = [f"{over}:{line}:", too_deep]
        expect(f"{name} past the budget: build", run("build", over, "-o", vel + ".old"), 1, b"", message)
        if os.path.exists(vel + ".old"):
            failures.append(f"{name} past the budget: the old container at the output is still there")
        expect(f"{name} past the budget: check", run("check", over), 1, b"", message)
        expect(f"{name} past the budget: run the source", run("run", "--headless", over), 251, b"", message)

        # The container at the budget, one element deeper by hand.
        deeper, buffer, index = deepened(container, budget)
        path = os.path.join(work, name + ".over.vel")
        with open(path, "wb") as f:
            f.write(deeper)
        refused_tools(f"{name} container past the budget", path,
                      f"{NAMES[buffer]} element {index} (")

    # 20000 levels: a chain of statements each below the one before, in main's body.
    base = open(os.path.join(work, "expr.vel"), "rb").read()
    body = elements(base, 4)
    chain = [body[0]] + [[1] + body[1][1:] for _ in range(20000)]
    chain[-1][0] = 0
    path = os.path.join(work, "chain.vel")
    with open(path, "wb") as f:
        f.write(with_elements(base, 4, chain))
    refused_tools("20000 levels", path, f"PROGRAM element {budget} (")

    src = os.path.join(work, "parens.vsrc")
    with open(src, "w") as f:
        f.write(program(body=["x = " + nested("(add 1 ", "0", 20000)]))
    expect("20000 parentheses: build", run("build", src, "-o", src + ".vel"), 1, b"", [f"{src}:8:", too_deep])
    if os.path.exists(src + ".vel"):
        failures.append("20000 parentheses: a container was written")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(kinds())} kinds of nesting at the budget of {budget} levels and past it")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Containers written directly in binary, as other tools write them, decompile into
sources that build the same program.

usage: decompile_cases.py VELMO WORKDIR

Each case's original must print what the case expects (so the case shows what it claims),
and must round-trip (decompile_round_trip.round_trip); the cases the source form cannot
hold must fail to decompile with a message naming the element and write nothing.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from binary_container import Container, E  # noqa: E402
from decompile_round_trip import round_trip  # noqa: E402

NAMES = {1: "group", 2: "if", 3: "if_cond", 4: "then", 16: "num", 39: "add", 43: "real", 47: "function", 53: "iparam",
         54: "oparam", 56: "list", 64: "text_const", 255: "list_size", 256: "list_index", 285: "text_add",
         287: "text_format", 295: "caption_text", 523: "text_crlf", 576: "console", 577: "console_out", 10: "minus",
         27: "point", 28: "exponent"}
NAMES.update({17 + d: "digit_%d" % d for d in range(10)})


def num(v, **kw):
    ids = {"-": 10, ".": 27, "E": 28}
    return E(16, kids=[E(ids[c] if c in ids else 17 + int(c)) for c in str(v)], **kw)


def say(expr, **kw):
    """console_out(text_add(text_format(EXPR), text_crlf)); a text EXPR is written as it is."""
    shown = expr if expr.id in (64, 295) else E(287, kids=[expr])
    return E(577, kids=[E(285, kids=[shown, E(523)])], **kw)


def program(c, globals_, defs, declare=True, names=NAMES):
    """defs: (definition element without data, body statements); bodies follow in order. With
    `declare`, every definition gets a GLOBAL declaration after the variables."""
    def size(e):
        return 1 + sum(size(k) for k in e.kids)

    local, bodies, at = [], [], 0
    for k, (d, body) in enumerate(defs):
        d.data = (4, at)
        local.append(d)
        root = E(47, ref=(3, sum(size(x) for x in local[:-1])), kids=body)
        bodies.append(root)
        at += size(root)
    globals_ = list(globals_)
    if declare:
        at = 0
        for d in local:
            globals_.append(E(47, data=(3, at), caption=d.caption))
            at += size(d)
    return c.bytes(globals_, local, bodies, names)


def case_list_without_members():
    # A list with no members: its size, index and step still read through the list.
    c = Container()
    three, two = c.real(0), c.real(2)
    lst = E(56, kids=[E(255, kids=[E(20)]), E(256, data=(6, two))])
    main = E(47, kids=[])
    body = [E(576), say(E(255, ref=(2, 0))), say(E(256, ref=(2, 0))),
            E(256, ref=(2, 0), kids=[num(1)]), say(E(256, ref=(2, 0)))]
    del three
    return program(c, [lst], [(main, body)]), b"3\r\n2\r\n1\r\n"


def case_bare_call():
    # The main body calls a definition straight, without a declaration in GLOBAL.
    c = Container()
    hello = c.text("bare")
    defs = [(E(47), [E(576), E(47, ref=(3, 1)), E(47, ref=(3, 1))]), (E(47), [say(E(64, caption=hello))])]
    return program(c, [], defs, declare=False), b"bare\r\nbare\r\n"


def case_unnamed_locals_and_globals():
    # Unnamed variables: a global, a local of main and g's parameters must stay apart.
    c = Container()
    g = E(43, data=(6, c.real(100)))
    x_def = E(43, data=(6, c.real(5)))
    main = E(47, kids=[x_def])
    a, b = E(43, data=(6, c.real(0))), E(43, data=(6, c.real(0)))
    gdef = E(47, kids=[E(53, kids=[a, b])])
    x = lambda **kw: E(43, ref=(3, 1), **kw)  # main's local
    body = [E(576), x(kids=[E(39, kids=[x(), num(1)])]), say(x()), say(E(43, ref=(2, 0))),
            E(47, ref=(2, 2), kids=[E(43, ref=(3, 4), kids=[E(39, kids=[x(), num(1)])]), E(43, ref=(3, 5), kids=[x()])])]
    gbody = [say(E(43, ref=(3, 4))), say(E(43, ref=(3, 5)))]
    return program(c, [g], [(main, body), (gdef, gbody)]), b"6\r\n100\r\n7\r\n6\r\n"


def case_unnamed_main():
    # No caption on the main function: the window title stays empty.
    c = Container()
    left, right = c.text("["), c.text("]")
    body = [E(576), E(577, kids=[E(285, kids=[E(64, caption=left), E(295), E(64, caption=right), E(523)])])]
    return program(c, [], [(E(47), body)]), b"[]\r\n"


def case_authoring_details():
    # Switched-off subtrees (one whose inside lacks the inside bit), authoring bits, icons,
    # captions on statements, a caption that is no name, names that repeat, IMPORT names of
    # another tool, and a root without its next-sibling flag.
    c = Container()
    names = {**NAMES, 43: "Real", 577: "ConsoleOut"}
    score = E(43, data=(6, c.real(1)), caption=c.text("my score"), bits=0x24, icon=0)
    twin1 = E(43, data=(6, c.real(2)), caption=c.text("twin"), flags=0)
    twin2 = E(43, data=(6, c.real(3)), caption=c.text("twin"))
    note = c.text("note")
    body = [E(576, bits=4, caption=note),
            say(E(43, ref=(2, 0)), icon=3),
            E(577, flags=0x13, kids=[E(64, caption=c.text("hidden"), flags=0x80)]),
            E(577, flags=0x13, kids=[E(64, caption=c.text("odd"), flags=0)]),
            say(E(43, ref=(2, 1)), flags=0x03),
            say(E(43, ref=(2, 2)))]
    main = E(47, caption=c.text("Main"))
    return program(c, [score, twin1, twin2], [(main, body)], names=names), b"1\r\n2\r\n3\r\n"


CASES = [case_list_without_members, case_bare_call, case_unnamed_locals_and_globals, case_unnamed_main,
         case_authoring_details]


def case_shared_storage():
    # Two globals that live in one REAL entry are one variable under two names; so is a
    # local that starts from that entry.
    c = Container()
    shared = c.real(4)
    g1, g2 = E(43, data=(6, shared)), E(43, data=(6, shared))
    body = [E(576), E(43, ref=(2, 0), kids=[num(9)]), say(E(43, ref=(2, 1))), E(47, ref=(2, 3))]
    h = E(47, kids=[E(43, data=(6, shared))])
    return program(c, [g1, g2], [(E(47), body), (h, [say(E(43, ref=(3, 2)))])]), b"9\r\n9\r\n"


CASES.append(case_shared_storage)


def case_value_past_the_buffer():
    # A global whose value lies past the REAL buffer reads the copies a list of three
    # appends at load time; so does a caption past the TEXT buffer.
    c = Container()
    member = E(43, data=(6, c.real(7)))
    lst = E(56, kids=[E(255, kids=[E(20)]), member])
    body = [E(576), say(E(43, ref=(2, 4)), caption=5)]
    return program(c, [lst, E(43, data=(6, 1))], [(E(47), body)]), b"7\r\n"


CASES.append(case_value_past_the_buffer)


def case_bodies_out_of_order():
    # The second function's body stands before the first's in PROGRAM.
    c = Container()
    one, two = c.text("one"), c.text("two")
    main_body = E(47, ref=(3, 0), kids=[E(576), say(E(64, caption=one)), E(47, ref=(2, 1))])
    other_body = E(47, ref=(3, 1), kids=[say(E(64, caption=two))])
    local = [E(47, data=(4, 5)), E(47, data=(4, 0))]
    decls = [E(47, data=(3, 0)), E(47, data=(3, 1))]
    return c.bytes(decls, local, [other_body, main_body], NAMES), b"one\r\ntwo\r\n"


CASES.append(case_bodies_out_of_order)


def case_shared_body():
    # Two definitions with one body: every function of the source form has a body of its
    # own, so decompiling must refuse.
    c = Container()
    body = E(47, ref=(3, 0), kids=[E(576), say(E(64, caption=c.text("one")))])
    local = [E(47, data=(4, 0)), E(47, data=(4, 0))]
    return c.bytes([E(47, data=(3, 0)), E(47, data=(3, 1))], local, [body], NAMES), b"one\r\n"


def case_definitions_with_value_ids():
    # Definitions with the id of a Text, Number or Logic variable: the body index the
    # builder gives each is also a value index of that buffer, so the rebuilt program must
    # hold the same values there (texts in two languages).
    c = Container(languages=((9, 1252), (7, 1252)))
    hello = c.text("hello", "hallo")
    for k in range(8):
        c.text("t%d" % k, "" if k % 2 else "de%d" % k)
        c.real(k + 0.5)
    c.bools = [k % 3 == 0 for k in range(12)]
    defs = [(E(47), [E(576), say(E(64, caption=hello))]), (E(51), [E(576)]), (E(43), [E(576)]),
            (E(63), [E(576)])]
    return program(c, [], defs, names={**NAMES, 51: "text", 63: "logic"}), b"hello\r\n"


CASES.append(case_definitions_with_value_ids)


def case_variables_without_their_data_block():
    # Declarations whose data block is -2 while their value index lies inside the value's
    # buffer (the loader reads a variable's value by its type): the source form keeps the
    # block, so the rebuilt program reads the same.
    c = Container()
    number, word = E(43, data=(-2, c.real(4.5))), E(51, data=(-2, c.text("x")))
    body = [E(576), say(E(43, ref=(2, 0)))]
    return program(c, [number, word], [(E(47), body)], names={**NAMES, 51: "text"}), b"4.5\r\n"


CASES.append(case_variables_without_their_data_block)


REFUSED = [case_shared_body]


def main():
    velmo, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    failures = []
    for make in CASES + REFUSED:
        name = make.__name__[5:]
        data, want = make()
        path = os.path.join(work, name + ".vel")
        with open(path, "wb") as f:
            f.write(data)
        r = subprocess.run([velmo, "run", "--headless", path], capture_output=True, timeout=60)
        if (r.returncode, r.stdout) != (0, want):
            failures.append(f"{name}: the original gives exit {r.returncode}, output {r.stdout!r}; expected {want!r}")
            continue
        if make in REFUSED:
            source = os.path.join(work, name + ".vsrc")
            if os.path.exists(source):
                os.remove(source)
            r = subprocess.run([velmo, "decompile", path, "-o", source], capture_output=True, timeout=60)
            if r.returncode != 1 or b"LOCAL element" not in r.stderr or os.path.exists(source):
                failures.append(f"{name}: decompile should fail naming the element and write nothing: "
                                f"exit {r.returncode}, {r.stderr!r}")
            continue
        failures += round_trip(velmo, path, work)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(CASES) + len(REFUSED)} cases pass")


if __name__ == "__main__":
    main()

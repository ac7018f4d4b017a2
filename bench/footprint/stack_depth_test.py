#!/usr/bin/env python3
"""stack_depth.py on a small made-up image whose worst case is known.

The image: the reset entry (assembler: its call shows only in the
disassembly) starts main; main paints through a pointer, which reaches
draw_a or draw_b; main also calls memcpy, a library routine measured from
the disassembly. Two handlers: tick calls a file-local helper, other calls
memset, the deeper of the two.

  reset 0 + main 16 + paint 40 + draw_a 100            = 156
  other 4 + memset (push of 5 registers, 40 reserved)  =  64
  156 + 36 (exception frame) + 64                      = 256

binutils are stood in for by scripts that print canned output.
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stack_depth.py")


def node(title, label, frame=None):
    if frame is None:
        return f'node: {{ title: "{title}" label: "{label}\\nx.h:1:1" shape : ellipse }}\n'
    return f'node: {{ title: "{title}" label: "{label}\\n{label}.c:1:1\\n{frame} bytes (static)" }}\n'


def edge(source, target):
    return f'edge: {{ sourcename: "{source}" targetname: "{target}" label: "a.c:2:3" }}\n'


CALL_GRAPH = {
    "a.c.ci": [
        node("reset", "reset", 0),
        node("main", "main", 16),
        node("paint", "paint", 40),
        node("draw_a", "draw_a", 100),
        node("draw_b", "draw_b", 24),
        node("__indirect_call", "Indirect Call Placeholder"),
        node("memcpy", "memcpy"),
        edge("main", "paint"),
        edge("main", "memcpy"),
        edge("paint", "__indirect_call"),
    ],
    "b.c.ci": [
        node("tick", "tick", 8),
        node("/src/b.c:helper", "helper", 32),
        node("other", "other", 4),
        node("memset", "memset"),
        edge("tick", "/src/b.c:helper"),
        edge("other", "memset"),
    ],
}

RELOCATIONS = {
    "a.c.o": {
        ".isr_vector": [("R_ARM_ABS32", ".bss.stack"), ("R_ARM_ABS32", "reset"),
                        ("R_ARM_ABS32", "tick"), ("R_ARM_ABS32", "other")],
        ".rodata.painters": [("R_ARM_ABS32", "draw_a"), ("R_ARM_ABS32", "draw_b")],
        ".text.main": [("R_ARM_THM_CALL", "paint"), ("R_ARM_THM_CALL", "memcpy")],
        ".debug_info": [("R_ARM_ABS32", "paint")],
    },
    "b.c.o": {
        ".text.tick": [("R_ARM_THM_CALL", "helper")],
    },
}

DISASSEMBLY = """
00000000 <reset>:
   0:	ldr	r0, [pc, #8]
   2:	bl	10 <main>
   6:	b.n	6 <reset+0x6>

00000010 <main>:
  10:	push	{r4, lr}

00000100 <memcpy>:
 100:	mov	ip, r0
 102:	bne.n	108 <memcpy+0x8>
 104:	bx	lr

00000200 <memset>:
 200:	push	{r4, r5, r6, r7, lr}
 202:	sub	sp, #40	@ 0x28
 204:	pop	{r4, r5, r6, r7, pc}
"""

FUNCTIONS = ["reset", "main", "paint", "draw_a", "draw_b", "draw_c", "tick", "helper", "other",
             "memcpy", "memset"]

KEPT = [(".isr_vector", "a.c.o"), (".rodata.painters", "a.c.o"), (".text.main", "a.c.o"),
        (".text.tick", "b.c.o"), (".rodata.spare", "a.c.o")]

TABLE = "paint: draw_a draw_b\n"


def relocation_text(obj, sections):
    lines = [f"{obj}:     file format elf32-littlearm", ""]
    for section, entries in sections.items():
        lines += [f"RELOCATION RECORDS FOR [{section}]:", "OFFSET   TYPE              VALUE"]
        lines += [f"{4 * i:08x} {kind:<17} {symbol}" for i, (kind, symbol) in enumerate(entries)]
        lines.append("")
    return "\n".join(lines) + "\n"


# Shell, not Python: the tool calls it once per object, and an interpreter's
# start-up for each made this test one of the suite's slowest.
FAKE_OBJDUMP = """#!/bin/sh
for last; do :; done
case " $* " in
*" -r "*) exec cat "$last.reloc" ;;
*) exec cat "$last.dis" ;;
esac
"""
FAKE_NM = """#!/bin/sh
cat "$1.nm"
"""
FAKE_CXXFILT = """#!/bin/sh
cat
"""


class Fixture:
    """The made-up image in a temporary folder; each test changes a copy."""

    def __init__(self):
        self.graph = {name: list(lines) for name, lines in CALL_GRAPH.items()}
        self.relocations = {obj: {s: list(e) for s, e in secs.items()} for obj, secs in RELOCATIONS.items()}
        self.kept = list(KEPT)
        self.table = TABLE
        self.masked = ""
        self.functions = list(FUNCTIONS)

    def run(self, *extra):
        with tempfile.TemporaryDirectory(prefix="stack_depth_test.") as root:
            objects = os.path.join(root, "objects")
            os.mkdir(objects)
            for name, lines in self.graph.items():
                with open(os.path.join(objects, name), "w") as file:
                    file.writelines(lines)
            for obj, sections in self.relocations.items():
                open(os.path.join(objects, obj), "w").close()
                with open(os.path.join(objects, obj + ".reloc"), "w") as file:
                    file.write(relocation_text(obj, sections))
            elf = os.path.join(root, "image.elf")
            open(elf, "w").close()
            with open(elf + ".dis", "w") as file:
                file.write(DISASSEMBLY)
            with open(elf + ".nm", "w") as file:
                file.writelines(f"{i:08x} T {name}\n" for i, name in enumerate(self.functions))
            with open(os.path.join(root, "image.map"), "w") as file:
                file.write("Discarded input sections\n\n .rodata.old    0x00000000        0x4 a.c.o\n\n")
                file.write("Linker script and memory map\n\n")
                for section, obj in self.kept:
                    # Long names put the place on a line of its own, as ld does.
                    file.write(f" {section}\n                0x00000100        0x8 lib.a({obj})\n")
            tools = os.path.join(root, "fake-")
            for name, text in (("objdump", FAKE_OBJDUMP), ("nm", FAKE_NM), ("c++filt", FAKE_CXXFILT)):
                with open(tools + name, "w") as file:
                    file.write(text)
                os.chmod(tools + name, 0o755)
            table = os.path.join(root, "calls.txt")
            with open(table, "w") as file:
                file.write(self.table)
            masked = os.path.join(root, "masked.txt")
            with open(masked, "w") as file:
                file.write(self.masked)
            result = subprocess.run(
                [sys.executable, TOOL, "--tools", tools, "--calls", table, "--masked", masked, *extra, elf,
                 objects],
                capture_output=True, text=True, timeout=60)
            return result.returncode, result.stdout, result.stderr


class KnownImage(unittest.TestCase):
    def test_worst_case_is_reset_path_plus_frame_plus_deepest_handler(self):
        code, out, err = Fixture().run()
        self.assertEqual(code, 0, err)
        self.assertIn("deepest path from reset: 156 bytes", out)
        self.assertIn("deepest interrupt handler: 64 bytes", out)
        self.assertIn("worst case: 156 + 36 (exception frame) + 64 = 256 bytes of 1536", out)
        # The path is printed function by function, through the pointer.
        path = [line.split()[1] for line in out.split("deepest interrupt")[0].splitlines()[1:]]
        self.assertEqual(path, ["reset", "main", "paint", "draw_a"])

    def test_objects_the_image_does_not_hold_are_left_out(self):
        # The build system's compiler probe has a main of its own.
        fixture = Fixture()
        fixture.graph["probe.c.ci"] = [node("main", "main", 999), edge("main", "nowhere")]
        fixture.relocations["probe.c.o"] = {".rodata.x": [("R_ARM_ABS32", "draw_c")]}
        code, out, err = fixture.run()
        self.assertEqual(code, 0, err)
        self.assertIn("worst case: 156 + 36 (exception frame) + 64 = 256 bytes", out)

    def test_above_the_limit_fails_and_says_so(self):
        for limit, code in ((256, 0), (255, 1)):
            with self.subTest(limit=limit):
                result, _, err = Fixture().run("--limit", str(limit))
                self.assertEqual(result, code, err)
                self.assertEqual("more than the 255-byte stack" in err, code == 1, err)

    def test_recursion_is_reported_not_followed(self):
        fixture = Fixture()
        fixture.graph["a.c.ci"].append(edge("draw_a", "main"))
        code, _, err = fixture.run()
        self.assertEqual(code, 1)
        self.assertIn("recursion, not bounded: main -> paint -> draw_a -> main", err)

    def test_a_routine_in_neither_the_graph_nor_the_image_fails_when_reached(self):
        fixture = Fixture()
        fixture.graph["b.c.ci"].append(edge("tick", "strlen"))
        code, _, err = fixture.run()
        self.assertEqual(code, 1)
        self.assertIn("strlen: called, but neither compiled with the image nor in it", err)


class TableAgainstImage(unittest.TestCase):
    def check(self, change, complaint):
        fixture = Fixture()
        change(fixture)
        code, _, err = fixture.run()
        self.assertEqual(code, 1, err)
        self.assertIn(complaint, err)

    def test_disagreements_fail(self):
        cases = [
            ("a call through a pointer with no entry",
             lambda f: f.graph["b.c.ci"].append(edge("other", "__indirect_call")),
             "other calls through a pointer, and the table does not say what it reaches"),
            ("an entry for a function that calls no pointer",
             lambda f: setattr(f, "table", TABLE + "tick: draw_b\n"),
             "table: tick is not a linked function that calls through a pointer"),
            ("a target whose address is never taken",
             lambda f: setattr(f, "table", "paint: draw_a draw_b helper\n"),
             "table: helper is not a linked function whose address is taken"),
            ("a target the linker dropped",
             lambda f: (f.functions.remove("draw_b"), setattr(f, "table", "paint: draw_a draw_b\n")),
             "table: draw_b is not a linked function whose address is taken"),
            ("a new callback in a kept table",
             lambda f: f.relocations["a.c.o"].update({".rodata.spare": [("R_ARM_ABS32", "draw_c")]}),
             "draw_c has its address taken, and no entry of the table reaches it"),
            ("a malformed line",
             lambda f: setattr(f, "table", TABLE + "draw_a draw_b\n"),
             "expected 'caller: target ...'"),
        ]
        for name, change, complaint in cases:
            with self.subTest(name):
                self.check(change, complaint)

    def test_references_that_take_no_address_are_not_callbacks(self):
        fixture = Fixture()
        # A table the linker dropped, a call, a switch's table of places in
        # its own function, and debug information.
        fixture.relocations["a.c.o"][".rodata.old"] = [("R_ARM_ABS32", "draw_c")]
        fixture.relocations["a.c.o"][".text.main"].append(("R_ARM_THM_JUMP24", "draw_c"))
        fixture.relocations["a.c.o"][".text.main"].append(("R_ARM_ABS32", ".text.main"))
        fixture.relocations["a.c.o"][".debug_info"].append(("R_ARM_ABS32", "draw_c"))
        code, _, err = fixture.run()
        self.assertEqual(code, 0, err)

    def test_unreached_entry_covers_a_stored_address(self):
        fixture = Fixture()
        fixture.relocations["a.c.o"][".rodata.spare"] = [("R_ARM_ABS32", "draw_c")]
        fixture.table = TABLE + "-: draw_c\n"
        code, out, err = fixture.run()
        self.assertEqual(code, 0, err)
        self.assertIn("worst case: 156 + 36", out)


class MaskedCalls(unittest.TestCase):
    """main also calls setup (200 bytes), with the handler `other` masked:

      unmasked: reset 0 + main 16 + paint 40 + draw_a 100 = 156, + 36 + other 64  = 256
      masked:   reset 0 + main 16 + setup 200           = 216, + 36 + tick 40    = 292
    """

    def fixture(self):
        fixture = Fixture()
        fixture.graph["a.c.ci"] += [node("setup", "setup", 200), edge("main", "setup")]
        fixture.functions.append("setup")
        return fixture

    def test_a_masked_call_pairs_with_the_other_handlers_only(self):
        fixture = self.fixture()
        code, out, err = fixture.run()
        self.assertEqual(code, 0, err)
        self.assertIn("worst case: 216 + 36 (exception frame) + 64 = 316 bytes", out)
        fixture.masked = "main: setup / other\n"
        code, out, err = fixture.run()
        self.assertEqual(code, 0, err)
        self.assertIn("worst case: 156 + 36 (exception frame) + 64 = 256 bytes", out)
        self.assertIn("with other masked, main -> setup: 216 + 36 + 40 = 292 bytes", out)
        code, _, err = fixture.run("--limit", "291")
        self.assertEqual(code, 1, err)

    def test_a_masked_call_the_image_does_not_make_fails(self):
        for masked in ("main: draw_b / other\n", "main: setup / helper\n", "main setup other\n"):
            with self.subTest(masked):
                fixture = self.fixture()
                fixture.masked = masked
                code, _, err = fixture.run()
                self.assertEqual(code, 1, err)


if __name__ == "__main__":
    unittest.main()

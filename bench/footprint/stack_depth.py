#!/usr/bin/env python3
"""The worst-case stack of the panel's image.

The panel has one stack for everything: the thread-mode code that the reset
entry starts, and every interrupt handler. All handlers run at one priority,
so they never nest; the worst case is therefore the deepest path from the
reset entry, plus the hardware's exception frame (eight words, and one more
when the processor aligns the frame to eight bytes), plus the deepest
handler.

The frame of each compiled function and its calls come from the compiler
(-fstack-usage -fcallgraph-info=su leave a .ci file beside every object).
Library routines that were not compiled with the image (the C library,
libgcc) are measured from their disassembly in the image.

Calls through pointers cannot be followed from the code, so a committed
table names, for every function that makes one, the functions it may reach
that way. The table is checked against the image and its objects, so that
it cannot go stale silently:
  - every linked function that calls through a pointer has an entry;
  - every entry's function is linked and does call through a pointer;
  - every target is linked and has its address taken somewhere;
  - every linked function whose address is taken (callback, table entry,
    constructor) is the target of some entry, or is an entry of the vector
    table.
A recursive call cannot be bounded from the call graph; it is reported with
its cycle and fails the check.

Some thread-mode calls run with one interrupt masked at the interrupt
controller (start-up's calls into the network stack, which the Ethernet
interrupt runs afterwards): a second committed table names them, and their
paths are paired with the deepest of the other handlers only. Every call it
names must be in the image's call graph.

usage: stack_depth.py [--limit BYTES] [--calls TABLE] [--masked TABLE]
                      [--map MAP] [--tools PREFIX] ELF OBJECT_DIR
OBJECT_DIR is searched for the .ci files; the objects beside them that the
image holds (by the map, ELF's .map by default) are the ones read.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

# Eight words stacked on exception entry, and the word the processor may
# add to keep the frame eight-byte aligned.
EXCEPTION_FRAME = 8 * 4 + 4

INDIRECT = "__indirect_call"

# The table's caller for functions whose address is stored but never called.
UNREACHED = "-"

# Relocations that are calls or jumps, not a use of the function's address.
CALL_RELOCATIONS = {
    "R_ARM_THM_CALL", "R_ARM_THM_JUMP24", "R_ARM_THM_JUMP19", "R_ARM_THM_JUMP11",
    "R_ARM_THM_JUMP8", "R_ARM_CALL", "R_ARM_JUMP24", "R_ARM_PC24", "R_ARM_NONE",
    "R_ARM_V4BX",
}

# Sections whose relocations do not take part in running the code.
IGNORED_SECTIONS = re.compile(r"^\.(debug|ARM\.exidx|ARM\.extab|ARM\.attributes|comment|group|note)")


class Failure(Exception):
    pass


class Function:
    def __init__(self, key, symbol, frame, where):
        self.key = key          # unique within the graph
        self.symbol = symbol    # the linker's name
        self.frame = frame      # bytes
        self.where = where      # source position, or "library"
        self.calls = []         # keys, or INDIRECT
        self.name = symbol      # plain name, set once demangled


def run(command):
    try:
        result = subprocess.run(command, check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        raise Failure(f"{' '.join(command)}: {error}") from error
    return result.stdout


def plain_name(demangled):
    """'void Foo(tWidget*, long)' or 'Foo(tWidget*)' -> 'Foo'."""
    name = demangled.split("(", 1)[0].strip()
    return name.split()[-1] if name else demangled


NODE = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"')
EDGE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
FRAME = re.compile(r"(\d+) bytes \(([a-z,]+)\)")


def read_call_graphs(paths):
    """Functions and their calls, from the compiler's .ci files."""
    functions = {}
    edges = []
    for path in paths:
        with open(path, encoding="utf-8") as file:
            for line in file:
                node = NODE.match(line)
                if node:
                    title, label = node.groups()
                    frame = FRAME.search(label)
                    if not frame:
                        continue  # declared here, defined elsewhere
                    size, kind = int(frame.group(1)), frame.group(2)
                    if "dynamic" in kind and "bounded" not in kind:
                        raise Failure(f"{title}: a frame of unbounded size ({kind})")
                    where = label.split("\\n")[1] if "\\n" in label else path
                    symbol = title.rsplit(":", 1)[-1]
                    known = functions.get(title)
                    # An inline function emitted by several objects: the
                    # largest of its frames stands for all.
                    if known is None or known.frame < size:
                        functions[title] = Function(title, symbol, size, where)
                    continue
                edge = EDGE.match(line)
                if edge:
                    edges.append(edge.groups())
    return functions, edges


INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
FUNCTION_START = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")
REGISTER_LIST = re.compile(r"\{([^}]*)\}")
IMMEDIATE = re.compile(r"#(\d+)")
TARGET = re.compile(r"<([^>+]+)(\+0x[0-9a-f]+)?>")


def count_registers(text):
    listed = REGISTER_LIST.search(text)
    count = 0
    for part in listed.group(1).split(",") if listed else []:
        part = part.strip()
        bounds = re.match(r"r(\d+)-r(\d+)$", part)
        count += int(bounds.group(2)) - int(bounds.group(1)) + 1 if bounds else 1
    return count


def read_disassembly(text):
    """For every function of the image: bytes it pushes or reserves, the
    functions it calls or jumps to, and whether it calls through a register."""
    measured = {}
    current = None
    name = None
    for line in text.splitlines():
        start = FUNCTION_START.match(line)
        if start:
            name = start.group(2)
            current = {"frame": 0, "calls": [], "indirect": False}
            measured[name] = current
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction or current is None:
            continue
        mnemonic, operands = instruction.group(2), instruction.group(3).split(";")[0]
        base = mnemonic.split(".")[0]
        if base == "push" or (base == "stmdb" and operands.startswith("sp!")):
            current["frame"] += 4 * count_registers(operands)
        elif base == "sub" and re.match(r"sp,\s*(sp,\s*)?#", operands):
            current["frame"] += int(IMMEDIATE.search(operands).group(1))
        elif base.startswith("str") and re.search(r"\[sp, #-\d+\]!", operands):
            current["frame"] += int(re.search(r"\[sp, #-(\d+)\]!", operands).group(1))
        elif base in ("bl", "blx", "b", "bx") or re.match(r"b(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)$", base):
            target = TARGET.search(operands)
            if target:
                # A branch inside the function is not a call.
                if not target.group(2) and target.group(1) != name:
                    current["calls"].append(target.group(1))
            elif base in ("blx", "bx") and operands.strip() != "lr":
                current["indirect"] = True
    return measured


def read_relocations(text):
    """(section, offset, type, symbol) of every relocation of an object."""
    section = None
    found = []
    for line in text.splitlines():
        header = re.match(r"^RELOCATION RECORDS FOR \[([^\]]+)\]:", line)
        if header:
            section = header.group(1)
            continue
        fields = line.split()
        if section and len(fields) == 3 and re.match(r"^[0-9a-f]+$", fields[0]):
            found.append((section, int(fields[0], 16), fields[1], re.sub(r"[+-]0x[0-9a-f]+$", "", fields[2])))
    return found


MAP_SECTION = re.compile(r"^ (\.\S+)(?:\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*))?$")
MAP_PLACE = re.compile(r"^\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*)$")


def read_kept_sections(path):
    """(section, object file name) of every input section the linker placed
    in the image, from its map. Objects in archives are named by member."""
    kept = set()
    try:
        with open(path, encoding="utf-8") as file:
            lines = file.read().splitlines()
    except OSError as error:
        raise Failure(f"{path}: {error}") from error
    try:
        start = lines.index("Linker script and memory map")
    except ValueError as error:
        raise Failure(f"{path}: not a linker map") from error
    pending = None
    for line in lines[start:]:
        section = MAP_SECTION.match(line)
        if section:
            pending = section.group(1)
            if section.group(2) is None:
                continue
            place = section.group(2)
        else:
            place_match = MAP_PLACE.match(line)
            if not place_match or pending is None:
                pending = None
                continue
            place = place_match.group(1)
        member = re.search(r"\(([^()]+)\)$", place)
        kept.add((pending, member.group(1) if member else os.path.basename(place)))
        pending = None
    return kept


def read_table(path):
    """caller -> set of targets, by plain name."""
    table = collections.defaultdict(set)
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                raise Failure(f"{path}:{number}: expected 'caller: target ...'")
            caller, targets = line.split(":", 1)
            table[caller.strip()].update(targets.split())
    return table


def read_masked(path):
    """[(caller, callee, handler)] by plain name, from 'caller: callee ... / handler'."""
    masked = []
    if path is None or not os.path.exists(path):
        return masked
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line or "/" not in line:
                raise Failure(f"{path}:{number}: expected 'caller: callee ... / handler'")
            caller, rest = line.split(":", 1)
            callees, handler = rest.split("/", 1)
            for callee in callees.split():
                masked.append((caller.strip(), callee, handler.strip()))
    return masked


def entry_depth(functions, root, target):
    """The most stack in use when `target` is entered from `root`, its own
    frame included (callers' frames along the deepest way there)."""
    memo = {}

    def walk(key, active):
        if key == target:
            return functions[key].frame
        if key in memo:
            return memo[key]
        best = None
        active.add(key)
        for callee in functions[key].calls:
            if callee in active:
                continue
            depth = walk(callee, active)
            if depth is not None and (best is None or depth > best):
                best = depth
        active.discard(key)
        memo[key] = None if best is None else functions[key].frame + best
        return memo[key]

    return walk(root, set())


class Image:
    def __init__(self, elf, object_dir, map_file, tools):
        self.tools = tools
        kept = read_kept_sections(map_file)
        linked_objects = {obj for _, obj in kept}
        ci_files = sorted(
            os.path.join(root, name)
            for root, _, names in os.walk(object_dir) for name in names if name.endswith(".ci"))
        if not ci_files:
            raise Failure(f"{object_dir}: no .ci files (built without -fcallgraph-info=su?)")
        objects = {}
        for ci in ci_files:
            obj = next((ci[:-3] + ext for ext in (".obj", ".o") if os.path.exists(ci[:-3] + ext)), None)
            if obj is None:
                raise Failure(f"{ci}: no object beside it")
            # Objects of the build that the image does not hold (the
            # compiler probes of the build system, say) are left out.
            if os.path.basename(obj) in linked_objects:
                objects[ci] = obj
        ci_files = sorted(objects)
        self.functions, edges = read_call_graphs(ci_files)
        self.by_symbol = collections.defaultdict(list)
        for function in self.functions.values():
            self.by_symbol[function.symbol].append(function)

        self.linked = set(
            fields[2] for fields in (line.split() for line in run([tools + "nm", elf]).splitlines())
            if len(fields) == 3 and fields[1] in "tTwW")
        self.measured = read_disassembly(run([tools + "objdump", "-d", "--no-show-raw-insn", elf]))

        # A function written in assembler (a naked one) shows the compiler
        # no calls: its branches in the image stand for them.
        called = {source for source, _ in edges}
        for function in list(self.functions.values()):
            if function.key not in called and function.symbol in self.measured:
                edges += [(function.key, callee) for callee in self.measured[function.symbol]["calls"]]
                if self.measured[function.symbol]["indirect"]:
                    edges.append((function.key, INDIRECT))

        for source, target in edges:
            caller = self.functions.get(source)
            if caller is None:
                continue
            if target == INDIRECT:
                caller.calls.append(INDIRECT)
            else:
                caller.calls.append(self.resolve(target))

        self.address_taken = set()
        self.vectors = []
        for ci, obj in sorted(objects.items()):
            for section, offset, kind, symbol in read_relocations(run([tools + "objdump", "-r", obj])):
                if (section, os.path.basename(obj)) not in kept:
                    continue  # dropped by the linker, or never pulled in
                if symbol == section:
                    continue  # a switch's table of places in the function itself
                if symbol.startswith(".text."):
                    symbol = symbol[len(".text."):]
                if symbol not in self.linked:
                    continue  # data, not a function
                if section == ".isr_vector":
                    self.vectors.append((offset, symbol))
                elif kind not in CALL_RELOCATIONS and not IGNORED_SECTIONS.match(section):
                    self.address_taken.add(symbol)
        # Entry 0 is the stack's top, entry 1 the reset entry.
        self.vectors.sort()
        self.reset = next((symbol for offset, symbol in self.vectors if offset == 4), None)
        if self.reset is None:
            raise Failure("no object holds a vector table (.isr_vector) with a reset entry")
        self.handlers = sorted({symbol for offset, symbol in self.vectors if offset > 4})
        self.vectors = [symbol for _, symbol in self.vectors]

        self.demangle()

    def resolve(self, symbol):
        """The graph key of a called symbol: a compiled function, or a
        library routine measured from the image."""
        if symbol in self.functions:
            return symbol
        local = self.by_symbol.get(symbol)
        if local:
            return max(local, key=lambda f: f.frame).key
        if symbol not in self.measured:
            # Fails only if a path from a root reaches it: the callers of
            # functions the linker dropped are dropped as well.
            function = Function(symbol, symbol, 0, None)
            self.functions[symbol] = function
            return symbol
        facts = self.measured[symbol]
        function = Function(symbol, symbol, facts["frame"], "library")
        self.functions[symbol] = function
        self.by_symbol[symbol].append(function)
        function.calls = [self.resolve(callee) for callee in facts["calls"]]
        if facts["indirect"]:
            function.calls.append(INDIRECT)
        return symbol

    def demangle(self):
        symbols = sorted(set(f.symbol for f in self.functions.values()) | self.address_taken
                         | set(self.vectors) | self.linked)
        result = subprocess.run([self.tools + "c++filt"], input="\n".join(symbols) + "\n",
                                capture_output=True, text=True, check=True).stdout.splitlines()
        self.plain = {symbol: plain_name(text) for symbol, text in zip(symbols, result)}
        self.pretty = dict(zip(symbols, result))
        for function in self.functions.values():
            function.name = self.plain[function.symbol]

    def check_table(self, table):
        """The table's entries against the image; a list of complaints."""
        problems = []
        linked = {self.plain[s] for s in self.linked}
        taken = {self.plain[s] for s in self.address_taken} & linked
        vectors = {self.plain[s] for s in self.vectors}
        indirect_callers = {f.name for f in self.functions.values()
                            if INDIRECT in f.calls and (f.symbol in self.linked or f.where == "library")}
        for caller in sorted(indirect_callers - set(table)):
            problems.append(f"{caller} calls through a pointer, and the table does not say what it reaches")
        for caller in sorted(set(table) - indirect_callers - {UNREACHED}):
            problems.append(f"table: {caller} is not a linked function that calls through a pointer")
        targets = set().union(*table.values()) if table else set()
        for target in sorted(targets - taken):
            problems.append(f"table: {target} is not a linked function whose address is taken")
        for function in sorted(taken - targets - vectors):
            problems.append(f"{function} has its address taken, and no entry of the table reaches it")
        return problems

    def apply_table(self, table):
        by_name = collections.defaultdict(list)
        for function in self.functions.values():
            by_name[function.name].append(function)
        for function in list(self.functions.values()):
            if INDIRECT in function.calls:
                function.calls = [c for c in function.calls if c != INDIRECT]
                for target in sorted(table.get(function.name, ())):
                    candidates = by_name.get(target)
                    if candidates:
                        function.calls.append(max(candidates, key=lambda f: f.frame).key)


def deepest(functions, root):
    """(bytes, path) of the deepest path from root, and the cycles met."""
    memo = {}
    cycles = []
    active = []

    def walk(key):
        if key in memo:
            return memo[key]
        if key in active:
            cycles.append(active[active.index(key):] + [key])
            return 0, []
        function = functions[key]
        if function.where is None:
            raise Failure(f"{function.symbol}: called, but neither compiled with the image nor in it")
        active.append(key)
        best = (0, [])
        for callee in function.calls:
            depth = walk(callee)
            if depth[0] > best[0]:
                best = depth
        active.pop()
        memo[key] = (function.frame + best[0], [key] + best[1])
        return memo[key]

    sys.setrecursionlimit(max(10000, 4 * len(functions)))
    return walk(root), cycles


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("elf")
    parser.add_argument("object_dir")
    parser.add_argument("--limit", type=int, default=1536)
    parser.add_argument("--map", help="the linker's map (default: ELF with .map for .elf)")
    parser.add_argument("--calls", default=os.path.join(os.path.dirname(__file__), "indirect_calls.txt"))
    parser.add_argument("--masked", default=os.path.join(os.path.dirname(__file__), "masked_calls.txt"))
    parser.add_argument("--tools", default="arm-none-eabi-")
    args = parser.parse_args(argv)

    try:
        image = Image(args.elf, args.object_dir, args.map or re.sub(r"\.elf$", "", args.elf) + ".map",
                      args.tools)
        table = read_table(args.calls)
        problems = image.check_table(table)
        if problems:
            sys.stdout.flush()
            for problem in problems:
                print(f"stack: {problem}", file=sys.stderr)
            print(f"stack: {args.calls} does not match the image", file=sys.stderr)
            return 1
        image.apply_table(table)

        roots = {image.resolve(image.reset)}
        handlers = sorted({image.resolve(v) for v in image.handlers} - roots)
        root = next(iter(roots))
        by_name = {}
        for function in image.functions.values():
            if function.name not in by_name or function.frame > image.functions[by_name[function.name]].frame:
                by_name[function.name] = function.key
        # The masked calls come out of the thread's graph, and are walked
        # on their own below.
        masked = []
        for caller, callee, handler in read_masked(args.masked):
            keys = [by_name.get(name) for name in (caller, callee, handler)]
            if None in keys or keys[1] not in image.functions[keys[0]].calls:
                raise Failure(f"{args.masked}: {caller} does not call {callee}, or {handler} is not linked")
            if keys[2] not in handlers:
                raise Failure(f"{args.masked}: {handler} is not an interrupt handler of the image")
            masked.append(tuple(keys))
        masked_entry = {}
        for caller, callee, handler in masked:
            depth = entry_depth(image.functions, root, caller)
            if depth is None:
                raise Failure(f"{args.masked}: {image.functions[caller].name} is not reached from reset")
            masked_entry[(caller, callee, handler)] = depth
        for caller, callee, _ in masked:
            image.functions[caller].calls = [c for c in image.functions[caller].calls if c != callee]

        results = {}
        all_cycles = []
        for key in sorted(roots) + handlers:
            results[key], cycles = deepest(image.functions, key)
            all_cycles += cycles
        masked_results = []
        for (caller, callee, handler), depth in masked_entry.items():
            (below, path), cycles = deepest(image.functions, callee)
            all_cycles += cycles
            masked_results.append((depth + below, [caller] + path, handler))
    except Failure as failure:
        print(f"stack: {failure}", file=sys.stderr)
        return 1

    def show(title, depth):
        print(f"{title}: {depth[0]} bytes")
        for key in depth[1]:
            function = image.functions[key]
            print(f"  {function.frame:5d}  {image.pretty.get(function.symbol, function.symbol)}  ({function.where})")

    def deepest_handler(excluded=None):
        keys = [k for k in handlers if k != excluded]
        return results[max(keys, key=lambda k: results[k][0])] if keys else (0, [])

    thread = results[root]
    handler = deepest_handler()
    show("deepest path from reset", thread)
    show("deepest interrupt handler", handler)
    for key in handlers:
        print(f"  handler {image.plain[image.functions[key].symbol]}: {results[key][0]} bytes")
    total = thread[0] + EXCEPTION_FRAME + handler[0]
    print(f"worst case: {thread[0]} + {EXCEPTION_FRAME} (exception frame) + {handler[0]} = {total} bytes"
          f" of {args.limit}")
    for depth, path, masked_handler in sorted(masked_results, key=lambda r: -r[0]):
        other = deepest_handler(masked_handler)
        masked_total = depth + EXCEPTION_FRAME + other[0]
        print(f"with {image.functions[masked_handler].name} masked, {image.functions[path[0]].name} -> "
              f"{image.functions[path[1]].name}: {depth} + {EXCEPTION_FRAME} + {other[0]} = {masked_total} bytes")
        if masked_total > total:
            total = masked_total
            show(f"deepest path with {image.functions[masked_handler].name} masked (from "
                 f"{image.functions[path[0]].name}, {depth} bytes)", (depth, path))

    sys.stdout.flush()
    if all_cycles:
        seen = set()
        for cycle in all_cycles:
            text = " -> ".join(image.plain[image.functions[k].symbol] for k in cycle)
            if text not in seen:
                seen.add(text)
                print(f"stack: recursion, not bounded: {text}", file=sys.stderr)
        return 1
    if total > args.limit:
        print(f"stack: {total} bytes is more than the {args.limit}-byte stack", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Writes src/idle_code.ld: the program's functions that a start and an idle minute run, first.

The kernel maps a file's pages in blocks of 64 KiB around each page a process touches, so a
function run at start keeps its neighbours resident as well. Listing the code that runs until the
program is idle in one output section of its own keeps the rest of the code out of memory until a
dialog, a change or a mail needs it. A function missing from the list (new or renamed code) only
lands among the others, so a stale list costs memory, never correctness: run this again after
larger changes, then bench/run.sh.

Run from the top of the tree; needs valgrind and Xvfb:
  xvfb-run -a -s "-screen 0 1024x768x24" python3 bench/order_idle_code.py
It builds adrio-bench in build-order/ without the order (callgrind does not see the code in a
section of its own), runs it as in the bench's rows "everything configured", against the bench's
checker stand-in, under callgrind until it is idle, and takes the section of each function that
ran from the link map of that build.
"""

import argparse
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

HEADER = """\
/* The functions that run from the start of the program until it is idle, in one output section
   before the rest of the code, so that the pages of code it does not need stay out of memory.
   Written by bench/order_idle_code.py; a function missing from here only costs memory. */
"""


def executed_functions(dump, program_name):
    """Mangled names of the functions of the program file that the callgrind dump saw run."""
    names = {}
    executed = set()
    in_program = False
    pattern = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
    objects = {}
    with open(dump) as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if not m:
                continue
            kind, number, name = m.groups()
            table = objects if kind.endswith("ob") else names
            if name:
                table[number] = name
            if kind == "ob":
                in_program = os.path.basename(objects[number]) == program_name
            elif kind == "fn" and in_program:
                executed.add(names[number])
    return executed


def input_sections(map_file):
    """(address, size, name) of every code input section the link map places."""
    sections = []
    pending = None
    with open(map_file) as f:
        for line in f:
            m = re.match(r"^ (\.text\S*)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
            if m:
                sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1)))
            else:
                m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
                if m and pending:
                    sections.append((int(m.group(1), 16), int(m.group(2), 16), pending))
            pending = None
    return sorted(s for s in sections if s[1] > 0)


def hot_sections(program, map_file, executed):
    sections = input_sections(map_file)
    starts = [s[0] for s in sections]
    hot = set()
    symbols = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) != 3 or parts[1] not in "tTwW" or parts[2] not in executed:
            continue
        address = int(parts[0], 16)
        i = bisect.bisect_right(starts, address) - 1
        # Only sections of one function each: a plain ".text" holds a whole file's code.
        if i >= 0 and sections[i][0] <= address < sections[i][0] + sections[i][1] and sections[i][2] != ".text":
            hot.add(sections[i][2])
    return sorted(hot)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-order", help="build folder of the program without the order")
    parser.add_argument("--idle-seconds", type=int, default=20)
    parser.add_argument("--output", default=os.path.join("src", "idle_code.ld"))
    args = parser.parse_args()
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    subprocess.run(["cmake", "-S", ".", "-B", args.build_dir, "-G", "Ninja", "-DADRIO_BUILD_BENCH=ON",
                    "-DADRIO_BUILD_TESTS=OFF", "-DADRIO_SANITIZE=OFF", "-DADRIO_IDLE_CODE_FIRST=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", args.build_dir, f"-j{os.cpu_count()}", "--target", "adrio-bench"], check=True)
    bench_dir = os.path.join(args.build_dir, "bench")
    built = os.path.join(bench_dir, "adrio-bench")
    map_file = built + ".map"
    measure = bench.Bench(argparse.Namespace(bench_dir=bench_dir))
    folder = tempfile.mkdtemp(prefix="adrio-order-", dir=measure.work)
    try:
        program = os.path.join(folder, "adrio-bench")
        shutil.copy2(built, program)
        subprocess.run([program, "--write-settings", "--interval", str(bench.INTERVAL_MS), *bench.CONFIGURED],
                       check=True, env=measure.env)
        dump = os.path.join(folder, "callgrind.out")
        run = subprocess.Popen(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={dump}",
                                program, "--port", str(measure.checker.port)],
                               env=measure.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        output = os.path.join(folder, "ip.txt")
        deadline = time.monotonic() + 300
        while not os.path.exists(output):
            if run.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the program did not write its first address under callgrind")
            time.sleep(0.2)
        time.sleep(args.idle_seconds)
        subprocess.run(["callgrind_control", "--dump=idle", str(run.pid)], check=True, stdout=subprocess.DEVNULL)
        idle_dump = dump + ".1"
        deadline = time.monotonic() + 60
        while not os.path.exists(idle_dump) and time.monotonic() < deadline:
            time.sleep(0.2)
        run.terminate()
        run.wait(60)
        executed = executed_functions(idle_dump, "adrio-bench")
        sections = hot_sections(built, map_file, executed)
    finally:
        shutil.rmtree(measure.work, ignore_errors=True)
    with open(args.output, "w") as f:
        f.write(HEADER)
        f.write("SECTIONS\n{\n  .text.idle :\n  {\n")
        for name in sections:
            f.write(f"    *({name})\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"{len(executed)} functions ran, in {len(sections)} sections: {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

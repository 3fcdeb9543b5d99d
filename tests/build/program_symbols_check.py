#!/usr/bin/env python3
"""Holds the shipped programs to holding no code of the tests or benchmarks.

    program_symbols_check.py NM FILE...

Reads the symbols every FILE defines (nm -C --defined-only, local ones too)
and tells, one line each, those whose name is of the tests' or benchmarks'
own code:
  - a word of the name (its letters and digits between underscores, colons
    and the other marks) that names test or benchmark code: Test, Tests,
    Testing, testing (the test support's namespace), gtest, Bench, Benchmark,
    benchmark, Floor (the benchmarks' floor kernels), Profile, Profiled,
    Profiling, Mock, Fake, Stub, Seam, Oracle, and Plain (the plain version a
    fast path is held to), or a word that starts TestX or BenchX (gtest's
    TestBody, a BenchmarkRun);
  - a routine whose own name starts Step_ (a wrapper that notes a step);
  - a routine through which a test would set how the program does a thing
    that the program decides for itself: Set_Thread_Starter (how the
    capture starts its workers), Set_File_Way (how it makes its frame
    files), Set_Added_Latency_Ns (a latency the sound device is said to
    add); a test reaches those ways through a seam of its own instead;
  - a symbol of ld's --wrap (__wrap_..., __real_...).
Exits 1 when one is found, 0 when none is.
"""
import re
import subprocess
import sys

WORDS = {
    "Test", "Tests", "Testing", "testing", "gtest",
    "Bench", "Benchmark", "benchmark",
    "Floor", "Profile", "Profiled", "Profiling",
    "Mock", "Fake", "Stub", "Seam", "Oracle", "Plain",
}
HOOKS = {"Set_Thread_Starter", "Set_File_Way", "Set_Added_Latency_Ns"}
WORD_START = re.compile(r"^(Test|Bench)[A-Z]")
WORD = re.compile(r"[A-Za-z0-9]+")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def Why(name):
    """The reason a demangled name is of test code, or None."""
    if name.startswith(("__wrap_", "__real_")):
        return "a symbol of ld's --wrap"
    for identifier in IDENTIFIER.findall(name):
        if identifier.startswith("Step_"):
            return "a step wrapper's name (Step_)"
        if identifier in HOOKS:
            return "a test's hook (" + identifier + ")"
    for word in WORD.findall(name):
        if word in WORDS or WORD_START.match(word):
            return "the word " + word
    return None


def main():
    if len(sys.argv) < 3:
        print("usage: program_symbols_check.py NM FILE...", file=sys.stderr)
        return 2
    nm = sys.argv[1]
    found = 0
    checked = 0
    for path in sys.argv[2:]:
        out = subprocess.run([nm, "-C", "--defined-only", path], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            # "ADDRESS TYPE NAME", or "TYPE NAME" for an absolute symbol without one.
            parts = line.split(" ", 2)
            if len(parts) < 3:
                continue
            name = parts[2]
            checked += 1
            why = Why(name)
            if why:
                print(f"{path}: {name} ({why})")
                found += 1
    if found:
        print(f"{found} names of test or benchmark code")
        return 1
    print(f"{checked} symbols, none of test or benchmark code")
    return 0


if __name__ == "__main__":
    sys.exit(main())

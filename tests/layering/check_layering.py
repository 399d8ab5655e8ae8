#!/usr/bin/env python3
"""Checks that the system's code reaches the window system and the input devices only through the
framework's and the platform's public headers: no toolkit, X11 or backend header may be included
from the system's folders, directly or through any header they include.

usage: check_layering.py SRC_DIR    (exit status 1 and one line per fault when a rule is broken)
"""
import os
import re
import sys

SYSTEM_FOLDERS = ("app", "ui", "engine", "recorder", "storage", "sequence", "dialogs", "res")

# Backend-facing parts of our own layers: every folder below the layers' public headers, whichever
# backends the build has.
FORBIDDEN_FILES = ("framework/backend.h",)


def backend_facing(name):
    layer, _, rest = name.partition("/")
    return layer in ("framework", "platform") and "/" in rest

# Everything else in angle brackets must be the C++ standard library.
STANDARD_HEADERS = frozenset("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream print
queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
spanstream sstream stack stacktrace stdexcept stop_token streambuf string string_view syncstream
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def check(src):
    """Returns one message per forbidden include reached from the system's folders."""
    faults = []
    visited = set()

    def visit(rel, chain):
        if rel in visited:
            return
        visited.add(rel)
        for bracket, name in includes(os.path.join(src, rel)):
            where = " -> ".join(chain + [rel])
            if bracket == "<":
                if name not in STANDARD_HEADERS:
                    faults.append(f"{where}: includes <{name}>, which is not the C++ standard library")
                continue
            if name in FORBIDDEN_FILES or backend_facing(name):
                faults.append(f'{where}: includes "{name}", a backend header')
            elif os.path.isfile(os.path.join(src, name)):
                visit(name, chain + [rel])
            else:
                faults.append(f'{where}: includes "{name}", which is not in the source tree')

    for folder in SYSTEM_FOLDERS:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for file in sorted(files):
                if file.endswith((".h", ".hpp", ".cpp", ".cc")):
                    visit(os.path.relpath(os.path.join(root, file), src), [])
    return faults


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

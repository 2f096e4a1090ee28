#!/usr/bin/env python3
"""Checks that a Linux VST3 module loads on every current desktop distribution, not only on the
Debian it was built on: it may need only libraries that all of them install by default, under
sonames that all of them use, and no symbol version newer than the oldest of them has (Ubuntu
22.04: glibc 2.35, the C++ runtime of GCC 12). A module that fails this does not load there, and
the DAW simply does not list it. It must also keep the libraries it builds in to itself: a DAW
that has loaded the system's copy of one would otherwise mix the two.

Usage: check-libraries.py MODULE.so...   Prints one line per fault; exits 1 if there is any.
"""
import re
import subprocess
import sys

# The C runtime (glibc's parts, whatever version split them), the C++ runtime, and the libraries
# every desktop has because its fonts and images need them.
ALLOWED_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1", "ld-linux-x86-64.so.2",
    "libstdc++.so.6", "libgcc_s.so.1",
    "libz.so.1", "libpng16.so.16", "libfreetype.so.6", "libfontconfig.so.1", "libexpat.so.1",
}

# The newest symbol version of each runtime that Ubuntu 22.04, the oldest distribution LUMO
# loads on, provides.
NEWEST_VERSIONS = {"GLIBC": (2, 35), "GLIBCXX": (3, 4, 30), "CXXABI": (1, 3, 13)}

# What a VST3 module exports for its host, and LUMO's own entry points for its tools; C++ names
# (the runtime's template instances) are the compiler's business.
EXPORTED = re.compile(r"(GetPluginFactory|ModuleEntry|ModuleExit|lumo_\w+|_Z\w+)")


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], check=True, capture_output=True, text=True).stdout


def faults(module):
    found = []
    for library in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf("--dynamic", module)):
        if library not in ALLOWED_LIBRARIES:
            found.append(f"needs {library}, which not every distribution installs under that name")

    library = None
    for line in readelf("--version-info", module).splitlines():
        file_match = re.search(r"File: (\S+)", line)
        if file_match:
            library = file_match.group(1)
            continue
        name_match = re.search(r"Name: ([A-Z]+)_([0-9.]+)\b", line)
        if name_match and library and name_match.group(1) in NEWEST_VERSIONS:
            runtime, version = name_match.group(1), tuple(int(n) for n in name_match.group(2).split("."))
            newest = NEWEST_VERSIONS[runtime]
            if version > newest:
                found.append(f"needs {runtime}_{name_match.group(2)} of {library}, newer than "
                             f"{runtime}_{'.'.join(map(str, newest))}")

    for line in readelf("--dyn-syms", module).splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or fields[6] == "UND" or fields[4] not in ("GLOBAL", "WEAK"):
            continue
        name = fields[7].split("@")[0]
        if not EXPORTED.fullmatch(name):
            found.append(f"exports {name}, which a library it holds should have kept to itself")
    return found


def main(modules):
    if not modules:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failed = False
    for module in modules:
        for fault in faults(module):
            print(f"{module}: {fault}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

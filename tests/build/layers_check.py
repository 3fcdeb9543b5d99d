#!/usr/bin/env python3
"""Holds every library of the program to the order of the layers.

The manifest (written by tests/build/CMakeLists.txt) names each library
with its archive, the libraries it may take symbols from (those below it),
the folders whose headers it may include and its source files:

    library NAME ARCHIVE
    uses NAME LIB;LIB;...
    sees NAME FOLDER;FOLDER;...      (* for every folder)
    sources NAME FILE;FILE;...

Two rules, each failing with one line per breach:
  - symbols: a symbol that a library takes (undefined in it, defined nowhere
    in it) and that another listed library defines must be defined by one of
    the libraries it uses;
  - includes: every quoted include of a library's sources and of the headers
    in their folders names a header of a folder it sees, or one of the show's
    state headers; never a path with "..", nor a header of the tree without
    its folder. A state header includes only other state headers and the
    emulated PC's, and declares no routine outside its records (a record's
    own constructor or accessor is part of it).
"""
import os
import re
import subprocess
import sys

DEFINED = set("ABCDGRSTVWiu")  # global definitions; lower case t, d, b, r are local
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_manifest(path):
    libs = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 3:
                continue
            kind, name, value = parts
            lib = libs.setdefault(name, {"archive": None, "uses": set(), "sees": set(), "sources": []})
            if kind == "library":
                lib["archive"] = value
            elif kind == "uses":
                lib["uses"] = set(v for v in value.split(";") if v)
            elif kind == "sees":
                lib["sees"] = set(v for v in value.split(";") if v)
            elif kind == "sources":
                lib["sources"] = [v for v in value.split(";") if v]
    return libs


def symbols(nm, archive):
    """The archive's global definitions and the symbols it takes."""
    out = subprocess.run([nm, "-P", archive], check=True, capture_output=True, text=True).stdout
    defined, taken = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind in ("U", "w", "v"):
            taken.add(name)
        elif kind in DEFINED:
            defined.add(name)
    return defined, taken - defined


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
        return out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return list(names)


def check_symbols(nm, libs):
    tables = {name: symbols(nm, lib["archive"]) for name, lib in libs.items() if lib["archive"]}
    definers = {}
    for name, (defined, _) in tables.items():
        for s in defined:
            definers.setdefault(s, set()).add(name)
    breaches = []
    for name, (_, taken) in sorted(tables.items()):
        allowed = libs[name]["uses"] | {name}
        for s in sorted(taken):
            by = definers.get(s)
            if by and not (by & allowed):
                breaches.append((name, s, sorted(by)))
    readable = demangle([s for _, s, _ in breaches])
    return [
        f"{name} takes {text} from {', '.join(by)}, which it does not use "
        f"(it uses {', '.join(sorted(libs[name]['uses'])) or 'nothing'})"
        for (name, _, by), text in zip(breaches, readable)
    ]


COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
PREPROCESSOR = re.compile(r"^\s*#[^\n]*", re.M)


def routines_declared(text):
    """The statements at namespace scope of a header that declare or define
    a routine: a parameter list closing the statement, not an alias."""
    text = PREPROCESSOR.sub("", COMMENT.sub("", text))
    found, depth, statement, namespaces = [], 0, "", []
    for c in text:
        if c == "{":
            head = statement.strip()
            is_namespace = head.startswith("namespace") or head.startswith('extern "C"')
            namespaces.append(is_namespace)
            if depth == sum(namespaces[:-1]) and not is_namespace and re.search(r"\)\s*(const)?\s*(noexcept)?$", head):
                found.append(" ".join(head.split()))
            depth += 1
            statement = ""
        elif c == "}":
            depth -= 1
            namespaces.pop()
            statement = ""
        elif c == ";":
            head = statement.strip()
            at_namespace_scope = depth == sum(namespaces)
            if at_namespace_scope and head and not head.startswith("using") and "=" not in head and re.search(r"\)\s*(const)?\s*(noexcept)?$", head):
                found.append(" ".join(head.split()))
            statement = ""
        else:
            statement += c
    return found


def check_includes(source_dir, libs, state_headers):
    breaches = []
    for name, lib in sorted(libs.items()):
        sees = lib["sees"]
        if not sees or "*" in sees:
            continue
        files = set(lib["sources"])
        for source in lib["sources"]:
            folder = os.path.dirname(source)
            for entry in sorted(os.listdir(folder)):
                if entry.endswith(".h"):
                    files.add(os.path.join(folder, entry))
        for path in sorted(files):
            relative = os.path.relpath(path, source_dir)
            with open(path, errors="replace") as f:
                text = f.read()
            is_state = relative in state_headers
            if is_state:
                for routine in routines_declared(text):
                    breaches.append(f"{relative}, a state header, declares a routine: {routine}")
            for header in INCLUDE.findall(text):
                folder = header.split("/")[0] if "/" in header else None
                if ".." in header.split("/") or os.path.isabs(header):
                    breaches.append(f"{relative} ({name}) includes \"{header}\", a path outside its folders")
                elif is_state and header not in state_headers and folder != "pc":
                    breaches.append(f"{relative}, a state header, includes \"{header}\", which is not one")
                elif folder is None:
                    # A header of the build's own (build_info.h) or a
                    # neighbour: anything else would not be found.
                    if os.path.exists(os.path.join(source_dir, header)):
                        breaches.append(f"{relative} ({name}) includes \"{header}\" without its folder")
                elif folder not in sees and header not in state_headers:
                    breaches.append(f"{relative} ({name}) includes \"{header}\": {name} sees only "
                                    f"{', '.join(sorted(sees))} and the state headers")
    return breaches


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: layers_check.py MANIFEST NM SOURCE_DIR STATE_HEADERS")
    manifest, nm, source_dir, state = sys.argv[1:]
    libs = read_manifest(manifest)
    if not libs:
        sys.exit(f"{manifest} names no library")
    for name, lib in libs.items():
        if lib["archive"] and not os.path.exists(lib["archive"]):
            sys.exit(f"{name}: {lib['archive']} is not built")
    breaches = check_symbols(nm, libs) + check_includes(source_dir, libs, set(state.split(";")))
    for line in breaches:
        print(line)
    if breaches:
        sys.exit(f"{len(breaches)} against the order of the layers")
    print(f"{len(libs)} libraries keep the order of the layers")


if __name__ == "__main__":
    main()

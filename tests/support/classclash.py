#!/usr/bin/python3
"""Finds classes that two shared libraries of the build export under one name with two bodies.

Every shared library is built with hidden visibility, so a class's vtable and type information
leave a library only when the class is exported. When two libraries export a class of the same
name, a process that loads both binds every use of the vtable and the type information to the
first library it loaded: objects of the other library then dispatch through a foreign vtable.
That is harmless only when it is one class seen from two libraries (an inline class, or one
library using another's class): the vtables are then of one size and only one library defines the
class's out-of-line members. Anything else is reported, and the program exits 1.

usage: classclash.py DIR...   (every *.so below the folders is read with nm, once per file name)
"""
import collections
import os
import re
import subprocess
import sys


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", "-S", path], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4:
            yield parts[3], parts[2], int(parts[1], 16)


def member_owner(name):
    """The class part of a member function's nested name (_ZN 10CParameter 7Release Ev: 10CParameter)."""
    if not name.startswith("_ZN"):
        return None
    i = 3
    while i < len(name) and name[i] in "KVr":
        i += 1
    parts = []
    while i < len(name):
        m = re.match(r"\d+", name[i:])
        if m:
            n = int(m.group(0))
            i += len(m.group(0))
            parts.append(name[i:i + n])
            i += n
        elif re.match(r"C[123]|D[012]", name[i:]):
            parts.append(name[i:i + 2])
            break
        else:
            break
    if len(parts) < 2:
        return None
    return "".join(f"{len(p)}{p}" for p in parts[:-1])


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def main(folders):
    # A component is known by its file name: a second file of one name is a copy, not a library.
    found = {}
    for folder in folders:
        for root, _, files in sorted(os.walk(folder)):
            for f in sorted(files):
                if f.endswith(".so"):
                    found.setdefault(f, os.path.join(root, f))
    libraries = sorted(found.values())
    typeinfo = collections.defaultdict(set)      # mangled class -> libraries
    vtable = collections.defaultdict(dict)       # mangled class -> library -> size
    members = collections.defaultdict(set)       # mangled class prefix -> libraries with code
    for lib in libraries:
        for name, kind, size in exported(lib):
            if name.startswith("_ZTI"):
                typeinfo[name[4:]].add(lib)
            elif name.startswith("_ZTV"):
                vtable[name[4:]][lib] = size
            elif kind == "T":
                owner = member_owner(name)
                if owner:
                    members[owner].add(lib)
    clashes = []
    for cls, libs in typeinfo.items():
        if len(libs) < 2 or not re.fullmatch(r"(?:\d+[A-Za-z_]\w*)|N(?:\d+[A-Za-z_]\w*)+E", cls):
            continue   # templates, function types and the standard library's vague linkage
        plain = cls[1:-1] if cls.startswith("N") else cls
        # A library that only refers to the class (a catch, a cast) has its type information and
        # no vtable: only the vtables that exist are compared.
        sizes = {vtable[cls][lib] for lib in libs if lib in vtable[cls]}
        coded = members.get(plain, set()) & libs
        if len(sizes) > 1 or len(coded) > 1:
            clashes.append((cls, sorted(libs), sizes, sorted(coded)))
    names = demangle(["_ZTS" + c for c, *_ in clashes])
    for cls, libs, sizes, coded in clashes:
        print(f"{names.get('_ZTS' + cls, cls).replace('typeinfo name for ', '')}: exported by "
              f"{', '.join(os.path.basename(l) for l in libs)}; vtable sizes {sorted(sizes)}; "
              f"members defined in {', '.join(os.path.basename(l) for l in coded) or 'none'}")
    print(f"classclash: {len(libraries)} libraries, {len(clashes)} classes defined twice")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["."]))

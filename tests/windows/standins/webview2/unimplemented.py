#!/usr/bin/env python3
"""Writes, for each named interface of the SDK's WebView2.h, a class
Unimplemented<Name> deriving from it whose every method, the ancestors'
included and IUnknown's left out, answers E_NOTIMPL. The stand-in's objects
derive from these and override only what the program uses, so a newer SDK
with more methods still builds, and a method the program starts calling
shows up as a failure instead of a missing vtable entry."""
import re
import sys

COMMENT = re.compile(r"/\*.*?\*/", re.S)
INTERFACE = re.compile(r'MIDL_INTERFACE\("[^"]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};', re.S)
METHOD = re.compile(r"virtual\s+(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;", re.S)


def parameter_types(text):
    text = " ".join(text.split())
    if text in ("", "void"):
        return ""
    types = []
    for parameter in text.split(","):
        parameter = parameter.strip()
        # The last identifier names the parameter; what comes before is its type.
        named = re.match(r"^(.*?[\s*&])(\w+)\s*$", parameter)
        types.append((named.group(1) if named else parameter).strip())
    return ", ".join(types)


def main():
    header, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = COMMENT.sub(" ", open(header, encoding="utf-8", errors="replace").read())
    interfaces = {}
    for match in INTERFACE.finditer(text):
        methods = [(m.group(1), m.group(2), parameter_types(m.group(3))) for m in METHOD.finditer(match.group(3))]
        interfaces.setdefault(match.group(1), (match.group(2), methods))
    lines = ["// Written by unimplemented.py from WebView2.h; not edited by hand.", "#pragma once",
             "#include <WebView2.h>", ""]
    for name in names:
        if name not in interfaces:
            sys.exit(f"{header} declares no interface {name}")
        chain = []
        current = name
        while current in interfaces:
            chain.append(current)
            current = interfaces[current][0]
        lines.append(f"class Unimplemented{name} : public {name} {{")
        lines.append("public:")
        seen = set()
        for interface in reversed(chain):
            for result, method, types in interfaces[interface][1]:
                if method in seen:
                    continue
                seen.add(method)
                lines.append(f"    {result} STDMETHODCALLTYPE {method}({types}) override {{ return E_NOTIMPL; }}")
        # Interfaces end through Release, never through a destructor.
        lines.append("protected:")
        lines.append(f"    ~Unimplemented{name}() = default;")
        lines.append("};")
        lines.append("")
    with open(out, "w", encoding="utf-8") as file:
        file.write("\n".join(lines))


if __name__ == "__main__":
    main()

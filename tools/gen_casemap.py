#!/usr/bin/env python3
"""Writes base/CaseMapTables.cpp: the simple letter-case mappings of Unicode, for UTF-8 text.

Only a mapping to a single character whose UTF-8 form has the same length is kept, so a cased copy
of a UTF-8 text keeps every position (the result link reader cuts links at positions found in a
lower-cased copy). Run by hand when Python's Unicode tables move on (the build does not run it):
    python3 tools/gen_casemap.py > base/CaseMapTables.cpp && clang-format -i base/CaseMapTables.cpp
"""

import unicodedata


def utf8_length(cp):
    return len(chr(cp).encode("utf-8", "surrogatepass"))


def pairs(convert):
    out = []
    for cp in range(0x80, 0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        mapped = convert(chr(cp))
        if len(mapped) != 1 or mapped == chr(cp):
            continue
        to = ord(mapped)
        if utf8_length(to) == utf8_length(cp):
            out.append((cp, to))
    return out


def emit(name, table):
    print(f"extern const CaseMapping {name}[] = {{")
    print(",".join(f"{{0x{a:X}, 0x{b:X}}}" for a, b in table))
    print("};")
    print(f"extern const std::size_t {name}Count = {len(table)};")


print("// Made by tools/gen_casemap.py from Unicode " + unicodedata.unidata_version + "; do not edit.")
print('#include "base/CodePage.h"')
print()
print("namespace platform {")
print()
emit("kUtf8Lower", pairs(str.lower))
print()
emit("kUtf8Upper", pairs(str.upper))
print()
print("}  // namespace platform")

#!/usr/bin/env python3
"""Fails when a source file includes a folder of a higher layer, or when a CMakeLists.txt
builds something that depends on which files happen to exist (globbing, existence tests)."""
import pathlib
import re
import sys

# Lowest layer first. A file may include its own layer and those below it.
LAYERS = [
    "platform", "core", "gaugix", "settings", "records", "catalogue",
    "link/cache", "link/transport", "link/conn", "link/rss", "link/transfer", "network", "timing",
    "app", "pages", "graphs", "monitor", "reception", "sorvik",
    # The programs' entries sit above every layer: they alone assemble them.
    "program",
]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CMAKE_SWITCH = re.compile(r'file\s*\(\s*GLOB|if\s*\(\s*(NOT\s+)?(EXISTS|TARGET)\b', re.I)


def layer_of(rel):
    """The layer a path belongs to, or None for a path outside the product's folders."""
    parts = pathlib.PurePosixPath(rel).parts
    if len(parts) >= 2 and "/".join(parts[:2]) in RANK:
        return "/".join(parts[:2])
    if parts and parts[0] in RANK:
        return parts[0]
    return None


def main(top):
    top = pathlib.Path(top)
    faults = []
    for path in sorted(top.rglob("*")):
        rel = path.relative_to(top).as_posix()
        if rel.startswith(("build", ".git")) or not path.is_file():
            continue
        if path.suffix in (".h", ".cpp"):
            own = layer_of(rel)
            if own is None:
                continue  # tests, benchmarks and fuzz targets sit above every layer
            if own == "link":
                faults.append(f"{rel}: a link file belongs in one of its subfolders")
                continue
            for m in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
                target = layer_of(m.group(1))
                if target is None:
                    if "/" in m.group(1):
                        faults.append(f"{rel}: includes {m.group(1)}, which is in no layer")
                    continue
                if RANK[target] > RANK[own]:
                    faults.append(f"{rel}: {own} includes {m.group(1)} of the higher layer {target}")
        elif path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                if CMAKE_SWITCH.search(line.split("#", 1)[0]):
                    faults.append(f"{rel}:{n}: the build must name its sources and targets: {line.strip()}")
    for f in faults:
        print(f)
    print(f"{'layout: ' + str(len(faults)) + ' faults' if faults else 'layout: clean'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]))

#!/usr/bin/env python3
"""Holds src/ to its layers (src/layers.txt): every include runs down the stack.

A source file under src/<folder>/ may include its own folder's headers, the public headers
(qvutils/...) and the headers of folders in lower layers; operating-system headers only in
platform/. Every folder is placed in a layer and has a README.md whose "May use:" line names the
folders below it and a tests/ folder of the same name, and src/README.md lists the folders in
layer order. Prints one line per fault (file:line: what) and exits 1 when there is one.
Usage: check_layers.py [source root, default: the repository's]
"""
import os
import re
import sys

# Headers of the operating system and its libraries, which only the platform layer includes.
SYSTEM_HEADERS = re.compile(
    r'(unistd|fcntl|dirent|poll|netdb|syslog|ucontext|pwd|grp|signal|dlfcn|libudev|execinfo'
    r'|spawn|termios|sched|pthread|ifaddrs|link|cpuid)\.h$|^(sys|net|netinet|arpa|linux|X11|asm)/')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
MAP_LINE = re.compile(r'^- `([A-Za-z0-9_]+)/`(?: \((\d+)\))?')
PLATFORM = 'platform'


def read_layers(path):
    layers = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if line:
                layers.append(line)
    return layers


def read_may_use(path):
    """The folders named (as "name/") by a README's "May use:" paragraph; None without one."""
    try:
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
    except OSError:
        return None
    for start, line in enumerate(lines):
        if line.startswith('May use:'):
            text = [line]
            for more in lines[start + 1:]:
                if not more.strip() or more.startswith(('-', '#')):
                    break
                text.append(more)
            return set(re.findall(r'\b([A-Za-z0-9_]+)/', ' '.join(text)))
    return None


def describe(folders):
    return ' '.join(sorted(f + '/' for f in folders)) or 'none'


def check_folders(root, layer_of):
    """Every folder placed once, with its README's "May use:" line and its tests/ folder."""
    src = os.path.join(root, 'src')
    faults = []
    present = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for folder in present:
        if folder not in layer_of:
            faults.append(f'src/{folder}/: folder has no layer in src/layers.txt')
            continue
        if not os.path.isdir(os.path.join(root, 'tests', folder)):
            faults.append(f'src/{folder}/: no tests/{folder}/ beside it')
        below = {f for f, index in layer_of.items() if index < layer_of[folder]}
        may_use = read_may_use(os.path.join(src, folder, 'README.md'))
        if may_use is None:
            faults.append(f'src/{folder}/README.md: missing, or without a "May use:" line')
        elif may_use != below:
            faults.append(f'src/{folder}/README.md: "May use:" names ' + describe(may_use) +
                          '; the layers below it are ' + describe(below))
    for folder in layer_of:
        if folder not in present:
            faults.append(f'src/layers.txt: {folder} names no folder under src/')
    return faults


def check_map(root, layers, layer_of):
    """src/README.md lists the folders in layer order, with the right layer numbers."""
    faults = []
    order = [folder for folders in layers for folder in folders]
    listed = []
    try:
        with open(os.path.join(root, 'src', 'README.md'), encoding='utf-8') as f:
            listed = [(m.group(1), m.group(2)) for m in map(MAP_LINE.match, f) if m]
    except OSError:
        faults.append('src/README.md: missing')
    if [folder for folder, _ in listed] != order:
        faults.append('src/README.md: its map lists ' + ' '.join(folder for folder, _ in listed) +
                      '; the layers are ' + ' '.join(order))
    for folder, number in listed:
        if number is not None and folder in layer_of and int(number) != layer_of[folder]:
            faults.append(f'src/README.md: {folder}/ is shown in layer {number}, '
                          f'src/layers.txt has it in layer {layer_of[folder]}')
    return faults


def include_fault(own, kind, header, layer_of, public):
    """Why file of folder own may not include header (kind '<' or '"'); None when it may."""
    if kind == '<':
        if own != PLATFORM and SYSTEM_HEADERS.search(header):
            return f'system headers belong in {PLATFORM}/'
        return None
    if header.startswith('qvutils/') or header == 'QVUtils.h':
        return None if os.path.isfile(os.path.join(public, header)) else 'no such public header'
    folder = header.split('/', 1)[0] if '/' in header else None
    if folder is None or folder not in layer_of:
        return 'not a header of a family folder (write "folder/name.h")'
    if folder == own or layer_of[folder] < layer_of[own]:
        return None
    if layer_of[folder] == layer_of[own]:
        return f'{folder}/ is a peer of {own}/ in layer {layer_of[own]}'
    return f'{folder}/ (layer {layer_of[folder]}) lies above {own}/ (layer {layer_of[own]})'


def check_includes(root, layer_of):
    """Every include of every source under src/ allowed by include_fault."""
    src = os.path.join(root, 'src')
    public = os.path.join(root, 'include')
    faults = []
    for dirpath, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, name)
            shown = os.path.relpath(path, root)
            parts = os.path.relpath(path, src).split(os.sep)
            if len(parts) != 2:
                faults.append(f'{shown}: source outside a family folder')
                continue
            if parts[0] not in layer_of:
                continue  # the folder itself is reported
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    why = include_fault(parts[0], kind, header, layer_of, public)
                    if why:
                        close = '>' if kind == '<' else '"'
                        faults.append(f'{shown}:{number}: includes {kind}{header}{close}: {why}')
    return faults


def check(root):
    try:
        layers = read_layers(os.path.join(root, 'src', 'layers.txt'))
    except OSError:
        return ['src/layers.txt: missing']
    faults = []
    layer_of = {}
    for index, folders in enumerate(layers):
        for folder in folders:
            if folder in layer_of:
                faults.append(f'src/layers.txt: {folder} is placed twice')
            layer_of[folder] = index + 1  # layers are numbered from 1, the platform's
    faults += check_folders(root, layer_of)
    faults += check_map(root, layers, layer_of)
    faults += check_includes(root, layer_of)
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f'layering check: {len(faults)} fault(s)')
        return 1
    print('layering check: every include runs down the layers')
    return 0


if __name__ == '__main__':
    sys.exit(main())

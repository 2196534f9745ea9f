"""The console library's object files call downward only: no two of them need
each other, directly or around a circle.

Reads each member's defined and undefined symbols with nm; an object needs
another when it leaves undefined a symbol that the other defines. Prints the
order the objects stand in, from the bottom up, or the circle it found.

    python3 console/layers_test.py build/parts/console/libconsole.a build/parts/console/libconsole_pure.a
"""

import subprocess
import sys

STRONG = set("TDBRCG")  # code, data, read-only data, common: a definition that counts


def symbols(archives):
    defined, undefined = {}, {}
    for archive in archives:
        listing = subprocess.run(["nm", "-A", archive], check=True, capture_output=True, text=True).stdout
        for line in listing.splitlines():
            parts = line[len(archive) + 1:].split(":", 1)  # archive:member:value type name
            if len(parts) != 2:
                continue
            member, rest = parts
            fields = rest.split()
            if len(fields) == 2 and fields[0] == "U":
                undefined.setdefault(member, set()).add(fields[1])
            elif len(fields) == 3 and fields[1] in STRONG:
                defined.setdefault(member, set()).add(fields[2])
            defined.setdefault(member, set())
    return defined, undefined


def needs(defined, undefined):
    owner = {}
    for member, names in defined.items():
        for name in names:
            owner[name] = member
    graph = {member: set() for member in defined}
    for member, names in undefined.items():
        for name in names:
            other = owner.get(name)
            if other is not None and other != member:
                graph[member].add(other)
    return graph


def layer_order(graph):
    """The objects from the bottom up, or None and a circle."""
    order, state = [], {}

    def visit(member, path):
        if state.get(member) == "done":
            return None
        if state.get(member) == "open":
            return path[path.index(member):] + [member]
        state[member] = "open"
        for other in sorted(graph[member]):
            circle = visit(other, path + [member])
            if circle:
                return circle
        state[member] = "done"
        order.append(member)
        return None

    for member in sorted(graph):
        circle = visit(member, [])
        if circle:
            return None, circle
    return order, None


def main():
    graph = needs(*symbols(sys.argv[1:]))
    if len(graph) < 10:
        print(f"layers: only {len(graph)} objects found in {sys.argv[1:]}")
        return 1
    order, circle = layer_order(graph)
    if circle:
        print("layers: a circle of objects that need each other: " + " -> ".join(circle))
        return 1
    for member in order:
        print(f"{member:20} needs {', '.join(sorted(graph[member])) or 'nothing of the library'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

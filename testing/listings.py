"""The listings the programs must produce, computed independently of them."""


def gray_code_lines(elements: bytes) -> list:
    """The lines of subsets: line k lists the elements whose bit is set in
    k XOR k/2, the first element entered standing for the most significant of
    the n bits."""
    n = len(elements)
    lines = []
    for k in range(1, 2 ** n):
        gray = k ^ (k >> 1)
        members = [elements[j:j + 1] for j in range(n) if gray >> (n - 1 - j) & 1]
        lines.append(str(k).encode() + b" { " + b", ".join(members) + b" }\r\n")
    return lines

"""The listings the programs must produce, computed independently of them."""

import itertools
from typing import List, Optional


def gray_code_lines(elements: bytes, count: Optional[int] = None) -> list:
    """The first count lines of subsets (all of them when count is None): line
    k lists the elements whose bit is set in k XOR k/2, the first element
    entered standing for the most significant of the n bits."""
    n = len(elements)
    lines = []
    for k in range(1, min(2 ** n, (count or 2 ** n) + 1)):
        gray = k ^ (k >> 1)
        members = [elements[j:j + 1] for j in range(n) if gray >> (n - 1 - j) & 1]
        lines.append(str(k).encode() + b" { " + b", ".join(members) + b" }\r\n")
    return lines


def ordering_lines(elements: bytes, count: Optional[int] = None) -> List[bytes]:
    """The first count lines of permutations (all of them when count is None):
    the orderings of the distinct element bytes in lexicographic order of their
    codes, numbered from 1, as "k. " and every character followed by a space;
    without a line end, which the screen and "output.txt" put in different places."""
    orderings = itertools.islice(itertools.permutations(sorted(elements)), count)
    return [str(k).encode() + b". " + b"".join(bytes([code]) + b" " for code in ordering)
            for k, ordering in enumerate(orderings, 1)]


def ordering_file(elements: bytes, count: Optional[int] = None) -> bytes:
    """"output.txt" of permutations holding its first count lines: CR LF before every line."""
    return b"".join(b"\r\n" + line for line in ordering_lines(elements, count))

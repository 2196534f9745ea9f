"""The listings the programs must produce, computed independently of them."""

import itertools
import re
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


def subsets_screen(lines: list, pause: bytes) -> bytes:
    """The lines of subsets as its screen shows them: the pause (its line and the clear
    screen that follows, in the terminal's encoding) after every 20th line."""
    screen = b""
    for number, line in enumerate(lines, 1):
        screen += line
        if number % 20 == 0:
            screen += pause
    return screen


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


# A listed line that a screen shows whole: its number comes after a line feed, or after the
# "J" of the clear screen that follows a pause. That mark is looked behind at, not matched,
# so that one line's line end is still there to find the next line by.
_SHOWN_LINE = {"subsets": re.compile(rb"(?<=[\nJ])(\d+) \{[^\r]* \}\r\n"),
               "permutations": re.compile(rb"(?<=[\nJ])(\d+)\. [^\r]*\r\n")}


def numbers_shown(screen: bytes, listing: str) -> List[int]:
    """The numbers of the lines of listing ("subsets" or "permutations") that screen shows
    whole, in their order."""
    return [int(number) for number in _SHOWN_LINE[listing].findall(screen)]

"""Key decoding against the terminals' own descriptions.

The sequences come from the terminfo database at test time (infocmp -1), so
a terminal whose description declares a form the decoder does not know shows
up here; terminals that are not installed are skipped with a message. They
go through the library's key decoder by way of a small driver program.
"""

import shutil
import subprocess
import sys
import unittest

from console_run import program_path, run_piped

DRIVER = None    # decode_keys_driver: hexadecimal sequences in, decoded keys out

TERMINALS = ("xterm", "screen", "tmux-256color", "linux", "rxvt", "vt100")

SCAN_CODES = {
    "kcuu1": 72, "kcud1": 80, "kcub1": 75, "kcuf1": 77,
    "khome": 71, "kend": 79, "kpp": 73, "knp": 81, "kich1": 82, "kdch1": 83,
    **{f"kf{n}": 58 + n for n in range(1, 11)},
    "kf11": 133, "kf12": 134,
}


def terminfo_string(text: str) -> bytes:
    """The bytes of a terminfo string capability written in infocmp's escapes."""
    out = bytearray()
    i = 0
    simple = {"E": 27, "e": 27, "n": 10, "l": 10, "r": 13, "t": 9, "b": 8, "f": 12, "s": 32,
              "^": ord("^"), "\\": ord("\\"), ",": ord(","), ":": ord(":"), "0": 0x80}
    while i < len(text):
        c = text[i]
        if c == "^" and i + 1 < len(text):
            out.append(0x7F if text[i + 1] == "?" else ord(text[i + 1]) & 0x1F)
            i += 2
        elif c == "\\" and i + 1 < len(text):
            octal = text[i + 1:i + 4]
            if len(octal) == 3 and all(d in "01234567" for d in octal):
                out.append(int(octal, 8) or 0x80)  # terminfo writes NUL as \200
                i += 4
            else:
                out.append(simple[text[i + 1]])
                i += 2
        else:
            out.append(ord(c))
            i += 1
    return bytes(out)


def key_capabilities(terminal: str):
    """The key capabilities of a terminal as {name: bytes}, or None when it is not installed."""
    infocmp = shutil.which("infocmp")
    if infocmp is None:
        return None
    done = run_piped(infocmp, b"", args=["-1", terminal], stderr=subprocess.DEVNULL, timeout=30)
    if done.status != 0:
        return None
    keys = {}
    for line in done.stdout.decode("latin-1").splitlines():
        entry = line.strip()
        if not entry.endswith(",") or "=" not in entry:
            continue
        name, value = entry[:-1].split("=", 1)
        if name in SCAN_CODES:
            keys[name] = terminfo_string(value)
    return keys


def decode(sequences, utf8: bool):
    """The keys the decoder gives for each sequence, as lists of "S<scan>" and "K<code>"."""
    lines = "".join(s.hex() + "\n" for s in sequences).encode()
    done = run_piped(DRIVER, lines, args=["utf8"] if utf8 else [], timeout=60)
    assert done.status == 0, done.status
    output = done.stdout.decode()
    results = [line.split()[1:] for line in output.splitlines()]
    assert len(results) == len(sequences), output
    return results


class TerminfoKeys(unittest.TestCase):
    def test_parser_of_terminfo_escapes(self):
        self.assertEqual(terminfo_string(r"\E[[A"), b"\x1b[[A")
        self.assertEqual(terminfo_string(r"\EOP"), b"\x1bOP")
        self.assertEqual(terminfo_string(r"\E[11\^"), b"\x1b[11^")
        self.assertEqual(terminfo_string(r"^H\177\,\s"), b"\x08\x7f, ")

    def test_every_declared_key_gives_its_scan_code(self):
        installed = 0
        for terminal in TERMINALS:
            keys = key_capabilities(terminal)
            if keys is None:
                print(f"skipped {terminal}: no terminfo entry installed", file=sys.stderr)
                continue
            installed += 1
            self.assertTrue(keys, f"{terminal} declares none of the keys")
            names = sorted(keys)
            sequences = [keys[name] for name in names]
            expected = [[f"S{SCAN_CODES[name]}"] for name in names]
            for utf8 in (False, True):
                with self.subTest(terminal=terminal, utf8=utf8):
                    # Alone; then with a letter behind it, which the sequence must not swallow;
                    # then all of them one after the other, as a burst of keys arrives.
                    alone = decode(sequences, utf8)
                    followed = decode([s + b"x" for s in sequences], utf8)
                    burst = decode([b"".join(sequences)], utf8)
                    for name, sequence, got, got_followed, want in zip(names, sequences, alone, followed,
                                                                       expected):
                        self.assertEqual(got, want, f"{terminal} {name}={sequence!r}")
                        self.assertEqual(got_followed, want + ["K120"], f"{terminal} {name}={sequence!r} x")
                    self.assertEqual(burst, [sum(expected, [])], terminal)
        if installed == 0:
            self.skipTest("no terminfo entry of " + ", ".join(TERMINALS) + " is installed")


if __name__ == "__main__":
    DRIVER = program_path()
    unittest.main()

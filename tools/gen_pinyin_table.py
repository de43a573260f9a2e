#!/usr/bin/env python3
"""Builds src/directory/PinyinTable.inc, the pinyin readings of every GBK double-byte code.

Sources: the Mandarin readings of the Unicode Han database (Debian package unicode-data,
Unihan_Readings.txt.bz2 or Unihan.zip) and glibc's iconv "CP936", the converter the
client itself uses, to learn which character each GBK code stands for. Run by hand:

    python3 tools/gen_pinyin_table.py > src/directory/PinyinTable.inc

Options: --unihan PATH (Unihan_Readings.txt, .bz2 or Unihan.zip) and --unicode-data PATH
(UnicodeData.txt, for the compatibility ideographs). A summary goes to standard error.
"""

import argparse
import bz2
import io
import os
import subprocess
import sys
import unicodedata
import zipfile

UNICODE_DIR = "/usr/share/unicode"

# Syllables 394 to 405: 394 stays empty; the others follow the 393 ordinary syllables.
EXTRA_SYLLABLES = ["", "ei", "m", "n", "dia", "cen", "nou", "jv", "qv", "xv", "lv", "nv"]
ORDINARY_COUNT = 393

# The ordinary syllables are those the GB2312 characters are read by, less the extra ones
# above and two colloquial readings whose characters all have another one (谁 shui; 哦 e,
# 喔 wo, 噢 yu). A character read by a syllable outside the table takes another of its Unihan
# readings, or none when it has no other.
COLLOQUIAL_SYLLABLES = {"shei", "o"}

# Characters that name search reads otherwise than Unihan's preferred reading. Each must
# still be one of Unihan's readings for that character.
PREFERRED_READINGS = {
    "\u884c": "hang",  # 行
    "\u4e02": "yu",    # 丂
}

# Order in which the reading fields are consulted: the preferred reading first, then the
# modern dictionaries, the frequency list and the large historical dictionary.
READING_FIELDS = ["kMandarin", "kXHC1983", "kTGHZ2013", "kHanyuPinlu", "kHanyuPinyin"]

FIRST_LEAD, LAST_LEAD = 0x81, 0xFE
FIRST_TRAIL, LAST_TRAIL = 0x40, 0xFE
ROW_CELLS = LAST_TRAIL - FIRST_TRAIL + 1


def open_unihan(path):
    if path.endswith(".zip"):
        archive = zipfile.ZipFile(path)
        return io.TextIOWrapper(archive.open("Unihan_Readings.txt"), encoding="utf-8")
    if path.endswith(".bz2"):
        return bz2.open(path, "rt", encoding="utf-8")
    return open(path, encoding="utf-8")


def default_unihan():
    for name in ("Unihan_Readings.txt.bz2", "Unihan_Readings.txt", "Unihan.zip"):
        path = os.path.join(UNICODE_DIR, name)
        if os.path.exists(path):
            return path
    sys.exit("gen_pinyin_table: no Unihan readings under " + UNICODE_DIR)


def read_unihan(path):
    readings = {}
    version = "unknown"
    with open_unihan(path) as source:
        for line in source:
            if line.startswith("# Unicode version:"):
                version = line.split(":", 1)[1].strip()
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in READING_FIELDS:
                readings.setdefault(int(code[2:], 16), {})[field] = value
    return readings, version


def read_compatibility_targets(path):
    """Maps each compatibility ideograph to the unified ideograph it stands for."""
    targets = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            parts = line.split(";")
            if "COMPATIBILITY IDEOGRAPH" in parts[1] and parts[5] and " " not in parts[5]:
                targets[int(parts[0], 16)] = int(parts[5], 16)
    return targets


def plain_syllable(reading):
    """Tone marks dropped, u with diaeresis written v, lüe and nüe written with u."""
    decomposed = unicodedata.normalize("NFD", reading.strip().lower())
    decomposed = decomposed.replace("u\u0308", "v")
    text = "".join(c for c in decomposed if not unicodedata.combining(c))
    if text in ("lve", "nve"):
        text = text[0] + "ue"
    return text if text.isascii() and text.isalpha() else ""


def readings_in_order(fields):
    """Every reading of a character, most preferred first, without repeats."""
    ordered = []
    for field in READING_FIELDS:
        for token in fields.get(field, "").split():
            if field == "kHanyuPinlu":
                token = token.split("(", 1)[0]
            elif ":" in token:
                token = token.split(":", 1)[1]
            for reading in token.split(","):
                syllable = plain_syllable(reading)
                if syllable and syllable not in ordered:
                    ordered.append(syllable)
    return ordered


def decode_gbk_codes():
    """Decodes every lead/trail pair through glibc iconv CP936; None where it is no character."""
    pairs = [(lead, trail) for lead in range(FIRST_LEAD, LAST_LEAD + 1)
             for trail in range(FIRST_TRAIL, LAST_TRAIL + 1)]
    data = b"".join(bytes([lead, trail, 0x0A]) for lead, trail in pairs)
    done = subprocess.run(["iconv", "-c", "-f", "CP936", "-t", "UTF-8"], input=data,
                          capture_output=True, check=False)
    lines = done.stdout.decode("utf-8").split("\n")
    if len(lines) != len(pairs) + 1:
        sys.exit("gen_pinyin_table: iconv output does not line up with the GBK codes")
    return {pair: (text if len(text) == 1 else None) for pair, text in zip(pairs, lines)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unihan", default=None)
    parser.add_argument("--unicode-data", default=os.path.join(UNICODE_DIR, "UnicodeData.txt"))
    args = parser.parse_args()

    unihan_path = args.unihan or default_unihan()
    readings, version = read_unihan(unihan_path)
    compatibility = read_compatibility_targets(args.unicode_data)
    characters = decode_gbk_codes()

    def fields_of(character):
        code = ord(character)
        return readings.get(code) or readings.get(compatibility.get(code, -1)) or {}

    # Every reading of each GBK character, its first choice in front.
    choices = {}
    for pair, character in characters.items():
        if character is None:
            continue
        ordered = readings_in_order(fields_of(character))
        if not ordered:
            continue
        preferred = PREFERRED_READINGS.get(character)
        if preferred is not None:
            if preferred not in ordered:
                sys.exit("gen_pinyin_table: %s is not a Unihan reading of U+%04X"
                         % (preferred, ord(character)))
            ordered.remove(preferred)
            ordered.insert(0, preferred)
        choices[pair] = ordered

    def in_gb2312(pair):
        lead, trail = pair
        return 0xB0 <= lead <= 0xF7 and trail >= 0xA1

    ordinary = sorted({ordered[0] for pair, ordered in choices.items() if in_gb2312(pair)}
                      - set(EXTRA_SYLLABLES) - COLLOQUIAL_SYLLABLES)
    if len(ordinary) != ORDINARY_COUNT:
        sys.exit("gen_pinyin_table: %d ordinary syllables instead of %d: %s"
                 % (len(ordinary), ORDINARY_COUNT, " ".join(ordinary)))
    syllables = [""] + ordinary + EXTRA_SYLLABLES
    number = {text: index for index, text in enumerate(syllables) if text}

    cells = [0] * ((LAST_LEAD - FIRST_LEAD + 1) * ROW_CELLS)
    unread = []
    for pair, ordered in sorted(choices.items()):
        found = next((number[s] for s in ordered if s in number), 0)
        if found == 0:
            unread.append(characters[pair])
            continue
        lead, trail = pair
        cells[(lead - FIRST_LEAD) * ROW_CELLS + trail - FIRST_TRAIL] = found

    filled = sum(1 for value in cells if value)
    print("gen_pinyin_table: Unihan %s, %d of %d cells filled, %d read only by left-out "
          "syllables: %s" % (version, filled, len(cells), len(unread), "".join(unread)),
          file=sys.stderr)

    out = sys.stdout
    out.write("// Pinyin readings of the GBK double-byte codes, generated by "
              "tools/gen_pinyin_table.py\n")
    out.write("// from Unihan %s readings and glibc iconv CP936. Do not edit; regenerate with\n"
              % version)
    out.write("//     python3 tools/gen_pinyin_table.py > src/directory/PinyinTable.inc\n\n")
    out.write("// Syllable 0 means no reading; 394 is empty; v stands for u with diaeresis.\n")
    out.write("static constexpr char PinyinSyllables[%d][7] = {\n" % len(syllables))
    line = "   "
    for text in syllables:
        item = ' "%s",' % text
        if len(line) + len(item) > 95:
            out.write(line + "\n")
            line = "   "
        line += item
    out.write(line + "\n};\n\n")
    out.write("// Row: lead byte - 0x%X; cell: trail byte - 0x%X; %d cells of %d filled.\n"
              % (FIRST_LEAD, FIRST_TRAIL, filled, len(cells)))
    out.write("static constexpr unsigned short PinyinCells[%d][%d] = {\n"
              % (LAST_LEAD - FIRST_LEAD + 1, ROW_CELLS))
    for row in range(LAST_LEAD - FIRST_LEAD + 1):
        out.write("    { // 0x%X\n" % (row + FIRST_LEAD))
        values = cells[row * ROW_CELLS:(row + 1) * ROW_CELLS]
        for start in range(0, ROW_CELLS, 16):
            chunk = values[start:start + 16]
            out.write("        " + ", ".join(str(v) for v in chunk) + ",\n")
        out.write("    },\n")
    out.write("};\n")


if __name__ == "__main__":
    main()

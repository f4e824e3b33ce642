#!/usr/bin/env python3
"""Writes the window's font: the glyphs for the characters of TEXT_FILE, taken from SOURCE,
under a family name of the program's own.

    subset.py SOURCE TEXT_FILE OUTPUT FAMILY

SOURCE is IPAPGothic (fonts-ipafont-gothic), under the IPA Font License v1.0, which allows
a derived font on its terms: a name of its own, the same licence, and a way back to the
original (the build option LEMORA_WINDOW_FONT=OFF uses the installed font instead)."""

import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Family, subfamily, unique id, full name, PostScript name, typographic family and subfamily.
NAME_IDS = (1, 2, 3, 4, 6, 16, 17)


def main():
    source, text_file, output, family = sys.argv[1:5]
    with open(text_file, encoding="utf-8") as f:
        text = f.read().replace("\n", "")
    font = TTFont(source)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)

    names = font["name"]
    names.names = [n for n in names.names if n.nameID not in NAME_IDS]
    postscript = family.replace(" ", "")
    for name_id, value in ((1, family), (2, "Regular"), (3, f"{postscript}-Regular"),
                           (4, family), (6, postscript)):
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)
    font.save(output)


if __name__ == "__main__":
    main()

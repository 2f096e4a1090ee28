#!/usr/bin/python3
"""Makes the editor's five faces from the pinned npm font packages.

Archivo-Body, Archivo-Strong, Jost-Regular and Jost-SemiBold are the packages' static TTFs,
copied. Archivo-Label is the variable Archivo instanced at weight 520 and width 87.5
(semi-condensed), under a family name of its own so that no system or sibling face is taken
for it; the glyphs its web subset lacks (the infinity sign under the fader) come from the static
Archivo 500, narrowed to the label's width. The OFL texts go beside the fonts.

usage: make-fonts.py PACKAGES_DIR OUTPUT_DIR
"""
import shutil
import sys
from pathlib import Path

from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

LABEL_WEIGHT = 520
LABEL_WIDTH = 87.5
LABEL_FAMILY = "Archivo Label"
# Characters the label face must draw that the web subset leaves out.
BORROWED_FOR_LABEL = [0x221E]

STATIC_FACES = {
    "Archivo-Body.ttf": "@expo-google-fonts/archivo/400Regular/Archivo_400Regular.ttf",
    "Archivo-Strong.ttf": "@expo-google-fonts/archivo/600SemiBold/Archivo_600SemiBold.ttf",
    "Jost-Regular.ttf": "@expo-google-fonts/jost/400Regular/Jost_400Regular.ttf",
    "Jost-SemiBold.ttf": "@expo-google-fonts/jost/600SemiBold/Jost_600SemiBold.ttf",
}
VARIABLE_ARCHIVO = "@fontsource-variable/archivo/files/archivo-latin-wdth-normal.woff2"
BORROW_FROM = "@expo-google-fonts/archivo/500Medium/Archivo_500Medium.ttf"

LICENCES = {
    "OFL-Archivo.txt": "@expo-google-fonts/archivo/LICENSE_FONT",
    "OFL-Jost.txt": "@expo-google-fonts/jost/LICENSE_FONT",
    "OFL-Archivo-variable.txt": "@fontsource-variable/archivo/LICENSE",
}


def rename_family (font, family, style):
    full = f"{family} {style}" if style != "Regular" else family
    postscript = full.replace (" ", "")
    names = font["name"]
    for record in list (names.names):
        if record.nameID in (16, 17, 21, 22, 25):
            names.removeNames (nameID=record.nameID)
    for name_id, value in ((1, family), (2, style), (3, postscript), (4, full), (6, postscript)):
        names.setName (value, name_id, 3, 1, 0x409)
        names.setName (value, name_id, 1, 0, 0)


def borrow_glyph (target, source, codepoint, x_scale):
    """Copies the glyph for codepoint from source into target, narrowed by x_scale."""
    source_name = source.getBestCmap()[codepoint]
    name = f"uni{codepoint:04X}"
    pen = TTGlyphPen (None)
    source.getGlyphSet()[source_name].draw (TransformPen (pen, (x_scale, 0, 0, 1, 0, 0)))
    advance, _ = source["hmtx"][source_name]
    glyph = pen.glyph()
    glyph.recalcBounds (target["glyf"])

    order = target.getGlyphOrder() + [name]
    target.setGlyphOrder (order)
    target["glyf"].glyphOrder = order
    target["glyf"][name] = glyph
    target["hmtx"][name] = (round (advance * x_scale), getattr (glyph, "xMin", 0))
    for table in target["cmap"].tables:
        if table.isUnicode():
            table.cmap[codepoint] = name
    if "post" in target and hasattr (target["post"], "extraNames"):
        target["post"].formatType = 3.0   # glyph names are not needed, and 3 stores none


def make_label_face (packages, output):
    font = TTFont (packages / VARIABLE_ARCHIVO)
    width_axis = next (a for a in font["fvar"].axes if a.axisTag == "wdth")
    label = instancer.instantiateVariableFont (font, { "wght": LABEL_WEIGHT, "wdth": LABEL_WIDTH },
                                              updateFontNames=False)
    x_scale = LABEL_WIDTH / width_axis.defaultValue
    source = TTFont (packages / BORROW_FROM)
    for codepoint in BORROWED_FOR_LABEL:
        if codepoint not in label.getBestCmap():
            borrow_glyph (label, source, codepoint, x_scale)
    label["OS/2"].usWeightClass = LABEL_WEIGHT
    label["OS/2"].usWidthClass = 4   # semi-condensed
    rename_family (label, LABEL_FAMILY, "Regular")
    label.flavor = None
    label.save (output / "Archivo-Label.ttf")


def main():
    packages, output = Path (sys.argv[1]), Path (sys.argv[2])
    output.mkdir (parents=True, exist_ok=True)
    for target, source in STATIC_FACES.items():
        shutil.copyfile (packages / source, output / target)
    make_label_face (packages, output)
    for target, source in LICENCES.items():
        shutil.copyfile (packages / source, output / target)


if __name__ == "__main__":
    main()

"""Writes a .reg file (UTF-16) that maps the Korean Windows fonts the forms
name (Gulim, Dotum and their Korean names) to Nanum Gothic in a Wine prefix."""
import sys

FONTS = ["굴림", "돋움", "Gulim", "Dotum", "굴림체", "돋움체", "GulimChe", "DotumChe"]
lines = ["Windows Registry Editor Version 5.00", "",
         r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
lines += [f'"{name}"="NanumGothic"' for name in FONTS]
with open(sys.argv[1], "w", encoding="utf-16") as out:
    out.write("\r\n".join(lines) + "\r\n")

#!/usr/bin/env python3
"""Checks that the shipped language file holds every text the program asks
for, and that no section of it gives one key two different texts.

    text_keys_test.py SOURCE_DIR

The keys asked for are gathered from the sources as they stand:
  - calls of the text functions with a literal key ("GetText(L"id.caption"",
    "LanguageText("status.name")" ...), with the section when the call names
    it as a literal or as a constant of the same file;
  - the language keys the code keeps in tables or hands on (literals of the
    families "status.", "msg.", "error.", "format.error." and "hint.");
  - the "id." texts of the dialog templates, looked up in the section of the
    dialog class that opens the template (found by its IDD_ name), and the
    "id." items of the menus, looked up in "Menu".
A key asked in a known section may also come from "strings" (the language
database falls back to it), and on a page of the setup wizard from
"wz.default" (the page base falls back to it); a key whose section is not
known must be in some section.
"""
import os
import re
import sys

LANGUAGE_FILE = os.path.join("core", "lang", "data", "English.rdb")
CODE_FOLDERS = ["core", "framework", "tuning", "launcher", "filters", "common"]

# The functions that take a language key as their first argument (and, for
# the marked ones, the section as their second).
TEXT_FUNCTIONS = [
    "GetText", r"(?<!db\.)(?<!GetLanguageDB\(\)\.)GetString", "Text", "LanguageText", "TuningText", "GetWizardText", "HostText",
    "SectionText", "SetStatus", "ROW", "HEADING", "Message", "ShowTextMessage", "MessageKey",
]
# Functions whose first argument is the section and the second the key (the
# language file's own GetString, and the helpers that wrap it).
SECTION_FIRST = [r"LanguageValue", r"Text", r"(?:GetLanguageDB\(\)|db)\.GetString"]
# Key families that are language keys wherever their literal appears in the
# program's code.
KEY_FAMILIES = ("status.", "msg.", "error.", "format.error.", "hint.")

# Keys the code asks for with a value of its own to use when the language
# file has none: a language file may set them, the shipped one need not.
OPTIONAL = {
    "url.account.wizard.client",  # else the address of the program's settings
    "font.name.page.title",  # else "Arial Narrow"
    "font.height.page.title",  # else 22 points
}

# The sections of the setup wizard's pages, which fall back to "wz.default".
WIZARD_PAGE_SECTIONS = ("wz.", "mfg.")

KEY = r'[a-z][a-z0-9_]*(?:\.[a-z0-9_]+)+'
LITERAL_KEY = re.compile(r'(?<![\w"])L?"(' + KEY + r')"')
CALL = re.compile(r'\b(?:' + "|".join(TEXT_FUNCTIONS) + r')\(\s*(?:u8|L)?"(' + KEY + r')"'
                  r'(?:\s*,\s*(?:(?:L?"([\w.]+)")|(k\w+)))?')
SECTION_CALL = re.compile(r'\b(?:' + "|".join(SECTION_FIRST) + r')\(\s*(?:(?:L?"([\w.]+)")|(k\w+))\s*,\s*L?"(' +
                          KEY + r')"')
CONSTANT = re.compile(r'\b(k\w+)(?:\[\])?\s*=\s*L?"([\w.]+)"')
DIALOG_CLASS = re.compile(r'\b(IDD_\w+)\s*,\s*(?:\w+\s*,\s*)?(?:(?:L?"([\w.]+)")|(k\w+))')


def parse_language_file(path):
    """The sections with their keys, and the faults of the file itself."""
    sections, faults = {}, []
    current = None
    with open(path, encoding="utf-8-sig") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            stripped = line.strip()
            if not stripped or stripped.startswith(";"):
                continue
            if stripped.startswith("["):
                current = stripped[1:stripped.index("]")]
                sections.setdefault(current, {})
                continue
            if "=" not in line or current is None:
                continue
            key, text = line.split("=", 1)
            key = key.strip()
            keys = sections[current]
            if key in keys and keys[key][0] != text:
                faults.append(f"{path}:{number}: [{current}] {key} defined again with another text "
                              f"(first at line {keys[key][1]})")
            keys.setdefault(key, (text, number))
    return sections, faults


def code_files(root):
    for folder in CODE_FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != "testing"]
            for name in sorted(files):
                if name.endswith((".cpp", ".h")) and not name.endswith(("_test.cpp", "_fuzz.cpp", "_bench.cpp")):
                    yield os.path.join(base, name)


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r'//[^\n]*', "", text)


def gather_code(root):
    """(file, line, key, section or None) for every key the code asks for,
    and the section of each dialog template by its IDD_ name."""
    asked, dialog_sections = [], {}
    for path in code_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
        constants = dict(CONSTANT.findall(text))

        def line_of(pos):
            return text.count("\n", 0, pos) + 1

        def section_of(literal, constant):
            return literal or constants.get(constant) if (literal or constant) else None

        seen, calls = set(), set()
        for m in SECTION_CALL.finditer(text):
            asked.append((path, line_of(m.start()), m.group(3), section_of(m.group(1), m.group(2))))
            seen.add(m.start(3))
            if m.group(1):
                calls.add(m.start(1))
        for m in CALL.finditer(text):
            if m.start(1) in calls:
                continue
            asked.append((path, line_of(m.start()), m.group(1), section_of(m.group(2), m.group(3))))
            seen.add(m.start(1))
        for m in LITERAL_KEY.finditer(text):
            if m.group(1).startswith(KEY_FAMILIES) and m.start(1) not in seen:
                asked.append((path, line_of(m.start()), m.group(1), None))
        for m in DIALOG_CLASS.finditer(text):
            section = section_of(m.group(2), m.group(3))
            if section:
                dialog_sections.setdefault(m.group(1), section)
    return asked, dialog_sections


RC_BLOCK = re.compile(r'^(\w+)\s+(DIALOGEX|DIALOG|MENUEX|MENU)\b(.*?)^END\s*$', re.S | re.M)
RC_TEXT = re.compile(r'"(id\.[^"]*)"')


def gather_resources(root, dialog_sections):
    asked = []
    for folder in CODE_FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != "testing"]
            for name in sorted(files):
                if not name.endswith(".rc"):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for block in RC_BLOCK.finditer(text):
                    ident, kind = block.group(1), block.group(2)
                    section = "Menu" if kind.startswith("MENU") else dialog_sections.get(ident)
                    for m in RC_TEXT.finditer(block.group(0)):
                        line = text.count("\n", 0, block.start() + m.start()) + 1
                        asked.append((path, line, m.group(1), section))
    return asked


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sections, faults = parse_language_file(os.path.join(root, LANGUAGE_FILE))
    everywhere = set()
    for keys in sections.values():
        everywhere.update(keys)
    strings = sections.get("strings", {})

    asked, dialog_sections = gather_code(root)
    asked += gather_resources(root, dialog_sections)
    if len(asked) < 100:
        faults.append(f"only {len(asked)} keys gathered: the gathering has lost its way")
    for path, line, key, section in asked:
        if "%" in key or key in OPTIONAL:
            continue  # a key built from a number at run time
        where = os.path.relpath(path, root)
        if section is not None and section in sections:
            fallbacks = ["strings"] + (["wz.default"] if section.startswith(WIZARD_PAGE_SECTIONS) else [])
            if all(key not in sections.get(name, {}) for name in [section] + fallbacks):
                faults.append(f"{where}:{line}: \"{key}\" is in none of " +
                              ", ".join(f"[{name}]" for name in [section] + fallbacks))
        elif section is not None:
            faults.append(f"{where}:{line}: \"{key}\" asked in [{section}], a section the file lacks")
        elif key not in everywhere:
            faults.append(f"{where}:{line}: \"{key}\" is in no section of the language file")
    for fault in faults:
        print(fault)
    print(f"{len(asked)} keys asked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

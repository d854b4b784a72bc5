#!/usr/bin/env python3
"""Checks the tuning wizard's compiled help file natively with chmls: it
holds the three topics the wizard opens, each with its own title and text
as written in help/, and every help key of the language file's section
"video.tuning" names this file in the program folder (".\\" is the Language
folder) and, where it names a topic, one the file holds.

    help_test.py CHMLS TQTuning.CHM English.rdb
"""
import os
import re
import subprocess
import sys
import tempfile

TOPICS = {
    "vtw_trbl_enablevmr.html": "When the advanced video features are not available",
    "vtw_choosing.html": "Choosing how video is shown",
    "vtw_saving.html": "Saving your choice",
}


def help_keys(rdb):
    keys, section = {}, None
    with open(rdb, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]")
            elif section == "video.tuning" and line.startswith("id.help") and "=" in line:
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


def main():
    chmls, chm, rdb = sys.argv[1:4]
    faults = []
    listing = subprocess.run([chmls, "-p", "-n", "list", chm], check=True, capture_output=True,
                             text=True).stdout
    names = {line.strip() for line in listing.splitlines()}
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "help")
    with tempfile.TemporaryDirectory() as tmp:
        for topic, title in TOPICS.items():
            if "/" + topic not in names:
                faults.append(f"{topic}: not in the help file")
                continue
            out = os.path.join(tmp, topic)
            subprocess.run([chmls, "extract", chm, "/" + topic, out], check=True, capture_output=True)
            text = open(out, "rb").read()
            if text != open(os.path.join(source, topic), "rb").read():
                faults.append(f"{topic}: differs from help/{topic}")
            if f"<title>{title}</title>".encode() not in text:
                faults.append(f"{topic}: title is not {title!r}")
    keys = help_keys(rdb)
    for key in ("id.help", "id.help.begin", "id.help.video", "id.help.end"):
        value = keys.get(key)
        if value is None:
            faults.append(f"{key}: missing")
            continue
        path, _, topic = value.partition("::/")
        # Taken in the Language folder of the program folder.
        if not path.startswith(".\\") or os.path.normpath("Language/" + path[2:].replace("\\", "/")) != "TQTuning.CHM":
            faults.append(f"{key}={value}: not the program folder's TQTuning.CHM")
        if topic and topic not in TOPICS:
            faults.append(f"{key}={value}: no such topic")
        if key != "id.help" and not topic:
            faults.append(f"{key}={value}: names no topic")
    for fault in faults:
        print(fault)
    print(f"{len(TOPICS)} topics, {len(keys)} help keys, {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()

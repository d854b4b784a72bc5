#!/usr/bin/env python3
"""Makes the remote-control packages that ship with the program, into a
"Remote" folder: "Default.tqr" (the Global key maps of both IR chip
families, the command texts and shortcuts, a link of every device type to
the default remote and the "VXTEST" remote for the simulator) and one
package per device the fake box's inputs name (a cable box of brand Acme,
an antenna tuner), each with its own panel layouts (Skin.xml), images and
property.xml.

The packages are plain zip archives, not encrypted: they hold nothing
secret, and the program opens them whatever the package password says.

Usage: make_remotes.py OUTPUT_FOLDER
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_default_skin import png  # noqa: E402

PRODUCTS = "OXP-1000,OXP-1010,OXP-1100,OXP-2000,OXP-2010,OXP-2100,OXP-3000,OXP-3010"

# Command name, key code (both families), display name and category,
# shortcut list. The tuner's keys (4, 5, 9-19, 21, 36, 37) are among them.
# The player window's own keys come first, so no shortcut here is one of
# them (Ctrl+Up and Ctrl+Down are the volume, Ctrl+R shows the remote).
COMMANDS = [
    ("id.remote.channel.up", 4, "Channel up;Channels", "PageUp"),
    ("id.remote.channel.down", 5, "Channel down;Channels", "PageDown"),
] + [
    ("id.remote.pad.%d" % d, 9 + d, "%d;Digits" % d, "%d" % d) for d in range(10)
] + [
    ("id.remote.pad.enter", 19, "Enter;Digits", "Enter"),
    ("id.remote.pad.clear", 20, "Clear;Digits", "Backspace"),
    ("id.remote.channel.last", 21, "Last channel;Channels", "Ctrl+L"),
    ("id.remote.play", 22, "Play;Transport", "Ctrl+P"),
    ("id.remote.stop", 23, "Stop;Transport", "Ctrl+S"),
    ("id.remote.pause", 24, "Pause;Transport", "Pause"),
    ("id.remote.fast.fwd", 25, "Fast forward;Transport", "Ctrl+Shift+F"),
    ("id.remote.fast.back", 26, "Rewind;Transport", "Ctrl+Shift+B"),
    ("id.remote.record", 27, "Record;Transport", "Ctrl+Shift+R"),
    ("id.remote.skip", 28, "Skip;Transport", ""),
    ("id.remote.replay", 29, "Replay;Transport", ""),
    ("id.remote.back", 30, "Back;Menus", "Esc"),
    ("id.remote.guide", 36, "Guide;Menus,Channels", "Ctrl+G"),
    ("id.remote.exit", 37, "Exit;Menus", "Ctrl+E"),
]

DEVICE_TYPES = ["CABLEBOX", "SATBOX", "VCR", "DVDP", "PVR", "ANTENNA", "TV"]

PANEL_W, PANEL_H = 132, 196
KEY_W, KEY_H = 36, 24


def xml_text(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def properties(name):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<VXProperties>\n'
            '  <VXProperty key="Type" value="VXREMOTE"/>\n'
            '  <VXProperty key="Name" value="%s"/>\n'
            '  <VXProperty key="FormatCompatible" value="1"/>\n'
            '  <VXProperty key="ProductCompatible" value="%s"/>\n'
            '</VXProperties>\n' % (xml_text(name), PRODUCTS))


def panel_image(colour):
    """The panel background: a rounded dark body with a coloured rim."""
    def pixel(x, y):
        corner = min(x, PANEL_W - 1 - x) + min(y, PANEL_H - 1 - y)
        if corner < 4:
            return (0, 0, 0, 0)
        if min(x, PANEL_W - 1 - x, y, PANEL_H - 1 - y) < 3:
            return colour + (255,)
        return (34, 34, 40, 255)
    return png(PANEL_W, PANEL_H, pixel)


def key_strip():
    """Four key frames (normal, hot, pressed, disabled)."""
    plates = [(70, 70, 80), (110, 110, 126), (40, 40, 46), (60, 56, 56)]

    def pixel(x, y):
        f, fx = divmod(x, KEY_W)
        corner = min(fx, KEY_W - 1 - fx) + min(y, KEY_H - 1 - y)
        if corner < 3:
            return (0, 0, 0, 0)
        return plates[f] + (255,)
    return png(KEY_W * 4, KEY_H, pixel)


def skin_xml(panels):
    """Skin.xml of a package: the tools and one layout per panel; a panel is
    (layout id, [(command, label), ...]) laid out three keys a row."""
    layouts = []
    for layout_id, keys in panels:
        controls = []
        for i, (command, label) in enumerate(keys):
            # Controls are placed by their centre.
            x = 8 + (i % 3) * (KEY_W + 4) + KEY_W // 2
            y = 10 + (i // 3) * (KEY_H + 6) + KEY_H // 2
            controls.append(
                '      <Control type="button" id="%s" backgroundID="img.remote.key" '
                'foregroundID="text.remote.key" text="%s" x="%d" y="%d" cx="%d" cy="%d"/>'
                % (command, xml_text(label), x, y, KEY_W, KEY_H))
        layouts.append('    <VXLayout id="%s" backgroundID="img.remote.panel">\n%s\n    </VXLayout>'
                       % (layout_id, "\n".join(controls)))
    return """<?xml version="1.0" encoding="utf-8"?>
<VXTheme>
  <VXStyle>
    <ImageStates id="states.remote.key">
      <State type="Normal" index="0"/>
      <State type="Hot" index="1"/>
      <State type="Pressed" index="2" offsetX="1" offsetY="1"/>
      <State type="Disabled" index="3"/>
    </ImageStates>
    <TextStates id="states.remote.text">
      <State type="Normal" color="#F0F0F0"/>
      <State type="Disabled" color="#808080"/>
    </TextStates>
    <ImageList id="img.remote.panel" type="image">
      <Image>panel.png</Image>
    </ImageList>
    <ImageList id="img.remote.key" type="image" count="4">
      <Image>key.png</Image>
      <ImageStateRef>states.remote.key</ImageStateRef>
    </ImageList>
    <ImageList id="text.remote.key" type="text" align="center" style="noprefix">
      <TextStateRef>states.remote.text</TextStateRef>
      <Font height="-11" weight="700" facename="Tahoma"/>
    </ImageList>
  </VXStyle>
  <VXLayouts>
%s
  </VXLayouts>
</VXTheme>
""" % "\n".join(layouts)


DIGITS = [("id.remote.pad.%d" % d, str(d)) for d in (1, 2, 3, 4, 5, 6, 7, 8, 9)] + [
    ("id.remote.pad.clear", "C"), ("id.remote.pad.0", "0"), ("id.remote.pad.enter", "OK")]
CHANNELS = [("id.remote.channel.up", "CH+"), ("id.remote.channel.last", "Last"),
            ("id.remote.guide", "Guide"), ("id.remote.channel.down", "CH-"),
            ("id.remote.back", "Back"), ("id.remote.exit", "Exit")]
TRANSPORT = [("id.remote.fast.back", "<<"), ("id.remote.play", "Play"),
             ("id.remote.fast.fwd", ">>"), ("id.remote.replay", "|<"),
             ("id.remote.pause", "||"), ("id.remote.skip", ">|"),
             ("id.remote.record", "Rec"), ("id.remote.stop", "Stop")]


def remote_xml(remotes, links, keymaps="", strings="", shortcuts=""):
    out = ['<?xml version="1.0" encoding="utf-8"?>', "<RemoteDB>", "  <Remotes>"]
    for rid, guid, name, layouts in remotes:
        out.append('    <Remote id="%s" guid="%s" name="%s">' % (rid, guid, xml_text(name)))
        out += ["      <Layout>%s</Layout>" % l for l in layouts]
        out.append("    </Remote>")
    out += ["  </Remotes>", "  <Links>"]
    out += ['    <Link k="%s" remote="%s" keymap="%s"/>' % link for link in links]
    out += ["  </Links>", keymaps, strings, shortcuts, "</RemoteDB>", ""]
    return "\n".join(line for line in out if line)


def default_package():
    maps = ["  <KeyMaps>"]
    for family in ("UEI", "ZILOG"):
        maps.append('    <KeyMap id="Global.%s">' % family)
        maps += ['      <Map key="%d" cmd="%s"/>' % (code, cmd) for cmd, code, _, _ in COMMANDS]
        maps.append("    </KeyMap>")
    maps.append("  </KeyMaps>")
    strings = ["  <Strings>", '    <String cmd="id.remote.name" value="Ostrelbox remote"/>',
               '    <String cmd="id.remote.name.test" value="Test remote (all keys)"/>']
    strings += ['    <String cmd="%s" value="%s"/>' % (cmd, xml_text(text))
                for cmd, _, text, _ in COMMANDS]
    strings.append("  </Strings>")
    shortcuts = ["  <Shortcuts>"]
    shortcuts += ['    <Shortcut cmd="%s" keys="%s"/>' % (cmd, keys)
                  for cmd, _, _, keys in COMMANDS if keys]
    shortcuts.append("  </Shortcuts>")
    links = [(t, "DEFAULT", "Global") for t in DEVICE_TYPES] + [("VXTEST", "VXTEST", "Global")]
    remotes = [("DEFAULT", "{5B1C3E2A-0D4F-4C61-9E2B-7A3D1F000001}", "id.remote.name",
                ["layout.remote.digits", "layout.remote.channels"]),
               ("VXTEST", "{5B1C3E2A-0D4F-4C61-9E2B-7A3D1F000002}", "id.remote.name.test",
                ["layout.remote.digits", "layout.remote.channels", "layout.remote.transport"])]
    panels = [("layout.remote.digits", DIGITS), ("layout.remote.channels", CHANNELS),
              ("layout.remote.transport", TRANSPORT)]
    return {
        "property.xml": properties("Ostrelbox remotes"),
        "Remote.xml": remote_xml(remotes, links, "\n".join(maps), "\n".join(strings),
                                 "\n".join(shortcuts)),
        "Skin.xml": skin_xml(panels),
        "panel.png": panel_image((176, 24, 32)),
        "key.png": key_strip(),
    }


def device_package(rid, guid, title, links, panels, colour):
    strings = '  <Strings>\n    <String cmd="id.remote.name.%s" value="%s"/>\n  </Strings>' % (
        rid.lower(), xml_text(title))
    return {
        "property.xml": properties(title),
        "Remote.xml": remote_xml([(rid, guid, "id.remote.name.%s" % rid.lower(),
                                   [p[0] for p in panels])],
                                 [(k, rid, "Global") for k in links], strings=strings),
        "Skin.xml": skin_xml(panels),
        "panel.png": panel_image(colour),
        "key.png": key_strip(),
    }


PACKAGES = {
    "Default.tqr": default_package,
    # The fake box's cable box: brand Acme (its set-up code has no letter).
    "AcmeCable.tqr": lambda: device_package(
        "ACMECABLE", "{5B1C3E2A-0D4F-4C61-9E2B-7A3D1F000101}", "Acme cable box",
        ["CABLEBOX.Acme"], [("layout.remote.acme.digits", DIGITS),
                            ("layout.remote.acme.channels", CHANNELS),
                            ("layout.remote.acme.transport", TRANSPORT)], (32, 120, 200)),
    # The fake box's antenna input (a tuner).
    "Antenna.tqr": lambda: device_package(
        "ANTENNA", "{5B1C3E2A-0D4F-4C61-9E2B-7A3D1F000102}", "Antenna tuner",
        ["ANTENNA"], [("layout.remote.antenna.digits", DIGITS),
                      ("layout.remote.antenna.channels", CHANNELS)], (40, 160, 72)),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for file_name, make in PACKAGES.items():
        entries = make()
        with zipfile.ZipFile(os.path.join(folder, file_name), "w", zipfile.ZIP_DEFLATED) as out:
            for name, data in entries.items():
                # A fixed time stamp: the same sources make the same package.
                info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                out.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


if __name__ == "__main__":
    main()

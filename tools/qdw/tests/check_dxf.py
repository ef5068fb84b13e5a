"""Reads a DXF written by `qdw export` with an independent reader and compares it with what
`qdw info --json` and `qdw dump --json` say of the drawing. Prints one line per mismatch and
exits 1 when there is any; exits 77 when the reader is not installed."""
import collections
import json
import re
import sys

try:
    import ezdxf
    from ezdxf import bbox, recover
except ImportError:
    sys.exit(77)

dxf_path, info_path, dump_path = sys.argv[1:4]
info = json.load(open(info_path))
dump = json.load(open(dump_path))
problems = []


def problem(text):
    problems.append(text)
    print(text)


doc, auditor = recover.readfile(dxf_path)
for e in auditor.errors + auditor.fixes:
    problem(f"reading: {e.message}")
audit = doc.audit()
for e in audit.errors:
    problem(f"audit: {e.message}")
if doc.dxfversion != "AC1015":
    problem(f"version {doc.dxfversion}")

# Entities of every layout and block definition, each counted once.
counts = collections.Counter()
texts = collections.Counter()
for block in doc.blocks:
    for e in block:
        kind = e.dxftype()
        if kind == "INSERT" and e.dxf.name.startswith("QDW_VIEW_"):
            continue  # the views' placements, which the drawing holds as views
        counts[kind] += 1
        if kind == "TEXT":
            texts[e.dxf.text.replace("%%u", "")] += 1
        elif kind == "MTEXT":
            texts[e.plain_text().replace("\r", "")] += 1

classes = info["classes"]
expected = {
    "LINE": classes.get("Line", 0),
    "ARC": classes.get("Arc", 0),
    "CIRCLE": classes.get("Circle", 0),
    "LWPOLYLINE": classes.get("PolyLine", 0),
    "POINT": classes.get("Point", 0),
    "TEXT+MTEXT": classes.get("Text", 0),
    "SOLID+HATCH": classes.get("FilledPolygon", 0),
    "INSERT": classes.get("GeoRef", 0),
}
for key, want in expected.items():
    got = sum(counts[k] for k in key.split("+"))
    if got != want:
        problem(f"{key}: {got} entities, the drawing has {want}")

# Layers with their colours: the drawing's contrast colour is the one that follows the screen.
background = int(info["background"], 16)
light = sum((background >> s) & 0xFF for s in (0, 8, 16)) > 3 * 127
foreground = 0x000000 if light else 0xFFFFFF
for obj in dump:
    if obj["class"] != "Layer":
        continue
    values = obj["values"]
    name = values[0]["value"]
    visible, colour = values[1]["value"], values[4]["value"]
    if name not in doc.layers:
        problem(f"layer {name!r} missing")
        continue
    layer = doc.layers.get(name)
    if colour == foreground:
        if layer.dxf.color not in (7, -7) or layer.has_dxf_attrib("true_color"):
            problem(f"layer {name!r}: colour {layer.dxf.color}, expected 7 (the contrast colour)")
    else:
        rgb = (colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)
        if tuple(layer.rgb or ()) != rgb:
            problem(f"layer {name!r}: colour {layer.rgb}, expected {rgb}")
    if bool(visible) != layer.is_on():
        problem(f"layer {name!r}: on {layer.is_on()}, expected {bool(visible)}")

# The texts, each as often as the drawing has it.
want_texts = collections.Counter()
for obj in dump:
    if obj["class"] == "Text":
        text = next(v["value"] for v in obj["values"] if v["type"] == "wstring")
        text = text.replace("%%u", "").replace("%%U", "").replace("\r", "")
        # A text that came from DXF may hold DXF's own escapes, which every reader decodes.
        text = re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)
        want_texts[text] += 1
if texts != want_texts:
    problem(f"texts differ: missing {dict(want_texts - texts)}, extra {dict(texts - want_texts)}")

# The extents of each layout as the sheets give them: stored in the layout, and those of what
# is drawn within a small margin (a reader measures text with its own fonts).
layouts = {layout.name: layout for layout in doc.layouts}
for index, sheet in enumerate(info["sheets"]):
    name = sheet["name"]
    layout = layouts.get("Model" if name.lower() == "model" else name)
    if layout is None:
        problem(f"no layout for sheet {name!r}")
        continue
    x0, y0, x1, y1 = sheet["extent"]
    stored = layout.dxf_layout.dxf
    got = (stored.extmin[0], stored.extmin[1], stored.extmax[0], stored.extmax[1])
    if any(abs(a - b) > 1e-6 * max(1, abs(b)) for a, b in zip(got, (x0, y0, x1, y1))):
        problem(f"layout {name!r}: stored extent {got}, sheet {sheet['extent']}")
    # What is drawn, texts by their insertion points (a reader measures text with its own
    # fonts); the sheet's extent comes from the drawing's own boxes, which for a rotated
    # reference transform only two corners, so the two need only overlap for the most part.
    box = bbox.BoundingBox()
    for e in layout:
        if e.dxftype() == "INSERT":
            for v in e.virtual_entities():
                if v.dxftype() in ("TEXT", "MTEXT"):
                    box.extend([v.dxf.insert])
                elif v.dxftype() == "INSERT":
                    box.extend(bbox.extents([v], fast=True))
                else:
                    box.extend(bbox.extents([v], fast=True))
        elif e.dxftype() in ("TEXT", "MTEXT"):
            box.extend([e.dxf.insert])
        else:
            box.extend(bbox.extents([e], fast=True))
    if (x0, y0, x1, y1) == (0, 0, 0, 0):
        if box.has_data:
            problem(f"layout {name!r}: an empty sheet draws something")
        continue
    if not box.has_data:
        problem(f"layout {name!r}: nothing drawn")
        continue
    ix = min(x1, box.extmax.x) - max(x0, box.extmin.x)
    iy = min(y1, box.extmax.y) - max(y0, box.extmin.y)
    area = max(x1 - x0, 1e-9) * max(y1 - y0, 1e-9)
    if ix <= 0 or iy <= 0 or ix * iy < 0.5 * area:
        problem(f"layout {name!r}: drawn extent {box.extmin}-{box.extmax}, sheet {sheet['extent']}")

sys.exit(1 if problems else 0)

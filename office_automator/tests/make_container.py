#!/usr/bin/python3
"""Writes a compound file by hand, byte for byte, without any compound-file library: a
container document that embeds one QuorvaneOfficeAutomator.Document object, laid out the way
word-processor files keep their objects ("ObjectPool/_<id>/Contents").

usage: make_container.py OUT DOCUMENT [--extension EXT] [--extent CXxCY] [--raw-contents]

--raw-contents stores DOCUMENT itself as the "Contents" stream instead of wrapping it in the
server's record (for damaged fixtures)."""
import argparse
import struct
import uuid

SECTOR = 512
MINI = 64
CUTOFF = 4096
FREE, END, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
OBJECT_CLSID = uuid.UUID("C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB").bytes_le


def record(document, extension, cx, cy):
    ext = extension.encode("latin-1")
    assert len(ext) < 255
    return struct.pack("<I", len(document)) + bytes([len(ext)]) + ext + document + struct.pack("<ii", cx, cy)


def pad(data, size):
    return data + b"\0" * (-len(data) % size)


def build(streams):
    """streams: list of (path tuple, bytes or None for a storage, clsid bytes)."""
    # Directory entries in a flat list; each storage's children chained as right siblings
    # (a valid, if unbalanced, all-black tree).
    entries = [{"name": "Root Entry", "type": 5, "clsid": b"\0" * 16, "data": None, "children": []}]
    index = {(): 0}
    for path, data, clsid in streams:
        entries.append({"name": path[-1], "type": 1 if data is None else 2, "clsid": clsid or b"\0" * 16,
                        "data": data, "children": []})
        index[path] = len(entries) - 1
        entries[index[path[:-1]]]["children"].append(len(entries) - 1)
    for e in entries:
        e["left"] = e["right"] = e["child"] = NOSTREAM
    for e in entries:
        kids = e["children"]
        if kids:
            e["child"] = kids[0]
            for a, b in zip(kids, kids[1:]):
                entries[a]["right"] = b

    mini_stream, mini_fat = b"", []
    big = []  # (entry, data) stored in regular sectors
    for e in entries:
        if e["type"] != 2:
            continue
        if len(e["data"]) < CUTOFF:
            first = len(mini_stream) // MINI
            count = max(1, -(-len(e["data"]) // MINI)) if e["data"] else 0
            e["start"] = first if count else END
            mini_fat += [first + k + 1 for k in range(count - 1)] + ([END] if count else [])
            mini_stream += pad(e["data"], MINI)
        else:
            big.append(e)

    sectors = []  # list of (payload, fat chain of this payload)

    def place(data):
        first = len(sectors)  # counted after the FAT sectors, which are added in front below
        data = pad(data, SECTOR)
        n = len(data) // SECTOR
        for k in range(n):
            sectors.append(data[k * SECTOR:(k + 1) * SECTOR])
        return first, n

    dir_bytes_len = pad(b"\0" * (128 * len(entries)), SECTOR)
    dir_first, dir_n = place(dir_bytes_len)  # filled in below
    chains = [(dir_first, dir_n)]
    minifat_first = END
    if mini_fat:
        minifat_first, n = place(b"".join(struct.pack("<I", v) for v in mini_fat))
        chains.append((minifat_first, n))
    entries[0]["start"], entries[0]["size"] = END, 0
    if mini_stream:
        first, n = place(mini_stream)
        chains.append((first, n))
        entries[0]["start"], entries[0]["size"] = first, len(mini_stream)
    for e in big:
        first, n = place(e["data"])
        chains.append((first, n))
        e["start"] = first
    # The FAT sectors come first: as many as it takes to describe every sector, themselves too.
    per = SECTOR // 4
    nfat = 1
    while nfat * per < len(sectors) + nfat:
        nfat += 1
    assert nfat <= 109, "the header's table of FAT sectors only"
    dir_first += nfat
    if mini_fat:
        minifat_first += nfat
    for e in entries:
        if e.get("start", END) not in (END,) and (e["type"] == 5 or (e["type"] == 2 and e in big)):
            e["start"] += nfat
    fat = [FREE] * (nfat * per)
    for k in range(nfat):
        fat[k] = FATSECT
    for first, n in chains:
        for k in range(n):
            fat[nfat + first + k] = nfat + first + k + 1 if k < n - 1 else END

    def entry_bytes(e):
        name = e["name"].encode("utf-16-le") + b"\0\0"
        size = e.get("size", len(e["data"]) if e["type"] == 2 else 0)
        start = e.get("start", 0 if e["type"] == 1 else END)
        return (name.ljust(64, b"\0") + struct.pack("<HBB", len(name), e["type"], 1) +
                struct.pack("<III", e["left"], e["right"], e["child"]) + e["clsid"] +
                struct.pack("<I", 0) + b"\0" * 16 + struct.pack("<IQ", start, size))
    directory = pad(b"".join(entry_bytes(e) for e in entries), SECTOR)
    for k in range(dir_n):
        sectors[dir_first - nfat + k] = directory[k * SECTOR:(k + 1) * SECTOR]

    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
              b"\0" * 6 + struct.pack("<IIIIIIIII", 0, nfat, dir_first, 0, CUTOFF, minifat_first, 1 if mini_fat else 0,
                                      END, 0) +
              b"".join(struct.pack("<I", k) for k in range(nfat)) + struct.pack("<I", FREE) * (109 - nfat))
    assert len(header) == SECTOR
    return header + b"".join(struct.pack("<I", v) for v in fat) + b"".join(sectors)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("document")
    parser.add_argument("--extension", default="qdrw")
    parser.add_argument("--extent", default="320x229")
    parser.add_argument("--raw-contents", action="store_true")
    a = parser.parse_args()
    data = open(a.document, "rb").read()
    cx, cy = (int(v) for v in a.extent.split("x"))
    contents = data if a.raw_contents else record(data, a.extension, cx, cy)
    streams = [
        (("WordDocument",), b"A container document with one embedded object.\n" * 4, None),
        (("ObjectPool",), None, None),
        (("ObjectPool", "_1077356745"), None, OBJECT_CLSID),
        (("ObjectPool", "_1077356745", "\x01CompObj"), b"\x01\x00\xfe\xff" + b"\0" * 24, None),
        (("ObjectPool", "_1077356745", "Contents"), contents, None),
    ]
    with open(a.out, "wb") as f:
        f.write(build(streams))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the kept seeds of the core's fuzz targets (obj_file, peer_mail,
peer_link, ext_link) into the directories beside this script. The inputs
follow each target's input layout (see the comment at the top of its
source); the objects named are those fuzz_registry.h writes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(path, items):
    """An object record: items are (name, type, value bytes)."""
    name = "/".join(path.split("/")[-2:])
    n = len(items)
    size = 16
    head = struct.pack("<I100s60sI15ii", 4242, path.encode(), name.encode(), 1, *([0] * 15), 0)
    total = 252 + 80 * n + size * n
    head += struct.pack("<IIIII", total, n, size * n, 0, 0)
    descs = b""
    values = b""
    for i, (iname, itype, value) in enumerate(items):
        off = 80 * (n - i) + size * i
        descs += struct.pack("<60sHHBBBBIiH2s", iname.encode(), size, size, itype, 0, 1, 0, 0, off, i, b"")
        values += value.ljust(size, b"\0")[:size]
    return head + descs + values


def write(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def obj_input(files, kind, count, current):
    out = bytes([len(files)])
    for fname, content in files:
        out += bytes([0, len(fname)]) + fname.encode() + struct.pack("<H", len(content)) + content
    out += bytes([len(kind)]) + kind.encode() + bytes([count, 0])
    out += struct.pack("<5I", *(current + [0] * (5 - len(current))))
    return out


item = [("vdnSeCpuSpeed", 1, struct.pack("<i", 700)), ("vdnSeCpuName", 2, b"cpu"), ("vdnSeCpuRaw", 3, b"\1\2\3")]
write("obj_file", "table", obj_input([("cpu.1", record("/r/stdeq/cpu.1", item)),
                                      ("cpu.3", record("/r/stdeq/cpu.3", item)),
                                      ("cpu", record("/r/stdeq/cpu", item[:1]))], "cpu", 1, [1]))
write("obj_file", "two_arcs", obj_input([("log.3.1", record("/r/xra/log.3.1", item)),
                                         ("log.3.2", record("/r/xra/log.3.2", item[1:])),
                                         ("log.10.1", record("/r/xra/log.10.1", item[2:]))], "log", 2, [3, 1]))
write("obj_file", "short", obj_input([("ctlr.2", record("/r/xra/ctlr.2", item)[:300])], "ctlr", 0, []))

MAIL = {"STOP": 0, "REGISTER": 1, "UNREGISTER": 2, "DEBUG": 4, "OK": 5, "REREGISTER": 7, "SET": 10, "TRAP": 11,
        "DUMP": 12}


def mail(cmd, payload, length=None, sender=1234, seq=7):
    if length is None:
        length = 20 + len(payload)
    return bytes([MAIL[cmd]]) + struct.pack("<iiH", sender, seq, length) + payload


def trap(name, number, indices, text):
    text = ("Trap-ID=%d\n\n%s" % (number, text)).encode() + b"\0"
    rec = bytearray(0xF8)
    struct.pack_into("<60si", rec, 0x68, name.encode(), number)
    struct.pack_into("<i", rec, 0xE4, 1 if indices else 0)
    struct.pack_into("<II", rec, 0xE8, 273 + 4 * len(indices) + len(text) - 1, len(indices))
    return bytes(rec) + struct.pack("<%di" % len(indices), *indices) + text


write("peer_mail", "register", mail("REGISTER", b"vsxarrayd\0"))
write("peer_mail", "unregister", mail("UNREGISTER", b"vsxarrayd\0"))
write("peer_mail", "reregister", mail("REREGISTER", b""))
write("peer_mail", "debug", mail("DEBUG", b""))
write("peer_mail", "dump", mail("DUMP", b"stdeq/cpu.2\0"))
write("peer_mail", "dump_scalar", mail("DUMP", b"stdeq/misc\0"))
write("peer_mail", "trap_items", mail("TRAP", trap("stdeq/cpu.1", 1001, [0, 1, 2, 3, 4], "processor marked")))
write("peer_mail", "trap_scalar", mail("TRAP", trap("stdeq/misc", 6027, [0, 5], "POST errors")))
# Objects of the storage family's registry, for the *_storage targets.
write("peer_mail", "trap_items_storage", mail("TRAP", trap("xra/ctlr.2", 3008, [0, 1, 2, 3, 4, 5], "controller")))
write("peer_mail", "dump_storage", mail("DUMP", b"xra/misc\0"))
write("peer_mail", "trap_noobj", mail("TRAP", trap("NOOBJNEEDED", 3008, [], "no object")))
write("peer_mail", "too_long", mail("TRAP", trap("NOOBJNEEDED", 3008, [], "x" * 40), length=4100))
write("peer_mail", "short", mail("OK", b"", length=12))


def request(code, arcs, value=0, data=b""):
    msg = bytearray(404)
    msg[0] = 0x87
    struct.pack_into("<i", msg, 8, code)
    struct.pack_into("<%dI" % len(arcs), msg, 12, *arcs)
    struct.pack_into("<ii", msg, 132, len(arcs), value)
    msg[140:140 + len(data)] = data
    struct.pack_into("<i", msg, 396, len(data))
    return bytes(msg)


E = [1, 3, 6, 1, 4, 1, 30187]
for name, flags, msg in [
        ("get_scalar", 0, request(1, E + [1, 1, 1, 0])),
        ("get_column", 0, request(1, E + [1, 2, 2, 1, 1, 4, 2])),
        ("getnext_root", 0, request(2, E)),
        ("getnext_column_end", 0, request(2, E + [1, 2, 2, 1, 1, 4, 7])),
        ("getnext_group_end", 0, request(2, E + [9, 99])),
        ("set_int", 0, request(13, E + [1, 2, 2, 1, 1, 4, 2], 2)),
        ("set_text", 0, request(13, E + [1, 2, 2, 1, 1, 5, 2], 0, b"a text longer than sixteen bytes")),
        ("set_cancel", 0, request(14, E + [1, 1, 1, 0])),
        ("stranger", 1, request(1, E + [1, 1, 1, 0])),
        ("getnext_storage", 0, request(2, E + [3, 2, 1, 1, 2, 1])),
        ("set_storage", 0, request(13, E + [3, 2, 1, 1, 2, 2], 4)),
        ("reregister", 0, bytes([0x8a]) + bytes(403)),
        ("short", 0, request(1, E + [1, 1, 1, 0])[:200])]:
    write("peer_link", name, bytes([flags]) + struct.pack("<H", len(msg)) + msg)


def register(group, port, app=b"Server_Peer"):
    msg = bytearray(404)
    msg[0] = 1
    struct.pack_into("<84siii", msg, 8, app, port, group, 99)
    return bytes(msg)


def response(arcs, vtype, value=0, data=b""):
    msg = bytearray(404)
    msg[0] = 8
    struct.pack_into("<%dI" % len(arcs), msg, 12, *arcs)
    struct.pack_into("<ii", msg, 132, len(arcs), value)
    msg[140:140 + len(data)] = data
    struct.pack_into("<ii", msg, 396, len(data), vtype)
    return bytes(msg)


def ext(datagrams, ask, answer):
    out = bytes([len(datagrams)])
    for how, msg in datagrams:
        out += bytes([how]) + struct.pack("<H", len(msg)) + msg
    return out + bytes([ask]) + answer


B = 25375
G1 = E + [1, 1, 1, 0]
write("ext_link", "get_integer", ext([(0, register(1, B + 1))], 0, response(G1, 1, 5)))
write("ext_link", "getnext_string", ext([(0, register(1, B + 1))], 1, response(E + [1, 1, 2, 0], 2, 0, b"text")))
write("ext_link", "getnext_oid", ext([(0, register(1, B + 1))], 1, response(E + [1, 1, 2, 0], 3, 0,
                                                                             struct.pack("<4i", 1, 3, 6, 1))))
write("ext_link", "move_and_unregister",
      ext([(0, register(1, B + 1)), (2, register(1, B + 40)), (0, bytes([2]) + bytes(7) + struct.pack("<i", 1) +
                                                                bytes(392)), (2, bytes([2]) + bytes(7) +
                                                                              struct.pack("<i", 1) + bytes(392))],
          0, b""))
write("ext_link", "storage_groups", ext([(1, register(g, B + 3, b"Storage_Peer")) for g in (3, 5, 7, 8, 14, 16)],
                                        1 | (5 << 1), response(E + [3, 1, 1, 0], 6, 17)))
write("ext_link", "late_response", ext([(0, register(2, B + 1)), (0, response(G1, 1, 1))], 2, response(G1, 7, 0,
                                                                                                     b"\1\2\3\4")))
# A SET the peer manager takes, failed afterwards by a varbind of another
# subtree: the extension sends the cancel.
write("ext_link", "set_undone", ext([(0, register(1, B + 1))], 0x20 | 0x80, response([], 1, 7)))
write("ext_link", "set_refused", ext([(0, register(1, B + 1))], 0x20, response([], 0)))
write("ext_link", "getnext_two", ext([(0, register(1, B + 1))], 0x81, response(E + [1, 1, 2, 0], 1, 3)))

#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs from the sample and golden logs.

Each formats seed is one byte choosing where the second read starts, then
the file (see tests/fuzz_formats.cpp). Each decode seed is a three-byte header (logs and separator, piece size,
repeats of the last log), the cuts between the logs, then the logs' bytes;
see tests/fuzz_decode.cpp. Each settings seed is a two-byte limit and the
file. Run from the repository's root; the seeds are kept in the repository.
"""
from pathlib import Path

here = Path(__file__).parent
golden = Path("tests/fixtures/golden.kss").read_bytes()
pass_a = Path("samples/pass-a.kss").read_bytes()
pass_b = Path("samples/pass-b.kss").read_bytes()

decode = {
    "golden-one-log": bytes([0x00, 0xFF, 0x00]) + golden,
    "golden-comma-small-pieces": bytes([0x04, 0x06, 0x00]) + golden,
    "golden-store-full": bytes([0x00, 0xFF, 0xF8]) + golden,  # 1152 times over: more than 1000 beacons
    "pass-b-two-logs": bytes([0x01, 0xFF, 0x00, 0x40]) + pass_b,
    "pass-b-four-logs-comma": bytes([0x07, 0x1F, 0x00, 0x30, 0x80, 0xC0]) + pass_b,
    "pass-a-head": bytes([0x00, 0xFF, 0x00]) + pass_a[:60000],
}
formats = {
    name: bytes([0x07]) + Path("samples/" + name).read_bytes()
    for name in ("other-binary-stamps.kss", "other-db-export.txt", "other-db-export-v2.txt", "other-forwarder.txt")
}
formats["pass-b-head"] = bytes([0x30]) + pass_b[:3000]
formats["export-with-header"] = b"\x05time|frame\n2024-03-01 12:00:05|C0DB 00\nnot a frame\n"
settings = {
    "whole-file": b"\xff\xff# pictures for the web site\nimage_path = /srv/Web Pics/\r\nSCREENSHOT=yes\n",
    "cut-line": b"\x25\x00IMAGE_PATH=/a/\nIMAGE_PATH=/pictures/x\nSCREENSHOT=YES\n",
    "no-line-end": b"\x00\x01SCREENSHOT = No\nIMAGE_PATH=",
}
for folder, seeds in (("decode", decode), ("formats", formats), ("settings", settings)):
    (here / folder).mkdir(exist_ok=True)
    for name, data in seeds.items():
        (here / folder / name).write_bytes(data)

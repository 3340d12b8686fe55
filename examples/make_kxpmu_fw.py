#!/usr/bin/env python3
"""Writes a sample KX_PMU firmware file in Intel HEX.

The image starts with a vector table (initial stack pointer, then Thumb entry points) and goes on
with deterministic pseudo-code. An extended linear address record opens each 64 KiB segment, data
records hold 16 bytes, a start linear address record names the reset handler, and the file ends
with the end record in its short form ":00000001". Lines end with CR LF.

Usage: examples/make_kxpmu_fw.py [--size BYTES] [--base ADDRESS] [--seed N] [-o FILE]
"""
import argparse
import sys

INITIAL_STACK_POINTER = 0x20005000
RESET_HANDLER_OFFSET = 0x1C1
DEFAULT_HANDLER_OFFSET = 0x1C5
VECTOR_COUNT = 16
SEGMENT = 0x10000
END_RECORD = ":00000001"


def record(rtype, offset, data):
    body = bytes([len(data), offset >> 8, offset & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def image_bytes(size, base, seed):
    data = bytearray()
    data += INITIAL_STACK_POINTER.to_bytes(4, "little")
    data += (base + RESET_HANDLER_OFFSET).to_bytes(4, "little")
    while len(data) < VECTOR_COUNT * 4:
        data += (base + DEFAULT_HANDLER_OFFSET).to_bytes(4, "little")
    state = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    while len(data) < size:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        data += bytes([(state >> 16) & 0xFF, (state >> 24) & 0xFF])
    return bytes(data[:size])


def hex_lines(size, base, seed, per_record=16):
    data = image_bytes(size, base, seed)
    segment = None
    at = 0
    while at < len(data):
        address = base + at
        if address // SEGMENT != segment:
            segment = address // SEGMENT
            yield record(0x04, 0, segment.to_bytes(2, "big"))
        length = min(per_record, len(data) - at, SEGMENT - address % SEGMENT)
        yield record(0x00, address % SEGMENT, data[at:at + length])
        at += length
    yield record(0x05, 0, (base + RESET_HANDLER_OFFSET).to_bytes(4, "big"))
    yield END_RECORD


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=lambda s: int(s, 0), default=32 * 1024,
                        help="bytes of firmware (default 32768)")
    parser.add_argument("--base", type=lambda s: int(s, 0), default=0x08000000,
                        help="flash address of the first byte (default 0x08000000)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the pseudo-code")
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    args = parser.parse_args()
    text = "".join(line + "\r\n" for line in hex_lines(args.size, args.base, args.seed))
    if args.output:
        with open(args.output, "w", newline="") as out:
            out.write(text)
    else:
        sys.stdout.buffer.write(text.encode("ascii"))


if __name__ == "__main__":
    main()

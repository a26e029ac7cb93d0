#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# The frame loop of the USB transport benchmark written with pyvisa-py, to be measured beside
# Kelvara's: run it under `kelvara-sim usb` with the meter in its bootloader. It erases the
# LPC2148, then sends frames (a 264-byte message, a read of up to 100 bytes) for the time given
# and prints the frames per second it reached.
import argparse
import sys
import time

import pyvisa

METER = "USB0::0x3A5C::0x7730::KV23A17::INSTR"
START = 0x10000
BLOCK = 256
DISTINCT_BLOCKS = 256


def frame(k):
    """Frame k in the simulated meter's own layout (docs/frame-format.md)."""
    data = bytes((k * 7 + i) & 0xFF for i in range(BLOCK))
    address = START + k * BLOCK
    checksum = sum(data) & 0xFFFF
    return (bytes([0xAB]) + address.to_bytes(4, "little") + checksum.to_bytes(2, "little") +
            bytes([0]) + data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()

    rm = pyvisa.ResourceManager("@py")
    meter = rm.open_resource(METER)
    meter.timeout = 10000
    lib, session = rm.visalib, meter.session
    lib.write(session, b"erase_m0917\n")
    lib.read(session, 100)

    frames = [frame(k) for k in range(DISTINCT_BLOCKS)]
    sent = 0
    started = time.monotonic()
    while time.monotonic() - started < args.seconds:
        lib.write(session, frames[sent % DISTINCT_BLOCKS])
        reply, status = lib.read(session, 100)
        if len(reply) != 4 or reply[1] != 0x02:
            print("a frame was not accepted: %r %s" % (reply, status), file=sys.stderr)
            return 1
        sent += 1
    took = time.monotonic() - started
    print("pyvisa-py frames/s %.1f (%d frames)" % (sent / took, sent))
    meter.close()
    rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

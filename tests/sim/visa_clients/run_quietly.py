#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs a command and passes only when it ends with status 0 and writes nothing to standard
error. A VISA client that closes cleanly leaves no traceback, no warning and no "Exception
ignored" line behind, not even while the interpreter shuts down; and kelvara-sim usb reports
every breach of the USBTMC framing it saw from the host on standard error too.

Usage: run_quietly.py COMMAND [ARGUMENT...]
"""
import subprocess
import sys


def main() -> int:
    command = sys.argv[1:]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    sys.stdout.write(result.stdout)
    if result.returncode == 0 and not result.stderr:
        return 0
    print(f"{command[0]} ended with status {result.returncode}; its standard error:")
    print(result.stderr if result.stderr else "(empty)")
    return 1


if __name__ == "__main__":
    sys.exit(main())

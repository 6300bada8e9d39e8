#!/usr/bin/python3
"""Our request and reply path (lumo-probe, the real serial port code) against pymodbus's Modbus
ASCII serial server, an implementation nobody here wrote, holding a few of the transmitter's
registers. The server and the probe each open one end of a pair of pseudo-terminals that this
script joins."""

import asyncio
import os
import select
import subprocess
import sys
import threading
import time
import tty

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusAsciiFramer

PROBE = os.path.join(os.environ.get("LUMO_BIN_DIR", "build/bin"), "lumo-probe")

# register: value, as the transmitter holds them
REGISTERS = {0x0000: 1234, 0x0021: 2, 0x0130: 1, 0x0133: 1000, 0x0134: 0xFFF1, 0x0135: 0x8000,
             0x0200: 0x342D, 0x0201: 0x3230, 0x0202: 0xFFFF, 0x0203: 0xFFFF, 0x0710: 0x0420}


def pty_pair():
    """Two pseudo-terminals whose master sides are joined: bytes written to one slave come out
    of the other."""
    ends = []
    for _ in range(2):
        master, slave = os.openpty()
        tty.setraw(master)
        tty.setraw(slave)
        ends.append((master, slave, os.ttyname(slave)))

    def bridge():
        a, b = ends[0][0], ends[1][0]
        while True:
            ready, _, _ = select.select([a, b], [], [], 0.5)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    continue
                os.write(b if fd == a else a, data)

    threading.Thread(target=bridge, daemon=True).start()
    return ends[0][2], ends[1][2], ends


def start_server(path):
    block = ModbusSequentialDataBlock(0, [0] * 0x800)
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    for reg, value in REGISTERS.items():
        store.setValues(3, reg, [value])
    context = ModbusServerContext(slaves=store, single=True)

    def run():
        asyncio.run(StartAsyncSerialServer(context=context, framer=ModbusAsciiFramer, port=path,
                                           baudrate=115200, timeout=0.1))

    threading.Thread(target=run, daemon=True).start()
    return store


def probe(port, *args):
    out = subprocess.run([PROBE, port] + [str(a) for a in args], capture_output=True, text=True,
                         timeout=10)
    return out.returncode, out.stdout.split()


def main():
    server_end, our_end, _ends = pty_pair()
    start_server(server_end)
    time.sleep(1.0)

    cases = [
        ("read the DAC code at 255", ("read", 255, 0x0135, 1), ["255", str(0x8000)]),
        ("read the identification at 1", ("read", 1, 0x0710, 1), ["1", str(0x0420)]),
        ("read a signed point", ("read", 1, 0x0134, 1), ["1", str(0xFFF1)]),
        ("read a name pair", ("read", 1, 0x0200, 2), ["1", str(0x342D), str(0x3230)]),
        ("read five registers", ("read", 1, 0x0000, 5), ["1", "1234", "0", "0", "0", "0"]),
        ("write the decimal point", ("write", 1, 0x0021, 3), ["1", "3"]),
        ("read it back", ("read", 1, 0x0021, 1), ["1", "3"]),
    ]
    passed = failed = 0
    for name, args, expected in cases:
        code, got = probe(our_end, *args)
        if code == 0 and got == expected:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name}: got {got} (exit {code}), expected {expected}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

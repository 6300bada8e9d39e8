#!/usr/bin/python3
"""The peer client of the CPU comparison: pymodbus's Modbus ASCII serial client reading the five
registers the tool polls, one at a time, in a loop, for the given number of seconds.

Usage: pymodbus_loop.py LINE SECONDS [--paced]
With --paced, one request per 10 ms, as the tool sends them at "Period" 0; otherwise flat out.
Prints "requests N cpu SECONDS wall SECONDS": the CPU time of this process (all threads) over the
loop alone, not the interpreter's start or the imports.
Run with Debian's /usr/bin/python3 (python3-pymodbus 3.0, python3-serial).
"""

import logging
import sys
import time

from pymodbus.client import ModbusSerialClient
from pymodbus.framer.ascii_framer import ModbusAsciiFramer

# Input reading, DAC code, 4 mA point, 20 mA point, decimal point: the tool's poll slots.
REGISTERS = [0x0000, 0x0135, 0x0134, 0x0133, 0x0021]


def main():
    line, duration = sys.argv[1], float(sys.argv[2])
    paced = "--paced" in sys.argv[3:]
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    # This pymodbus version gives up at once with a time-out below one second.
    client = ModbusSerialClient(
        line, framer=ModbusAsciiFramer, baudrate=115200, timeout=1, retries=0
    )
    if not client.connect():
        sys.exit(f"cannot open {line}")
    requests = 0
    wall0, cpu0 = time.perf_counter(), time.process_time()
    due = time.monotonic()
    while time.perf_counter() - wall0 < duration:
        for register in REGISTERS:
            if paced:
                due += 0.010
                time.sleep(max(0.0, due - time.monotonic()))
            reply = client.read_holding_registers(register, 1, slave=1)
            if reply.isError():
                sys.exit(f"register 0x{register:04X}: {reply}")
            requests += 1
    cpu, wall = time.process_time() - cpu0, time.perf_counter() - wall0
    client.close()
    print(f"requests {requests} cpu {cpu:.6f} wall {wall:.6f}")


if __name__ == "__main__":
    main()

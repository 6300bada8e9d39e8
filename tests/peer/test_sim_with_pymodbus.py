#!/usr/bin/python3
"""The virtual transmitter checked by an independent Modbus master: pymodbus's serial client with
its ASCII framer, on the simulator's pseudo-terminal.

Run with Debian's /usr/bin/python3 (python3-pymodbus, python3-serial). LUMO_SIM names the
simulator binary. Prints one line per check and "N passed, M failed"; exits non-zero on failure.
"""

import logging
import os
import subprocess
import sys
import traceback

from pymodbus.client import ModbusSerialClient
from pymodbus.framer.ascii_framer import ModbusAsciiFramer

logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

FACTORY_NAMES = ["4-20", "0-20", "0-5", "0-10", "P100", "TCK"]


class Sim:
    """lumo-sim as a child process: the line's path, and commands acknowledged with "ok"."""

    def __init__(self, *args):
        binary = os.environ.get("LUMO_SIM")
        if not binary:
            raise RuntimeError("LUMO_SIM is not set")
        self.proc = subprocess.Popen(
            [binary, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            bufsize=1,
        )
        self.path = self.proc.stdout.readline().strip()
        if not self.path.startswith("/"):
            raise RuntimeError(f"lumo-sim printed no line path: {self.path!r}")

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        output = []
        while True:
            reply = self.proc.stdout.readline()
            if not reply:
                raise RuntimeError(f"lumo-sim ended during {line!r}")
            reply = reply.rstrip("\n")
            if reply == "ok":
                return output
            if reply.startswith("error:"):
                raise RuntimeError(f"{line!r}: {reply}")
            output.append(reply)

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
                self.proc.wait(timeout=5)
            except Exception:  # pylint: disable=broad-except
                self.proc.kill()
                self.proc.wait()


def client(sim):
    # A whole second: this pymodbus version gives up at once with a timeout below one second.
    c = ModbusSerialClient(
        sim.path, framer=ModbusAsciiFramer, baudrate=115200, timeout=1, retries=0
    )
    if not c.connect():
        raise RuntimeError(f"cannot open {sim.path}")
    return c


def read(c, register, count=1, slave=1):
    r = c.read_holding_registers(register, count, slave=slave)
    assert not r.isError(), f"read 0x{register:04X} x{count} at {slave}: {r}"
    return r


def signed(v):
    return v - 0x10000 if v & 0x8000 else v


def expect_exception(r, code, what):
    assert r.isError(), f"{what}: expected exception {code}, got {r}"
    assert getattr(r, "exception_code", None) == code, f"{what}: {r}"


def decode_names(registers):
    """Names from pairs of registers; the pair 0xFFFF, 0xFFFF ends the list."""
    names = []
    for i in range(0, len(registers), 2):
        pair = registers[i : i + 2]
        if pair == [0xFFFF, 0xFFFF]:
            return names
        raw = b"".join(v.to_bytes(2, "big") for v in pair)
        names.append(raw.split(b"\0", 1)[0].decode("latin-1"))
    raise AssertionError(f"no closing pair in {registers}")


# --- checks: each gets a fresh simulator and a connected client --------------------------------


def check_register_map_at_factory_settings(sim, c):
    assert read(c, 0x0710).registers == [0x0420]
    assert read(c, 0x0021).registers == [1], "decimal point position"
    assert read(c, 0x0130).registers == [0], "input mode"
    assert read(c, 0x0133, 3).registers[:2] == [1000, 0], "20 mA and 4 mA points"
    reading = signed(read(c, 0x0000).registers[0])
    assert 0 <= reading <= 1000, f"input reading {reading}"


def check_reply_to_255_carries_own_address(sim, c):
    r = read(c, 0x0710, slave=255)
    assert r.unit_id == 1, f"reply from {r.unit_id}"
    sim.command("address 7")
    assert read(c, 0x0710, slave=255).unit_id == 7
    assert read(c, 0x0710, slave=7).unit_id == 7
    assert c.read_holding_registers(0x0710, 1, slave=1).isError(), "old address still answered"


def check_dac_code_follows_reading_and_points(sim, c):
    sim.command("set 0 250")  # 25.0 with one decimal place
    # 4 mA at 0.0, 20 mA at 100.0: a quarter of the range
    assert read(c, 0x0135).registers == [16384]
    r = c.write_register(0x0134, 100, slave=1)  # 4 mA point 10.0
    assert not r.isError() and (r.address, r.value) == (0x0134, 100), f"echo {r}"
    assert read(c, 0x0135).registers == [round(15 / 90 * 65536)]
    sim.command("set 0 -50")  # below the 4 mA point: clamped
    assert read(c, 0x0135).registers == [0]
    sim.command("set 0 1500")  # above the 20 mA point: clamped
    assert read(c, 0x0135).registers == [65535]
    r = c.write_register(0x0021, 2, slave=1)  # now 15.00: still below the 4 mA point
    assert not r.isError() and r.value == 2
    assert read(c, 0x0135).registers == [round((15 - 10) / 90 * 65536)]


def check_write_echo_and_factory_reset(sim, c):
    for register, value in [(0x0021, 3), (0x0130, 2), (0x0133, 0xFFE2), (0x0134, 0x7FFF)]:
        r = c.write_register(register, value, slave=255)
        assert not r.isError(), f"write 0x{register:04X}: {r}"
        assert (r.address, r.value, r.unit_id) == (register, value, 1), f"echo {r}"
        assert read(c, register).registers == [value]
    r = c.write_register(0xFF05, 1, slave=1)
    assert not r.isError() and (r.address, r.value) == (0xFF05, 1), f"reset echo {r}"
    assert read(c, 0x0021).registers == [1]
    assert read(c, 0x0130).registers == [0]
    assert read(c, 0x0133, 2).registers == [1000, 0]


def check_exception_replies(sim, c):
    expect_exception(c.read_holding_registers(0x0136, 1, slave=1), 2, "read 0x0136")
    expect_exception(c.read_holding_registers(0x0134, 3, slave=1), 2, "read across the map's end")
    expect_exception(c.read_holding_registers(0xFF05, 1, slave=1), 2, "read the reset register")
    expect_exception(c.write_register(0x0710, 1, slave=1), 2, "write the identification")
    expect_exception(c.write_register(0x0000, 1, slave=1), 2, "write the input reading")
    expect_exception(c.write_register(0x0021, 10, slave=1), 3, "decimal point 10")
    expect_exception(c.write_register(0xFF05, 2, slave=1), 3, "reset with 2")
    expect_exception(c.read_input_registers(0, 1, slave=1), 1, "function 04")
    sim.command("exception on")
    expect_exception(c.read_holding_registers(0x0710, 1, slave=1), 4, "exception on")


def check_mode_names(sim, c):
    registers = read(c, 0x0200, 2 * (len(FACTORY_NAMES) + 1)).registers
    assert decode_names(registers) == FACTORY_NAMES, registers
    # a three-byte name ends with a zero byte
    assert read(c, 0x0204, 2).registers == [0x302D, 0x3500]
    expect_exception(
        c.read_holding_registers(0x0200 + 2 * (len(FACTORY_NAMES) + 1), 1, slave=1),
        2,
        "past the closing pair",
    )
    sim.command("names AB,,WXYZ")
    assert read(c, 0x0200, 8).registers == [0x4142, 0, 0, 0, 0x5758, 0x595A, 0xFFFF, 0xFFFF]
    expect_exception(c.read_holding_registers(0x0208, 1, slave=1), 2, "old names are gone")


def check_other_kind_answers_only_probes(sim, c):
    sim.command("kind ZAT10")
    assert read(c, 0x0020).registers == [1]
    assert read(c, 0x0010).registers == [1]
    read(c, 0x0000)
    for register in (0x0710, 0x0021, 0x0135, 0x0200, 0x0040):
        expect_exception(
            c.read_holding_registers(register, 1, slave=1), 2, f"ZAT10 read 0x{register:04X}"
        )


def check_lowercase_replies_decode(sim, c):
    sim.command("lowercase on")
    sim.command("set 0x0133 0xABCD")
    assert read(c, 0x0133).registers == [0xABCD]


def check_silent_and_foreign_address(sim, c):
    assert c.read_holding_registers(0x0710, 1, slave=2).isError(), "address 2 answered"
    sim.command("silent on")
    assert c.read_holding_registers(0x0710, 1, slave=1).isError(), "silent device answered"
    sim.command("silent off")
    read(c, 0x0710)
    stats = sim.command("stats")[0].split()
    counts = dict(zip(stats[0::2], map(int, stats[1::2])))
    assert counts["requests"] == 2 and counts["answered"] == 1 and counts["foreign"] == 1, stats


CHECKS = [obj for name, obj in sorted(globals().items()) if name.startswith("check_")]


def main():
    passed = failed = 0
    for check in CHECKS:
        sim = c = None
        try:
            sim = Sim()
            c = client(sim)
            check(sim, c)
            passed += 1
            print(f"PASS {check.__name__}")
        except Exception:  # pylint: disable=broad-except
            failed += 1
            print(f"FAIL {check.__name__}")
            traceback.print_exc(file=sys.stdout)
        finally:
            if c is not None:
                c.close()
            if sim is not None:
                sim.stop()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())

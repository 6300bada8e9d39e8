#!/usr/bin/python3
"""A misbehaving serial device server on 127.0.0.1, for the network port's tests.

netpeer.py PORTFILE MODE [ARG]   prints nothing; writes the TCP port it listens on to PORTFILE.

Modes (every RFC 2217 one takes up the COM port option first):
  speed N     RFC 2217: confirms every SET-BAUDRATE with N, whatever was asked
  halfclose   raw: answers the first request with half a reply, then closes
  flood       raw: sends valid replies without pause, as fast as the connection takes them
  flood2217   RFC 2217: the same, after the negotiation
  delay MS:PORT  a far server: relays each connection to 127.0.0.1:PORT, every byte passed on
              MS milliseconds after it came, either way (a round trip MS * 2 longer)
"""
import os
import queue
import socket
import sys
import threading
import time

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COM_PORT = 44
REPLY = b':FF0302006498\r\n'  # address 255, read, one register holding 0x0064


def negotiate(c, speed):
    c.sendall(bytes([IAC, DO, COM_PORT, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0]))
    c.settimeout(2)
    got = b''
    asked = bytes([IAC, SB, COM_PORT, 1])
    try:
        while asked not in got or len(got) < got.find(asked) + 8:
            data = c.recv(4096)
            if not data:
                return False
            got += data
    except socket.timeout:
        return True
    at = got.find(asked)
    value = got[at + 4:at + 8] if speed is None else speed.to_bytes(4, 'big')
    c.sendall(bytes([IAC, SB, COM_PORT, 101]) + value + bytes([IAC, SE]))
    c.settimeout(None)
    return True


def pump(src, dst, seconds):
    """Passes what src sends on to dst, each chunk `seconds` after it came; an end as an end."""
    due = queue.Queue()

    def send():
        while True:
            at, data = due.get()
            time.sleep(max(0.0, at - time.monotonic()))
            try:
                if not data:
                    dst.shutdown(socket.SHUT_WR)
                    return
                dst.sendall(data)
            except OSError:
                return

    threading.Thread(target=send, daemon=True).start()
    while True:
        try:
            data = src.recv(4096)
            # Acknowledged at once, as the program does: a sender that holds its next segment
            # back until the last is acknowledged (Nagle) would otherwise wait for a delayed
            # acknowledgement, some 40 ms, which no far network adds.
            src.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        except OSError:
            data = b''
        due.put((time.monotonic() + seconds, data))
        if not data:
            return


def relay(c, arg):
    ms, port = arg.split(':')
    up = socket.create_connection(('127.0.0.1', int(port)))
    for s in (c, up):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    seconds = int(ms) / 1000
    back = threading.Thread(target=pump, args=(up, c, seconds), daemon=True)
    back.start()
    pump(c, up, seconds)
    back.join()
    up.close()


def serve(c, mode, arg):
    try:
        if mode == 'delay':
            relay(c, arg)
        elif mode == 'speed':
            negotiate(c, int(arg))
            while c.recv(4096):
                pass
        elif mode == 'halfclose':
            c.recv(4096)
            c.sendall(REPLY[:5])
        elif mode in ('flood', 'flood2217'):
            if mode == 'flood2217':
                negotiate(c, None)
            block = REPLY * 4096
            while True:
                c.sendall(block)
    except OSError:
        pass
    finally:
        c.close()


def main():
    portfile, mode = sys.argv[1], sys.argv[2]
    arg = sys.argv[3] if len(sys.argv) > 3 else None
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', 0))
    srv.listen(8)
    with open(portfile + '.tmp', 'w') as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(portfile + '.tmp', portfile)
    while True:
        c, _ = srv.accept()
        threading.Thread(target=serve, args=(c, mode, arg), daemon=True).start()


if __name__ == '__main__':
    main()

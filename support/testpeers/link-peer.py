#!/usr/bin/env python3
"""A framed-link peer for the TCP engines' tests, written apart from them.

It speaks the link framing of connection types 1 to 4 from its own reading
of the format, answers watchdog requests, echoes every message it receives
framed as it came, and can first send a prepared byte stream (malformed or
oversized frames), cut into small writes.

  link-peer.py listen ADDRESS TYPE [--send HEX] [--quiet-watchdog]
  link-peer.py connect ADDRESS PORT TYPE [--send HEX] [--quiet-watchdog]

Type 0 is read as the other party's first frame decides (a control frame
first: type 1, else type 2). Output, one line each, flushed:
  listening PORT | connected | msg HEX | ctl N | eof | error TEXT
"""
import socket
import sys

MAX_PAYLOAD = 104857600


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def frame(conn_type, payload, message_type=3):
    n = len(payload)
    if conn_type == 1:
        return n.to_bytes(4, "big") + bytes([message_type]) + payload
    if conn_type == 2:
        return n.to_bytes(4, "big") + payload
    if conn_type == 4:
        return (n + 4).to_bytes(4, "big") + payload
    return payload


class Reader:
    def __init__(self, sock, conn_type, answer_watchdog):
        self.sock = sock
        self.type = conn_type
        self.answer = answer_watchdog
        self.buf = b""

    def need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        head, self.buf = self.buf[:n], self.buf[n:]
        return head

    def control(self, tt):
        out("ctl %d" % tt)
        if tt == 1 and self.answer:
            self.sock.sendall(b"\x00\x00\x00\x00\x02")

    def run(self):
        while True:
            if self.type == 3:
                if not self.buf:
                    chunk = self.sock.recv(65536)
                    if not chunk:
                        raise EOFError
                    self.buf = chunk
                data, self.buf = self.buf, b""
                self.message(data)
                continue
            length = int.from_bytes(self.need(4), "big")
            if self.type == 4:
                length -= 4
                if length < 0 or length > MAX_PAYLOAD:
                    out("error length")
                    return
                self.message(self.need(length))
                continue
            if length == 0 and self.type == 0:
                self.type = 1
            elif self.type == 0:
                self.type = 2
            if length > MAX_PAYLOAD:
                out("error length")
                return
            if self.type == 1 or length == 0:
                tt = self.need(1)[0]
                if tt == 3:
                    self.message(self.need(length))
                elif tt in (6, 7):
                    self.need(length)
                else:
                    self.control(tt)
                continue
            self.message(self.need(length))

    def message(self, data):
        out("msg " + data.hex())
        self.sock.sendall(frame(self.type, data))


def serve(sock, conn_type, send_hex, answer_watchdog):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if send_hex:
        blob = bytes.fromhex(send_hex)
        # Small writes, so that the other side sees frames cut up.
        for i in range(0, len(blob), 3):
            sock.sendall(blob[i:i + 3])
    try:
        Reader(sock, conn_type, answer_watchdog).run()
    except EOFError:
        out("eof")
    except OSError as e:
        out("error " + str(e))
    finally:
        sock.close()


def main(argv):
    send_hex = ""
    answer = True
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--send":
            send_hex = argv[i + 1]
            i += 2
        elif argv[i] == "--quiet-watchdog":
            answer = False
            i += 1
        else:
            args.append(argv[i])
            i += 1
    if args[0] == "listen":
        address, conn_type = args[1], int(args[2])
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.bind((address, 0))
        server.listen(1)
        out("listening %d" % server.getsockname()[1])
        conn, _ = server.accept()
        server.close()
    else:
        address, port, conn_type = args[1], int(args[2]), int(args[3])
        conn = socket.create_connection((address, port))
    out("connected")
    serve(conn, conn_type, send_hex, answer)


if __name__ == "__main__":
    main(sys.argv[1:])

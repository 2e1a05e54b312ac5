#!/usr/bin/env python3
"""A program of the user, written with nothing but Python's socket module,
that attaches to the control interface and floods it with PINGs while a
second thread reads the answers: every answer must come back, in order.

    flood_peer.py SOCKET COUNT

Prints "attach <id> <text>", "answer <id> <text>", then "flood ok <count>"
or "flood failed <why>".
"""
import socket
import struct
import sys
import threading


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sock.connect(path)

    def send(message_id, text):
        sock.send(struct.pack("<I", message_id) + text.encode())

    def receive():
        data = sock.recv(65536)
        if len(data) < 4:
            return None, None
        return struct.unpack("<I", data[:4])[0], data[4:].decode()

    send(1, "VoipAPIDiscover")
    print("attach", *receive(), flush=True)
    send(2, "PING")
    print("answer", *receive(), flush=True)

    first = 1000
    failure = []

    def read_all():
        expected = first
        while expected < first + count:
            message_id, text = receive()
            if message_id is None:
                failure.append("the connection ended after %d answers" % (expected - first))
                return
            if message_id == 0:
                continue  # a notification
            if message_id != expected or text != "PONG":
                failure.append("answer %r %r where %d PONG was due" % (message_id, text, expected))
                return
            expected += 1

    reader = threading.Thread(target=read_all)
    reader.start()
    for n in range(count):
        send(first + n, "PING")
    reader.join()
    print("flood failed " + failure[0] if failure else "flood ok %d" % count, flush=True)


main()

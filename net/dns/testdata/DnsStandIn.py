#!/usr/bin/env python3
# For tests only: a DNS server on ADDRESS port 53 (UDP and TCP) that answers
# every query in the way MODE says, for the answers no real server sends.
#   DnsStandIn.py ADDRESS OTHER_ADDRESS MODE
# Every real answer carries the address 127.0.0.42. Modes:
#   spoof      before the real answer: one from OTHER_ADDRESS, one from
#              another port, one with another id, one with another question
#              (over TCP: the last two on the same connection)
#   undecodable  the question's answer, but its one record is a pointer loop
#   empty      the question's answer without records
#   pieces     TCP: the real answer in three pieces, the length split
#   close      TCP: closes every connection unanswered
#   silent     never answers; prints "query" for each query
#   answer     the real answer only
#   tcponly    UDP: the answer without records; TCP: the real answer
# Prints "ready" once it listens.
import socket
import struct
import sys
import threading
import time

address, other_address, mode = sys.argv[1], sys.argv[2], sys.argv[3]


def question_end(query):
    p = 12
    while query[p] != 0:
        p += query[p] + 1
    return p + 5


def answer(query, id_delta=0, first_label=None, address_bytes=bytes([127, 0, 0, 42]), records=True):
    qid = (struct.unpack('>H', query[:2])[0] + id_delta) & 0xFFFF
    question = query[12:question_end(query)]
    if first_label is not None:
        question = bytes([len(first_label)]) + first_label + question
    count = 1 if records else 0
    message = struct.pack('>6H', qid, 0x8180, 1, count, 0, 0) + question
    if records:
        message += struct.pack('>HHHIH', 0xC00C, 1, 1, 60, 4) + address_bytes
    return message


def undecodable(query):
    message = answer(query, records=False)
    message = message[:6] + struct.pack('>H', 1) + message[8:]
    loop = len(message)
    return message + struct.pack('>HHHIH', 0xC000 | loop, 1, 1, 60, 4) + bytes(4)


def spoofs(query):
    return [answer(query, id_delta=1, address_bytes=bytes([127, 6, 6, 2])),
            answer(query, first_label=b'x', address_bytes=bytes([127, 6, 6, 3]))]


def serve_udp():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 53))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((other_address, 53))
    other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other_port.bind((address, 0))
    ready.release()
    while True:
        query, sender = sock.recvfrom(4096)
        if mode == 'silent':
            print('query', flush=True)
            continue
        if mode == 'spoof':
            other.sendto(answer(query, address_bytes=bytes([127, 6, 6, 1])), sender)
            other_port.sendto(answer(query, address_bytes=bytes([127, 6, 6, 4])), sender)
            for message in spoofs(query):
                sock.sendto(message, sender)
        if mode == 'undecodable':
            sock.sendto(undecodable(query), sender)
        elif mode in ('empty', 'tcponly'):
            sock.sendto(answer(query, records=False), sender)
        else:
            sock.sendto(answer(query), sender)


def read_exactly(conn, count):
    data = b''
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise EOFError()
        data += piece
    return data


def framed(message):
    return struct.pack('>H', len(message)) + message


def serve_tcp_connection(conn):
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if mode == 'close':
            return
        length = struct.unpack('>H', read_exactly(conn, 2))[0]
        query = read_exactly(conn, length)
        if mode == 'silent':
            print('query', flush=True)
            conn.recv(1)
            return
        if mode == 'spoof':
            for message in spoofs(query):
                conn.sendall(framed(message))
        if mode == 'pieces':
            whole = framed(answer(query))
            for piece in (whole[:1], whole[1:7], whole[7:]):
                conn.sendall(piece)
                time.sleep(0.05)  # the peer's pacing, so the pieces arrive apart
        elif mode == 'undecodable':
            conn.sendall(framed(undecodable(query)))
        elif mode == 'empty':
            conn.sendall(framed(answer(query, records=False)))
        else:
            conn.sendall(framed(answer(query)))
        conn.recv(1)  # until the client closes
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def serve_tcp():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, 53))
    sock.listen(16)
    ready.release()
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve_tcp_connection, args=(conn,), daemon=True).start()


ready = threading.Semaphore(0)
for serve in (serve_udp, serve_tcp):
    threading.Thread(target=serve, daemon=True).start()
ready.acquire()
ready.acquire()
print('ready', flush=True)
threading.Event().wait()

#!/usr/bin/env python3
# For tests only: an SNTP server on ADDRESS port 123 that answers every
# request in the way MODE says, for the answers no real server sends.
#   SntpStandIn.py ADDRESS OTHER_ADDRESS MODE
# Every good answer carries the transmit time 2000-01-01 00:00:00 UTC.
# Modes:
#   spoof          before the good answer: one from OTHER_ADDRESS, one from
#                  another port, one of 47 bytes, one with another originate
#                  time stamp
#   wrong-mode     an answer in client mode
#   unsynchronised an answer with leap indicator 3
#   stratum-0      a kiss-of-death answer
#   long           an answer of 69 bytes
# Prints "ready" once it listens.
import socket
import struct
import sys

address, other_address, mode = sys.argv[1], sys.argv[2], sys.argv[3]
START_2000 = 3155673600


def answer(request, first_byte=0x24, stratum=2, length=48, originate=None):
    packet = bytearray(48)
    packet[0] = first_byte
    packet[1] = stratum
    packet[24:32] = request[40:48] if originate is None else originate
    packet[40:44] = struct.pack('>I', START_2000)
    return bytes(packet) + bytes(max(0, length - 48)) if length >= 48 else bytes(packet[:length])


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((address, 123))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind((other_address, 123))
other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other_port.bind((address, 0))
print('ready', flush=True)
while True:
    request, sender = sock.recvfrom(1024)
    if len(request) < 48:
        continue
    if mode == 'spoof':
        other.sendto(answer(request), sender)
        other_port.sendto(answer(request), sender)
        sock.sendto(answer(request, length=47), sender)
        sock.sendto(answer(request, originate=bytes(8)), sender)
        sock.sendto(answer(request), sender)
    elif mode == 'wrong-mode':
        sock.sendto(answer(request, first_byte=0x23), sender)
    elif mode == 'unsynchronised':
        sock.sendto(answer(request, first_byte=0xE4), sender)
    elif mode == 'stratum-0':
        sock.sendto(answer(request, stratum=0), sender)
    elif mode == 'long':
        sock.sendto(answer(request, length=69), sender)

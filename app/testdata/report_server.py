#!/usr/bin/env python3
"""A report page for the tests: an HTTPS server on ADDRESS (a port of the
system's choice, printed as "port N") that answers every request with
STATUS (and the body ANSWER, "ok" by default) and prints it as one line: "request METHOD PATH AGENTHEX BODYHEX",
the path as it came, the user agent and the body in hexadecimal.

    report_server.py ADDRESS CERT KEY [STATUS [ANSWER]]
"""
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        agent = self.headers.get("User-Agent", "").encode("utf-8")
        print("request %s %s %s %s" % (self.command, self.path, agent.hex() or "-", body.hex() or "-"),
              flush=True)
        self.send_response(STATUS)
        self.send_header("Content-Length", str(len(ANSWER)))
        self.end_headers()
        self.wfile.write(ANSWER)

    do_GET = _answer
    do_POST = _answer

    def log_message(self, *args):
        pass


address, cert, key = sys.argv[1:4]
STATUS = int(sys.argv[4]) if len(sys.argv) > 4 else 200
ANSWER = sys.argv[5].encode("utf-8") if len(sys.argv) > 5 else b"ok"
server = http.server.ThreadingHTTPServer((address, 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()

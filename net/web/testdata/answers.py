"""A web server for the web-request tests: answers whose status, length and
pace the path chooses, which ready-made servers do not give.

    python3 answers.py ADDRESS     prints "port N" once it listens

    /status/N           status N, empty body
    /bytes/N            N bytes (byte i is i % 251), with Content-Length
    /short/N/M          announces N bytes, sends M of them and closes
    /nolength/N         N bytes without Content-Length, closed at the end
    /stream/N           N bytes chunked, 64 KiB at a time (stops when the client goes)
    /redirect/N         302 to /bytes/N
    /agent              the request's User-Agent as the body
    /hold               announces 1000 bytes, sends two lines, then waits for the client to go
    /hang               never answers; waits for the client to go
    POST /echo          the request's body (read by its Content-Length) as the body

Every request is printed ("GET /path") before it is answered, and
"closed /path" once a held connection has been closed by the client.
"""
import http.server
import socket
import sys

CHUNK = 64 * 1024
# A held connection gives up by itself after this long, so a stray test
# never keeps the server busy.
HOLD_SECONDS = 60


def pattern(start, count):
    return bytes((start + i) % 251 for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def wait_for_close(self):
        self.wfile.flush()
        self.connection.settimeout(HOLD_SECONDS)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        print("closed " + self.path, flush=True)

    def do_GET(self):
        print("GET " + self.path, flush=True)
        parts = self.path.split("?")[0].strip("/").split("/")
        kind, args = parts[0], [int(a) for a in parts[1:] if a.isdigit()]
        try:
            if kind == "status":
                self.head(args[0], 0)
            elif kind == "bytes":
                self.head(200, args[0])
                self.wfile.write(pattern(0, args[0]))
            elif kind == "short":
                self.head(200, args[0])
                self.wfile.write(pattern(0, args[1]))
            elif kind == "nolength":
                self.head(200)
                self.wfile.write(pattern(0, args[0]))
            elif kind == "stream":
                self.head(200, None, [("Transfer-Encoding", "chunked")])
                sent = 0
                block = pattern(0, CHUNK)
                while sent < args[0]:
                    part = block[: min(CHUNK, args[0] - sent)]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                    sent += len(part)
                self.wfile.write(b"0\r\n\r\n")
            elif kind == "redirect":
                self.head(302, 0, [("Location", "/bytes/%d" % args[0])])
            elif kind == "agent":
                agent = self.headers.get("User-Agent", "").encode()
                self.head(200, len(agent))
                self.wfile.write(agent)
            elif kind == "hold":
                self.head(200, 1000)
                self.wfile.write(b"first\nsecond\n")
                self.wait_for_close()
            elif kind == "hang":
                self.wait_for_close()
            else:
                self.head(404, 0)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_POST(self):
        print("POST " + self.path, flush=True)
        try:
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if self.path != "/echo":
                self.head(404, 0)
                return
            self.head(200, len(body))
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    address_family = socket.AF_INET


def main():
    server = Server((sys.argv[1], 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

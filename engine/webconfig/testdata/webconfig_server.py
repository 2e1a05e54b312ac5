"""The service's web-configuration page for the engine's tests.

    python3 webconfig_server.py ADDRESS FOLDER [CERT KEY [tunnel]]

Listens on ADDRESS (a free port; prints "port N" once it listens; with CERT
and KEY over TLS) and answers GET /NAME/config.aspx?QUERY with the bytes of
FOLDER/NAME.txt, read at each request so that a test can change the answer
between fetches; /status500/config.aspx answers 500 and a missing file 404.
Asked as a web proxy (GET http://HOST/config.aspx?QUERY), it answers as if
NAME were HOST, so that a client configured with the brand's own host names
reaches it through its proxy setting; a HOST with a label "status500"
(client.status500.test) answers 500. With "tunnel" it listens in the clear,
as a proxy does, and serves each CONNECT tunnel over TLS with CERT and KEY
(a certificate for the brand's hosts), answering GET /config.aspx?QUERY in
it as it answers http://HOST/config.aspx?QUERY. Every request is printed as
"GET PATH?QUERY" (the absolute address, https:// in a tunnel, when asked as
a proxy) before it is answered.
"""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    tunnel_host = None
    tunnel_context = None

    def do_CONNECT(self):
        host = self.path.rsplit(":", 1)[0]
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        if Handler.tunnel_context is None:
            return
        try:
            tls = Handler.tunnel_context.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client refused the certificate

        class InTunnel(Handler):
            tunnel_host = host

        InTunnel(tls, self.client_address, self.server)

    def do_GET(self):
        if self.tunnel_host is not None:
            print("GET https://" + self.tunnel_host + self.path, flush=True)
            path = self.tunnel_host + self.path.split("?", 1)[0]
        else:
            print("GET " + self.path, flush=True)
            path = self.path.split("?", 1)[0]
        if path.startswith("http://"):
            path = path[len("http://"):]
        parts = path.strip("/").split("/")
        if len(parts) != 2 or parts[1] != "config.aspx":
            self.answer(404)
        elif "status500" in parts[0].split("."):
            self.answer(500, b"WEBCONFIGINTERVAL=1\n")
        else:
            file = os.path.join(sys.argv[2], os.path.basename(parts[0]) + ".txt")
            try:
                with open(file, "rb") as f:
                    self.answer(200, f.read())
            except OSError:
                self.answer(404)


def main():
    server = http.server.ThreadingHTTPServer((sys.argv[1], 0), Handler)
    if len(sys.argv) > 5 and sys.argv[5] == "tunnel":
        Handler.tunnel_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        Handler.tunnel_context.load_cert_chain(sys.argv[3], sys.argv[4])
    elif len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


main()

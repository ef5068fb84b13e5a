"""An HTTP server for the add-in's tests: answers on 127.0.0.1 as the file "response" in its
folder says (read at each request), logs every request to "requests", and writes its port to
"port". A request that begins with a TLS handshake is logged with the version "TLS"."""
import base64
import http.server
import os
import sys
import threading
import time

folder = sys.argv[1]


def read_response():
    with open(os.path.join(folder, "response"), "rb") as f:
        head, _, body = f.read().partition(b"\n\n")
    settings = dict(line.split("=", 1) for line in head.decode().splitlines() if "=" in line)
    return settings, body


def log(*fields):
    with open(os.path.join(folder, "requests"), "a") as f:
        f.write("\t".join(fields) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def handle_one_request(self):
        first = self.rfile.peek(3)[:3] if hasattr(self.rfile, "peek") else b""
        if first[:2] == b"\x16\x03":
            log("TLS", "", "", "", "", "", "", "")
            self.close_connection = True
            return
        super().handle_one_request()

    def do_GET(self):
        settings, body = read_response()
        h = self.headers
        log(self.request_version, self.path, h.get("User-Agent", ""), h.get("Authorization", ""),
            h.get("Connection", ""), h.get("Cache-Control", ""), h.get("Pragma", ""), h.get("Accept", ""))
        if settings.get("silent") == "1":
            end = time.monotonic() + 60
            while time.monotonic() < end:
                time.sleep(0.1)
            return
        wanted = settings.get("credentials", "")
        if wanted:
            expected = "Basic " + base64.b64encode(wanted.encode()).decode()
            if h.get("Authorization", "") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="Help pages"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        body += b"x" * int(settings.get("padding", "0"))
        self.send_response(int(settings.get("status", "200")))
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(folder, "port.new"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.new"), os.path.join(folder, "port"))
# The server ends by itself after a while, should the test that started it not end it.
threading.Timer(300, lambda: os._exit(0)).start()
server.serve_forever()

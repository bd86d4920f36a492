"""A throwaway RFC 3161 timestamp server on loopback, for the signing checks.

    python3 tests/windows/tsa_server.py OPENSSL_TS_CONFIG

Listens on 127.0.0.1 on a free port and prints the port on its first line.
Each POSTed timestamp query is answered by `openssl ts -reply` with the
signer of the config's default TSA section; a query openssl refuses gets 500.
Runs until it is killed.
"""
import http.server
import os
import subprocess
import sys
import tempfile


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    config = ""

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            query = os.path.join(work, "query.tsq")
            reply = os.path.join(work, "reply.tsr")
            with open(query, "wb") as f:
                f.write(body)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", self.config,
                                   "-queryfile", query, "-out", reply], capture_output=True)
            if done.returncode != 0:
                sys.stderr.write(done.stderr.decode(errors="replace"))
                self.send_response(500)
                self.end_headers()
                return
            with open(reply, "rb") as f:
                data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: tsa_server.py OPENSSL_TS_CONFIG\n")
        return 2
    TimestampHandler.config = sys.argv[1]
    server = http.server.HTTPServer(("127.0.0.1", 0), TimestampHandler)
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())

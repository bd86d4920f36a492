#!/usr/bin/env python3
"""Passes the extension's requests on to the program's receiver and says, one
line each on its output, what it passed on:

  post {"changing": false, "focused": true, "text": "first words of the page"}

so that a test knows when the program has been told something (the extension
and the program each run in a process of their own).

  post_relay.py TARGET_PORT      listens on a loopback port of its own, printed
                                 first as "relay on PORT"
"""
import json
import socket
import sys
import threading

TARGET = int(sys.argv[1])
lock = threading.Lock()


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head, body


def relay(conn):
    with conn:
        conn.settimeout(30)
        request = read_request(conn)
        if request is None:
            return
        head, body = request
        lines = head.split(b"\r\n")
        # The receiver accepts only its own address in Host.
        lines = [b"Host: 127.0.0.1:%d" % TARGET if l.lower().startswith(b"host:") else l for l in lines]
        with socket.create_connection(("127.0.0.1", TARGET), timeout=30) as upstream:
            upstream.sendall(b"\r\n".join(lines) + b"\r\n\r\n" + body)
            answer = b""
            while True:
                chunk = upstream.recv(65536)
                if not chunk:
                    break
                answer += chunk
        conn.sendall(answer)
        if lines[0].startswith(b"POST /snapshot ") and b" 200 " in answer.split(b"\r\n", 1)[0]:
            try:
                page = json.loads(body)
                said = {"changing": bool(page.get("changing")), "focused": bool(page.get("focused")),
                        "text": str(page.get("text", ""))[:80]}
            except ValueError:
                said = {"unreadable": True}
            with lock:
                print("post " + json.dumps(said), flush=True)


def main():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print("relay on %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=relay, args=(conn,), daemon=True).start()


main()

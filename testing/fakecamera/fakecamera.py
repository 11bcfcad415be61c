#!/usr/bin/env python3
"""A fake camera for the socket and taker tests: an HTTP-like server on 127.0.0.1 that answers
each connection by a script chosen from a table by the request's path.

  fakecamera.py SCENARIO.json REQUEST_FOLDER [CERT.pem KEY.pem]

With a certificate and its key, every connection speaks TLS (HTTPS); "close" then ends TLS
with its close alert before the connection closes.

The scenario is {"routes": {"/path": [steps]}, "default": [steps]}. Each step is an object:
  {"op": "send", "hex": "..."}            write the bytes at once
  {"op": "trickle", "hex": "...", "ms": n} write them one byte at a time, n ms apart
  {"op": "file", "path": "..."}           write a file's bytes
  {"op": "files", "path": "a|b|..."}       write one of the files, each connection the next in turn
  {"op": "sleep", "ms": n}                pause
  {"op": "close"}                         close the connection (FIN)
  {"op": "reset"}                         close with SO_LINGER 0 (RST)
  {"op": "hold"}                          keep the connection until the client closes it
  {"op": "drain", "ms": n}                read (and log) until n ms pass without a byte, so that a
                                          close after it ends the connection with FIN, not RST
  {"op": "noread"}                        (first step only) do not read a request: a silent accept
  {"op": "loop", "hex": "..."}            write the bytes again and again until the client closes
  {"op": "chunked", "hex": "...", "sizes": [n, ...], "last": true}
                                          write the bytes in chunked transfer coding, the chunk
                                          sizes taken in turn from the list (every third size line
                                          carries an extension), one write per chunk; with "last",
                                          the last chunk and a trailer line follow
  {"op": "read", "ms": n}                 read and store the next request of the same connection
                                          (an RTSP exchange); ends the script when none comes
                                          within n ms (5000 when n is 0 or absent)
A request's path is that of its target; "http://" and "rtsp://" URLs are routed by their path.
Every request is stored byte for byte as REQUEST_FOLDER/req-NNNN (in arrival order). Every byte
a connection receives (its requests and whatever follows, such as a body of open length) is
logged as REQUEST_FOLDER/conn-NNNN.bin (connections in accept order), with one line per read in
conn-NNNN.times: the byte offset of the read and its arrival time in milliseconds since the
server started. The port is printed on the first line of standard output ("port" of the
scenario fixes it; 0 is ephemeral). SIGTERM ends the server.
"""
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time


STARTED = time.monotonic()


class LoggedConnection:
    """A connection whose received bytes go to the connection's log as they arrive."""

    def __init__(self, conn, folder, number):
        self.inner = conn
        self.offset = 0
        base = os.path.join(folder, "conn-%04d" % number)
        self.data = open(base + ".bin", "wb", buffering=0)
        self.times = open(base + ".times", "w", buffering=1)

    def recv(self, size):
        chunk = self.inner.recv(size)
        if chunk:
            self.times.write("%d %.3f\n" % (self.offset, (time.monotonic() - STARTED) * 1000.0))
            self.data.write(chunk)
            self.offset += len(chunk)
        return chunk

    def __getattr__(self, name):
        return getattr(self.inner, name)

    def finish(self):
        self.data.close()
        self.times.close()


def read_request(conn, timeout=5.0):
    data = bytearray()
    conn.settimeout(timeout)
    try:
        while True:
            end = data.find(b"\r\n\r\n", 0, 65536)
            if end < 0:
                end = data.find(b"\n\n", 0, 65536)
                size = end + 2 if end >= 0 else -1
            else:
                size = end + 4
            if size >= 0:
                head = data[:size].decode("latin-1").lower()
                length = 0
                for line in head.splitlines():
                    if line.startswith("content-length:"):
                        try:
                            length = int(line.split(":", 1)[1].strip())
                        except ValueError:
                            length = 0
                if len(data) >= size + length:
                    return bytes(data)
            chunk = conn.recv(1 << 20)
            if not chunk:
                return bytes(data)
            data += chunk
    except OSError:
        return bytes(data)


def path_of(request):
    line = request.split(b"\n", 1)[0].decode("latin-1").strip()
    parts = line.split(" ")
    if len(parts) < 2:
        return ""
    target = parts[1]
    for scheme in ("http://", "rtsp://"):
        if target.lower().startswith(scheme):
            slash = target.find("/", len(scheme))
            target = target[slash:] if slash >= 0 else "/"
    return target


class Server:
    def __init__(self, scenario, folder, tls=None):
        self.tls = tls
        self.routes = scenario.get("routes", {})
        self.default = scenario.get("default", [])
        self.folder = folder
        self.count = 0
        self.connections = 0
        self.lock = threading.Lock()

    def script_for(self, request):
        path = path_of(request)
        if path in self.routes:
            return self.routes[path]
        base = path.split("?", 1)[0]
        return self.routes.get(base, self.default)

    def record(self, request):
        with self.lock:
            name = os.path.join(self.folder, "req-%04d" % self.count)
            self.count += 1
        with open(name + ".part", "wb") as out:
            out.write(request)
        os.rename(name + ".part", name)

    def serve(self, conn, number):
        logged = None
        try:
            if self.tls is not None:
                conn = self.tls.wrap_socket(conn, server_side=True)
            logged = conn = LoggedConnection(conn, self.folder, number)
            first = self.default[0] if self.default else {}
            if first.get("op") == "noread" and not self.routes:
                script = self.default
            else:
                request = read_request(conn)
                self.record(request)
                script = self.script_for(request)
            self.run(conn, script)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass
            if logged is not None:
                logged.finish()

    def run(self, conn, script):
        for step in script:
            op = step.get("op")
            if op == "send":
                conn.sendall(bytes.fromhex(step["hex"]))
            elif op == "trickle":
                pause = step.get("ms", 0) / 1000.0
                for b in bytes.fromhex(step["hex"]):
                    conn.sendall(bytes([b]))
                    if pause:
                        time.sleep(pause)
            elif op == "file":
                with open(step["path"], "rb") as f:
                    conn.sendall(f.read())
            elif op == "files":
                paths = step["path"].split("|")
                with self.lock:
                    turn = step.get("turn", 0)
                    step["turn"] = turn + 1
                with open(paths[turn % len(paths)], "rb") as f:
                    conn.sendall(f.read())
            elif op == "sleep":
                time.sleep(step.get("ms", 0) / 1000.0)
            elif op == "close":
                if isinstance(conn.inner, ssl.SSLSocket):
                    try:
                        conn = conn.inner.unwrap()
                    except (OSError, ValueError):
                        pass
                conn.close()
                return
            elif op == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
            elif op == "drain":
                conn.settimeout(step.get("ms", 0) / 1000.0)
                try:
                    while conn.recv(65536):
                        pass
                except OSError:
                    pass
            elif op == "hold" or op == "noread":
                conn.settimeout(None)
                while conn.recv(65536):
                    pass
                return
            elif op == "chunked":
                data = bytes.fromhex(step["hex"])
                sizes = step.get("sizes") or [max(len(data), 1)]
                at = 0
                index = 0
                while at < len(data):
                    piece = data[at:at + sizes[index % len(sizes)]]
                    digits = ("%X" if index % 2 else "%x") % len(piece)
                    extension = ";piece=%d" % index if index % 3 == 1 else ""
                    conn.sendall((digits + extension + "\r\n").encode() + piece + b"\r\n")
                    at += len(piece)
                    index += 1
                if step.get("last", True):
                    conn.sendall(b"0\r\nX-Trailer: done\r\n\r\n")
            elif op == "read":
                request = read_request(conn, step.get("ms", 0) / 1000.0 or 5.0)
                if not request:
                    return
                self.record(request)
            elif op == "loop":
                data = bytes.fromhex(step["hex"])
                while True:
                    conn.sendall(data)


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    tls = None
    if len(sys.argv) >= 5:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(sys.argv[3], sys.argv[4])
    server = Server(scenario, sys.argv[2], tls)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(scenario.get("port", 0))))
    listener.listen(64)
    # SIGTERM keeps its default action, which ends the whole process at once. A Python handler
    # runs on the main thread only: when the signal reached a connection's thread, the main
    # thread stayed in accept() and the server never ended (its owner waited for it forever).
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    sys.stdout.write("%d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()
        number = server.connections
        server.connections += 1
        threading.Thread(target=server.serve, args=(conn, number), daemon=True).start()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""An RTSP-over-HTTP tunnel peer for the tunnel takers' tests, on 127.0.0.1.

  tunnel_peer.py STREAM.h264 LOG [SDP_EXTRA [WIDTH_ANSWER]]

A GET with an "x-sessioncookie" header opens a tunnel: the answer header, then every RTSP reply
and, after PLAY, the video of STREAM.h264 (an Annex B stream with an access unit delimiter before
each access unit) as interleaved RTP at 25 frames a second, each access unit once. A POST with
the same cookie carries base64 RTSP requests; every POST connection may carry one or more, and its
close leaves the tunnel open (a camera of the first generation opens a new POST per request).
The session ends with the GET connection or a TEARDOWN. A GET without a cookie is the width
query: WIDTH_ANSWER (a whole HTTP answer, default a 204) is sent and the connection closed.
SDP_EXTRA is added to the video media description (lines joined by CR LF).

Every request is appended to LOG as "<ms since start> <kind> <length>\\n<bytes>\\n" (kind "http"
for a GET or POST head, "rtsp" for a decoded RTSP request). The port is printed on the first line
of standard output. SIGTERM ends the peer.
"""
import base64
import random
import signal
import socket
import struct
import sys
import threading
import time

START = time.monotonic()
FPS = 25
MTU = 1400


def nal_units(data):
    """(start, end) of each NAL unit's bytes after its start code."""
    units, i, start = [], 0, -1
    n = len(data)
    while i + 2 < n:
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1:
            if start >= 0:
                end = i
                while end > start and data[end - 1] == 0:
                    end -= 1
                units.append(data[start:end])
            start = i + 3
            i += 3
        else:
            i += 1
    if start >= 0 and start < n:
        units.append(data[start:])
    return units


def access_units(data):
    """Lists of NAL units, one list per access unit (delimiters left out)."""
    aus, current = [], []
    for unit in nal_units(data):
        if not unit:
            continue
        if unit[0] & 0x1F == 9:
            if current:
                aus.append(current)
            current = []
            continue
        current.append(unit)
    if current:
        aus.append(current)
    return aus


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "ab")

    def add(self, kind, data):
        ms = int((time.monotonic() - START) * 1000)
        with self.lock:
            self.file.write(b"%d %s %d\n" % (ms, kind.encode(), len(data)) + data + b"\n")
            self.file.flush()


def read_head(conn, buffered=b""):
    data = bytearray(buffered)
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    end = data.index(b"\r\n\r\n") + 4
    return bytes(data[:end]), bytes(data[end:])


def header(head, name):
    for line in head.decode("latin-1").split("\r\n")[1:]:
        if ":" in line and line.split(":", 1)[0].strip().lower() == name:
            return line.split(":", 1)[1].strip()
    return None


class Tunnel:
    def __init__(self, peer, conn):
        self.peer = peer
        self.conn = conn
        self.lock = threading.Lock()  # one writer at a time on the GET connection
        self.closed = threading.Event()
        self.streaming = None
        self.session = "%08X" % random.getrandbits(32)
        self.feeding = threading.Lock()  # POST connections feed one at a time
        self.pending = b""  # base64 text not yet decoded
        self.plain = b""  # decoded bytes not yet a whole request

    def write(self, data):
        with self.lock:
            try:
                self.conn.sendall(data)
                return True
            except OSError:
                self.closed.set()
                return False

    def feed(self, text):
        """Base64 text of POST bodies; answers each whole RTSP request."""
        with self.feeding:
            self.decode(text)

    def decode(self, text):
        self.pending += b"".join(text.split())
        usable = len(self.pending) // 4 * 4
        if usable == 0:
            return
        try:
            plain = base64.b64decode(self.pending[:usable])
        except ValueError:
            return
        self.pending = self.pending[usable:]
        self.plain += plain
        while b"\r\n\r\n" in self.plain:
            end = self.plain.index(b"\r\n\r\n") + 4
            request, self.plain = self.plain[:end], self.plain[end:]
            self.peer.log.add("rtsp", request)
            self.answer(request)

    def answer(self, request):
        text = request.decode("latin-1")
        method = text.split(" ", 1)[0]
        cseq = header(request, "cseq") or "0"
        lines = ["RTSP/1.0 200 OK", "CSeq: " + cseq]
        body = b""
        if method == "OPTIONS":
            lines.append("Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER")
        elif method == "DESCRIBE":
            body = self.peer.sdp().encode()
            lines += ["Content-Type: application/sdp", "Content-Length: %d" % len(body)]
        elif method == "SETUP":
            lines += ["Session: " + self.session, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"]
        elif method == "PLAY":
            lines += ["Session: " + self.session, "Range: npt=0.000-"]
        elif method in ("GET_PARAMETER", "TEARDOWN"):
            lines.append("Session: " + self.session)
        else:
            lines[0] = "RTSP/1.0 405 Method Not Allowed"
        self.write(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
        if method == "PLAY" and self.streaming is None:
            self.streaming = threading.Thread(target=self.stream, daemon=True)
            self.streaming.start()
        elif method == "TEARDOWN":
            self.closed.set()

    def stream(self):
        seq = random.getrandbits(16)
        base = random.getrandbits(32)
        ssrc = random.getrandbits(32)
        begin = time.monotonic()
        for index, au in enumerate(self.peer.aus):
            delay = begin + index / FPS - time.monotonic()
            if delay > 0 and self.closed.wait(delay):
                return
            if self.closed.is_set():
                return
            stamp = (base + index * 90000 // FPS) & 0xFFFFFFFF
            packets = []
            for unit in au:
                if len(unit) <= MTU:
                    packets.append(unit)
                    continue
                head, payload = unit[0], unit[1:]
                for at in range(0, len(payload), MTU):
                    fu = bytes([(head & 0xE0) | 28, (head & 0x1F) | (0x80 if at == 0 else 0) |
                                (0x40 if at + MTU >= len(payload) else 0)])
                    packets.append(fu + payload[at:at + MTU])
            out = bytearray()
            for k, payload in enumerate(packets):
                marker = 0x80 if k == len(packets) - 1 else 0
                rtp = struct.pack("!BBHII", 0x80, marker | 96, seq, stamp, ssrc) + payload
                seq = (seq + 1) & 0xFFFF
                out += b"$" + bytes([0]) + struct.pack("!H", len(rtp)) + rtp
            if not self.write(bytes(out)):
                return


class Peer:
    def __init__(self, stream, log, extra, width_answer):
        with open(stream, "rb") as f:
            self.aus = access_units(f.read())
        self.log = Log(log)
        self.extra = extra
        self.width_answer = width_answer
        self.tunnels = {}
        self.lock = threading.Lock()

    def sdp(self):
        sps = pps = b""
        for unit in self.aus[0] if self.aus else []:
            if unit[0] & 0x1F == 7 and not sps:
                sps = unit
            elif unit[0] & 0x1F == 8 and not pps:
                pps = unit
        sprop = base64.b64encode(sps).decode() + "," + base64.b64encode(pps).decode()
        lines = ["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=tunnel peer", "c=IN IP4 0.0.0.0", "t=0 0",
                 "m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/90000",
                 "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + sprop, "a=control:track1"]
        if self.extra:
            lines += self.extra.split("\r\n")
        return "\r\n".join(lines) + "\r\n"

    def serve(self, conn):
        try:
            head, rest = read_head(conn)
            if head is None:
                return
            self.log.add("http", head)
            cookie = header(head, "x-sessioncookie")
            method = head.split(b" ", 1)[0]
            if method == b"GET" and cookie is None:
                conn.sendall(self.width_answer)
                return
            if method == b"GET":
                tunnel = Tunnel(self, conn)
                with self.lock:
                    self.tunnels[cookie] = tunnel
                tunnel.write(b"HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
                             b"Cache-Control: no-cache\r\nPragma: no-cache\r\n\r\n")
                conn.settimeout(0.2)
                while not tunnel.closed.is_set():
                    try:
                        if not conn.recv(4096):
                            break
                    except socket.timeout:
                        continue
                tunnel.closed.set()
                return
            if method == b"POST":
                with self.lock:
                    tunnel = self.tunnels.get(cookie)
                if tunnel is None:
                    conn.sendall(b"HTTP/1.0 404 Not Found\r\n\r\n")
                    return
                if rest:
                    tunnel.feed(rest)
                while not tunnel.closed.is_set():
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    tunnel.feed(chunk)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


def main():
    peer = Peer(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "",
                sys.argv[4].encode("latin-1") if len(sys.argv) > 4 else b"HTTP/1.1 204 No Content\r\n\r\n")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    # SIGTERM ends the process in the kernel: a Python handler runs on the main thread only, and
    # when the signal reached a connection's thread the main thread stayed in accept().
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=peer.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()

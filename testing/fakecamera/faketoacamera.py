#!/usr/bin/env python3
"""A fake TOA camera for the TOA taker and sender tests, on 127.0.0.1.

  faketoacamera.py SCENARIO.json FOLDER

HTTP: "/startstream.cgi" and "/stopstream.cgi" are answered with the scenario's statuses
("start_status", "stop_status", default 200); every request is stored as FOLDER/req-NNNN. A start
answered 200 or 500 (or any status but 404) starts or updates the stream of its callid: motion
RTP (PT 96) to 127.0.0.1:mport when the type holds "m", audio RTP (PT 97) to aport when it holds
"a"; a stop ends that stream. Every 10 s ("lifecheck_ms") the camera connects to the life-check
port, sends a few bytes and holds the connection until the PC closes it.

Motion: the MPEG-4 elementary stream "motion" (a file made by ffmpeg -f m4v) cut into frames at
its VOP start codes, each frame in RTP packets of at most "packet" payload bytes (default 1400),
each payload after the 52-byte TOA header (the camera's address 127.0.0.1 and the resolution
code "code"), "fps" frames a second, looping ("loop", default true; without it a last packet of
a new timestamp ends the clip). Audio: the file "audio" of 16-bit big-endian PCM in packets of
"audio_packet" bytes (default 320), one timestamp each, every 20 ms, looping.
"motion_stall_after" / "audio_stall_after": frames (packets) sent before that medium stops.
"stop_delay_ms": how long a stop command's reply is held back (default 0); "motion_delay_ms": how
long after the stream's start its motion begins (default 0).
"before": hex datagrams sent to mport before the clip (short and malformed ones); "foreign":
hex datagrams sent to mport from 127.0.0.2.
Talk-back: datagrams reaching the motion source port + 4 are stored as FOLDER/talk-NNNN.
The port is printed on the first line of standard output. SIGTERM ends the camera.
"""
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
COUNTS = {"req": 0, "talk": 0}


def store(folder, kind, data):
    with LOCK:
        name = os.path.join(folder, "%s-%04d" % (kind, COUNTS[kind]))
        COUNTS[kind] += 1
    with open(name + ".part", "wb") as out:
        out.write(data)
    os.rename(name + ".part", name)


def toa_header(code):
    return (b"\x00" * 4 + b"\x00\x11\x22\x33\x44\x55" + socket.inet_aton("127.0.0.1") + b"\x00" * 4 +
            bytes([1, code & 0xFF]) + b"\x00" * 32)


def rtp(pt, seq, stamp, payload, marker=False):
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | pt, seq & 0xFFFF, stamp & 0xFFFFFFFF,
                       0x12345678) + payload


def split_frames(data):
    starts = []
    at = data.find(b"\x00\x00\x01\xb6")
    while at >= 0:
        starts.append(at)
        at = data.find(b"\x00\x00\x01\xb6", at + 4)
    if not starts:
        return [data] if data else []
    cuts = [0] + starts[1:] + [len(data)]
    return [data[cuts[i]:cuts[i + 1]] for i in range(len(cuts) - 1)]


class Stream:
    def __init__(self, camera, query):
        self.camera = camera
        self.stop = threading.Event()
        self.motion_on = threading.Event()
        self.audio_on = threading.Event()
        self.mport = int(query.get("mport", "0") or 0)
        self.aport = int(query.get("aport", "0") or 0)
        self.port = int(query.get("port", "0") or 0)
        # The talk-back port is the motion source port + 4: an ephemeral motion port is taken
        # again until that one is free as well (other processes hold ports of their own).
        self.motion_socket = self.talk = None
        for _ in range(100):
            motion = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            motion.bind(("127.0.0.1", 0))
            talk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                talk.bind(("127.0.0.1", motion.getsockname()[1] + 4))
            except (OSError, OverflowError):
                motion.close()
                talk.close()
                continue
            self.motion_socket, self.talk = motion, talk
            break
        if self.motion_socket is None:
            self.motion_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.motion_socket.bind(("127.0.0.1", 0))
        self.threads = [threading.Thread(target=f, daemon=True)
                        for f in (self.send_motion, self.send_audio, self.life_check, self.receive_talk)]
        self.update(query)
        for t in self.threads:
            t.start()

    def update(self, query):
        kind = query.get("type", "m")
        (self.motion_on.set if "m" in kind else self.motion_on.clear)()
        (self.audio_on.set if "a" in kind else self.audio_on.clear)()

    def end(self):
        self.stop.set()

    def send_motion(self):
        s = self.camera.scenario
        target = ("127.0.0.1", self.mport)
        if self.stop.wait(float(s.get("motion_delay_ms", 0)) / 1000.0):
            return
        for item in s.get("before", []):
            self.motion_socket.sendto(bytes.fromhex(item), target)
        if s.get("foreign"):
            other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                other.bind(("127.0.0.2", 0))
                for item in s["foreign"]:
                    other.sendto(bytes.fromhex(item), target)
            except OSError:
                pass
            other.close()
        frames = self.camera.frames
        size = int(s.get("packet", 1400))
        pause = 1.0 / float(s.get("fps", 25))
        stall = s.get("motion_stall_after")
        header = toa_header(int(s.get("code", 4)))
        seq, stamp, sent = 0, 0, 0
        while not self.stop.is_set() and frames:
            for frame in frames:
                if self.stop.wait(pause):
                    return
                if stall is not None and sent >= stall:
                    continue
                if not self.motion_on.is_set():
                    continue
                pieces = [frame[i:i + size] for i in range(0, len(frame), size)] or [b""]
                for k, piece in enumerate(pieces):
                    self.motion_socket.sendto(rtp(96, seq, stamp, header + piece, k == len(pieces) - 1), target)
                    seq += 1
                stamp += 3600
                sent += 1
            if not s.get("loop", True):
                self.motion_socket.sendto(rtp(96, seq, stamp, header), target)
                return

    def send_audio(self):
        s = self.camera.scenario
        data = self.camera.audio
        size = int(s.get("audio_packet", 320))
        stall = s.get("audio_stall_after")
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        header = toa_header(0)
        seq, stamp, sent = 0, 0, 0
        while not self.stop.is_set() and data:
            for at in range(0, len(data), size):
                if self.stop.wait(0.02):
                    sock.close()
                    return
                if (stall is not None and sent >= stall) or not self.audio_on.is_set():
                    continue
                sock.sendto(rtp(97, seq, stamp, header + data[at:at + size]), ("127.0.0.1", self.aport))
                seq += 1
                stamp += size // 2
                sent += 1
        sock.close()

    def life_check(self):
        every = float(self.camera.scenario.get("lifecheck_ms", 10000)) / 1000.0
        while not self.stop.wait(every):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=2) as c:
                    c.sendall(b"lifecheck")
                    c.settimeout(every)
                    while c.recv(1024):
                        pass
            except OSError:
                pass

    def receive_talk(self):
        if self.talk is None:
            return
        self.talk.settimeout(0.2)
        while not self.stop.is_set():
            try:
                data, _ = self.talk.recvfrom(65536)
                store(self.camera.folder, "talk", data)
            except socket.timeout:
                pass
            except OSError:
                return


class Camera:
    def __init__(self, scenario, folder):
        self.scenario = scenario
        self.folder = folder
        self.streams = {}
        self.frames = []
        self.audio = b""
        if scenario.get("motion"):
            with open(scenario["motion"], "rb") as f:
                self.frames = split_frames(f.read())
        if scenario.get("audio"):
            with open(scenario["audio"], "rb") as f:
                self.audio = f.read()

    def answer(self, conn, request):
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        path, _, text = target.partition("?")
        query = dict(urllib.parse.parse_qsl(text, keep_blank_values=True))
        callid = query.get("callid", "")
        status = 404
        if path == "/startstream.cgi":
            status = int(self.scenario.get("start_status", 200))
            if status != 404:
                with LOCK:
                    stream = self.streams.get(callid)
                    if stream is None:
                        self.streams[callid] = Stream(self, query)
                    else:
                        stream.update(query)
        elif path == "/stopstream.cgi":
            status = int(self.scenario.get("stop_status", 200))
            with LOCK:
                stream = self.streams.pop(callid, None)
            if stream is not None:
                stream.end()
            time.sleep(float(self.scenario.get("stop_delay_ms", 0)) / 1000.0)
        body = b"OK\r\n"
        conn.sendall(b"HTTP/1.1 %d Status\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" %
                     (status, len(body)) + body)

    def serve(self, conn):
        try:
            conn.settimeout(5.0)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            if data:
                store(self.folder, "req", data)
                self.answer(conn, data)
        except OSError:
            pass
        finally:
            conn.close()


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    camera = Camera(scenario, sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    sys.stdout.write("%d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=camera.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()

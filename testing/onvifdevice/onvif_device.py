#!/usr/bin/python3
"""A fake ONVIF device on 127.0.0.1 for the bridge tests: the device service answers
GetCapabilities with its media service, which answers GetProfiles (three profiles) and
GetStreamUri. Every request must carry a WS-Security UsernameToken whose password digest matches
the password given. Prints its port, then writes every request byte for byte into the folder.

    onvif_device.py PASSWORD REQUEST_FOLDER [MODE]

MODE: normal (default), fault (every answer a SOAP fault), truncated (the body cut short of its
Content-Length), huge (a Content-Length over 16 MiB), silent (no answer at all)."""
import base64
import hashlib
import http.server
import os
import re
import sys
import threading
import time

PASSWORD, FOLDER = sys.argv[1], sys.argv[2]
MODE = sys.argv[3] if len(sys.argv) > 3 else "normal"
USER = "admin"
PROFILES = ["prof_main", "prof_sub", "prof_third"]
COUNT = [0]
LOCK = threading.Lock()

ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:trt="http://www.onvif.org/ver10/media/wsdl" '
            'xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:ter="http://www.onvif.org/ver10/error">'
            '<env:Body>{}</env:Body></env:Envelope>')


def fault(code):
    return ENVELOPE.format('<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>'
                           f'{code}</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang="en">'
                           'refused</env:Text></env:Reason></env:Fault>')


def authorised(text):
    def field(name):
        match = re.search(r"<(?:\w+:)?%s\b[^>]*>([^<]*)</" % name, text)
        return match.group(1) if match else None
    user, digest, nonce, created = field("Username"), field("Password"), field("Nonce"), field("Created")
    if None in (user, digest, nonce, created) or user != USER:
        return False
    expected = base64.b64encode(hashlib.sha1(base64.b64decode(nonce) + created.encode() + PASSWORD.encode()).digest())
    return expected.decode() == digest


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with LOCK:
            COUNT[0] += 1
            number = COUNT[0]
        raw = self.requestline + "\r\n" + "".join(f"{k}: {v}\r\n" for k, v in self.headers.items()) + "\r\n" + body
        with open(os.path.join(FOLDER, "%04d.part" % number), "w", encoding="utf-8") as f:
            f.write(raw)
        os.rename(os.path.join(FOLDER, "%04d.part" % number), os.path.join(FOLDER, "%04d.txt" % number))
        if MODE == "silent":
            time.sleep(60)
            return
        status, answer = self.answer(body)
        data = answer.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        if MODE == "truncated":
            self.send_header("Content-Length", str(len(data) + 100))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(16 * 1024 * 1024 + 1 if MODE == "huge" else len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = MODE == "huge"

    def answer(self, body):
        if MODE == "fault":
            return 500, fault("ter:ActionNotSupported")
        if not authorised(body):
            return 400, fault("ter:NotAuthorized")
        port = self.server.server_address[1]
        if "GetCapabilities" in body and self.path == "/onvif/device_service":
            return 200, ENVELOPE.format('<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr>'
                                        f'http://127.0.0.1:{port}/onvif/media_service</tt:XAddr></tt:Media>'
                                        '</tds:Capabilities></tds:GetCapabilitiesResponse>')
        if "GetProfiles" in body and self.path == "/onvif/media_service":
            profiles = "".join(f'<trt:Profiles token="{t}" fixed="true"><tt:Name>{t}</tt:Name></trt:Profiles>'
                               for t in PROFILES)
            return 200, ENVELOPE.format(f"<trt:GetProfilesResponse>{profiles}</trt:GetProfilesResponse>")
        if "GetStreamUri" in body and self.path == "/onvif/media_service":
            token = re.search(r"<(?:\w+:)?ProfileToken>([^<]*)<", body)
            stream = re.search(r"<(?:\w+:)?Stream\b[^>]*>([^<]*)<", body)
            if not token or token.group(1) not in PROFILES or not stream:
                return 400, fault("ter:InvalidArgVal")
            channel = PROFILES.index(token.group(1)) + 1
            mode = "multicast" if stream.group(1) == "RTP-Multicast" else "unicast"
            return 200, ENVELOPE.format('<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>'
                                        f'rtsp://127.0.0.1:554/Streaming/Channels/{channel}01?transportmode={mode}'
                                        '&amp;profile=' + token.group(1) + '</tt:Uri><tt:Timeout>PT0S</tt:Timeout>'
                                        '</trt:MediaUri></trt:GetStreamUriResponse>')
        return 400, fault("ter:ActionNotSupported")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()

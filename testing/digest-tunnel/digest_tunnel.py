#!/usr/bin/python3
"""An RTSP-over-HTTP tunnel endpoint with HTTP Digest authentication, in front of the RTSP test
peer's tunnel (no packaged server speaks the tunnel with HTTP Digest).

  digest_tunnel.py --upstream PORT --user U --password P --log FILE

Each connection's HTTP request (the tunnel GET or a POST) must carry an "Authorization: Digest"
header that answers one of the nonces this endpoint gave out (qop "auth", algorithm MD5-sess,
with an opaque value), checked with hashlib against the method and the header's uri, which must
be the request line's own target (a strict server's check of the Request-URI). A request
without one (or with Basic) is challenged, one with a wrong answer refused: either gets "401
Unauthorized" with a fresh challenge and is closed. An answered request is passed, without its Authorization line, to the upstream tunnel on
127.0.0.1:PORT, and the bytes of both directions are relayed until either side closes. Each
decision is appended to the log as one line: "challenge GET", "verified POST", "refused GET"...
The bound port is printed on the first line of standard output. SIGTERM ends the endpoint.
"""
import argparse
import hashlib
import os
import re
import select
import signal
import socket
import sys
import threading

REALM = "tunnel"
OPAQUE = os.urandom(8).hex()
nonces = set()
lock = threading.Lock()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def log(args, line):
    with lock:
        with open(args.log, "a") as out:
            out.write(line + "\n")


def challenge():
    nonce = os.urandom(8).hex()
    with lock:
        nonces.add(nonce)
    return ('HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm="%s", qop="auth", algorithm=MD5-sess, '
            'nonce="%s", opaque="%s"\r\nContent-Length: 0\r\n\r\n' % (REALM, nonce, OPAQUE)).encode()


def verified(args, method, target, header):
    """True when the Digest header answers a nonce of ours for this method and request target
    (MD5-sess, qop auth)."""
    if not header.lower().startswith("digest "):
        return False
    fields = {name.lower(): quoted or plain
              for name, quoted, plain in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', header)}
    for name in ("username", "realm", "nonce", "uri", "response", "cnonce", "nc", "qop"):
        if name not in fields:
            return False
    with lock:
        known = fields["nonce"] in nonces
    if not known or fields["username"] != args.user or fields["realm"] != REALM or fields["qop"] != "auth":
        return False
    if fields["uri"] != target:
        return False
    ha1 = md5("%s:%s:%s" % (md5("%s:%s:%s" % (args.user, REALM, args.password)), fields["nonce"], fields["cnonce"]))
    ha2 = md5("%s:%s" % (method, fields["uri"]))
    expected = md5("%s:%s:%s:%s:%s:%s" % (ha1, fields["nonce"], fields["nc"], fields["cnonce"], fields["qop"], ha2))
    return expected == fields["response"]


def relay(a, b):
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [], 1.0)
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def serve(args, client):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = client.recv(4096)
            if not chunk or len(data) > 65536:
                return
            data += chunk
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        words = lines[0].split(" ")
        method = words[0]
        target = words[1] if len(words) > 1 else ""
        authorization = ""
        kept = [lines[0]]
        for line in lines[1:]:
            if line.lower().startswith("authorization:"):
                authorization = line.split(":", 1)[1].strip()
            elif line.startswith(" ") and kept[-1] is None:
                authorization += " " + line.strip()  # a continued Authorization header
                continue
            else:
                kept.append(line)
                continue
            kept.append(None)
        kept = [line for line in kept if line is not None]
        if not authorization.lower().startswith("digest "):  # none, or Basic
            log(args, "challenge " + method)
            client.sendall(challenge())
            return
        if not verified(args, method, target, authorization):
            log(args, "refused " + method)
            client.sendall(challenge())
            return
        log(args, "verified " + method)
        upstream = socket.create_connection(("127.0.0.1", args.upstream))
        try:
            upstream.sendall(("\r\n".join(kept) + "\r\n\r\n").encode("latin-1") + rest)
            relay(client, upstream)
        finally:
            upstream.close()
    except OSError:
        pass
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    # SIGTERM ends the process in the kernel: a Python handler runs on the main thread only, and
    # when the signal reached a connection's thread the main thread stayed in accept().
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    sys.stdout.write("%d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(args, client), daemon=True).start()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""RTP sender of the session tests: from its own RTP and RTCP ports on 127.0.0.1 it sends a
sender report, reads the receiver report that answers it, sends the packets (some dropped,
malformed datagrams between them; every 500 packets it waits, through further reports, until
the receiver has reached the last one, so that a slow receiver loses nothing in its kernel
buffer), then reports until the answer has the last packet, and prints the figures of the
last answer: "ssrc=<hex> fraction=<n> lost=<n> highest=<n> first_block_empty=<0|1>"."""
import argparse
import socket
import struct
import sys
import time


def sender_report(ssrc, rtp_timestamp):
    now = time.time() + 2208988800
    seconds = int(now)
    fraction = int((now - seconds) * 4294967296) & 0xFFFFFFFF
    return struct.pack("!BBHIIIIII", 0x80, 200, 6, ssrc, seconds, fraction, rtp_timestamp, 0, 0)


def read_report(sock):
    data = sock.recv(2048)
    if len(data) < 32 or data[1] != 201:
        raise SystemExit("not a receiver report: %r" % data[:8])
    return struct.unpack("!IIIIII", data[8:32])


def wait_until_received(sock, ssrc, highest, timestamp, seconds=15):
    """Reports until the answer's extended highest sequence number is `highest`; its block."""
    deadline = time.time() + seconds
    while True:
        sock.send(sender_report(ssrc, timestamp))
        block = read_report(sock)
        if block[2] == highest or time.time() > deadline:
            return block
        time.sleep(0.002)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--to", type=int, required=True, help="the session's RTP port (RTCP: +1)")
    p.add_argument("--from-port", type=int, required=True, help="our RTP port (RTCP: +1)")
    p.add_argument("--count", type=int, default=70000)
    p.add_argument("--drop-every", type=int, default=100)
    p.add_argument("--first-seq", type=int, default=60000)
    p.add_argument("--ssrc", type=lambda v: int(v, 0), default=0x4B455354)
    a = p.parse_args()

    rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtp.bind(("127.0.0.1", a.from_port))
    rtcp.bind(("127.0.0.1", a.from_port + 1))
    rtp.connect(("127.0.0.1", a.to))
    rtcp.connect(("127.0.0.1", a.to + 1))
    rtcp.settimeout(10)
    print("ready", flush=True)

    rtcp.send(sender_report(a.ssrc, 0))
    first = read_report(rtcp)
    first_empty = int(first[1:] == (0, 0, 0, 0, 0))

    sent = 0
    for i in range(a.count):
        if i % a.drop_every == a.drop_every // 2:
            continue
        seq = (a.first_seq + i) & 0xFFFF
        rtp.send(struct.pack("!BBHII", 0x80, 96, seq, (i * 3000) & 0xFFFFFFFF, a.ssrc) + b"\x01")
        sent += 1
        if i % 1000 == 7:
            rtp.send(b"\x80\x60\x00")                       # shorter than a header
            rtp.send(struct.pack("!BBHII", 0x8F, 96, 1, 0, a.ssrc))  # CSRCs past the end
        if sent % 100 == 0:
            time.sleep(0.001)
        if sent % 500 == 0:
            wait_until_received(rtcp, a.ssrc, a.first_seq + i, (i * 3000) & 0xFFFFFFFF)
    block = wait_until_received(rtcp, a.ssrc, a.first_seq + a.count - 1, (a.count * 3000) & 0xFFFFFFFF)
    print("ssrc=%x fraction=%d lost=%d highest=%d first_block_empty=%d"
          % (block[0], block[1] >> 24, block[1] & 0xFFFFFF, block[2], first_empty), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The RTSP test peer: an RTSP server (gst-rtsp-server) on 127.0.0.1 serving media files.

  rtsp_peer.py [--port N] [--transport udp|multicast|tcp|any] [--auth basic|digest
               --user U --password P] [--linked-namespace] MOUNT=KIND:FILE ...

KIND names the file's media and how it is paid out:
  h264       an MP4 with H.264 video           (qtdemux ! h264parse ! rtph264pay)
  mpeg4      an MP4 with MPEG-4 Part 2 video   (qtdemux ! mpeg4videoparse ! rtpmp4vpay)
  aac        an MP4 with AAC audio             (qtdemux ! aacparse ! rtpmp4gpay)
  h264+aac   an MP4 with both                  (one session, video first)
  mpeg4+aac  an MP4 with both
  pcmu       a WAV of G.711 mu-law             (wavparse ! rtppcmupay)
  g726       a WAV of 16-bit PCM at 8 kHz      (encoded to G.726 32 kbit/s, rtpg726pay)
  jpeg       an AVI of motion JPEG             (avidemux ! jpegparse ! rtpjpegpay)
Every mount's media is shared: all clients get the same frames. Port 0 (the default) takes an
ephemeral port. The transport limits the lower transports offered ("multicast" gives each mount
an address pool of its own in 224.3.0.0/24; "any" allows UDP, multicast and interleaved TCP,
which RTSP-over-HTTP tunnels use too). With --auth, clients must authenticate (Basic or Digest).
The bound port is printed on the first line of standard output. SIGTERM ends the server.

--linked-namespace runs the server in a network namespace of its own, joined to the one it was
started in by a veth pair: the server at 10.9.0.2, the starting namespace at 10.9.0.1, with
224.0.0.0/4 routed over the pair on both sides. A multicast client on the same host as the
server cannot bind the ports the server binds for its groups; across the pair it receives them
as from a camera. It refuses to run unless the starting namespace is private (lo alone), so it
never changes a machine's own network.
"""
import argparse
import ctypes
import os
import signal
import subprocess
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

VIDEO = {
    "h264": "h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1",
    "mpeg4": "mpeg4videoparse ! rtpmp4vpay name=pay0 pt=96 config-interval=-1",
}
AAC = "aacparse ! rtpmp4gpay name=pay{n} pt=97"


def launch(kind, path):
    source = 'filesrc location="%s"' % path.replace('"', '\\"')
    if kind in VIDEO:
        return "( %s ! qtdemux ! %s )" % (source, VIDEO[kind])
    if kind == "aac":
        return "( %s ! qtdemux ! %s )" % (source, AAC.format(n=0))
    if kind in ("h264+aac", "mpeg4+aac"):
        video = VIDEO[kind.split("+")[0]]
        return ("( %s ! qtdemux name=d d.video_0 ! queue ! %s d.audio_0 ! queue ! %s )"
                % (source, video, AAC.format(n=1)))
    if kind == "pcmu":
        return "( %s ! wavparse ! rtppcmupay name=pay0 pt=0 )" % source
    if kind == "g726":
        return ("( %s ! wavparse ! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 ! "
                "avenc_g726 bitrate=32000 ! rtpg726pay name=pay0 pt=98 )" % source)
    if kind == "jpeg":
        return "( %s ! avidemux ! jpegparse ! rtpjpegpay name=pay0 pt=26 )" % source
    raise SystemExit("rtsp_peer: unknown media kind %r" % kind)


LOWER = {
    "udp": GstRtsp.RTSPLowerTrans.UDP,
    "multicast": GstRtsp.RTSPLowerTrans.UDP_MCAST,
    "tcp": GstRtsp.RTSPLowerTrans.TCP,
    "any": GstRtsp.RTSPLowerTrans.UDP | GstRtsp.RTSPLowerTrans.UDP_MCAST | GstRtsp.RTSPLowerTrans.TCP,
}


LINKED_PEER_ADDRESS = "10.9.0.2"
LINKED_CLIENT_ADDRESS = "10.9.0.1"
CLONE_NEWNET = 0x40000000


def interfaces():
    with open("/proc/self/net/dev") as table:
        return [line.split(":")[0].strip() for line in table.readlines()[2:]]


def ip(*args):
    done = subprocess.run(["ip", *args], stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit("rtsp_peer: ip %s: %s" % (" ".join(args), done.stderr.strip()))


def enter_linked_namespace():
    if interfaces() != ["lo"]:
        raise SystemExit("rtsp_peer: --linked-namespace needs a private network namespace (lo alone)")
    libc = ctypes.CDLL(None, use_errno=True)
    outer = os.open("/proc/self/ns/net", os.O_RDONLY)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise SystemExit("rtsp_peer: unshare: %s" % os.strerror(ctypes.get_errno()))
    inner = os.open("/proc/self/ns/net", os.O_RDONLY)
    if libc.setns(outer, CLONE_NEWNET) != 0:
        raise SystemExit("rtsp_peer: setns: %s" % os.strerror(ctypes.get_errno()))
    ip("link", "add", "kpeer0", "type", "veth", "peer", "name", "kpeer1",
       "netns", "/proc/%d/fd/%d" % (os.getpid(), inner))
    ip("addr", "add", LINKED_CLIENT_ADDRESS + "/24", "dev", "kpeer0")
    ip("link", "set", "kpeer0", "up", "multicast", "on")
    ip("route", "replace", "224.0.0.0/4", "dev", "kpeer0")
    if libc.setns(inner, CLONE_NEWNET) != 0:
        raise SystemExit("rtsp_peer: setns: %s" % os.strerror(ctypes.get_errno()))
    os.close(outer)
    os.close(inner)
    ip("link", "set", "lo", "up")
    ip("addr", "add", LINKED_PEER_ADDRESS + "/24", "dev", "kpeer1")
    ip("link", "set", "kpeer1", "up", "multicast", "on")
    ip("route", "add", "224.0.0.0/4", "dev", "kpeer1")
    return LINKED_PEER_ADDRESS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--transport", choices=sorted(LOWER), default="any")
    parser.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--linked-namespace", action="store_true")
    parser.add_argument("mounts", nargs="+")
    args = parser.parse_args()
    # Before GStreamer starts a thread: setns needs a process of one thread.
    address = enter_linked_namespace() if args.linked_namespace else "127.0.0.1"

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(address)
    server.set_service(str(args.port))
    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if args.auth == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)

    mounts = server.get_mount_points()
    for index, spec in enumerate(args.mounts):
        mount, _, media = spec.partition("=")
        kind, _, path = media.partition(":")
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch(kind, path))
        factory.set_shared(True)
        factory.set_protocols(LOWER[args.transport])
        if args.transport in ("multicast", "any"):
            pool = GstRtspServer.RTSPAddressPool()
            base = 16 * index
            pool.add_range("224.3.0.%d" % (base + 1), "224.3.0.%d" % (base + 15), 21000 + 100 * index,
                           21099 + 100 * index, 1)
            factory.set_address_pool(pool)
        if args.auth != "none":
            permissions = GstRtspServer.RTSPPermissions()
            permissions.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
            permissions.add_permission_for_role("user", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
            factory.set_permissions(permissions)
        mounts.add_factory(mount, factory)

    if server.attach(None) == 0:
        raise SystemExit("rtsp_peer: cannot listen on %s:%d" % (address, args.port))
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    sys.stdout.write("%d\n" % server.get_bound_port())
    sys.stdout.flush()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

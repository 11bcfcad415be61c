"""Uploads files to the FTP peer with ftplib: each argument is LOCAL=REMOTE, or LOCAL=REMOTE=slow
for an upload in blocks of 1 KiB with a pause after each (an upload in progress for a while).
Also checks that an anonymous login is refused (530). The password comes on standard input.

  /usr/bin/python3 ftp_upload.py [--times FILE] PORT USER FILE... < password

With --times, a line "REMOTE START END" goes to FILE as each upload ends: the seconds on the
monotonic clock (the one std::chrono::steady_clock reads) when the upload began and ended.
"""
import ftplib
import sys
import time

arguments = sys.argv[1:]
times = None
if arguments[:1] == ["--times"]:
    times = open(arguments[1], "w")
    arguments = arguments[2:]
port, user = int(arguments[0]), arguments[1]
password = sys.stdin.readline().rstrip("\n")

anonymous = ftplib.FTP()
anonymous.connect("127.0.0.1", port, timeout=10)
try:
    anonymous.login()
    sys.exit("anonymous login accepted")
except ftplib.error_perm as error:
    if not str(error).startswith("530"):
        sys.exit("anonymous login: " + str(error))
anonymous.close()

ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port, timeout=10)
ftp.login(user, password)
for item in arguments[2:]:
    parts = item.split("=")
    local, remote, slow = parts[0], parts[1], len(parts) > 2
    began = time.monotonic()
    with open(local, "rb") as source:
        if slow:
            ftp.storbinary("STOR " + remote, source, blocksize=1024, callback=lambda block: time.sleep(0.05))
        else:
            ftp.storbinary("STOR " + remote, source)
    if times:
        times.write("%s %.6f %.6f\n" % (remote, began, time.monotonic()))
        times.flush()
ftp.quit()

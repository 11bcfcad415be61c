"""The FTP peer of the event-feed tests: pyftpdlib on 127.0.0.1 with an ephemeral control
port, written to PORT_FILE once listening; one user (password read from standard input, never
logged) whose home is HOME; no anonymous login. Runs until terminated.

  /usr/bin/python3 ftp_peer.py HOME USER PORT_FILE  < password
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

home, user, port_file = sys.argv[1:4]
password = sys.stdin.readline().rstrip("\n")
logging.basicConfig(level=logging.CRITICAL)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmw")
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None  # ephemeral ports on the control connection's address, 127.0.0.1
server = FTPServer(("127.0.0.1", 0), handler)
port = server.socket.getsockname()[1]
with open(port_file + ".tmp", "w") as out:
    out.write(str(port))
os.rename(port_file + ".tmp", port_file)
server.serve_forever(timeout=0.5)

# A real FTP server for the tests: pyftpdlib on loopback, one user, a root
# folder, a free port written to a file once the server listens.
#   ftp_server.py ROOT USER PASSWORD PORTFILE HOLD MLSD
# HOLD: after this many bytes every data connection rests once for 300 ms,
# so that a transfer can be watched while it runs (0: never);
# MLSD: 0 makes the server answer MLSD and MLST as unknown commands.
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, port_file, hold, mlsd = sys.argv[1:7]
logging.basicConfig(level=logging.ERROR)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


class Handler(FTPHandler):
    pass


class Held(ThrottledDTPHandler):
    """A data connection that rests once, after hold_after bytes."""

    hold_after = 0
    hold_seconds = 0.3

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._count = 0
        self._held = False
        self._resume = None

    def recv(self, buffer_size):
        chunk = super().recv(buffer_size)
        self._account(len(chunk))
        return chunk

    def send(self, data):
        sent = super().send(data)
        self._account(sent)
        return sent

    def _account(self, n):
        self._count += n
        if self._held or self._count < self.hold_after:
            return
        self._held = True

        def resume():
            self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

        self.del_channel()
        self._resume = self.ioloop.call_later(self.hold_seconds, resume, _errback=self.handle_error)

    def close(self):
        if self._resume is not None and not self._resume.cancelled:
            self._resume.cancel()
        super().close()


Handler.authorizer = authorizer
Handler.banner = "test server ready"
Handler.auth_failed_timeout = 0.01
if mlsd == "0":
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
if int(hold) > 0:
    Held.hold_after = int(hold)
    Handler.dtp_handler = Held
    Handler.use_sendfile = False

server = FTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".part", "w") as f:
    f.write(str(server.address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever(timeout=0.01)

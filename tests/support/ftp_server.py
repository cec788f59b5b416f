# A real FTP server for the tests: pyftpdlib on loopback, one user, a root
# folder, a free port written to a file once the server listens.
#   ftp_server.py ROOT USER PASSWORD PORTFILE HOLD MLSD
# HOLD: after this many bytes every data connection rests once, so that a
# transfer can be watched while it runs (0: never): a download for 300 ms
# (the watcher measures the local file), an upload until 300 ms after a
# listing of the site has been sent (the watcher's measure of the file on
# the site, however slow a loaded machine makes it), at most 5 s;
# MLSD: 0 makes the server answer MLSD and MLST as unknown commands.
import logging
import os
import sys
import time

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
    hold_longest = 5.0
    # Data connections closed so far (an upload's rest waits for one more).
    closed = 0

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._count = 0
        self._held = False
        self._resume = None
        self._closed_once = False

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
        closed_before = Held.closed
        started = time.monotonic()

        def resume():
            self._resume = None
            self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

        def look():
            if Held.closed > closed_before or time.monotonic() - started >= self.hold_longest:
                self._resume = self.ioloop.call_later(self.hold_seconds, resume, _errback=self.handle_error)
            else:
                self._resume = self.ioloop.call_later(0.01, look, _errback=self.handle_error)

        self.del_channel()
        self._resume = self.ioloop.call_later(self.hold_seconds if not self.receive else 0.01,
                                              resume if not self.receive else look, _errback=self.handle_error)

    def close(self):
        if self._resume is not None and not self._resume.cancelled:
            self._resume.cancel()
        if not self._closed_once:
            self._closed_once = True
            Held.closed += 1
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

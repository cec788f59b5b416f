# A real FTP server for the tests: pyftpdlib on loopback, one user, a root
# folder, a free port written to a file once the server listens.
#   ftp_server.py ROOT USER PASSWORD PORTFILE HOLD MLSD [FLAGS]
# HOLD: after this many bytes every data connection rests once, so that a
# transfer can be watched while it runs (0: never): a download for 300 ms
# (the watcher measures the local file), an upload until 300 ms after a
# listing of the site has been sent (the watcher's measure of the file on
# the site, however slow a loaded machine makes it), at most 5 s;
# MLSD: 0 makes the server answer MLSD and MLST as unknown commands.
# Every login adds a line to the file PORTFILE.logins.
# FLAGS, comma-separated, make it behave like a stock daemon or a bad site:
#   hide-dots      a plain LIST leaves out names beginning with '.' (LIST -a,
#                  also "LIST -a PATH", shows them)
#   no-mfmt        no MFMT (FEAT does not name it)
#   site-utime     SITE UTIME YYYYMMDDHHMMSS PATH, named by SITE HELP
#   mdtm-set       MDTM YYYYMMDDHHMMSS PATH sets the time (213), as vsftpd
#                  does; without it that form asks for a file of that name
#   refuse-rename  RNTO is refused
#   drop-rename    at RNTO the session is cut, without an answer
#   no-mdtm        no MDTM (FEAT does not name it): a site that answers LIST
#                  and SIZE but gives no exact time
#   drop-put=N     the connection of an upload is cut after N bytes
#   full-disk      an upload's data is taken in, then answered "451 Failure
#                  writing to local file." (a full disk on vsftpd)
#   endless-list   a listing never ends
#   trickle        listings and files are sent 1 byte a second
#   drip           like endless-list, but at about 5 KB a second
#   unreadable=NAME  folders named NAME can be entered but not read, as
#                  vsftpd answers for a folder of mode 311: LIST of its path
#                  shows only its own entry (the parent's listing filtered
#                  by the name), LIST inside it ends with "226 Transfer done
#                  (but failed to open directory)." and no lines
#   locked=NAME    folders named NAME cannot be entered either (mode 000 on
#                  vsftpd): CWD is refused, LIST of the path as above
#   unreadable-self=NAME  LIST of such a folder, given or inside, shows only
#                  its own entry
#   refused=NAME   CWD, LIST and MLSD of such a folder are refused with 550
#   named-refusals a CWD into a folder that is not there is refused with
#                  the path named, as pure-ftpd refuses it: "550 Can't change
#                  directory to /PATH: No such file or directory"
#   hold-until-released  a download's rest lasts until the file PORTFILE.release
#                  appears (the test has seen the transfer; the file is then
#                  removed), at most 5 s, instead of 300 ms
import calendar
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, port_file, hold, mlsd = sys.argv[1:7]
flags = {}
for flag in (sys.argv[7] if len(sys.argv) > 7 else "").split(","):
    if flag:
        name, _, value = flag.partition("=")
        flags[name] = value
logging.basicConfig(level=logging.ERROR)
release_file = port_file + ".release"

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


def named(path, flag):
    return flag in flags and os.path.basename(os.path.normpath(path)) == flags[flag]


def within(path, flag):
    """The path is below a folder named by the flag (or is it)."""
    return flag in flags and flags[flag] in os.path.normpath(path).split(os.sep)


class Handler(FTPHandler):
    list_all = True
    list_given = False
    next_226 = None

    def on_login(self, username):
        # Every login, a line in PORTFILE.logins: how often a client logged in.
        with open(port_file + ".logins", "a") as f:
            f.write(username + "\n")

    def pre_process_command(self, line, cmd, arg):
        if cmd == "LIST":
            words = arg.split(" ", 1)
            if "hide-dots" in flags:
                self.list_all = words[0].startswith("-") and "a" in words[0]
            if words[0].startswith("-"):
                arg = words[1] if len(words) > 1 else ""
            self.list_given = bool(arg)
        if cmd == "MDTM" and "mdtm-set" in flags and len(arg) > 15 and arg[:14].isdigit() and arg[14] == " ":
            try:
                t = calendar.timegm(time.strptime(arg[:14], "%Y%m%d%H%M%S"))
                path = self.fs.ftp2fs(arg[15:])
                if not self.fs.validpath(path):
                    raise OSError("outside")
                os.utime(path, (t, t))
            except (ValueError, OSError):
                self.respond("550 Could not set file modification time.")
                return
            self.respond("213 File modification time set.")
            return
        return super().pre_process_command(line, cmd, arg)

    def respond(self, resp, logfun=None):
        if resp.startswith("226 ") and self.next_226:
            resp, self.next_226 = self.next_226, None
        if logfun is None:
            return super().respond(resp)
        return super().respond(resp, logfun=logfun)

    def ftp_CWD(self, path):
        if named(path, "locked") or named(path, "refused"):
            self.respond("550 Failed to change directory.")
            return
        if "named-refusals" in flags and not self.fs.isdir(path):
            self.respond("550 Can't change directory to %s: No such file or directory" % self.fs.fs2ftp(path))
            return
        return super().ftp_CWD(path)

    def ftp_MLSD(self, path):
        if "endless-list" in flags or "drip" in flags:
            return self._endless()
        if any(named(path, f) for f in ("unreadable", "locked", "unreadable-self", "refused")):
            self.respond("550 Permission denied.")
            return
        return super().ftp_MLSD(path)

    def _own_entry(self, path):
        parent, name = os.path.split(os.path.normpath(path))
        producer = BufferedIteratorProducer(self.fs.format_list(parent, [name]))
        self.push_dtp_data(producer, isproducer=True, cmd="LIST")
        return path

    def ftp_LIST(self, path):
        if "endless-list" in flags or "drip" in flags:
            return self._endless()
        if named(path, "refused"):
            self.respond("550 Permission denied.")
            return
        if named(path, "unreadable-self") or (
                self.list_given and (named(path, "unreadable") or named(path, "locked"))):
            return self._own_entry(path)
        if within(path, "unreadable") or within(path, "locked"):
            self.next_226 = "226 Transfer done (but failed to open directory)."
            self.push_dtp_data(b"", cmd="LIST")
            return path
        if "hide-dots" in flags and not self.list_all and self.fs.isdir(path):
            listing = sorted(n for n in self.fs.listdir(path) if not n.startswith("."))
            producer = BufferedIteratorProducer(self.fs.format_list(path, listing))
            self.push_dtp_data(producer, isproducer=True, cmd="LIST")
            return path
        return super().ftp_LIST(path)

    def _endless(self):
        line = "-rw-r--r--   1 owner    group         1 Jan  1 00:00 x\r\n".encode()

        def lines():
            n = 0
            while True:
                n += 1
                yield line.replace(b" x", b" x%d" % n) * 64

        self.push_dtp_data(BufferedIteratorProducer(lines()), isproducer=True, cmd="LIST")

    def ftp_RNTO(self, path):
        if "drop-rename" in flags:
            self.close()
            return
        if "refuse-rename" in flags:
            self._rnfr = None
            self.respond("550 Renaming is not allowed here.")
            return
        return super().ftp_RNTO(path)

    def ftp_SITE_UTIME(self, line):
        stamp, _, name = line.partition(" ")
        try:
            t = calendar.timegm(time.strptime(stamp, "%Y%m%d%H%M%S"))
            path = self.fs.ftp2fs(name)
            if not self.fs.validpath(path):
                raise OSError("outside")
            os.utime(path, (t, t))
        except (ValueError, OSError):
            self.respond("550 SITE UTIME failed.")
            return
        self.respond("200 SITE UTIME command successful.")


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

        def released():
            try:
                os.remove(release_file)
                return True
            except FileNotFoundError:
                return False

        def look_released():
            if released() or time.monotonic() - started >= self.hold_longest:
                resume()
            else:
                self._resume = self.ioloop.call_later(0.01, look_released, _errback=self.handle_error)

        self.del_channel()
        if self.receive:
            self._resume = self.ioloop.call_later(0.01, look, _errback=self.handle_error)
        elif "hold-until-released" in flags:
            self._resume = self.ioloop.call_later(0.01, look_released, _errback=self.handle_error)
        else:
            self._resume = self.ioloop.call_later(self.hold_seconds, resume, _errback=self.handle_error)

    def close(self):
        if self._resume is not None and not self._resume.cancelled:
            self._resume.cancel()
        if not self._closed_once:
            self._closed_once = True
            Held.closed += 1
        super().close()


class Paced(ThrottledDTPHandler):
    """Sends at most `piece` bytes, then rests `rest` seconds."""

    piece = 1
    rest = 0.5

    def send(self, data):
        sent = super().send(data[: self.piece])
        if sent and self.connected:
            self.del_channel()
            self._resume = self.ioloop.call_later(self.rest, self._wake, _errback=self.handle_error)
        return sent

    def _wake(self):
        self._resume = None
        self.add_channel(events=self.ioloop.WRITE)

    def close(self):
        resume = getattr(self, "_resume", None)
        if resume is not None and not resume.cancelled:
            resume.cancel()
        super().close()


class Trickle(Paced):
    """Sends one byte, then rests half a second."""


class Drip(Paced):
    """Sends at most 100 bytes every 20 ms."""

    piece = 100
    rest = 0.02


class FullDisk(ThrottledDTPHandler):
    """An upload taken in whole and then refused as a full disk refuses it."""

    def handle_close(self):
        if not self._closed and self.receive:
            self._resp = ("451 Failure writing to local file.", logging.warning)
            self.close()
            return
        super().handle_close()


class DropPut(ThrottledDTPHandler):
    """An upload's connection cut (the whole session) after some bytes."""

    drop_after = 0

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._got = 0
        self._dropping = False

    def recv(self, buffer_size):
        chunk = super().recv(buffer_size)
        self._got += len(chunk)
        if self.receive and self._got >= self.drop_after and not self._dropping:
            self._dropping = True
            self.del_channel()
            self.ioloop.call_later(0.01, self._drop, _errback=self.handle_error)
        return chunk

    def _drop(self):
        cmd = self.cmd_channel
        self.close()
        cmd.close()


Handler.authorizer = authorizer
Handler.banner = "test server ready"
Handler.auth_failed_timeout = 0.01
if mlsd == "0":
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
if "no-mfmt" in flags:
    Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k != "MFMT"}
if "no-mdtm" in flags:
    Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k != "MDTM"}
if "site-utime" in flags:
    Handler.proto_cmds = dict(Handler.proto_cmds)
    Handler.proto_cmds["SITE UTIME"] = dict(perm=None, auth=True, arg=True,
                                            help="Syntax: SITE UTIME <SP> YYYYMMDDHHMMSS path.")
if "trickle" in flags:
    Handler.dtp_handler = Trickle
    Handler.use_sendfile = False
if "drip" in flags:
    Handler.dtp_handler = Drip
    Handler.use_sendfile = False
if "full-disk" in flags:
    Handler.dtp_handler = FullDisk
if "drop-put" in flags:
    DropPut.drop_after = int(flags["drop-put"])
    Handler.dtp_handler = DropPut
    Handler.use_sendfile = False
if int(hold) > 0:
    Held.hold_after = int(hold)
    Handler.dtp_handler = Held
    Handler.use_sendfile = False

server = FTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".part", "w") as f:
    f.write(str(server.address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever(timeout=0.01)

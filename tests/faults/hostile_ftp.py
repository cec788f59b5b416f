"""A small FTP server of the suite's own, on loopback, that says what a
scenario tells it to: listings with any raw lines (names holding ../, /,
CR LF, entries in a layout no client can read), files whose transfer is
cut off in the middle, a listing that fails. Passive mode only; one login.

    server = HostileFtp(scenario); server.start(); ...; server.stop()

A scenario: user, password, folders (path -> list of raw listing lines as
bytes, or None for a listing that fails), files (path -> bytes), drops
(paths whose RETR sends half the bytes and then closes both connections),
and `stored` (path -> bytes) filled by STOR."""

import posixpath
import socket
import threading


class Scenario:
    def __init__(self, user, password):
        self.user = user
        self.password = password
        self.folders = {"/": []}
        self.files = {}
        self.drops = set()
        self.stored = {}
        self.made = []
        self.commands = []  # every command line received, as text

    def add_file(self, path, data, when=b"Jan 01  2024"):
        """A file with an ordinary `ls -l` line in its folder."""
        folder, name = posixpath.split(path)
        self.files[path] = data
        self.line(folder, b"-rw-r--r--   1 ftp      ftp      %10d " % len(data) + when + b" " + name.encode())

    def add_folder(self, path, when=b"Jan 01  2024"):
        parent, name = posixpath.split(path)
        self.folders.setdefault(path, [])
        self.line(parent, b"drwxr-xr-x   2 ftp      ftp            4096 " + when + b" " + name.encode())

    def line(self, folder, raw):
        self.folders.setdefault(folder or "/", []).append(raw)


class HostileFtp:
    def __init__(self, scenario):
        self.scenario = scenario
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.running = False
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
        except OSError:
            pass
        self.thread.join(timeout=5)
        self.sock.close()

    def _serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            if not self.running:
                conn.close()
                return
            threading.Thread(target=Session(self.scenario, conn).run, daemon=True).start()


class Session:
    def __init__(self, scenario, conn):
        self.s = scenario
        self.conn = conn
        self.cwd = "/"
        self.user = None
        self.logged_in = False
        self.passive = None
        self.rest = 0

    def reply(self, text):
        self.conn.sendall(text.encode("utf-8", "surrogateescape") + b"\r\n")

    def path(self, arg):
        return posixpath.normpath(posixpath.join(self.cwd, arg or "."))

    def data(self):
        if self.passive is None:
            return None
        self.passive.settimeout(10)
        try:
            conn, _ = self.passive.accept()
        except OSError:
            conn = None
        self.passive.close()
        self.passive = None
        return conn

    def run(self):
        try:
            self.reply("220 hostile test server")
            buf = b""
            while True:
                chunk = self.conn.recv(4096)
                if not chunk:
                    return
                buf += chunk
                while b"\r\n" in buf or b"\n" in buf:
                    cut = buf.find(b"\n")
                    line, buf = buf[:cut].rstrip(b"\r"), buf[cut + 1:]
                    if not self.command(line.decode("utf-8", "surrogateescape")):
                        return
        except OSError:
            return
        finally:
            self.conn.close()

    def command(self, line):
        verb, _, arg = line.partition(" ")
        verb = verb.upper()
        self.s.commands.append(line)
        if verb == "USER":
            self.user = arg
            self.reply("331 password please")
        elif verb == "PASS":
            if self.user == self.s.user and arg == self.s.password:
                self.logged_in = True
                self.reply("230 logged in")
            else:
                self.reply("530 login incorrect")
        elif verb == "QUIT":
            self.reply("221 bye")
            return False
        elif not self.logged_in:
            self.reply("530 please log in")
        elif verb == "SYST":
            self.reply("215 UNIX Type: L8")
        elif verb in ("FEAT",):
            self.reply("211 no features")
        elif verb in ("TYPE", "MODE", "STRU", "NOOP", "OPTS", "ALLO"):
            self.reply("200 ok")
        elif verb == "PWD":
            self.reply(f'257 "{self.cwd}"')
        elif verb == "CWD":
            p = self.path(arg)
            if p in self.s.folders:
                self.cwd = p
                self.reply("250 ok")
            else:
                self.reply("550 no such folder")
        elif verb == "CDUP":
            self.cwd = posixpath.dirname(self.cwd) or "/"
            self.reply("250 ok")
        elif verb in ("PASV", "EPSV"):
            self.passive = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.passive.bind(("127.0.0.1", 0))
            self.passive.listen(1)
            port = self.passive.getsockname()[1]
            if verb == "EPSV":
                self.reply(f"229 Entering Extended Passive Mode (|||{port}|)")
            else:
                self.reply(f"227 Entering Passive Mode (127,0,0,1,{port >> 8},{port & 255})")
        elif verb in ("LIST", "NLST"):
            target = self.path("" if arg.startswith("-") else arg)
            lines = self.s.folders.get(target)
            if lines is None:
                self.reply("550 cannot list")
                return True
            conn = self.data()
            if conn is None:
                self.reply("425 no data connection")
                return True
            self.reply("150 here it comes")
            for raw in lines:
                if verb == "NLST":
                    raw = raw.split(b" ")[-1]
                conn.sendall(raw + b"\r\n")
            conn.close()
            self.reply("226 done")
        elif verb == "SIZE":
            p = self.path(arg)
            if p in self.s.files:
                self.reply(f"213 {len(self.s.files[p])}")
            else:
                self.reply("550 no such file")
        elif verb == "MDTM":
            self.reply("213 20240101000000" if self.path(arg) in self.s.files else "550 no such file")
        elif verb == "REST":
            self.rest = int(arg or 0)
            self.reply("350 ok")
        elif verb == "RETR":
            p = self.path(arg)
            if p not in self.s.files:
                self.reply("550 no such file")
                return True
            conn = self.data()
            if conn is None:
                self.reply("425 no data connection")
                return True
            self.reply("150 sending")
            body = self.s.files[p][self.rest:]
            self.rest = 0
            if p in self.s.drops:
                conn.sendall(body[:len(body) // 2])
                conn.close()
                return False  # the control connection goes too
            conn.sendall(body)
            conn.close()
            self.reply("226 done")
        elif verb == "STOR":
            p = self.path(arg)
            conn = self.data()
            if conn is None:
                self.reply("425 no data connection")
                return True
            self.reply("150 send it")
            got = b""
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                got += chunk
            conn.close()
            self.s.stored[p] = got
            self.reply("226 stored")
        elif verb == "MKD":
            p = self.path(arg)
            self.s.made.append(p)
            self.s.folders.setdefault(p, [])
            self.reply(f'257 "{p}" created')
        elif verb in ("DELE", "RMD", "RNFR", "RNTO", "SITE"):
            self.reply("550 not here")
        else:
            self.reply("502 not implemented")
        return True


def self_check():
    """The server speaks enough FTP for a standard client: a listing, a
    whole download, and a download that breaks off."""
    import ftplib
    s = Scenario("u", "p")
    s.add_folder("/site")
    s.add_file("/site/a.txt", b"hello\n")
    s.add_file("/site/cut.bin", b"x" * 100000)
    s.drops.add("/site/cut.bin")
    server = HostileFtp(s).start()
    try:
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", server.port, timeout=5)
        ftp.login("u", "p")
        ftp.cwd("/site")
        lines = []
        ftp.retrlines("LIST", lines.append)
        got = []
        ftp.retrbinary("RETR a.txt", got.append)
        cut = []
        broken = False
        try:
            ftp.retrbinary("RETR cut.bin", cut.append)
        except (EOFError, OSError, ftplib.Error):
            broken = True
        ok = (len(lines) == 2 and lines[0].endswith(" a.txt") and b"".join(got) == b"hello\n" and broken
              and len(b"".join(cut)) < 100000)
        return ok, f"listing {lines}, got {b''.join(got)!r}, cut transfer {len(b''.join(cut))} bytes, broken {broken}"
    finally:
        server.stop()

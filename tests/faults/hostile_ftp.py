"""A small FTP server of the suite's own, on loopback, that says what a
scenario tells it to: listings with hostile names (../, /, CR LF, the
client's own texts), entries in a layout no client can read, a listing that
fails or breaks off, files whose transfer is cut off in the middle.

It speaks the dialect of the project's client (libcurl): USER/PASS, PWD,
CWD, EPSV and PASV (passive mode only), TYPE, SIZE, MDTM, REST, RETR, STOR,
MKD; with `mlsd` on, also MLSD and MLST listings, MFMT, and a FEAT that
names them; with it off, MLSD/MLST/MFMT are refused (502) so that the
client falls back to LIST.

    server = HostileFtp(scenario); server.start(); ...; server.stop()

A scenario: its logins (user -> password), folders (path -> entries, or
None for a listing that fails), files (path -> bytes), drops (paths whose
RETR or listing sends half of its bytes and then closes both connections),
and what the server saw: `commands` (every command line), `logins` (the
users that logged in), `stored` (path -> bytes, filled by STOR), `made`
(MKD), `stamped` (MFMT).

Like a stock daemon, a scenario may also hide names beginning with '.'
from a plain LIST (`hide_dots`; "LIST -a" shows them), refuse CWD into
folders it lists (`cwd_refused`), cut an upload off after half of what
it was sent (`put_drops`: folders whose STOR breaks, both connections
closing), send a listing that never ends (`endless`: folders whose
listing goes on until the client closes it), answer for folders that can
be entered but not read as vsftpd does (`unread`: LIST of the path shows
the folder's own entry, LIST inside it ends with "226 Transfer done (but
failed to open directory)." and no lines), and rename a stored file
(RNFR/RNTO) or delete it (DELE)."""

import posixpath
import socket
import threading

WHEN = b"Jan 01  2024"
MODIFY = b"20240101000000"


class Entry:
    """An entry that the server renders in the dialect of the listing."""

    def __init__(self, kind, name, size=0, target=b""):
        self.kind = kind  # 'f', 'd' or 'l'
        self.name = name  # bytes, as sent
        self.size = size
        self.target = target

    def list_line(self):
        if self.kind == "d":
            return b"drwxr-xr-x   2 ftp      ftp            4096 " + WHEN + b" " + self.name
        if self.kind == "l":
            return b"lrwxrwxrwx   1 ftp      ftp      %10d " % len(self.target) + WHEN + b" " + self.name + \
                b" -> " + self.target
        return b"-rw-r--r--   1 ftp      ftp      %10d " % self.size + WHEN + b" " + self.name

    def mlsd_line(self):
        kind = {"f": b"type=file;size=%d;" % self.size, "d": b"type=dir;",
                "l": b"type=OS.unix=symlink;"}[self.kind]
        return kind + b"modify=" + MODIFY + b";perm=r; " + self.name


class Raw:
    """Lines sent as they stand: one for LIST, one for MLSD (None: nothing
    in that dialect)."""

    def __init__(self, list_line=None, mlsd_line=None):
        self.list = list_line
        self.mlsd = mlsd_line

    def list_line(self):
        return self.list

    def mlsd_line(self):
        return self.mlsd


class Scenario:
    def __init__(self, user, password, mlsd=False):
        self.logins = {user: password}
        self.mlsd = mlsd
        self.folders = {"/": []}
        self.files = {}
        self.drops = set()
        self.commands = []  # every command line received, as text
        self.logged_in = []  # the users that logged in
        self.stored = {}
        self.made = []
        self.stamped = []
        self.hide_dots = False
        self.cwd_refused = set()
        self.put_drops = set()
        self.endless = set()
        self.unread = set()
        self.renamed = []  # (from, to) of every rename done

    def add_login(self, user, password):
        self.logins[user] = password

    def add_file(self, path, data):
        folder, name = posixpath.split(path)
        self.files[path] = data
        self.entry(folder, Entry("f", name.encode(), len(data)))

    def put(self, path, data):
        """A file that a client stored or renamed: in the listing at once."""
        if path not in self.files:
            folder, name = posixpath.split(path)
            self.entry(folder, Entry("f", name.encode(), len(data)))
        else:
            folder, name = posixpath.split(path)
            for e in self.folders.get(folder) or []:
                if getattr(e, "name", None) == name.encode():
                    e.size = len(data)
        self.files[path] = data

    def drop(self, path):
        """A file deleted or renamed away; False when there was none."""
        if path not in self.files:
            return False
        folder, name = posixpath.split(path)
        self.folders[folder] = [e for e in self.folders.get(folder) or [] if getattr(e, "name", None) != name.encode()]
        del self.files[path]
        return True

    def add_folder(self, path):
        parent, name = posixpath.split(path)
        self.folders.setdefault(path, [])
        self.entry(parent, Entry("d", name.encode()))

    def name(self, folder, name, size=24, kind="f"):
        """A hostile name (bytes) listed in either dialect."""
        self.entry(folder, Entry(kind, name, size))

    def raw(self, folder, list_line=None, mlsd_line=None):
        self.entry(folder, Raw(list_line, mlsd_line))

    def entry(self, folder, e):
        self.folders.setdefault(folder or "/", []).append(e)

    def listing(self, folder, verb, every=True):
        """The bytes of a listing (None when it fails); every: the names
        beginning with '.' too, where the scenario hides them."""
        entries = self.folders.get(folder)
        if entries is None:
            return None
        if self.hide_dots and not every and verb == "LIST":
            entries = [e for e in entries if not getattr(e, "name", b"").startswith(b".")]
        lines = []
        if verb == "MLSD":
            lines.append(b"type=cdir;modify=" + MODIFY + b"; " + folder.encode())
        for e in entries:
            line = e.mlsd_line() if verb == "MLSD" else e.list_line()
            if line is None:
                continue
            if verb == "NLST":
                line = line.split(b" ")[-1]
            lines.append(line)
        return b"".join(l + b"\r\n" for l in lines)

    def facts(self, path):
        """The MLST facts of a file or folder, or None."""
        if path in self.files:
            return b"type=file;size=%d;modify=" % len(self.files[path]) + MODIFY + b";"
        if path in self.folders and self.folders[path] is not None:
            return b"type=dir;modify=" + MODIFY + b";"
        return None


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
                while b"\n" in buf:
                    cut = buf.find(b"\n")
                    line, buf = buf[:cut].rstrip(b"\r"), buf[cut + 1:]
                    if not self.command(line.decode("utf-8", "surrogateescape")):
                        return
        except OSError:
            return
        finally:
            self.conn.close()

    def send(self, body, dropped, done="226 done"):
        """Sends the body on a data connection; a dropped one gets half of
        it, and then both connections close. False when it was dropped."""
        conn = self.data()
        if conn is None:
            self.reply("425 no data connection")
            return True
        self.reply("150 here it comes")
        if dropped:
            conn.sendall(body[:len(body) // 2])
            conn.close()
            return False
        conn.sendall(body)
        conn.close()
        self.reply(done)
        return True

    def send_endless(self, verb):
        """Entries without end, until the client closes the connection."""
        conn = self.data()
        if conn is None:
            self.reply("425 no data connection")
            return True
        self.reply("150 here it comes")
        n = 0
        try:
            while True:
                block = []
                for _ in range(1024):
                    n += 1
                    e = Entry("f", b"f%d.txt" % n, 5)
                    block.append((e.mlsd_line() if verb == "MLSD" else e.list_line()) + b"\r\n")
                conn.sendall(b"".join(block))
        except OSError:
            pass
        conn.close()
        return False

    def command(self, line):
        verb, _, arg = line.partition(" ")
        verb = verb.upper()
        self.s.commands.append(line)
        mlsd = self.s.mlsd
        if verb == "USER":
            self.user = arg
            self.reply("331 password please")
        elif verb == "PASS":
            if self.user in self.s.logins and arg == self.s.logins[self.user]:
                self.logged_in = True
                self.s.logged_in.append(self.user)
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
        elif verb == "FEAT":
            if mlsd:
                self.conn.sendall(b"211-Features:\r\n EPSV\r\n MDTM\r\n MFMT\r\n MLST type*;size*;modify*;\r\n"
                                  b" REST STREAM\r\n SIZE\r\n211 End\r\n")
            else:
                self.reply("211 no features")
        elif verb in ("TYPE", "MODE", "STRU", "NOOP", "OPTS", "ALLO"):
            self.reply("200 ok")
        elif verb == "PWD":
            self.reply(f'257 "{self.cwd}"')
        elif verb == "CWD":
            p = self.path(arg)
            if p in self.s.folders and p not in self.s.cwd_refused:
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
        elif verb in ("LIST", "NLST", "MLSD"):
            if verb == "MLSD" and not mlsd:
                self.reply("502 not implemented")
                return True
            every = arg.startswith("-") and "a" in arg.split(" ")[0]
            if arg.startswith("-"):
                arg = arg.split(" ", 1)[1] if " " in arg else ""
            target = self.path(arg)
            if target in self.s.endless:
                return self.send_endless(verb)
            if target in self.s.unread and verb != "MLSD":
                if arg:
                    parent, name = posixpath.split(target)
                    own = [e for e in self.s.folders.get(parent, []) if getattr(e, "name", None) == name.encode()]
                    return self.send(b"".join(e.list_line() + b"\r\n" for e in own), False)
                return self.send(b"", False, "226 Transfer done (but failed to open directory).")
            body = self.s.listing(target, verb, every)
            if body is None:
                self.reply("550 cannot list")
                return True
            return self.send(body, target in self.s.drops)
        elif verb == "MLST":
            if not mlsd:
                self.reply("502 not implemented")
                return True
            p = self.path(arg)
            facts = self.s.facts(p)
            if facts is None:
                self.reply("550 no such item")
            else:
                self.conn.sendall(b"250-Listing " + p.encode() + b"\r\n " + facts + b" " + p.encode() +
                                  b"\r\n250 End\r\n")
        elif verb == "MFMT":
            if not mlsd:
                self.reply("502 not implemented")
                return True
            stamp, _, target = arg.partition(" ")
            self.s.stamped.append((self.path(target), stamp))
            self.reply(f"213 Modify={stamp}; {target}")
        elif verb == "SIZE":
            p = self.path(arg)
            if p in self.s.files:
                self.reply(f"213 {len(self.s.files[p])}")
            else:
                self.reply("550 no such file")
        elif verb == "MDTM":
            self.reply("213 " + MODIFY.decode() if self.path(arg) in self.s.files else "550 no such file")
        elif verb == "REST":
            self.rest = int(arg or 0)
            self.reply("350 ok")
        elif verb == "RETR":
            p = self.path(arg)
            if p not in self.s.files:
                self.reply("550 no such file")
                return True
            body = self.s.files[p][self.rest:]
            self.rest = 0
            return self.send(body, p in self.s.drops)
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
                if posixpath.dirname(p) in self.s.put_drops and len(got) >= 65536:
                    # Cut off: what arrived stays under the name it was sent to.
                    conn.close()
                    self.s.stored[p] = got
                    self.s.put(p, got)
                    return False
            conn.close()
            self.s.stored[p] = got
            self.s.put(p, got)
            self.reply("226 stored")
        elif verb == "MKD":
            p = self.path(arg)
            self.s.made.append(p)
            self.s.folders.setdefault(p, [])
            self.reply(f'257 "{p}" created')
        elif verb == "RNFR":
            self.rename_from = self.path(arg)
            if self.rename_from in self.s.files:
                self.reply("350 ready")
            else:
                self.reply("550 no such file")
        elif verb == "RNTO":
            src, dst = getattr(self, "rename_from", None), self.path(arg)
            self.rename_from = None
            data = self.s.files.get(src) if src else None
            if data is None:
                self.reply("503 RNFR first")
                return True
            self.s.drop(src)
            self.s.put(dst, data)
            self.s.renamed.append((src, dst))
            self.reply("250 renamed")
        elif verb == "DELE":
            p = self.path(arg)
            if self.s.drop(p):
                self.reply("250 deleted")
            else:
                self.reply("550 no such file")
        elif verb in ("RMD", "SITE"):
            self.reply("550 not here")
        else:
            self.reply("502 not implemented")
        return True


def self_check():
    """The server speaks enough FTP for a standard client, in both
    dialects: a listing, a whole download, a download that breaks off."""
    import ftplib
    details = []
    ok = True
    for mlsd in (False, True):
        s = Scenario("u", "p", mlsd=mlsd)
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
            if mlsd:
                names = [n for n, facts in ftp.mlsd() if facts.get("type") == "file"]
            else:
                lines = []
                ftp.retrlines("LIST", lines.append)
                names = [l.split(" ")[-1] for l in lines]
            got = []
            ftp.retrbinary("RETR a.txt", got.append)
            cut = []
            broken = False
            try:
                ftp.retrbinary("RETR cut.bin", cut.append)
            except (EOFError, OSError, ftplib.Error):
                broken = True
            this = (names == ["a.txt", "cut.bin"] and b"".join(got) == b"hello\n" and broken
                    and len(b"".join(cut)) < 100000 and s.logged_in == ["u"])
            ok = ok and this
            details.append(f"{'MLSD' if mlsd else 'LIST'}: names {names}, got {b''.join(got)!r}, "
                           f"cut transfer {len(b''.join(cut))} bytes, broken {broken}")
        finally:
            server.stop()
    return ok, "; ".join(details)

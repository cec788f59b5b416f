# A real FTP server for the tests: pyftpdlib on loopback, one user, a root
# folder, a free port written to a file once the server listens.
#   ftp_server.py ROOT USER PASSWORD PORTFILE THROTTLE MLSD
# THROTTLE: bytes per second of every data connection (0: no limit);
# MLSD: 0 makes the server answer MLSD and MLST as unknown commands.
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, port_file, throttle, mlsd = sys.argv[1:7]
logging.basicConfig(level=logging.ERROR)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


class Handler(FTPHandler):
    pass


Handler.authorizer = authorizer
Handler.banner = "test server ready"
Handler.auth_failed_timeout = 0.01
if mlsd == "0":
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
if int(throttle) > 0:
    class Throttled(ThrottledDTPHandler):
        pass

    Throttled.read_limit = int(throttle)
    Throttled.write_limit = int(throttle)
    Handler.dtp_handler = Throttled
    Handler.use_sendfile = False

server = FTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".part", "w") as f:
    f.write(str(server.address[1]))
os.rename(port_file + ".part", port_file)
# The loop wakes often: a reply that waits for a scheduled call is not
# held back for the default second.
server.serve_forever(timeout=0.01)

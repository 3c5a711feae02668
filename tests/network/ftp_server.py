# FTP test peer: a pyftpdlib server on 127.0.0.1 with one account, able to cut transfers short.
#
#   ftp_server.py PORT ROOT USER PASSWORD [--cut-upload N] [--cut-download N] [--cuts K]
#                 [--commands FILE]
#
# A second account, "reader" with the same password, may only list and read.
# With --commands every command the server receives (but PASS) is appended to FILE, one a line.
# With --cut-upload (--cut-download) the server closes the data connection of the first K
# uploads (downloads) once N bytes have crossed it and answers 426, as a dropped line would.
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class Cuts:
    upload = None
    download = None
    uploads_left = 0
    downloads_left = 0


class CuttingDTPHandler(DTPHandler):
    def _budget(self):
        """Bytes this transfer may still move before it is cut; None when it is not cut."""
        if not hasattr(self, "_left"):
            limit = Cuts.upload if self.receive else Cuts.download
            left = Cuts.uploads_left if self.receive else Cuts.downloads_left
            if limit is None or left <= 0:
                self._left = None
            else:
                if self.receive:
                    Cuts.uploads_left -= 1
                else:
                    Cuts.downloads_left -= 1
                self._left = limit
        return self._left

    def _cut(self):
        self.transfer_finished = False
        self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
        self.close()

    def recv(self, size):
        left = self._budget() if self.receive else None
        if left is not None:
            size = max(1, min(size, left))
        chunk = super().recv(size)
        if left is not None:
            self._left -= len(chunk)
        return chunk

    def handle_read(self):
        super().handle_read()
        if self.receive and getattr(self, "_left", None) == 0 and not self._closed:
            self._cut()

    handle_read_event = handle_read

    def send(self, data):
        left = None if self.receive else self._budget()
        if left is not None:
            data = data[:left]
        sent = super().send(data)
        if left is not None:
            self._left -= sent
            if self._left <= 0 and not self._closed:
                self._cut()
        return sent


class RecordingFTPHandler(FTPHandler):
    commands_file = None

    def pre_process_command(self, line, cmd, arg):
        if self.commands_file is not None and cmd != "PASS":
            with open(self.commands_file, "a", encoding="utf-8", errors="surrogateescape") as out:
                out.write((cmd + " " + arg).rstrip() + "\n")
        return super().pre_process_command(line, cmd, arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--cut-upload", type=int)
    parser.add_argument("--cut-download", type=int)
    parser.add_argument("--cuts", type=int, default=1)
    parser.add_argument("--commands")
    args = parser.parse_args()

    Cuts.upload = args.cut_upload
    Cuts.download = args.cut_download
    Cuts.uploads_left = args.cuts
    Cuts.downloads_left = args.cuts

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    authorizer.add_user("reader", args.password, args.root, perm="elr")
    handler = RecordingFTPHandler
    handler.commands_file = args.commands
    handler.authorizer = authorizer
    handler.dtp_handler = CuttingDTPHandler
    handler.use_sendfile = False  # every byte passes CuttingDTPHandler.send
    handler.auth_failed_timeout = 0
    logging.basicConfig(level=logging.ERROR)
    server = FTPServer(("127.0.0.1", args.port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()

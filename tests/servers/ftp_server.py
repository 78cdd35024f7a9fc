#!/usr/bin/python3
"""FTP server for the upload tests, on 127.0.0.1 and a free port.

One user whose home is the virtual root. Every stored file is also recorded as it came
over the wire (before any ASCII conversion) in RECORD/<name>.wire, and RECORD/<name>.json
says the transfer type and whether the control and data connections were TLS;
RECORD/commands.txt holds every command received, one a line.
With --encoding cp932 the server reads commands (logins, folder and file names) as CP932.
Prints "PORT <n>" once it listens; runs until it is killed.
"""
import argparse
import json
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def recording_dtp(base):
    class RecordingDTP(base):
        def readable(self):
            # A TLS client starts its handshake as soon as the data connection is up,
            # before STOR; the plain handler would take that early data for a hang-up.
            if getattr(self, "_ssl_requested", False) and not self._ssl_established:
                return True
            return super().readable()

        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            name = os.path.basename(self.file_obj.name)
            wire_path = os.path.join(self.cmd_channel.record_dir, name + ".wire")
            open(wire_path, "wb").close()
            convert = self._data_wrapper
            self.cmd_channel.last_transfer = {
                "type": type,
                "control_tls": bool(getattr(self.cmd_channel, "_ssl_established", False)),
                "data_tls": bool(getattr(self.cmd_channel, "_prot", False)),
            }

            def record(chunk):
                with open(wire_path, "ab") as wire:
                    wire.write(chunk)
                return convert(chunk) if convert is not None else chunk

            self._data_wrapper = record

    return RecordingDTP


def recording_handler(base, encoding):
    class RecordingHandler(base):
        record_dir = ""

        def decode(self, bytes):
            return bytes.decode(encoding, self.unicode_errors)

        def pre_process_command(self, line, cmd, arg):
            # Every command as it came, so a test can tell what left the client in plain text.
            with open(os.path.join(self.record_dir, "commands.txt"), "a") as out:
                out.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

        def on_file_received(self, file):
            info = dict(getattr(self, "last_transfer", {}))
            info["path"] = os.path.relpath(file, self.fs.root)
            name = os.path.basename(file)
            with open(os.path.join(self.record_dir, name + ".json"), "w") as out:
                json.dump(info, out)

    return RecordingHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--encoding", default="utf8",
                        help="how the server reads names and logins (utf8, or cp932 for a Shift_JIS server)")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmw")

    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        handler = recording_handler(TLS_FTPHandler, args.encoding)
        from OpenSSL import SSL
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        # Clients resume the control connection's session on the data connection.
        context.set_session_id(b"adrio-ftp-test")
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.ssl_context = context
        handler.dtp_handler = recording_dtp(TLS_DTPHandler)
    else:
        handler = recording_handler(FTPHandler, args.encoding)
        handler.dtp_handler = recording_dtp(DTPHandler)
    handler.authorizer = authorizer
    handler.record_dir = args.record
    handler.passive_ports = None

    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""SMTP server for the mail tests, on 127.0.0.1 (or --host) and a free port.

Every accepted message is written to RECORD/<n>.json: the envelope, whether the session
was TLS, the raw data (base64) and, decoded by Python's own mail parser, the header
names, the subject and the body. A recipient whose local part is "refused" is refused
with 550. With --cert and --key the server offers STARTTLS, or with --implicit-tls speaks TLS
from the first byte. --auth USER:PASSWORD offers AUTH PLAIN and LOGIN and requires it; AUTH is
offered only inside TLS unless --auth-without-tls. --hold-final-reply takes the whole message
and never answers the final "."; --starttls-delay SECONDS waits before it answers STARTTLS.
--transcript FILE gets every byte the clients sent in plain
text (inside TLS: after decryption), appended as it comes.
Prints "PORT <n>" once it listens; runs until it is killed.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class TranscribingSMTP(SMTP):
    def __init__(self, *args, transcript=None, starttls_delay=0, **kwargs):
        super().__init__(*args, **kwargs)
        self.transcript = transcript
        self.starttls_delay = starttls_delay

    async def smtp_STARTTLS(self, arg):
        await asyncio.sleep(self.starttls_delay)
        return await super().smtp_STARTTLS(arg)
    smtp_STARTTLS.__dict__.update(SMTP.smtp_STARTTLS.__dict__)

    def data_received(self, data):
        if self.transcript:
            with open(self.transcript, "ab") as out:
                out.write(data)
        super().data_received(data)


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)


class RecordingHandler:
    def __init__(self, record_dir, hold_final_reply=False, implicit_tls=False):
        self.record_dir = record_dir
        self.hold_final_reply = hold_final_reply
        self.implicit_tls = implicit_tls
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0] == "refused":
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.hold_final_reply:
            await asyncio.sleep(3600)
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        body = message.get_payload(decode=True) or b""
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None or self.implicit_tls,
            "helo": session.host_name or "",
            "auth_user": (session.auth_data or b"").decode("utf-8", "replace")
                         if isinstance(session.auth_data, bytes) else "",
            "raw": base64.b64encode(raw).decode("ascii"),
            "header_names": list(message.keys()),
            "subject": str(message.get("Subject", "")),
            "to": str(message.get("To", "")),
            "content_type": message.get_content_type(),
            "charset": message.get_content_charset() or "",
            "body": body.decode(message.get_content_charset() or "ascii", "replace"),
        }
        self.count += 1
        path = os.path.join(self.record_dir, "%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump(record, out, ensure_ascii=False)
        os.replace(path + ".part", path)
        return "250 Message accepted"


async def serve(args):
    tls_context = None
    if args.cert:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.cert, args.key)
    handler = RecordingHandler(args.record, args.hold_final_reply, args.implicit_tls)
    auth = {}
    if args.auth:
        user, _, password = args.auth.partition(":")
        auth = dict(authenticator=Authenticator(user, password), auth_required=True,
                    auth_require_tls=not (args.auth_without_tls or args.implicit_tls))
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: TranscribingSMTP(handler, tls_context=None if args.implicit_tls else tls_context,
                                 require_starttls=False, decode_data=False, enable_SMTPUTF8=True,
                                 transcript=args.transcript, starttls_delay=args.starttls_delay, **auth),
        args.host, 0, ssl=tls_context if args.implicit_tls else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--auth-without-tls", action="store_true")
    parser.add_argument("--hold-final-reply", action="store_true")
    parser.add_argument("--transcript")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--starttls-delay", type=float, default=0)
    args = parser.parse_args()
    asyncio.run(serve(args))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""SMTP server for the mail tests, on 127.0.0.1 and a free port.

Every accepted message is written to RECORD/<n>.json: the envelope, whether the session
was TLS, the raw data (base64) and, decoded by Python's own mail parser, the header
names, the subject and the body. A recipient whose local part is "refused" is refused
with 550. With --cert and --key the server offers STARTTLS.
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

from aiosmtpd.smtp import SMTP


class RecordingHandler:
    def __init__(self, record_dir):
        self.record_dir = record_dir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0] == "refused":
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        body = message.get_payload(decode=True) or b""
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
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
    handler = RecordingHandler(args.record)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, tls_context=tls_context, require_starttls=False,
                     decode_data=False, enable_SMTPUTF8=True),
        "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    asyncio.run(serve(args))


if __name__ == "__main__":
    sys.exit(main())

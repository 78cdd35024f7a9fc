#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 that answers normally up to one step of the dialogue and then
stops answering: --step greeting|ehlo|mail|rcpt|data|dot (or none). With --trickle it does not
fall silent but sends that reply one byte a second, so that no single read ever waits long.
--rcpt-reply BASE64 answers RCPT with those bytes instead.
Prints "PORT <n>" once it listens; runs until it is killed.
"""
import argparse
import asyncio
import base64
import sys

REPLIES = {
    "greeting": b"220 stall.test ESMTP\r\n",
    "ehlo": b"250-stall.test\r\n250 SIZE 1000000\r\n",
    "mail": b"250 2.1.0 OK\r\n",
    "rcpt": b"250 2.1.5 OK\r\n",
    "data": b"354 End data with <CR><LF>.<CR><LF>\r\n",
    "dot": b"250 2.0.0 Accepted\r\n",
    "quit": b"221 2.0.0 Bye\r\n",
}
COMMANDS = {b"EHLO": "ehlo", b"HELO": "ehlo", b"MAIL": "mail", b"RCPT": "rcpt", b"DATA": "data",
            b"QUIT": "quit"}


async def session(reader, writer, args):
    async def answer(step):
        reply = REPLIES[step]
        if step != args.step:
            writer.write(reply)
            await writer.drain()
            return
        if not args.trickle:
            await asyncio.sleep(3600)
        for i in range(len(reply)):
            writer.write(reply[i:i + 1])
            await writer.drain()
            await asyncio.sleep(1)

    try:
        await answer("greeting")
        while True:
            line = await reader.readline()
            if not line:
                return
            step = COMMANDS.get(line[:4].upper())
            if step is None:
                writer.write(b"502 5.5.2 Not implemented\r\n")
                continue
            await answer(step)
            if step == "data":
                await reader.readuntil(b"\r\n.\r\n")
                await answer("dot")
            elif step == "quit":
                return
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def serve(args):
    server = await asyncio.start_server(lambda r, w: session(r, w, args), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--step", required=True, choices=["greeting", "ehlo", "mail", "rcpt", "data", "dot", "none"])
    parser.add_argument("--trickle", action="store_true")
    parser.add_argument("--rcpt-reply")
    args = parser.parse_args()
    if args.rcpt_reply:
        REPLIES["rcpt"] = base64.b64decode(args.rcpt_reply)
    asyncio.run(serve(args))


if __name__ == "__main__":
    sys.exit(main())

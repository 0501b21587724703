#!/usr/bin/env python3
"""A relay on 127.0.0.1:PORT to UPSTREAM_PORT that holds each connection's
answers to RATE bytes a second, with no head start.

nginx's limit_rate lets every request have its first second's worth of bytes
at once (a request of under 1 MiB at limit_rate 1m is not held at all), so a
client that asks in ranges of under a megabyte is never slowed. This relay
is the mirror that gives each connection a steady 1 MiB/s: a token bucket
per connection, refilled at RATE and holding at most BURST bytes (16 KiB),
so neither a new connection nor one left idle starts with more. Requests go
upstream unhindered.

usage: capped_relay.py PORT UPSTREAM_PORT [RATE [COUNT_FILE]]
  RATE default 1048576. With COUNT_FILE the bytes sent to clients so far
  (answers, headers included) are written there every 20 ms, for a
  benchmark that counts what a run fetched.
It prints "listening" once it accepts connections and runs until killed.
"""
import asyncio
import os
import sys
import time

CHUNK = 16 * 1024
BURST = 16 * 1024
sent = 0


async def pump(reader, writer):
    try:
        while data := await reader.read(CHUNK):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def paced_pump(reader, writer, rate):
    global sent
    tokens, last = float(BURST), time.monotonic()
    try:
        while data := await reader.read(CHUNK):
            now = time.monotonic()
            tokens = min(float(BURST), tokens + (now - last) * rate)
            last = now
            tokens -= len(data)
            if tokens < 0:
                await asyncio.sleep(-tokens / rate)
            writer.write(data)
            await writer.drain()
            sent += len(data)
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def main():
    port, upstream_port = int(sys.argv[1]), int(sys.argv[2])
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 1048576

    async def relay(client_reader, client_writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, up_writer),
                             paced_pump(up_reader, client_writer, rate))

    async def count(path):
        while True:
            with open(path + ".tmp", "w") as out:
                out.write(f"{sent}\n")
            os.replace(path + ".tmp", path)
            await asyncio.sleep(0.02)

    server = await asyncio.start_server(relay, "127.0.0.1", port)
    if len(sys.argv) > 4:
        asyncio.ensure_future(count(sys.argv[4]))
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4, 5):
        sys.exit("usage: capped_relay.py PORT UPSTREAM_PORT [RATE [COUNT_FILE]]")
    asyncio.run(main())

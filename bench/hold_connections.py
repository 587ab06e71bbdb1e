#!/usr/bin/env python3
"""Holds COUNT connections to HOST:PORT open and silent (after the TLS handshake with --tls), prints
"held N" once they are up, and closes them all when standard input closes or after SECONDS."""
import argparse
import resource
import select
import socket
import ssl
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("host")
parser.add_argument("port", type=int)
parser.add_argument("count", type=int)
parser.add_argument("--tls", metavar="CA_FILE")
parser.add_argument("--seconds", type=float, default=60)
args = parser.parse_args()

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, args.count + 64)), hard))
context = None
if args.tls:
    context = ssl.create_default_context(cafile=args.tls)
held = []
deadline = time.monotonic() + args.seconds
for _ in range(args.count):
    if time.monotonic() > deadline:
        break
    try:
        s = socket.create_connection((args.host, args.port), timeout=10)
        if context:
            s = context.wrap_socket(s, server_hostname=args.host)
        held.append(s)
    except OSError as e:
        print(f"connection {len(held)} failed: {e}", file=sys.stderr)
        break
print(f"held {len(held)}", flush=True)
while time.monotonic() < deadline:
    ready, _, _ = select.select([sys.stdin], [], [], 0.2)
    if ready and not sys.stdin.readline():
        break
for s in held:
    s.close()

"""A free loopback port for a server a test starts.

The port is drawn from below the kernel's range of ephemeral ports, so no
outgoing connection of a test running beside this one takes it as its
source port between the draw and the server's bind; a port is taken only
when it can be bound at the moment of the draw. Two tests that draw the
same port are left to the starter's retry (run_e2e.start_host).
"""

import random
import socket

_RNG = random.SystemRandom()


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def _bindable(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def free_port():
    low = _ephemeral_low()
    if low > 12000:
        for _ in range(200):
            port = _RNG.randint(10000, low - 1)
            if _bindable(port):
                return port
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

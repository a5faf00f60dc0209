#!/usr/bin/env python3
"""What a chain's rollout with Ansible costs: the wall time of a play of
HOSTS hosts on the local connection (forks FORKS), each sending Store
Settings to PRINTERS loopback printers with orvo.qv318.switches, next to
the same printers in one 'qvswitch store --targets' run.

    ansible_rollout_bench.py QVSWITCH [HOSTS] [PRINTERS] [FORKS] [ROUNDS]
                                      (default 50, 2, 10, 3)

The printers are loopback listeners in this process that take a job until
the sender closes and count its bytes. Everything Ansible and qvswitch
write goes to a temporary folder.
"""
import json
import os
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

COLLECTION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ansible")
JOB_BYTES = 22  # "Paper Width=58mm": its set command and the write command


class LoopbackPrinters:
    """COUNT listening sockets served by one thread: every connection is read
    to its end, then closed; the bytes of each port are counted."""

    def __init__(self, count):
        self.selector = selectors.DefaultSelector()
        self.received = {}
        self.lock = threading.Lock()
        self.ports = []
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            s.listen(16)
            s.setblocking(False)
            port = s.getsockname()[1]
            self.ports.append(port)
            self.received[port] = 0
            self.selector.register(s, selectors.EVENT_READ, ("listen", port))
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            for key, _ in self.selector.select():
                kind, port = key.data
                if kind == "listen":
                    conn, _ = key.fileobj.accept()
                    conn.setblocking(False)
                    self.selector.register(conn, selectors.EVENT_READ, ("conn", port))
                    continue
                data = key.fileobj.recv(65536)
                if data:
                    with self.lock:
                        self.received[port] += len(data)
                else:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()

    def total(self):
        with self.lock:
            return sum(self.received.values())


def isolated_env(root):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ANSIBLE_", "XDG_")) and k != "HOME"}
    for name in ("home", "config", "data", "state", "cache", "ansible", "tmp", "collections"):
        os.makedirs(os.path.join(root, name))
    env.update({
        "HOME": os.path.join(root, "home"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_STATE_HOME": os.path.join(root, "state"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "ANSIBLE_HOME": os.path.join(root, "ansible"),
        "ANSIBLE_CONFIG": os.path.join(root, "ansible.cfg"),
        "ANSIBLE_LOCAL_TEMP": os.path.join(root, "tmp"),
        "ANSIBLE_REMOTE_TEMP": os.path.join(root, "tmp"),
        "ANSIBLE_COLLECTIONS_PATH": os.path.join(root, "collections"),
        "ANSIBLE_PYTHON_INTERPRETER": sys.executable,
        "ANSIBLE_RETRY_FILES_ENABLED": "false",
        "ANSIBLE_NOCOLOR": "true",
    })
    open(env["ANSIBLE_CONFIG"], "w").close()
    namespace = os.path.join(root, "collections", "ansible_collections", "orvo")
    os.makedirs(namespace)
    os.symlink(os.path.abspath(COLLECTION), os.path.join(namespace, "qv318"))
    return env


def timed(args, env, cwd):
    start = time.monotonic()
    run = subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    took = time.monotonic() - start
    if run.returncode != 0:
        sys.exit("%s failed (exit %d):\n%s\n%s" % (args[0], run.returncode, run.stdout[-3000:], run.stderr[-3000:]))
    return took


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    qvswitch = os.path.abspath(sys.argv[1])
    hosts, per_host, forks, rounds = (int(a) for a in (sys.argv[2:] + ["50", "2", "10", "3"][len(sys.argv) - 2:]))
    root = tempfile.mkdtemp(prefix="qv318-rollout-bench-")
    try:
        env = isolated_env(root)
        printers = LoopbackPrinters(hosts * per_host)
        uris = ["tcp://127.0.0.1:%d" % p for p in printers.ports]
        with open(os.path.join(root, "inventory"), "w") as f:
            f.write("[shops]\n")
            for h in range(hosts):
                targets = uris[h * per_host:(h + 1) * per_host]
                f.write("shop%02d ansible_connection=local qv318_targets='%s'\n" % (h, json.dumps(targets)))
        with open(os.path.join(root, "play.yml"), "w") as f:
            f.write("- hosts: shops\n  gather_facts: false\n  tasks:\n"
                    "    - orvo.qv318.switches:\n"
                    "        qvswitch: %s\n"
                    "        settings: {Paper Width: 58mm}\n"
                    "        targets: \"{{ qv318_targets }}\"\n" % json.dumps(qvswitch))
        with open(os.path.join(root, "targets"), "w") as f:
            f.write("\n".join(uris) + "\n")

        play_times, direct_times = [], []
        for _ in range(rounds):
            before = printers.total()
            play_times.append(timed(["ansible-playbook", "-i", "inventory", "--forks", str(forks), "play.yml"],
                                    env, root))
            direct_times.append(timed([qvswitch, "store", "--set", "Paper Width=58mm", "--targets", "targets"],
                                      env, root))
            # Every delivery ended with the printer's acknowledgement of its last byte.
            sent = printers.total() - before
            if sent != 2 * len(uris) * JOB_BYTES:
                sys.exit("the printers got %d bytes, not %d" % (sent, 2 * len(uris) * JOB_BYTES))
        play = statistics.median(play_times)
        direct = statistics.median(direct_times)
        print("%d hosts x %d printers, forks %d, median of %d rounds" % (hosts, per_host, forks, rounds))
        print("  ansible-playbook (orvo.qv318.switches)   %7.2f s" % play)
        print("  one qvswitch store --targets run         %7.2f s" % direct)
        print("  the play's overhead per host             %7.3f s" % ((play - direct) / hosts))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

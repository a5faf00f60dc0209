#!/usr/bin/env python3
"""The collection orvo.qv318 as a chain runs it: ansible-playbook with an
inventory of hosts on the local connection, each with its own virtual
printers (qvprinter on loopback ports), qvswitch from the build tree.

    collection_test.py QVSWITCH QVPRINTER COLLECTION [unittest arguments]

Every run has its own HOME, XDG_* folders and ANSIBLE_* folders under a
temporary folder: nothing of the user's is read or written.
"""
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import threading
import time
import unittest

QVSWITCH = QVPRINTER = COLLECTION = None
DEADLINE_S = 60

SHOP_SETTINGS = {"Paper Width": "58mm", "Code Page": "1252 (Windows Latin-1)", "cmbCR": 2}
SHOP_REPORTED = {"Paper Width": "58mm", "Code Page": "1252 (Windows Latin-1)",
                 "Treatment of <CR> Character": "Same as <LF>"}


class VirtualPrinter:
    """A qvprinter on a free loopback port; its JSON reports are collected
    as they come."""

    def __init__(self, folder, env):
        self.folder = folder
        os.makedirs(folder)
        self.process = subprocess.Popen(
            [QVPRINTER, "--tcp", "0", "--json", "--idle-timeout", "30", "--state", os.path.join(folder, "switches")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        self.reports = queue.Queue()
        self.messages = queue.Queue()
        threading.Thread(target=self._read, args=(self.process.stdout, self.reports), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.messages), daemon=True).start()
        listening = self._next(self.messages, "the listening message")
        prefix = "qvprinter: listening on tcp 127.0.0.1:"
        if not listening.startswith(prefix):
            raise AssertionError("qvprinter said %r" % listening)
        self.port = int(listening[len(prefix):])
        self.uri = "tcp://127.0.0.1:%d" % self.port

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.put(line.rstrip("\n"))
        into.put(None)

    def _next(self, source, what):
        try:
            line = source.get(timeout=DEADLINE_S)
        except queue.Empty:
            raise AssertionError("qvprinter %s: no %s within %d s" % (self.folder, what, DEADLINE_S))
        if line is None:
            raise AssertionError("qvprinter %s ended before %s" % (self.folder, what))
        return line

    def next_report(self):
        return json.loads(self._next(self.reports, "report"))

    def assert_jobs_before_marker(self, test, count):
        """Sends a marker job and checks that exactly `count` jobs came
        before it: a printer takes one connection at a time, in order, so
        the marker's number tells what it got earlier."""
        reports = [self.next_report() for _ in range(count)]
        with socket.create_connection(("127.0.0.1", self.port), timeout=DEADLINE_S) as s:
            s.sendall(b"MARK\n")
            s.shutdown(socket.SHUT_WR)
            s.recv(1)
        marker = self.next_report()
        test.assertEqual((marker["job"], marker["bytes"]), (count + 1, 5),
                         "%s got jobs before the marker: %s" % (self.uri, marker))
        return reports

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class CollectionTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qv318-ansible-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ANSIBLE_", "XDG_")) and k not in ("HOME", "PYTHONPATH")}
        folders = {}
        for name in ("home", "config", "data", "state", "cache", "runtime", "ansible", "local-tmp", "remote-tmp",
                     "collections", "galaxy-cache", "work"):
            folders[name] = os.path.join(self.root, name)
            os.makedirs(folders[name], mode=0o700)
        self.folders = folders
        env.update({
            "HOME": folders["home"],
            "XDG_CONFIG_HOME": folders["config"],
            "XDG_DATA_HOME": folders["data"],
            "XDG_STATE_HOME": folders["state"],
            "XDG_CACHE_HOME": folders["cache"],
            "XDG_RUNTIME_DIR": folders["runtime"],
            "ANSIBLE_HOME": folders["ansible"],
            "ANSIBLE_CONFIG": os.path.join(folders["work"], "ansible.cfg"),
            "ANSIBLE_LOCAL_TEMP": folders["local-tmp"],
            "ANSIBLE_REMOTE_TEMP": folders["remote-tmp"],
            "ANSIBLE_COLLECTIONS_PATH": folders["collections"],
            "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "false",
            "ANSIBLE_ROLES_PATH": os.path.join(folders["work"], "roles"),
            "ANSIBLE_GALAXY_CACHE_DIR": folders["galaxy-cache"],
            "ANSIBLE_PERSISTENT_CONTROL_PATH_DIR": os.path.join(folders["ansible"], "pc"),
            "ANSIBLE_SSH_CONTROL_PATH_DIR": os.path.join(folders["ansible"], "cp"),
            "ANSIBLE_PYTHON_INTERPRETER": sys.executable,
            "ANSIBLE_RETRY_FILES_ENABLED": "false",
            "ANSIBLE_NOCOLOR": "true",
            "ANSIBLE_FORCE_COLOR": "false",
            "ANSIBLE_STDOUT_CALLBACK": "task_results",
            "ANSIBLE_CALLBACK_PLUGINS": os.path.join(os.path.dirname(os.path.abspath(__file__)), "callback"),
            "ANSIBLE_LOAD_CALLBACK_PLUGINS": "true",
            "ANSIBLE_HOST_KEY_CHECKING": "false",
            "LC_ALL": "C.UTF-8",
        })
        self.env = env
        # An empty configuration file, so that none of the system's or the user's is read.
        open(env["ANSIBLE_CONFIG"], "w").close()
        self.printers = []

    def link_collection(self):
        """The collection's source, where ansible finds collections."""
        namespace = os.path.join(self.folders["collections"], "ansible_collections", "orvo")
        os.makedirs(namespace)
        os.symlink(COLLECTION, os.path.join(namespace, "qv318"))

    def printer(self):
        p = VirtualPrinter(os.path.join(self.root, "printer-%d" % len(self.printers)), self.env)
        self.printers.append(p)
        self.addCleanup(p.stop)
        return p

    def refusing_port(self):
        """A loopback port that refuses connections: bound, never listening,
        held for the whole test so nothing else takes it."""
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.addCleanup(s.close)
        return "tcp://127.0.0.1:%d" % s.getsockname()[1]

    def write(self, name, text):
        path = os.path.join(self.folders["work"], name)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))
        return path

    def inventory(self, hosts):
        """hosts: name -> list of targets. Every host is this machine, on the local connection."""
        lines = ["[shops]"]
        for name, targets in hosts.items():
            lines.append("%s ansible_connection=local qv318_targets='%s'" % (name, json.dumps(targets)))
        return self.write("inventory", "\n".join(lines) + "\n")

    def role_playbook(self, settings, skip_unchanged=False, **variables):
        variables = dict({
            "qv318_install": False,
            "qv318_qvswitch": QVSWITCH,
            "qv318_profile_path": self.folders["work"] + "/{{ inventory_hostname }}/qv318.profile",
            "qv318_settings": settings,
            "qv318_skip_unchanged": skip_unchanged,
        }, **variables)
        play = [{"hosts": "shops", "gather_facts": False,
                 "roles": [{"role": "orvo.qv318.printers", "vars": variables}]}]
        return self.write("role.yml", json.dumps(play))

    def play(self, inventory, playbook, *options):
        """Runs ansible-playbook; returns (exit status, the json callback's
        results as {host: last result of the task named}, raw output)."""
        run = subprocess.run(["ansible-playbook", "-i", inventory, "--forks", "5", *options, playbook],
                             cwd=self.folders["work"], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=300)
        try:
            output = json.loads(run.stdout)
        except ValueError:
            self.fail("ansible-playbook wrote no JSON (exit %d):\n%s\n%s" % (run.returncode, run.stdout, run.stderr))
        tasks = {}
        for play in output["plays"]:
            for task in play["tasks"]:
                tasks[task["task"]["name"]] = task["hosts"]
        return run.returncode, tasks, run

    def store_task(self, tasks):
        return tasks["orvo.qv318.printers : Store the settings on the host's printers"]

    def three_shops(self):
        """Three hosts: one printer, two printers, one printer and a port that refuses."""
        p = [self.printer() for _ in range(4)]
        refused = self.refusing_port()
        hosts = {"north": [p[0].uri], "south": [p[1].uri, p[2].uri], "east": [refused, p[3].uri]}
        return p, refused, self.inventory(hosts)

    def test_a_run_delivers_and_a_refused_target_fails_only_its_host(self):
        self.link_collection()
        printers, refused, inventory = self.three_shops()
        rc, tasks, run = self.play(inventory, self.role_playbook(SHOP_SETTINGS))
        self.assertEqual(rc, 2, run.stderr)
        store = self.store_task(tasks)
        for host in ("north", "south"):
            self.assertFalse(store[host].get("failed"), store[host])
            self.assertTrue(store[host]["changed"])
            self.assertEqual({r["result"] for r in store[host]["results"]}, {"delivered"})
        east = store["east"]
        self.assertTrue(east["failed"])
        self.assertTrue(east["changed"], "east's good printer got the job")
        self.assertIn(refused + ": Error 10061: Connection refused", east["msg"])
        self.assertEqual(east["failed_targets"], [refused])
        self.assertEqual([(r["target"], r["result"], r["error"]) for r in east["results"]],
                         [(refused, "failed", 10061), (printers[3].uri, "delivered", 0)])
        for p in printers:
            report, = p.assert_jobs_before_marker(self, 1)
            self.assertEqual({k: report["settings"][k] for k in SHOP_REPORTED}, SHOP_REPORTED, p.uri)
            self.assertEqual(report["unknown"], [])
            self.assertEqual(report["bytes"], east["bytes"])
        with open(os.path.join(self.folders["work"], "north", "qv318.profile")) as f:
            self.assertIn("Paper Width=58mm\n", f.read())

    def test_check_mode_sends_nothing_and_reports_the_job(self):
        self.link_collection()
        printers, refused, inventory = self.three_shops()
        # Installing from a .deb, in check mode: copied, so not installed.
        deb = self.write("qvswitch_0_all.deb", "no package\n")
        library = self.write("liborvolink0_0_all.deb", "no package\n")
        cache = os.path.join(self.root, "deb-cache")
        rc, tasks, run = self.play(inventory, self.role_playbook(
            SHOP_SETTINGS, qv318_install=True, qv318_deb=deb, qv318_library_debs=[library],
            qv318_deb_cache=cache), "--check")
        self.assertEqual(rc, 0, run.stderr)
        copied = tasks["orvo.qv318.printers : Copy the .deb files to the host"]
        installed = tasks["orvo.qv318.printers : Install the .deb files and their dependencies"]
        for host in ("north", "south", "east"):
            self.assertTrue(copied[host]["changed"], host)
            # The library first, then qvswitch.
            self.assertEqual([os.path.basename(r["item"]) for r in copied[host]["results"]],
                             ["liborvolink0_0_all.deb", "qvswitch_0_all.deb"], host)
            self.assertTrue(installed[host].get("skipped"), host)
        self.assertFalse(os.path.exists(cache))
        store = self.store_task(tasks)
        for host, targets in (("north", [printers[0].uri]), ("east", [refused, printers[3].uri])):
            self.assertTrue(store[host]["changed"])
            self.assertEqual(store[host]["targets"], targets)
            self.assertEqual({r["result"] for r in store[host]["results"]}, {"would deliver"})
            self.assertGreater(store[host]["bytes"], 0)
        self.assertFalse(os.path.exists(os.path.join(self.folders["work"], "north", "qv318.profile")))
        for p in printers:
            p.assert_jobs_before_marker(self, 0)

    def test_skip_unchanged_sends_a_job_once_per_target(self):
        self.link_collection()
        printers = [self.printer() for _ in range(3)]
        inventory = self.inventory({"north": [printers[0].uri], "south": [printers[1].uri, printers[2].uri]})
        rc, tasks, run = self.play(inventory, self.role_playbook(SHOP_SETTINGS, skip_unchanged=True))
        self.assertEqual(rc, 0, run.stderr)
        self.assertTrue(all(r["changed"] for r in self.store_task(tasks).values()))

        rc, tasks, run = self.play(inventory, self.role_playbook(SHOP_SETTINGS, skip_unchanged=True))
        self.assertEqual(rc, 0, run.stderr)
        for host, result in self.store_task(tasks).items():
            self.assertFalse(result["changed"], host)
            self.assertEqual({r["result"] for r in result["results"]}, {"skipped"}, host)
            self.assertEqual(result["targets"], [])
        state = os.path.join(self.folders["state"], "orvo.qv318", "delivered.json")
        with open(state) as f:
            self.assertEqual(sorted(json.load(f)["targets"]), sorted(p.uri for p in printers))
        for p in printers:
            p.assert_jobs_before_marker(self, 1)

        # Another job is not the same job: it goes out again.
        changed = dict(SHOP_SETTINGS, **{"Paper Width": "76mm"})
        rc, tasks, run = self.play(inventory, self.role_playbook(changed, skip_unchanged=True))
        self.assertEqual(rc, 0, run.stderr)
        self.assertTrue(all(r["changed"] for r in self.store_task(tasks).values()))
        for p in printers:
            self.assertEqual(p.next_report()["settings"]["Paper Width"], "76mm")

    def test_an_unknown_setting_or_entry_fails_every_host_before_anything_is_sent(self):
        self.link_collection()
        printers, refused, inventory = self.three_shops()
        for settings, message in (
                (dict(SHOP_SETTINGS, **{"Paper Width": "59mm"}),
                 "/qv318.profile:4: unknown entry '59mm' for Paper Width; valid entries"),
                (dict(SHOP_SETTINGS, **{"Paper Height": "58mm"}),
                 "/qv318.profile:7: unknown setting 'Paper Height'; valid settings")):
            with self.subTest(settings=settings):
                rc, tasks, run = self.play(inventory, self.role_playbook(settings))
                self.assertEqual(rc, 2, run.stderr)
                for host, result in self.store_task(tasks).items():
                    self.assertTrue(result["failed"], host)
                    self.assertFalse(result["changed"], host)
                    self.assertIn(message, result["msg"], host)
                    self.assertNotIn("orvo-qv318-", result["msg"], "names a private file")
                    self.assertNotIn("results", result)
        for p in printers:
            p.assert_jobs_before_marker(self, 0)

    def test_bad_options_fail_the_task_with_what_is_wrong(self):
        self.link_collection()
        printer = self.printer()
        inventory = self.inventory({"north": [printer.uri]})
        missing = os.path.join(self.root, "no-such-profile")
        # A FIFO where the record of delivered jobs belongs: read, it would never end.
        record = os.path.join(self.folders["state"], "orvo.qv318", "delivered.json")
        os.makedirs(os.path.dirname(record))
        os.mkfifo(record)
        cases = [
            ("a boolean entry", {"settings": {"Paper Rewinder": True}, "targets": [printer.uri]},
             "the entry of 'Paper Rewinder' is the boolean True"),
            ("an unknown entry", {"settings": {"Paper Width": "58mm", "Code Page": "1253"}, "targets": [printer.uri]},
             "qvswitch store: settings, 'Code Page': unknown entry '1253' for Code Page; valid entries"),
            ("no targets", {"settings": SHOP_SETTINGS, "targets": []}, "give at least one channel URI"),
            ("a target twice", {"settings": SHOP_SETTINGS, "targets": [printer.uri, printer.uri]}, "given twice"),
            ("a malformed target", {"settings": SHOP_SETTINGS, "targets": [printer.uri, "tcp://"]},
             "targets, 'tcp://': invalid TCP/IP printer"),
            ("a line break in a setting", {"settings": {"Paper Width=58mm\nCode Page": "1252"},
                                           "targets": [printer.uri]}, "is not a setting's name"),
            ("a line break in an entry", {"settings": {"Paper Width": "58mm\nCode Page=1252"},
                                          "targets": [printer.uri]}, "holds a line break"),
            ("settings and profile", {"settings": SHOP_SETTINGS, "profile": missing, "targets": [printer.uri]},
             "mutually exclusive"),
            ("neither settings nor profile", {"targets": [printer.uri]}, "one of the following is required"),
            ("a missing profile", {"profile": missing, "targets": [printer.uri]},
             "qvswitch store: %s: cannot read the profile" % missing),
            ("a profile that is no profile", {"profile": "/dev/null", "targets": [printer.uri]},
             "/dev/null: cannot read the profile"),
            ("no settings", {"settings": {}, "targets": [printer.uri]}, "name at least one setting"),
            ("a program that is no program", {"settings": SHOP_SETTINGS, "targets": [printer.uri],
                                              "qvswitch": "/dev/null"}, "/dev/null is not a program"),
            ("a missing program", {"settings": SHOP_SETTINGS, "targets": [printer.uri],
                                   "qvswitch": "no-such-qvswitch"}, "no-such-qvswitch"),
            ("a record of jobs that is no file", {"settings": SHOP_SETTINGS, "targets": [printer.uri],
                                                  "skip_unchanged": True},
             "skip_unchanged: cannot read %s: not a regular file" % record),
            ("a jobs count out of range", {"settings": SHOP_SETTINGS, "targets": [printer.uri], "jobs": 0},
             "invalid --jobs '0'"),
        ]
        tasks = []
        for name, args, _ in cases:
            args = dict({"qvswitch": QVSWITCH}, **args)
            tasks.append({"name": name, "orvo.qv318.switches": args, "ignore_errors": True})
        playbook = self.write("bad.yml", json.dumps([{"hosts": "shops", "gather_facts": False, "tasks": tasks}]))
        rc, results, run = self.play(inventory, playbook)
        for name, _, message in cases:
            with self.subTest(name):
                result = results[name]["north"]
                self.assertTrue(result.get("failed"), result)
                self.assertIn(message, result["msg"])
                self.assertNotIn("orvo-qv318-", result["msg"], "names a private file")
        printer.assert_jobs_before_marker(self, 0)

    def test_the_built_collection_installs_and_documents_the_module(self):
        build = os.path.join(self.root, "build")
        run = subprocess.run(["ansible-galaxy", "collection", "build", "--output-path", build, COLLECTION],
                             env=self.env, capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        tarball, = os.listdir(build)
        self.assertRegex(tarball, r"^orvo-qv318-\d+\.\d+\.\d+\.tar\.gz$")
        with tarfile.open(os.path.join(build, tarball)) as t:
            names = set(t.getnames())
        for name in ("plugins/modules/switches.py", "roles/printers/tasks/main.yml", "MANIFEST.json"):
            self.assertIn(name, names)
        run = subprocess.run(["ansible-galaxy", "collection", "install", "--offline", "-p",
                              self.folders["collections"], os.path.join(build, tarball)],
                             env=self.env, capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        installed = os.path.join(self.folders["collections"], "ansible_collections", "orvo", "qv318")
        self.assertFalse(os.path.islink(installed))

        run = subprocess.run(["ansible-doc", "orvo.qv318.switches"], env=self.env, capture_output=True,
                             text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(os.path.join(installed, "plugins", "modules", "switches.py"), run.stdout)
        for text in ("OPTIONS", "skip_unchanged", "factory settings", "EXAMPLES", "RETURN VALUES", "would deliver"):
            self.assertIn(text, run.stdout)
        self.assertEqual(run.stderr, "")
        run = subprocess.run(["ansible-doc", "-t", "role", "orvo.qv318.printers"], env=self.env,
                             capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("qv318_targets", run.stdout)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    QVSWITCH, QVPRINTER, COLLECTION = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])

#!/usr/bin/env python3
"""The examples' runner on small documents of its own: a mark it cannot run
or an example that does not do what its mark says fails the run, and one that
does passes.

    runner_test.py RUNNER --qvswitch P --qvprinter P ... (the runner's options)
"""
import os
import subprocess
import sys
import tempfile
import unittest

RUNNER = None
OPTIONS = []

GOOD_STORE = """\
<!-- example: shell; jobs 1; setting "Paper Width=58mm" -->
    qvswitch store --set "Paper Width=58mm" --to tcp://192.168.1.50
"""

# name, document (.md or .3), what the run must say, whether it passes
CASES = [
    ("a good example passes, its printer replaced by a loopback one", "md", GOOD_STORE,
     "1 examples ran as written, 0 skipped, 0 failed", True),
    ("a virtual printer the example starts keeps its own options (here: one job only)", "md",
     "<!-- example: shell; exit 1; jobs 1; event self-test -->\n"
     "    qvprinter --once &                        # listens on 127.0.0.1:9100\n"
     "    qvswitch self-test --to tcp://127.0.0.1:9100\n"
     "    qvswitch self-test --to tcp://127.0.0.1\n",
     "1 examples ran as written, 0 skipped, 0 failed", True),
    ("a shop the example starts serves a free range of as many ports, in the same order", "md",
     "<!-- example: shell; jobs 2; setting \"Paper Width=58mm\"; event self-test -->\n"
     "    qvprinter --tcp 127.0.0.1:20000-20002 --once --json &\n"
     "    qvswitch store --set \"Paper Width=58mm\" --to tcp://127.0.0.1:20000\n"
     "    qvswitch self-test --to tcp://127.0.0.1:20002\n",
     "1 examples ran as written, 0 skipped, 0 failed", True),
    ("a document without marks", "md", "    qvswitch settings\n", "no marked example", False),
    ("an unknown kind", "md", "<!-- example: perl -->\n    print 1\n", "unknown kind 'perl'", False),
    ("an unknown check", "md", "<!-- example: shell; colour red -->\n    true\n", "unknown check 'colour red'",
     False),
    ("a mark with no block after it", "md", "<!-- example: shell; jobs 0 -->\n\nSome prose.\n",
     "marked, but no indented example follows", False),
    ("a roff mark not before .EX", "3", ".\\\" example: shell; jobs 0\n.PP\n.EX\ntrue\n.EE\n",
     "marked, but the next line is not .EX", False),
    ("a file that no example reads", "md",
     GOOD_STORE + "\n<!-- example: file shop.targets -->\n    tcp://10.1.0.21\n",
     "marked as a file, but no example of the document reads shop.targets", False),
    ("an example that sends nothing where a job is expected", "md",
     "<!-- example: shell -->\n    qvswitch settings\n", "no job arrived at any printer", False),
    ("a text that the printer did not decode", "md",
     "<!-- example: shell; text \"Goodbye\" -->\n    qvswitch store --set \"Paper Width=58mm\" --to tcp://10.1.0.21\n",
     "text 'Goodbye': not so", False),
    ("a job to the parallel port, which the device map sends to a file", "md",
     "<!-- example: shell; setting \"Paper Width=76mm\" -->\n    qvswitch store --set \"Paper Width=58mm\" --to lpt:1\n",
     "setting 'Paper Width=76mm': not so", False),
    ("a failing command", "md", "<!-- example: shell; jobs 0 -->\n    qvswitch store --set Nonsense=1 --dry-run\n",
     "it ended with status 2, not 0", False),
    ("a transcript whose output differs", "md", "<!-- example: transcript; jobs 0 -->\n    $ echo one\n    two\n",
     "`echo one` printed ['one'], the document shows ['two']", False),
    ("C that is not standard C11", "3",
     ".\\\" example: c-main; jobs 0\n.EX\nputs(\"\\ee[1m\");\n.EE\n", "it does not compile with -std=c11", False),
    ("C that builds but prints to the wrong place", "md",
     "<!-- example: c-main; file job.prn -->\n"
     "    OrvoComm *c = orvo_create(\"OrvoLink.OrvoComm\");\n"
     "    OrvoValue file = {8, 0, \"job.prn\", 7};\n"
     "    orvo_invoke(c, 0x6803007C, ORVO_LET, &file, 1, NULL);\n"
     "    OrvoValue data = {8, 0, \"Hello\\n\", 6};\n"
     "    orvo_invoke(c, 0x6003006F, ORVO_METHOD, &data, 1, NULL);\n"
     "    orvo_invoke(c, 0x60030070, ORVO_METHOD, NULL, 0, NULL);\n"
     "    orvo_release(c);\n",
     "it made no file job.prn", False),
    ("a printer named in a way the rule does not replace", "md",
     "<!-- example: shell -->\n    qvswitch self-test --to tcp://0.0.0.0\n",
     "tcp://0.0.0.0 would leave this machine", False),
    ("bytes the printer does not know", "md",
     "<!-- example: python; jobs 1 -->\n"
     "    import socket\n"
     "    with socket.create_connection((\"192.168.1.50\", 9100)) as s:\n"
     "        s.sendall(b\"\\x1b\\x1d#?\\n\\x00\")\n",
     "decoded bytes it does not know", False),
]


class RunnerTest(unittest.TestCase):
    def test_marks_and_checks(self):
        for name, suffix, document, said, passes in CASES:
            with self.subTest(name):
                with tempfile.TemporaryDirectory(prefix="orvolink-runner-") as folder:
                    path = os.path.join(folder, "doc." + suffix)
                    with open(path, "w") as f:
                        f.write(document)
                    run = subprocess.run([sys.executable, RUNNER, *OPTIONS, path], capture_output=True, text=True,
                                         timeout=300)
                output = run.stdout + run.stderr
                self.assertEqual(run.returncode, 0 if passes else 1, output)
                self.assertIn(said, output)


if __name__ == "__main__":
    RUNNER = sys.argv[1]
    OPTIONS = sys.argv[2:]
    unittest.main(argv=[sys.argv[0]])

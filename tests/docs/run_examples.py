#!/usr/bin/env python3
"""Runs every example a document marks, as written, against virtual printers
on loopback, and checks what the printers decoded.

    run_examples.py --qvswitch P --qvprinter P --library P --header P
                    --python DIR --node DIR DOCUMENT...

A DOCUMENT is Markdown (README.md) or a built manual page (roff). An example
is marked by a comment line just before its block, invisible to readers:

    Markdown:  <!-- example: KIND; CHECK; CHECK -->   then an indented block
    roff:      .\\" example: KIND; CHECK; CHECK        then .EX ... .EE

KIND is one of
    shell           lines for bash, run with `set -e`
    transcript      `$ command` lines, each followed by the output it must give
    c               a whole C program
    c-main          statements of a C program's main (a fragment)
    python          a Python program
    node            a Node.js program (an ES module, example.mjs)
    file NAME       a file that other examples of the document read
and `c`, `c-main`, `python` and `node` may add `as NAME`: the example is also the
file NAME for the document's other examples.

CHECKs say what must arrive (every printer's jobs and every file named by a
`file` check are decoded by qvprinter):
    text "T"        some job's text holds T (a Python string literal)
    command OC_X    some job holds that printer command
    event E         some job holds the event E (write, self-test, set, ...)
    setting "N=E"   some job leaves the stored setting N at entry E
    file NAME       NAME, in the example's folder, is a job (decoded too)
    jobs N          exactly N jobs arrived in all
    output "T"      standard output holds T
    exit N          the example ends with status N (default 0)
Without a check on jobs an example must deliver at least one job. Always:
no job may hold a byte the printer does not know, and every mark must name
a known kind and checks, and be followed by its block; a `file` example
must be read by another example. Anything else is a failure: a marked
example is either run and checked, or the test fails.

Every example runs in a new empty folder, with private XDG folders, the
build's programs first on PATH, `build`, `python` and `ansible` linking to
the build and the source as in a checkout, the build's Node.js package
installed in node_modules/orvolink, and
    - receipt.prn, a short receipt job, for examples that print a file;
    - a device map sending LPT1-LPT4 and COM1-COM16 to files in the folder;
    - CUPS_SERVER naming a private scheduler (or nothing that answers).

The printers the documents name are replaced by virtual ones on loopback by
THE ONE SUBSTITUTION RULE, stated in printers.py; nothing else of an
example's text is changed. The example as run is shown with every failure.
"""
import argparse
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

from documents import read_examples
from failures import DEADLINE_S, ExampleError, Skip
from printers import BACKGROUND_QVPRINTER, THE_PRINTER, Printers, decode_file

ARGS = None


# --- Running one example -----------------------------------------------------------

RECEIPT = b"\x1b@Receipt 0001\nCafe au lait      2.50\n\x1bd2"


def prepare_folder(folder, env):
    os.makedirs(os.path.join(folder, "devices"))
    for name in ("config", "data", "state", "runtime", "home"):
        path = os.path.join(folder, ".env", name)
        os.makedirs(path)
        os.chmod(path, stat.S_IRWXU)
    env.update({"XDG_CONFIG_HOME": os.path.join(folder, ".env", "config"),
                "XDG_DATA_HOME": os.path.join(folder, ".env", "data"),
                "XDG_STATE_HOME": os.path.join(folder, ".env", "state"),
                "XDG_RUNTIME_DIR": os.path.join(folder, ".env", "runtime"),
                "HOME": os.path.join(folder, ".env", "home"),
                "CUPS_SERVER": os.path.join(folder, ".env", "no-scheduler.sock")})
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "orvolink"))
    lines = ["LPT%d=%s/devices/lpt%d" % (n, folder, n) for n in range(1, 5)]
    lines += ["COM%d=%s/devices/com%d" % (n, folder, n) for n in range(1, 17)]
    with open(os.path.join(env["XDG_CONFIG_HOME"], "orvolink", "devices.conf"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # The ports' devices exist, as devices do; what a job leaves in them is decoded.
    for n in range(1, 5):
        open(os.path.join(folder, "devices", "lpt%d" % n), "w").close()
    for n in range(1, 17):
        open(os.path.join(folder, "devices", "com%d" % n), "w").close()
    with open(os.path.join(folder, "receipt.prn"), "wb") as f:
        f.write(RECEIPT)
    # As in a checkout: build/... and python/.
    os.symlink(ARGS.build, os.path.join(folder, "build"))
    os.symlink(ARGS.python, os.path.join(folder, "python"))
    os.symlink(os.path.join(os.path.dirname(ARGS.python), "ansible"), os.path.join(folder, "ansible"))
    os.makedirs(os.path.join(folder, "node_modules"))
    os.symlink(ARGS.node, os.path.join(folder, "node_modules", "orvolink"))
    # Ansible's own folders are the example's; a collection is never looked
    # up on a server (the one named answers on loopback, if at all).
    env.update({"ANSIBLE_HOME": os.path.join(folder, ".env", "ansible"),
                "ANSIBLE_CONFIG": os.path.join(folder, ".env", "ansible.cfg"),
                "ANSIBLE_COLLECTIONS_PATH": os.path.join(folder, ".env", "collections"),
                "ANSIBLE_LOCAL_TEMP": os.path.join(folder, ".env", "ansible-tmp"),
                "ANSIBLE_GALAXY_SERVER": "http://127.0.0.1:9/",
                "ANSIBLE_NOCOLOR": "true"})
    open(env["ANSIBLE_CONFIG"], "w").close()
    include = os.path.join(folder, ".env", "include", "orvolink")
    os.makedirs(include)
    # The header and the one it includes, as they are installed side by side.
    for header in ("orvolink_c.h", "orvolink_names.h"):
        os.symlink(os.path.join(os.path.dirname(ARGS.header), header), os.path.join(include, header))
    libdir = os.path.dirname(ARGS.library)
    pkgconfig = os.path.join(folder, ".env", "pkgconfig")
    os.makedirs(pkgconfig)
    with open(os.path.join(pkgconfig, "orvolink.pc"), "w") as f:
        f.write("Name: orvolink\nDescription: the build's library\nVersion: 0\n"
                "Cflags: -I%s\nLibs: -L%s -Wl,-rpath,%s -lorvolink\n"
                % (os.path.dirname(include), libdir, libdir))
    env["PKG_CONFIG_PATH"] = pkgconfig
    programs = os.path.join(folder, ".env", "bin")
    os.makedirs(programs)
    for program in (ARGS.qvswitch, ARGS.qvprinter):
        os.symlink(program, os.path.join(programs, os.path.basename(program)))
    env["PATH"] = programs + ":" + env["PATH"]
    env["ORVOLINK_LIBRARY"] = ARGS.library
    env["PYTHONPATH"] = ARGS.python
    env["PYTHONDONTWRITEBYTECODE"] = "1"


class Outcome:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def run(command, folder, env):
    """Runs `command` in its own process group; whatever it left running in
    the background is ended with it. Output goes to files, so a background
    program holding it open cannot keep the run waiting."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err, start_new_session=True)
        try:
            process.wait(timeout=DEADLINE_S * 2)
        except subprocess.TimeoutExpired:
            raise ExampleError("%s did not end within %d s" % (command[0], DEADLINE_S * 2))
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        out.seek(0)
        err.seek(0)
        return Outcome(process.returncode, out.read(), err.read())


def compile_c(source, folder, env):
    with open(os.path.join(folder, "example.c"), "w") as f:
        f.write(source)
    cflags = ["-std=c11", "-pedantic", "-Wall", "-Wextra", "-Werror"]
    libdir = os.path.dirname(ARGS.library)
    built = run(["cc", *cflags, "-I" + os.path.join(folder, ".env", "include"), "example.c",
                 "-L" + libdir, "-Wl,-rpath," + libdir, "-lorvolink", "-o", "example"], folder, env)
    if built.returncode != 0:
        raise ExampleError("it does not compile with %s:\n%s" % (" ".join(cflags), built.stderr.decode()))
    return ["./example"]


C_MAIN = """#include <orvolink/orvolink_c.h>

#include <stdint.h>
#include <stdio.h>

int main(void)
{
%s    return 0;
}
"""


def run_example(example, files, folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "ORVOLINK_", "CUPS", "ANSIBLE_"))}
    prepare_folder(folder, env)
    printers = Printers(ARGS.qvprinter, folder, env)
    shown = {}
    try:
        if example.kind == "shell":
            printers.start_own(example.text)
        text = printers.substitute(example.text)
        if example.kind == "shell":
            # A virtual printer the example starts itself is the test's (see the rule).
            if BACKGROUND_QVPRINTER.search(text):
                port = printers.tcp(THE_PRINTER).port
                ports = "%d" % port
                if printers.own_range:
                    ports += "-%d" % (port + printers.own_range[1] - printers.own_range[0])
                text = BACKGROUND_QVPRINTER.sub("# (the test's virtual printer listens on 127.0.0.1:%s)" % ports, text)
        for name, file_text in files.items():
            file_text = printers.substitute(file_text)
            shown[name] = file_text
            with open(os.path.join(folder, name), "w") as f:
                f.write(file_text)
        shown["(example)"] = text
        # A library built with the sanitizers needs their runtimes loaded
        # first in the hosts that are not (the interpreter, a C example).
        host_env = dict(env)
        if os.environ.get("ORVOLINK_EXAMPLE_PRELOAD"):
            host_env["LD_PRELOAD"] = os.environ["ORVOLINK_EXAMPLE_PRELOAD"]
            host_env["ASAN_OPTIONS"] = "detect_leaks=0"
        if example.kind == "shell":
            result = run(["bash", "-e", "-u", "-o", "pipefail", "-c", text], folder, host_env)
            outcomes = [result]
        elif example.kind == "transcript":
            outcomes = run_transcript(text, folder, host_env)
        elif example.kind == "python":
            with open(os.path.join(folder, "example.py"), "w") as f:
                f.write(text)
            outcomes = [run([sys.executable, "example.py"], folder, host_env)]
        elif example.kind == "node":
            with open(os.path.join(folder, "example.mjs"), "w") as f:
                f.write(text)
            outcomes = [run(["node", "example.mjs"], folder, host_env)]
        else:
            source = text if example.kind == "c" else C_MAIN % "".join("    " + l + "\n" if l else "\n"
                                                                       for l in text.splitlines())
            shown["(example)"] = source
            outcomes = [run(compile_c(source, folder, env), folder, host_env)]
        check(example, outcomes, printers, folder, env)
    except ExampleError as error:
        raise ExampleError("%s\n%s" % (error, "".join("--- %s as run:\n%s" % (n, t) for n, t in shown.items())))
    finally:
        try:
            printers.stop()
        except ExampleError:
            pass


def run_transcript(text, folder, env):
    """Each `$ command` with the lines after it as the output it must give."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        else:
            raise ExampleError("a transcript starts with a `$ command` line")
    outcomes = []
    for command, expected in steps:
        result = run(["bash", "-e", "-c", command], folder, env)
        got = result.stdout.decode(errors="replace").splitlines()
        if got != expected:
            raise ExampleError("`%s` printed %r, the document shows %r" % (command, got, expected))
        outcomes.append(result)
    return outcomes


def job_text(report):
    return "".join(e.get("text", "") for e in report["events"] if e["event"] == "text")


def check(example, outcomes, printers, folder, env):
    checks = dict((k, v) for k, v in example.checks if k in ("exit", "jobs"))
    status = checks.get("exit", 0)
    output = b"".join(o.stdout for o in outcomes).decode(errors="replace")
    errors = b"".join(o.stderr for o in outcomes).decode(errors="replace")
    last = outcomes[-1].returncode if outcomes else 0
    if last != status:
        raise ExampleError("it ended with status %d, not %d:\n%s%s" % (last, status, output, errors))
    # The jobs left in ports' devices and in the files named, then those the printers read.
    reports = []
    for name in sorted(os.listdir(os.path.join(folder, "devices"))):
        path = os.path.join(folder, "devices", name)
        if os.path.isfile(path) and os.path.getsize(path):
            reports += [dict(r, printer=name) for r in decode_file(ARGS.qvprinter, path, env)]
    for kind, value in example.checks:
        if kind == "file":
            path = os.path.join(folder, value)
            if not os.path.isfile(path):
                raise ExampleError("it made no file %s:\n%s%s" % (value, output, errors))
            reports += [dict(r, printer=value) for r in decode_file(ARGS.qvprinter, path, env)]
    printers.wait_for(checks.get("jobs", 1) - len(reports))
    reports = printers.stop() + reports
    for report in reports:
        if report["unknown"]:
            raise ExampleError("%s decoded bytes it does not know: %s" % (report["printer"], report["unknown"]))
    summary = "\n".join("  %s: %s" % (r["printer"], json.dumps(r["events"])) for r in reports) or "  (no job)"
    if "jobs" in checks:
        if len(reports) != checks["jobs"]:
            raise ExampleError("%d jobs arrived, not %d:\n%s\nOutput:\n%s%s"
                               % (len(reports), checks["jobs"], summary, output, errors))
    elif not reports and not any(k in ("text", "command", "event", "setting") for k, _ in example.checks):
        raise ExampleError("no job arrived at any printer, and the mark does not say `jobs 0`:\n%s%s"
                           % (output, errors))
    for kind, value in example.checks:
        if kind == "text":
            ok = any(value in job_text(r) for r in reports)
        elif kind in ("command", "event"):
            ok = any(e["event"] == value for r in reports for e in r["events"])
        elif kind == "setting":
            name, _, entry = value.partition("=")
            ok = any(r["settings"].get(name) == entry for r in reports)
        elif kind == "output":
            ok = value in output
        else:
            continue
        if not ok:
            raise ExampleError("%s %r: not so. Output:\n%s%s\nJobs:\n%s" % (kind, value, output, errors, summary))


# --- The documents ---------------------------------------------------------------

def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("qvswitch", "qvprinter", "library", "header", "python", "node", "build"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("documents", nargs="+")
    ARGS = parser.parse_args()
    failures, passed, skipped = [], 0, []
    for document in ARGS.documents:
        try:
            examples, errors = read_examples(document)
        except (OSError, UnicodeDecodeError) as error:
            failures.append("%s: cannot be read: %s" % (document, error))
            continue
        failures += errors
        if not examples and not errors:
            failures.append("%s: no marked example" % document)
        files = {e.name: e.text for e in examples if e.kind == "file"}
        files.update({e.saved_as: e.text for e in examples if e.saved_as})
        for example in examples:
            if example.kind == "file":
                users = [e for e in examples if e is not example and example.name in e.text]
                if not users:
                    failures.append("%s: marked as a file, but no example of the document reads %s"
                                    % (example.where(), example.name))
                continue
            folder = tempfile.mkdtemp(prefix="orvolink-example-")
            try:
                readable = {n: t for n, t in files.items() if n != example.saved_as}
                run_example(example, readable, folder)
                passed += 1
                print("ran %s" % example.where())
            except Skip as reason:
                if os.environ.get("CI"):
                    failures.append("%s: must run on CI, but %s" % (example.where(), reason))
                else:
                    skipped.append("%s: skipped: %s" % (example.where(), reason))
            except ExampleError as error:
                failures.append("%s: %s" % (example.where(), error))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    for line in skipped:
        print(line)
    for line in failures:
        print("FAILED " + line)
    print("%d examples ran as written, %d skipped, %d failed" % (passed, len(skipped), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

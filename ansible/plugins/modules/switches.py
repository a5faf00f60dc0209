#!/usr/bin/python
# -*- coding: utf-8 -*-
# Runs 'qvswitch store' on the managed host: the printers of a shop are
# reached from the shop's own machine, never from the controller.

from __future__ import annotations

DOCUMENTATION = r"""
---
module: switches
short_description: Store QV318 printer settings with qvswitch
description:
  - Runs C(qvswitch store) on the managed host to send one Store Settings job
    (the memory switch commands of the settings given) to every printer in
    I(targets), and reports each target's result.
  - The settings and the targets reach C(qvswitch) as a profile file and a
    targets file in a private temporary folder; no shell is involved.
  - Before anything is sent the job is built with C(--dry-run). An unknown
    setting or entry, a malformed target or an unreadable profile fails the
    task there, with C(qvswitch)'s own message, and no printer gets anything.
  - A printer's switches cannot be read back, so every run sends the job to
    every target unless I(skip_unchanged) is set.
  - The task fails when any target did not get the whole job; its message
    names every failed target with its error number and description. The
    targets that did get the job are in I(results) all the same.
version_added: "1.3.0"
author:
  - OrvoLink developers
requirements:
  - qvswitch (the package C(qvswitch)) on the managed host
options:
  settings:
    description:
      - The settings to change, a mapping of setting to entry, in the names
        and entries C(qvswitch store --set SETTING=ENTRY) takes.
      - A setting is its caption (C(Paper Width)) or its list name
        (C(cmbPaperWidth)), without regard to case. An entry is its exact
        text (C(58mm)) or its index. C(qvswitch settings) lists both.
      - Settings not named stay at "No Change"; at least one must be named.
      - Quote entries that YAML would read as booleans; a boolean entry is
        refused.
      - Exactly one of I(settings) and I(profile) is required.
    type: dict
  profile:
    description:
      - A profile file on the managed host, one C(SETTING=ENTRY) a line, as
        C(qvswitch profile) writes it.
      - Exactly one of I(settings) and I(profile) is required.
    type: path
  targets:
    description:
      - The printers, as channel URIs in the forms C(qvswitch store --to)
        takes, for example C(tcp://10.1.0.21), C(tcp://10.1.0.22:9100),
        C(com:/dev/ttyUSB0?baud=19200), C(lpt:1), C(spooler:Receipt).
      - Every target gets byte for byte the same job.
    type: list
    elements: str
    required: true
  jobs:
    description:
      - Deliver to at most this many targets at once (C(qvswitch --jobs), 1
        to 256). Left out, C(qvswitch)'s default (8).
    type: int
  timeout:
    description:
      - Give up a target that takes no byte for this many seconds
        (C(qvswitch --timeout), 2 to 3600). Left out, C(qvswitch)'s default
        (30).
    type: int
  qvswitch:
    description:
      - The C(qvswitch) program, a path or a name looked up in C(PATH).
    type: str
    default: qvswitch
  skip_unchanged:
    description:
      - Keep, on the managed host, the SHA-256 digest of the job last
        delivered whole to each target, and skip targets whose job would be
        the same. Skipped targets are reported with result C(skipped) and do
        not make the task changed.
      - The digests are kept in C($XDG_STATE_HOME/orvo.qv318/delivered.json)
        (C(~/.local/state/orvo.qv318/delivered.json) when C(XDG_STATE_HOME)
        is not set) of the user the module runs as.
      - B(A printer that was replaced or reset to its factory settings is not
        noticed) while this is on; its job is skipped because its target's
        job is unchanged. Run once without I(skip_unchanged) after replacing
        or resetting a printer, or delete its record.
      - A target is recorded by the URI as written; two spellings of the same
        printer (C(tcp://10.1.0.21) and C(tcp://10.1.0.21:9100)) are two
        records. A failed delivery removes the target's record, so the next
        run sends again.
    type: bool
    default: false
notes:
  - Check mode sends nothing. It builds the job with C(qvswitch --dry-run)
    (so an unknown setting still fails) and reports the job's size, digest
    and the targets that would get it.
  - Any number of tasks may run on one host at once; the record of
    I(skip_unchanged) is updated under a lock.
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: Set 58 mm paper and code page 1252 on the shop's receipt printers
  orvo.qv318.switches:
    settings:
      Paper Width: 58mm
      Code Page: "1252 (Windows Latin-1)"
    targets:
      - tcp://10.1.0.21
      - tcp://10.1.0.22
      - com:/dev/ttyUSB0?baud=19200

- name: Send a profile kept on the host, only where it changed
  orvo.qv318.switches:
    profile: /etc/qvswitch/qv318.profile
    targets: "{{ qv318_targets }}"
    skip_unchanged: true
    timeout: 10

- name: Use a qvswitch outside PATH, one printer at a time
  orvo.qv318.switches:
    qvswitch: /opt/orvo/bin/qvswitch
    settings:
      cmbPaperWidth: 2
    targets: [lpt:1, lpt:2]
    jobs: 1
"""

RETURN = r"""
results:
  description:
    - One entry per target, in the order of I(targets).
  returned: always, except when the job could not be built
  type: list
  elements: dict
  contains:
    target:
      description: The target's URI as given.
      type: str
      sample: tcp://10.1.0.21
    result:
      description:
        - C(delivered) (the printer has every byte), C(failed),
          C(not started) (the run was interrupted before it began),
          C(skipped) (I(skip_unchanged) and the same job as last time) or,
          in check mode, C(would deliver).
      type: str
      sample: delivered
    error:
      description: The error's number, 0 when there was none.
      type: int
      sample: 10061
    description:
      description: The error's description, empty when there was none.
      type: str
      sample: "Connection refused: cannot connect to 10.1.0.22 port 9100"
    bytes:
      description: Bytes handed over to the target.
      type: int
      sample: 22
    seconds:
      description: Time the delivery took.
      type: float
      sample: 1.012
bytes:
  description: The job's size in bytes.
  returned: when the job could be built
  type: int
  sample: 22
digest:
  description: The SHA-256 digest of the job, in hex.
  returned: when the job could be built
  type: str
  sample: 9f2c...
targets:
  description: The targets the job went to (in check mode, would go to); skipped targets are left out.
  returned: when the job could be built
  type: list
  elements: str
  sample: [tcp://10.1.0.21, tcp://10.1.0.22]
failed_targets:
  description: The targets that did not get the whole job.
  returned: when any target failed
  type: list
  elements: str
  sample: [tcp://10.1.0.22]
state_file:
  description: The file that keeps the digests of I(skip_unchanged).
  returned: when I(skip_unchanged) is set
  type: str
  sample: /root/.local/state/orvo.qv318/delivered.json
"""

import fcntl
import hashlib
import json
import os
import re
import shutil
import stat
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule

STATE_FOLDER = "orvo.qv318"
STATE_NAME = "delivered.json"
# One dump line: "oooooooo  hh hh hh hh hh hh hh hh  hh hh hh hh hh hh hh hh  |text|".
DUMP_HEX_COLUMNS = slice(10, 59)


class JobError(Exception):
    """The job could not be built or sent: the message says why."""


def profile_text(settings):
    """The profile lines of a settings mapping, or raises JobError for values
    that a profile line cannot hold or that YAML made from something else."""
    # No comment line: line N of the profile is the Nth setting, so that
    # qvswitch's messages can be given back naming the setting.
    if not settings:
        raise JobError("settings: name at least one setting (an empty mapping would change nothing)")
    lines = []
    for setting, entry in settings.items():
        setting = str(setting)
        if isinstance(entry, bool):
            raise JobError(
                "settings: the entry of '%s' is the boolean %s; write the entry's text in quotes "
                "(as qvswitch settings lists it) or its index" % (setting, entry))
        if isinstance(entry, int):
            entry = str(entry)
        if not isinstance(entry, str):
            raise JobError("settings: the entry of '%s' must be a text or an index, not %r" % (setting, entry))
        if not setting.strip() or setting.strip().startswith("#") or "=" in setting:
            raise JobError("settings: '%s' is not a setting's name" % setting)
        for text in (setting, entry):
            if "\n" in text or "\r" in text:
                raise JobError("settings: '%s' holds a line break" % text.replace("\n", "\\n").replace("\r", "\\r"))
        lines.append("%s=%s\n" % (setting, entry))
    return "".join(lines)


def targets_text(targets):
    if not targets:
        raise JobError("targets: give at least one channel URI")
    seen = set()
    for target in targets:
        if not target or target.startswith("#"):
            raise JobError("targets: '%s' is not a channel URI" % target)
        if "\n" in target or "\r" in target:
            raise JobError("targets: '%s' holds a line break" % target.replace("\n", "\\n").replace("\r", "\\r"))
        if target in seen:
            raise JobError("targets: '%s' is given twice" % target)
        seen.add(target)
    return "".join(t + "\n" for t in targets)


def job_from_dump(dump):
    """The job's bytes from 'qvswitch --dry-run' output; the dump's last line
    gives the count, which must match."""
    lines = dump.splitlines()
    if not lines or not lines[-1].endswith(" bytes"):
        raise JobError("qvswitch --dry-run wrote no job: %r" % dump[-200:])
    job = bytearray()
    for line in lines[:-1]:
        job.extend(int(pair, 16) for pair in line[DUMP_HEX_COLUMNS].split())
    if str(len(job)) != lines[-1][:-len(" bytes")]:
        raise JobError("qvswitch --dry-run: the dump holds %d bytes, its last line says '%s'" % (len(job), lines[-1]))
    return bytes(job)


def state_path():
    base = os.environ.get("XDG_STATE_HOME") or ""
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "state")
    return os.path.join(base, STATE_FOLDER, STATE_NAME)


class DeliveredRecord:
    """The digests of the jobs last delivered whole, per target, in one JSON
    file replaced whole on each change; a lock file beside it keeps tasks
    that run at once on the same host from losing each other's records."""

    def __init__(self, path):
        self.path = path
        self._lock = None

    def __enter__(self):
        folder = os.path.dirname(self.path)
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
            self._lock = open(self.path + ".lock", "a")
            fcntl.flock(self._lock, fcntl.LOCK_EX)
        except OSError as e:
            raise JobError("skip_unchanged: cannot use %s: %s" % (folder, e.strerror or e))
        return self

    def __exit__(self, *exc):
        self._lock.close()
        return False

    def read(self):
        try:
            # Never blocks: a FIFO put in its place is refused, not waited on.
            fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
            with os.fdopen(fd, "rb") as f:
                if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                    raise ValueError("not a regular file")
                data = json.loads(f.read(16 << 20).decode("utf-8"))
        except FileNotFoundError:
            return {}
        except (OSError, ValueError) as e:
            raise JobError("skip_unchanged: cannot read %s: %s; delete the file to send every job again"
                           % (self.path, e))
        targets = data.get("targets") if isinstance(data, dict) else None
        if not isinstance(targets, dict):
            raise JobError("skip_unchanged: %s holds no record of targets; delete the file to send every job again"
                           % self.path)
        return targets

    def write(self, targets):
        folder = os.path.dirname(self.path)
        try:
            fd, temp = tempfile.mkstemp(prefix=".delivered-", dir=folder)
            try:
                with os.fdopen(fd, "w", encoding="utf-8") as f:
                    json.dump({"targets": targets}, f, indent=1, sort_keys=True)
                    f.write("\n")
                    f.flush()
                    os.fsync(f.fileno())
                os.replace(temp, self.path)
            except BaseException:
                os.unlink(temp)
                raise
        except OSError as e:
            raise JobError("skip_unchanged: cannot write %s: %s" % (self.path, e.strerror or e))


HELP_HINT = "Try 'qvswitch store --help' for more information."


def qvswitch_message(rc, stdout, stderr, files):
    """qvswitch's own message, with the private files it names given back
    as what they were made of: files maps a private path to a function of
    the line number (None for the whole file) that names its source."""
    text = (stderr or "").strip() or (stdout or "").strip()
    if not text:
        return "qvswitch ended with exit status %d and said nothing" % rc
    text = "\n".join(line for line in text.splitlines() if line.strip() != HELP_HINT)
    for path, name in files.items():
        text = re.sub(re.escape(path) + r"(?::(\d+))?", lambda m: name(int(m.group(1)) if m.group(1) else None), text)
    return text


def snapshot(path, into, limit=1 << 20):
    """A private copy of a regular file of at most `limit` bytes, so that every
    run of qvswitch reads the same profile; None when it is anything else,
    and qvswitch, given the file itself, says what is wrong with it."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            return None
        data = f.read(limit + 1)
    if len(data) > limit:
        return None
    with open(into, "wb") as f:
        f.write(data)
    return into


def read_json_lines(stdout, targets):
    results = []
    for line in stdout.splitlines():
        if not line.strip():
            continue
        try:
            row = json.loads(line)
        except ValueError:
            raise JobError("qvswitch --json wrote a line that is not JSON: %r" % line[:200])
        results.append({
            "target": row.get("target"),
            "result": row.get("result"),
            "error": int(row.get("error", 0)),
            "description": row.get("description", ""),
            "bytes": int(row.get("bytes", 0)),
            "seconds": float(row.get("seconds", 0)),
        })
    if [r["target"] for r in results] != list(targets):
        raise JobError("qvswitch --json reported %s for the targets %s" % ([r["target"] for r in results], targets))
    return results


def skipped_row(target, result="skipped"):
    return {"target": target, "result": result, "error": 0, "description": "", "bytes": 0, "seconds": 0.0}


def run(module):
    p = module.params
    program = p["qvswitch"]
    if "/" not in program:
        program = module.get_bin_path(program, required=True)
    elif not (os.path.isfile(program) and os.access(program, os.X_OK)):
        raise JobError("qvswitch: %s is not a program this user can run" % program)

    # qvswitch names a target by its line, trimmed; so do the results.
    targets = [t.strip() for t in p["targets"]]
    folder = tempfile.mkdtemp(prefix="orvo-qv318-")
    try:
        targets_file = os.path.join(folder, "targets")
        with open(targets_file, "w", encoding="utf-8") as f:
            f.write(targets_text(targets))
        private_profile = os.path.join(folder, "profile")
        names = {targets_file: lambda line: "targets" if line is None else "targets, '%s'" % targets[line - 1]}
        if p["settings"] is not None:
            settings = list(p["settings"])
            with open(private_profile, "w", encoding="utf-8") as f:
                f.write(profile_text(p["settings"]))
            profile = private_profile
            names[profile] = lambda line: "settings" if line is None else "settings, '%s'" % settings[line - 1]
        else:
            profile = snapshot(p["profile"], private_profile) or p["profile"]
            names[private_profile] = lambda line: p["profile"] + ("" if line is None else ":%d" % line)

        base = [program, "store", "--profile", profile]
        # The job, built and every file checked, before anything is sent.
        rc, out, err = module.run_command(base + ["--targets", targets_file, "--dry-run"],
                                          environ_update={"LC_ALL": "C.UTF-8"})
        if rc != 0:
            raise JobError(qvswitch_message(rc, out, err, names))
        job = job_from_dump(out)
        digest = hashlib.sha256(job).hexdigest()
        answer = {"bytes": len(job), "digest": digest}

        record = None
        known = {}
        if p["skip_unchanged"]:
            record = DeliveredRecord(state_path())
            answer["state_file"] = record.path
            with record:
                known = record.read()
        unchanged = {t for t in targets
                     if isinstance(known.get(t), dict) and known[t].get("sha256") == digest}
        sending = [t for t in targets if t not in unchanged]
        answer["targets"] = sending

        if module.check_mode or not sending:
            rows = [skipped_row(t) if t in unchanged else skipped_row(t, "would deliver") for t in targets]
            return dict(answer, changed=bool(sending), results=rows)

        sending_file = os.path.join(folder, "sending")
        with open(sending_file, "w", encoding="utf-8") as f:
            f.write(targets_text(sending))
        names[sending_file] = lambda line: "targets" if line is None else "targets, '%s'" % sending[line - 1]
        args = base + ["--targets", sending_file, "--json"]
        if p["jobs"] is not None:
            args += ["--jobs", str(p["jobs"])]
        if p["timeout"] is not None:
            args += ["--timeout", str(p["timeout"])]
        rc, out, err = module.run_command(args, environ_update={"LC_ALL": "C.UTF-8"})
        if rc not in (0, 1) or (rc == 1 and not out.strip()):
            raise JobError(qvswitch_message(rc, out, err, names))
        sent = read_json_lines(out, sending)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    by_target = {r["target"]: r for r in sent}
    rows = [by_target.get(t) or skipped_row(t) for t in targets]
    answer.update(results=rows, changed=any(r["result"] == "delivered" for r in sent))
    problems = []
    failed = [r for r in sent if r["result"] != "delivered"]
    if failed:
        answer["failed_targets"] = [r["target"] for r in failed]
        problems.append("%d of %d targets did not get the job: %s" % (
            len(failed), len(targets),
            "; ".join("%s: Error %d: %s" % (r["target"], r["error"], r["description"]) for r in failed)))
    if record is not None:
        # The printers have their job whatever happens here: a record that
        # cannot be kept fails the task, which still reports what was sent.
        try:
            with record:
                known = record.read()
                now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
                for r in sent:
                    if r["result"] == "delivered":
                        known[r["target"]] = {"sha256": digest, "bytes": len(job), "delivered": now}
                    else:
                        known.pop(r["target"], None)
                record.write(known)
        except JobError as e:
            problems.append(str(e))
    if problems:
        answer["msg"] = "; ".join(problems)
        answer["failed"] = True
    return answer


def main():
    module = AnsibleModule(
        argument_spec=dict(
            settings=dict(type="dict"),
            profile=dict(type="path"),
            targets=dict(type="list", elements="str", required=True),
            jobs=dict(type="int"),
            timeout=dict(type="int"),
            qvswitch=dict(type="str", default="qvswitch"),
            skip_unchanged=dict(type="bool", default=False),
        ),
        mutually_exclusive=[("settings", "profile")],
        required_one_of=[("settings", "profile")],
        supports_check_mode=True,
    )
    try:
        answer = run(module)
    except JobError as e:
        module.fail_json(msg=str(e), changed=False)
    if answer.pop("failed", False):
        module.fail_json(**answer)
    module.exit_json(**answer)


if __name__ == "__main__":
    main()

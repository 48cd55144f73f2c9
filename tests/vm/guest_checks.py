#!/usr/bin/env python3
"""Boots the guest scripts/test-vm made and checks orvendel-serve in it as a user meets it.

The guest runs under qemu-system with TCG. Its lines: a USB serial adapter (qemu's usb-serial,
served by the guest's ftdi_sio) on qemu-xhci, plugged in and pulled out through qemu's monitor,
and an on-board UART (amd64: a second 16550, ttyS1; arm64: the PL011, ttyAMA0). The host's end
of each line is a pseudo-terminal of qemu, where the native orvendel-remote plays the remote
machine. qemu passes bytes as fast as it can, whatever the rate set: the rates show what the
drivers accept, not timing. The checks' commands run in a root shell on the guest's virtio
console (tests/vm/guest-shell.service). Each wait is for a condition, with a deadline generous
enough for a loaded machine.
"""

import argparse
import hashlib
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

BOOT_LIMIT_S = 900
COMMAND_LIMIT_S = 300
# After a plug-in, the service must serve within this long: a sandbox refusal (a restart after
# RestartSec) takes longer.
PLUG_IN_LIMIT_S = 20
RATES = [110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200,
         128000, 256000]
IMAGE_BYTES = 143360
# How long a refusal of a device that may be still being set up is retried without a word.
QUIET_S = 3
# One test suite's whole run in the guest.
SUITE_LIMIT_S = 1500
ADAPTER = "usb-serial,chardev=usb0,id=adapter,bus=xhci.0,always-plugged=on"
REFUSAL_WORDS = ["Operation not permitted", "Refused by a sandbox"]


class Failure(Exception):
    pass


def machine(arch, work):
    """qemu's machine options for the architecture, with its console (to console.log) and the
    on-board UART the service serves (its host end the pseudo-terminal of chardev uart): amd64's
    second 16550, arm64's PL011 (whose console is then a second virtio console)."""
    log = os.path.join(work, "console.log")
    uart = ["-chardev", "pty,id=uart"]
    if arch == "amd64":
        return ["qemu-system-x86_64", "-machine", "q35,accel=tcg", "-cpu", "max",
                "-serial", "file:" + log, "-serial", "chardev:uart"] + uart, "ttyS0", "ttyS1"
    # The console's virtio port comes after the shell's (hvc0), on the bus that follows.
    return ["qemu-system-aarch64", "-machine", "virt,accel=tcg", "-cpu", "cortex-a72",
            "-serial", "chardev:uart", "-chardev", f"file,id=log,path={log}"] + uart, "hvc1", \
        "ttyAMA0"


class Guest:
    def __init__(self, arch, guest_dir, work):
        self.work = work
        program, console, self.uart = machine(arch, work)
        self.monitor_path = os.path.join(work, "monitor.sock")
        shell_path = os.path.join(work, "shell.sock")
        args = program + [
            "-smp", "2", "-m", "1536", "-display", "none", "-nodefaults", "-no-reboot",
            "-kernel", os.path.join(guest_dir, "kernel"),
            "-initrd", os.path.join(guest_dir, "initramfs"),
            "-append", f"console={console} panic=-1 systemd.show_status=0 systemd.firstboot=off",
            "-chardev", "pty,id=usb0",
            "-device", "qemu-xhci,id=xhci",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=shell,path={shell_path},server=on,wait=off",
            "-device", "virtconsole,chardev=shell",
        ] + (["-device", "virtconsole,chardev=log"] if console == "hvc1" else []) + [
            "-monitor", f"unix:{self.monitor_path},server=on,wait=off",
        ]
        self.qemu = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(work, "qemu.log"), "wb"),
                                     stderr=subprocess.STDOUT)
        self.shell = connect(shell_path, self.qemu)
        self.received = b""
        self.serial = 0

    def stop(self):
        if self.qemu.poll() is None:
            self.qemu.kill()
        self.qemu.wait()

    def monitor(self, command):
        """Runs a command of qemu's human monitor; returns what it printed."""
        with connect(self.monitor_path, self.qemu) as mon:
            read_until(mon, b"(qemu) ", 60)
            mon.sendall(command.encode() + b"\n")
            return read_until(mon, b"(qemu) ", 60).decode(errors="replace")

    def pty(self, chardev):
        """The host's pseudo-terminal of a chardev."""
        found = re.search(chardev + r": filename=pty:(\S+)", self.monitor("info chardev"))
        if not found:
            raise Failure(f"qemu shows no pseudo-terminal for {chardev}")
        return found.group(1)

    def run(self, command, limit=COMMAND_LIMIT_S):
        """Runs a shell command in the guest; returns its exit status and output."""
        self.serial += 1
        end = f"@@end{self.serial} "
        self.shell.sendall(f"{{ {command}\n}} 2>&1; echo '{end}'$?\n".encode())
        status, output = self.take_until(end.encode(), limit)
        if status is None:
            raise Failure(f"no answer from the guest to: {command}")
        return status, output

    def check(self, command, limit=COMMAND_LIMIT_S):
        status, output = self.run(command, limit)
        if status != 0:
            raise Failure(f"guest: '{command}' failed ({status}):\n{output}")
        return output

    def take_until(self, end, limit):
        deadline = time.monotonic() + limit
        while end not in self.received or not re.search(re.escape(end) + rb"\d+\n",
                                                          self.received):
            if not self.receive(deadline):
                return None, self.received.decode(errors="replace")
        found = re.search(re.escape(end) + rb"(\d+)\n", self.received)
        output = self.received[:found.start()].decode(errors="replace")
        self.received = self.received[found.end():]
        return int(found.group(1)), output

    def receive(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or self.qemu.poll() is not None:
            return False
        self.shell.settimeout(min(remaining, 5))
        try:
            chunk = self.shell.recv(65536)
        except socket.timeout:
            return True
        if not chunk:
            return False
        self.received += chunk
        return True

    def wait_for_shell(self):
        """Asks the shell to answer until it does: the guest has booted."""
        deadline = time.monotonic() + BOOT_LIMIT_S
        while time.monotonic() < deadline:
            self.shell.sendall(b"echo @@ready\n")
            self.receive(min(deadline, time.monotonic() + 5))
            if b"@@ready\n" in self.received:
                self.received = b""
                self.run("true")  # answers left from earlier asks are read past
                return
        raise Failure("the guest's shell did not answer; see console.log")

    def wait_in_guest(self, condition, limit, what):
        """Waits in the guest until the shell condition holds."""
        status, output = self.run(
            f"timeout {limit} sh -c 'until {condition}; do sleep 0.2; done'", limit + 60)
        if status != 0:
            raise Failure(f"waited {limit} s for {what} in vain\n{output}")

    def journal(self, unit):
        return self.check(f"journalctl -q -b -o cat -u {unit}")

    def count(self, unit, words):
        return self.journal(unit).count(words)

    def times(self, words, source):
        """The guest's monotonic times of the lines with the words from journalctl SOURCE
        ("-u UNIT", "-k"), in order."""
        found = []
        for line in self.check(f"journalctl -q -b -o short-monotonic {source}").splitlines():
            stamp = re.match(r"\[\s*([0-9.]+)\]", line)
            if stamp and words in line:
                found.append(float(stamp.group(1)))
        return found

    def wait_for_line(self, unit, words, before, limit):
        """Waits until the unit's journal holds more lines with the words than before."""
        self.wait_in_guest(
            f"[ $(journalctl -q -b -o cat -u {unit} | grep -c -F \"{words}\") -gt {before} ]",
            limit, f"'{words}' from {unit}")


def connect(path, qemu):
    deadline = time.monotonic() + 60
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except (FileNotFoundError, ConnectionRefusedError):
            sock.close()
            if time.monotonic() > deadline or qemu.poll() is not None:
                raise Failure(f"qemu did not open {path}")
            qemu_wait(qemu)


def qemu_wait(qemu):
    """Gives qemu a moment to open its sockets: it ends early only if qemu ends."""
    try:
        qemu.wait(0.1)
    except subprocess.TimeoutExpired:
        pass


def read_until(sock, end, limit):
    sock.settimeout(limit)
    data = b""
    while not data.endswith(end):
        chunk = sock.recv(4096)
        if not chunk:
            raise Failure("qemu's monitor closed")
        data += chunk
    return data


class Remote:
    """The native orvendel-remote on the host's end of a line."""

    def __init__(self, program, work):
        self.program = program
        self.work = work

    def args(self, device, steps, rate=None):
        extra = ["--rate", str(rate)] if rate else []
        return [self.program, "--device", device, "--timeout", "30", "--wait-limit", "120"] \
            + extra + steps

    def run(self, device, steps, options=()):
        done = subprocess.run(self.args(device, list(options) + steps), capture_output=True,
                              text=True, timeout=600)
        if done.returncode != 0:
            raise Failure(f"orvendel-remote {' '.join(steps)}: {done.stdout}{done.stderr}")
        return done.stdout + done.stderr

    def start(self, device, steps, rate):
        return subprocess.Popen(self.args(device, steps, rate), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)


def image_file(work, name):
    path = os.path.join(work, name)
    with open(path, "wb") as out:
        out.write(os.urandom(IMAGE_BYTES))
    return path


def sha256(path):
    with open(path, "rb") as image:
        return hashlib.sha256(image.read()).hexdigest()


def check_plug_in_after_boot(guest, remote, line):
    """The instance waits for an adapter whose driver loads only now, and serves it."""
    unit = "orvendel-serve@ttyUSB0"
    guest.check(f"systemctl is-active {unit}")
    before = guest.count(unit, "Serving")
    plugged = time.monotonic()
    guest.monitor("device_add " + ADAPTER)
    guest.wait_for_line(unit, "Serving", before, 120)
    took = time.monotonic() - plugged
    print(f"served {took:.1f} s after the plug-in", flush=True)
    if took > PLUG_IN_LIMIT_S:
        raise Failure(f"the adapter was served only {took:.1f} s after the plug-in")
    restarts = guest.check(f"systemctl show -p NRestarts --value {unit}").strip()
    if restarts != "0":
        raise Failure(f"{unit} restarted {restarts} times to serve the adapter")
    remote.run(line, ["wait", "list"])


def check_transfers(guest, remote, line, unit, name, work):
    """'S' stores an image sent through the line as NAME, 'R' sends it back byte for byte: the
    server refuses a damaged packet of the send with NAK and takes it again, and sends a packet
    of the fetch again after the remote's NAK."""
    sent = image_file(work, f"sent-{name}")
    back = os.path.join(work, f"back-{name}")
    notes = remote.run(line, ["wait", "send", sent, name, "fetch", name, back],
                       ["--damage-sector", "100", "--nak-sector", "200"])
    for words in ("(1 packets refused)", "1 answered with NAK)"):
        if words not in notes:
            raise Failure(f"orvendel-remote did not note {words} through {unit}:\n{notes}")
    stored = guest.check(f"sha256sum </var/lib/orvendel/{name}").split()[0]
    if stored != sha256(sent):
        raise Failure(f"the image stored through {unit} differs from the one sent")
    if sha256(back) != stored:
        raise Failure(f"the image fetched through {unit} differs from the one stored")


def check_low_latency(guest):
    """The adapter's latency timer is at 1 ms while the line is served."""
    timer = guest.check("cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer").strip()
    if timer != "1":
        raise Failure(f"ftdi_sio's latency timer reads {timer}, not 1")


def check_pull_out_mid_fetch(guest, remote, line, work):
    """An adapter pulled out during 'R' ends the job ABORTED; put back, it is served again."""
    unit = "orvendel-serve@ttyUSB0"
    sending, aborted, serving = (guest.count(unit, w) for w in ("Sending", "ABORTED", "Serving"))
    fetch = remote.start(line, ["wait", "fetch", "USB0.DSK", os.path.join(work, "cut.dsk")], 2400)
    try:
        guest.wait_for_line(unit, "Sending", sending, 120)
        guest.monitor("device_del adapter")
        guest.wait_for_line(unit, "ABORTED", aborted, 120)
    finally:
        fetch.kill()
        fetch.wait()
    guest.monitor("device_add " + ADAPTER)
    guest.wait_for_line(unit, "Serving", serving, 120)
    remote.run(line, ["wait", "list"])


def check_rates(guest, remote, line):
    """Each rate is served through ftdi_sio or refused in the server's words."""
    unit = "orvendel-serve@ttyUSB0"
    for rate in RATES:
        guest.check(f"echo 'ORVENDEL_SERVE_OPTIONS=\"--speed {rate}\"' >/etc/default/orvendel-serve"
                    f" && systemctl restart {unit}")
        guest.wait_in_guest(
            f"journalctl -q -b -o cat -u {unit} | tail -n 3 | "
            f"grep -q -E \"at {rate} bit/s|Can.t open\"", 120, f"{unit} at {rate} bit/s")
        last = guest.journal(unit).strip().splitlines()[-1]
        if f"at {rate} bit/s" in last:
            remote.run(line, ["wait", "list"])
        print(f"{rate:>6} bit/s: {last}")
    guest.check(f"rm /etc/default/orvendel-serve && systemctl restart {unit}")


def check_node_not_set_up(guest, remote, line, device):
    """A device still root's alone is waited for quietly, then named, never "join dialout"."""
    unit = f"orvendel-serve@{device}"
    guest.check(f"chown root:root /dev/{device} && chmod 600 /dev/{device} && "
                f"systemctl restart {unit}")
    guest.wait_for_line(unit, "udev sets a newly plugged device up", 0, 120)
    words = guest.journal(unit)
    if "dialout" in words:
        raise Failure(f"a service in dialout was told to join it:\n{words}")
    # The restart's first refusal comes just before "Waiting for", which the output thread may
    # show a little late.
    waiting = guest.times("Waiting for", f"-u {unit}")[-1]
    advice = guest.times("udev sets a newly plugged device up", f"-u {unit}")[0]
    if advice - waiting < QUIET_S - 0.5:
        raise Failure(f"{unit} advised {advice - waiting:.1f} s after it began waiting, not "
                      f"after {QUIET_S} s of quiet retries:\n{words}")
    serving = words.count("Serving")
    guest.check(f"chgrp dialout /dev/{device} && chmod 660 /dev/{device}")
    guest.wait_for_line(unit, "Serving", serving, 60)
    if guest.check(f"systemctl show -p NRestarts --value {unit}").strip() != "0":
        raise Failure(f"{unit} restarted while its device was set up")
    remote.run(line, ["wait", "list"])


def check_exit_and_restart(guest, remote, line):
    """A sandbox refusal that lasts while the instance waits ends the server; systemd starts it
    again, and once the device rules allow the device, it is served. The device rules of the
    running service are emptied for this (a runtime drop-in), while the adapter is out."""
    unit = "orvendel-serve@ttyUSB0"
    restarts = int(guest.check(f"systemctl show -p NRestarts --value {unit}"))
    waiting, serving = (guest.count(unit, w) for w in ("Waiting for", "Serving"))
    guest.monitor("device_del adapter")
    guest.wait_for_line(unit, "Waiting for", waiting, 120)
    guest.check(f"systemctl set-property --runtime {unit} DeviceAllow=")
    guest.monitor("device_add " + ADAPTER)
    guest.wait_in_guest(
        f"[ $(systemctl show -p NRestarts --value {unit}) -gt {restarts + 1} ]", 180,
        f"{unit} to be started again twice")
    attached = guest.times("now attached to ttyUSB0", "-k")[-1]
    refused = guest.times("Operation not permitted", f"-u {unit}")[0]
    # The node is there, and refused, a moment before the kernel logs the attach.
    if refused - attached < QUIET_S - 0.5:
        raise Failure(f"{unit} named the sandbox's refusal {refused - attached:.1f} s after the "
                      f"plug-in, not after {QUIET_S} s of quiet retries")
    guest.check(f"systemctl revert {unit}")
    guest.wait_for_line(unit, "Serving", serving, 120)
    remote.run(line, ["wait", "list"])


def check_web_page_step(guest, remote, line, device):
    """The packaged step that opens the web page to the local network (its drop-in) works on a
    live systemd: the instance starts with it, the page answers on its port, the line is served
    as before and the sandbox still rates 2.0 or better. The drop-in goes again afterwards."""
    unit = f"orvendel-serve@{device}"
    dropin = f"/etc/systemd/system/{unit}.service.d/web-page.conf"
    page_at = guest.count(unit, "The web page is at")
    guest.check("install -d -m 700 /etc/orvendel && "
                "(umask 077; echo secret-of-the-check >/etc/orvendel/web-secret) && "
                f"install -D -m 644 /usr/share/orvendel-serve/web-page.conf {dropin} && "
                f"systemctl daemon-reload && systemctl restart {unit}")
    guest.wait_for_line(unit, "The web page is at", page_at, 60)
    # The HTTP library answers no caller that has half-closed: socat keeps its side open.
    answer = guest.check("printf 'GET / HTTP/1.0\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' | "
                         "socat -t 5 - TCP:127.0.0.1:8080,shut-none 2>/dev/null | head -n 1")
    if not answer.startswith("HTTP/1."):
        raise Failure(f"the web page's port gave no HTTP answer: {answer!r}")
    remote.run(line, ["wait", "list"])
    print(f"web page answered {answer.strip()!r}")
    check_live_rating(guest, unit)
    guest.check(f"rm {dropin} && systemctl daemon-reload && systemctl restart {unit}")


def check_reader_priority(guest):
    """The serving instance's serial reader runs one step above the other threads (nice -1):
    the unit lets it take that step."""
    pid = guest.check("systemctl show -p MainPID --value orvendel-serve@ttyUSB0").strip()
    # Field 19 of a thread's stat is its nice value; the name before it may hold spaces.
    nice = guest.check(f"for t in /proc/{pid}/task/*; do sed 's/.*) //' $t/stat | "
                       f"cut -d' ' -f17; done").split()
    if "-1" not in nice:
        raise Failure(f"no thread of orvendel-serve runs at nice -1: {nice}")


def check_live_rating(guest, unit="orvendel-serve@ttyUSB0"):
    """The running instance's sandbox, as the live systemd rates it, is 2.0 or better."""
    output = guest.check(f"systemd-analyze security --no-pager {unit}.service")
    found = re.search(r"Overall exposure level[^:]*: ([0-9.]+)", output)
    if not found or float(found.group(1)) > 2.0:
        raise Failure(f"the live sandbox rating of {unit} is not 2.0 or better:\n{output[-400:]}")
    print(f"live sandbox rating of {unit}: {found.group(1)}")


def check_no_sandbox_refusal(guest):
    journal = guest.check("journalctl -q -b -o cat")
    for words in REFUSAL_WORDS:
        if words in journal:
            raise Failure(f"the journal holds a refusal: {words}\n" +
                          "\n".join(l for l in journal.splitlines() if words in l))


def check_suites(guest, suites):
    """The suites that need a real terminal run in the guest on its kernel's termios2 and
    pseudo-terminals, against the package's orvendel-serve; a failed case fails the check."""
    failed = []
    for entry in suites:
        suite, cases = entry.split(":", 1)
        log = f"/tmp/{suite}.log"
        status, _ = guest.run(
            f"cd /tmp && ORVENDEL_SERVE_PROGRAM=/usr/bin/orvendel-serve timeout {SUITE_LIMIT_S} "
            f"/opt/orvendel-tests/{suite} '--gtest_filter={cases}' >{log} 2>&1",
            SUITE_LIMIT_S + 60)
        summary = guest.check(
            f"grep -E '^\\[ +(PASSED|SKIPPED|FAILED) +\\]' {log} || tail -n 20 {log}")
        print(f"{suite} ({cases}), exit {status}:\n{summary.rstrip()}", flush=True)
        if status != 0:
            failed.append(suite)
            print(guest.check(f"tail -n 200 {log}"), flush=True)
    if failed:
        raise Failure("failed in the guest: " + ", ".join(failed))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", required=True)
    parser.add_argument("--guest", required=True)
    parser.add_argument("--remote", required=True)
    parser.add_argument("--suites", nargs="*", default=[],
                        help="SUITE:FILTER of test suites in the guest's /opt/orvendel-tests")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix=f"orvendel-vm-{options.arch}.")
    remote = Remote(options.remote, work)
    guest = Guest(options.arch, options.guest, work)
    checks = []
    try:
        guest.wait_for_shell()
        usb = guest.pty("usb0")
        checks = [
            ("an adapter plugged in after boot is served", lambda: check_plug_in_after_boot(
                guest, remote, usb)),
            ("'S' and 'R' through ftdi_sio", lambda: check_transfers(
                guest, remote, usb, "orvendel-serve@ttyUSB0", "USB0.DSK", work)),
            ("low latency on ftdi_sio", lambda: check_low_latency(guest)),
            ("pulled out mid-'R', put back", lambda: check_pull_out_mid_fetch(
                guest, remote, usb, work)),
        ]
        if options.arch == "amd64":
            # ftdi_sio's rates are the same code on every architecture: the slower arm64 guest
            # leaves them to amd64's, which keeps the whole run within its time.
            checks.append(("the 15 rates on ftdi_sio", lambda: check_rates(guest, remote, usb)))
        uart = guest.pty("uart")
        checks += [
            (f"'S' and 'R' through {guest.uart}", lambda: check_transfers(
                guest, remote, uart, f"orvendel-serve@{guest.uart}", "UART.DSK", work)),
            ("a device udev has not set up", lambda: check_node_not_set_up(
                guest, remote, uart, guest.uart)),
            ("the web page's drop-in", lambda: check_web_page_step(
                guest, remote, uart, guest.uart)),
            ("the reader's priority", lambda: check_reader_priority(guest)),
        ]
        if options.suites:
            checks.append(("the suites that need a real terminal", lambda: check_suites(
                guest, options.suites)))
        checks.append(("the live sandbox rating", lambda: check_live_rating(guest)))
        checks.append(("no sandbox refusal in the journal", lambda: check_no_sandbox_refusal(
            guest)))
        # After the journal's check: it makes the sandbox refuse on purpose.
        checks.append(("a lasting sandbox refusal: exit, restart, served", lambda:
                       check_exit_and_restart(guest, remote, usb)))
        for name, check in checks:
            print(f"... {options.arch}: {name}", flush=True)
            start = time.monotonic()
            check()
            print(f"ok: {options.arch}: {name} ({time.monotonic() - start:.0f} s)", flush=True)
    except (Failure, OSError, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {options.arch}: {failure}\n(the guest's console and qemu's output: {work})")
        return 1
    finally:
        guest.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

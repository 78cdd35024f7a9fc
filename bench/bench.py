#!/usr/bin/python3
"""Measures the program against a bare Qt Widgets window built in the same tree.

Run as root by bench/run.sh inside Xvfb, without a window manager. The program is installed with
`cmake --install` into a prefix of the bench's own, which the instances cannot write to. The
start-up and memory rows run that installed program and the bare window each as a system user
of its own (adrio-bench-N), with a home of its own and its data in ~/.config/adrio, in a network
namespace of its own where nothing answers. The rows that need an endpoint that answers run
adrio-bench, the same program pointed at the checker stand-in of this script on 127.0.0.1, in a
program folder of its own. Prints one Markdown table: each figure as the median of the runs, the
bare window's figure of the same run beside it, the ratio, the target and whether it is met.
"""

import argparse
import csv
import http.server
import os
import pwd
import shutil
import signal
import socket
import socketserver
import sqlite3
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ADDRESS = "192.0.2.7"
PREVIOUS_ADDRESS = "198.51.100.17"
INTERVAL_MS = 100
MAIL_TIMEOUT_S = 30
SYSTEM_AUTHORITIES = "/etc/ssl/certs/ca-certificates.crt"
# The targets against the bare window.
MAPPED_MORE_MS = 15
RESIDENT_FACTOR = 1.2
PRIVATE_FACTOR = 1.3
# Instances of each memory row running side by side, with --short too: with one instance the
# pages of a library that only it maps would count as private.
SIDE_BY_SIDE = 5
# Settings of a user who has set everything up (adrio-bench --write-settings --configured).
CONFIGURED = ("--configured",)
CONFIGURED_NOTE = "history on, mail AUTH, SFTP, a DDNS entry"
INSTALLED_NOTE = "installed; each as its own user; no network"
IDLE_NOTE = "installed, {} side by side, each as its own user; no network: 5 s after its first cycle gave up"
STAND_IN_NOTE = "adrio-bench, the stand-in answers"


def checker_page():
    """A page both services can read: the UGTOP marker from character 150, the 診断くん one from 400."""
    def filler(length):
        unit = "<p>filler line</p>\n"
        return (unit * (length // len(unit) + 1))[:length]
    ugtop = "IP =  " + ADDRESS + "</b>\n"
    page = filler(149) + ugtop
    page += filler(399 - len(page)) + "REMOTE_ADDR</th><td>     " + ADDRESS + "｡</td>\n</html>\n"
    return page.encode("cp932")


class CheckerStandIn(socketserver.ThreadingTCPServer):
    """Answers one request line (up to 4 KiB) with the page and closes, as the services do."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        self.page = checker_page()
        self.requests = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), CheckerStandIn.Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def port(self):
        return self.server_address[1]

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            received = b""
            self.request.settimeout(10)
            while b"\r\n\r\n" not in received and len(received) < 4096:
                chunk = self.request.recv(4096)
                if not chunk:
                    return
                received += chunk
            with self.server.lock:
                self.server.requests += 1
            self.request.sendall(self.server.page)


class HttpsStandIn(http.server.ThreadingHTTPServer):
    """A text checker service on https://127.0.0.1: the address and a line end, to any GET.

    Its certificate is signed by an authority made for this run (make_authority), which only
    the measured programs trust."""
    daemon_threads = True

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True  # the head and the body go out at once

        def do_GET(self):
            body = (ADDRESS + "\n").encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    def __init__(self, certificate, key):
        super().__init__(("127.0.0.1", 0), HttpsStandIn.Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"https://127.0.0.1:{self.server_address[1]}/"


def make_authority(folder):
    """A test authority and a certificate for 127.0.0.1 that it signs: (authority, certificate, key)."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, capture_output=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-days", "2", "-subj", "/CN=Adrio Bench CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-new", *ec, "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "1",
            "-days", "2", "-extfile", "server.ext", "-out", "server.pem")
    return tuple(os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key"))


class SilentSmtp:
    """Accepts connections and never answers; keeps them open until stopped."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.connections = []
        threading.Thread(target=self.accept, daemon=True).start()

    @property
    def port(self):
        return self.listener.getsockname()[1]

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)

    def stop(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


def write_history(path, rows, end_ms, step_minutes=30):
    """A history database of `rows` attempts every `step_minutes` up to `end_ms`, as the program
    writes it: the address changes every 700 attempts (two weeks at 30 minutes), one attempt in
    97 finds no answer and one in 499 gives up."""
    db = sqlite3.connect(path)
    db.executescript(
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE attempts (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, utc_offset INTEGER NOT NULL,"
        " service TEXT NOT NULL, outcome TEXT NOT NULL, address TEXT NOT NULL, ms INTEGER NOT NULL,"
        " changed INTEGER NOT NULL, family INTEGER NOT NULL DEFAULT 4);"
        "CREATE INDEX attempts_by_time ON attempts (time);")
    step = step_minutes * 60 * 1000
    last_ok = None
    values = []
    for i in range(rows):
        outcome = "gave_up" if i % 499 == 498 else "no_answer" if i % 97 == 96 else "ok"
        address = f"198.51.100.{(i // 700) % 250 + 1}" if outcome == "ok" else ""
        changed = int(outcome == "ok" and last_ok is not None and address != last_ok)
        if outcome == "ok":
            last_ok = address
        values.append((end_ms - (rows - i) * step, 0, "UGTOP" if i % 2 else "診断くん", outcome, address, 40, changed))
    db.executemany("INSERT INTO attempts (time, utc_offset, service, outcome, address, ms, changed, family)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, 4)", values)
    db.commit()
    db.close()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def smaps_rollup(pid):
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[2] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1])
    return {"rss": fields["Rss"], "private": fields["Private_Clean"] + fields["Private_Dirty"]}


def memory_by_kind(pid, program_files):
    """Resident and private KiB of the process by kind of mapping; `program_files` are the
    folders whose files are the program's own (its installed tree, the bare window's copy)."""
    kinds = {}
    kind = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if not parts[0].endswith(":"):
                kind = mapping_kind(parts[5] if len(parts) > 5 else "", program_files)
                continue
            if parts[0] in ("Rss:", "Private_Clean:", "Private_Dirty:"):
                entry = kinds.setdefault(kind, {"rss": 0, "private": 0})
                entry["rss" if parts[0] == "Rss:" else "private"] += int(parts[1])
    return kinds


def mapping_kind(path, program_files):
    name = os.path.basename(path)
    if path.startswith("/usr/share/fonts/"):
        return "font files"
    if path in ("", "[heap]", "[stack]") or path.startswith("[anon") or path.startswith("/memfd:"):
        return "heap and anonymous memory"
    if any(path.startswith(folder + os.sep) for folder in program_files):
        return "the program's files"
    if name.startswith("libQt6") or "/qt6/plugins/" in path:
        return "Qt libraries and plugins"
    if ".so" in name:
        return "other shared libraries"
    return "other files (locale, caches)"


def cpu_ns(pid):
    """CPU time of every thread of the process so far, in nanoseconds."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Users:
    """The system users the instances run as, one for each instance running at the time:
    adrio-bench-1, adrio-bench-2, … Each is made the first time a run needs it (no home in the
    system's files, no login shell) and kept for the bench's next run; each instance gets a
    fresh home in the bench's folder."""

    NAME = "adrio-bench-{}"

    def __init__(self):
        self.free = []
        self.taken = 0

    def take(self):
        if self.free:
            return self.free.pop(0)
        self.taken += 1
        return self.ensure(self.NAME.format(self.taken))

    def give_back(self, user):
        self.free.append(user)
        self.free.sort(key=lambda u: u.pw_uid)

    @staticmethod
    def ensure(name):
        error = ""
        for _ in range(50):
            try:
                return pwd.getpwnam(name)
            except KeyError:
                pass
            # Another run of the bench may be making the same user or hold the lock on
            # /etc/passwd for a moment; the look-up above then finds it on the next round.
            done = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                                   "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                error = done.stderr.strip()
                time.sleep(0.1)
        raise RuntimeError(f"cannot make the user {name}: {error}")


class Run:
    """One program started through map_watch.

    kind "bare": the bare window; "installed": the program as installed, with the data folder
    that `settings_args` describe; both as a user of their own, with a home of their own, in a
    network namespace of their own. kind "bench": adrio-bench pointed at the checker stand-in,
    in a program folder of its own, which is its data folder."""

    def __init__(self, bench, kind, extra_args=(), settings_args=(), prepare=None):
        self.bench = bench
        self.kind = kind
        self.user = None
        if kind == "bench":
            self.folder = tempfile.mkdtemp(prefix="adrio-bench-", dir=bench.work)
            # The program loads some of its code (the history window, …) from its own folder:
            # adrio-bench gets the installed program folder's files beside it.
            bench.link_program_folder(self.folder)
            program = os.path.join(self.folder, "adrio-bench")
            shutil.copy2(os.path.join(bench.bench_dir, "adrio-bench"), program)
            subprocess.run([program, "--write-settings", "--interval", str(INTERVAL_MS), *settings_args],
                           check=True, env=bench.env)
            if prepare:
                prepare(self.folder)
            command = [program, "--port", str(bench.checker.port), *extra_args]
            env = bench.env
        else:
            self.user = bench.users.take()
            self.folder = tempfile.mkdtemp(prefix=f"home-{self.user.pw_name}-", dir=bench.homes)
            env = bench.make_home(self.user, self.folder, None if kind == "bare" else bench.settings(settings_args))
            program = bench.bare_window if kind == "bare" else bench.installed_program
            # Both execute in place, so the program keeps this process, whose id map_watch has.
            command = ["unshare", "-n", "setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                       "--clear-groups", program, *extra_args]
        self.process = subprocess.Popen([os.path.join(bench.bench_dir, "map_watch"), *command],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                        text=True, bufsize=1)
        self.start_ns = int(self.read_field("start"))
        self.pid = int(self.read_field("pid"))
        self.mapped = None
        bench.started.append(self)

    def read_line(self, timeout=60):
        ready = []
        # The pipe is line-buffered: one line at a time, with a deadline, so that a hung
        # program cannot hang the bench.
        def reader():
            ready.append(self.process.stdout.readline().strip())
        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        thread.join(timeout)
        if not ready:
            raise RuntimeError(f"{self.kind}: no output within {timeout} s")
        return ready[0]

    def read_field(self, name, timeout=60):
        while True:
            line = self.read_line(timeout)
            if line == name or line.startswith(name + " "):
                return line[len(name) + 1:]
            if not line and self.process.poll() is not None:
                raise RuntimeError(f"{self.kind}: ended before printing {name}")

    def wait_mapped(self):
        value = self.read_field("mapped")
        self.mapped = None if value == "none" else float(value)
        return self.mapped

    def data_folder(self):
        return self.folder if self.kind == "bench" else os.path.join(self.folder, ".config", "adrio")

    def output_path(self):
        return os.path.join(self.data_folder(), "ip.txt")

    def wait_first_address(self, timeout=30):
        """Milliseconds from the start of the process to the output file being written."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.output_path()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                return None
            time.sleep(0.002)
        return (os.stat(self.output_path()).st_mtime_ns - self.start_ns) / 1e6

    def wait_first_cycle(self, timeout=30):
        """Waits until the history holds the end of the first cycle (an attempt that found an
        address or gave up); true once it does. Reads a copy, so as not to touch the
        program's database."""
        database = os.path.join(self.data_folder(), "history.sqlite3")
        copy = os.path.join(self.bench.work, f"history-{self.pid}.sqlite3")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                for suffix in ("", "-wal"):
                    if os.path.exists(database + suffix):
                        shutil.copyfile(database + suffix, copy + suffix)
                db = sqlite3.connect(copy)
                try:
                    ended = db.execute("SELECT count(*) FROM attempts WHERE outcome <> 'no_answer'").fetchone()[0]
                finally:
                    db.close()
                if ended:
                    return True
            except (OSError, sqlite3.Error):
                pass  # not written yet, or copied while being written
            finally:
                for suffix in ("", "-wal", "-shm"):
                    if os.path.exists(copy + suffix):
                        os.remove(copy + suffix)
            time.sleep(0.1)
        return False

    def stop(self):
        if self.process.poll() is None:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
        if self.user:
            self.bench.users.give_back(self.user)
            self.user = None
        return self.process.returncode


class Bench:
    def __init__(self, args):
        self.args = args
        self.bench_dir = args.bench_dir or os.path.join(args.build_dir, "bench")
        self.work = tempfile.mkdtemp(prefix="adrio-bench-")
        # The users may pass through the bench's folder, not list it.
        os.chmod(self.work, 0o711)
        self.homes = os.path.join(self.work, "homes")
        os.mkdir(self.homes, 0o711)
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", XDG_RUNTIME_DIR=runtime)
        try:
            self.prefix = self.install()
        except Exception:
            shutil.rmtree(self.work, ignore_errors=True)
            raise
        self.installed_program = os.path.join(self.prefix, "bin", "adrio")
        # One copy for all bare windows, as the instances share the one installed program.
        bare_folder = os.path.join(self.work, "bare")
        os.mkdir(bare_folder, 0o755)
        self.bare_window = os.path.join(bare_folder, "bare_window")
        shutil.copy2(os.path.join(self.bench_dir, "bare_window"), self.bare_window)
        os.chmod(self.bare_window, 0o755)
        self.program_files = (os.path.realpath(self.prefix), os.path.realpath(bare_folder))
        self.users = Users()
        self.settings_folders = {}
        self.checker = CheckerStandIn()
        self.rows = []
        self.started = []
        self.breakdown = None

    def install(self):
        """The program installed from the build folder into a prefix of the bench's own, owned
        by root and writable by root alone."""
        prefix = os.path.join(self.work, "installed")
        done = subprocess.run(["cmake", "--install", self.args.build_dir, "--prefix", prefix],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"cmake --install failed: {done.stderr.strip() or done.stdout.strip()}")
        for folder, _, files in os.walk(prefix):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    mode = os.stat(path).st_mode & 0o777
                    os.chmod(path, 0o755 if mode & 0o100 else 0o644)
        return prefix

    def link_program_folder(self, folder):
        """The files of the installed program's folder, hard-linked into `folder` (on the same
        file system). The installation's mark in it names the installed folder, not this one, so
        `folder` stays adrio-bench's data folder."""
        program_folder = os.path.dirname(os.path.realpath(self.installed_program))
        shutil.copytree(program_folder, folder, symlinks=True, dirs_exist_ok=True, copy_function=os.link)

    def settings(self, settings_args):
        """A data folder as `adrio-bench --write-settings` writes it for these arguments
        (without the program), written once for the run."""
        key = tuple(settings_args)
        if key not in self.settings_folders:
            folder = tempfile.mkdtemp(prefix="settings-", dir=self.work)
            program = os.path.join(folder, "adrio-bench")
            shutil.copy2(os.path.join(self.bench_dir, "adrio-bench"), program)
            subprocess.run([program, "--write-settings", "--interval", str(INTERVAL_MS), *settings_args],
                           check=True, env=self.env)
            os.remove(program)
            self.settings_folders[key] = folder
        return self.settings_folders[key]

    def make_home(self, user, home, settings_folder):
        """Sets up `home` for `user`, with the files of `settings_folder` (if any) as the data in
        ~/.config/adrio; the environment to run there."""
        runtime = os.path.join(home, ".runtime")
        os.mkdir(runtime, 0o700)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "USER": user.pw_name, "LOGNAME": user.pw_name,
               "XDG_RUNTIME_DIR": runtime, "DISPLAY": os.environ.get("DISPLAY", ""),
               "LC_ALL": "C.UTF-8", "QT_QPA_PLATFORM": "xcb"}
        if os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.path.join(home, ".Xauthority")
            shutil.copyfile(os.environ["XAUTHORITY"], env["XAUTHORITY"])
            os.chmod(env["XAUTHORITY"], 0o600)
        if settings_folder:
            data = os.path.join(home, ".config", "adrio")
            os.makedirs(os.path.dirname(data), 0o700)
            shutil.copytree(settings_folder, data, symlinks=True)
            # Paths in the settings (the key file) name the folder they were written in.
            for name in os.listdir(data):
                path = os.path.join(data, name)
                with open(path, "rb") as f:
                    text = f.read()
                if settings_folder.encode() in text:
                    with open(path, "wb") as f:
                        f.write(text.replace(settings_folder.encode(), data.encode()))
        for folder, folders, files in os.walk(home):
            for name in [folder] + [os.path.join(folder, n) for n in folders + files]:
                os.chown(name, user.pw_uid, user.pw_gid, follow_symlinks=False)
        return env

    def home_env(self, home):
        """The bench's environment with `home` as the home, whose .config/adrio is then the
        installed program's data folder."""
        env = dict(self.env, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        return env

    def row(self, figure, value, bare, unit, target, met, note=""):
        self.rows.append((figure, value, bare, unit, target, met, note, None))

    def runs(self, kind, count, **kw):
        return [Run(self, kind, **kw) for _ in range(count)]

    def start_up_and_first_address(self):
        starts = {
            "bare": dict(kind="bare"),
            "installed": dict(kind="installed"),
            "configured": dict(kind="installed", settings_args=CONFIGURED),
            "bench": dict(kind="bench"),
        }
        mapped = {name: [] for name in starts}
        first = []
        # A first start of each, not counted, brings the files they read into the page cache.
        for how in starts.values():
            warm = Run(self, **how)
            warm.wait_mapped()
            warm.stop()
        # One at a time, so that start-ups do not compete for the machine.
        for _ in range(self.args.runs):
            for name, how in starts.items():
                run = Run(self, **how)
                mapped[name].append(run.wait_mapped())
                if name == "bench":
                    first.append(run.wait_first_address())
                run.stop()
        bare, first = median(mapped["bare"]), median(first)
        target = f"≤ bare + {MAPPED_MORE_MS} ms"
        for name, figure, note in (("installed", "start-up to the main window mapped", INSTALLED_NOTE),
                                   ("configured", "start-up to the main window mapped, everything configured",
                                    f"{CONFIGURED_NOTE}; {INSTALLED_NOTE}")):
            value = median(mapped[name])
            self.row(figure, value, bare, "ms", target,
                     value is not None and bare is not None and value <= bare + MAPPED_MORE_MS, note)
        limit = None if bare is None else bare + 3 * INTERVAL_MS + 30
        self.row(f"time to the first address (interval {INTERVAL_MS})", first, bare, "ms",
                 f"≤ bare start-up + 3 × {INTERVAL_MS} + 30 ms", first is not None and limit is not None and first <= limit,
                 f"{STAND_IN_NOTE}; bare: its start-up")

    def memory_and_idle_cpu(self):
        # All side by side over the same minute: they are idle, so they hardly compete. The
        # memory is the installed program's, idle after its first cycle found no network; the
        # idle CPU is adrio-bench's, idle after its first address, counting down to the next
        # cycle when automatic re-acquisition is on.
        groups = {
            "bare": self.runs("bare", SIDE_BY_SIDE),
            "installed": self.runs("installed", SIDE_BY_SIDE),
            "no history": self.runs("installed", SIDE_BY_SIDE, settings_args=("--history-off",)),
            "configured": self.runs("installed", SIDE_BY_SIDE, settings_args=CONFIGURED),
            "off": self.runs("bench", self.args.runs),
            "on": self.runs("bench", self.args.runs, settings_args=("--auto-reload",)),
        }
        ended = True
        for kind, runs in groups.items():
            for run in runs:
                run.wait_mapped()
                if kind in ("installed", "configured"):
                    ended = run.wait_first_cycle() and ended
                elif kind in ("off", "on"):
                    run.wait_first_address()
        # The group without a history started with the others and reaches its idle with them.
        time.sleep(5)
        memory = {kind: [smaps_rollup(run.pid) for run in groups[kind]]
                  for kind in ("bare", "installed", "no history", "configured")}
        self.breakdown = (memory_by_kind(groups["installed"][0].pid, self.program_files),
                          memory_by_kind(groups["bare"][0].pid, self.program_files))
        cpu_groups = ("bare", "off", "on")
        before = {kind: [cpu_ns(run.pid) for run in groups[kind]] for kind in cpu_groups}
        start = time.monotonic()
        time.sleep(self.args.idle_seconds)
        elapsed = time.monotonic() - start
        per_minute = {kind: [(cpu_ns(run.pid) - b) / 1e6 * 60 / elapsed for run, b in zip(groups[kind], before[kind])]
                      for kind in cpu_groups}
        for runs in groups.values():
            for run in runs:
                run.stop()

        idle_note = IDLE_NOTE.format(SIDE_BY_SIDE) if ended else "**the first cycle did not end**"
        for key, figure, factor in (("rss", "resident set after 5 s idle", RESIDENT_FACTOR),
                                    ("private", "private (unshared) memory after 5 s idle", PRIVATE_FACTOR)):
            bare = median([m[key] for m in memory["bare"]]) / 1024
            without = median([m[key] for m in memory["no history"]]) / 1024
            for kind, label, note in (("installed", figure, f"history on; off: {without:.1f} MiB; {idle_note}"),
                                      ("configured", figure + ", everything configured", f"{CONFIGURED_NOTE}; {idle_note}")):
                value = median([m[key] for m in memory[kind]]) / 1024
                self.row(label, value, bare, "MiB", f"≤ {factor} × bare", value <= factor * bare, note)
        bare_cpu = median(per_minute["bare"])
        for kind, label in (("off", "off"), ("on", "on")):
            value = median(per_minute[kind])
            self.row(f"idle CPU per minute, automatic re-acquisition {label}", value, bare_cpu, "ms",
                     "≤ 20 ms", value <= 20, f"{STAND_IN_NOTE}; over {self.args.idle_seconds} s")

    def history_rows(self):
        """What handing a history row to its writer costs the window's thread."""
        runs = self.runs("bench", self.args.runs, extra_args=("--history-rows", "1000"))
        worst, middle = [], []
        for run in runs:
            run.wait_mapped()
            most, med = run.read_field("history_rows").split()
            worst.append(int(most))
            middle.append(int(med))
            run.stop()
        value = median(worst)
        self.row("writing a history row: the window's thread, longest of 1000", value, None, "µs", "≤ 5 ms",
                 value is not None and value <= 5000, f"adrio-bench; median {median(middle):.0f} µs")

    def history_window(self):
        """The history window opened on a database of 100 000 rows (five years and more at 30
        minutes), to its plot and the table's first page painted; then the period 全部."""
        rows = 100_000
        end_ms = int(time.time() * 1000)
        def prepare(folder):
            write_history(os.path.join(folder, "history.sqlite3"), rows, end_ms)
        runs = self.runs("bench", self.args.runs, extra_args=("--history-window",), prepare=prepare)
        opened, everything = [], []
        for run in runs:
            run.wait_mapped()
            figures = run.read_field("history_window", timeout=120).split()
            if len(figures) != 2:
                raise RuntimeError("the history window did not open")
            first, whole = figures
            opened.append(int(first))
            everything.append(int(whole))
            run.stop()
        value = median(opened)
        self.row(f"history window on {rows} rows: opened, plot and first page painted", value, None, "ms", "< 1000 ms",
                 value is not None and value < 1000, "adrio-bench; period 1週間")
        value = median(everything)
        self.row(f"history window on {rows} rows: the period 全部 painted", value, None, "ms", "< 1000 ms",
                 value is not None and value < 1000, "adrio-bench; after it was open")

    def soak(self):
        cycles = self.args.soak_cycles
        bares = self.runs("bare", self.args.runs)
        soaks = self.runs("bench", self.args.runs, extra_args=("--soak", f"20,{cycles}"))
        for run in bares + soaks:
            run.wait_mapped()
        for run in soaks:
            run.read_field("ready", timeout=120)
        start = {run: (smaps_rollup(run.pid)["rss"], open_fds(run.pid)) for run in soaks + bares}
        for run in soaks:
            run.process.stdin.write("go\n")
            run.process.stdin.flush()
        results = [run.read_field("done", timeout=cycles * 2 + 60) for run in soaks]
        end = {run: (smaps_rollup(run.pid)["rss"], open_fds(run.pid)) for run in soaks + bares}
        for run in soaks + bares:
            run.stop()
        growth = median([end[r][0] - start[r][0] for r in soaks])
        bare_growth = median([end[r][0] - start[r][0] for r in bares])
        failed = sum(int(r.split()[1].split("=")[1]) for r in results)
        self.row(f"soak of {cycles} cycles: resident growth", growth, bare_growth, "KiB", "≤ 1024 KiB",
                 growth <= 1024 and failed == 0,
                 f"{STAND_IN_NOTE}; " + (f"{failed} cycles failed" if failed else "every cycle succeeded"))
        fd_change = median([end[r][1] - start[r][1] for r in soaks])
        self.row(f"soak of {cycles} cycles: open descriptors, end − start", fd_change,
                 median([end[r][1] - start[r][1] for r in bares]), "", "0", fd_change == 0,
                 f"adrio-bench; {median([start[r][1] for r in soaks]):.0f} at the start")

    def mail_block(self):
        smtp = SilentSmtp()
        runs = self.runs("bench", self.args.runs, extra_args=("--heartbeat",),
                         settings_args=("--smtp", f"127.0.0.1:{smtp.port}"))
        blocks, went_on = [], []
        for run in runs:
            run.wait_mapped()
        deadline = time.monotonic() + 10
        while not smtp.connections and time.monotonic() < deadline:
            time.sleep(0.05)
        if not smtp.connections:
            for run in runs:
                run.stop()
            smtp.stop()
            self.row("window blocked by an SMTP server that never answers", None, None, "ms",
                     "≤ 500 ms, goes on and ends", None, "no mail was sent: waits for the mail path")
            return
        # The mail waits for its server on a thread of its own: the window's thread goes on
        # meanwhile. Once the mail's whole time limit has passed, each program ends through its
        # own shutdown and tells the longest gap between two beats of its window's thread.
        time.sleep(MAIL_TIMEOUT_S)
        for run in runs:
            running = run.process.poll() is None
            went_on.append(running and run.stop() == 0)
            try:
                blocks.append(int(run.read_field("longest", timeout=5)))
            except RuntimeError:
                blocks.append(None)
        smtp.stop()
        value = median(blocks) if None not in blocks else None
        self.row("window blocked by an SMTP server that never answers", value, None, "ms",
                 "≤ 500 ms, goes on and ends", value is not None and value <= 500 and all(went_on),
                 "adrio-bench; " + ("went on and ended" if all(went_on) else "did not go on or end"))

    def once_against_curl(self):
        """`adrio --once URL` against `curl -s URL`, one after the other, against the HTTPS stand-in.

        Both run in a mount namespace of their own where the test authority lies over the
        system's authorities, the only place that trusts it; the figures are those of the two
        processes alone (rusage_run), not of the namespace's set-up."""
        folder = tempfile.mkdtemp(prefix="once-", dir=self.work)
        authority, certificate, key = make_authority(folder)
        stand_in = HttpsStandIn(certificate, key)
        measure = os.path.abspath(os.path.join(self.bench_dir, "rusage_run"))
        pairs = self.args.once_pairs
        script = ('mount --bind "$1" "$2" && shift 2 && i=0 && while [ "$i" -lt "$1" ]; do '
                  '"$2" "$3" --once "$4" && "$2" curl -s "$4" || exit 1; i=$((i + 1)); done')
        # One pair beforehand, not counted, brings the files they read into the page cache.
        done = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", authority, SYSTEM_AUTHORITIES,
                               str(pairs + 1), measure, self.installed_program, stand_in.url],
                              env=self.home_env(folder), cwd=folder, capture_output=True, text=True, timeout=60 + 10 * pairs)
        stand_in.shutdown()
        answers = done.stdout.splitlines()
        figures = [[int(v) for v in line.split()[1:]] for line in done.stderr.splitlines() if line.startswith("measured ")]
        note = ""
        if done.returncode != 0 or answers != [ADDRESS] * (2 * pairs + 2) or len(figures) != 2 * pairs + 2:
            note = f"failed: {done.stderr.strip().splitlines()[-1:] or answers}"
            figures = []
        pairs_of = list(zip(figures[2::2], figures[3::2]))
        for index, figure, unit, scale in ((0, "wall time", "ms", 1e6), (1, "CPU time", "ms", 1e6),
                                           (2, "peak resident set", "MiB", 1024)):
            ratio = median([a[index] / b[index] for a, b in pairs_of]) if pairs_of else None
            value = median([a[index] / scale for a, _ in pairs_of])
            bare = median([b[index] / scale for _, b in pairs_of])
            self.rows.append((f"adrio --once against curl -s: {figure}", value, bare, unit, "≤ 2 × curl",
                              None if ratio is None else ratio <= 2, note or f"median of {pairs} pair ratios", ratio))

    def history_csv(self):
        """`adrio --history --csv` against the SQLite shell's `sqlite3 -csv` writing the same
        columns (the time in the same ISO 8601 form) of the same 1 000 000-row history, one
        after the other, each to /dev/null; the figures are those of the two processes alone
        (rusage_run)."""
        rows = 1_000_000
        shell = shutil.which("sqlite3")
        if not shell:
            self.row(f"adrio --history --csv on {rows} rows against sqlite3 -csv", None, None, "s", "≤ 1.3 × sqlite3",
                     None, "no sqlite3 here (scripts/setup.sh installs it)")
            return
        folder = tempfile.mkdtemp(prefix="history-csv-", dir=self.work)
        env = self.home_env(folder)
        data = os.path.join(folder, ".config", "adrio")
        os.makedirs(data, 0o700)
        database = os.path.join(data, "history.sqlite3")
        # A row a minute: about two years, all of them within the years the ISO form writes alike.
        write_history(database, rows, int(time.time() * 1000), step_minutes=1)
        query = ("SELECT strftime('%Y-%m-%dT%H:%M:%S', time / 1000 + utc_offset, 'unixepoch') ||"
                 " CASE WHEN utc_offset = 0 THEN 'Z' ELSE printf('%s%02d:%02d', CASE WHEN utc_offset < 0 THEN '-' ELSE '+' END,"
                 " abs(utc_offset) / 3600, abs(utc_offset) / 60 % 60) END AS time,"
                 " family, service, outcome, address, ms, changed FROM attempts ORDER BY attempts.time, id")
        measure = os.path.abspath(os.path.join(self.bench_dir, "rusage_run"))
        commands = ([measure, self.installed_program, "--history", "--csv"],
                    [measure, shell, "-csv", "-header", "-newline", "\n", database, query])

        def run(command, output=subprocess.DEVNULL):
            done = subprocess.run(command, stdout=output, stderr=subprocess.PIPE, text=True, env=env, timeout=120)
            figures = [line.split()[1:] for line in done.stderr.splitlines() if line.startswith("measured ")]
            return [int(v) for v in figures[0]] if done.returncode == 0 and figures else None

        # A pair beforehand, not counted, brings the files into the page cache and shows that
        # both wrote the same rows.
        outputs = [os.path.join(folder, name) for name in ("adrio.csv", "sqlite3.csv")]
        for command, path in zip(commands, outputs):
            with open(path, "w") as f:
                run(command, f)
        def parsed(path):
            with open(path, newline="", encoding="utf-8") as f:
                return list(csv.reader(f))
        same = parsed(outputs[0]) == parsed(outputs[1])
        lines = sum(1 for _ in open(outputs[0], encoding="utf-8"))
        for path in outputs:
            os.remove(path)
        pairs = [(run(commands[0]), run(commands[1])) for _ in range(self.args.runs)]
        pairs = [(a, b) for a, b in pairs if a and b]
        note = (f"{lines - 1} rows, the same CSV" if same and lines == rows + 1 else "**the outputs differ**")
        for index, figure, unit, scale, factor in ((0, "wall time", "ms", 1e6, 1.3), (2, "peak resident set", "MiB", 1024, 2)):
            ratio = median([a[index] / b[index] for a, b in pairs]) if pairs else None
            value = median([a[index] / scale for a, _ in pairs])
            other = median([b[index] / scale for _, b in pairs])
            self.rows.append((f"adrio --history --csv on {rows} rows against sqlite3 -csv: {figure}", value, other, unit,
                              f"≤ {factor} × sqlite3", None if ratio is None else ratio <= factor and same,
                              f"{note}; median of {len(pairs)} pair ratios", ratio))

    def table(self):
        lines = ["| figure | アドリオ | yardstick | ratio | target | met | note |",
                 "|---|---:|---:|---:|---|---|---|"]
        for figure, value, bare, unit, target, met, note, ratio in self.rows:
            def shown(v):
                return "–" if v is None else f"{v:.1f} {unit}".strip()
            if ratio is not None:
                ratio = f"{ratio:.2f}"
            else:
                ratio = "–" if value is None or not bare else f"{value / bare:.2f}"
            verdict = "–" if met is None else ("yes" if met else "**no**")
            lines.append(f"| {figure} | {shown(value)} | {shown(bare)} | {ratio} | {target} | {verdict} | {note} |")
        if self.breakdown:
            lines += ["", "Where the program's memory after 5 s idle goes, against the bare window (one run of each, KiB):", "",
                      "| mapping | resident | bare | more | private | bare | more |",
                      "|---|---:|---:|---:|---:|---:|---:|"]
            program, bare = self.breakdown
            empty = {"rss": 0, "private": 0}
            for kind in sorted(set(program) | set(bare), key=lambda k: -program.get(k, empty)["rss"]):
                p, b = program.get(kind, empty), bare.get(kind, empty)
                lines.append(f"| {kind} | {p['rss']} | {b['rss']} | {p['rss'] - b['rss']:+} | "
                             f"{p['private']} | {b['private']} | {p['private'] - b['private']:+} |")
        return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True,
                        help="the build folder (with the bench programs): installed with cmake --install for the run")
    parser.add_argument("--bench-dir", help="folder of adrio-bench, bare_window and map_watch (default: BUILD_DIR/bench)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--soak-cycles", type=int, default=1000)
    parser.add_argument("--once-pairs", type=int, default=15)
    parser.add_argument("--only", nargs="*",
                        default=["start", "memory", "history", "history-window", "history-csv", "soak", "mail", "once"])
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("bench.py: runs as root: each instance runs as a system user of its own", file=sys.stderr)
        return 1
    bench = Bench(args)
    try:
        steps = {"start": bench.start_up_and_first_address, "memory": bench.memory_and_idle_cpu,
                 "history": bench.history_rows, "history-window": bench.history_window,
                 "history-csv": bench.history_csv,
                 "soak": bench.soak, "mail": bench.mail_block, "once": bench.once_against_curl}
        for name in args.only:
            print(f"== {name}", file=sys.stderr, flush=True)
            steps[name]()
    finally:
        for run in bench.started:
            run.stop()
        shutil.rmtree(bench.work, ignore_errors=True)
    print(bench.table())
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs `brennixico-cli` on every file in a folder under a time and memory cap, and prints a
table of wall time, processor time, peak memory, exit status and what the program wrote to
stderr. A picture is converted three ways: the wizard's icon in scale and in crop mode
(`--wizard`, and its two ways of fitting a picture) and the default icon set, which draws the
picture at each of its sizes. An icon, cursor, animated cursor or macOS icon goes through `info`,
`check`, `render --all` and `convert`.

With --check, any run that breaks the limits fails the check (exit 1): it must end within
--seconds of processor time (wall time on a shared machine says more about the neighbours) and
--megabytes of peak memory, with exit 0 and nothing on stderr, or with exit 1 and exactly one
line "brennixico-cli: ..." (render --all, which goes on past an image it cannot draw, may say
one line of ours for each; check says the faults it finds on stdout, with exit 1). A run over the time limit alone is tried again (the fastest of three
counts), since the system time of a large picture swings from run to run.

usage: check_limits.py CLI FOLDER [--check] [--seconds 5] [--megabytes 1536]
                       [--modes scale,crop,default,info,check,render,convert] [--sanitized]
"""

import argparse
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# A run that breaks the limits is still stopped well before it troubles the machine (a
# sanitized build reserves more address space than this, and is only stopped by time).
HARD_SECONDS = 30
HARD_BYTES = 4 << 30
# On a virtual machine the kernel's time for first touching memory swings widely from one run to
# the next (the same 800 MB picture: 0.3 to 8 s of system time). A run over the time limit alone
# is run again, up to this many times in all, and the fastest counts: a picture that really
# costs too much is over the limit every time.
TIME_TRIES = 3


def limiter(sanitized):
    def limit_child():
        if not sanitized:
            resource.setrlimit(resource.RLIMIT_AS, (HARD_BYTES, HARD_BYTES))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.setsid()
    return limit_child


ICON_FILES = (".ico", ".cur", ".ani", ".icns")
PICTURE_MODES = ("scale", "crop", "default")
ICON_MODES = ("info", "check", "render", "convert")


def command(cli, path, mode, out_dir):
    out = os.path.join(out_dir, "out.ico")
    # -q keeps notes (a dropped transparency, what render wrote) off stderr, so what is left
    # there is a failure.
    if mode in ("scale", "crop"):
        args = [cli, "convert", "-q", path, "-o", out, "--wizard"]
        return args + ["--crop", "0,0"] if mode == "crop" else args
    if mode in ("default", "convert"):
        return [cli, "convert", "-q", path, "-o", out]
    if mode == "render":
        images = os.path.join(out_dir, "images")
        shutil.rmtree(images, ignore_errors=True)
        return [cli, "render", "-q", path, "--all", "-o", images + "/"]
    return [cli, mode, "-q", path]


def modes_of(name, wanted):
    kinds = ICON_MODES if name.lower().endswith(ICON_FILES) else PICTURE_MODES
    return [mode for mode in wanted if mode in kinds]


def run_one(cli, picture, mode, out_dir, sanitized):
    args = command(cli, picture, mode, out_dir)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    with tempfile.TemporaryFile() as err, tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(args, stdout=out, stderr=err, env=env,
                                preexec_fn=limiter(sanitized))
        timed_out = False
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - start > HARD_SECONDS:
                os.killpg(proc.pid, signal.SIGKILL)
                pid, status, usage = os.wait4(proc.pid, 0)
                timed_out = True
                break
            time.sleep(0.01)
        seconds = time.monotonic() - start
        err.seek(0)
        stderr = err.read().decode("utf-8", "replace")
        printed = out.seek(0, os.SEEK_END) > 0
    proc.returncode = os.waitstatus_to_exitcode(status)
    return {
        "seconds": seconds,
        "cpu": usage.ru_utime + usage.ru_stime,
        "megabytes": usage.ru_maxrss / 1024.0,
        "exit": "hang" if timed_out else proc.returncode,
        "lines": [line for line in stderr.splitlines() if line.strip()],
        "printed": printed,
    }


def verdict(result, seconds, megabytes, mode):
    problems = []
    if result["exit"] == "hang":
        problems.append("did not end")
    elif result["cpu"] >= seconds:
        problems.append(f"took {result['cpu']:.1f} s of processor time")
    if result["megabytes"] >= megabytes:
        problems.append(f"used {result['megabytes']:.0f} MB")
    lines = result["lines"]
    if result["exit"] == 0:
        if lines:
            problems.append("succeeded but wrote to stderr")
    elif result["exit"] == 1 and mode == "check" and not lines and result["printed"]:
        pass  # faults found, and said on standard output
    elif result["exit"] == 1:
        ours = lines and all(line.startswith("brennixico-cli: ") for line in lines)
        if not ours or (len(lines) != 1 and mode != "render"):
            problems.append(f"wrote {len(lines)} stderr lines, not one of ours")
    elif result["exit"] != "hang":
        problems.append(f"exit {result['exit']}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("folder")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--megabytes", type=float, default=1536.0)
    parser.add_argument("--modes", default=",".join(PICTURE_MODES + ICON_MODES))
    parser.add_argument("--sanitized", action="store_true",
                        help="the program is built with AddressSanitizer: no address-space cap")
    args = parser.parse_args()

    pictures = sorted(os.listdir(args.folder))
    failures = 0
    print(f"{'picture':42} {'mode':7} {'s':>6} {'cpu s':>6} {'MB':>6} {'exit':>4}  stderr")
    with tempfile.TemporaryDirectory() as out_dir:
        for name in pictures:
            for mode in modes_of(name, args.modes.split(",")):
                path = os.path.join(args.folder, name)
                r = run_one(args.cli, path, mode, out_dir, args.sanitized)
                problems = verdict(r, args.seconds, args.megabytes, mode)
                tries = 1
                while (tries < TIME_TRIES and r["exit"] != "hang" and r["cpu"] >= args.seconds
                       and len(problems) == 1):
                    again = run_one(args.cli, path, mode, out_dir, args.sanitized)
                    tries += 1
                    if again["cpu"] < r["cpu"]:
                        r = again
                    problems = verdict(r, args.seconds, args.megabytes, mode)
                if tries > 1:
                    print(f"{name:42} {mode:7} fastest of {tries} runs", flush=True)
                failures += bool(problems)
                first = r["lines"][0] if r["lines"] else ""
                more = f" (+{len(r['lines']) - 1} lines)" if len(r["lines"]) > 1 else ""
                flag = "  <-- " + "; ".join(problems) if problems else ""
                print(f"{name:42} {mode:7} {r['seconds']:6.2f} {r['cpu']:6.2f} {r['megabytes']:6.0f} "
                      f"{str(r['exit']):>4}  {first[:110]}{more}{flag}", flush=True)
    if args.check and failures:
        print(f"check_limits: {failures} runs broke the limits", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Running gridbin and gridbin-batch: standard input closed, their output read as it comes, the
progress handed on, and the whole process group stopped on Cancel."""

import os
import queue
import signal
import subprocess
import sys
import threading

# How long a stopped program has to end after SIGTERM before it gets SIGKILL (gridbin-batch
# stops xargs and every gridbin of its batch in that time).
STOP_SECONDS = 20
# How often the loop looks at the Cancel button while the program prints nothing.
POLL_SECONDS = 0.1


class Outcome:
    def __init__(self, status, stdout, stderr, canceled):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.canceled = canceled


def _reader(stream, name, chunks):
    # Whatever a read returns, as soon as it returns: the progress dots come in batches of rows.
    read = getattr(stream, "read1", stream.read)
    while True:
        chunk = read(65536)
        if not chunk:
            break
        chunks.put((name, chunk))
    chunks.put((name, None))


def _start(args, cwd):
    options = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    if sys.platform == "win32":
        options["creationflags"] = subprocess.CREATE_NEW_PROCESS_GROUP | subprocess.CREATE_NO_WINDOW
    else:
        # A process group of its own, so that Cancel reaches it and every child it started.
        options["start_new_session"] = True
    return subprocess.Popen(args, **options)


def _stop(process):
    if sys.platform == "win32":
        process.kill()
        process.wait()
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(STOP_SECONDS)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def run(args, feedback, on_stdout=None, on_stderr=None, cwd=None):
    """Runs `args`; hands each chunk of its standard output and error (bytes) to the callbacks;
    stops it when the feedback is canceled. Returns an Outcome with all it printed, decoded."""
    process = _start(args, cwd)
    chunks = queue.Queue()
    threads = [threading.Thread(target=_reader, args=(process.stdout, "out", chunks), daemon=True),
               threading.Thread(target=_reader, args=(process.stderr, "err", chunks), daemon=True)]
    for thread in threads:
        thread.start()
    printed = {"out": bytearray(), "err": bytearray()}
    open_streams = 2
    canceled = False
    while open_streams:
        if feedback is not None and feedback.isCanceled():
            canceled = True
            _stop(process)
            break
        try:
            name, chunk = chunks.get(timeout=POLL_SECONDS)
        except queue.Empty:
            continue
        if chunk is None:
            open_streams -= 1
            continue
        printed[name] += chunk
        callback = on_stdout if name == "out" else on_stderr
        if callback is not None:
            callback(chunk)
    status = process.wait()
    for thread in threads:
        thread.join(5)
    # Whatever came between the last look and the stop.
    while True:
        try:
            name, chunk = chunks.get_nowait()
        except queue.Empty:
            break
        if chunk is not None:
            printed[name] += chunk
    if feedback is not None and feedback.isCanceled():
        canceled = True
    process.stdout.close()
    process.stderr.close()
    return Outcome(status, printed["out"].decode("utf-8", "replace"),
                   printed["err"].decode("utf-8", "replace"), canceled)


class DotCounter:
    """Counts gridbin's progress dots: the run of '.' that starts its output's lines (one per row
    written); a dot inside a message (a file name) is no row."""

    def __init__(self):
        self.rows = 0
        self._in_dots = True

    def feed(self, chunk):
        # Most chunks are dots alone: a grid of one column prints as many as it has cells.
        if self._in_dots and chunk.count(b".") == len(chunk):
            self.rows += len(chunk)
            return self.rows
        for byte in chunk:
            if byte == 0x2E and self._in_dots:
                self.rows += 1
            elif byte == 0x0A:
                self._in_dots = True
            else:
                self._in_dots = False
        return self.rows


def last_message(text):
    """The last line of what gridbin printed that is not its progress dots."""
    lines = [line.strip().lstrip(".") for line in text.replace("\r", "\n").split("\n")]
    lines = [line for line in lines if line]
    return lines[-1] if lines else ""

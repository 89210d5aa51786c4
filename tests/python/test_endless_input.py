"""Input that never ends: the package reads decks with the program's own reader, so an endless
device is refused as the binary refuses it, and Ctrl-C in a read that waits is KeyboardInterrupt."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import time

import pytest

import velmorin
from conftest import BINARY, STOP_SECONDS, console_lines

TOO_LONG = (" Input error: /dev/zero, record 1 has no line end in its first 1048576 bytes"
            " (a deck has 16 short records)")


def test_dev_zero_is_refused_as_the_binary_refuses_it(tmp_path):
    console = subprocess.run([BINARY, "/dev/zero"], cwd=tmp_path, capture_output=True, text=True, timeout=60).stdout
    with pytest.raises(velmorin.DeckError) as e:
        velmorin.Deck.read("/dev/zero")
    assert e.value.lines == console_lines(console) == [TOO_LONG, "Stop - Program terminated."]
    report = velmorin.check("/dev/zero")
    assert not report.runs
    assert TOO_LONG in report.text


def test_dev_zero_in_memory_is_refused_alike():
    with pytest.raises(velmorin.DeckError) as e:
        velmorin.Deck.parse(bytes(1048577), name="/dev/zero")
    assert e.value.lines == [TOO_LONG, "Stop - Program terminated."]


@pytest.mark.parametrize("call", ["velmorin.Deck.read(fifo)", "velmorin.check(fifo)"])
@pytest.mark.parametrize("writer_open", [False, True], ids=["in_open", "in_read"])
def test_ctrl_c_in_a_waiting_read_is_keyboard_interrupt(tmp_path, call, writer_open):
    fifo = tmp_path / "deck.fifo"
    os.mkfifo(fifo)
    # Held open for writing without a byte: the read waits; else the open waits for a writer.
    writer = os.open(fifo, os.O_RDWR) if writer_open else None
    script = f"import velmorin\nfifo = {str(fifo)!r}\nprint('started', flush=True)\n{call}\n"
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.3)
        assert child.poll() is None
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        _, errors = child.communicate(timeout=5)
        assert time.monotonic() - sent < STOP_SECONDS
        assert errors.rstrip().endswith("KeyboardInterrupt"), errors
    finally:
        child.kill()
        child.wait()
        if writer is not None:
            os.close(writer)

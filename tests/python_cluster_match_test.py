"""dslsynth.match_many on Dask: a folder of recordings (some no sound) matched on a local
cluster and on a scheduler and workers started as processes of their own on loopback, one
of them killed mid-run. Every output is the bytes dsltool match writes for its target with
the same options; a second run skips what is done."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy
import pytest

import dslsynth

DSLTOOL = os.environ["DSLTOOL"]
EVALUATIONS = 300
distributed = pytest.importorskip("distributed")


def write_wav(path, hertz, rate=22050, seconds=0.3):
    t = numpy.arange(int(rate * seconds)) / rate
    samples = (0.6 * numpy.exp(-9.0 * t) * numpy.sin(2.0 * numpy.pi * hertz * t) * 32767.0).astype(numpy.int16)
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(samples.tobytes())


def library(folder, tones):
    """A folder of tones, a text file named as a sound and a silent one: the targets; and a
    description's text, which is none."""
    os.makedirs(folder)
    with open(os.path.join(folder, "notes.txt"), "w") as file:
        file.write("version 2\n")
    for hertz in tones:
        write_wav(os.path.join(folder, "tone%d.wav" % hertz), hertz)
    with open(os.path.join(folder, "notes.wav"), "w") as file:
        file.write("not a sound\n")
    with wave.open(os.path.join(folder, "silent.wav"), "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(44100)
        file.writeframes(bytes(8820))
    return folder


def dsltool_match(target, scratch):
    out = os.path.join(scratch, os.path.basename(target) + ".native.dsl")
    subprocess.run([DSLTOOL, "match", target, "-o", out, "--evaluations", str(EVALUATIONS)], check=True,
                   capture_output=True)
    with open(out, "rb") as file:
        return file.read()


def assert_as_dsltool_writes(outcomes, output_folder, scratch):
    good = [outcome for outcome in outcomes if outcome.ok]
    assert {os.path.basename(outcome.target) for outcome in outcomes if not outcome.ok} == {"notes.wav",
                                                                                           "silent.wav"}
    for outcome in good:
        with open(outcome.output, "rb") as file:
            assert file.read() == dsltool_match(outcome.target, scratch), outcome.target
    assert sorted(os.listdir(output_folder)) == sorted(
        [os.path.basename(outcome.output) for outcome in good] + ["match-report.csv"])


def test_a_folder_on_a_local_cluster_resumes_and_skips_what_is_done():
    with tempfile.TemporaryDirectory() as scratch:
        folder = library(os.path.join(scratch, "recordings"), [330, 550, 770])
        out = os.path.join(scratch, "matched")
        # An interrupted run: only one target was matched.
        first = dslsynth.match_many([os.path.join(folder, "tone550.wav")], out, evaluations=EVALUATIONS, workers=1)
        assert [outcome.skipped for outcome in first] == [False]
        outcomes = dslsynth.match_many(folder, out, evaluations=EVALUATIONS, workers=2)
        assert [(os.path.basename(outcome.target), outcome.skipped) for outcome in outcomes if outcome.ok] == [
            ("tone330.wav", False), ("tone550.wav", True), ("tone770.wav", False)]
        assert_as_dsltool_writes(outcomes, out, scratch)
        with open(os.path.join(out, "match-report.csv")) as file:
            report = file.read().splitlines()
        assert report[0] == "target,output,distance,renders,seconds,ending,options,warnings,problem"
        # A row as each target ended: tone550's first, then the other four's as they ended.
        rows = {row.split(",")[0]: row for row in report[1:]}
        assert report[1].startswith("tone550.wav,") and len(report) == 1 + 5
        assert sorted(rows) == ["notes.wav", "silent.wav", "tone330.wav", "tone550.wav", "tone770.wav"]
        assert all(",evaluations=%d seed=1," % EVALUATIONS in row for row in report[1:])
        assert rows["tone330.wav"].startswith("tone330.wav,tone330.dsl,0.") and ",renders spent," in rows["tone330.wav"]
        assert rows["notes.wav"] == ("notes.wav,,,,,failed,evaluations=%d seed=1,,it is not a sound file libsndfile "
                                     "reads (Format not recognised.)" % EVALUATIONS)

        # What was matched to the end is skipped; what failed is tried again.
        again = dslsynth.match_many(folder, out, evaluations=EVALUATIONS, workers=1)
        assert [outcome.skipped for outcome in again] == [False, False, True, True, True]
        assert [outcome.ok for outcome in again] == [False, False, True, True, True]
        # Other options are another result.
        other = dslsynth.match_many([os.path.join(folder, "tone550.wav")], out, evaluations=EVALUATIONS + 1,
                                    workers=1)
        assert not other[0].skipped


def test_a_recording_is_never_beside_its_match():
    with tempfile.TemporaryDirectory() as scratch:
        folder = library(os.path.join(scratch, "recordings"), [440])
        with pytest.raises(ValueError, match="folder of its own"):
            dslsynth.match_many(folder, folder, evaluations=EVALUATIONS)
        assert sorted(os.listdir(folder)) == ["notes.txt", "notes.wav", "silent.wav", "tone440.wav"]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_worker_killed_mid_run_loses_nothing():
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    port = free_port()
    address = "tcp://127.0.0.1:%d" % port
    dask = [sys.executable, "-m", "distributed.cli.dask_scheduler"]
    processes = [subprocess.Popen(dask + ["--host", "127.0.0.1", "--port", str(port), "--no-dashboard"],
                                  env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        for _ in range(2):
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1", "--no-nanny",
                 "--no-dashboard"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=30)
        with tempfile.TemporaryDirectory() as scratch:
            folder = library(os.path.join(scratch, "recordings"), [300, 420, 540, 660, 780, 900])
            out = os.path.join(scratch, "matched")
            report = os.path.join(out, "match-report.csv")

            def kill_a_worker_after_the_first_target():
                deadline = time.monotonic() + 60
                while not os.path.exists(report) and time.monotonic() < deadline:
                    time.sleep(0.05)
                processes[1].send_signal(signal.SIGKILL)

            killer = threading.Thread(target=kill_a_worker_after_the_first_target)
            killer.start()
            outcomes = dslsynth.match_many(folder, out, evaluations=EVALUATIONS, scheduler=address)
            killer.join()
            assert processes[1].wait(timeout=10) == -signal.SIGKILL
            assert_as_dsltool_writes(outcomes, out, scratch)
    finally:
        for process in processes:
            process.kill()
            process.wait()

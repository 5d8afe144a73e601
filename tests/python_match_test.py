"""dslsynth.match from Python: samples and files, the same result as dsltool match for
the same seed and renders, and targets that are no sound; and dsltool match stopped by
Ctrl-C, which still writes the best description found, and its progress line, shown only
on a terminal."""

import os
import pty
import signal
import subprocess
import tempfile
import time
import wave

import numpy
import pytest

import dslsynth

DSLTOOL = os.environ["DSLTOOL"]


def ping(rate=44100, seconds=0.3, hertz=660.0):
    t = numpy.arange(int(rate * seconds)) / rate
    return 0.6 * numpy.exp(-8.0 * t) * numpy.sin(2.0 * numpy.pi * hertz * t)


def write_wav(path, samples):
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(44100)
        file.writeframes(samples.tobytes())


def test_samples_and_their_file_give_what_dsltool_match_gives():
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "ping.wav")
        samples = (ping() * 32767.0).astype(numpy.int16)
        write_wav(wav, samples)
        out = os.path.join(folder, "ping.dsl")
        printed = subprocess.run([DSLTOOL, "match", wav, "-o", out, "--evaluations", "300", "--seed", "4"],
                                 capture_output=True, text=True, check=True).stdout
        native = open(out, "rb").read()

        from_file = dslsynth.match(wav, evaluations=300, seed=4, threads=2)
        from_samples = dslsynth.match(samples, evaluations=300, seed=4)
        assert from_file.bytes == native and from_file.description == dslsynth.Description.from_bytes(native)
        assert from_samples == from_file
        assert printed.startswith("distance %.4f after 300 renders" % from_file.distance)
        description, distance = from_file
        assert 0.0 < distance < 1.0 and len(description) >= 16


def test_float_stereo_at_another_rate():
    stereo = numpy.stack([ping(22050), ping(22050)], axis=1)
    description, distance = dslsynth.match(stereo, rate=22050, evaluations=200)
    assert distance < 1.0
    assert dslsynth.render(description).samples.any()


@pytest.mark.parametrize("target, problem", [
    (numpy.zeros(4410), "silent"),
    ([], "no sound"),
    ("/nonexistent/sound.wav", "cannot be opened"),
    (os.path.dirname(os.path.abspath(__file__)), "directory"),
])
def test_what_is_no_sound_raises(target, problem):
    with pytest.raises(dslsynth.MatchError, match=problem):
        dslsynth.match(target, evaluations=10)


def test_dsltool_match_stopped_by_interrupt_writes_the_best_so_far():
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "ping.wav")
        write_wav(wav, (ping() * 32767.0).astype(numpy.int16))
        out = os.path.join(folder, "ping.txt")
        search = subprocess.Popen([DSLTOOL, "match", wav, "-o", out, "--seconds", "60", "-j", "2"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        search.send_signal(signal.SIGINT)
        printed, _ = search.communicate(timeout=30)
        assert search.returncode == 0
        assert "(stopped)" in printed
        assert subprocess.run([DSLTOOL, "compare", out, wav], capture_output=True, text=True).stdout \
            == printed.split()[1] + "\n"


def test_dsltool_match_shows_progress_on_a_terminal_only():
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "ping.wav")
        write_wav(wav, (ping() * 32767.0).astype(numpy.int16))
        out = os.path.join(folder, "ping.dsl")
        terminal, shown = pty.openpty()
        search = subprocess.run([DSLTOOL, "match", wav, "-o", out, "--seconds", "1", "-j", "2"],
                                stdout=subprocess.PIPE, stderr=shown, text=True)
        os.close(shown)
        progress = os.read(terminal, 65536).decode()
        os.close(terminal)
        assert search.returncode == 0
        assert "renders, best distance" in progress and "s left" in progress
        piped = subprocess.run([DSLTOOL, "match", wav, "-o", out, "--evaluations", "100"],
                               capture_output=True, text=True)
        assert piped.stderr == ""

"""dslsynth.match from Python: samples and files, the same result as dsltool match for
the same seed and renders, and targets that are no sound; and dsltool match stopped by
Ctrl-C, which still writes the best description found, and its progress line, shown only
on a terminal."""

import os
import pty
import signal
import subprocess
import sys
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


def test_each_warning_is_an_item_of_the_matchs_warnings():
    t = numpy.arange(int(1.5 * 44100)) / 44100
    blip = numpy.minimum(t // 0.07, 10)
    samples = numpy.where(blip < 10, 0.4 * numpy.exp(-60.0 * (t - 0.07 * blip))
                          * numpy.sin(2.0 * numpy.pi * 300.0 * 1.19 ** blip * t), 0.0)
    found = dslsynth.match(samples, evaluations=50)
    assert len(found.warnings) == 2, found.warnings
    assert found.warnings[0] == "it lasts 1.500 s; only its first second is matched"
    assert found.warnings[1].startswith("it holds more voices than a description can play at once (10 separate events")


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
        # Piped, standard error holds no progress line: only what was written and how to listen.
        assert "\r" not in piped.stderr and "renders, best distance" not in piped.stderr
        assert piped.stderr.startswith("wrote " + out + ": ") and piped.stderr.count("\n") == 2


def argument_cases():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "match_argument_cases.tsv")) as file:
        rows = [line.rstrip("\n").split("\t") for line in file if line.strip() and not line.startswith("#")]
    return [row for row in rows if "p" in row[0]]


def python_value(argument, text):
    return float(text) if argument in ("seconds", "start") or "." in text else int(text)


@pytest.mark.parametrize("interfaces, argument, value, sentence", argument_cases())
def test_arguments_dsltool_refuses_are_refused_in_its_words(interfaces, argument, value, sentence):
    with pytest.raises(dslsynth.MatchArgumentError) as refused:
        dslsynth.match(ping(), **{argument: python_value(argument, value)})
    assert str(refused.value) == sentence.replace("{name}", "threads")
    assert isinstance(refused.value, ValueError)


def test_both_limits_and_what_is_no_number_are_refused():
    with pytest.raises(dslsynth.MatchArgumentError, match="two ways to end the search"):
        dslsynth.match(ping(), seconds=1, evaluations=10)
    for wrong in ({"seconds": "10"}, {"evaluations": None, "seconds": True}, {"threads": 1.0j}):
        with pytest.raises(TypeError):
            dslsynth.match(ping(), **wrong)


def test_the_match_holds_a_description_and_unpacks_as_before():
    found = dslsynth.match(ping(), evaluations=150, seed=2, threads=2, start=0.05)
    data, distance = found
    assert data == found.bytes == found.description.to_bytes() and distance == found.distance == found[1]
    assert isinstance(found.description, dslsynth.Description)
    assert found.renders == 150 and found.seconds > 0 and found.warnings == [] and not found.stopped
    assert dslsynth.compare(found.description, ping()[int(0.05 * 44100):]) == distance
    assert dslsynth.compare(found.bytes, found.description) == 0.0
    with tempfile.TemporaryDirectory() as folder:
        binary, text, wav = (os.path.join(folder, "found" + ending) for ending in (".dsl", ".txt", ".wav"))
        open(binary, "wb").write(found.bytes)
        open(text, "w").write(found.description.to_text("found.dsl"))
        write_wav(wav, (ping() * 32767.0).astype(numpy.int16))
        printed = subprocess.run([DSLTOOL, "compare", binary, wav], capture_output=True, text=True, check=True)
        assert "%.4f\n" % dslsynth.compare(binary, wav) == printed.stdout
        assert dslsynth.compare(text, binary) == 0.0


def test_progress_is_seen_every_generation_and_can_stop_the_search():
    seen = []

    def watch(progress):
        seen.append(progress)
        return len(seen) == 3

    found = dslsynth.match(ping(), seconds=60, threads=2, progress=watch)
    assert found.stopped and len(seen) == 3
    assert [each.renders for each in seen] == sorted(each.renders for each in seen)
    assert found.renders == seen[-1].renders and found.bytes == seen[-1].description
    assert found.seconds < 30


def test_a_progress_bar_without_tqdm_is_one_line_on_standard_error():
    shown = subprocess.run(
        [sys.executable, "-c", "import sys; sys.modules['tqdm'] = None\n"
         "import numpy, dslsynth\n"
         "t = numpy.arange(13000) / 44100\n"
         "dslsynth.match(0.6 * numpy.exp(-8 * t) * numpy.sin(6000 * t), evaluations=600, progress=True)"],
        capture_output=True)
    assert shown.returncode == 0, shown.stderr
    assert shown.stderr.startswith(b"\r") and b"renders, best distance" in shown.stderr
    assert shown.stderr.endswith(b"\n") and shown.stderr.count(b"\n") == 1


def test_ctrl_c_ends_the_search_within_a_generation_with_the_best_so_far():
    child = subprocess.Popen(
        [sys.executable, "-c", "import time, numpy, dslsynth\n"
         "t = numpy.arange(13000) / 44100\n"
         "target = 0.6 * numpy.exp(-8 * t) * numpy.sin(6000 * t)\n"
         "try:\n"
         "    dslsynth.match(target, seconds=60, threads=2,\n"
         "                   progress=lambda p: print('generation', time.monotonic(), flush=True))\n"
         "except KeyboardInterrupt as stop:\n"
         "    print('interrupted', time.monotonic(), stop.result.renders, stop.result.distance, flush=True)\n"],
        stdout=subprocess.PIPE, text=True)
    lines = [child.stdout.readline() for _ in range(5)]
    assert all(line.startswith("generation") for line in lines), lines
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    rest = child.communicate(timeout=30)[0].splitlines()
    assert child.returncode == 0
    after = [float(line.split()[1]) for line in rest if line.startswith("generation")]
    word, ended, renders, distance = rest[-1].split()
    assert word == "interrupted" and int(renders) > 0 and 0 < float(distance) < 1
    # At most the generation that was running when the signal came.
    assert len([at for at in after if at > sent]) <= 1
    assert float(ended) - sent < 10


def test_channels_first_arrays_are_taken_and_loud_ones_warned_of():
    stereo = numpy.stack([ping(), 0.5 * ping()])
    assert stereo.shape[0] == 2
    assert dslsynth.match(stereo, evaluations=100) == dslsynth.match(stereo.T.copy(), evaluations=100)
    with pytest.raises(ValueError, match="channels"):
        dslsynth.match(numpy.zeros((100, 100)), evaluations=10)
    with pytest.raises(ValueError, match="axes"):
        dslsynth.match(numpy.zeros((2, 3, 4)), evaluations=10)
    with pytest.warns(UserWarning, match="beyond full scale"):
        dslsynth.match(3.0 * ping(), evaluations=10)


def test_the_command_line_help_exits_0():
    helped = subprocess.run([sys.executable, "-m", "dslsynth", "--help"], capture_output=True, text=True)
    assert helped.returncode == 0 and "IN.dsl" in helped.stdout


def test_the_match_library_exports_its_header_alone():
    import re
    import dslsynth.matching
    listed = subprocess.run(["nm", "-D", "--defined-only", dslsynth.matching._load()._name],
                            check=True, capture_output=True, text=True).stdout
    exported = sorted(line.split()[-1] for line in listed.splitlines() if line.split()[1:2] != ["A"])
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "match", "dslmatch.h")) as header:
        declared = sorted(set(re.findall(r"^[a-z_][\w ]*?\**\s*\b(dsl_match_\w+)\(", header.read(), re.MULTILINE)))
    assert "dsl_match_file_with" in declared and "dsl_match_stop_request" in declared
    assert exported == declared

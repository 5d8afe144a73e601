"""The Python package (python/dslsynth) as a Python program uses it, run by pytest from
ctest with DSL_PYTHON_PACKAGE (the build's package, on PYTHONPATH too), DSL_REFERENCE_CASES
(the reference cases' folder) and DSL_PROJECT_VERSION set, and no variable naming the
library: the package finds the copy beside it."""

import array
import json
import os
import shutil
import struct
import subprocess
import sys
import threading

import pytest

import dslsynth

CASES = os.environ["DSL_REFERENCE_CASES"]
PACKAGE = os.environ["DSL_PYTHON_PACKAGE"]
with open(os.path.join(CASES, "manifest.json")) as _manifest:
    MANIFEST = json.load(_manifest)
SEVERAL = ["full122", "random7", "echo_filter", "kick", "bad_waveform", "sine440"]


def read(path):
    with open(path, "rb") as source:
        return source.read()


def description(name):
    return read(os.path.join(CASES, name + ".dsl"))


def reference_wav(name):
    return read(os.path.join(CASES, name + ".wav"))


def samples_of(wav):
    return list(struct.unpack("<%dh" % dslsynth.SAMPLE_RATE, wav[44:]))


def run_python(code, **environment):
    """Runs code in a fresh interpreter with the package's folder alone on its path."""
    env = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "DSLSYNTH_LIBRARY")}
    env.update(environment)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


def test_each_case_renders_to_its_wav_samples_and_problems():
    assert MANIFEST
    with dslsynth.Renderer() as renderer:
        for name in sorted(MANIFEST):
            result = renderer.render(description(name))
            assert result.wav == reference_wav(name), name
            assert bytes(result) == result.wav
            assert result.problems == MANIFEST[name]["messages"], name
            assert result.samples.dtype.name == "int16" and result.samples.shape == (dslsynth.SAMPLE_RATE,)
            assert result.samples.tolist() == samples_of(result.wav), name


def test_a_message_list_is_still_filled_and_the_module_function_renders_as_a_renderer():
    messages = []
    result = dslsynth.render(description("bad_waveform"), messages)
    assert result.wav == reference_wav("bad_waveform")
    assert messages == result.problems == ["CSampleGenerator::generate - wrong base form (7)."]


def test_without_numpy_the_samples_are_a_signed_16_bit_array():
    found = run_python(
        "import sys; sys.modules['numpy'] = None\n"
        "import array, dslsynth\n"
        "samples = dslsynth.render(open(%r, 'rb').read()).samples\n"
        "assert isinstance(samples, array.array) and samples.typecode == 'h', type(samples)\n"
        "print(samples.tolist() == list(__import__('struct').unpack('<44100h', open(%r, 'rb').read()[44:])))"
        % (os.path.join(CASES, "kick.dsl"), os.path.join(CASES, "kick.wav")), PYTHONPATH=PACKAGE)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == "True"


@pytest.mark.parametrize("data", [b"", bytearray(b"\x02\x00"), memoryview(b"\x02"), b"\x02" + bytes(5000)])
def test_any_bytes_like_data_renders_as_the_same_bytes(data):
    assert dslsynth.render(data).wav == dslsynth.render(bytes(data)).wav
    assert len(dslsynth.render(data).wav) == dslsynth.WAV_SIZE


@pytest.mark.parametrize("data", [None, "0200", 17])
def test_what_is_not_bytes_is_refused(data):
    with pytest.raises(TypeError):
        dslsynth.render(data)


def test_a_closed_renderer_refuses_to_render():
    renderer = dslsynth.Renderer()
    renderer.close()
    with pytest.raises(ValueError):
        renderer.render(b"")


def test_version_is_the_projects():
    assert dslsynth.version() == os.environ["DSL_PROJECT_VERSION"]
    assert dslsynth.__version__ == os.environ["DSL_PROJECT_VERSION"]


@pytest.mark.parametrize("threads", [1, 3, 8])
def test_render_many_gives_the_renderings_one_by_one_in_order(threads):
    names = SEVERAL * 3
    alone = [dslsynth.render(description(name)) for name in names]
    many = dslsynth.render_many([description(name) for name in names], threads=threads)
    assert len(many) == len(names)
    for name, one, other in zip(names, alone, many):
        assert other.wav == one.wav == reference_wav(name), name
        assert (other.samples == one.samples).all(), name
        assert other.problems == one.problems == MANIFEST[name]["messages"], name


def test_render_many_of_nothing_and_of_a_wrong_thread_count():
    assert dslsynth.render_many([], threads=4) == []
    for threads in (0, -1, 2.5):
        with pytest.raises(ValueError):
            dslsynth.render_many([b""], threads=threads)
    with pytest.raises(TypeError):
        dslsynth.render_many([b"", "text"])


def test_renderers_on_separate_threads_give_the_single_threaded_renderings():
    names = SEVERAL[:4]
    alone = {name: dslsynth.render(description(name)).wav for name in names}
    results = {name: [] for name in names}

    def work(name):
        with dslsynth.Renderer() as renderer:
            for _ in range(3):
                results[name].append(renderer.render(description(name)))

    threads = [threading.Thread(target=work, args=(name,)) for name in names]
    for each in threads:
        each.start()
    for each in threads:
        each.join()
    for name in names:
        assert len(results[name]) == 3
        for result in results[name]:
            assert result.wav == alone[name], name
            assert result.problems == MANIFEST[name]["messages"], name


def test_the_library_is_the_copy_beside_the_module():
    import dslsynth._library
    assert os.path.dirname(dslsynth._library.library._name) == os.path.join(PACKAGE, "dslsynth")


def test_a_missing_library_is_an_import_error_that_says_what_to_do(tmp_path):
    shutil.copytree(os.path.join(PACKAGE, "dslsynth"), tmp_path / "dslsynth",
                    ignore=shutil.ignore_patterns("*.so*", "__pycache__"))
    found = run_python("import dslsynth", PYTHONPATH=str(tmp_path))
    assert found.returncode != 0
    assert "ImportError: dslsynth: the library libdslsynth.so.1 is not beside the module" in found.stderr
    assert "cmake --install build --prefix ~/.local" in found.stderr


def test_pip_installs_the_package_offline_with_its_library(tmp_path):
    work = tmp_path / "source"
    shutil.copytree(PACKAGE, work, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    installed = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
         "--disable-pip-version-check", "--target", str(tmp_path / "site"), str(work)],
        capture_output=True, text=True, timeout=120)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    found = run_python("import dslsynth, dslsynth.matching; print(dslsynth._library.library._name); "
                       "assert dslsynth.matching._load()._name.startswith(dslsynth._library.HERE); "
                       "open(%r, 'wb').write(dslsynth.render(open(%r, 'rb').read()).wav)"
                       % (str(tmp_path / "kick.wav"), os.path.join(CASES, "kick.dsl")),
                       PYTHONPATH=str(tmp_path / "site"))
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip().startswith(str(tmp_path / "site"))
    assert read(str(tmp_path / "kick.wav")) == reference_wav("kick")


def test_the_shared_library_exports_the_c_interface_alone():
    import dslsynth._library
    listed = subprocess.run(["nm", "-D", "--defined-only", dslsynth._library.library._name],
                            check=True, capture_output=True, text=True).stdout
    exported = sorted(line.split()[-1] for line in listed.splitlines() if line.split()[1:2] != ["A"])
    # Every function the header declares, and nothing else.
    import re
    header = read(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "api", "dslsynth.h")).decode()
    declared = sorted(set(re.findall(r"^[a-z_][\w ]*?\**\s*\b(dsl_\w+)\(", header, re.MULTILINE)))
    assert "dsl_render" in declared and "dsl_description_set" in declared
    assert exported == declared

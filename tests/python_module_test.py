"""The Python module (python/dslsynth.py) over the shared library, as a Python program uses
it. Run by ctest with DSLSYNTH_LIBRARY (the built libdslsynth.so), DSL_REFERENCE_CASES
(the reference cases' folder) and DSL_PROJECT_VERSION set, and python/ on PYTHONPATH."""

import json
import os
import struct
import subprocess
import threading
import unittest

import dslsynth

CASES = os.environ["DSL_REFERENCE_CASES"]
MANIFEST = json.load(open(os.path.join(CASES, "manifest.json")))


def read(path):
    with open(path, "rb") as source:
        return source.read()


def description(name):
    return read(os.path.join(CASES, name + ".dsl"))


class ReferenceCases(unittest.TestCase):
    def test_each_case_renders_to_its_wav_with_its_messages(self):
        self.assertTrue(MANIFEST)
        with dslsynth.Renderer() as renderer:
            for name in sorted(MANIFEST):
                with self.subTest(name):
                    messages = []
                    wav = renderer.render(description(name), messages)
                    self.assertEqual(wav, read(os.path.join(CASES, name + ".wav")))
                    self.assertEqual(messages, MANIFEST[name]["messages"])
                    samples = renderer.render_samples(description(name))
                    self.assertEqual(list(samples), list(struct.unpack("<%dh" % dslsynth.SAMPLE_RATE, wav[44:])))

    def test_the_module_function_renders_as_a_renderer_does(self):
        messages = []
        self.assertEqual(dslsynth.render(description("bad_waveform"), messages),
                         read(os.path.join(CASES, "bad_waveform.wav")))
        self.assertEqual(messages, ["CSampleGenerator::generate - wrong base form (7)."])


class Arguments(unittest.TestCase):
    def test_any_bytes_like_data_and_no_message_list(self):
        sine = description("sine440")
        expected = read(os.path.join(CASES, "sine440.wav"))
        for data in (sine, bytearray(sine), memoryview(sine), sine + bytes(5000)):
            self.assertEqual(dslsynth.render(data), expected)
        self.assertEqual(len(dslsynth.render(b"")), dslsynth.WAV_SIZE)

    def test_what_is_not_bytes_is_refused(self):
        for data in (None, "0200", 17):
            with self.assertRaises(TypeError):
                dslsynth.render(data)
        renderer = dslsynth.Renderer()
        renderer.close()
        with self.assertRaises(ValueError):
            renderer.render(b"")

    def test_version_is_the_projects(self):
        self.assertEqual(dslsynth.version(), os.environ["DSL_PROJECT_VERSION"])


class Threads(unittest.TestCase):
    def test_renderers_on_separate_threads_give_the_single_threaded_bytes(self):
        names = ["full122", "random7", "echo_filter", "kick"]
        alone = {name: dslsynth.render(description(name)) for name in names}
        results = {name: [] for name in names}

        def work(name):
            with dslsynth.Renderer() as renderer:
                for _ in range(3):
                    messages = []
                    results[name].append((renderer.render(description(name), messages), messages))

        threads = [threading.Thread(target=work, args=(name,)) for name in names]
        for each in threads:
            each.start()
        for each in threads:
            each.join()
        for name in names:
            self.assertEqual(len(results[name]), 3)
            for wav, messages in results[name]:
                self.assertEqual(wav, alone[name], name)
                self.assertEqual(messages, MANIFEST[name]["messages"], name)


class SharedLibrary(unittest.TestCase):
    def test_it_exports_the_c_interface_alone(self):
        listed = subprocess.run(["nm", "-D", "--defined-only", os.environ["DSLSYNTH_LIBRARY"]],
                                check=True, capture_output=True, text=True).stdout
        exported = sorted(line.split()[-1] for line in listed.splitlines() if line.split()[1:2] != ["A"])
        self.assertEqual(exported, ["dsl_render", "dsl_render_wav", "dsl_renderer_free", "dsl_renderer_new",
                                    "dsl_version"])


if __name__ == "__main__":
    unittest.main()

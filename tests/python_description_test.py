"""dslsynth.Description: the text form, new, mutate and the fields through the C
interface, compared with what dsltool (DSLTOOL, the built program) does with the same
descriptions. Run by pytest from ctest, with the environment of python_module_test.py."""

import os
import subprocess

import pytest

import dslsynth

CASES = os.environ["DSL_REFERENCE_CASES"]
DSLTOOL = os.environ["DSLTOOL"]
EXAMPLES = os.environ["DSL_EXAMPLES"]
NAMES = sorted(name[:-4] for name in os.listdir(CASES) if name.endswith(".dsl"))


def read(path):
    with open(path, "rb") as source:
        return source.read()


def dsltool(*arguments):
    run = subprocess.run([DSLTOOL, *arguments], capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr.decode()
    return run.stdout


def test_every_reference_case_reads_from_bytes_and_writes_the_text_dsltool_dumps():
    assert NAMES
    for name in NAMES:
        path = os.path.join(CASES, name + ".dsl")
        description = dslsynth.Description.from_bytes(read(path))
        assert description.to_text(path) == dsltool("dump", path).decode("utf-8"), name
        assert description.render().wav == read(os.path.join(CASES, name + ".wav")), name


def test_every_example_text_gives_the_bytes_dsltool_builds_and_back(tmp_path):
    for name in sorted(os.listdir(EXAMPLES)):
        path = os.path.join(EXAMPLES, name)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        description = dslsynth.Description.from_text(text, name)
        built = tmp_path / (name + ".dsl")
        dsltool("build", path, "-o", str(built))
        assert description.to_bytes() == read(str(built)), name
        again = dslsynth.Description.from_text(description.to_text(name), name)
        assert again == description, name
        assert dslsynth.render(description).wav == dslsynth.render(read(str(built))).wav


def test_new_and_mutate_give_dsltools_bytes():
    categories = dslsynth.categories()
    assert "laser" in categories and "drum" in categories
    for category in categories:
        for seed in (0, 7, 2 ** 64 - 1):
            invented = dslsynth.Description.new(category, seed)
            assert invented.to_bytes() == dsltool("new", category, "--seed", str(seed), "-o", "-"), category
    base = dslsynth.Description.new("laser", 3)
    for seed, amount in ((1, 0.1), (9, 0.5), (4, 1), (5, 0)):
        mutated = base.copy().mutate(seed, amount)
        expected = subprocess.run([DSLTOOL, "mutate", "-", "--seed", str(seed), "--amount", str(amount), "-o", "-"],
                                  input=base.to_bytes(), capture_output=True, check=True).stdout
        assert mutated.to_bytes() == expected, (seed, amount)
    assert base.to_bytes() == dsltool("new", "laser", "--seed", "3", "-o", "-"), "copy leaves the original"
    invented = [dslsynth.Description.new(category, 1) for category in categories]
    rendered = dslsynth.render_many(invented, threads=3)
    assert [each.wav for each in rendered] == [dslsynth.render(each.to_bytes()).wav for each in invented]


def test_fields_read_and_written_by_name_change_exactly_their_bytes():
    description = dslsynth.Description.new("drum", 1)
    table = {field.name: field for field in dslsynth.fields()}
    assert {"echo.delay", "generator.amplitude", "envelope.sustain-level"} <= set(table)
    amplitude = table["generator.amplitude"]
    assert (amplitude.group, amplitude.count, amplitude.minimum, amplitude.maximum) == ("generator", 8, 0, 255)
    before = description.to_bytes()
    old = description.get("generator.amplitude", 0)
    description.set("generator.amplitude", 0, 255 - old)
    assert description.get("generator.amplitude", 0) == 255 - old
    changed = [i for i, (a, b) in enumerate(zip(before, description.to_bytes())) if a != b]
    assert len(changed) == 1
    description.set("generator.amplitude", 0, old)
    assert description.to_bytes() == before


@pytest.mark.parametrize("call, error", [
    (lambda d: d.get("generator.amplitud", 0), KeyError),
    (lambda d: d.set("generator.amplitude", 0, 256), ValueError),
    (lambda d: d.set("generator.amplitude", 8, 1), ValueError),
    (lambda d: d.set("generator.amplitude", 0, "loud"), TypeError),
    (lambda d: d.set_counts(0, 1), ValueError),
    (lambda d: d.mutate(1, 1.5), ValueError),
    (lambda d: d.mutate(-1), ValueError),
    (lambda d: dslsynth.Description.new("trumpet", 1), ValueError),
    (lambda d: dslsynth.Description.from_text(b"generator 0"), TypeError),
])
def test_mistakes_are_exceptions(call, error):
    with pytest.raises(error):
        call(dslsynth.Description())


def test_a_text_with_errors_raises_with_each_message_and_its_line():
    with pytest.raises(dslsynth.TextError) as raised:
        dslsynth.Description.from_text("envelope 0 attack=1\ngenerator 0 waveform=sine amplitude=300\n", "zap.txt")
    errors = [message for message in raised.value.messages if message.is_error]
    assert errors and all(message.text.startswith("zap.txt:%d: error: " % message.line) for message in errors)
    assert "zap.txt:2: error: " in str(raised.value)

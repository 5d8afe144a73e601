// The WebAssembly module in Node.js against the native programs built from the same
// sources: render against dslrender, toText and fromText against dsltool dump and
// build, newSound and mutate against dsltool new and mutate.

import assert from "node:assert/strict";
import { before, test } from "node:test";

import {
  buildNative, dumpNative, loadModule, median, mutateNative, newNative, everyFeatureText, randomDescriptions, referenceCases, renderNative, withoutAddress,
} from "./support.mjs";

const RANDOM_COUNT = 300;
const RANDOM_SEED = 20240601;

const cases = referenceCases();
const noCases = cases.length === 0 && "no reference cases (tests/reference)";
const corpus = randomDescriptions(RANDOM_COUNT, RANDOM_SEED);
let dsl;

before(async () => {
  dsl = await loadModule();
});

const same = (actual, expected, what) => assert.ok(Buffer.from(actual).equals(Buffer.from(expected)), what);

test("render gives the reference WAV file and dslrender's messages for every reference case", { skip: noCases }, () => {
  const native = renderNative(cases.map((each) => each.bytes));
  const messages = [];
  cases.forEach((each, n) => {
    const { wav, samples, messages: own } = dsl.render(each.bytes);
    same(wav, each.wav, `${each.name}: the WAV file`);
    same(wav, native.wavs[n], `${each.name}: dslrender's WAV file`);
    assert.equal(samples.length, 44100);
    assert.deepEqual(Buffer.from(samples.buffer), Buffer.from(wav.subarray(44)), `${each.name}: samples`);
    messages.push(...own.map(withoutAddress));
  });
  assert.deepEqual(messages, native.messages);
});

test(`render gives dslrender's bytes and messages for ${RANDOM_COUNT} random descriptions`, () => {
  const native = renderNative(corpus);
  const messages = [];
  corpus.forEach((bytes, n) => {
    const { wav, messages: own } = dsl.render(bytes);
    same(wav, native.wavs[n], `random description ${n} (${Buffer.from(bytes).toString("hex")})`);
    messages.push(...own.map(withoutAddress));
  });
  assert.deepEqual(messages, native.messages);
  assert.ok(native.messages.some((text) => text.includes("wrong base form")), "the corpus holds a bad waveform");
  assert.ok(native.messages.some((text) => text.includes("wrong param")), "the corpus holds a ninth generator");
});

test("toText gives dsltool dump's text and warnings, naming the file as given", () => {
  const inputs = [
    ...cases.map((each) => [each.bytes, [`${each.name}.dsl`]]),
    ...corpus.slice(0, 100).map((bytes, n) => [bytes, n === 0 ? ["-o", "two words.dsl", "laser.old.dsl"] : [`random${n}.dsl`]]),
  ];
  for (const [bytes, names] of inputs) {
    for (const name of names) {
      const native = dumpNative(name, bytes);
      assert.equal(native.status, 0);
      const { text, warnings } = dsl.dump(bytes, name);
      assert.equal(text, native.stdout, `dump of ${name}`);
      assert.deepEqual(warnings, native.stderr.split("\n").filter(Boolean), `warnings of ${name}`);
      assert.equal(dsl.toText(bytes, name), text);
    }
  }
  assert.throws(() => dsl.toText(corpus[0], "folder/sound.dsl"), /not a plain file name/);
});

test("a name is only a name: '-' reads no standard input, and line breaks in a name stay escaped on the heading's line", () => {
  const bytes = dsl.newSound("laser", "1");
  const plain = dsl.toText(bytes, "x.dsl");
  assert.equal(dsl.toText(bytes, "-"), plain.replace("# x.dsl: ", "# -: "));
  const evil = "evil\necho  gain=255 delay=200\nshaper  threshold=1 level=255\n# ";
  const text = dsl.toText(bytes, evil);
  assert.equal(text, dumpNative(evil, bytes).stdout);
  assert.equal(text.split("\n")[0], `# evil\\x0aecho  gain=255 delay=200\\x0ashaper  threshold=1 level=255\\x0a# : version 2, ${bytes.length} bytes`);
  same(dsl.fromText(text, "x.txt").bytes, bytes, "the text builds back into the sound");
});

test("fromText gives the bytes dsltool build writes for every dumped text", () => {
  for (const bytes of [...cases.map((each) => each.bytes), ...corpus.slice(0, 150)]) {
    const text = dsl.toText(bytes, "sound.dsl");
    const native = buildNative("sound.txt", text);
    const { bytes: built, errors, warnings } = dsl.fromText(text, "sound.txt");
    if (native.status !== 0) {
      assert.equal(built, null);
      assert.deepEqual(errors.map((each) => each.message), native.lines.filter((line) => line.includes(": error: ")));
      continue;
    }
    same(built, native.bytes, text);
    assert.deepEqual(errors, []);
    assert.deepEqual(warnings.map((each) => each.message), native.lines);
  }
});

const ENVELOPE = "envelope 0  delay=0 attack=1 hold=4 decay=60 sustain=0 release=0  base-level=0 peak-level=255 sustain-level=0";
const GENERATOR = "generator 0  wave=sine amplitude=200 frequency=440Hz amp-env=0 freq-env=none";
const BROKEN_TEXTS = [
  ["a value out of range", `${ENVELOPE}\n${GENERATOR.replace("amplitude=200", "amplitude=300")}\n`],
  ["not a number", `${ENVELOPE}\n\n${GENERATOR.replace("440Hz", "fast")}\n`],
  ["an unknown line kind and field", `oscillator 0 wave=sine\n${ENVELOPE.replace("hold=4", "hodl=4")}\n${GENERATOR}\n`],
  ["a field missing and one given twice", `${ENVELOPE.replace(" attack=1", "").replace("hold=4", "hold=4 hold=5")}\n${GENERATOR}\n`],
  ["an envelope out of order", `${ENVELOPE.replace("envelope 0", "envelope 1")}\n${GENERATOR}\n`],
  ["a ninth envelope", `${Array.from({ length: 9 }, (_, e) => ENVELOPE.replace("envelope 0", `envelope ${e}`)).join("\n")}\n${GENERATOR}\n`],
  ["an envelope link above 7 and an effect twice", `${ENVELOPE}\n${GENERATOR.replace("freq-env=none", "freq-env=9")}\necho gain=1 delay=2\necho gain=1 delay=2\n`],
  ["warnings only: an unknown waveform number and a missing envelope", `${ENVELOPE}\n${GENERATOR.replace("wave=sine", "wave=9").replace("amp-env=0", "amp-env=3")}\n`],
  ["nothing at all", ""],
  ["a NUL byte, a tab and bytes that are not UTF-8",
    Buffer.concat([Buffer.from(`${ENVELOPE}\n${GENERATOR.replace("wave=sine", "wave=si\u0000ne\tx")} \n`), Buffer.from([0xff, 0xfe, 0x0a])])],
];

for (const [what, text] of BROKEN_TEXTS) {
  test(`fromText reports dsltool build's messages at their lines: ${what}`, () => {
    const native = buildNative("zap.txt", text);
    const { bytes, errors, warnings } = dsl.fromText(text, "zap.txt");
    if (typeof text === "string") assert.deepEqual(dsl.fromText(Buffer.from(text), "zap.txt"), dsl.fromText(text, "zap.txt"), "bytes as the string");
    const all = [...errors, ...warnings];
    assert.deepEqual(all.map((each) => each.message).sort(), [...native.lines].sort());
    assert.deepEqual(errors.map((each) => each.message), native.lines.filter((line) => line.includes(": error: ")));
    for (const each of all) {
      const prefix = each.line > 0 ? `zap.txt:${each.line}: ` : "zap.txt: ";
      assert.ok(each.message.startsWith(prefix), `${each.message} is at line ${each.line}`);
    }
    if (native.status === 0) same(bytes, native.bytes, what);
    else assert.equal(bytes, null);
  });
}

test("newSound gives dsltool new's bytes for every category, any 64-bit seed", () => {
  const seeds = ["0", "1", "12345", "18446744073709551615", "9007199254740993", "3141592653589793238"];
  assert.deepEqual(dsl.categories, ["pickup", "laser", "explosion", "powerup", "hit", "jump", "blip", "drum"]);
  for (const category of dsl.categories) {
    for (const seed of seeds) {
      const native = newNative(category, seed);
      assert.equal(native.status, 0);
      same(dsl.newSound(category, seed), native.outputs["new.dsl"], `${category} --seed ${seed}`);
    }
  }
  same(dsl.newSound("laser", 18446744073709551615n), dsl.newSound("laser", "18446744073709551615"), "a BigInt seed");
  same(dsl.newSound("laser", 12345), dsl.newSound("laser", "12345"), "a whole number seed");
});

test("newSound and mutate refuse what dsltool refuses, with its message", () => {
  for (const [category, seed] of [["laser", "18446744073709551616"], ["laser", "-1"], ["laser", "12a"], ["bell", "1"]]) {
    const native = newNative(category, seed);
    assert.equal(native.status, 2);
    assert.throws(() => dsl.newSound(category, seed), (error) => error.message === native.stderr.trimEnd());
  }
  const bytes = corpus[1];
  for (const amount of ["1.5", "0.1234", "x"]) {
    const native = mutateNative(bytes, "7", amount);
    assert.equal(native.status, 2);
    assert.throws(() => dsl.mutate(bytes, "7", amount), (error) => error.message === native.stderr.trimEnd());
  }
  assert.throws(() => dsl.newSound("laser", 1.5), TypeError);
  assert.throws(() => dsl.render("not bytes"), TypeError);
});

test("mutate gives dsltool mutate's bytes for every reference case and random descriptions", () => {
  const settings = [["7", 0.1], ["18446744073709551615", 1], ["42", "0.25"], ["5", 0], ["99", undefined]];
  cases.forEach((each, n) => {
    const [seed, amount] = settings[n % settings.length];
    const native = mutateNative(each.bytes, seed, amount);
    assert.equal(native.status, 0);
    same(dsl.mutate(each.bytes, seed, amount), native.outputs["out.dsl"], `${each.name} --seed ${seed} --amount ${amount}`);
  });
  for (const bytes of corpus.slice(0, 40)) {
    const native = mutateNative(bytes, "3", "0.5");
    same(dsl.mutate(bytes, 3n, 0.5), native.outputs["out.dsl"], Buffer.from(bytes).toString("hex"));
  }
});

test("encode writes the fields inspect reads as dsltool build writes their text", () => {
  for (const bytes of [...cases.map((each) => each.bytes), ...corpus.slice(0, 150)]) {
    const { fields } = dsl.inspect(bytes);
    const native = buildNative("sound.txt", dsl.toText(bytes, "sound.dsl"));
    if (native.status === 0) same(dsl.encode(fields), native.bytes, Buffer.from(bytes).toString("hex"));
  }
  const { fields } = dsl.inspect(dsl.fromText(`${ENVELOPE}\n${GENERATOR}\n`).bytes);
  fields.envelopes[0].attack = 256;
  assert.throws(() => dsl.encode(fields), RangeError);
  fields.envelopes[0].attack = 1.5;
  assert.throws(() => dsl.encode(fields), RangeError);
  assert.throws(() => dsl.encode({ ...fields, envelopes: [] }), RangeError);
});

test("inspect: a plain sine is heard at its frequency; the kick's pitch falls, then rises again", () => {
  const sine = dsl.fromText(`${ENVELOPE.replace("decay=60", "decay=255").replace("sustain-level=0", "sustain-level=255")}\n${GENERATOR}\n`);
  const { pitch, level, curves } = dsl.inspect(sine.bytes);
  assert.ok(pitch[0].every((hertz) => Math.abs(hertz - 440) < 0.01), "440 Hz throughout");
  assert.equal(level[0][0], 0, "the envelope starts at its base level 0");
  assert.equal(curves[0].length, 44100);

  const kick = dsl.fromText(
    "envelope 0  delay=0 attack=1 hold=4 decay=60 sustain=0 release=0  base-level=0 peak-level=255 sustain-level=0\n"
    + "envelope 1  delay=0 attack=0 hold=0 decay=30 sustain=0 release=0  base-level=40 peak-level=255 sustain-level=40\n"
    + "generator 0  wave=sine amplitude=255 frequency=180Hz amp-env=0 freq-env=1\n");
  const heard = Array.from(dsl.inspect(kick.bytes).pitch[0]);
  const lowest = heard.indexOf(Math.min(...heard));
  assert.ok(heard[0] > 150 && lowest > 0 && lowest < heard.length - 1, "falls from 180 Hz");
  assert.ok(heard[heard.length - 1] > heard[lowest] * 2, "and rises again");
});

test("render time of the 122-byte description (median of 51 renders)", (t) => {
  const reference = cases.find((each) => each.name === "full122");
  const bytes = reference ? reference.bytes : dsl.fromText(everyFeatureText()).bytes;
  assert.equal(bytes.length, 122);
  for (let i = 0; i < 5; ++i) dsl.render(bytes);
  const times = [];
  for (let i = 0; i < 51; ++i) {
    const started = performance.now();
    dsl.render(bytes);
    times.push(performance.now() - started);
  }
  t.diagnostic(`render of ${reference ? "full122" : "a 122-byte description"} in Node.js: median ${median(times).toFixed(2)} ms`);
  // The fastest render is the bound: on a busy machine (a parallel test run) the median
  // measures the other processes as well.
  assert.ok(Math.min(...times) < 16, `fastest ${Math.min(...times)} ms`);
});

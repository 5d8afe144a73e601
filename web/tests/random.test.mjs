// The browser module on random bytes, texts, names and arguments, as a page may call it
// with anything a user opens or types: 100,000 calls, each returning what web/api.js
// says or throwing only the errors it documents for those arguments, and the module's
// heap no larger than after the first 10,000 calls.

import assert from "node:assert/strict";
import { test } from "node:test";

import { loadModule } from "./support.mjs";

const CALLS = 100000;
const WARM_UP = 10000;
const SEED = 20261221;

// xorshift32: the same calls on every run, so a failure can be replayed.
function generator(seed) {
  let x = seed >>> 0;
  const next = () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x;
  };
  const below = (n) => next() % n;
  return { below, pick: (list) => list[below(list.length)] };
}

const NAMES = ["sound.dsl", "-", "--", ".", "..", "", "a/b.dsl", "/", "two words.dsl", "ü.dsl", "nul\u0000after",
  "evil\necho  gain=255 delay=200\n", "esc\u001b[31m", "back\\x0a\\", "\u200b", "tab\tcr\r.txt"];
// Pieces a text is edited with: the form's own words, and what breaks them.
const PIECES = ["=", " ", "\n", "#", "\t", "\u0000", "\u00a0", "\u200b", "\ufeff", "é", "9", "-1", "999999999999",
  "Hz", "none", "sine", "noise", "envelope 8", "generator 0", "echo gain=255 delay=200", "filter", "shaper", "\r\n", "x"];
const SEEDS = ["0", "1", "18446744073709551615", "18446744073709551616", "-1", "1e3", "", "abc", "1".repeat(30), 7, 0,
  9007199254740993n];
// Not a seed at all: a TypeError before dsltool is asked.
const BAD_SEEDS = [1.5, null, {}, 2 ** 60];
const AMOUNTS = [undefined, 0, 0.25, 1, "0.125", "1.5", 2, -1, "0.1234", "x", ""];

// What dsltool takes as a seed and as an amount; the rest it refuses with its message.
const seedIsGood = (seed) => /^[0-9]{1,20}$/.test(String(seed)) && BigInt(seed) < 2n ** 64n;
const amountIsGood = (amount) => amount === undefined || amount === "" || (/^([01]?\.[0-9]{1,3}|[01])$/.test(String(amount)) && Number(amount) <= 1);
// A name the module takes: C reads it up to its first NUL; no folders.
const nameIsPlain = (name) => {
  const c = name.split("\u0000")[0];
  return c !== "" && c !== "." && c !== ".." && !c.includes("/");
};

function randomBytes(random) {
  const length = random.below(8) === 0 ? random.below(2000) : random.below(140);
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; ++i) bytes[i] = random.below(4) === 0 ? random.pick([0, 1, 2, 0xff, 0x77]) : random.below(256);
  return bytes;
}

function randomText(random, dsl) {
  let text = dsl.toText(randomBytes(random), "sound.dsl");
  for (let edits = 1 + random.below(6); edits > 0; --edits) {
    const at = random.below(text.length + 1);
    const cut = random.below(3) === 0 ? random.below(12) : 0;
    text = text.slice(0, at) + random.pick(PIECES) + text.slice(at + cut);
  }
  return text;
}

// Runs body; returns its error, or null.
function thrown(body) {
  try {
    body();
    return null;
  } catch (error) {
    return error;
  }
}

test(`${CALLS} calls of the module on random arguments throw only the documented errors and leave its memory flat`, async () => {
  const core = {};
  const dsl = await loadModule(core);
  const random = generator(SEED);
  // Where a block too large for any free one lands: the top of the module's heap.
  const heapTop = () => {
    const pointer = core._malloc(1 << 24);
    core._free(pointer);
    return pointer;
  };
  const counts = {};
  let topAfterWarmUp = 0;

  const calls = [
    ["toText", 20, () => {
      const name = random.pick(NAMES);
      const error = thrown(() => assert.equal(typeof dsl.toText(randomBytes(random), name), "string"));
      if (!nameIsPlain(name)) return error instanceof TypeError && /not a plain file name/.test(error.message) ? null : error || new Error(`'${name}' was taken`);
      // A NAME.txt, or bytes that are all printable, are a text, whose errors are dump's.
      const readAsText = !/\.dsl$/i.test(name.split("\u0000")[0]);
      return error instanceof Error && readAsText && /: error: /.test(error.message) ? null : error;
    }],
    ["dump", 8, () => thrown(() => {
      const { text, warnings } = dsl.dump(randomBytes(random), "sound.dsl");
      assert.ok(text.startsWith("# sound.dsl: version ") && Array.isArray(warnings));
    })],
    ["fromText", 30, () => thrown(() => {
      const text = random.below(5) === 0 ? randomBytes(random) : randomText(random, dsl);
      const { bytes, errors, warnings, messages } = dsl.fromText(text, random.pick(NAMES));
      assert.equal(bytes === null, errors.length > 0);
      assert.equal(messages.length, errors.length + warnings.length);
      if (bytes !== null) assert.equal(dsl.fromText(dsl.toText(bytes, "x.dsl"), "x.txt").bytes.join(), bytes.join(), "read-write-read");
    })],
    ["inspect and encode", 2, () => thrown(() => {
      const bytes = randomBytes(random);
      const { fields, curves } = dsl.inspect(bytes);
      assert.equal(curves.length, 8);
      dsl.encode(fields);
    })],
    ["encode", 6, () => {
      const fields = dsl.inspect(randomBytes(random)).fields;
      const generators = fields.generators;
      const slot = generators[random.below(generators.length)];
      const key = random.pick(["wave", "amplitude", "frequency", "ampEnv", "freqEnv"]);
      slot[key] = random.pick([-2, -1, 0, 15, 16, 255, 256, 65535, 65536, 0.5, null, "7"]);
      const error = thrown(() => dsl.encode(fields));
      return error === null || error instanceof RangeError ? null : error;
    }],
    ["mutate", 1, () => {
      const seed = random.below(4) === 0 ? random.pick(BAD_SEEDS) : random.pick(SEEDS);
      const amount = random.pick(AMOUNTS);
      const error = thrown(() => assert.ok(dsl.mutate(randomBytes(random), seed, amount) instanceof Uint8Array));
      if (BAD_SEEDS.includes(seed)) return error instanceof TypeError ? null : error || new Error(`seed ${String(seed)} was taken`);
      // Bytes that are all printable are a text, whose errors are mutate's.
      if (error instanceof Error && /^<stdin>:\d+: error: /.test(error.message)) return null;
      if (seedIsGood(seed) && amountIsGood(amount)) return error;
      return error instanceof Error && /^dsltool mutate: /.test(error.message) ? null : error || new Error(`${seed} ${amount} was taken`);
    }],
    ["newSound", 1, () => {
      const category = random.pick([...dsl.categories, "nope", "", "-", "--help", "LASER"]);
      const seed = random.pick(SEEDS);
      const error = thrown(() => assert.ok(dsl.newSound(category, seed) instanceof Uint8Array));
      if (dsl.categories.includes(category) && seedIsGood(seed)) return error;
      return error instanceof Error && /^dsltool new: /.test(error.message) ? null : error || new Error(`${category} ${seed} was taken`);
    }],
    ["render", 1, () => thrown(() => {
      const { wav, samples, messages } = dsl.render(randomBytes(random));
      assert.ok(wav.length === 88244 && samples.length === 44100 && Array.isArray(messages));
    })],
    ["wrong types", 3, () => {
      const argument = random.pick([undefined, null, 5, "text", {}, [1, 2, 300], new ArrayBuffer(3)]);
      const error = thrown(() => dsl.render(argument));
      const takes = argument instanceof ArrayBuffer || Array.isArray(argument);
      return takes ? error : error instanceof TypeError ? null : error || new Error(`${String(argument)} was taken`);
    }],
  ];
  const total = calls.reduce((sum, [, weight]) => sum + weight, 0);

  for (let call = 0; call < CALLS; ++call) {
    if (call === WARM_UP) topAfterWarmUp = heapTop();
    let roll = random.below(total);
    const [name, , run] = calls.find(([, weight]) => (roll -= weight) < 0);
    counts[name] = (counts[name] || 0) + 1;
    const error = run();
    if (error !== null) assert.fail(`call ${call} (${name}): ${error.stack || error}`);
  }
  // A string kept between calls may still grow to a longer message; anything leaked by
  // every call, even one block of 16 bytes, would be a megabyte by now.
  const growth = heapTop() - topAfterWarmUp;
  assert.ok(growth < 65536, `the module's heap grew by ${growth} bytes after the warm-up`);
  for (const [name] of calls) assert.ok(counts[name] > 0, `${name} was called`);
});

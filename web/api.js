// The renderer and dsltool in the browser and in Node.js.
//
//   const dsl = await loadRenderer();
//   const { wav, samples, messages } = dsl.render(bytes); // Uint8Array(88244), Int16Array(44100), string[]
//   const text = dsl.toText(bytes, "zap.dsl");            // what `dsltool dump zap.dsl` prints
//   const { bytes: built, errors, warnings } = dsl.fromText(text, "zap.txt"); // [{ line, message }]
//   const zap = dsl.newSound("laser", "12345");           // `dsltool new laser --seed 12345`
//   const near = dsl.mutate(zap, "7", 0.1);               // `dsltool mutate --seed 7 --amount 0.1`
//
// Every result comes from the project's C++ code compiled to WebAssembly (web/module.cpp);
// this file only moves bytes and strings in and out. The build places it after the
// compiled module (which defines createDslCore) in dslsynth.mjs and dslsynth.js.

const DSL_SAMPLE_RATE = 44100;
const DSL_WAV_SIZE = 88244;

// The editor's fields of an envelope, in the order of its nine bytes.
const ENVELOPE_FIELDS = ["delay", "attack", "hold", "decay", "sustain", "release", "baseLevel", "peakLevel", "sustainLevel"];
const GENERATOR_FIELDS = ["wave", "amplitude", "frequency", "ampEnv", "freqEnv"];
const MAX_ENVELOPES = 8;
const MAX_GENERATORS = 8;
// The slots of web/module.cpp's FieldSlot.
const SLOT = {
  version: 0, envelopeCount: 1, generatorCount: 2,
  echoOn: 3, echoGain: 4, echoDelay: 5,
  filterOn: 6, filterFrequency: 7, filterResonance: 8,
  shaperOn: 9, shaperThreshold: 10, shaperLevel: 11,
  envelopes: 12, generators: 12 + MAX_ENVELOPES * ENVELOPE_FIELDS.length,
};
const NO_LINK = -1;

function asBytes(value, what) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value);
  throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or an array of bytes`);
}

// A seed as dsltool reads it: decimal digits. BigInt and safe whole numbers are written
// out; dsltool itself decides whether the digits fit in 64 bits.
function seedText(seed) {
  if (typeof seed === "bigint") return seed.toString();
  if (typeof seed === "number" && Number.isSafeInteger(seed)) return String(seed);
  if (typeof seed === "string") return seed;
  throw new TypeError("a seed is a decimal string, a BigInt or a whole number");
}

function amountText(amount) {
  if (amount === undefined || amount === null) return "";
  if (typeof amount === "number" || typeof amount === "string") return String(amount);
  throw new TypeError("an amount is a number from 0 to 1");
}

function lines(text) {
  return text.split("\n").filter((line) => line !== "");
}

// A fresh 64-bit seed as a decimal string, from the platform's random source (Node.js 18
// has none without a flag; there Math.random serves, a seed needing no secrecy).
function randomSeed() {
  const words = new Uint32Array(2);
  if (globalThis.crypto && globalThis.crypto.getRandomValues) globalThis.crypto.getRandomValues(words);
  else words.forEach((_, i) => { words[i] = Math.floor(Math.random() * 4294967296); });
  return ((BigInt(words[0]) << 32n) | BigInt(words[1])).toString();
}

async function loadRenderer(options = {}) {
  const core = await createDslCore(options);
  const fieldCount = core._dslweb_field_count();
  const pitchPoints = core._dslweb_pitch_points();
  const pitchStride = core._dslweb_pitch_stride();

  // Calls body with the bytes copied into the module's memory.
  function withBytes(bytes, body) {
    const pointer = core._malloc(Math.max(1, bytes.length));
    core.HEAPU8.set(bytes, pointer);
    try {
      return body(pointer, bytes.length);
    } finally {
      core._free(pointer);
    }
  }

  // Calls body with the strings copied into the module's memory as UTF-8.
  function withStrings(strings, body) {
    const pointers = strings.map((text) => {
      const size = core.lengthBytesUTF8(text) + 1;
      const pointer = core._malloc(size);
      core.stringToUTF8(text, pointer, size);
      return pointer;
    });
    try {
      return body(...pointers);
    } finally {
      pointers.forEach((pointer) => core._free(pointer));
    }
  }

  const copyBytes = (pointer, size) => core.HEAPU8.slice(pointer, pointer + size);
  const resultBytes = () => copyBytes(core._dslweb_bytes(), core._dslweb_bytes_size());
  const utf8 = new TextDecoder();
  const copyText = (pointer, size) => utf8.decode(core.HEAPU8.subarray(pointer, pointer + size));
  const messages = () => lines(copyText(core._dslweb_messages(), core._dslweb_messages_size()));

  function render(bytes) {
    const data = asBytes(bytes, "a description");
    if (withBytes(data, (pointer, size) => core._dslweb_render(pointer, size)) !== 1) {
      throw new Error("out of memory for a renderer");
    }
    const wav = copyBytes(core._dslweb_wav(), DSL_WAV_SIZE);
    // The WAV file's samples, which follow its header.
    const samplesAt = (core._dslweb_wav() + DSL_WAV_SIZE - 2 * DSL_SAMPLE_RATE) >> 1;
    const samples = core.HEAP16.slice(samplesAt, samplesAt + DSL_SAMPLE_RATE);
    return { wav, samples, messages: messages() };
  }

  function dump(bytes, name = "sound.dsl") {
    const data = asBytes(bytes, "a description");
    const status = withBytes(data, (pointer, size) =>
      withStrings([String(name)], (namePointer) => core._dslweb_dump(pointer, size, namePointer)));
    if (status === -1) throw new TypeError(`'${name}' is not a plain file name`);
    if (status !== 0) throw new Error(messages().join("\n"));
    return { text: copyText(core._dslweb_text(), core._dslweb_text_size()), warnings: messages() };
  }

  // text: a string, or the bytes of a file (read as they are, as dsltool reads them).
  function fromText(text, name = "sound.txt") {
    const data = typeof text === "string" ? new TextEncoder().encode(text) : asBytes(text, "a text");
    const good = withBytes(data, (pointer, size) =>
      withStrings([String(name)], (namePointer) => core._dslweb_build(pointer, size, namePointer)));
    // All of them in the order build prints them, and the errors and warnings apart.
    const all = messages().map((line) => {
      const [severity, number, ...message] = line.split("\t");
      return { line: Number(number), severity, message: message.join("\t") };
    });
    const only = (severity) => all.filter((each) => each.severity === severity).map(({ line, message }) => ({ line, message }));
    return { bytes: good === 1 ? resultBytes() : null, errors: only("error"), warnings: only("warning"), messages: all };
  }

  // Runs one of dsltool's commands; its usage message becomes the error.
  function toolResult(status) {
    if (status !== 0) throw new Error(messages().join("\n") || `dsltool failed (${status})`);
    return resultBytes();
  }

  function newSound(category, seed) {
    return toolResult(withStrings([String(category), seedText(seed)],
      (categoryPointer, seedPointer) => core._dslweb_new(categoryPointer, seedPointer)));
  }

  function mutate(bytes, seed, amount) {
    const data = asBytes(bytes, "a description");
    return toolResult(withBytes(data, (pointer, size) =>
      withStrings([seedText(seed), amountText(amount)],
        (seedPointer, amountPointer) => core._dslweb_mutate(pointer, size, seedPointer, amountPointer))));
  }

  // The fields, envelope curves and pitch curves of a description, read as the renderer reads it.
  function inspect(bytes) {
    const data = asBytes(bytes, "a description");
    const at = withBytes(data, (pointer, size) => core._dslweb_inspect(pointer, size)) >> 2;
    const slots = core.HEAP32.slice(at, at + fieldCount);
    const link = (value) => (value === NO_LINK ? null : value);
    const envelopes = [];
    for (let e = 0; e < slots[SLOT.envelopeCount]; ++e) {
      const first = SLOT.envelopes + e * ENVELOPE_FIELDS.length;
      envelopes.push(Object.fromEntries(ENVELOPE_FIELDS.map((key, k) => [key, slots[first + k]])));
    }
    const generators = [];
    for (let g = 0; g < slots[SLOT.generatorCount]; ++g) {
      const first = SLOT.generators + g * GENERATOR_FIELDS.length;
      generators.push({
        wave: slots[first], amplitude: slots[first + 1], frequency: slots[first + 2],
        ampEnv: link(slots[first + 3]), freqEnv: link(slots[first + 4]),
      });
    }
    const fields = {
      version: slots[SLOT.version],
      envelopes,
      generators,
      echo: { on: slots[SLOT.echoOn] !== 0, gain: slots[SLOT.echoGain], delay: slots[SLOT.echoDelay] },
      filter: { on: slots[SLOT.filterOn] !== 0, frequency: slots[SLOT.filterFrequency], resonance: slots[SLOT.filterResonance] },
      shaper: { on: slots[SLOT.shaperOn] !== 0, threshold: slots[SLOT.shaperThreshold], level: slots[SLOT.shaperLevel] },
    };
    const curves = [];
    for (let e = 0; e < MAX_ENVELOPES; ++e) {
      const curveAt = core._dslweb_envelope(e) >> 2;
      curves.push(core.HEAPF32.slice(curveAt, curveAt + DSL_SAMPLE_RATE));
    }
    const track = (pointer) => {
      const all = core.HEAPF32.slice(pointer >> 2, (pointer >> 2) + MAX_GENERATORS * pitchPoints);
      return generators.map((_, g) => all.subarray(g * pitchPoints, (g + 1) * pitchPoints));
    };
    return { fields, curves, pitch: track(core._dslweb_pitch()), level: track(core._dslweb_level()), pitchStride };
  }

  // The description the fields give, as the project's writer writes it (always version 2).
  function encode(fields) {
    const { envelopes, generators } = fields;
    if (!Array.isArray(envelopes) || envelopes.length < 1 || envelopes.length > MAX_ENVELOPES) {
      throw new RangeError("a description holds 1 to 8 envelopes");
    }
    if (!Array.isArray(generators) || generators.length < 1 || generators.length > MAX_GENERATORS) {
      throw new RangeError("a description holds 1 to 8 generators");
    }
    const slots = new Int32Array(fieldCount);
    const whole = (value, what) => {
      if (!Number.isInteger(value)) throw new RangeError(`${what}: ${value} is not a whole number`);
      return value;
    };
    slots[SLOT.envelopeCount] = envelopes.length;
    slots[SLOT.generatorCount] = generators.length;
    // An effect that is off writes no settings.
    const effect = (name, onSlot, settingSlots) => {
      const settings = fields[name] || { on: false };
      slots[onSlot] = settings.on ? 1 : 0;
      for (const [key, slot] of Object.entries(settingSlots)) {
        slots[slot] = settings.on ? whole(settings[key], `${name}, ${key}`) : 0;
      }
    };
    effect("echo", SLOT.echoOn, { gain: SLOT.echoGain, delay: SLOT.echoDelay });
    effect("filter", SLOT.filterOn, { frequency: SLOT.filterFrequency, resonance: SLOT.filterResonance });
    effect("shaper", SLOT.shaperOn, { threshold: SLOT.shaperThreshold, level: SLOT.shaperLevel });
    envelopes.forEach((envelope, e) => ENVELOPE_FIELDS.forEach((key, k) => {
      slots[SLOT.envelopes + e * ENVELOPE_FIELDS.length + k] = whole(envelope[key], `envelope ${e}, ${key}`);
    }));
    generators.forEach((generator, g) => GENERATOR_FIELDS.forEach((key, k) => {
      const value = generator[key];
      slots[SLOT.generators + g * GENERATOR_FIELDS.length + k] =
        (key === "ampEnv" || key === "freqEnv") && (value === null || value === undefined) ? NO_LINK : whole(value, `generator ${g}, ${key}`);
    }));
    const good = withBytes(new Uint8Array(slots.buffer), (pointer) => core._dslweb_encode(pointer));
    if (good !== 1) throw new RangeError(messages().join("\n") || "the description could not be written");
    return resultBytes();
  }

  const categories = lines(core.UTF8ToString(core._dslweb_categories()));

  return Object.freeze({
    render,
    toText: (bytes, name) => dump(bytes, name).text,
    dump,
    fromText,
    newSound,
    mutate,
    inspect,
    encode,
    randomSeed,
    categories,
    sampleRate: DSL_SAMPLE_RATE,
    version: core.UTF8ToString(core._dsl_version()),
  });
}

// The renderer and dsltool in the browser and in Node.js.
//
//   const dsl = await loadRenderer();
//   const { wav, samples, messages } = dsl.render(bytes); // Uint8Array(88244), Int16Array(44100), string[]
//   const text = dsl.toText(bytes, "zap.dsl");            // what `dsltool dump zap.dsl` prints
//   const { bytes: built, errors, warnings } = dsl.fromText(text, "zap.txt"); // [{ line, message }]
//   const zap = dsl.newSound("laser", "12345");           // `dsltool new laser --seed 12345`
//   const near = dsl.mutate(zap, "7", 0.1);               // `dsltool mutate --seed 7 --amount 0.1`
//   source.buffer = dsl.toAudioBuffer(zap, audioContext); // the rendering as a Web Audio AudioBuffer
//
//   dsl.fields, dsl.groups                               // the field table, as the module gives it
//   dsl.show(field, value)                                // "117.6 ms", "47.1%", "sine"
//
// Every result comes from the project's C++ code compiled to WebAssembly (web/module.cpp);
// this file only moves bytes and strings in and out, and knows no field of its own. The build places it after the
// compiled module (which defines createDslCore) and web/package/audio.js in dslsynth.mjs and dslsynth.js.

const DSL_SAMPLE_RATE = 44100;
const DSL_WAV_SIZE = 88244;
const DEFAULT_AMOUNT = 100; // thousandths, as dsltool mutate takes by default
const SEED_LIMIT = 18446744073709551615n;

function asBytes(value, what) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value);
  throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or an array of bytes`);
}

// A command line dsltool refuses, in its words.
function usageError(command, problem) {
  return new RangeError(`dsltool ${command}: ${problem}\nTry 'dsltool ${command} --help'.`);
}

// A seed as dsltool reads it: a whole number from 0 to 2^64 - 1 (a decimal string, a
// BigInt or a safe whole number), in the two 32-bit halves the module takes.
function seedHalves(command, seed) {
  let text;
  if (typeof seed === "bigint") text = seed.toString();
  else if (typeof seed === "number" && Number.isSafeInteger(seed)) text = String(seed);
  else if (typeof seed === "string") text = seed;
  else throw new TypeError("a seed is a decimal string, a BigInt or a whole number");
  if (!/^[0-9]{1,20}$/.test(text) || BigInt(text) > SEED_LIMIT) {
    throw usageError(command, `the seed '${text}' is not a whole number from 0 to ${SEED_LIMIT}`);
  }
  const value = BigInt(text);
  return [Number(value & 0xffffffffn), Number(value >> 32n)];
}

// An amount as dsltool reads it: 0 to 1 with at most three decimals (more digits must be
// zeros, so that no rounding is hidden), in thousandths.
function amountThousandths(amount) {
  if (amount === undefined || amount === null || amount === "") return DEFAULT_AMOUNT;
  if (typeof amount !== "number" && typeof amount !== "string") throw new TypeError("an amount is a number from 0 to 1");
  const text = String(amount);
  const match = /^([0-9]?)(?:\.([0-9]+))?$/.exec(text);
  const fraction = match && match[2] ? match[2] : "";
  const thousandths = match && (match[1] || fraction) && /^[0-9]{0,3}0*$/.test(fraction)
    ? Number(match[1] || 0) * 1000 + Number(fraction.slice(0, 3).padEnd(3, "0"))
    : NaN;
  if (!(thousandths <= 1000)) {
    throw usageError("mutate", `the amount '${text}' is not a number from 0 to 1 (at most three decimals)`);
  }
  return thousandths;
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
  const pitchPoints = core._dslweb_pitch_points();
  const pitchStride = core._dslweb_pitch_stride();

  // The field table, as the module hands it over: each field's name, group, text and
  // JavaScript names, how many of its group a description holds, range, initial value
  // and unit, in the table's order; with index, the field's number.
  const table = JSON.parse(core.UTF8ToString(core._dslweb_field_table()));
  const { noLink } = table;
  const fields = Object.freeze(table.fields.map((field, index) => Object.freeze({ ...field, index })));
  // The groups in the order of the table: envelope, generator and the effects. A group
  // that a description holds several of is an array in the fields object ("envelopes").
  const groups = Object.freeze([...new Set(fields.map((field) => field.group))].map((name) => {
    const own = fields.filter((field) => field.group === name);
    const count = own[0].count;
    return Object.freeze({ name, key: count > 1 ? `${name}s` : name, count, fields: own, on: own.find((field) => field.unit === "on-off") || null });
  }));
  const repeated = Object.fromEntries(groups.filter((group) => group.count > 1).map((group) => [group.key, group]));

  // Calls body with the bytes copied into the module's memory, into a buffer kept between
  // calls (grown when a larger one comes), so that a call allocates nothing in the module.
  let input = 0;
  let inputCapacity = 0;
  function withBytes(bytes, body) {
    if (bytes.length > inputCapacity) {
      const grown = core._malloc(bytes.length);
      if (grown === 0) throw new RangeError("out of memory for the bytes");
      core._free(input);
      input = grown;
      inputCapacity = bytes.length;
    }
    core.HEAPU8.set(bytes, input);
    return body(input, bytes.length);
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
  // What dsltool prints for a text with errors read by a command: build's messages, then its summary.
  function textFailure(command, name, outcome) {
    const all = textMessages();
    const errors = all.filter((each) => each.severity === "error").length;
    return new Error([...all.map((each) => each.message),
      `dsltool ${command}: ${name}: ${errors} ${errors === 1 ? "error" : "errors"}, ${outcome}`].join("\n"));
  }

  // The text form's messages: { line, severity, message }.
  const textMessages = () => messages().map((line) => {
    const [severity, number, ...message] = line.split("\t");
    return { line: Number(number), severity, message: message.join("\t") };
  });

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
    if (status === 2) throw textFailure("dump", name, "nothing printed");
    if (status !== 0) throw new Error("out of memory for the text");
    // The warnings as dump prints them on standard error.
    const warnings = textMessages().map((each) => `dsltool dump: ${each.message}`);
    return { text: copyText(core._dslweb_text(), core._dslweb_text_size()), warnings };
  }

  // text: a string, or the bytes of a file (read as they are, as dsltool reads them).
  function fromText(text, name = "sound.txt") {
    const data = typeof text === "string" ? new TextEncoder().encode(text) : asBytes(text, "a text");
    const good = withBytes(data, (pointer, size) =>
      withStrings([String(name)], (namePointer) => core._dslweb_build(pointer, size, namePointer)));
    // All of them in the order build prints them, and the errors and warnings apart.
    const all = textMessages();
    const only = (severity) => all.filter((each) => each.severity === severity).map(({ line, message }) => ({ line, message }));
    return { bytes: good === 1 ? resultBytes() : null, errors: only("error"), warnings: only("warning"), messages: all };
  }

  const categories = lines(core.UTF8ToString(core._dslweb_categories()));

  function newSound(category, seed) {
    const [low, high] = seedHalves("new", seed);
    const made = withStrings([String(category)], (pointer) => core._dslweb_new(pointer, low, high));
    if (made !== 1) throw usageError("new", `unknown category '${category}' (${categories.join(", ")})`);
    return resultBytes();
  }

  // bytes: a description, or its text (told apart as dsltool tells its standard input's).
  function mutate(bytes, seed, amount) {
    const data = asBytes(bytes, "a description");
    const [low, high] = seedHalves("mutate", seed);
    const thousandths = amountThousandths(amount);
    const status = withBytes(data, (pointer, size) => core._dslweb_mutate(pointer, size, low, high, thousandths));
    if (status === 2) throw textFailure("mutate", "<stdin>", "nothing written");
    return resultBytes();
  }

  // A value of the field as a person reads it ("117.6 ms", "47.1%", "3000 Hz", "sine");
  // heard: a duration as a frequency envelope is heard (twice as long).
  const show = (field, value, heard = false) => core.UTF8ToString(core._dslweb_show(field.index, value, heard ? 1 : 0));

  // A value as the fields object holds it: a link to no envelope is null, a switch a boolean.
  const toObject = (field, value) => (field.unit === "envelope-link" && value === noLink ? null : field.unit === "on-off" ? value !== 0 : value);
  const fromObject = (field, value) => (value === null || value === undefined ? (field.unit === "envelope-link" ? noLink : value)
    : typeof value === "boolean" ? Number(value) : value);

  // The fields, envelope curves and pitch curves of a description, read as the renderer
  // reads it: { version, envelopes: [{ delay, ... }], generators: [...], echo: { on, gain, delay }, ... }.
  function inspect(bytes) {
    const data = asBytes(bytes, "a description");
    const valueCount = core._dslweb_value_count();
    const at = withBytes(data, (pointer, size) => core._dslweb_inspect(pointer, size)) >> 2;
    const values = core.HEAP32.slice(at, at + valueCount);
    const held = { envelopes: core._dslweb_envelope_count(), generators: core._dslweb_generator_count() };
    const result = { version: core._dslweb_version() };
    let next = 0;
    const records = new Map(groups.map((group) => [group.name, Array.from({ length: group.count }, () => ({}))]));
    for (const field of fields) {
      const kept = records.get(field.group);
      for (let index = 0; index < field.count; ++index) kept[index][field.js] = toObject(field, values[next++]);
    }
    for (const group of groups) {
      const kept = records.get(group.name);
      result[group.key] = group.count > 1 ? kept.slice(0, held[group.key]) : kept[0];
    }
    const curves = [];
    for (let e = 0; e < repeated.envelopes.count; ++e) {
      const curveAt = core._dslweb_envelope(e) >> 2;
      curves.push(core.HEAPF32.slice(curveAt, curveAt + DSL_SAMPLE_RATE));
    }
    const track = (pointer) => {
      const all = core.HEAPF32.slice(pointer >> 2, (pointer >> 2) + repeated.generators.count * pitchPoints);
      return result.generators.map((_, g) => all.subarray(g * pitchPoints, (g + 1) * pitchPoints));
    };
    return { fields: result, curves, pitch: track(core._dslweb_pitch()), level: track(core._dslweb_level()), pitchStride };
  }

  // The description the fields give, as dsltool writes it (always version 2). The
  // settings of an effect that is off are not written.
  function encode(given) {
    const values = new Int32Array(core._dslweb_value_count());
    const counts = {};
    for (const group of groups.filter((each) => each.count > 1)) {
      const records = given[group.key];
      if (!Array.isArray(records) || records.length < 1 || records.length > group.count) {
        throw new RangeError(`a description holds 1 to ${group.count} ${group.key}`);
      }
      counts[group.key] = records.length;
    }
    let next = 0;
    for (const field of fields) {
      const group = groups.find((each) => each.name === field.group);
      for (let index = 0; index < field.count; ++index, ++next) {
        const record = group.count > 1 ? given[group.key][index] : given[group.key];
        const off = group.on && group.on !== field && !(record && record[group.on.js]);
        if (record === undefined || off) continue;
        const value = fromObject(field, record[field.js]);
        const what = `${group.count > 1 ? `${field.group} ${index}` : field.group}, ${field.js}`;
        if (!Number.isInteger(value)) throw new RangeError(`${what}: ${value} is not a whole number`);
        if (value < field.min || value > field.max) throw new RangeError(`${what}: ${value} is out of range (${field.min} to ${field.max})`);
        values[next] = value;
      }
    }
    const good = withBytes(new Uint8Array(values.buffer), (pointer) =>
      core._dslweb_encode(pointer, counts.envelopes, counts.generators));
    if (good !== 1) throw new RangeError(messages().join("\n") || "the description could not be written");
    return resultBytes();
  }

  return Object.freeze({
    render,
    toAudioBuffer: (bytes, context) => samplesToAudioBuffer(render(bytes).samples, context),
    toText: (bytes, name) => dump(bytes, name).text,
    dump,
    fromText,
    newSound,
    mutate,
    inspect,
    encode,
    show,
    fields,
    groups,
    randomSeed,
    categories,
    sampleRate: DSL_SAMPLE_RATE,
    version: core.UTF8ToString(core._dsl_version()),
  });
}

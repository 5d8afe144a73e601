// What the module and browser tests share: where the built module and the native
// programs are, the reference cases, a corpus of random descriptions, and runs of the
// native dslrender and dsltool to compare with.
//
// The build passes the locations in the environment (web/web.cmake):
//   DSL_WEB_DIR          the built page and module (dslsynth.mjs, index.html)
//   DSLRENDER, DSLTOOL   the native programs of the same sources
//   DSL_REFERENCE_DIRS   folders of reference cases, NAME.dsl beside NAME.wav, separated by ':'

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest (see web/web.cmake)`);
  return value;
}

export const webDir = () => required("DSL_WEB_DIR");
export const dslrender = () => required("DSLRENDER");
export const dsltool = () => required("DSLTOOL");

// The options become the compiled module's own object, so a test can look into its memory.
export async function loadModule(options = {}) {
  const { loadRenderer } = await import(pathToFileURL(path.join(webDir(), "dslsynth.mjs")).href);
  return loadRenderer(options);
}

// Every NAME.dsl with a NAME.wav beside it in the reference folders and below them, by
// name; a case found again with the same bytes (a copy) is taken once.
export function referenceCases() {
  const cases = [];
  const seen = new Set();
  const visit = (folder) => {
    const entries = fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1));
    for (const entry of entries) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) visit(full);
      else if (entry.name.endsWith(".dsl") && fs.existsSync(full.replace(/\.dsl$/, ".wav"))) {
        const found = { name: entry.name.replace(/\.dsl$/, ""), file: full, bytes: fs.readFileSync(full), wav: fs.readFileSync(full.replace(/\.dsl$/, ".wav")) };
        const key = `${found.name} ${found.bytes.toString("hex")} ${found.wav.toString("base64")}`;
        if (!seen.has(key)) cases.push(found);
        seen.add(key);
      }
    }
  };
  for (const folder of (process.env.DSL_REFERENCE_DIRS || "").split(":").filter(Boolean)) {
    if (fs.existsSync(folder)) visit(folder);
  }
  return cases;
}

// A small seeded generator (mulberry32), so that a failing corpus can be made again.
export function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, below: (limit) => Math.floor(next() * limit), pick: (list) => list[Math.floor(next() * list.length)] };
}

// count random descriptions: most begin with the version byte 2 (some 1, some anything)
// and a counts byte of mostly few envelopes and generators, and go on with random bytes
// for a random length, so that the loader, every waveform, link and effect, short and
// overlong files and the renderer's two messages all come up. The bytes are only
// inputs: what they mean is left to the programs compared.
export function randomDescriptions(count, seed) {
  const random = randomSource(seed);
  const list = [];
  for (let n = 0; n < count; ++n) {
    const length = random.next() < 0.05 ? 1000 + random.below(200) : random.below(260);
    const bytes = new Uint8Array(length);
    for (let i = 0; i < length; ++i) bytes[i] = random.below(256);
    const version = random.next();
    if (length > 0) bytes[0] = version < 0.8 ? 2 : version < 0.9 ? 1 : bytes[0];
    if (length > 1 && random.next() < 0.85) bytes[1] = (random.below(4) << 4) | random.below(random.next() < 0.1 ? 16 : 4);
    list.push(bytes);
  }
  return list;
}

// Runs a native program in a fresh scratch folder holding the given files.
export function runIn(files, program, args) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dslweb-"));
  try {
    for (const [name, contents] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), contents);
    const run = spawnSync(program, args, { cwd: folder, maxBuffer: 1 << 26 });
    if (run.error) throw run.error;
    const outputs = {};
    for (const name of fs.readdirSync(folder)) {
      if (!(name in files)) outputs[name] = fs.readFileSync(path.join(folder, name));
    }
    return { status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString(), outputs };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const fileName = (n) => `d${String(n).padStart(4, "0")}.dsl`;

// The renderer's message about a ninth generator names the address of its buffer, which
// differs from run to run and from machine to machine; the rest of it is compared.
export const withoutAddress = (text) => text.replace(/wrong param \((\d+), \d+\)/, "wrong param ($1, ADDRESS)");

// dslrender over the descriptions in one run: the WAV file of each, in order, and the
// texts of its messages (what follows "NAME.dsl: Read it: ") in the order it prints them, which
// is the order of the descriptions.
export function renderNative(descriptions) {
  const files = Object.fromEntries(descriptions.map((bytes, n) => [fileName(n), bytes]));
  const run = runIn(files, dslrender(), []);
  if (run.status !== 0) throw new Error(`dslrender failed (${run.status}): ${run.stdout}`);
  return {
    wavs: descriptions.map((_, n) => run.outputs[fileName(n).replace(/\.dsl$/, ".wav")]),
    messages: run.stderr.split("\n").filter(Boolean).map((line) => withoutAddress(line.replace(/^d\d+\.dsl: Read it: /, ""))),
  };
}

export function dumpNative(name, bytes) {
  return runIn({ [name]: bytes }, dsltool(), ["dump", "--", name]);
}

// dsltool build: the bytes it writes (or null) and the lines it prints on standard error
// but its closing summary.
export function buildNative(name, text) {
  const run = runIn({ [name]: text }, dsltool(), ["build", "-o", "built.dsl", "--", name]);
  const lines = run.stderr.split("\n").filter((line) => line && !line.startsWith("dsltool build: "));
  return { status: run.status, bytes: run.outputs["built.dsl"] || null, lines };
}

export function newNative(category, seed) {
  return runIn({}, dsltool(), ["new", "--seed", String(seed), "-o", "new.dsl", "--", category]);
}

export function mutateNative(bytes, seed, amount) {
  const args = ["mutate", "--seed", String(seed), "-o", "out.dsl"];
  if (amount !== undefined) args.push("--amount", String(amount));
  return runIn({ "in.dsl": bytes }, dsltool(), [...args, "--", "in.dsl"]);
}

// Eight envelopes, eight generators of every waveform and every effect: the longest
// description the writer writes (122 bytes), as text.
export function everyFeatureText() {
  const lines = [];
  for (let e = 0; e < 8; ++e) {
    lines.push(`envelope ${e}  delay=${e} attack=${1 + e} hold=4 decay=${40 + 20 * e} sustain=20 release=30  base-level=0 peak-level=255 sustain-level=${100 + e}`);
  }
  for (let g = 0; g < 8; ++g) {
    lines.push(`generator ${g}  wave=${["sine", "square", "sawtooth", "noise"][g % 4]} amplitude=30 frequency=${220 * (g + 1)}Hz amp-env=${g} freq-env=${7 - g}`);
  }
  lines.push("echo  gain=100 delay=30", "filter  frequency=3000Hz resonance=100", "shaper  threshold=120 level=200");
  return `${lines.join("\n")}\n`;
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

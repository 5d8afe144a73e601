// The npm package as a game gets it: `npm pack` in BUILD/web/package, the tarball
// installed into a scratch project (offline: the package has no dependencies), and both
// entries used from there in Node.js, bundled by esbuild into a page opened from disk in
// Chromium, and imported by a plain <script type="module"> of a page served over HTTP.
// Every reference case renders to its reference bytes in each, and the player's messages
// are dslrender's. And every WebAssembly module of the build is read back (binaryen's
// wasm-dis, DSL_WASM_DIS) for what would change a byte: fused multiply-add and relaxed SIMD.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import zlib from "node:zlib";

import { skip } from "./browser_support.mjs";
import { randomDescriptions, referenceCases, renderNative, webDir, withoutAddress } from "./support.mjs";

const webSource = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const cases = referenceCases();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "dslsynth-package-"));
const project = path.join(scratch, "game");

function run(program, args, cwd) {
  // npm's cache in the scratch folder, and never the registry.
  const env = { ...process.env, npm_config_cache: path.join(scratch, "npm-cache"), npm_config_offline: "true",
    npm_config_audit: "false", npm_config_fund: "false", npm_config_update_notifier: "false" };
  const result = spawnSync(program, args, { cwd, env, encoding: "utf8", maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, `${program} ${args.join(" ")}: ${result.error || ""}${result.stdout}${result.stderr}`);
  return result.stdout;
}

// What the scratch project renders: for every case (its bytes as hex), each entry's WAV
// file as base64 and its messages; the same code in Node.js and in a page.
const RENDER_ALL = `
export async function renderAll(cases, loadRenderer, loadPlayer) {
  const [dsl, player] = await Promise.all([loadRenderer(), loadPlayer()]);
  const hex = (text) => Uint8Array.from(text.match(/../g) || [], (pair) => parseInt(pair, 16));
  const base64 = (bytes) => { let text = ""; for (const byte of bytes) text += String.fromCharCode(byte); return btoa(text); };
  return cases.map((each) => {
    const bytes = hex(each);
    const full = dsl.render(bytes);
    const played = player.render(bytes);
    return { full: base64(full.wav), player: base64(played.wav), fullMessages: full.messages, playerMessages: played.messages,
      samplesMatch: played.samples.every((value, i) => value === full.samples[i]) };
  });
}
`;

const caseBytes = () => cases.map((each) => each.bytes.toString("hex"));

function checkRenderings(where, renderings) {
  assert.equal(renderings.length, cases.length);
  renderings.forEach((rendering, n) => {
    const { name, wav } = cases[n];
    assert.ok(Buffer.from(rendering.full, "base64").equals(wav), `${where}, full entry: ${name}`);
    assert.ok(Buffer.from(rendering.player, "base64").equals(wav), `${where}, player: ${name}`);
    assert.ok(rendering.samplesMatch, `${where}: ${name}'s samples`);
    assert.deepEqual(rendering.playerMessages, rendering.fullMessages, `${where}: ${name}'s messages`);
  });
}

before(() => {
  assert.ok(cases.length >= 10, "the reference cases are there");
  const packed = JSON.parse(run("npm", ["pack", "--json", "--pack-destination", scratch], path.join(webDir(), "package")));
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, "package.json"), JSON.stringify({ name: "game", private: true, type: "module" }));
  run("npm", ["install", path.join(scratch, packed[0].filename)], project);
  fs.writeFileSync(path.join(project, "render-all.js"), RENDER_ALL);
});

after(() => fs.rmSync(scratch, { recursive: true, force: true }));

test("the tarball holds the entries, their declarations and the README, and no dependency", () => {
  const installed = path.join(project, "node_modules", "dslsynth");
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, "package.json"), "utf8"));
  assert.equal(manifest.name, "dslsynth");
  assert.match(manifest.version, /^\d+\.\d+\.\d+$/);
  assert.equal(manifest.dependencies, undefined);
  for (const file of ["dslsynth.mjs", "dslsynth.d.ts", "player.mjs", "player.d.ts", "README.md"]) {
    assert.ok(fs.existsSync(path.join(installed, file)), file);
  }
  const declared = fs.readFileSync(path.join(installed, "dslsynth.d.ts"), "utf8");
  for (const name of ["render", "toText", "fromText", "newSound", "mutate", "fields", "groups", "toAudioBuffer", "loadRenderer"]) {
    assert.match(declared, new RegExp(`\\b${name}\\b`), `dslsynth.d.ts declares ${name}`);
  }
  assert.match(fs.readFileSync(path.join(installed, "player.d.ts"), "utf8"), /loadPlayer\(\): Promise<Player>/);
});

test("in Node.js: both entries by their package names render every reference case to its reference bytes", () => {
  fs.writeFileSync(path.join(project, "node.js"), `
    import { loadRenderer } from "dslsynth";
    import { loadPlayer } from "dslsynth/player";
    import { renderAll } from "./render-all.js";
    const cases = JSON.parse(await new Promise((done) => { let text = ""; process.stdin.on("data", (part) => { text += part; }).on("end", () => done(text)); }));
    process.stdout.write(JSON.stringify(await renderAll(cases, loadRenderer, loadPlayer)));
  `);
  const result = spawnSync(process.execPath, ["node.js"], { cwd: project, input: JSON.stringify(caseBytes()), encoding: "utf8", maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, result.stderr);
  checkRenderings("Node.js", JSON.parse(result.stdout));
});

test("the player's messages are dslrender's, and the full entry's text form, new and mutate work from the package", async () => {
  const { loadPlayer } = await import(pathToFileURL(path.join(project, "node_modules", "dslsynth", "player.mjs")).href);
  const { loadRenderer } = await import(pathToFileURL(path.join(project, "node_modules", "dslsynth", "dslsynth.mjs")).href);
  const player = await loadPlayer();
  const descriptions = randomDescriptions(120, 29);
  const native = renderNative(descriptions);
  const messages = descriptions.flatMap((bytes, n) => {
    const { wav, messages: own } = player.render(bytes);
    assert.ok(Buffer.from(wav).equals(native.wavs[n]), `random description ${n}`);
    return own.map(withoutAddress);
  });
  assert.ok(native.messages.length > 0, "the corpus brings messages");
  assert.deepEqual(messages, native.messages);
  assert.throws(() => player.render("not bytes"), TypeError);

  const dsl = await loadRenderer();
  const zap = dsl.newSound("laser", "12345");
  assert.deepEqual(dsl.fromText(dsl.toText(zap, "zap.dsl"), "zap.txt").bytes, zap);
  assert.equal(dsl.mutate(zap, "7", 0.1).length > 0, true);
  assert.ok(dsl.fields.length > 0 && dsl.groups.length > 0);
});

test("toAudioBuffer hands the context one channel of 44100 samples at 44100 Hz, each sample / 32768", async () => {
  const { loadPlayer } = await import(pathToFileURL(path.join(project, "node_modules", "dslsynth", "player.mjs")).href);
  const player = await loadPlayer();
  const made = [];
  const context = {
    createBuffer(channels, length, rate) {
      const buffer = { channels, length, rate, copyToChannel(data, channel) { this.data = data.slice(); this.channel = channel; } };
      made.push(buffer);
      return buffer;
    },
  };
  const kick = cases.find((each) => each.name === "kick") || cases[0];
  const buffer = player.toAudioBuffer(kick.bytes, context);
  assert.equal(made.length, 1);
  assert.deepEqual([buffer.channels, buffer.length, buffer.rate, buffer.channel], [1, 44100, 44100, 0]);
  const samples = new Int16Array(kick.wav.buffer.slice(kick.wav.byteOffset + 44, kick.wav.byteOffset + kick.wav.length));
  assert.ok(samples.some((value) => value !== 0));
  assert.ok(samples.every((value, i) => buffer.data[i] === Math.fround(value / 32768)));
  assert.throws(() => player.toAudioBuffer(kick.bytes, {}), TypeError);
});

test("bundled by esbuild into a page opened from disk, and from a <script type=\"module\"> served over HTTP, in Chromium", { skip }, async () => {
  const esbuild = createRequire(path.join(webSource, "package.json"))("esbuild");
  fs.writeFileSync(path.join(project, "page.js"), `
    import { loadRenderer } from "dslsynth";
    import { loadPlayer } from "dslsynth/player";
    import { renderAll } from "./render-all.js";
    window.renderAll = (cases) => renderAll(cases, loadRenderer, loadPlayer);
    window.audioBuffer = async (hex) => {
      const player = await loadPlayer();
      const bytes = Uint8Array.from(hex.match(/../g), (pair) => parseInt(pair, 16));
      const buffer = player.toAudioBuffer(bytes, new OfflineAudioContext(1, 44100, 44100));
      const samples = player.render(bytes).samples;
      return buffer.numberOfChannels === 1 && buffer.sampleRate === 44100 && buffer.length === 44100
        && buffer.getChannelData(0).every((value, i) => value === Math.fround(samples[i] / 32768));
    };
  `);
  // A classic script, which a page opened from disk may load.
  await esbuild.build({ entryPoints: [path.join(project, "page.js")], bundle: true, format: "iife", platform: "browser",
    outfile: path.join(project, "bundle.js"), logLevel: "error" });
  fs.writeFileSync(path.join(project, "bundled.html"), "<!doctype html><script src=\"bundle.js\"></script>");
  fs.writeFileSync(path.join(project, "module.html"), `<!doctype html><script type="module">
    import { loadRenderer } from "./node_modules/dslsynth/dslsynth.mjs";
    import { loadPlayer } from "./node_modules/dslsynth/player.mjs";
    import { renderAll } from "./render-all.js";
    window.renderAll = (cases) => renderAll(cases, loadRenderer, loadPlayer);
  </script>`);

  const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript" };
  const server = http.createServer((request, response) => {
    const file = path.join(project, path.normalize(decodeURIComponent(new URL(request.url, "http://localhost").pathname)));
    if (!file.startsWith(project) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({ executablePath: process.env.DSL_CHROMIUM || "/usr/bin/chromium" });
  try {
    const errors = [];
    for (const [where, url] of [["esbuild's bundle from disk", pathToFileURL(path.join(project, "bundled.html")).href],
      ["<script type=module> over HTTP", `http://127.0.0.1:${server.address().port}/module.html`]]) {
      const page = await browser.newPage();
      page.on("pageerror", (error) => errors.push(`${where}: ${error.message}`));
      await page.goto(url);
      await page.waitForFunction(() => typeof window.renderAll === "function");
      checkRenderings(`Chromium, ${where}`, await page.evaluate((list) => window.renderAll(list), caseBytes()));
      if (where.startsWith("esbuild")) {
        const kick = cases.find((each) => each.name === "kick") || cases[0];
        assert.equal(await page.evaluate((hex) => window.audioBuffer(hex), kick.bytes.toString("hex")), true, "an AudioBuffer");
      }
      await page.close();
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    server.close();
  }
});

// The WebAssembly inside a built script: emscripten's data URI, or the player's constant.
function embeddedWasm(file) {
  const text = fs.readFileSync(file, "utf8");
  const found = text.match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/) || text.match(/DSL_PLAYER_WASM = "([A-Za-z0-9+/=]+)"/);
  assert.ok(found, `${file} holds its WebAssembly`);
  return Buffer.from(found[1], "base64");
}

const wasmDis = process.env.DSL_WASM_DIS;
test("no module has a fused multiply-add or a relaxed SIMD instruction; the full and matcher modules use SIMD", { skip: !wasmDis && "wasm-dis not found (apt-get install binaryen)" }, () => {
  // The player is built for size, where the compiler widens little.
  const modules = { "dslsynth.mjs": true, "dslmatch.js": true, "package/player.mjs": null };
  for (const [name, simd] of Object.entries(modules)) {
    const file = path.join(scratch, `${path.basename(name)}.wasm`);
    fs.writeFileSync(file, embeddedWasm(path.join(webDir(), name)));
    const code = run(wasmDis, [file]).split("\n").filter((line) => !line.startsWith(" (data "));
    assert.deepEqual(code.filter((line) => /relaxed|fma|madd|nmadd|qfm/i.test(line)), [], `${name}: no fused multiply-add`);
    if (simd) assert.ok(code.some((line) => /\b(f64x2|f32x4)\./.test(line)), `${name}: SIMD used`);
  }
});

test("the editor runs on the package: its one script carries the package's full entry", () => {
  const page = fs.readFileSync(path.join(webDir(), "index.html"), "utf8");
  assert.deepEqual([...page.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((found) => found[1]), ["editor.js"]);
  assert.ok(embeddedWasm(path.join(webDir(), "editor.js")).equals(embeddedWasm(path.join(webDir(), "package", "dslsynth.mjs"))));
});

test("the player stays within 24 kB gzipped, and carries neither the text form nor the recipes", () => {
  const player = fs.readFileSync(path.join(webDir(), "package", "player.mjs"));
  const gzipped = zlib.gzipSync(player, { level: 9 }).length;
  assert.ok(gzipped <= 24000, `player.mjs is ${gzipped} bytes gzipped`);
  const code = embeddedWasm(path.join(webDir(), "package", "player.mjs")).toString("latin1");
  // Words of the text form (its heading) and of the recipes (a category).
  const full = embeddedWasm(path.join(webDir(), "dslsynth.mjs")).toString("latin1");
  for (const word of ["dsltool build", "explosion"]) {
    assert.ok(full.includes(word) && !code.includes(word), word);
  }
});

// The editor's Match in Chromium: a sound file dropped on the Match button is decoded by
// the browser and searched in Web Workers by the matcher compiled to WebAssembly; the
// result, for a seed and a number of renders, is the description `dsltool match` writes
// on one worker as on several, and it becomes the current sound as one undo step. Stop
// keeps the best so far and ends every worker; a file that is no sound, or silence, is
// refused. Several recordings are matched one after another on the same workers, each into
// a sound of the bank.

import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { dsltool, runIn } from "./support.mjs";
import { SCREENSHOTS, bytesOf, finish, launch, nameOf, openEditor, rendererPeakMB, skip } from "./browser_support.mjs";

before(launch);
after(finish);

const RENDERS = 400; // the first generation and a little more: seconds in the browser
const SEED = "7";

// A 16-bit PCM WAV file of samples (-1..1) at rate Hz, mono.
function wavFile(samples, rate) {
  const data = Buffer.alloc(44 + 2 * samples.length);
  data.write("RIFF", 0);
  data.writeUInt32LE(36 + 2 * samples.length, 4);
  data.write("WAVEfmt ", 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20); // PCM
  data.writeUInt16LE(1, 22); // one channel
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write("data", 36);
  data.writeUInt32LE(2 * samples.length, 40);
  samples.forEach((value, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, value)) * 32767), 44 + 2 * i));
  return data;
}

// A falling whistle with a noisy click at its start: 0.6 s of a recording-like sound.
function whistle(rate, { from = 1800, fall = 900, decay = 4 } = {}) {
  let noise = 12345;
  return Array.from({ length: Math.round(0.6 * rate) }, (_, i) => {
    const t = i / rate;
    noise = (noise * 1103515245 + 12345) % 2147483648;
    const click = t < 0.01 ? (noise / 1073741824 - 1) * (1 - t / 0.01) * 0.5 : 0;
    return 0.6 * Math.exp(-decay * t) * Math.sin(2 * Math.PI * (from * t - fall * t * t)) + click;
  });
}

// Drops files ({ name: bytes }) on the Match button as a user drags them from the desktop.
function dropAllOnMatch(page, files) {
  return page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById("match").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Object.entries(files).map(([name, bytes]) => [name, Array.from(bytes)]));
}
const dropOnMatch = (page, name, bytes) => dropAllOnMatch(page, { [name]: bytes });

async function setSearch(page, { seed = SEED, renders = String(RENDERS), seconds = "30", workers = "3" } = {}) {
  await page.click("#match");
  await page.fill("[aria-label='match seed']", seed);
  await page.fill("[aria-label='renders to spend']", renders);
  await page.fill("[aria-label='seconds to spend']", seconds);
  await page.fill("[aria-label='workers to search on']", workers);
}

const status = (page) => page.textContent(".match-status");

// Waits until the page runs count workers (their start and end reach the test a moment
// late); a search runs on one more than the workers rendering for it.
async function workersRunning(page, count) {
  for (let waited = 0; page.workers().length !== count; waited += 50) {
    assert.ok(waited < 10000, `${page.workers().length} workers run, not ${count}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const resultOf = (page) => page.evaluate(() => {
  const { bytes, ...rest } = window.dslEditor.match.result;
  return { ...rest, bytes: Array.from(bytes) };
});

test("a 44100 Hz WAV dropped on Match gives dsltool match's description and distance on 1 worker and on 3, as one undo step", { skip }, async () => {
  const target = wavFile(whistle(44100), 44100);
  const native = runIn({ "whistle.wav": target }, dsltool(),
    ["match", "whistle.wav", "-o", "whistle.dsl", "--seed", SEED, "--evaluations", String(RENDERS), "-j", "2"]);
  assert.equal(native.status, 0, native.stderr);
  const [, nativeDistance] = native.stdout.match(/^distance (\d\.\d{4}) after 400 renders in [\d.]+ s \(renders spent\)\n$/);

  const page = await openEditor();
  const before = await bytesOf(page);
  const undoSteps = await page.evaluate(() => window.dslEditor.undoSteps);
  let result;
  for (const workers of ["1", "3"]) {
    await setSearch(page, { workers });
    await dropOnMatch(page, "whistle.wav", target);
    const ended = new RegExp(`on ${workers} workers? \\(renders spent\\): the match is the current sound$`);
    await page.waitForFunction((ended) => new RegExp(ended).test(document.querySelector(".match-status").textContent), ended.source, { timeout: 120000 });
    result = await resultOf(page);
    assert.equal(result.renders, RENDERS);
    assert.equal(result.ending, "renders spent");
    assert.deepEqual(Buffer.from(result.bytes), native.outputs["whistle.dsl"], `the bytes dsltool match writes, on ${workers} worker(s)`);
    assert.equal(result.distance.toFixed(4), nativeDistance);
    assert.match(await status(page), new RegExp(`^distance ${nativeDistance} after 400 renders in [\\d.]+ s on ${workers} workers? \\(renders spent\\)`));
    await workersRunning(page, 0);
    if (workers === "1") {
      assert.equal(await page.evaluate(() => window.dslEditor.undoSteps), undoSteps + 1, "one undo step");
      await page.click("#undo");
    }
  }
  assert.deepEqual(await bytesOf(page), native.outputs["whistle.dsl"], "the match is the current sound");
  assert.equal(await nameOf(page), "whistle.dsl");
  assert.equal(await page.textContent("#bank-list li.selected .distance"), `d ${nativeDistance}`, "its distance in the bank's list");

  // The distance dsltool compare measures from the file to the page's match.
  const compared = runIn({ "whistle.wav": target, "match.dsl": Buffer.from(result.bytes) }, dsltool(), ["compare", "whistle.wav", "match.dsl"]);
  assert.equal(compared.stdout.trim(), nativeDistance);

  // The target's spectrogram and the match's are drawn.
  const inked = await page.$$eval(".match-views canvas", (canvases) => canvases.map((canvas) => {
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 150) ++dark;
    return dark;
  }));
  assert.ok(inked.every((dark) => dark > 500), `both spectrograms show sound (${inked})`);
  // The target's picture spans its 0.6 s, not a whole second: its ink reaches the right.
  const reach = await page.$eval(".match-target", (canvas) => {
    const { width, height } = canvas;
    const pixels = canvas.getContext("2d").getImageData(0, 0, width, height).data;
    let right = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 200) right = Math.max(right, (i / 4) % width);
    return right / width;
  });
  assert.ok(reach > 0.9, `the target's spectrogram reaches ${reach} of its width`);
  await page.screenshot({ path: path.join(SCREENSHOTS, "match-1280x800.png") });

  await page.click("#undo");
  assert.deepEqual(await bytesOf(page), before, "one undo step goes back");

  // A file that cannot be decoded next leaves no distance of the last match shown.
  await dropOnMatch(page, "notes.wav", Buffer.from("not a sound at all"));
  await page.waitForFunction(() => /nothing matched$/.test(document.querySelector(".match-status").textContent));
  assert.equal(await page.textContent(".match-distance"), "");
  await page.context().close();
});

test("a start picked on the target's waveform matches the second from there, as dsltool match --start does; a set is matched from 0", { skip }, async () => {
  // Silence, then the whistle at 1.25 s, in 2.5 s at 44100 Hz.
  const rate = 44100;
  const target = wavFile([...new Array(Math.round(1.25 * rate)).fill(0), ...whistle(rate), ...new Array(Math.round(0.65 * rate)).fill(0)], rate);
  const START = "1.250";
  const native = runIn({ "late.wav": target }, dsltool(),
    ["match", "late.wav", "-o", "late.dsl", "--start", START, "--seed", SEED, "--evaluations", String(RENDERS)]);
  assert.equal(native.status, 0, native.stderr);
  const [, nativeDistance] = native.stdout.match(/^distance (\d\.\d{4}) after/);

  const page = await openEditor();
  await setSearch(page, { workers: "2" });
  await watchStatus(page);
  await dropOnMatch(page, "late.wav", target);
  const done = () => page.waitForFunction(() => /\(renders spent\): the match is the current sound$/.test(document.querySelector(".match-status").textContent), null, { timeout: 120000 });
  // From 0, the default, the second is silence.
  await page.waitForFunction(() => document.querySelector(".match-status").textContent === "late.wav: it is silent; nothing matched");
  // A click at half the waveform picks about 1.25 s (to the pixel); the field sets it exactly.
  const startField = "[aria-label=\"matched second's start\"]";
  const wave = await page.$("#match-dialog canvas.match-wave");
  const box = await wave.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const clicked = Number(await page.inputValue(startField));
  assert.ok(Math.abs(clicked - 1.25) < 0.01, `the click picked ${clicked} s`);
  await page.fill(startField, START);
  // Its span is highlighted where the start is, and not before it.
  const shaded = await wave.evaluate((canvas) => {
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, 1).data;
    const at = (part) => Array.from(pixels.slice(Math.floor(part * canvas.width) * 4, Math.floor(part * canvas.width) * 4 + 4));
    return { before: at(0.4), inside: at(0.7) };
  });
  assert.notDeepEqual(shaded.before, shaded.inside, `the matched second is highlighted (${JSON.stringify(shaded)})`);
  await page.click("#match-dialog button.primary");
  await page.waitForFunction(() => /^\d+ renders, best distance/.test(document.querySelector(".match-status").textContent), null, { timeout: 60000 });
  await done();
  const result = await resultOf(page);
  assert.deepEqual(Buffer.from(result.bytes), native.outputs["late.dsl"], "the bytes dsltool match --start writes");
  assert.equal(result.distance.toFixed(4), nativeDistance);
  const lines = await page.evaluate(() => window.statusLines);
  assert.ok(lines.includes("late.wav: it lasts 2.500 s; only the second from 1.250 s is matched"), lines.join(" | "));
  await page.screenshot({ path: path.join(SCREENSHOTS, "match-start-1280x800.png") });

  // The field sets the start too; one past the latest start is refused.
  await page.fill(startField, "2.6");
  await page.click("#match-dialog button.primary");
  assert.equal(await status(page), "the start is a number of seconds from 0 to 2.499");

  // A set is matched from 0 each, the field disabled meanwhile.
  await page.fill(startField, START);
  await setSearch(page, { renders: "1", workers: "1" });
  await dropAllOnMatch(page, { "a.wav": SET["chirp.wav"], "b.wav": SET["drop.wav"] });
  assert.equal(await page.isDisabled(startField), true);
  await page.waitForFunction(() => /^2 of 2 recordings matched into the bank/.test(document.querySelector(".match-status").textContent), null, { timeout: 60000 });
  const alone = runIn({ "a.wav": SET["chirp.wav"] }, dsltool(), ["match", "a.wav", "-o", "a.dsl", "--seed", SEED, "--evaluations", "1"]);
  assert.deepEqual(Buffer.from((await bankOf(page)).find((sound) => sound.name === "a.dsl").bytes), alone.outputs["a.dsl"], "matched from 0");
  await page.context().close();
});

test("Stop ends a search on time and every worker, and keeps the best found so far as the current sound; Close ends them too", { skip }, async () => {
  const page = await openEditor();
  await setSearch(page, { renders: "", seconds: "600" });
  await dropOnMatch(page, "whistle.wav", wavFile(whistle(22050), 22050));
  await page.waitForFunction(() => /renders, best distance [\d.]+, [\d.]+ s on 3 workers$/.test(document.querySelector(".match-status").textContent), null, { timeout: 60000 });
  await workersRunning(page, 1 + 3);
  await page.click("#match-dialog >> text=■ Stop");
  await workersRunning(page, 0);
  const result = await page.evaluate(() => ({ ...window.dslEditor.match.result, bytes: Array.from(window.dslEditor.match.result.bytes) }));
  assert.equal(result.ending, "stopped");
  assert.ok(result.distance > 0 && result.distance < 1, `distance ${result.distance}`);
  assert.deepEqual(await bytesOf(page), Buffer.from(result.bytes));
  assert.equal(await page.evaluate(() => window.dslEditor.match.running), false);
  assert.match(await status(page), /on 3 workers \(stopped\): the match is the current sound$/);

  await page.click("#match-dialog button.primary");
  await workersRunning(page, 1 + 3);
  await page.click("#match-dialog >> button:text-is('Close')");
  await workersRunning(page, 0);
  await page.context().close();
});

test("a file that is no sound, and one of silence, are refused and the current sound stays", { skip }, async () => {
  const page = await openEditor();
  const before = await bytesOf(page);
  await dropOnMatch(page, "notes.wav", Buffer.from("not a sound at all"));
  await page.waitForFunction(() => /nothing matched$/.test(document.querySelector(".match-status").textContent));
  assert.match(await status(page), /^notes\.wav: this browser cannot decode it as sound/);
  await dropOnMatch(page, "quiet.wav", wavFile(new Array(4410).fill(0), 44100));
  await page.waitForFunction(() => /^quiet\.wav: it is silent; nothing matched$/.test(document.querySelector(".match-status").textContent));
  assert.deepEqual(await bytesOf(page), before);
  assert.equal(await page.evaluate(() => window.dslEditor.match.result), null);
  await page.context().close();
});

// Matches the file at file (a path) for one render; resolves with every status line shown
// and the target the search took.
async function matchOnce(page, file) {
  await setSearch(page, { renders: "1", workers: "1" });
  await page.evaluate(() => {
    window.statusLines = [];
    new window.MutationObserver(() => window.statusLines.push(document.querySelector(".match-status").textContent))
      .observe(document.querySelector(".match-status"), { childList: true, characterData: true, subtree: true });
  });
  await page.setInputFiles("#match-dialog input[type=file]", file);
  await page.waitForFunction(() => /\(renders spent\): the match is the current sound$|nothing matched$/.test(document.querySelector(".match-status").textContent), null, { timeout: 60000 });
  return page.evaluate(() => ({ lines: window.statusLines, target: Array.from(window.dslEditor.match.target || []) }));
}

test("a one-hour WAV is read only where it is matched: the first second as of a short file, its true length said, memory bounded; a large file of another kind is refused", { skip }, async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dslmatch-"));
  // At 48 kHz, so that the browser's resampler works on the part read as on the whole.
  const rate = 48000;
  const short = wavFile([...whistle(rate), ...new Array(9 * rate).fill(0)], rate);
  fs.writeFileSync(path.join(folder, "short.wav"), short);
  // The same start, then silence to an hour (a sparse file: it costs the disk nothing).
  const hour = Buffer.from(short);
  const dataBytes = 3600 * rate * 2;
  hour.writeUInt32LE(36 + dataBytes, 4);
  hour.writeUInt32LE(dataBytes, 40);
  const long = path.join(folder, "hour.wav");
  fs.writeFileSync(long, hour);
  fs.truncateSync(long, 44 + dataBytes);
  fs.writeFileSync(path.join(folder, "large.mp3"), Buffer.alloc(9 << 20, 1));

  const page = await openEditor();
  const whole = await matchOnce(page, path.join(folder, "short.wav"));
  assert.ok(whole.target.length > 0);
  const started = Date.now();
  const part = await matchOnce(page, long);
  const seconds = (Date.now() - started) / 1000;
  const peak = await rendererPeakMB(page);
  t.diagnostic(`the one-hour WAV matched in ${seconds} s; the renderer's peak memory ${peak.toFixed(0)} MB`);
  assert.ok(part.lines.some((line) => line === "hour.wav: it lasts 3600.000 s; only its first second is matched"), part.lines.join(" | "));
  assert.deepEqual(part.target, whole.target, "the matched second as the whole short file gives it");
  assert.ok(peak < 600, `the renderer's peak memory: ${peak} MB`);

  const refused = await matchOnce(page, path.join(folder, "large.mp3"));
  assert.equal(refused.lines.at(-1), "large.mp3: it is larger than the 8 MiB read of a file that is not WAV: cut it to the sound to match, or save it as WAV; nothing matched");
  fs.rmSync(folder, { recursive: true, force: true });
  await page.context().close();
});

// A 32-bit float WAV file of samples (full scale +-1, any value), mono.
function floatWavFile(samples, rate) {
  const data = Buffer.alloc(44 + 4 * samples.length);
  data.write("RIFF", 0);
  data.writeUInt32LE(36 + 4 * samples.length, 4);
  data.write("WAVEfmt ", 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(3, 20); // IEEE float
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 4, 28);
  data.writeUInt16LE(4, 32);
  data.writeUInt16LE(32, 34);
  data.write("data", 36);
  data.writeUInt32LE(4 * samples.length, 40);
  samples.forEach((value, i) => data.writeFloatLE(value, 44 + 4 * i));
  return data;
}

test("levels as they are: a target far beyond full scale is refused as dsltool match refuses it, one within the bound is matched", { skip }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dslmatch-"));
  const loud = whistle(44100).map((value) => value * 1e30);
  const files = { "loud.wav": floatWavFile(loud, 44100), "hot.wav": floatWavFile(whistle(44100).map((value) => value * 100), 44100) };
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
  const native = runIn({ "loud.wav": files["loud.wav"] }, dsltool(), ["match", "loud.wav", "-o", "loud.dsl", "--evaluations", "1"]);
  assert.equal(native.status, 1);
  const [, problem] = native.stderr.match(/loud\.wav: (it is too loud to be a recording[^;\n]*)/) || [];
  assert.ok(problem, native.stderr);

  const page = await openEditor();
  const refused = await matchOnce(page, path.join(folder, "loud.wav"));
  assert.equal(refused.lines.at(-1), `loud.wav: ${problem}; nothing matched`);
  const hot = await matchOnce(page, path.join(folder, "hot.wav"));
  assert.match(hot.lines.at(-1), /\(renders spent\): the match is the current sound$/);
  assert.ok(Math.max(...hot.target.map(Math.abs)) > 50, "the target as it is, not clipped");
  fs.rmSync(folder, { recursive: true, force: true });
  await page.context().close();
});

// Three recordings; two of them share the name before the first dot, as takes of one sound.
const SET = {
  "chirp.wav": wavFile(whistle(44100), 44100),
  "chirp.take2.wav": wavFile(whistle(44100, { from: 900, fall: -600, decay: 8 }), 44100),
  "drop.wav": wavFile(whistle(44100, { from: 3000, fall: 2400, decay: 2 }), 44100),
};
const SET_RENDERS = 200;

// The bank's sounds: name, bytes and the distance its list shows.
const bankOf = (page) => page.evaluate(() => window.dslEditor.bank.sounds.map((sound) => ({
  name: sound.name, bytes: Array.from(sound.bytes),
  shown: document.querySelector(`#bank-list li[data-id="${sound.id}"] .distance`).textContent,
})));

// Keeps every status line the dialog shows in window.statusLines.
const watchStatus = (page) => page.evaluate(() => {
  window.statusLines = [];
  new window.MutationObserver(() => window.statusLines.push(document.querySelector(".match-status").textContent))
    .observe(document.querySelector(".match-status"), { childList: true, characterData: true, subtree: true });
});

test("three recordings dropped on Match become three bank sounds, each named after its recording, with the distance and bytes dsltool match gives it alone, on one set of workers", { skip }, async () => {
  const page = await openEditor();
  let started = 0;
  page.on("worker", () => { started += 1; });
  await setSearch(page, { renders: String(SET_RENDERS), workers: "2" });
  await watchStatus(page);
  await dropAllOnMatch(page, SET);
  await page.waitForFunction(() => /^3 of 3 recordings matched into the bank/.test(document.querySelector(".match-status").textContent), null, { timeout: 180000 });
  await workersRunning(page, 0);
  assert.equal(started, 1 + 2, "one search worker and two rendering workers for the whole set");

  // In the order of their names; the second take's name is taken, so it is chirp-2.
  const expected = [["chirp.take2.wav", "chirp.dsl"], ["chirp.wav", "chirp-2.dsl"], ["drop.wav", "drop.dsl"]];
  const bank = await bankOf(page);
  assert.deepEqual(bank.map((sound) => sound.name), expected.map(([, name]) => name), "the page's untouched first sound gives way");
  for (const [n, [recording]] of expected.entries()) {
    const native = runIn({ [recording]: SET[recording] }, dsltool(),
      ["match", recording, "-o", "out.dsl", "--seed", SEED, "--evaluations", String(SET_RENDERS)]);
    assert.equal(native.status, 0, native.stderr);
    const [, distance] = native.stdout.match(/^distance (\d\.\d{4}) after/);
    assert.deepEqual(Buffer.from(bank[n].bytes), native.outputs["out.dsl"], `${recording}: the bytes dsltool match writes`);
    assert.equal(bank[n].shown, `d ${distance}`, `${recording}: its distance in the bank's list`);
  }
  const lines = await page.evaluate(() => window.statusLines);
  assert.ok(lines.some((line) => /^2 of 3: chirp\.wav, distance \d\.\d{4}, (\d+ s|\d+ min) left$/.test(line)), lines.join(" | "));
  assert.equal(await page.textContent(".match-status"), `3 of 3 recordings matched into the bank (${SET_RENDERS} renders each on 2 workers)`);

  await page.click("#match-dialog >> button:text-is('Close')");
  await page.screenshot({ path: path.join(SCREENSHOTS, "match-bank-1280x800.png") });
  await page.context().close();
});

test("Stop during a set chosen in the picker keeps the recordings finished and adds no other; a file that is no recording is left out; a folder chosen is matched", { skip }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dslmatch-"));
  for (const [name, bytes] of Object.entries(SET)) fs.writeFileSync(path.join(folder, name), bytes);
  fs.writeFileSync(path.join(folder, "notes.txt"), "not a recording");
  const page = await openEditor();
  await setSearch(page, { renders: "", seconds: "2", workers: "1" });
  await page.setInputFiles("#match-dialog input[type=file]:not(.match-folder-picker)", [...Object.keys(SET), "notes.txt"].map((name) => path.join(folder, name)));
  await page.waitForFunction(() => /^2 of 3: chirp\.wav, distance/.test(document.querySelector(".match-status").textContent), null, { timeout: 60000 });
  await page.click("#match-dialog >> text=■ Stop");
  await workersRunning(page, 0);
  assert.match(await page.textContent(".match-status"), /^stopped: chirp\.wav, under way, is dropped; 1 of 3 recordings matched into the bank \(2 s each on 1 worker\); 1 other file taken for no recording$/);
  const bank = await bankOf(page);
  assert.deepEqual(bank.map((sound) => sound.name), ["chirp.dsl"]);
  assert.match(bank[0].shown, /^d \d\.\d{4}$/);

  // The folder, chosen with Folder…: its recordings join the bank, named past those there.
  await setSearch(page, { renders: "1", workers: "1" });
  await page.setInputFiles("#match-dialog input.match-folder-picker", folder);
  await page.waitForFunction(() => /^3 of 3 recordings matched/.test(document.querySelector(".match-status").textContent), null, { timeout: 60000 });
  assert.match(await page.textContent(".match-status"), /; 1 other file taken for no recording$/);
  assert.deepEqual((await bankOf(page)).map((sound) => sound.name), ["chirp.dsl", "chirp-2.dsl", "chirp-3.dsl", "drop.dsl"]);

  fs.rmSync(folder, { recursive: true, force: true });
  await page.context().close();
});

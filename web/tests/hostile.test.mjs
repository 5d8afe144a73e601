// The editor's bank in Chromium against what a user may be handed: forged archives (a
// seeded stream of damaged ones, and the many-entry, 1500 x 1 MiB, lying-entry and 22-byte
// ones), a storage that takes some sounds and not others, broken links and names that
// would show one name as another. The page says what it refused in one short line, stays
// responsive, keeps its memory bounded and lets nothing damaged into the bank.

import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { zipSync } from "fflate";

import { newNative } from "./support.mjs";
import { PAGE_URL, finish, launch, nameOf, openEditor, rendererPeakMB, skip } from "./browser_support.mjs";
import { MIB, deflatedZeros, endRecordOnly, forge } from "./zip_forge.mjs";

before(launch);
after(finish);

const SEED = Number(process.env.DSL_ZIP_SEED || 20261221);
const RANDOM_ARCHIVES = 40;
const SECONDS = 5; // an archive opens or is refused within this

const bankOf = (page) => page.evaluate(() => window.dslEditor.bank.sounds.map((sound) => ({ name: sound.name, bytes: Array.from(sound.bytes) })));
const flush = (page) => page.evaluate(() => window.dslEditor.bank.flush());

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "dslzip-"));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

// Opens an archive from disk as the file picker does; resolves with the notice, the
// longest pause of the page's thread (a 10 ms timer's longest gap) and the seconds it took.
async function openArchive(page, name, bytes) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  await page.evaluate(() => {
    document.getElementById("notice").textContent = "";
    window.longestPause = 0;
    let last = performance.now();
    clearInterval(window.pauseTimer);
    window.pauseTimer = setInterval(() => {
      const now = performance.now();
      window.longestPause = Math.max(window.longestPause, now - last);
      last = now;
    }, 10);
  });
  const started = Date.now();
  await page.setInputFiles("#file-picker", file);
  // (Many sounds are told as they are added, then once all are.)
  await page.waitForFunction(() => !/^$|^adding /.test(document.getElementById("notice").textContent), null, { timeout: SECONDS * 1000 });
  const seconds = (Date.now() - started) / 1000;
  const pause = await page.evaluate(() => {
    clearInterval(window.pauseTimer);
    return window.longestPause;
  });
  return { notice: await page.textContent("#notice"), pause, seconds };
}

const text = (value) => new TextEncoder().encode(value);
const sounds = ["laser", "hit", "jump"].map((category) => newNative(category, "3").outputs["new.dsl"]);

// A line the page gives: one, short.
function assertOneShortLine(notice, what) {
  assert.ok(notice.length > 0 && notice.length < 300 && !notice.includes("\n"), `${what}: ${notice.length} characters: ${notice.slice(0, 300)}`);
}

test("hostile archives: 5000 entries, 1500 x 1 MiB of zeros, a lying entry and a 22-byte end record are refused at once, in a line, the page responsive", { skip }, async (t) => {
  const page = await openEditor();
  const zeros = new Uint8Array(MIB);
  const packedZeros = (await import("node:zlib")).deflateRawSync(zeros);
  const cases = [
    ["many.zip", forge(Array.from({ length: 5000 }, (_, n) => ({ name: `s${n}.dsl`, data: sounds[n % 3] }))),
      /\(not opened: 5000 entries, more than the 2000 a bank opens\)$/],
    ["zeros.zip", forge(Array.from({ length: 1500 }, (_, n) => ({ name: `z${n}.dsl`, packed: packedZeros, size: MIB, crc: 0 }))),
      /\(not opened: its sounds unpack to 1500 MiB, more than the 16 MiB a bank opens\)$/],
    ["lie.zip", forge([{ name: "lie.dsl", packed: await deflatedZeros(1024 * MIB), size: 200, crc: 0 }]),
      /\(not a readable \.zip: lie\.dsl is damaged \(it unpacks to more than the 200 bytes its directory says\)\)$/],
    ["end.zip", endRecordOnly(65535), /\(not a readable \.zip: its end record lists 65535 entries in a directory of 0 bytes\)$/],
  ];
  const before = await bankOf(page);
  for (const [name, bytes, message] of cases) {
    const { notice, pause, seconds } = await openArchive(page, name, bytes);
    assert.match(notice, new RegExp(`^0 sounds added to the bank; not added: ${name.replace(".", "\\.")} `), name);
    assert.match(notice, message, name);
    assertOneShortLine(notice, name);
    t.diagnostic(`${name}: ${seconds} s, the page's longest pause ${pause.toFixed(0)} ms`);
    assert.ok(seconds < 3, `${name}: ${seconds} s`);
    assert.ok(pause < 250, `${name}: the page's thread paused ${pause} ms`);
  }
  assert.deepEqual(await bankOf(page), before, "the bank is as it was");
  const peak = await rendererPeakMB(page);
  t.diagnostic(`the renderer's peak memory: ${peak.toFixed(0)} MB`);
  assert.ok(peak < 600, `the renderer's peak memory: ${peak} MB`);
  await page.context().close();
});

test("an archive of 2000 sounds, the most a bank opens, is added whole within seconds, kept and restored, the page responsive throughout", { skip }, async (t) => {
  const page = await openEditor();
  const zip = forge(Array.from({ length: 2000 }, (_, n) => ({ name: `s${n}.dsl`, data: sounds[n % 3] })));
  const { notice, pause, seconds } = await openArchive(page, "full.zip", zip);
  t.diagnostic(`2000 sounds added in ${seconds} s, the page's longest pause ${pause.toFixed(0)} ms`);
  assert.equal(notice, "2000 sounds added to the bank");
  assert.equal((await bankOf(page)).length, 2000);
  // Each sound is rendered for its picture and peak (about a millisecond each); the page
  // lays out the whole list once at the end, which is its longest pause (about 0.5 s here).
  assert.ok(pause < 1500, `the page's thread paused ${pause} ms`);

  // Kept and restored whole, in slices too.
  await flush(page);
  await page.addInitScript(() => {
    window.longestPause = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.longestPause = Math.max(window.longestPause, now - last);
      last = now;
    }, 10);
  });
  await page.reload();
  await page.waitForSelector("body[data-ready=true]", { timeout: 20000 });
  const restored = await page.evaluate(() => ({ count: window.dslEditor.bank.sounds.length, pause: window.longestPause }));
  t.diagnostic(`2000 sounds restored, the page's longest pause ${restored.pause.toFixed(0)} ms`);
  assert.equal(restored.count, 2000);
  assert.ok(restored.pause < 1500, `the page's thread paused ${restored.pause} ms in its start`);
  await page.context().close();
});

test("an archive with two entries of one name adds both, the second as NAME-2; an invisible character in a name becomes _", { skip }, async () => {
  const page = await openEditor();
  const zip = forge([{ name: "a.dsl", data: sounds[0] }, { name: "a.dsl", data: sounds[1] }, { name: "coin\u202egpj.dsl", data: sounds[2] }]);
  const { notice } = await openArchive(page, "two.zip", zip);
  assert.equal(notice, "3 sounds added to the bank");
  assert.deepEqual(await bankOf(page), [{ name: "a.dsl", bytes: Array.from(sounds[0]) }, { name: "a-2.dsl", bytes: Array.from(sounds[1]) },
    { name: "coin_gpj.dsl", bytes: Array.from(sounds[2]) }]);
  await page.context().close();
});

// A small random generator (mulberry32), so that each seed gives the same archives.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// An archive damaged one way of several, drawn from next(): cut short, bytes changed,
// a directory field set to another value, an entry's name made another's, or many entries.
function damagedArchive(next) {
  const pick = (n) => Math.floor(next() * n);
  const count = 1 + pick(4);
  const entries = Array.from({ length: count }, (_, n) => ({ name: `s${n}.dsl`, data: sounds[pick(3)], stored: next() < 0.3 }));
  const kind = pick(5);
  if (kind === 3) entries[pick(count)].name = entries[0].name;
  if (kind === 4) return { kind: "many entries", zip: forge(Array.from({ length: 1000 + pick(5000) }, (_, n) => ({ name: `m${n}.dsl`, data: sounds[n % 3] }))) };
  const zip = forge(entries);
  if (kind === 0) return { kind: "cut short", zip: zip.slice(0, pick(zip.length)) };
  if (kind === 1) {
    for (let n = 1 + pick(8); n > 0; --n) zip[pick(zip.length)] = pick(256);
    return { kind: "bytes changed", zip };
  }
  if (kind === 2) {
    // A field of the first directory record: its CRC, packed size, size or local offset.
    const view = new DataView(zip.buffer);
    const directory = view.getUint32(zip.length - 6, true);
    const field = [16, 20, 24, 42][pick(4)];
    view.setUint32(directory + field, next() < 0.5 ? pick(1 << 16) : Math.floor(next() * 2 ** 32), true);
    return { kind: `directory field at ${field}`, zip };
  }
  return { kind: "names alike", zip };
}

test(`seeded random archives (seed ${SEED}): each opens or is refused in a line within seconds, and only undamaged sounds get in`, { skip }, async () => {
  const page = await openEditor();
  const next = random(SEED);
  const genuine = new Set(sounds.map((bytes) => Buffer.from(bytes).toString("hex")));
  for (let n = 0; n < RANDOM_ARCHIVES; ++n) {
    const { kind, zip } = damagedArchive(next);
    const what = `archive ${n} of seed ${SEED} (${kind})`;
    const before = (await bankOf(page)).length;
    const { notice, pause } = await openArchive(page, `r${n}.zip`, zip);
    assertOneShortLine(notice, what);
    assert.ok(pause < 250, `${what}: the page's thread paused ${pause} ms`);
    const added = Number((notice.match(/^(\d+) sounds? added to the bank/) || [])[1]);
    assert.ok(Number.isInteger(added), `${what}: ${notice}`);
    const bank = await bankOf(page);
    // The page's first sound gives way to what an archive adds.
    assert.ok(bank.length === before + added || (before === 1 && bank.length === added), `${what}: ${before} + ${added} => ${bank.length}`);
    for (const sound of bank.slice(bank.length - added)) {
      assert.ok(genuine.has(Buffer.from(sound.bytes).toString("hex")), `${what}: a damaged sound ${sound.name} got in`);
    }
  }
  await page.context().close();
});

test("an ordinary .zip opens as before; an archive of many files that are no sound is told in a line", { skip }, async () => {
  const page = await openEditor();
  const zip = zipSync({ "sfx/": new Uint8Array(0), "sfx/a.dsl": sounds[0], "b.dsl": [sounds[1], { level: 0 }], "b.wav": new Uint8Array(44) });
  const { notice } = await openArchive(page, "sfx.zip", zip);
  assert.equal(notice, "2 sounds added to the bank");
  assert.deepEqual((await bankOf(page)).map((sound) => sound.name), ["a.dsl", "b.dsl"]);
  // Many files that are no sound are named by the first eight, so that the notice stays a line.
  const notes = zipSync(Object.fromEntries(Array.from({ length: 12 }, (_, n) => [`note${n}.md`, text(`${n}`)])));
  assert.equal((await openArchive(page, "notes.zip", notes)).notice,
    `0 sounds added to the bank; not added: ${Array.from({ length: 8 }, (_, n) => `note${n}.md in notes.zip`).join(", ")}, 4 more`);
  await page.context().close();
});

test("a sound the storage cannot take is said once and blocks no later one; a reload says it was not kept", { skip }, async () => {
  const page = await openEditor();
  // The storage refuses the hit as too large for what is left, and takes everything else.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (value, ...rest) {
      if (value && value.name === "hit.dsl") throw new DOMException("full", "QuotaExceededError");
      return put.call(this, value, ...rest);
    };
  });
  await page.selectOption("#bank-add", "hit");
  await flush(page);
  const said = "Not kept in this browser (the browser's storage for this page is full): hit.dsl; the other sounds are kept, and Save all keeps them all as a .zip.";
  assert.equal(await page.textContent("#storage-status"), said);
  await page.evaluate(() => {
    window.storageProblems = 0;
    new window.MutationObserver(() => ++window.storageProblems).observe(document.getElementById("storage-status"), { childList: true, characterData: true, subtree: true });
  });
  await page.selectOption("#bank-add", "jump");
  await flush(page);
  await page.selectOption("#bank-add", "blip");
  await flush(page);
  assert.equal(await page.textContent("#storage-status"), said);
  assert.equal(await page.evaluate(() => window.storageProblems), 0, "said once");
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  assert.deepEqual((await bankOf(page)).map((sound) => sound.name), ["laser.dsl", "jump.dsl", "blip.dsl"], "the later sounds are kept");
  assert.equal(await page.isVisible("#storage-status"), true);
  assert.equal(await page.textContent("#storage-status"), "Not kept from your last visit, as the browser's storage could not take it: hit.dsl.");
  await page.context().close();
});

test("a broken link, or one over 1 MiB, says so once the bank has started; a name with a direction override is refused", { skip }, async () => {
  for (const [hash, message] of [["#name=x.dsl&dsl=%%%***", /^The link's description could not be read \(it is not base64url\): the current sound stays\.$/],
    [`#name=x.dsl&dsl=${"A".repeat(1500000)}`, /^The link's description is longer than the 1048576 bytes a description can be: the current sound stays\.$/]]) {
    const page = await openEditor(PAGE_URL + hash);
    assert.equal(await page.isVisible("#notice"), true, hash.slice(0, 40));
    assert.match(await page.textContent("#notice"), message);
    assert.equal(await nameOf(page), "laser.dsl", "the page's first sound stays");
    await page.context().close();
  }
  const page = await openEditor();
  await page.click("#bank-rename");
  await page.fill("#bank-list input.rename", "coin\u202egpj.dsl");
  await page.press("#bank-list input.rename", "Enter");
  assert.match(await page.textContent("#notice"), /^Not renamed: a name holds no invisible characters/);
  assert.equal(await nameOf(page), "laser.dsl");
  await page.context().close();
});

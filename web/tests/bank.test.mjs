// The editor's bank of sounds in Chromium: filled from files, folders and archives, saved
// as a .zip that dslrender renders, kept in the browser's storage across reloads, and
// what the page does when that storage is refused or full.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { dslrender, dsltool, dumpNative, mutateNative, newNative, referenceCases, runIn } from "./support.mjs";
import {
  PAGE_URL, SCREENSHOTS, bytesOf, dropFiles, finish, launch, nameOf, openEditor, openIn, saved, skip,
} from "./browser_support.mjs";

// Ten reference descriptions of tests/reference, each with the .wav dslrender writes for it.
const referenceFolder = fileURLToPath(new URL("../../tests/reference/", import.meta.url));
const ten = referenceCases().filter((each) => path.dirname(each.file) === path.resolve(referenceFolder)).slice(0, 10);
const noCases = ten.length < 10 && "fewer than ten reference cases in tests/reference";

before(launch);
after(finish);

const bankOf = (page) => page.evaluate(() => window.dslEditor.bank.sounds.map((sound) => ({ name: sound.name, bytes: Array.from(sound.bytes) })));
const bankNames = async (page) => (await bankOf(page)).map((sound) => sound.name);
const shownNames = (page) => page.$$eval("#bank-list .sound-name", (items) => items.map((item) => item.textContent));
const flush = (page) => page.evaluate(() => window.dslEditor.bank.flush());
const noticeText = (page) => page.textContent("#notice");

function scratchFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "dslbank-"));
}

// Unpacks an archive with Python's zipfile (not the page's library) into a fresh folder.
function unpack(zip) {
  const folder = scratchFolder();
  fs.writeFileSync(path.join(folder, "..", `${path.basename(folder)}.zip`), zip);
  const run = spawnSync("python3", ["-m", "zipfile", "-e", path.join(folder, "..", `${path.basename(folder)}.zip`), folder]);
  assert.equal(run.status, 0, run.stderr.toString());
  fs.rmSync(path.join(folder, "..", `${path.basename(folder)}.zip`));
  return folder;
}

test("dropping ten reference descriptions fills the bank, in name order, each with its name, picture and peak", { skip: skip || noCases }, async () => {
  const page = await openEditor();
  await dropFiles(page, [...ten].reverse().map((each) => ({ name: `${each.name}.dsl`, bytes: each.bytes })));
  await page.waitForFunction(() => window.dslEditor.bank.sounds.length === 10);
  assert.deepEqual(await bankNames(page), ten.map((each) => `${each.name}.dsl`), "the page's first sound gives way, the rest in name order");
  assert.deepEqual(await shownNames(page), ten.map((each) => each.name));
  assert.deepEqual(await bankOf(page), ten.map((each) => ({ name: `${each.name}.dsl`, bytes: Array.from(each.bytes) })));
  assert.match(await noticeText(page), /^10 sounds added to the bank$/);
  const peaks = await page.$$eval("#bank-list .peak", (items) => items.map((item) => item.title));
  ten.forEach((each, n) => {
    let peak = 0;
    for (let i = 44; i < each.wav.length; i += 2) peak = Math.max(peak, Math.abs(each.wav.readInt16LE(i)));
    assert.match(peaks[n], new RegExp(`^peak ${peak}\\b`), each.name);
  });
  const pictures = await page.$$eval("#bank-list canvas", (canvases) => canvases.map((canvas) => canvas.toDataURL()));
  assert.equal(new Set(pictures).size, 10, "each sound has its own picture");
  assert.equal(await nameOf(page), `${ten[9].name}.dsl`, "the last added is selected");

  // Another sound in the list plays without being selected.
  await page.locator("#bank-list .sound").first().locator("button.play").click();
  const played = await page.evaluate(() => window.dslEditor.lastPlayback.first);
  const first = ten[0].wav;
  assert.deepEqual(played, Array.from({ length: 64 }, (_, i) => Math.fround(first.readInt16LE(44 + 2 * i) / 32768)));
  assert.equal(await nameOf(page), `${ten[9].name}.dsl`);
  await page.context().close();
});

test("a folder adds its .dsl files and the .txt files that build, and says what it left out", { skip }, async () => {
  const folder = scratchFolder();
  const inner = path.join(folder, "sfx");
  fs.mkdirSync(path.join(inner, "more"), { recursive: true });
  const good = "envelope 0  delay=0 attack=1 hold=4 decay=60 sustain=0 release=0  base-level=0 peak-level=255 sustain-level=0\n"
    + "generator 0  wave=square amplitude=90 frequency=330Hz amp-env=0 freq-env=none\n";
  const coin = runIn({ "coin.txt": good }, dsltool(), ["build", "-o", "coin.dsl", "coin.txt"]).outputs["coin.dsl"];
  fs.writeFileSync(path.join(inner, "coin.txt"), good);
  fs.writeFileSync(path.join(inner, "zap.dsl"), coin);
  fs.writeFileSync(path.join(inner, "zap.txt"), "not even text form"); // beside zap.dsl: the .dsl is taken
  fs.writeFileSync(path.join(inner, "broken.txt"), "generator 0  wave=sine\n");
  fs.writeFileSync(path.join(inner, "README.md"), "notes");
  fs.writeFileSync(path.join(inner, "more", "hit.dsl"), coin);
  const page = await openEditor();
  // A copy of the page's first sound among them: that sound gives way, its copy comes in.
  fs.writeFileSync(path.join(inner, "laser.dsl"), await bytesOf(page));
  await page.setInputFiles("#folder-picker", inner);
  await page.waitForFunction(() => window.dslEditor.bank.sounds.length === 4);
  assert.deepEqual(await bankNames(page), ["coin.dsl", "laser.dsl", "hit.dsl", "zap.dsl"]);
  assert.deepEqual((await bankOf(page)).map((sound) => Buffer.from(sound.bytes).equals(coin)), [true, false, true, true]);
  assert.match(await noticeText(page), /^4 sounds added to the bank; not added: README\.md, broken\.txt \(\d+ errors?\)$/);
  fs.rmSync(folder, { recursive: true, force: true });
  await page.context().close();
});

test("Save all gives a .zip whose folder dslrender renders into exactly the reference .wav files, and the .zip opens as the bank", { skip: skip || noCases }, async () => {
  const page = await openEditor();
  await dropFiles(page, ten.map((each) => ({ name: `${each.name}.dsl`, bytes: each.bytes })));
  await page.waitForFunction(() => window.dslEditor.bank.sounds.length === 10);
  await page.check("#bank-with-text");
  const zip = await saved(page, "#bank-save");
  assert.equal(zip.name, "sounds.zip");
  const folder = unpack(zip.bytes);
  const names = (ext) => ten.map((each) => `${each.name}.${ext}`);
  assert.deepEqual(fs.readdirSync(folder).sort(), [...names("dsl"), ...names("txt"), ...names("wav")].sort());
  for (const each of ten) {
    assert.ok(fs.readFileSync(path.join(folder, `${each.name}.dsl`)).equals(each.bytes), `${each.name}.dsl`);
    assert.equal(fs.readFileSync(path.join(folder, `${each.name}.txt`), "utf8"), dumpNative(`${each.name}.dsl`, each.bytes).stdout);
    assert.ok(fs.readFileSync(path.join(folder, `${each.name}.wav`)).equals(each.wav), `${each.name}.wav in the .zip`);
    fs.rmSync(path.join(folder, `${each.name}.wav`));
  }
  const run = spawnSync(dslrender(), [], { cwd: folder });
  assert.equal(run.status, 0, run.stdout.toString());
  assert.deepEqual(fs.readdirSync(folder).filter((name) => name.endsWith(".wav")).sort(), names("wav").sort());
  for (const each of ten) assert.ok(fs.readFileSync(path.join(folder, `${each.name}.wav`)).equals(each.wav), `${each.name}.wav from dslrender`);
  fs.rmSync(folder, { recursive: true, force: true });

  // Opened in a fresh browser, the archive is the bank again, in its order.
  const fresh = await openEditor();
  const file = path.join(scratchFolder(), "sounds.zip");
  fs.writeFileSync(file, zip.bytes);
  await fresh.setInputFiles("#file-picker", file);
  await fresh.waitForFunction(() => window.dslEditor.bank.sounds.length === 10);
  assert.deepEqual(await bankOf(fresh), await bankOf(page));
  // Opened again, with one sound changed since: only that one comes in, beside its original.
  await fresh.locator("#bank-list .sound").first().click();
  await fresh.locator("#generators .card").first().locator('.row[data-field="amplitude"] input.exact').fill("1");
  await fresh.setInputFiles("#file-picker", file);
  await fresh.waitForFunction(() => window.dslEditor.bank.sounds.length === 11);
  assert.equal((await bankNames(fresh))[10], `${ten[0].name}-2.dsl`);
  assert.match(await noticeText(fresh), /^1 sound added to the bank; 9 were there already$/);
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  await fresh.context().close();
  await page.context().close();
});

test("two sounds that write one .wav are flagged as dslrender tells it, and the .zip holds the one it keeps", { skip }, async () => {
  const page = await openEditor();
  const rename = async (name) => {
    await page.click("#bank-rename");
    await page.fill("#bank-list input.rename", name);
    await page.press("#bank-list input.rename", "Enter");
  };
  await page.selectOption("#bank-add", "hit");
  await rename("hit.v2");
  await page.selectOption("#bank-add", "hit");
  assert.equal(await nameOf(page), "hit.dsl");
  await page.selectOption("#bank-add", "blip");
  await rename("hit.old.dsl");
  assert.deepEqual(await bankNames(page), ["laser.dsl", "hit.v2.dsl", "hit.dsl", "hit.old.dsl"]);
  assert.deepEqual(await shownNames(page), ["laser", "hit", "hit", "hit"]);

  // A name another sound has, or one dslrender could not name a .wav after, is refused.
  await rename("laser");
  assert.match(await noticeText(page), /Not renamed: laser\.dsl is another sound's name/);
  await rename(".hidden");
  assert.match(await noticeText(page), /Not renamed: a name needs something before its first dot/);
  assert.equal(await nameOf(page), "hit.old.dsl");

  const files = Object.fromEntries((await bankOf(page)).map((sound) => [sound.name, Buffer.from(sound.bytes)]));
  const native = runIn(files, dslrender(), []);
  const flagged = await page.$$eval("#bank-collisions li", (items) => items.map((item) => item.textContent));
  assert.deepEqual(flagged, native.stderr.split("\n").filter((line) => line.startsWith("dslrender: ")));
  assert.equal(flagged.length, 1);
  assert.equal(await page.locator("#bank-list .sound.collides").count(), 3);

  const folder = unpack((await saved(page, "#bank-save")).bytes);
  assert.deepEqual(fs.readdirSync(folder).sort(), ["hit.dsl", "hit.old.dsl", "hit.v2.dsl", "hit.wav", "laser.dsl", "laser.wav"]);
  assert.ok(fs.readFileSync(path.join(folder, "hit.wav")).equals(native.outputs["hit.wav"]), "the winner's rendering");
  fs.rmSync(folder, { recursive: true, force: true });
  await page.context().close();
});

test("a reload restores the bank, its order, the selection and each sound's undo steps; deletes undo", { skip }, async () => {
  const page = await openEditor();
  const context = page.context();
  await page.selectOption("#bank-add", "jump");
  await page.selectOption("#bank-add", "plain");
  await page.selectOption("#bank-add", "copy");
  await page.click("#bank-up");
  const beforeDecay = await bytesOf(page);
  await page.locator("#envelopes .card").first().locator('.row[data-field="decay"] input.exact').fill("99");
  await page.waitForFunction(() => /decay=99 /.test(window.dslEditor.text));
  const afterDecay = await bytesOf(page);
  // Delete the jump, and take the delete back; then delete the laser for good.
  await page.locator("#bank-list .sound").nth(1).click();
  await page.click("#bank-delete");
  assert.deepEqual(await bankNames(page), ["laser.dsl", "sound-2.dsl", "sound.dsl"]);
  await page.click("#bank-undo-delete");
  assert.deepEqual(await bankNames(page), ["laser.dsl", "jump.dsl", "sound-2.dsl", "sound.dsl"]);
  await page.locator("#bank-list .sound").first().click();
  await page.click("#bank-delete");
  await page.locator("#bank-list .sound").nth(1).click();
  const kept = await bankOf(page);
  assert.deepEqual(kept.map((sound) => sound.name), ["jump.dsl", "sound-2.dsl", "sound.dsl"]);
  await flush(page);

  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  assert.deepEqual(await bankOf(page), kept);
  assert.equal(await nameOf(page), "sound-2.dsl", "the selection");
  assert.deepEqual(await bytesOf(page), afterDecay);
  await page.click("#undo");
  assert.deepEqual(await bytesOf(page), beforeDecay, "undo goes on where it was");
  await page.click("#redo");
  assert.deepEqual(await bytesOf(page), afterDecay);

  // A second tab of the same browser finds the same bank.
  await flush(page);
  const other = await openIn(context);
  assert.deepEqual(await bankOf(other), kept);
  await context.close();
});

test("a link that carries a sound adds it to the bank, once", { skip }, async () => {
  const page = await openEditor();
  await page.click('#categories button[data-category="drum"]');
  const drum = await bytesOf(page);
  await page.click("#copy-link");
  const link = await page.inputValue("#link");
  await page.selectOption("#bank-add", "blip");
  await page.selectOption("#bank-add", "plain");
  await flush(page);
  await page.goto("about:blank");
  await page.goto(link);
  await page.waitForSelector("body[data-ready=true]");
  assert.deepEqual(await bankNames(page), ["drum.dsl", "blip.dsl", "sound.dsl"], "the bank holds the linked sound already: it is selected");
  assert.equal(await nameOf(page), "drum.dsl");

  const other = await openEditor();
  await other.selectOption("#bank-add", "hit");
  await other.evaluate((url) => { location.hash = url.split("#")[1]; }, link);
  await other.waitForFunction(() => window.dslEditor.bank.sounds.length === 3);
  assert.deepEqual(await bankNames(other), ["laser.dsl", "hit.dsl", "drum.dsl"]);
  assert.deepEqual(await bytesOf(other), drum);
  await flush(other);
  await other.reload();
  await other.waitForSelector("body[data-ready=true]");
  assert.deepEqual(await bankNames(other), ["laser.dsl", "hit.dsl", "drum.dsl"], "a reload adds it no more");
  await other.context().close();
  await page.context().close();
});

test("storage refused or full: a visible message, and the page goes on", { skip }, async () => {
  const refused = await openEditor(PAGE_URL, undefined, {
    before: () => { indexedDB.open = () => { throw new DOMException("storage is off for this site", "SecurityError"); }; },
  });
  assert.equal(await refused.isVisible("#storage-status"), true);
  assert.match(await refused.textContent("#storage-status"), /cannot be kept in this browser \(storage is off for this site\)/);
  await refused.selectOption("#bank-add", "jump");
  assert.deepEqual(await bankNames(refused), ["laser.dsl", "jump.dsl"], "the bank works in memory");
  await refused.context().close();

  // Full part way through: the write fails, the message shows; once a write goes through it goes.
  const full = await openEditor();
  await full.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    window.storageFull = true;
    IDBObjectStore.prototype.put = function (...args) {
      if (window.storageFull) throw new DOMException("full", "QuotaExceededError");
      return put.apply(this, args);
    };
  });
  await full.selectOption("#bank-add", "hit");
  await flush(full);
  assert.equal(await full.isVisible("#storage-status"), true);
  assert.match(await full.textContent("#storage-status"), /could not be kept in this browser \(the browser's storage for this page is full\)/);
  await full.click('#categories button[data-category="blip"]');
  assert.equal(await nameOf(full), "blip.dsl", "the page goes on");
  await full.evaluate(() => { window.storageFull = false; });
  await full.locator("#generators .card").first().locator('.row[data-field="amplitude"] input.exact').fill("77");
  await flush(full);
  assert.equal(await full.isVisible("#storage-status"), false);
  await full.reload();
  await full.waitForSelector("body[data-ready=true]");
  assert.deepEqual(await bankNames(full), ["laser.dsl", "blip.dsl"], "what failed was written with the next change");
  await full.context().close();
});

test("layout: whole text lines, a 20-digit seed, notices that go, and on a phone the waveform and Play at once", { skip }, async () => {
  for (const [viewport, file] of [[{ width: 1280, height: 800 }, "bank-1280x800.png"], [{ width: 390, height: 844 }, "bank-phone-390x844.png"]]) {
    const page = await openEditor(PAGE_URL, viewport);
    await page.selectOption("#bank-add", "jump");
    // Nothing scrolled: Play and the whole waveform are on the screen.
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    for (const selector of ["#play", "#waveform"]) {
      const box = await page.locator(selector).boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `${selector} at ${box.y}..${box.y + box.height}`);
    }
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(SCREENSHOTS, file) });
    await page.fill("#seed", "18446744073709551615");
    const seed = await page.$eval("#seed", (box) => ({ scroll: box.scrollWidth, client: box.clientWidth }));
    assert.ok(seed.scroll <= seed.client, `the seed box shows 20 digits (${seed.scroll} > ${seed.client})`);
    const text = await page.$eval("#text", (box) => ({ scroll: box.scrollWidth, client: box.clientWidth, height: box.scrollHeight, shown: box.clientHeight }));
    assert.ok(text.scroll <= text.client, "no line runs past the text pane");
    // Each line's number stands as tall as the rows its line wraps to, so the numbers
    // and the rows add up to the same height.
    const gutter = await page.$$eval("#gutter span", (spans) => spans.map((span) => span.getBoundingClientRect().height));
    assert.equal(gutter.length, (await page.inputValue("#text")).split("\n").length);
    assert.ok(gutter.every((height) => height > 0 && Math.abs(height / 18 - Math.round(height / 18)) < 0.01));
    assert.ok(gutter.some((height) => height > 18), "some lines wrap");
    const rows = gutter.reduce((sum, height) => sum + height, 0) + 12; // and the padding
    assert.ok(Math.abs(Math.max(rows, text.shown) - text.height) < 1, `numbers ${rows} px high, text ${text.height} px`);


    await page.click('#categories button[data-category="laser"]');
    assert.equal(await page.isVisible("#notice"), true);
    await page.locator("#generators .card").first().locator('.row[data-field="amplitude"] input.exact').fill("70");
    await page.waitForFunction(() => document.getElementById("notice").hidden);
    await page.context().close();
  }
});

test("A/B plays the sound before its last change and as it is, in turn; a sound dragged onto another takes its place", { skip }, async () => {
  const page = await openEditor();
  assert.equal(await page.isDisabled("#ab"), true, "nothing to compare with yet");
  const before = await bytesOf(page);
  await page.locator("#generators .card").first().locator('.row[data-field="amplitude"] input.exact').fill("30");
  await page.waitForFunction(() => /amplitude=30 /.test(window.dslEditor.text));
  const firstSamples = (bytes) => page.evaluate((input) => Array.from(window.dslEditor.dsl.render(new Uint8Array(input)).samples.subarray(0, 64),
    (value) => Math.fround(value / 32768)), Array.from(bytes));
  const played = () => page.evaluate(() => window.dslEditor.lastPlayback.first);
  await page.click("#ab");
  assert.deepEqual(await played(), await firstSamples(before));
  assert.match(await page.textContent("#playback"), /^playing A, before the last change: 44100 samples/);
  await page.click("#ab");
  assert.deepEqual(await played(), await firstSamples(await bytesOf(page)));
  assert.match(await page.textContent("#playback"), /^playing B, now: /);

  await page.selectOption("#bank-add", "jump");
  await page.selectOption("#bank-add", "hit");
  await page.locator("#bank-list .sound").nth(2).dragTo(page.locator("#bank-list .sound").first());
  assert.deepEqual(await bankNames(page), ["hit.dsl", "laser.dsl", "jump.dsl"]);
  assert.equal(await page.isVisible("#drop-overlay"), false);
  await page.locator("#bank-list .sound").first().focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await nameOf(page), "laser.dsl", "the arrow keys select in the list");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  assert.equal(await nameOf(page), "jump.dsl");
  await page.keyboard.press("ArrowUp");
  assert.equal(await nameOf(page), "laser.dsl");
  await page.context().close();
});

test("locked fields survive New and Mutate, every other field is dsltool's, and the locks are kept", { skip }, async () => {
  const page = await openEditor();
  const fieldsOf = (bytes) => page.evaluate((input) => window.dslEditor.dsl.inspect(new Uint8Array(input)).fields, Array.from(bytes));
  const decay = page.locator("#envelopes .card").first().locator('.row[data-field="decay"]');
  await decay.locator("input.exact").fill("123");
  await page.waitForFunction(() => /decay=123 /.test(window.dslEditor.text));
  await decay.locator(".lock").click();
  await page.locator("#effects .card[data-effect=echo] .card-head .lock").click();
  const start = await fieldsOf(await bytesOf(page));
  assert.equal(start.echo.on, true, "the laser has an echo");
  // A lock on a field the next sound may lack (a second generator) is said and left.
  await page.locator("#generators .card").first().locator('.row[data-field="wave"] .lock').click();
  await page.check("#keep-seed");
  await page.fill("#seed", "4242");

  const keptAsLocked = (made, from) => {
    const expected = structuredClone(made);
    expected.envelopes[0].decay = from.envelopes[0].decay;
    expected.echo = { ...from.echo };
    expected.generators[0].wave = from.generators[0].wave;
    return expected;
  };
  await page.click('#categories button[data-category="pickup"]');
  const native = newNative("pickup", "4242").outputs["new.dsl"];
  const made = await fieldsOf(await bytesOf(page));
  assert.deepEqual(made, keptAsLocked(await fieldsOf(native), start));
  assert.equal(made.envelopes[0].decay, 123);
  assert.notDeepEqual(await fieldsOf(native), made, "the locks changed something");
  assert.match(await page.textContent("#notice"), /dsltool new pickup --seed 4242; 3 locked fields kept/);

  await page.fill("#seed", "7");
  await page.locator("#amount").fill("0.5");
  const before = await bytesOf(page);
  await page.click("#mutate");
  const mutated = await fieldsOf(await bytesOf(page));
  assert.deepEqual(mutated, keptAsLocked(await fieldsOf(mutateNative(before, "7", "0.5").outputs["out.dsl"]), await fieldsOf(before)));

  // A mutation added to the bank keeps the locks, and they come back after a reload.
  await page.selectOption("#bank-add", "mutation");
  assert.equal((await fieldsOf(await bytesOf(page))).envelopes[0].decay, 123);
  await flush(page);
  await page.reload();
  await page.waitForSelector("body[data-ready=true]");
  assert.deepEqual(await page.$$eval(".lock[aria-pressed=true]", (buttons) => buttons.map((button) => button.dataset.lock)),
    ["envelopes.0.decay", "generators.0.wave", "echo"]);

  // Unlocked, New gives dsltool's bytes again.
  while (await page.locator(".lock[aria-pressed=true]").count()) await page.locator(".lock[aria-pressed=true]").first().click();
  await page.check("#keep-seed");
  await page.fill("#seed", "4242");
  await page.click('#categories button[data-category="pickup"]');
  assert.deepEqual(await bytesOf(page), native);
  await page.context().close();
});

test("a .zip made elsewhere: its sounds in folders are added, what macOS adds is passed over, a broken one is said", { skip }, async () => {
  const folder = scratchFolder();
  const sound = newNative("pickup", "5").outputs["new.dsl"];
  fs.writeFileSync(path.join(folder, "a.dsl"), sound);
  const made = spawnSync("python3", ["-c", `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + "/sfx.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.write(sys.argv[1] + "/a.dsl", "sfx/a.dsl")
    archive.writestr("__MACOSX/sfx/._a.dsl", b"\\x00\\x05\\x16\\x07")
    archive.writestr("sfx/notes.md", "notes")
`, folder]);
  assert.equal(made.status, 0, made.stderr.toString());
  fs.writeFileSync(path.join(folder, "broken.zip"), "PK\x03\x04 not really");
  const page = await openEditor();
  await page.setInputFiles("#file-picker", path.join(folder, "sfx.zip"));
  await page.waitForFunction(() => window.dslEditor.bank.sounds.length === 1 && window.dslEditor.name === "a.dsl");
  assert.deepEqual(await bytesOf(page), sound);
  assert.equal(await noticeText(page), "1 sound added to the bank; not added: sfx/notes.md in sfx.zip");
  await page.setInputFiles("#file-picker", path.join(folder, "broken.zip"));
  await page.waitForFunction(() => /not a readable \.zip/.test(document.getElementById("notice").textContent));
  assert.deepEqual(await bankNames(page), ["a.dsl"]);
  fs.rmSync(folder, { recursive: true, force: true });
  await page.context().close();
});

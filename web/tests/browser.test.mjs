// The editor page in Chromium (the system's, driven by playwright-core), opened from disk
// as a user opens it, checked through its controls against the native programs. Saves
// screenshots of the page in BUILD/web/screenshots.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  buildNative, dumpNative, median, everyFeatureText, mutateNative, newNative, randomDescriptions, referenceCases, renderNative, webDir, withoutAddress,
} from "./support.mjs";
import {
  PAGE_URL, SCREENSHOTS, bytesOf, dropFile, finish, launch, nameOf, openEditor, saved, skip, textOf,
} from "./browser_support.mjs";

const cases = referenceCases();
const noCases = cases.length === 0 && "no reference cases (tests/reference)";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

const waveformPicture = (page) => page.evaluate(() => document.getElementById("waveform").toDataURL());
const renderMessages = (page) => page.$$eval("#render-messages li.warning-text", (items) => items.map((item) => item.textContent));

async function openFile(page, file) {
  await page.setInputFiles("#file-picker", file);
  await page.waitForFunction((name) => window.dslEditor.name === name, path.basename(file));
}

before(launch);
after(finish);

test("the page opens from disk with every part, at 1280x800 and on a phone", { skip }, async () => {
  for (const [viewport, file, fullPage] of [[{ width: 1280, height: 800 }, "editor-1280x800.png", false],
    [{ width: 1280, height: 800 }, "editor-1280-whole-page.png", true], [{ width: 390, height: 844 }, "editor-phone-390x844.png", true]]) {
    const page = await openEditor(PAGE_URL, viewport);
    assert.ok((await page.$$("#envelopes .card")).length >= 1);
    assert.ok((await page.$$("#generators .card")).length >= 1);
    assert.equal((await page.$$("#effects .card")).length, 3);
    assert.equal((await page.$$("#categories button")).length, 8);
    assert.match(await page.textContent("#render-time"), /render \d+\.\d ms/);
    assert.match(await textOf(page), /^# laser\.dsl: version 2/);
    // Play, New and Match are on the first screen.
    for (const control of ["#play", "#categories button", "#match"]) {
      const box = await page.locator(control).first().boundingBox();
      assert.ok(box && box.y + box.height <= viewport.height / 2, `${control} is ${box && box.y} px down at ${viewport.width}x${viewport.height}`);
    }
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(SCREENSHOTS, file), fullPage });
    await page.context().close();
  }
});

test("moving a control changes the text, the bytes and the waveform; undo and redo step back and forth", { skip }, async () => {
  const page = await openEditor();
  const before = { bytes: await bytesOf(page), text: await textOf(page), picture: await waveformPicture(page) };

  await page.locator("#envelopes .card").first().locator('.row[data-field="decay"] input[type=range]').fill("100");
  await page.waitForFunction(() => /envelope 0 .* decay=100 /.test(window.dslEditor.text));
  await page.waitForTimeout(100);
  const changed = { bytes: await bytesOf(page), text: await textOf(page), picture: await waveformPicture(page) };
  assert.notDeepEqual(changed.bytes, before.bytes);
  assert.equal(changed.text, dumpNative("laser.dsl", changed.bytes).stdout, "the text is dsltool dump's");
  assert.notEqual(changed.picture, before.picture, "the waveform is redrawn");
  assert.equal(await page.locator("#envelopes .card").first().locator('.row[data-field="decay"] input.exact').inputValue(), "100");

  await page.locator("#generators .card").first().locator('.row[data-field="frequency"] input.exact').fill("1234");
  await page.waitForFunction(() => /generator 0 .* frequency=1234Hz/.test(window.dslEditor.text));
  const retuned = await bytesOf(page);

  await page.click("#undo");
  assert.deepEqual(await bytesOf(page), changed.bytes, "undo takes back the frequency");
  await page.click("#undo");
  assert.deepEqual(await bytesOf(page), before.bytes, "and then the decay");
  assert.equal(await textOf(page), before.text);
  await page.click("#redo");
  assert.deepEqual(await bytesOf(page), changed.bytes);
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+Shift+Z");
  assert.deepEqual(await bytesOf(page), retuned, "Ctrl+Shift+Z redoes");
  await page.keyboard.press("Control+Z");
  assert.deepEqual(await bytesOf(page), changed.bytes, "Ctrl+Z undoes");
  await page.context().close();
});

test("envelopes and generators are added up to eight and removed, and the links follow", { skip }, async () => {
  const page = await openEditor();
  const text = async () => dumpNative("laser.dsl", await bytesOf(page)).stdout;
  assert.match(await text(), /generator 0 .* amp-env=0 freq-env=1\n/);
  await page.click("#add-generator");
  assert.match(await text(), /generator 1 {2}wave=sine amplitude=80 frequency=440Hz amp-env=0 freq-env=none\n/);
  await page.locator("#envelopes .card").first().locator("button.remove").click();
  const after = await text();
  assert.match(after, /generator 0 .* amp-env=none freq-env=0\n/, "the link to envelope 1 is now to envelope 0");
  assert.match(after, /generator 1 .* amp-env=none freq-env=none\n/);
  assert.doesNotMatch(after, /^envelope 1 /m);
  for (let count = 1; count < 8; ++count) await page.click("#add-envelope");
  assert.equal(await page.locator("#envelopes .card").count(), 8);
  assert.ok(await page.isDisabled("#add-envelope"), "no ninth envelope");
  assert.match(await text(), /^envelope 7 /m);
  await page.locator("#generators .card").nth(1).locator("button.remove").click();
  assert.doesNotMatch(await text(), /^generator 1 /m);
  assert.equal(await page.locator("#generators .card button.remove").count(), 0, "the last generator stays");
  await page.context().close();
});

test("play starts audio of 44100 samples at 44100 Hz, the space bar stops it, and a change plays at once", { skip }, async () => {
  const page = await openEditor();
  await page.click("#play");
  const playback = await page.evaluate(() => window.dslEditor.lastPlayback);
  assert.equal(playback.length, 44100);
  assert.equal(playback.sampleRate, 44100);
  assert.equal(playback.contextRate, 44100);
  const samples = await page.evaluate(() => Array.from(window.dslEditor.rendering.samples.subarray(0, 64)));
  assert.deepEqual(playback.first, samples.map((value) => Math.fround(value / 32768)));
  assert.equal(await page.textContent("#play"), "■ Stop");
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Space");
  assert.equal(await page.textContent("#play"), "▶ Play");

  await page.locator("#generators .card").first().locator('.row[data-field="amplitude"] input[type=range]').fill("40");
  const replayed = await page.evaluate(() => window.dslEditor.lastPlayback);
  const now = await page.evaluate(() => Array.from(window.dslEditor.rendering.samples.subarray(0, 64)));
  assert.deepEqual(replayed.first, now.map((value) => Math.fround(value / 32768)), "the changed sound plays");
  assert.equal(await page.textContent("#play"), "■ Stop");
  await page.context().close();
});

test("the saved .wav of every reference case is the reference file, and its .dsl the file's bytes", { skip: skip || noCases }, async () => {
  const page = await openEditor();
  for (const each of cases) {
    await openFile(page, each.file);
    const wav = await saved(page, "#save-wav");
    assert.equal(wav.name, `${each.name.split(".")[0]}.wav`);
    assert.ok(wav.bytes.equals(each.wav), `${each.name}.wav`);
    const dsl = await saved(page, "#save-dsl");
    assert.ok(dsl.bytes.equals(each.bytes), `${each.name}.dsl`);
    const text = await saved(page, "#save-txt");
    assert.equal(text.name, `${each.name}.txt`);
    assert.equal(text.bytes.toString(), dumpNative(`${each.name}.dsl`, each.bytes).stdout, `${each.name}.txt`);
    const native = renderNative([each.bytes]);
    assert.deepEqual((await renderMessages(page)).map((text) => withoutAddress(text.replace(/^Read it: /, ""))), native.messages);
  }
  await page.context().close();
});

test("inside Chromium the module renders every reference case and 300 random descriptions as dslrender does", { skip }, async () => {
  const corpus = [...cases.map((each) => each.bytes), ...randomDescriptions(300, 777)];
  const native = renderNative(corpus);
  const page = await openEditor();
  const digests = await page.evaluate(async (inputs) => {
    const hex = (buffer) => Array.from(new Uint8Array(buffer), (value) => value.toString(16).padStart(2, "0")).join("");
    const out = [];
    for (const input of inputs) out.push(hex(await crypto.subtle.digest("SHA-256", window.dslEditor.dsl.render(new Uint8Array(input)).wav)));
    return out;
  }, corpus.map((bytes) => Array.from(bytes)));
  digests.forEach((digest, n) => assert.equal(digest, sha256(native.wavs[n]), Buffer.from(corpus[n]).toString("hex")));
  await page.context().close();
});

test("the peak level and the number of full-scale samples are shown, with a warning when there are any", { skip }, async () => {
  const page = await openEditor();
  assert.equal(await page.isVisible("#clip-warning"), false, "the laser does not clip");
  const loud = "envelope 0  delay=0 attack=0 hold=255 decay=0 sustain=0 release=0  base-level=255 peak-level=255 sustain-level=255\n"
    + "generator 0  wave=sine amplitude=255 frequency=440Hz amp-env=0 freq-env=none\n"
    + "generator 1  wave=square amplitude=200 frequency=110Hz amp-env=none freq-env=none\n";
  await page.fill("#text", loud);
  await page.waitForFunction(() => !document.getElementById("clip-warning").hidden);
  const wav = renderNative([buildNative("loud.txt", loud).bytes]).wavs[0];
  let clipped = 0;
  let peak = 0;
  for (let i = 44; i < wav.length; i += 2) {
    const magnitude = Math.abs(wav.readInt16LE(i));
    peak = Math.max(peak, magnitude);
    if (magnitude >= 32767) ++clipped;
  }
  assert.ok(clipped > 0);
  assert.equal(await page.textContent("#clip-warning"), `${clipped} samples at full scale: clipped`);
  assert.match(await page.textContent("#level"), new RegExp(`^peak ${peak} `));

  await page.click("#zoom-in");
  assert.equal(await page.textContent("#zoom-label"), "250.0–750.0 ms", "the waveform zooms to a stretch");
  await page.dblclick("#waveform");
  assert.equal(await page.textContent("#zoom-label"), "whole second");
  await page.context().close();
});

test("a category button with a given seed gives dsltool new's bytes, and shows a fresh seed otherwise", { skip }, async () => {
  const page = await openEditor();
  await page.check("#keep-seed");
  await page.fill("#seed", "12345");
  for (const category of ["pickup", "laser", "explosion", "powerup", "hit", "jump", "blip", "drum"]) {
    await page.click(`#categories button[data-category="${category}"]`);
    assert.ok((await bytesOf(page)).equals(newNative(category, "12345").outputs["new.dsl"]), category);
    assert.equal(await nameOf(page), `${category}.dsl`);
  }
  await page.uncheck("#keep-seed");
  await page.click('#categories button[data-category="laser"]');
  const seed = await page.inputValue("#seed");
  assert.match(seed, /^\d+$/);
  assert.notEqual(seed, "12345");
  assert.ok((await bytesOf(page)).equals(newNative("laser", seed).outputs["new.dsl"]), `laser --seed ${seed}`);
  assert.match(await page.textContent("#notice"), new RegExp(`dsltool new laser --seed ${seed}`));
  await page.context().close();
});

test("an example from the menu gives the bytes dsltool build writes for its text", { skip }, async () => {
  const page = await openEditor();
  const source = fileURLToPath(new URL("../../examples/", import.meta.url));
  for (const name of ["kick", "chord"]) {
    await page.selectOption("#examples", name);
    await page.waitForFunction((file) => window.dslEditor.name === file, `${name}.dsl`);
    const text = fs.readFileSync(path.join(source, `${name}.txt`), "utf8");
    assert.ok((await bytesOf(page)).equals(buildNative(`${name}.txt`, text).bytes), name);
    assert.equal(await textOf(page), text, "the text as written");
  }
  await page.context().close();
});

test("mutate with an amount gives dsltool mutate's bytes", { skip }, async () => {
  const page = await openEditor();
  await page.check("#keep-seed");
  await page.fill("#seed", "7");
  await page.locator("#amount").fill("0.3");
  const before = await bytesOf(page);
  await page.click("#mutate");
  assert.ok((await bytesOf(page)).equals(mutateNative(before, "7", "0.3").outputs["out.dsl"]));
  await page.context().close();
});

test("a copied link carries the sound: opened, it gives the same bytes and name", { skip }, async () => {
  const page = await openEditor();
  await page.click('#categories button[data-category="drum"]');
  const bytes = await bytesOf(page);
  await page.click("#copy-link");
  const link = await page.inputValue("#link");
  assert.match(link, /#name=drum\.dsl&dsl=[A-Za-z0-9_-]+$/);
  const other = await openEditor(link);
  assert.deepEqual(await bytesOf(other), bytes);
  assert.equal(await nameOf(other), "drum.dsl");
  await other.context().close();
  await page.context().close();
});

test("a link's name is only a name: '-' and a name with line breaks keep the sound, the text's lines and Save .txt", { skip }, async () => {
  const bytes = Buffer.from(newNative("laser", "1").outputs["new.dsl"]);
  const plain = dumpNative("x.dsl", bytes).stdout;
  const evil = "evil\necho  gain=255 delay=200\nshaper  threshold=1 level=255\n# ";
  for (const name of ["-", evil]) {
    const page = await openEditor(`${PAGE_URL}#name=${encodeURIComponent(name)}&dsl=${bytes.toString("base64url")}`);
    assert.deepEqual(await bytesOf(page), bytes);
    // The bank keeps names on one line by itself; whatever name the editor holds, the
    // text names it as dsltool dump does.
    const held = await nameOf(page);
    const text = held === "-" ? plain.replace("# x.dsl: ", "# -: ") : dumpNative(held, bytes).stdout;
    assert.equal(held === "-", name === "-");
    assert.equal(await textOf(page), text);
    const { bytes: savedText } = await saved(page, "#save-txt");
    assert.equal(savedText.toString(), text);
    assert.deepEqual(buildNative("x.txt", savedText).bytes, bytes);
    await page.context().close();
  }
});

test("a dropped garbage file renders as dslrender renders it, with its messages, and the page goes on", { skip }, async () => {
  const page = await openEditor();
  // Sixteen generator records, some of them with waveform numbers the renderer refuses.
  const garbage = Buffer.from(Array.from({ length: 240 }, (_, i) => (i === 0 ? 2 : i === 1 ? 0x1f : (i * 97 + 13) % 256)));
  await dropFile(page, "garbage.bin", garbage);
  await page.waitForFunction(() => window.dslEditor.name === "garbage.bin");
  const native = renderNative([garbage]);
  assert.ok(native.messages.length > 0);
  assert.deepEqual((await renderMessages(page)).map((text) => withoutAddress(text.replace(/^Read it: /, ""))), native.messages);
  assert.match(await page.textContent("#notice"), /the renderer says/);
  assert.ok((await saved(page, "#save-wav")).bytes.equals(native.wavs[0]));

  await page.click('#categories button[data-category="blip"]');
  const current = await bytesOf(page);
  assert.notDeepEqual(current, garbage, "the page goes on");

  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array((1 << 20) + 1).fill(2)], "huge.dsl"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => /far larger/.test(document.getElementById("notice").textContent));
  assert.deepEqual(await bytesOf(page), current, "an oversized file leaves the sound");

  await page.evaluate(() => {
    const unreadable = { name: "gone.dsl", size: 10, arrayBuffer: () => Promise.reject(new DOMException("the file is gone", "NotReadableError")) };
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { files: [unreadable] } });
    document.body.dispatchEvent(event);
  });
  await page.waitForFunction(() => /could not be read/.test(document.getElementById("notice").textContent));
  assert.deepEqual(await bytesOf(page), current, "an unreadable file leaves the sound");

  await dropFile(page, "notes.txt", Buffer.from("hello, this is not a description\n"));
  await page.waitForFunction(() => /has \d+ errors?/.test(document.getElementById("notice").textContent));
  assert.deepEqual(await bytesOf(page), current, "a text with errors leaves the sound");
  assert.deepEqual(await page.$$eval("#text-messages li.error-text", (items) => items.map((item) => item.textContent)),
    buildNative("notes.txt", "hello, this is not a description\n").lines.filter((line) => line.includes(": error: ")));
  await page.context().close();
});

test("the text form: build's errors at their lines while the last good sound stays, and a good text builds", { skip }, async () => {
  const page = await openEditor();
  const before = await bytesOf(page);
  const good = await textOf(page);
  const broken = good.replace(/amplitude=\d+/, "amplitude=300").replace(/^envelope 1 /m, "envelop 1 ");
  await page.fill("#text", broken);
  await page.waitForSelector("#text-messages li.error-text");
  const native = buildNative("laser.txt", broken);
  assert.deepEqual(await page.$$eval("#text-messages li", (items) => items.map((item) => item.textContent)), native.lines);
  const lines = native.lines.filter((line) => line.includes(": error: ")).map((line) => Number(line.split(":")[1]));
  const marked = await page.$$eval("#gutter span.error", (spans) => spans.map((span) => Number(span.textContent)));
  assert.deepEqual(marked, [...new Set(lines)].sort((a, b) => a - b), "the gutter marks the lines");
  assert.match(await page.textContent("#text-status"), /errors?: the last good sound keeps playing/);
  assert.deepEqual(await bytesOf(page), before);

  const fixed = good.replace(/amplitude=\d+/, "amplitude=99");
  await page.fill("#text", fixed);
  await page.waitForFunction(() => document.getElementById("text-status").textContent === "builds");
  assert.ok((await bytesOf(page)).equals(buildNative("laser.txt", fixed).bytes));
  assert.equal(await page.locator("#generators .card").first().locator('.row[data-field="amplitude"] input.exact').inputValue(), "99");
  await page.context().close();
});

// The fastest of 51 renders is bounded: it is the render's own cost, while the median also
// counts what a loaded machine takes from the page between them.
test("a render of the full 122-byte description in Chromium takes less than 16 ms (fastest of 51)", { skip }, async (t) => {
  const reference = cases.find((each) => each.name === "full122");
  const page = await openEditor();
  if (reference) await openFile(page, reference.file);
  else {
    await page.fill("#text", everyFeatureText());
    await page.waitForFunction(() => window.dslEditor.bytes.length === 122);
  }
  const bytes = await bytesOf(page);
  assert.equal(bytes.length, 122);
  const times = await page.evaluate((input) => {
    const description = new Uint8Array(input);
    const { dsl } = window.dslEditor;
    for (let i = 0; i < 5; ++i) dsl.render(description);
    const measured = [];
    for (let i = 0; i < 51; ++i) {
      const started = performance.now();
      dsl.render(description);
      measured.push(performance.now() - started);
    }
    return measured;
  }, Array.from(bytes));
  const middle = median(times);
  t.diagnostic(`render of ${reference ? "full122" : "a 122-byte description"} in Chromium: median ${middle.toFixed(2)} ms`
    + ` (${Math.min(...times).toFixed(2)} to ${Math.max(...times).toFixed(2)})`);
  assert.ok(Math.min(...times) < 16, `fastest ${Math.min(...times)} ms, median ${middle} ms`);
  assert.match(await page.textContent("#render-time"), /render \d+\.\d ms · median \d+\.\d ms/);
  await page.context().close();
});

test("served by a local server the page works, and dslsynth.mjs loads as an ES module", { skip }, async () => {
  const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css" };
  const server = http.createServer((request, response) => {
    const file = path.join(webDir(), path.normalize(decodeURIComponent(new URL(request.url, "http://localhost").pathname)));
    if (!file.startsWith(webDir()) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const page = await openEditor(`http://127.0.0.1:${server.address().port}/index.html`);
    const bytes = await bytesOf(page);
    const digest = await page.evaluate(async (input) => {
      const { loadRenderer } = await import(new URL("dslsynth.mjs", location.href).href);
      const dsl = await loadRenderer();
      const wav = dsl.render(new Uint8Array(input)).wav;
      return Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", wav)), (value) => value.toString(16).padStart(2, "0")).join("");
    }, Array.from(bytes));
    assert.equal(digest, sha256(renderNative([bytes]).wavs[0]));
    assert.deepEqual(await page.evaluate(() => [...document.scripts].map((script) => script.getAttribute("src"))),
      ["dslsynth.js", "editor.js"], "the module and the page's one bundle");
    await page.context().close();
    // Opened as a user opens it, the page makes no test hooks.
    const plain = await openEditor(PAGE_URL, undefined, { hooks: false });
    assert.equal(await plain.evaluate(() => typeof window.dslEditor), "undefined");
    await plain.context().close();
  } finally {
    server.close();
  }
});

// The editor opened on the description dsltool builds from the text's lines.
async function openOnText(lines, name) {
  const built = buildNative(`${name}.txt`, `${lines.join("\n")}\n`);
  assert.equal(built.status, 0);
  return openEditor(`${PAGE_URL}#name=${name}.dsl&dsl=${Buffer.from(built.bytes).toString("base64url")}`);
}

// Every slider and choice of every card, moved once: the description then differs from
// the one before in that control's own field alone, so no control writes a neighbour's.
test("moving each control of the editor once changes its own field and no other", { skip }, async () => {
  const page = await openOnText([
    "envelope 0  delay=1 attack=2 hold=3 decay=4 sustain=5 release=6  base-level=7 peak-level=200 sustain-level=9",
    "envelope 1  delay=11 attack=12 hold=13 decay=14 sustain=15 release=16  base-level=17 peak-level=210 sustain-level=19",
    "generator 0  wave=square amplitude=90 frequency=300Hz amp-env=0 freq-env=1",
    "generator 1  wave=sine amplitude=60 frequency=700Hz amp-env=1 freq-env=none",
    "echo  gain=40 delay=20",
    "filter  frequency=3000Hz resonance=100",
    "shaper  threshold=120 level=150",
  ], "every");
  // Each field as "envelopes.0.decay" and its value.
  const leaves = () => page.evaluate(() => {
    const found = {};
    const walk = (value, at) => {
      if (value !== null && typeof value === "object") Object.entries(value).forEach(([key, inner]) => walk(inner, at ? `${at}.${key}` : key));
      else found[at] = value;
    };
    walk(window.dslEditor.dsl.inspect(window.dslEditor.bytes).fields, "");
    return found;
  });
  const rows = await page.$$eval("#envelopes > .card, #generators > .card, #effects > .card[data-effect]", (cards) => {
    const count = { envelopes: 0, generators: 0 };
    return cards.flatMap((card) => {
      const holder = card.parentElement.id;
      const prefix = holder === "effects" ? card.dataset.effect : `${holder}.${count[holder]++}`;
      return [...card.querySelectorAll(".row[data-field]")].map((row) => ({ prefix, field: row.dataset.field }));
    });
  });
  assert.ok(rows.length >= 2 * 9 + 2 * 5 + 6, `${rows.length} controls`);
  const cardOf = (prefix) => (prefix.includes(".")
    ? page.locator(`#${prefix.split(".")[0]} > .card`).nth(Number(prefix.split(".")[1]))
    : page.locator(`#effects > .card[data-effect="${prefix}"]`));
  for (const { prefix, field } of rows) {
    const path = `${prefix}.${field}`;
    const before = await leaves();
    const bytes = Buffer.from(await bytesOf(page)).toString("hex");
    const row = cardOf(prefix).locator(`.row[data-field="${field}"]`);
    if (await row.locator("select").count()) {
      const select = row.locator("select");
      const current = await select.inputValue();
      const other = (await select.locator("option").evaluateAll((options) => options.map((option) => option.value))).find((value) => value !== current);
      await select.selectOption(other);
    } else {
      const slider = row.locator("input[type=range]");
      const [position, top] = [Number(await slider.inputValue()), Number(await slider.getAttribute("max"))];
      await slider.fill(String(Math.round(position < top / 2 ? (top * 3) / 4 : top / 4)));
    }
    await page.waitForFunction((old) => Array.from(window.dslEditor.bytes, (b) => b.toString(16).padStart(2, "0")).join("") !== old, bytes);
    const after = await leaves();
    const changed = Object.keys({ ...before, ...after }).filter((key) => before[key] !== after[key]);
    assert.deepEqual(changed, [path], `moving ${path}`);
  }
  await page.context().close();
});

// A frequency envelope is read at half speed: its card gives its times as heard, twice
// the stored ones, and stored/heard when it drives an amplitude too.
test("the envelope cards give the times as they are heard", { skip }, async () => {
  const envelope = (e) => `envelope ${e}  delay=0 attack=0 hold=0 decay=30 sustain=0 release=0  base-level=0 peak-level=255 sustain-level=0`;
  const page = await openOnText([envelope(0), envelope(1), envelope(2),
    "generator 0  wave=sine amplitude=90 frequency=300Hz amp-env=0 freq-env=1",
    "generator 1  wave=sine amplitude=60 frequency=700Hz amp-env=2 freq-env=2"], "heard");
  const decay = (e) => page.locator("#envelopes > .card").nth(e).locator('.row[data-field="decay"] .value').textContent();
  assert.equal(await decay(0), "117.6 ms");
  assert.equal(await decay(1), "235.3 ms");
  assert.equal(await decay(2), "117.6/235.3 ms");
  // Shown whole in its column, on the row with a lock as at 1280 px and on a phone.
  const cut = () => page.locator("#envelopes > .card").nth(2).locator('.row[data-field="decay"] .value')
    .evaluate((value) => {
      const range = document.createRange();
      range.selectNodeContents(value);
      const text = range.getBoundingClientRect();
      const box = value.getBoundingClientRect();
      return text.left < box.left - 0.5 || text.right > box.right + 0.5;
    });
  assert.equal(await cut(), false, "117.6/235.3 ms is not cut at 1280 px");
  await page.setViewportSize({ width: 390, height: 844 });
  assert.equal(await cut(), false, "117.6/235.3 ms is not cut on a phone");
  assert.match(await page.locator("#envelopes > .card").nth(1).locator(".card-head").textContent(), /times as heard/);
  await page.context().close();
});

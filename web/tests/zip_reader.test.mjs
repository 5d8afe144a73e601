// The bank's zip reader (web/page/zip_reader.js) and its name rules (bank_names.js) in
// Node.js, against archives the test forges: truncated, lying about sizes and CRCs, with
// many entries, many large ones, two of one name, and an end record with nothing behind it.

import assert from "node:assert/strict";
import { test } from "node:test";
import zlib from "node:zlib";

import { zipSync } from "fflate";

import { bitwiseCrc32, deflatedZeros, endRecordOnly, forge } from "./zip_forge.mjs";

import { crc32, readZip, ZIP_LIMITS, ZipProblem } from "../page/zip_reader.js";
import { fitName, nameProblem, wantedInArchive } from "../page/bank_names.js";

const text = (value) => new TextEncoder().encode(value);
const MIB = 1 << 20;

const sound = text("a description's bytes ".repeat(20));
const names = (contents) => contents.files.map((file) => file.path);

test("an ordinary archive: its .dsl and .txt files in order, folders passed over, the rest skipped", () => {
  const zip = zipSync({
    "sfx/": new Uint8Array(0),
    "sfx/a.dsl": sound,
    "sfx/a.txt": text("envelope 0\n"),
    "b.dsl": [sound, { level: 0 }],
    "b.wav": new Uint8Array(100),
    "__MACOSX/sfx/._a.dsl": new Uint8Array(4),
  });
  const contents = readZip(zip, wantedInArchive);
  assert.deepEqual(names(contents), ["sfx/a.dsl", "sfx/a.txt", "b.dsl"]);
  assert.deepEqual(contents.files[2].bytes, sound);
  assert.deepEqual(contents.skipped, [{ path: "b.wav", reason: "" }, { path: "__MACOSX/sfx/._a.dsl", reason: "" }]);
});

test("two entries of one name are both read", () => {
  const other = text("another sound");
  const contents = readZip(forge([{ name: "a.dsl", data: sound }, { name: "a.dsl", data: other }]), wantedInArchive);
  assert.deepEqual(contents.files, [{ path: "a.dsl", bytes: sound }, { path: "a.dsl", bytes: other }]);
});

test("an entry over the per-entry limit is skipped with its size, the others read", () => {
  const big = new Uint8Array(ZIP_LIMITS.entryBytes + 1);
  const contents = readZip(forge([{ name: "big.dsl", data: big }, { name: "a.dsl", data: sound, stored: true }]), wantedInArchive);
  assert.deepEqual(names(contents), ["a.dsl"]);
  assert.deepEqual(contents.skipped, [{ path: "big.dsl", reason: `${big.length} bytes, far larger than any description` }]);
});

// Each refused whole, with its one line, and at once.
const refusals = [
  ["22 bytes whose end record claims 65535 entries", () => endRecordOnly(65535),
    /^not a readable \.zip: its end record lists 65535 entries in a directory of 0 bytes$/],
  ["no end record", () => text("PK\x03\x04 not really, and longer than twenty-two bytes"), /^not a readable \.zip: it has no end record$/],
  ["fewer than 22 bytes", () => text("PK"), /^not a readable \.zip: only 2 bytes$/],
  ["truncated in its directory", () => forge([{ name: "a.dsl", data: sound }, { name: "b.dsl", data: sound }], { cut: 30 }),
    /^not a readable \.zip: it has no end record$/],
  ["a directory that points past its end", () => {
    const zip = forge([{ name: "a.dsl", data: sound }]);
    new DataView(zip.buffer).setUint32(zip.length - 6, 1 << 30, true);
    return zip;
  }, /^not a readable \.zip: its directory \(\d+ bytes at 1073741824\) lies outside it$/],
  ["an entry's data cut short", () => {
    const zip = forge([{ name: "a.dsl", data: sound, stored: true }]);
    new DataView(zip.buffer).setUint32(zip.length - 22 - 46 - 5 + 20, 100000, true); // its packed size
    return zip;
  }, /^not a readable \.zip: it is cut short inside a\.dsl$/],
  ["a local header not where the directory says", () => forge([{ name: "a.dsl", data: sound }], { localShift: 7 }),
    /^not a readable \.zip: a\.dsl is not where its directory says$/],
  ["an entry that claims 200 bytes and unpacks to more", () => forge([{ name: "lie.dsl", data: new Uint8Array(100000), size: 200 }]),
    /^not a readable \.zip: lie\.dsl is damaged \(it unpacks to more than the 200 bytes its directory says\)$/],
  ["an entry that claims more than it unpacks to", () => forge([{ name: "short.dsl", data: sound, size: sound.length + 1 }]),
    new RegExp(`^not a readable \\.zip: short\\.dsl is damaged \\(it unpacks to ${sound.length} bytes, not the ${sound.length + 1} its directory says\\)$`)],
  ["a stored entry whose size is not its stored size", () => forge([{ name: "s.dsl", data: sound, stored: true, size: 3 }]),
    /^not a readable \.zip: s\.dsl is damaged \(its stored size is not its size\)$/],
  ["a wrong CRC-32", () => forge([{ name: "a.dsl", data: sound, crc: 12345 }]), /^not a readable \.zip: a\.dsl is damaged \(its CRC-32 does not match\)$/],
  ["broken deflate data", () => forge([{ name: "a.dsl", data: sound, packed: new Uint8Array([0xff, 0xff, 0xff, 0xff]) }]),
    /^not a readable \.zip: a\.dsl is damaged \(its deflate data is broken: .+\)$/],
  ["5000 entries", () => forge(Array.from({ length: 5000 }, (_, n) => ({ name: `s${n}.dsl`, data: sound }))),
    /^not opened: 5000 entries, more than the 2000 a bank opens$/],
  ["1500 entries of 1 MiB of zeros", () => {
    const packed = zlib.deflateRawSync(new Uint8Array(MIB));
    const crc = bitwiseCrc32(new Uint8Array(MIB));
    return forge(Array.from({ length: 1500 }, (_, n) => ({ name: `z${n}.dsl`, packed, size: MIB, crc })));
  }, /^not opened: its sounds unpack to 1500 MiB, more than the 16 MiB a bank opens$/],
  ["larger than 64 MiB", () => new Uint8Array(ZIP_LIMITS.archiveBytes + 1), /^not opened: 64 MiB, more than the 64 MiB a bank opens$/],
];

for (const [what, make, message] of refusals) {
  test(`refused whole: ${what}`, () => {
    const zip = make();
    const started = performance.now();
    assert.throws(() => readZip(zip, wantedInArchive), (error) => error instanceof ZipProblem && message.test(error.message) && error.message.length < 160);
    assert.ok(performance.now() - started < 2000, `${performance.now() - started} ms`);
  });
}

test("an entry that claims 200 bytes over a 1 GiB deflate stream is stopped at once", async () => {
  const packed = await deflatedZeros(1024 * MIB);
  const zip = forge([{ name: "bomb.dsl", packed, size: 200, crc: 0 }]);
  const started = performance.now();
  assert.throws(() => readZip(zip, wantedInArchive), /bomb\.dsl is damaged \(it unpacks to more than the 200 bytes/);
  assert.ok(performance.now() - started < 500, `${performance.now() - started} ms`);
});

test("the directory is read in time linear in its entries: 2000 entries within a second", () => {
  const zip = forge(Array.from({ length: ZIP_LIMITS.entries }, (_, n) => ({ name: `s${n}.dsl`, data: sound })));
  const started = performance.now();
  assert.equal(readZip(zip, wantedInArchive).files.length, ZIP_LIMITS.entries);
  assert.ok(performance.now() - started < 1000, `${performance.now() - started} ms`);
});

test("the CRC-32 is the zip format's", () => {
  assert.equal(crc32(text("123456789")), 0xcbf43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
  const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 7919) & 0xff);
  assert.equal(crc32(bytes), bitwiseCrc32(bytes));
});

test("bank names refuse slashes, controls, direction overrides and zero-width characters, and fitName replaces them", () => {
  const invisible = ["\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069", "\u200e", "\u200f", "\u061c",
    "\u200b", "\u200c", "\u200d", "\u2060", "\ufeff"];
  for (const c of invisible) {
    assert.match(nameProblem(`coin${c}gpj.dsl`) || "", /invisible characters/, `U+${c.codePointAt(0).toString(16)}`);
    assert.equal(fitName(`coin${c}.dsl`), "coin_.dsl");
  }
  for (const [name, problem] of [["a/b.dsl", /slashes/], ["a\\b", /slashes/], ["", /slashes/], ["a\tb", /control/], ["a\x7f", /control/],
    [".dsl", /before its first dot/], ["coin.dsl", null], ["münze.dsl", null], ["كرة.dsl", null]]) {
    if (problem) assert.match(nameProblem(name) || "", problem, name);
    else assert.equal(nameProblem(name), null, name);
  }
  assert.equal(fitName("dir/a\x01b.dsl"), "a_b.dsl");
  assert.equal(fitName(".."), "sound.dsl");
  assert.equal(fitName(".dsl"), "sound.dsl");
});

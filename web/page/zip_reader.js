// @ts-check
// Reads a .zip archive within fixed bounds, whatever its records claim: the central
// directory is read once from its end record (linear in its size), an archive with more
// entries than ZIP_LIMITS.entries or whose wanted entries would unpack to more than
// ZIP_LIMITS.totalBytes is refused before anything is inflated, and each entry is inflated
// in small pushes (fflate's streaming Inflate) with a running count that stops at the size
// its directory record claims, then checked against that size and its CRC-32. Work and
// memory are so bounded by the archive's size and the limits, never by a claim.
//
// Written to run in a Web Worker (zip_worker.js): the page hands it the bytes and gets the
// files back.

import { Inflate } from "fflate";

/**
 * The bounds of one archive. A bank's description is a few hundred bytes and its text a
 * few kilobytes, so the bounds are far above a bank's needs and far below a page's memory.
 * @typedef {{ archiveBytes: number, entries: number, entryBytes: number, totalBytes: number }} ZipLimits
 */
/** @type {Readonly<ZipLimits>} */
export const ZIP_LIMITS = Object.freeze({
  archiveBytes: 64 << 20, // the .zip itself (a bank saved with its WAV files is a few MB)
  entries: 2000,          // entries of any kind, folders and skipped files included
  entryBytes: 1 << 20,    // one wanted entry unpacked: what dsltool reads of a file at most
  totalBytes: 16 << 20,   // all wanted entries unpacked together
});

/** @typedef {{ path: string, bytes: Uint8Array }} ZipFile */
/** @typedef {{ path: string, reason: string }} ZipSkipped */
/** @typedef {{ files: ZipFile[], skipped: ZipSkipped[] }} ZipContents */

// A refusal of the whole archive; its message is one short line that says what and why.
export class ZipProblem extends Error {}

const END_SIGNATURE = 0x06054b50;
const ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const ENTRY_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const END_SIZE = 22;
const ENTRY_SIZE = 46;
const LOCAL_SIZE = 30;
const LONGEST_COMMENT = 0xffff;
const FLAG_ENCRYPTED = 0x0001;
const METHOD_STORED = 0;
const METHOD_DEFLATED = 8;
// Deflate expands at most about 1032 to 1, so a push of this many bytes gives at most
// about 4 MB before the running count can stop it.
const PUSH_BYTES = 4096;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/**
 * The CRC-32 of bytes (the zip format's, polynomial 0xEDB88320).
 * @param {Uint8Array} bytes
 */
export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const mib = (/** @type {number} */ bytes) => `${Math.round(bytes / (1 << 20) * 10) / 10} MiB`;
const unreadable = (/** @type {string} */ why) => new ZipProblem(`not a readable .zip: ${why}`);
const utf8 = new TextDecoder("utf-8");

/**
 * Where the end record starts: the last one whose comment fits in the archive.
 * @param {DataView} view
 */
function findEnd(view) {
  const last = view.byteLength - END_SIZE;
  for (let at = last; at >= Math.max(0, last - LONGEST_COMMENT); --at) {
    if (view.getUint32(at, true) === END_SIGNATURE && at + END_SIZE + view.getUint16(at + 20, true) <= view.byteLength) return at;
  }
  throw unreadable("it has no end record");
}

/**
 * The entries of the central directory, each { path, method, flags, crc, packed, size, local }.
 * @param {DataView} view
 * @param {ZipLimits} limits
 */
function directory(view, limits) {
  const end = findEnd(view);
  const count = view.getUint16(end + 10, true);
  const size = view.getUint32(end + 12, true);
  const offset = view.getUint32(end + 16, true);
  if ((count === 0xffff || size === 0xffffffff || offset === 0xffffffff)
    && end >= 20 && view.getUint32(end - 20, true) === ZIP64_LOCATOR_SIGNATURE) {
    throw new ZipProblem("not opened: a zip64 archive, far larger than a bank");
  }
  if (offset + size > end) throw unreadable(`its directory (${size} bytes at ${offset}) lies outside it`);
  if (count * ENTRY_SIZE > size) throw unreadable(`its end record lists ${count} entries in a directory of ${size} bytes`);
  if (count > limits.entries) throw new ZipProblem(`not opened: ${count} entries, more than the ${limits.entries} a bank opens`);
  const entries = [];
  let at = offset;
  for (let n = 0; n < count; ++n) {
    if (at + ENTRY_SIZE > offset + size || view.getUint32(at, true) !== ENTRY_SIGNATURE) throw unreadable(`its directory ends after ${n} of ${count} entries`);
    const nameLength = view.getUint16(at + 28, true);
    const next = at + ENTRY_SIZE + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (next > offset + size) throw unreadable(`its directory ends inside entry ${n + 1} of ${count}`);
    entries.push({
      path: utf8.decode(new Uint8Array(view.buffer, view.byteOffset + at + ENTRY_SIZE, nameLength)),
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      packed: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      local: view.getUint32(at + 42, true),
    });
    at = next;
  }
  return entries;
}

/**
 * The entry's bytes, inflated with a running count that stops past its claimed size.
 * @param {Uint8Array} data the entry's stored bytes
 * @param {{ path: string, size: number, crc: number, method: number }} entry
 */
function unpackEntry(data, entry) {
  const damaged = (/** @type {string} */ why) => unreadable(`${entry.path} is damaged (${why})`);
  /** @type {Uint8Array} */
  let bytes;
  if (entry.method === METHOD_STORED) {
    if (data.length !== entry.size) throw damaged("its stored size is not its size");
    bytes = data.slice();
  } else {
    bytes = new Uint8Array(entry.size);
    let filled = 0;
    const inflater = new Inflate((chunk) => {
      if (filled + chunk.length > entry.size) throw damaged(`it unpacks to more than the ${entry.size} bytes its directory says`);
      bytes.set(chunk, filled);
      filled += chunk.length;
    });
    try {
      for (let at = 0; at < data.length || at === 0; at += PUSH_BYTES) {
        inflater.push(data.subarray(at, at + PUSH_BYTES), at + PUSH_BYTES >= data.length);
      }
    } catch (error) {
      if (error instanceof ZipProblem) throw error;
      throw damaged(`its deflate data is broken: ${error instanceof Error ? error.message : String(error)}`);
    }
    if (filled !== entry.size) throw damaged(`it unpacks to ${filled} bytes, not the ${entry.size} its directory says`);
  }
  if (crc32(bytes) !== entry.crc) throw damaged("its CRC-32 does not match");
  return bytes;
}

/**
 * The archive's entries that wanted(path) takes and limits allow, unpacked and checked, in
 * the archive's order (two of one path are both there); the others in skipped, with why.
 * Folders are passed over. Throws a ZipProblem for an archive that is refused whole.
 * @param {Uint8Array} archive
 * @param {(path: string) => boolean} wanted
 * @param {ZipLimits} [limits]
 * @returns {ZipContents}
 */
export function readZip(archive, wanted, limits = ZIP_LIMITS) {
  if (archive.length > limits.archiveBytes) throw new ZipProblem(`not opened: ${mib(archive.length)}, more than the ${mib(limits.archiveBytes)} a bank opens`);
  if (archive.length < END_SIZE) throw unreadable(`only ${archive.length} bytes`);
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
  const entries = directory(view, limits);
  /** @type {ZipSkipped[]} */
  const skipped = [];
  const taken = [];
  let total = 0;
  for (const entry of entries) {
    if (entry.path.endsWith("/")) continue;
    if (!wanted(entry.path)) skipped.push({ path: entry.path, reason: "" });
    else if (entry.flags & FLAG_ENCRYPTED) skipped.push({ path: entry.path, reason: "encrypted" });
    else if (entry.method !== METHOD_STORED && entry.method !== METHOD_DEFLATED) skipped.push({ path: entry.path, reason: `compression method ${entry.method}, which this page does not read` });
    else if (entry.size > limits.entryBytes) skipped.push({ path: entry.path, reason: `${entry.size} bytes, far larger than any description` });
    else {
      taken.push(entry);
      total += entry.size;
    }
  }
  if (total > limits.totalBytes) throw new ZipProblem(`not opened: its sounds unpack to ${mib(total)}, more than the ${mib(limits.totalBytes)} a bank opens`);
  /** @type {ZipFile[]} */
  const files = [];
  for (const entry of taken) {
    const at = entry.local;
    if (at + LOCAL_SIZE > archive.length || view.getUint32(at, true) !== LOCAL_SIGNATURE) throw unreadable(`${entry.path} is not where its directory says`);
    const start = at + LOCAL_SIZE + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
    if (start + entry.packed > archive.length) throw unreadable(`it is cut short inside ${entry.path}`);
    files.push({ path: entry.path, bytes: unpackEntry(archive.subarray(start, start + entry.packed), entry) });
  }
  return { files, skipped };
}

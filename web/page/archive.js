// @ts-check
// The bank as one .zip file, and back: written and read by fflate (an npm package, from
// web/package-lock.json, bundled into the page). The archive holds the files at its top,
// so that unpacked into a folder they are what dslrender renders there.

import { unzipSync, zipSync } from "fflate";

// Larger archives are refused before they are read.
export const MAX_ARCHIVE_SIZE = 64 << 20;
// files: [{ name, bytes }] in the order to write them; names are plain file names.
/** @param {{ name: string, bytes: Uint8Array }[]} files */
export function pack(files) {
  /** @type {import("fflate").Zippable} */
  const entries = {};
  for (const { name, bytes } of files) entries[name] = [bytes, { level: /\.wav$/i.test(name) ? 1 : 6 }];
  return zipSync(entries);
}

// The files of an archive whose names satisfy wanted(name) and whose size is at most
// maxFileSize, in the archive's order, as [{ path, bytes }]; the others are listed by
// path in skipped. Throws with the reason on an archive that cannot be read.
/** @param {Uint8Array} bytes @param {(name: string) => boolean} wanted @param {number} maxFileSize */
export function unpack(bytes, wanted, maxFileSize) {
  if (bytes.length > MAX_ARCHIVE_SIZE) throw new Error(`larger than ${MAX_ARCHIVE_SIZE >> 20} MiB`);
  /** @type {string[]} */
  const skipped = [];
  // The sizes are checked before anything is inflated, so that a small archive that
  // unpacks to gigabytes does no harm.
  const unpacked = unzipSync(bytes, {
    filter: (file) => {
      const take = !file.name.endsWith("/") && wanted(file.name) && file.originalSize <= maxFileSize;
      if (!take && !file.name.endsWith("/")) skipped.push(file.name);
      return take;
    },
  });
  return { files: Object.entries(unpacked).map(([path, contents]) => ({ path, bytes: contents })), skipped };
}

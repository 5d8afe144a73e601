// @ts-check
// The bank as one .zip file, and back: written by fflate (an npm package, from
// web/package-lock.json, bundled into the page) and read by zip_reader.js in a Web Worker
// (dslzip.js, loaded on the first archive opened). The archive holds the files at its
// top, so that unpacked into a folder they are what dslrender renders there.

import { zipSync } from "fflate";
import { workerSourceLoader } from "./worker_source.js";

const WORKER_SCRIPT = "dslzip.js";

/**
 * The archive of files, in the order given; names are plain file names.
 * @param {{ name: string, bytes: Uint8Array }[]} files
 */
export function pack(files) {
  /** @type {import("fflate").Zippable} */
  const entries = {};
  for (const { name, bytes } of files) entries[name] = [bytes, { level: /\.wav$/i.test(name) ? 1 : 6 }];
  return zipSync(entries);
}

// The reader's worker, from dslzip.js.
const loadWorkerSource = workerSourceLoader(WORKER_SCRIPT, () => globalThis.dslZipWorker, `not read: ${WORKER_SCRIPT}, its reader, could not be loaded`);

/**
 * The bank's files of an archive (its .dsl and .txt files, see bank_names.js) in the
 * archive's order, read in a Web Worker within zip_reader.js's limits. Rejects with one
 * short line on an archive that is refused whole.
 * @param {Blob} file
 * @returns {Promise<import("./zip_reader.js").ZipContents>}
 */
export async function unpack(file) {
  const source = await loadWorkerSource();
  const bytes = await file.arrayBuffer().catch((error) => {
    throw new Error(`could not be read: ${error instanceof Error ? error.message || error.name : String(error)}`);
  });
  return new Promise((resolve, reject) => {
    const worker = new Worker(source);
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data.problem) reject(new Error(data.problem));
      else resolve(data.contents);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(`not read: ${event.message || "its reader failed"}`));
    };
    worker.postMessage({ bytes }, [bytes]);
  });
}

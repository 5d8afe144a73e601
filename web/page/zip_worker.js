// @ts-check
// The Web Worker that opens a bank's .zip off the page's thread. It takes one message,
// { bytes: ArrayBuffer }, and answers once: { contents } (zip_reader.js's, the files'
// buffers transferred) or { problem }, one short line.

import { readZip, ZipProblem } from "./zip_reader.js";
import { wantedInArchive } from "./bank_names.js";

globalThis.onmessage = (/** @type {MessageEvent<{ bytes: ArrayBuffer }>} */ event) => {
  try {
    const contents = readZip(new Uint8Array(event.data.bytes), wantedInArchive);
    globalThis.postMessage({ contents }, { transfer: contents.files.map((file) => file.bytes.buffer) });
  } catch (error) {
    const problem = error instanceof ZipProblem ? error.message
      : `not a readable .zip: ${error instanceof Error ? error.message : String(error)}`;
    globalThis.postMessage({ problem });
  }
};

// The bank as one .zip file, and back: written by fflate (an npm package, built beside the
// page as fflate.js from web/package-lock.json) and read by zip_reader.js in a Web Worker
// (dslzip.js). The archive holds the files at its top, so that unpacked into a folder they
// are what dslrender renders there.
"use strict";

const dslArchive = (() => {
  const available = () => typeof fflate !== "undefined" && typeof globalThis.dslZipWorker === "function";

  // files: [{ name, bytes }] in the order to write them; names are plain file names.
  function pack(files) {
    const entries = {};
    for (const { name, bytes } of files) entries[name] = [bytes, { level: /\.wav$/i.test(name) ? 1 : 6 }];
    return fflate.zipSync(entries);
  }

  let workerSource = null;
  // The worker that reads archives (dslzip.js), from a Blob, as a page opened from disk
  // may start no worker from a file.
  const workerUrl = () => workerSource
    || (workerSource = URL.createObjectURL(new Blob([`(${globalThis.dslZipWorker})();`], { type: "text/javascript" })));

  // The bank's files of an archive (its .dsl and .txt files, see bank_names.js) in the
  // archive's order, as { files: [{ path, bytes }], skipped: [{ path, reason }] }, read in
  // a Web Worker within zip_reader.js's limits. Rejects with one short line on an archive
  // that is refused whole.
  function unpack(file) {
    return new Promise((resolve, reject) => {
      const worker = new Worker(workerUrl());
      const done = (settle, value) => {
        worker.terminate();
        settle(value);
      };
      worker.onmessage = ({ data }) => (data.problem ? done(reject, new Error(data.problem)) : done(resolve, data.contents));
      worker.onerror = (event) => {
        event.preventDefault();
        done(reject, new Error(`not read: ${event.message || "its reader failed"}`));
      };
      file.arrayBuffer().then((bytes) => worker.postMessage({ bytes }, [bytes]),
        (error) => done(reject, new Error(`could not be read: ${error.message || error.name}`)));
    });
  }

  return { available, pack, unpack };
})();

// @ts-check
// Files: saving the current sound (.dsl, .txt, .wav) and opening files into the bank, by
// the Open button, the folder picker, or dropped on the page (folders too); the examples
// menu. A .txt is built (dsltool build), a .dsl taken as its bytes.

import { byId, element, inputById, reason } from "./dom.js";
import { MAX_FILE_SIZE } from "./constants.js";
import examples from "./examples.js";
import { baseName, dslFileName, textFileName, wavFileName } from "./names.js";

/**
 * @typedef {object} FilesHost
 * @property {import("./module.js").Renderer} dsl
 * @property {() => Uint8Array} bytes
 * @property {() => string} name
 * @property {() => import("./module.js").Rendering} rendering
 * @property {{ show: (text: string, messages?: import("./module.js").TextMessage[]) => void, readonly text: string, readonly hasErrors: boolean }} text
 * @property {() => import("./bank.js").Bank} bank
 * @property {(text: string, kind?: string) => void} notice
 */

/** @param {FilesHost} host */
export function createFiles(host) {
  const { dsl } = host;

  /** Offers bytes as a file of that name and MIME type. @param {Uint8Array} bytes @param {string} name @param {string} type */
  function download(bytes, name, type) {
    // (The module's bytes are copies in an ArrayBuffer of their own.)
    const url = URL.createObjectURL(new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (bytes)], { type }));
    const link = element("a", { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  byId("save-dsl").addEventListener("click", () => download(host.bytes(), dslFileName(host.name()), "application/octet-stream"));
  byId("save-txt").addEventListener("click", () => {
    const text = host.text.hasErrors ? dsl.toText(host.bytes(), host.name()) : host.text.text;
    download(new TextEncoder().encode(text), textFileName(host.name()), "text/plain");
  });
  byId("save-wav").addEventListener("click", () => download(host.rendering().wav, wavFileName(host.name()), "audio/wav"));

  // A text form (a string or a file's bytes) as a file of that name gives it; with
  // errors, the text and its errors are shown and the current sound stays.
  /** @param {string | Uint8Array} text @param {string} name */
  function openText(text, name) {
    const { bytes, errors, messages } = dsl.fromText(text, name);
    const written = typeof text === "string" ? text : new TextDecoder().decode(text);
    if (!bytes) {
      host.text.show(written, messages);
      host.notice(`${name} has ${errors.length} ${errors.length === 1 ? "error" : "errors"} (see the text): the last good sound keeps playing.`, "error");
      return;
    }
    host.bank().addOpened({ bytes, name: `${baseName(name)}.dsl` });
    // The text as it was written, its comments too, in place of the dump.
    host.text.show(written, messages);
    host.notice(`opened ${name}`, "info");
  }

  const examplesMenu = byId("examples", HTMLSelectElement);
  examplesMenu.append(...examples.map(([name]) => element("option", { value: name, textContent: name })));
  examplesMenu.addEventListener("change", () => {
    const chosen = examples.find(([name]) => name === examplesMenu.value);
    examplesMenu.value = "";
    if (chosen) openText(chosen[1], `${chosen[0]}.txt`);
  });

  /** @param {File} file */
  async function openFile(file) {
    if (file.size > MAX_FILE_SIZE) {
      host.notice(`${file.name} is ${file.size} bytes, far larger than any description (at most ${MAX_FILE_SIZE} are read): the current sound stays.`, "error");
      return;
    }
    let contents;
    try {
      contents = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      host.notice(`${file.name} could not be read (${reason(error)}): the current sound stays.`, "error");
      return;
    }
    if (/\.txt$/i.test(file.name)) {
      openText(contents, file.name);
      return;
    }
    host.bank().addOpened({ bytes: contents, name: file.name });
    const { messages } = host.rendering();
    host.notice(messages.length ? `${file.name}: the renderer says: ${messages.join(" ")}` : `opened ${file.name}`, messages.length ? "warning" : "info");
  }

  // Files handed over by the pickers or a drop join the bank; what goes wrong unforeseen
  // is told, not lost in a rejected promise.
  /** @param {File[]} files */
  async function openAll(files) {
    try {
      await host.bank().open(files);
    } catch (error) {
      host.notice(`The files could not be opened (${reason(error)}).`, "error");
    }
  }

  const picker = inputById("file-picker");
  byId("open").addEventListener("click", () => picker.click());
  picker.addEventListener("change", () => {
    if (picker.files && picker.files.length) openAll([...picker.files]);
    picker.value = "";
  });
  const folderPicker = inputById("folder-picker");
  byId("open-folder").addEventListener("click", () => folderPicker.click());
  folderPicker.addEventListener("change", () => {
    if (folderPicker.files && folderPicker.files.length) openAll([...folderPicker.files]);
    folderPicker.value = "";
  });

  const overlay = byId("drop-overlay");
  // (A sound dragged within the bank's list is no file: the list handles it.)
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    overlay.hidden = !(event.dataTransfer && [...event.dataTransfer.types].includes("Files"));
  });
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) overlay.hidden = true;
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    overlay.hidden = true;
    const transfer = event.dataTransfer;
    if (transfer) void droppedFiles(transfer).then((files) => (files.length ? openAll(files) : undefined));
  });

  // The files dropped, those inside dropped folders too (each with its path in folderPath).
  /** @param {DataTransfer} transfer @returns {Promise<File[]>} */
  async function droppedFiles(transfer) {
    const entries = [...(transfer.items || [])].map((item) => item.webkitGetAsEntry()).filter((entry) => entry !== null);
    if (!entries.some((entry) => entry.isDirectory)) return [...transfer.files];
    /** @type {File[]} */
    const files = [];
    /** @param {FileSystemEntry} entry @returns {Promise<void>} */
    const visit = async (entry) => {
      if (entry instanceof FileSystemFileEntry) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        files.push(Object.assign(file, { folderPath: entry.fullPath.replace(/^\//, "") }));
      } else if (entry instanceof FileSystemDirectoryEntry) {
        const reader = entry.createReader();
        for (;;) {
          /** @type {FileSystemEntry[]} */
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (!batch.length) break;
          for (const each of batch) await visit(each);
        }
      }
    };
    try {
      for (const entry of entries) await visit(entry);
    } catch (error) {
      host.notice(`The dropped folder could not be read whole (${reason(error)}).`, "error");
    }
    return files;
  }

  return { download, openFile };
}

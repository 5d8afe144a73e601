// ESLint for the page's modules and the web tests: the recommended rules, with the
// browser's globals for the page and Node.js's for the tests.
import js from "@eslint/js";

const browser = Object.fromEntries(["window", "document", "navigator", "location", "history", "performance", "console",
  "requestAnimationFrame", "setTimeout", "clearTimeout", "URL", "URLSearchParams", "Blob", "File", "FileReader", "TextEncoder",
  "TextDecoder", "DataTransfer", "DragEvent", "Event", "DOMException", "ResizeObserver", "AudioContext", "OfflineAudioContext",
  "Worker", "MessageChannel", "indexedDB", "atob", "btoa", "crypto", "globalThis", "HTMLElement", "HTMLInputElement",
  "HTMLCanvasElement", "HTMLButtonElement", "HTMLSelectElement", "HTMLTextAreaElement", "FileSystemFileEntry",
  "FileSystemDirectoryEntry", "IDBObjectStore", "dslsynth"].map((name) => [name, "readonly"]));
const node = Object.fromEntries(["process", "console", "Buffer", "setTimeout", "clearTimeout", "setInterval", "clearInterval",
  "URL", "TextEncoder", "TextDecoder", "crypto", "globalThis", "performance", "structuredClone"].map((name) => [name, "readonly"]));

export default [
  js.configs.recommended,
  {
    files: ["page/**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: browser },
  },
  {
    files: ["tests/**/*.mjs"],
    // What a test runs inside the page (page.evaluate) sees the browser's names too.
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...browser, ...node } },
  },
];

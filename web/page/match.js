// @ts-check
// The editor's Match: a sound file picked or dropped is decoded by the browser, resampled
// to 44100 Hz, and searched for the description that sounds nearest it, by the search of
// `dsltool match` compiled to WebAssembly (dslmatch.js) and run in Web Workers. The
// dialog shows the progress, the target's spectrogram beside the best match's, and Stop;
// the result becomes the current sound (one undo step).
//
// One worker runs the search and hands each generation out to the workers that render
// it, each with the matcher and the target of its own, reached through a MessageChannel
// each; the workers the dialog names are those. It is the deterministic search of
// `dsltool match`, so a seed and a number of renders give `dsltool match --seed N
// --evaluations R`'s bytes on any number of workers.

import { FULL_SCALE } from "./constants.js";
import { byId, reason, within } from "./dom.js";
import { formatFixed } from "./format.js";
import { audibleLength, createPlots } from "./plots.js";

const MOST_SECONDS_READ = 60;   // as dsltool match reads a file
const FRAMES_PAST = 1000;       // frames sent past the second, enough to tell a longer sound
const REDRAW_MS = 250;          // the match's spectrogram is redrawn at most this often
const WORKER_SCRIPT = "dslmatch.js";
const MOST_WORKERS = 16;
// Rendering workers: one core is left to the page and the search's own worker (it waits
// on the others but for a few milliseconds a generation); at most eight, as each holds a
// matcher of its own (32 MB and more) and a generation of some 80 candidates leaves each
// of eight only ten.
const DEFAULT_WORKERS = Math.min(8, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));

/** @type {Promise<string> | null} */
let workerSource = null;
// dslmatch.js (about 1 MB) is loaded on the first match only.
function loadWorkerSource() {
  if (workerSource) return workerSource;
  workerSource = new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = WORKER_SCRIPT;
    script.onload = () => resolve(URL.createObjectURL(new Blob([`(${globalThis.dslMatchWorker})();`], { type: "text/javascript" })));
    script.onerror = () => {
      workerSource = null;
      reject(new Error(`${WORKER_SCRIPT} could not be loaded`));
    };
    document.head.append(script);
  });
  return workerSource;
}

// The browser decodes a file whole, so a WAV file is cut to its first seconds before it
// is decoded (what the matched second and the resampler need), and another kind of file
// is refused past MOST_DECODED_BYTES: memory stays at tens of MB for a file of any size.
const SECONDS_DECODED = 3;
const MOST_DECODED_BYTES = 8 << 20;
const MOST_WAV_BYTES_KEPT = 32 << 20; // 3 s at 384 kHz in 8 channels of 32 bits is 37 MB
const WAV_HEAD_READ = 1 << 16; // where a WAV file's "data" chunk starts, at the latest

// A file the page does not read, with the reason.
class Refusal extends Error {}

/**
 * The file's first seconds as a WAV file of their own, and its whole length in seconds,
 * when it is a WAV file whose header says where its samples are; else null.
 * @param {Blob} file
 * @returns {Promise<{ bytes: ArrayBuffer, seconds: number } | null>}
 */
async function wavStart(file) {
  const head = new DataView(await file.slice(0, WAV_HEAD_READ).arrayBuffer());
  const tag = (/** @type {number} */ at) => String.fromCharCode(...Array.from({ length: 4 }, (_, i) => head.getUint8(at + i)));
  if (head.byteLength < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let frameBytes = 0;
  let rate = 0;
  for (let at = 12; at + 8 <= head.byteLength;) {
    const size = head.getUint32(at + 4, true);
    if (tag(at) === "fmt " && at + 24 <= head.byteLength) {
      rate = head.getUint32(at + 12, true);
      frameBytes = head.getUint16(at + 20, true);
    } else if (tag(at) === "data") {
      if (!rate || !frameBytes) return null;
      const start = at + 8;
      // A header may claim more than the file holds (a stream's 0xFFFFFFFF): the file's end is the end.
      const stored = Math.min(size, file.size - start);
      const kept = Math.min(stored - (stored % frameBytes), Math.ceil(SECONDS_DECODED * rate) * frameBytes,
        MOST_WAV_BYTES_KEPT - (MOST_WAV_BYTES_KEPT % frameBytes));
      const header = new Uint8Array(head.buffer.slice(0, start));
      const view = new DataView(header.buffer);
      view.setUint32(4, start - 8 + kept, true);
      view.setUint32(at + 4, kept, true);
      const samples = await file.slice(start, start + kept).arrayBuffer();
      return { bytes: await new Blob([header, samples]).arrayBuffer(), seconds: Math.floor(stored / frameBytes) / rate };
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

/**
 * The file's channels at sampleRate as the browser decodes and resamples them, the first
 * second and FRAMES_PAST frames of each, and its length in seconds. Throws a Refusal for
 * a file the page does not decode.
 * @param {Blob} file
 * @param {number} sampleRate
 */
async function decode(file, sampleRate) {
  const wav = await wavStart(file);
  if (!wav && file.size > MOST_DECODED_BYTES) {
    throw new Refusal(`it is larger than the ${MOST_DECODED_BYTES >> 20} MiB read of a file that is not WAV: cut it to the sound to match, or save it as WAV`);
  }
  const context = new OfflineAudioContext(1, 1, sampleRate);
  const buffer = await context.decodeAudioData(wav ? wav.bytes : await file.arrayBuffer());
  const frames = Math.min(buffer.length, sampleRate + FRAMES_PAST, MOST_SECONDS_READ * sampleRate);
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice(0, frames));
  return { channels, seconds: wav ? wav.seconds : buffer.duration };
}

// dsl: the renderer (dslsynth.js); element: the editor's element maker; adopt(bytes,
// name): makes a result the current sound.
/**
 * A search's last progress, or its end (with ending: "renders spent", "time is up" or "stopped").
 * @typedef {{ bytes: Uint8Array, distance: number, renders: number, seconds: number, ending?: string }} Progress
 */

/** @param {{ dsl: import("./module.js").Renderer, element: typeof import("./dom.js").element, adopt: (bytes: Uint8Array, name: string) => void }} host */
export function createMatch({ dsl, element, adopt }) {
  const seedBox = element("input", { type: "text", inputmode: "numeric", spellcheck: false, value: "1", size: 21, "aria-label": "match seed" });
  const rendersBox = element("input", { type: "number", min: 1, step: 1, value: "", placeholder: "by time", class: "match-renders", "aria-label": "renders to spend" });
  const secondsBox = element("input", { type: "number", min: 1, step: 1, value: "30", "aria-label": "seconds to spend" });
  const workersBox = element("input", { type: "number", min: 1, max: MOST_WORKERS, step: 1, value: String(DEFAULT_WORKERS), class: "match-workers", "aria-label": "workers to search on" });
  const picker = element("input", { type: "file", accept: "audio/*,.wav,.flac,.ogg,.aif,.aiff,.mp3", hidden: true });
  const choose = element("button", { textContent: "Choose sound…", title: "Pick a sound file (or drop one here)" });
  const start = element("button", { class: "primary", textContent: "Match", disabled: true });
  const stopButton = element("button", { textContent: "■ Stop", disabled: true });
  const close = element("button", { textContent: "Close" });
  const progress = element("progress", { max: 1, value: 0 });
  const status = element("p", { class: "match-status", role: "status" });
  const targetCanvas = element("canvas", { class: "match-target" });
  const matchCanvas = element("canvas", { class: "match-result" });
  const dialog = element("dialog", { id: "match-dialog", class: "match-dialog" },
    element("h2", {}, "Match a recording ", element("span", { class: "quiet", textContent: "the description that sounds nearest it" })),
    element("div", { class: "match-drop" }, choose, picker, element("span", { class: "match-file quiet", textContent: "no sound chosen" })),
    element("div", { class: "match-settings" },
      element("label", {}, "seed ", seedBox), element("label", {}, "renders ", rendersBox), element("label", {}, "or seconds ", secondsBox),
      element("label", { title: "Web Workers rendering the search's candidates (by default one per processor but one, at most eight)" }, "on ", workersBox, " workers"),
      start, stopButton),
    progress, status,
    element("div", { class: "match-views" },
      element("figure", {}, element("figcaption", {}, "Target"), targetCanvas),
      element("figure", {}, element("figcaption", {}, "Match ", element("span", { class: "match-distance quiet" })), matchCanvas)),
    element("div", { class: "match-close" }, close));
  document.body.append(dialog);
  const fileLabel = within(dialog, ".match-file", HTMLElement);
  const distanceLabel = within(dialog, ".match-distance", HTMLElement);
  const plots = createPlots(dsl.sampleRate);

  /**
   * @type {{ file: { name: string, channels: Float32Array[], seconds: number } | null, workers: Worker[],
   *   best: Progress | null, target: Float32Array | null, result: Progress | null, drawnAt: number, renders: number,
   *   timeLimit: number, workerCount: number, span: number }}
   */
  const state = {
    file: null,     // { name, channels, seconds }
    workers: [],    // the search's worker first, then those rendering for it
    best: null,     // the last progress: { bytes, distance, renders, seconds }
    target: null,   // the matched second, Float32Array at full scale +-1
    result: null,   // what the last search ended with, as its worker said
    drawnAt: 0,
    renders: 0,     // the renders asked for, 0 on time
    timeLimit: 0,
    workerCount: 1, // the rendering workers of the last search
    span: dsl.sampleRate, // the samples the spectrograms span
  };

  /** @param {string} text @param {string} [kind] */
  function say(text, kind = "") {
    status.textContent = text;
    status.className = `match-status ${kind}`;
  }

  const running = () => state.workers.length > 0;
  function showButtons() {
    start.disabled = running() || !state.file;
    stopButton.disabled = !running();
    choose.disabled = running();
  }

  // Both spectrograms span the target's audible length, so that a short target fills them.
  function drawTarget() {
    if (!state.target) return;
    state.span = audibleLength(state.target, dsl.sampleRate);
    plots.drawSpectrogram(targetCanvas, state.target.map((value) => value * FULL_SCALE), state.span);
  }

  /** @param {Uint8Array} bytes */
  function drawMatch(bytes) {
    plots.drawSpectrogram(matchCanvas, dsl.render(bytes).samples, state.span);
    state.drawnAt = performance.now();
  }

  // The picture and distance of an earlier match go once a new target is taken.
  function clearMatch() {
    Object.assign(state, { target: null, best: null, span: dsl.sampleRate });
    distanceLabel.textContent = "";
    for (const canvas of [targetCanvas, matchCanvas]) {
      const context = canvas.getContext("2d");
      if (context) context.clearRect(0, 0, canvas.width, canvas.height);
    }
  }

  /** @param {number} count */
  const onWorkers = (count) => `on ${count} worker${count === 1 ? "" : "s"}`;

  /** @param {Progress} progress */
  function showProgress({ renders, distance, seconds }) {
    progress.value = state.renders > 0 ? renders / state.renders : Math.min(1, seconds / state.timeLimit);
    say(`${renders} renders, best distance ${formatFixed(distance, 4)}, ${formatFixed(seconds, 1)} s ${onWorkers(state.workerCount)}`);
    distanceLabel.textContent = `distance ${formatFixed(distance, 4)}`;
  }

  function endWorkers() {
    state.workers.forEach((worker) => worker.terminate());
    state.workers = [];
    showButtons();
  }

  // The search's result becomes the current sound, named after the target.
  /** @param {Progress} result */
  function finish(result) {
    endWorkers();
    state.result = result;
    progress.value = result.ending === "stopped" ? progress.value : 1;
    drawMatch(result.bytes);
    showProgress(result);
    say(`distance ${formatFixed(result.distance, 4)} after ${result.renders} renders in ${formatFixed(result.seconds, 1)} s ${onWorkers(state.workerCount)} (${result.ending}): the match is the current sound`);
    adopt(result.bytes, `${(state.file ? state.file.name : "").replace(/\.[^.]*$/, "") || "match"}.dsl`);
  }

  async function run() {
    const file = state.file;
    if (!file || running()) return;
    const seed = seedBox.value.trim();
    if (!/^\d{1,20}$/.test(seed) || BigInt(seed) >= 1n << 64n) {
      say(`the seed '${seed}' is not a whole number from 0 to 18446744073709551615`, "error-text");
      return;
    }
    const renders = rendersBox.value.trim() === "" ? 0 : Number(rendersBox.value);
    const seconds = Number(secondsBox.value);
    if (rendersBox.value.trim() !== "" && !(Number.isInteger(renders) && renders >= 1)) {
      say("the renders are a whole number from 1, or empty to search on time", "error-text");
      return;
    }
    if (renders === 0 && !(seconds > 0)) {
      say("the seconds are a positive number", "error-text");
      return;
    }
    const workerCount = Number(workersBox.value);
    if (!(Number.isInteger(workerCount) && workerCount >= 1 && workerCount <= MOST_WORKERS)) {
      say(`the workers are a whole number from 1 to ${MOST_WORKERS}`, "error-text");
      return;
    }
    let source;
    try {
      source = await loadWorkerSource();
    } catch (error) {
      say(reason(error), "error-text");
      return;
    }
    if (running()) return;
    Object.assign(state, { best: null, result: null, renders, timeLimit: seconds, workerCount });
    const workers = Array.from({ length: 1 + workerCount }, () => new Worker(source));
    state.workers = workers;
    showButtons();
    progress.value = 0;
    say(`starting the search ${onWorkers(workerCount)}…`);
    /** @param {string} problem */
    const failed = (problem) => {
      endWorkers();
      say(`the search failed: ${problem}`, "error-text");
    };
    const [searcher, ...scorers] = workers;
    for (const worker of workers) {
      worker.onerror = (event) => {
        event.preventDefault();
        if (state.workers === workers) failed(event.message);
      };
      worker.onmessage = ({ data }) => {
        if (state.workers === workers && data.type === "failed") failed(data.problem);
      };
    }
    searcher.onmessage = ({ data }) => {
      if (state.workers !== workers) return;
      if (data.type === "target") {
        state.target = data.samples;
        drawTarget();
        if (data.warning) say(`${file.name}: ${data.warning}`, "warning-text");
      } else if (data.type === "progress") {
        state.best = data;
        showProgress(data);
        if (performance.now() - state.drawnAt > REDRAW_MS) drawMatch(data.bytes);
      } else if (data.type === "done") {
        finish(data);
      } else if (data.type === "refused") {
        endWorkers();
        say(`${file.name}: ${data.problem}; nothing matched`, "error-text");
      } else if (data.type === "failed") {
        failed(data.problem);
      }
    };
    const { channels, seconds: sourceSeconds } = file;
    const ports = scorers.map((scorer) => {
      const channel = new MessageChannel();
      scorer.postMessage({ role: "scorer", channels, sourceSeconds, port: channel.port2 }, [channel.port2]);
      return channel.port1;
    });
    searcher.postMessage({ role: "search", channels, sourceSeconds, seed, renders, seconds, ports }, ports);
  }

  // Ending the workers ends the search at once; the best of the last generation it
  // reported is the result, as Ctrl-C gives dsltool match's.
  function stop() {
    if (!running()) return;
    const best = state.best;
    endWorkers();
    if (best) finish({ ...best, ending: "stopped" });
    else say("stopped before the first generation was done: nothing matched");
  }

  /** @param {File} file */
  async function take(file) {
    if (running()) return;
    if (!dialog.open) dialog.show();
    fileLabel.textContent = file.name;
    state.file = null;
    clearMatch();
    showButtons();
    say(`decoding ${file.name}…`);
    try {
      const { channels, seconds } = await decode(file, dsl.sampleRate);
      if (channels.length === 0 || channels[0].length === 0) throw new Error("it holds no sound");
      state.file = { name: file.name, channels, seconds };
    } catch (error) {
      say(`${file.name}: ${error instanceof Refusal ? error.message
        : `this browser cannot decode it as sound (${reason(error)})`}; nothing matched`, "error-text");
      return;
    }
    await run();
  }

  choose.addEventListener("click", () => picker.click());
  picker.addEventListener("change", () => {
    if (picker.files && picker.files.length) void take(picker.files[0]);
    picker.value = "";
  });
  start.addEventListener("click", run);
  stopButton.addEventListener("click", stop);
  close.addEventListener("click", () => { stop(); dialog.close(); });

  // A sound file dropped on the Match button or on the dialog is matched, not opened.
  /** @param {HTMLElement} area */
  function dropTarget(area) {
    area.addEventListener("dragover", (event) => event.preventDefault());
    area.addEventListener("drop", (event) => {
      event.preventDefault();
      event.stopPropagation();
      byId("drop-overlay").hidden = true;
      const file = event.dataTransfer && event.dataTransfer.files[0];
      if (file) void take(file);
    });
  }
  dropTarget(dialog);

  return {
    // The button that opens the dialog; a file dropped on it is matched.
    /** @param {HTMLElement} button */
    attach(button) {
      button.addEventListener("click", () => { if (!dialog.open) dialog.show(); });
      dropTarget(button);
    },
    get running() { return running(); },
    get result() { return state.result; },
    get target() { return state.target; },
    match: take,
    stop,
  };
}

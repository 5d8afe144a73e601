// @ts-check
// The editor's Match: a sound file picked or dropped is decoded by the browser, resampled
// to 44100 Hz, and searched for the description that sounds nearest it, by the search of
// `dsltool match` compiled to WebAssembly (dslmatch.js) and run in Web Workers. The
// dialog shows the recording's waveform, where a click or the start field picks the
// matched second, the progress, the target's spectrogram beside the best match's, and Stop;
// the result becomes the current sound (one undo step). Several recordings (chosen,
// dropped, or a folder) are matched one after another on the same workers, each into a
// new sound of the bank named after it; Stop keeps those finished and drops the one under
// way.
//
// One worker runs the search and hands each generation out to the workers that render
// it, each with the matcher and the target of its own, reached through a MessageChannel
// each; the workers the dialog names are those. It is the deterministic search of
// `dsltool match`, so a seed and a number of renders give `dsltool match --seed N
// --evaluations R`'s bytes on any number of workers.

import { firstFew } from "./bank.js";
import { FULL_SCALE } from "./constants.js";
import { byId, reason, within } from "./dom.js";
import { formatFixed } from "./format.js";
import { stem } from "./names.js";
import { audibleLength, createPlots } from "./plots.js";
import { workerSourceLoader } from "./worker_source.js";

const MOST_SECONDS_READ = 60;   // as dsltool match reads a file
const FRAMES_PAST = 1000;       // frames sent past the second, enough to tell a longer sound
const REDRAW_MS = 250;          // the match's spectrogram is redrawn at most this often
const WORKER_SCRIPT = "dslmatch.js";
const MOST_WORKERS = 16;
// The kinds of file a folder or a set of files holds that are taken for recordings; the
// rest is told.
const RECORDING_KINDS = ["wav", "wave", "flac", "ogg", "oga", "opus", "aif", "aiff", "aifc", "mp3", "m4a", "aac", "webm"];
const RECORDING = new RegExp(`\\.(${RECORDING_KINDS.join("|")})$`, "i");
// Rendering workers: one core is left to the page and the search's own worker (it waits
// on the others but for a few milliseconds a generation); at most eight, as each holds a
// matcher of its own (32 MB and more) and a generation of some 80 candidates leaves each
// of eight only ten.
const DEFAULT_WORKERS = Math.min(8, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));

// dslmatch.js (about 1 MB) is loaded on the first match only.
const loadWorkerSource = workerSourceLoader(WORKER_SCRIPT, () => globalThis.dslMatchWorker, `${WORKER_SCRIPT} could not be loaded`);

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
 * The file's channels at sampleRate as the browser decodes and resamples them (of a WAV
 * file, its first SECONDS_DECODED), its length in seconds, and whether the channels hold
 * it whole. Throws a Refusal for a file the page does not decode.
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
  const frames = Math.min(buffer.length, MOST_SECONDS_READ * sampleRate);
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice(0, frames));
  const seconds = wav ? wav.seconds : buffer.duration;
  return { channels, seconds, whole: frames === buffer.length && (!wav || frames / sampleRate >= seconds - 1 / sampleRate) };
}

/** A recording decoded. @typedef {{ name: string, channels: Float32Array[], seconds: number, whole: boolean }} Decoded */

/**
 * The latest start of a matched second in file: its last frame when the channels hold it
 * whole (the second is padded, as dsltool match pads it), else a second before the end of
 * what was decoded, so that the second is all the file's own samples.
 * @param {Decoded} file @param {number} rate
 */
function latestStart(file, rate) {
  const decoded = file.channels[0].length / rate;
  return Math.max(0, Math.floor((file.whole ? decoded - 1 / rate : decoded - 1) * 1000) / 1000);
}

// The sound a recording's match is named: its name before the first dot, as the bank
// names the WAV file it writes.
/** @param {string} recording */
export const matchName = (recording) => `${stem(recording) || "match"}.dsl`;

/** @param {string} a @param {string} b */
const codeOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/** @param {number} seconds */
const timeLeft = (seconds) => (seconds < 100 ? `${formatFixed(seconds, 0)} s` : `${formatFixed(seconds / 60, 0)} min`);

// dsl: the renderer (the package dslsynth); element: the editor's element maker; adopt(bytes,
// name, distance, recording): makes a result the current sound; addToBank(bytes, name,
// distance, recording): adds one of a set's results to the bank.
/**
 * A search's last progress, or its end (with ending: "renders spent", "time is up" or "stopped").
 * @typedef {{ bytes: Uint8Array, distance: number, renders: number, seconds: number, ending?: string }} Progress
 */

/**
 * @param {{ dsl: import("./module.js").Renderer, element: typeof import("./dom.js").element,
 *   adopt: (bytes: Uint8Array, name: string, distance: number, recording: string) => void,
 *   addToBank: (bytes: Uint8Array, name: string, distance: number, recording: string) => void }} host
 */
export function createMatch({ dsl, element, adopt, addToBank }) {
  const seedBox = element("input", { type: "text", inputmode: "numeric", spellcheck: false, value: "1", size: 21, "aria-label": "match seed" });
  const rendersBox = element("input", { type: "number", min: 1, step: 1, value: "", placeholder: "by time", class: "match-renders", "aria-label": "renders to spend" });
  const secondsBox = element("input", { type: "number", min: 1, step: 1, value: "30", "aria-label": "seconds to spend" });
  const startBox = element("input", { type: "number", min: 0, step: 0.001, value: "0.000", class: "match-start", "aria-label": "matched second's start" });
  const workersBox = element("input", { type: "number", min: 1, max: MOST_WORKERS, step: 1, value: String(DEFAULT_WORKERS), class: "match-workers", "aria-label": "workers to search on" });
  const picker = element("input", { type: "file", accept: "audio/*,.wav,.flac,.ogg,.aif,.aiff,.mp3", multiple: true, hidden: true });
  const folderPicker = element("input", { type: "file", webkitdirectory: true, hidden: true, class: "match-folder-picker" });
  const choose = element("button", { textContent: "Choose sound…", title: "Pick a sound file, or several to match each into the bank (or drop them here)" });
  const chooseFolder = element("button", { textContent: "Folder…", title: "Match every recording of a folder, each into a new sound of the bank" });
  const start = element("button", { class: "primary", textContent: "Match", disabled: true });
  const stopButton = element("button", { textContent: "■ Stop", disabled: true });
  const close = element("button", { textContent: "Close" });
  const progress = element("progress", { max: 1, value: 0 });
  const status = element("p", { class: "match-status", role: "status" });
  const targetCanvas = element("canvas", { class: "match-target" });
  const waveCanvas = element("canvas", { class: "match-wave", title: "Click or drag to choose where the matched second begins" });
  const matchCanvas = element("canvas", { class: "match-result" });
  const dialog = element("dialog", { id: "match-dialog", class: "match-dialog" },
    element("h2", {}, "Match a recording ", element("span", { class: "quiet", textContent: "the description that sounds nearest it" })),
    element("div", { class: "match-drop" }, choose, chooseFolder, picker, folderPicker, element("span", { class: "match-file quiet", textContent: "no sound chosen" })),
    element("div", { class: "match-settings" },
      element("label", {}, "seed ", seedBox), element("label", {}, "renders ", rendersBox), element("label", {}, "or seconds ", secondsBox),
      element("label", { title: "Web Workers rendering the search's candidates (by default one per processor but one, at most eight)" }, "on ", workersBox, " workers"),
      start, stopButton),
    element("div", { class: "match-start-row" },
      element("label", { title: "Where the matched second begins, in seconds (a set of recordings is matched from 0 each)" }, "start ", startBox, " s"),
      waveCanvas),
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
   * How a search of one target ended: its result, the target refused, the search failed,
   * or Stop.
   * @typedef {{ type: "done", result: Progress } | { type: "refused", problem: string }
   *   | { type: "failed", problem: string } | { type: "stopped" }} Outcome
   */
  /**
   * The recordings of a set, while they are matched one after another: the one under way
   * (at), those added to the bank, those not matched with the reason, and the renders and
   * seconds the finished searches spent (for the time left).
   * @typedef {{ files: File[], at: number, added: number, skipped: string[], others: number,
   *   spentRenders: number, spentSeconds: number }} MatchSet
   */
  /** The dialog's settings, checked. @typedef {{ seed: string, renders: number, seconds: number, workerCount: number, start: number }} Settings */

  /**
   * @type {{ file: Decoded | null, chosen: File[], workers: Worker[],
   *   best: Progress | null, target: Float32Array | null, result: Progress | null, drawnAt: number, renders: number,
   *   timeLimit: number, workerCount: number, span: number, set: MatchSet | null, settle: ((outcome: Outcome) => void) | null }}
   */
  const state = {
    file: null,     // { name, channels, seconds, whole }
    chosen: [],     // the recordings of a set chosen, which Match matches again
    workers: [],    // the search's worker first, then those rendering for it
    best: null,     // the last progress: { bytes, distance, renders, seconds }
    target: null,   // the matched second, Float32Array at full scale +-1
    result: null,   // what the last search ended with, as its worker said
    drawnAt: 0,
    renders: 0,     // the renders asked for, 0 on time
    timeLimit: 0,
    workerCount: 1, // the rendering workers of the last search
    span: dsl.sampleRate, // the samples the spectrograms span
    set: null,      // the set under way
    settle: null,   // ends the search under way with its outcome
  };

  /** @param {string} text @param {string} [kind] */
  function say(text, kind = "") {
    status.textContent = text;
    status.className = `match-status ${kind}`;
  }

  const running = () => state.workers.length > 0;
  function showButtons() {
    start.disabled = running() || !(state.file || state.chosen.length);
    startBox.disabled = running() || state.chosen.length > 1;
    stopButton.disabled = !running();
    choose.disabled = running();
    chooseFolder.disabled = running();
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

  // The recording's waveform over all that was decoded (peaks of each column, mixed to
  // mono), with the matched second from the start highlighted; a set's is shown from 0.
  function drawWave() {
    const context = waveCanvas.getContext("2d");
    if (!context) return;
    const { clientWidth, clientHeight } = waveCanvas;
    waveCanvas.width = Math.max(1, Math.round(clientWidth * window.devicePixelRatio));
    waveCanvas.height = Math.max(1, Math.round(clientHeight * window.devicePixelRatio));
    const { width, height } = waveCanvas;
    context.clearRect(0, 0, width, height);
    const file = state.file;
    if (!file) return;
    const rate = dsl.sampleRate;
    const frames = file.channels[0].length;
    const start = state.chosen.length > 1 ? 0 : Math.max(0, Number(startBox.value) || 0);
    const style = window.getComputedStyle(waveCanvas);
    context.fillStyle = style.getPropertyValue("--wave-span") || "rgba(230, 150, 40, 0.3)";
    const toX = (/** @type {number} */ seconds) => (seconds * rate / frames) * width;
    context.fillRect(toX(start), 0, Math.max(1, toX(start + 1) - toX(start)), height);
    let peak = 0;
    for (const channel of file.channels) for (let i = 0; i < frames; ++i) peak = Math.max(peak, Math.abs(channel[i]));
    const scale = peak > 0 ? (height / 2 - 1) / peak : 0;
    context.fillStyle = style.color || "#333";
    for (let x = 0; x < width; ++x) {
      const from = Math.floor(x * frames / width);
      const to = Math.max(from + 1, Math.floor((x + 1) * frames / width));
      let low = 0;
      let high = 0;
      for (let i = from; i < to && i < frames; ++i) {
        let mixed = 0;
        for (const channel of file.channels) mixed += channel[i];
        mixed /= file.channels.length;
        low = Math.min(low, mixed);
        high = Math.max(high, mixed);
      }
      context.fillRect(x, height / 2 - high * scale, 1, Math.max(1, (high - low) * scale));
    }
  }

  // A click or a drag on the waveform moves the start there (to the millisecond), at most
  // to the latest start.
  /** @param {PointerEvent} event */
  function pointAt(event) {
    const file = state.file;
    if (!file || startBox.disabled) return;
    const box = waveCanvas.getBoundingClientRect();
    const seconds = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) * file.channels[0].length / dsl.sampleRate;
    startBox.value = formatFixed(Math.min(latestStart(file, dsl.sampleRate), Math.round(seconds * 1000) / 1000), 3);
    drawWave();
  }
  waveCanvas.addEventListener("pointerdown", (event) => {
    waveCanvas.setPointerCapture(event.pointerId);
    pointAt(event);
  });
  waveCanvas.addEventListener("pointermove", (event) => { if (waveCanvas.hasPointerCapture(event.pointerId)) pointAt(event); });
  startBox.addEventListener("input", drawWave);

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

  // A set's time left: on time, the seconds of the searches to come; on renders, their
  // renders at the rate the set has searched so far.
  /** @param {MatchSet} set @param {number} renders @param {number} seconds the search's under way so far */
  function setTimeLeft(set, renders, seconds) {
    const after = set.files.length - set.at - 1;
    if (state.renders === 0) return after * state.timeLimit + Math.max(0, state.timeLimit - seconds);
    const rate = (set.spentRenders + renders) / (set.spentSeconds + seconds);
    return rate > 0 && Number.isFinite(rate) ? ((after + 1) * state.renders - renders) / rate : NaN;
  }

  /** @param {Progress} progress */
  function showProgress({ renders, distance, seconds }) {
    const part = state.renders > 0 ? renders / state.renders : Math.min(1, seconds / state.timeLimit);
    distanceLabel.textContent = `distance ${formatFixed(distance, 4)}`;
    const set = state.set;
    if (!set) {
      progress.value = part;
      say(`${renders} renders, best distance ${formatFixed(distance, 4)}, ${formatFixed(seconds, 1)} s ${onWorkers(state.workerCount)}`);
      return;
    }
    progress.value = (set.at + part) / set.files.length;
    const left = setTimeLeft(set, renders, seconds);
    say(`${set.at + 1} of ${set.files.length}: ${set.files[set.at].name}, distance ${formatFixed(distance, 4)}, `
      + `${Number.isNaN(left) ? "time left unknown" : `${timeLeft(left)} left`}`);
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
    const recording = state.file ? state.file.name : "";
    adopt(result.bytes, matchName(recording), result.distance, recording);
  }

  // The dialog's settings, or null when one is wrong (said).
  /** @returns {Settings | null} */
  function settings() {
    const seed = seedBox.value.trim();
    if (!/^\d{1,20}$/.test(seed) || BigInt(seed) >= 1n << 64n) {
      say(`the seed '${seed}' is not a whole number from 0 to 18446744073709551615`, "error-text");
      return null;
    }
    const renders = rendersBox.value.trim() === "" ? 0 : Number(rendersBox.value);
    const seconds = Number(secondsBox.value);
    if (rendersBox.value.trim() !== "" && !(Number.isInteger(renders) && renders >= 1)) {
      say("the renders are a whole number from 1, or empty to search on time", "error-text");
      return null;
    }
    if (renders === 0 && !(seconds > 0)) {
      say("the seconds are a positive number", "error-text");
      return null;
    }
    const workerCount = Number(workersBox.value);
    if (!(Number.isInteger(workerCount) && workerCount >= 1 && workerCount <= MOST_WORKERS)) {
      say(`the workers are a whole number from 1 to ${MOST_WORKERS}`, "error-text");
      return null;
    }
    const start = Number(startBox.value);
    const latest = state.file && !state.chosen.length ? latestStart(state.file, dsl.sampleRate) : Infinity;
    if (startBox.value.trim() !== "" && !(start >= 0 && start <= latest)) {
      say(`the start is a number of seconds from 0 to ${Number.isFinite(latest) ? formatFixed(latest, 3) : "the end"}`, "error-text");
      return null;
    }
    return { seed, renders, seconds, workerCount, start: startBox.value.trim() === "" ? 0 : start };
  }

  // Starts the search's worker and those rendering for it, for every target of a run (a
  // worker takes a new target with its next message); false when they cannot start (said).
  /** @param {Settings} chosen */
  async function startWorkers({ renders, seconds, workerCount }) {
    let source;
    try {
      source = await loadWorkerSource();
    } catch (error) {
      say(reason(error), "error-text");
      return false;
    }
    if (running()) return false;
    Object.assign(state, { best: null, result: null, renders, timeLimit: seconds, workerCount });
    const workers = Array.from({ length: 1 + workerCount }, () => new Worker(source));
    state.workers = workers;
    showButtons();
    progress.value = 0;
    /** @param {string} problem */
    const failed = (problem) => {
      if (state.workers !== workers) return;
      if (state.settle) state.settle({ type: "failed", problem });
      else endWorkers();
    };
    for (const worker of workers) {
      worker.onerror = (event) => {
        event.preventDefault();
        failed(event.message);
      };
      worker.onmessage = ({ data }) => { if (data.type === "failed") failed(data.problem); };
    }
    return true;
  }

  // Searches file on the running workers; resolves with how the search ended.
  // The workers take the second from start and FRAMES_PAST frames, as the matcher takes
  // the second from round(start * rate) of a sound at its rate.
  /** @param {Decoded} file @param {Settings} chosen @param {number} startSeconds @returns {Promise<Outcome>} */
  function searchOne(file, { seed, renders, seconds }, startSeconds) {
    const [searcher, ...scorers] = state.workers;
    state.best = null;
    return new Promise((resolve) => {
      state.settle = (outcome) => {
        state.settle = null;
        resolve(outcome);
      };
      searcher.onmessage = ({ data }) => {
        if (!state.settle) return;
        if (data.type === "target") {
          state.target = data.samples;
          drawTarget();
          for (const line of data.warning ? data.warning.split("\n") : []) say(`${file.name}: ${line}`, "warning-text");
        } else if (data.type === "progress") {
          state.best = data;
          showProgress(data);
          if (performance.now() - state.drawnAt > REDRAW_MS) drawMatch(data.bytes);
        } else if (data.type === "done") {
          state.settle({ type: "done", result: data });
        } else if (data.type === "refused" || data.type === "failed") {
          state.settle({ type: data.type, problem: data.problem });
        }
      };
      const first = Math.round(startSeconds * dsl.sampleRate);
      const channels = file.channels.map((channel) => channel.slice(first, first + dsl.sampleRate + FRAMES_PAST));
      const sourceSeconds = file.seconds;
      const ports = scorers.map((scorer) => {
        const channel = new MessageChannel();
        scorer.postMessage({ role: "scorer", channels, sourceSeconds, startSeconds, port: channel.port2 }, [channel.port2]);
        return channel.port1;
      });
      searcher.postMessage({ role: "search", channels, sourceSeconds, startSeconds, seed, renders, seconds, ports }, ports);
    });
  }

  // Matches the one recording taken: the result becomes the current sound.
  async function runOne() {
    const file = state.file;
    if (!file || running()) return;
    const chosen = settings();
    if (!chosen || !(await startWorkers(chosen))) return;
    say(`starting the search ${onWorkers(chosen.workerCount)}…`);
    const outcome = await searchOne(file, chosen, chosen.start);
    if (outcome.type === "done") {
      finish(outcome.result);
      return;
    }
    endWorkers();
    if (outcome.type === "stopped") {
      if (state.best) finish({ ...state.best, ending: "stopped" });
      else say("stopped before the first generation was done: nothing matched");
    } else if (outcome.type === "refused") {
      say(`${file.name}: ${outcome.problem}; nothing matched`, "error-text");
    } else {
      say(`the search failed: ${outcome.problem}`, "error-text");
    }
  }

  /** @param {number} count */
  const recordings = (count) => `${count} ${count === 1 ? "recording" : "recordings"}`;

  // Matches a set of recordings one after another on one set of workers, each into a new
  // sound of the bank. Stop keeps those finished; the one under way is dropped, as its
  // best so far is not what a match of it with these settings gives.
  /** @param {File[]} files @param {number} others files taken with them that are no recordings */
  async function runSet(files, others = 0) {
    if (running()) return;
    const chosen = settings();
    if (!chosen || !(await startWorkers(chosen))) return;
    const workers = state.workers;
    /** @type {MatchSet} */
    const set = { files, at: 0, added: 0, skipped: [], others, spentRenders: 0, spentSeconds: 0 };
    state.set = set;
    /** @type {string | null} */
    let ended = null; // why the set ended early
    for (; set.at < files.length; ++set.at) {
      const recording = files[set.at];
      const counted = `${set.at + 1} of ${files.length}: ${recording.name}`;
      fileLabel.textContent = counted;
      clearMatch();
      progress.value = set.at / files.length;
      say(`${counted}: decoding…`);
      const decoded = await load(recording);
      if (state.workers !== workers) {
        ended = `stopped: ${recording.name}, under way, is dropped`;
        break;
      }
      if (typeof decoded === "string") {
        set.skipped.push(`${recording.name} (${decoded})`);
        continue;
      }
      state.file = decoded;
      drawWave();
      const outcome = await searchOne(decoded, chosen, 0);
      if (outcome.type === "done") {
        const { result } = outcome;
        state.result = result;
        set.spentRenders += result.renders;
        set.spentSeconds += result.seconds;
        drawMatch(result.bytes);
        addToBank(result.bytes, matchName(recording.name), result.distance, recording.name);
        set.added += 1;
      } else if (outcome.type === "refused") {
        set.skipped.push(`${recording.name} (${outcome.problem})`);
      } else {
        ended = outcome.type === "stopped" ? `stopped: ${recording.name}, under way, is dropped`
          : `the search failed on ${recording.name} (${outcome.problem})`;
        break;
      }
    }
    state.set = null;
    endWorkers();
    if (!ended) progress.value = 1;
    const each = state.renders > 0 ? `${state.renders} renders` : `${formatFixed(state.timeLimit, 0)} s`;
    let said = `${set.added} of ${recordings(files.length)} matched into the bank (${each} each ${onWorkers(state.workerCount)})`;
    if (ended) said = `${ended}; ${said}`;
    const told = firstFew(set.skipped);
    if (told.length) said += `; not matched: ${told.join(", ")}`;
    if (set.others) said += `; ${set.others} other ${set.others === 1 ? "file" : "files"} taken for no recording`;
    say(said, ended && !ended.startsWith("stopped") ? "error-text" : set.skipped.length ? "warning-text" : "");
  }

  function run() {
    return state.chosen.length > 1 ? runSet(state.chosen) : runOne();
  }

  // Ending the workers ends the search at once; the best of the last generation it
  // reported is the result, as Ctrl-C gives dsltool match's (of a set, the finished stay).
  function stop() {
    if (!running()) return;
    endWorkers();
    if (state.settle) state.settle({ type: "stopped" });
  }

  // The recording decoded, or why it is not.
  /** @param {File} file @returns {Promise<Decoded | string>} */
  async function load(file) {
    try {
      const { channels, seconds, whole } = await decode(file, dsl.sampleRate);
      if (channels.length === 0 || channels[0].length === 0) throw new Error("it holds no sound");
      return { name: file.name, channels, seconds, whole };
    } catch (error) {
      return error instanceof Refusal ? error.message : `this browser cannot decode it as sound (${reason(error)})`;
    }
  }

  // One file is matched into the current sound; several, each into the bank (those whose
  // names are no recording's left out), in the order of their paths.
  /** @param {File[]} files */
  async function take(files) {
    if (running() || !files.length) return;
    if (!dialog.open) dialog.show();
    state.file = null;
    state.chosen = [];
    clearMatch();
    drawWave();
    const path = (/** @type {File & { folderPath?: string }} */ file) => file.folderPath || file.webkitRelativePath || file.name;
    const taken = files.length === 1 ? files : files.filter((file) => RECORDING.test(file.name)).sort((a, b) => codeOrder(path(a), path(b)));
    if (taken.length > 1) {
      state.chosen = taken;
      showButtons();
      await runSet(taken, files.length - taken.length);
      return;
    }
    if (!taken.length) {
      fileLabel.textContent = `${files.length} files`;
      showButtons();
      say(`none of the ${files.length} files is a recording (${RECORDING_KINDS.map((kind) => `.${kind}`).join(", ")}); nothing matched`, "error-text");
      return;
    }
    const [file] = taken;
    fileLabel.textContent = file.name;
    showButtons();
    say(`decoding ${file.name}…`);
    const decoded = await load(file);
    if (typeof decoded === "string") {
      say(`${file.name}: ${decoded}; nothing matched`, "error-text");
      return;
    }
    state.file = decoded;
    const latest = latestStart(decoded, dsl.sampleRate);
    if (Number(startBox.value) > latest) startBox.value = formatFixed(latest, 3);
    showButtons();
    drawWave();
    await runOne();
  }

  choose.addEventListener("click", () => picker.click());
  chooseFolder.addEventListener("click", () => folderPicker.click());
  for (const input of [picker, folderPicker]) {
    input.addEventListener("change", () => {
      if (input.files && input.files.length) void take([...input.files]);
      input.value = "";
    });
  }
  start.addEventListener("click", run);
  stopButton.addEventListener("click", stop);
  close.addEventListener("click", () => { stop(); dialog.close(); });

  // Sound files dropped on the Match button or on the dialog are matched, not opened; a
  // folder is chosen with Folder… (a drop gives the page no way to list it here).
  /** @param {HTMLElement} area */
  function dropTarget(area) {
    area.addEventListener("dragover", (event) => event.preventDefault());
    area.addEventListener("drop", (event) => {
      event.preventDefault();
      event.stopPropagation();
      byId("drop-overlay").hidden = true;
      const transfer = event.dataTransfer;
      if (!transfer) return;
      const folder = [...(transfer.items || [])].some((item) => item.webkitGetAsEntry()?.isDirectory);
      if (folder) {
        if (!dialog.open) dialog.show();
        if (!running()) say("a folder dropped here is not read: choose it with Folder…", "error-text");
        return;
      }
      void take([...transfer.files]);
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
    /** @param {File | File[]} files */
    match: (files) => take(Array.isArray(files) ? files : [files]),
    stop,
  };
}

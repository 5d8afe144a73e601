// @ts-check
// The sound editor: one description at a time, shown as controls, as its text form and
// as pictures of its rendering, and heard on every change. This entry loads the module
// and wires the editor's parts around the current sound (history.js): the controls, the
// pictures, hearing, the text pane, inventing, files and links, the bank beside the
// editor (bank.js) and Match (match.js).
//
// The description's bytes are the one state; everything else is made from them by the
// module: the fields the controls show (inspect), the bytes a moved control gives
// (encode), the text (toText, fromText), the rendering (render).

import { createAudio } from "./audio.js";
import { createBank } from "./bank.js";
import { createControls, initialRecord } from "./controls.js";
import { byId, element, inputById, reason } from "./dom.js";
import { createFiles } from "./files.js";
import { formatFixed } from "./format.js";
import { History } from "./history.js";
import { createInvent } from "./invent.js";
import { createLinks } from "./links.js";
import { createMatch } from "./match.js";
import { loadRenderer } from "./module.js";
import { textFileName } from "./names.js";
import { createPictures } from "./pictures.js";
import { decibels, levels } from "./plots.js";
import { publish, testing } from "./testing.js";
import { createTextPane } from "./text.js";

const RENDER_TIMES_KEPT = 50;

/** @typedef {import("./module.js").Rendering} Rendering */
/** @typedef {import("./module.js").Inspection} Inspection */

/** @param {string} text @param {string} [kind] "info", "warning" or "error" */
function notice(text, kind = "info") {
  const box = byId("notice");
  box.textContent = text;
  box.className = `notice ${kind}`;
  box.hidden = !text;
}

/** @param {number[]} values */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function start() {
  const dsl = await loadRenderer();
  byId("head").querySelector("h1")?.setAttribute("title", `dslsynth ${dsl.version}, compiled to WebAssembly`);

  const sound = new History();
  /** @type {{ rendering: Rendering, inspection: Inspection } | null} */
  let current = null;
  /** @type {number[]} */
  const renderTimes = [];
  /** @type {{ length: number, sampleRate: number, contextRate: number, first: number[] } | null} */
  let lastPlayback = null;
  const renderingNow = () => {
    if (!current) throw new Error("the editor has no sound yet");
    return current.rendering;
  };
  const inspectionNow = () => {
    if (!current) throw new Error("the editor has no sound yet");
    return current.inspection;
  };

  const audio = createAudio({
    sampleRate: dsl.sampleRate,
    current: () => (current ? current.rendering.samples : null),
    before: () => (sound.undo.length ? dsl.render(sound.undo[sound.undo.length - 1].bytes).samples : null),
    redraw: () => pictures.drawWaveform(),
    notice,
    played: testing()
      ? (buffer, context) => {
        lastPlayback = { length: buffer.length, sampleRate: buffer.sampleRate, contextRate: context.sampleRate,
          first: Array.from(buffer.getChannelData(0).subarray(0, 64)) };
      }
      : undefined,
  });
  const pictures = createPictures({ dsl, current: () => current, playhead: () => audio.playhead() });
  const controls = createControls({
    dsl,
    inspection: inspectionNow,
    apply: (from, gesture = null) => applyFields(from, gesture),
    endGesture: () => sound.endGesture(),
  });
  const text = createTextPane({
    dsl,
    name: () => textFileName(sound.name),
    built: (bytes) => setSound(bytes, { from: "text", gesture: "text" }),
    endGesture: () => sound.endGesture(),
  });

  function renderNow() {
    const started = performance.now();
    const rendering = dsl.render(sound.bytes);
    const took = performance.now() - started;
    renderTimes.push(took);
    if (renderTimes.length > RENDER_TIMES_KEPT) renderTimes.shift();
    byId("render-time").textContent = `render ${formatFixed(took, 1)} ms · median ${formatFixed(median(renderTimes), 1)} ms`;

    const { samples, messages } = rendering;
    const { peak, clipped } = levels(samples);
    byId("level").textContent = `peak ${peak} (${decibels(peak)} dBFS)`;
    const warning = byId("clip-warning");
    warning.hidden = clipped === 0;
    warning.textContent = `${clipped} ${clipped === 1 ? "sample" : "samples"} at full scale: clipped`;
    byId("render-messages").replaceChildren(...(messages.length ? messages : ["no messages"]).map((line) =>
      element("li", { textContent: messages.length ? `Read it: ${line}` : line, className: messages.length ? "warning-text" : "quiet" })));
    return rendering;
  }

  /**
   * Makes bytes the current description. from: "controls", "text" or "outside" (the last
   * rebuilds the controls); record: false for undo and redo; gesture: what made the
   * change, when the changes it goes on making are to be one undo step.
   * @param {Uint8Array} bytes
   * @param {{ name?: string, from?: "controls" | "text" | "outside", record?: boolean, gesture?: unknown }} [options]
   */
  function setSound(bytes, { name = sound.name, from = "outside", record = true, gesture = null } = {}) {
    sound.set(bytes, name, { record, gesture });
    byId("link-box").hidden = true;
    notice("");
    byId("file-name").textContent = name;
    const rendering = renderNow();
    current = { rendering, inspection: dsl.inspect(bytes) };
    if (inputById("play-on-change").checked && audio.unlocked) audio.play();
    if (from !== "controls") {
      controls.build();
      bank.showLocks(byId("controls"));
    }
    if (from !== "text") text.show(dsl.toText(bytes, name));
    byId("undo", HTMLButtonElement).disabled = sound.undo.length === 0;
    byId("redo", HTMLButtonElement).disabled = sound.redo.length === 0;
    byId("ab", HTMLButtonElement).disabled = sound.undo.length === 0;
    audio.changed();
    pictures.schedule();
    bank.changed({ bytes, name, undo: sound.undo, redo: sound.redo, rendering });
  }

  /** The fields after a control changed them: encoded by the module and made current. @param {"controls" | "outside"} from @param {unknown} gesture */
  function applyFields(from, gesture) {
    try {
      setSound(dsl.encode(inspectionNow().fields), { from, gesture });
    } catch (error) {
      notice(reason(error), "error");
    }
  }

  /** @param {boolean} back */
  function step(back) {
    const next = sound.step(back);
    if (next) setSound(next.bytes, { name: next.name, record: false });
  }

  const invent = createInvent({
    dsl,
    bytes: () => sound.bytes,
    set: (bytes, name) => setSound(bytes, name ? { name } : {}),
    keepLocked: (bytes) => bank.keepLocked(bytes),
    freeName: (name) => bank.freeName(name),
    notice,
  });
  const files = createFiles({
    dsl,
    bytes: () => sound.bytes,
    name: () => sound.name,
    rendering: renderingNow,
    text,
    bank: () => bank,
    notice,
  });
  const links = createLinks({ bytes: () => sound.bytes, name: () => sound.name, linked: (linked) => bank.addLinked(linked), notice });

  // The bank of sounds beside the editor: it shows one of them here at a time.
  const bank = createBank({
    dsl,
    element,
    notice,
    show: (shown) => {
      sound.adopt(shown.undo, shown.redo);
      setSound(shown.bytes, { name: shown.name, record: false });
    },
    setName: (name) => setSound(sound.bytes, { name }),
    play: (samples) => audio.play(samples),
    nextSeed: () => invent.nextSeed(),
    amount: () => invent.amount,
    openOne: (file) => files.openFile(file),
    // One envelope and one generator as the + buttons add them, the effects off.
    plain: () => dsl.encode(/** @type {import("./module.js").Fields} */ (Object.fromEntries(dsl.groups.filter((each) => each.count > 1)
      .map((each) => [each.key, [initialRecord(each)]])))),
    download: (bytes, name, type) => files.download(bytes, name, type),
    storageProblem(problem) {
      const box = byId("storage-status");
      box.hidden = !problem;
      box.textContent = problem || "";
    },
  });

  // The Match… dialog: the description nearest a recording becomes the current sound, as
  // one undo step.
  const matcher = createMatch({ dsl, element, adopt: (bytes, name) => setSound(bytes, { name: bank.freeName(name) }) });
  matcher.attach(byId("match"));

  // ---- keys and buttons ----

  byId("undo").addEventListener("click", () => step(true));
  byId("redo").addEventListener("click", () => step(false));
  /** @param {EventTarget | null} target */
  const typing = (target) => target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
    || (target instanceof HTMLInputElement && !["range", "checkbox", "button"].includes(target.type));
  document.addEventListener("keydown", (event) => {
    if (typing(event.target)) return;
    const key = event.key.toLowerCase();
    const command = event.ctrlKey || event.metaKey;
    if (event.key === " ") {
      event.preventDefault();
      audio.togglePlay();
    } else if (command && (key === "z" || key === "y")) {
      event.preventDefault();
      step(key === "z" && !event.shiftKey);
    }
  });
  const head = byId("head");
  new ResizeObserver(() => document.documentElement.style.setProperty("--head-height", `${head.offsetHeight}px`)).observe(head);

  // ---- start ----

  publish({
    dsl,
    get bytes() { return sound.bytes; },
    get name() { return sound.name; },
    get text() { return text.text; },
    get rendering() { return current && current.rendering; },
    get renderTimes() { return [...renderTimes]; },
    get undoSteps() { return sound.undo.length; },
    get lastPlayback() { return lastPlayback; },
    bank,
    match: matcher,
  });
  const { sound: linked, problem: linkProblem } = links.soundFromLink();
  invent.setSeed("1");
  await bank.start({ linked, first: () => ({ bytes: dsl.newSound("laser", "1"), name: "laser.dsl" }) });
  if (linked) links.forgetLink();
  // Told after the start, whose first sound's showing clears the notice.
  if (linkProblem) notice(linkProblem, "error");
  document.body.dataset.ready = "true";
}

start().catch((/** @type {unknown} */ error) => {
  const box = document.getElementById("notice");
  if (!box) return;
  box.hidden = false;
  box.className = "notice error";
  box.textContent = `The editor could not start: ${reason(error)}`;
});

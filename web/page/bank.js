// @ts-check
// The bank: the set of sounds a game needs, listed beside the editor, each with its name,
// a small picture of its second, its peak and a play button. One of them is selected and
// shown in the editor; each keeps its own undo and redo steps. Sounds are added (a plain
// one, a new one of a category, a mutation or a copy of the selected one, or opened from
// files, a folder or a .zip), renamed, deleted (undoably) and moved; the whole bank is
// saved as one .zip, and kept in the browser's storage (storage.js) as it changes.
//
// Names follow dslrender: a folder's NAME.dsl files are rendered, each into the WAV file
// named by the part of its name before the first dot, so the list shows that part, and
// sounds that would write the same WAV file are flagged with the line dslrender prints.

import { pack, unpack } from "./archive.js";
import { fitName, isDsl, isFinderCopy, isText, isWav, nameProblem } from "./bank_names.js";
import { MAX_FILE_SIZE } from "./constants.js";
import { byId, inputById, reason, within } from "./dom.js";
import { createLocks } from "./locks.js";
import { baseName, dslFileName, replaceControl, stem, textFileName, wavFileName } from "./names.js";
import { decibels, drawThumbnail, levels } from "./plots.js";
import { open as openStorage } from "./storage.js";
import { ZIP_LIMITS } from "./zip_reader.js";

const DRAGGED_SOUND = "application/x-dslrender-sound";
const SKIPPED_TOLD = 8; // files not added that a notice names
// Work on many sounds (adding them, drawing their pictures) is done in slices of this
// many milliseconds, each followed by a turn of the page's event loop, so that opening
// hundreds of sounds leaves the page responsive.
const SLICE_MS = 20;

// A function that, awaited between steps of a long task, gives the event loop a turn
// once SLICE_MS have gone by since the last.
function slicer() {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < SLICE_MS) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
    since = performance.now();
  };
}

// ---- names, as dslrender reads and writes them ----

const utf8 = new TextEncoder();

/** @typedef {import("./history.js").Step} Step */
/** @typedef {import("./module.js").Rendering} Rendering */
/**
 * A sound of the bank: as it is kept (storage.js), with what the list shows of it.
 * @typedef {import("./storage.js").KeptSound & { level?: { peak: number, clipped: number }, pendingSamples?: Int16Array, starter?: boolean }} Sound
 */
/** A sound to add: its name and bytes, and perhaps its steps and locks. @typedef {{ name: string, bytes: Uint8Array, undo?: Step[], redo?: Step[], locks?: string[] }} Made */

/**
 * What the bank asks of the editor.
 * @typedef {object} BankHost
 * @property {import("./module.js").Renderer} dsl
 * @property {typeof import("./dom.js").element} element
 * @property {(text: string, kind?: string) => void} notice
 * @property {(sound: Sound) => void} show              shows a sound in the editor, with its steps
 * @property {(name: string) => void} setName            renames the sound shown
 * @property {(samples: Int16Array) => void} play
 * @property {() => string} nextSeed
 * @property {() => string} amount
 * @property {(file: File) => Promise<void>} openOne     opens one file the editor's way
 * @property {() => Uint8Array} plain                    a plain sound's bytes
 * @property {(bytes: Uint8Array, name: string, type: string) => void} download
 * @property {(problem: string | null) => void} storageProblem
 */
/** @typedef {ReturnType<typeof createBank>} Bank */

/** @param {string} a @param {string} b */
function byteOrder(a, b) {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  for (let i = 0; i < Math.min(x.length, y.length); ++i) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

// A name on one line, control characters as C escapes, as dslrender prints names.
/** @param {string} name */
const shown = (name) => replaceControl(name, (c) => (c === "\n" ? "\\n" : c === "\t" ? "\\t"
  : `\\x${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`));

// For each WAV file that several sounds write, the line dslrender prints about them;
// returns the lines and, for each sound in such a group, its line.
/** @param {{ id: number, name: string }[]} sounds */
export function collisions(sounds) {
  const groups = new Map();
  for (const sound of sounds) {
    const wav = wavFileName(sound.name);
    if (!groups.has(wav)) groups.set(wav, []);
    groups.get(wav).push(sound);
  }
  const lines = [];
  const bySound = new Map();
  for (const [wav, group] of groups) {
    if (group.length < 2) continue;
    const names = group.map((/** @type {{ name: string }} */ sound) => dslFileName(sound.name)).sort(byteOrder).map(shown);
    const last = names[names.length - 1];
    const inputs = names.length === 2 ? `${names[0]} and ${last} both`
      : names.length === 3 ? `${names[0]}, ${names[1]} and ${last} all`
        : `${names[0]}, ${names[1]} and ${names.length - 2} more inputs all`;
    const line = `dslrender: ${inputs} write ${shown(wav)}; ${last}, the ${names.length === 2 ? "later" : "last"} in byte order, wins`;
    lines.push(line);
    group.forEach((/** @type {{ id: number }} */ sound) => bySound.set(sound.id, line));
  }
  return { lines, bySound };
}

/** @param {BankHost} host */
export function createBank(host) {
  const { dsl, element } = host;
  const locking = createLocks(dsl);
  const list = byId("bank-list");
  /** @type {Sound[]} */
  let sounds = [];
  /** @type {Sound | null} */
  let selected = null; // the sound shown in the editor
  let nextId = 1;
  /** @type {Awaited<ReturnType<typeof openStorage>> | null} */
  let storage = null;
  /** @type {{ sound: Sound, index: number }[]} */
  const deleted = []; // { sound, index }, the latest last, for Undo delete
  /** @type {Map<number, HTMLLIElement>} */
  const items = new Map(); // id -> the list item

  /** @param {number | null} id */
  const soundById = (id) => sounds.find((sound) => sound.id === id);
  /** @param {Sound | null} sound */
  const indexOf = (sound) => (sound ? sounds.indexOf(sound) : -1);

  /** The names of the files of the bank's sounds, but except's. @param {Sound | null} [except] */
  const takenNames = (except = null) => new Set(sounds.filter((sound) => sound !== except).map((sound) => dslFileName(sound.name)));

  // The first of NAME, NAME-2, NAME-3... (the number before the first dot, so that the
  // WAV file differs too) that no other sound's file has; taken: those files' names.
  /** @param {string} name @param {Sound | null} [except] @param {Set<string>} [taken] */
  function freeName(name, except = null, taken = takenNames(except)) {
    if (!taken.has(dslFileName(name))) return name;
    const dot = name.indexOf(".");
    const [head, tail] = dot < 0 ? [name, ""] : [name.slice(0, dot), name.slice(dot)];
    for (let n = 2; ; ++n) {
      const candidate = `${head}-${n}${tail}`;
      if (!taken.has(dslFileName(candidate))) return candidate;
    }
  }

  // ---- the list ----

  /** @param {Sound} sound @param {Rendering} [rendering] */
  function summarise(sound, rendering = dsl.render(sound.bytes)) {
    sound.level = levels(rendering.samples);
    const item = items.get(sound.id);
    if (item) drawThumbnail(within(item, "canvas", HTMLCanvasElement), rendering.samples);
    else sound.pendingSamples = rendering.samples;
  }

  /** @param {Sound} sound */
  function itemFor(sound) {
    const play = element("button", { class: "small play", title: "Play this sound", textContent: "▶",
      onclick: (/** @type {Event} */ event) => { event.stopPropagation(); host.play(dsl.render(sound.bytes).samples); } });
    const item = element("li", { class: "sound", "data-id": String(sound.id), tabIndex: 0 },
      play, element("canvas", { class: "thumb" }),
      element("span", { class: "sound-name" }), element("span", { class: "peak" }),
      element("span", { class: "collision", textContent: "⚠" }));
    item.addEventListener("click", () => select(sound));
    // Dragged onto another sound, a sound takes its place.
    item.draggable = true;
    item.addEventListener("dragstart", (event) => {
      if (!event.dataTransfer) return;
      event.dataTransfer.setData(DRAGGED_SOUND, String(sound.id));
      event.dataTransfer.effectAllowed = "move";
    });
    item.addEventListener("dragover", (event) => {
      if (event.dataTransfer && event.dataTransfer.types.includes(DRAGGED_SOUND)) event.preventDefault();
    });
    item.addEventListener("drop", (event) => {
      const dragged = event.dataTransfer && soundById(Number(event.dataTransfer.getData(DRAGGED_SOUND)));
      if (!dragged) return;
      event.preventDefault();
      event.stopPropagation();
      moveTo(dragged, indexOf(sound));
    });
    item.addEventListener("dblclick", () => startRename(sound));
    // Enter selects the focused sound; the arrow keys select the one before or after.
    item.addEventListener("keydown", (event) => {
      if (event.target !== item) return;
      const by = { ArrowUp: -1, ArrowLeft: -1, ArrowDown: 1, ArrowRight: 1 }[event.key];
      if (event.key === "Enter") select(sound);
      else if (by) {
        event.preventDefault();
        const next = sounds[indexOf(sound) + by];
        if (next) {
          select(next);
          items.get(next.id)?.focus();
        }
      }
    });
    items.set(sound.id, item);
    return item;
  }

  /** @param {Sound} sound @param {string | undefined} clash */
  function refreshItem(sound, clash) {
    const item = items.get(sound.id);
    if (!item) return;
    const editing = item.querySelector("input.rename");
    if (!editing) {
      const label = within(item, ".sound-name", HTMLElement);
      label.textContent = stem(dslFileName(sound.name));
      label.title = `${dslFileName(sound.name)}: dslrender writes ${wavFileName(sound.name)}`;
    }
    const { peak, clipped } = sound.level || { peak: 0, clipped: 0 };
    const meter = within(item, ".peak", HTMLElement);
    meter.textContent = `${decibels(peak)} dB`;
    meter.title = `peak ${peak}${clipped ? `, ${clipped} samples at full scale` : ""}`;
    meter.classList.toggle("warning-text", clipped > 0);
    item.classList.toggle("selected", sound === selected);
    item.setAttribute("aria-selected", String(sound === selected));
    const mark = within(item, ".collision", HTMLElement);
    mark.hidden = !clash;
    mark.title = clash || "";
    item.classList.toggle("collides", Boolean(clash));
  }

  // Brings the list, the collision lines and the buttons up to date.
  function refresh({ rebuild = false } = {}) {
    if (rebuild) {
      const ids = new Set(sounds.map((sound) => sound.id));
      for (const id of [...items.keys()]) if (!ids.has(id)) items.delete(id);
      list.replaceChildren(...sounds.map((sound) => items.get(sound.id) || itemFor(sound)));
      drawPending();
    }
    const { lines, bySound } = collisions(sounds);
    sounds.forEach((sound) => refreshItem(sound, bySound.get(sound.id)));
    byId("bank-collisions").replaceChildren(...lines.map((line) => element("li", { class: "warning-text", textContent: line })));
    byId("bank-count").textContent = `${sounds.length} ${sounds.length === 1 ? "sound" : "sounds"}`;
    const at = indexOf(selected);
    byId("bank-up", HTMLButtonElement).disabled = at <= 0;
    byId("bank-down", HTMLButtonElement).disabled = at < 0 || at >= sounds.length - 1;
    byId("bank-delete", HTMLButtonElement).disabled = sounds.length <= 1;
    const undoDelete = byId("bank-undo-delete");
    undoDelete.hidden = deleted.length === 0;
    if (deleted.length) undoDelete.textContent = `Undo delete of ${stem(dslFileName(deleted[deleted.length - 1].sound.name))}`;
  }

  let drawing = false;
  // Draws the pictures of the sounds that have their samples waiting: at once for a few,
  // in slices (the rest after each turn of the event loop) for many.
  function drawPending() {
    if (drawing) return;
    const pending = sounds.filter((sound) => sound.pendingSamples && items.has(sound.id));
    if (!pending.length) return;
    const canvases = pending.map((sound) => within(/** @type {HTMLLIElement} */ (items.get(sound.id)), "canvas", HTMLCanvasElement));
    // Every picture has the list's one size. Sized all at once, as plots.js sizes one, they
    // are drawn after one layout; sized as each is drawn, each would lay out the list again.
    if (canvases.length > 1) {
      const ratio = window.devicePixelRatio || 1;
      const width = Math.round(Math.max(50, Math.round(canvases[0].clientWidth)) * ratio);
      const height = Math.round(Math.max(30, Math.round(canvases[0].clientHeight)) * ratio);
      for (const canvas of canvases) Object.assign(canvas, { width, height });
    }
    const started = performance.now();
    for (let n = 0; n < pending.length; ++n) {
      if (performance.now() - started > SLICE_MS) {
        drawing = true;
        setTimeout(() => {
          drawing = false;
          drawPending();
        }, 0);
        return;
      }
      const samples = pending[n].pendingSamples;
      if (samples) drawThumbnail(canvases[n], samples);
      delete pending[n].pendingSamples;
    }
  }

  // Scrolls the list, and only the list, to show item.
  /** @param {HTMLElement | undefined} item */
  function reveal(item) {
    if (!item) return;
    const box = list.getBoundingClientRect();
    const at = item.getBoundingClientRect();
    if (at.top < box.top) list.scrollTop -= box.top - at.top;
    else if (at.bottom > box.bottom) list.scrollTop += at.bottom - box.bottom;
    if (at.left < box.left) list.scrollLeft -= box.left - at.left;
    else if (at.right > box.right) list.scrollLeft += at.right - box.right;
  }

  const saveBank = () => { if (storage) storage.bankChanged(sounds, selected ? selected.id : null); };

  /** @param {Sound | null | undefined} sound */
  function select(sound) {
    if (!sound || sound === selected) return;
    selected = sound;
    host.show(sound);
    reveal(items.get(sound.id));
    refresh();
    saveBank();
  }

  // Puts a sound at index, named freely among taken (the names of the bank's files, which
  // it joins), without bringing the list up to date.
  /** @param {Made} made @param {number} index @param {Set<string>} taken @param {Rendering} [rendering] */
  function insert(made, index, taken, rendering) {
    /** @type {Sound} */
    const sound = { id: nextId++, name: freeName(fitName(made.name), null, taken), bytes: made.bytes,
      undo: made.undo || [], redo: made.redo || [], locks: made.locks || [] };
    taken.add(dslFileName(sound.name));
    sounds.splice(Math.max(0, Math.min(index, sounds.length)), 0, sound);
    summarise(sound, rendering);
    if (storage) storage.soundChanged(sound);
    return sound;
  }

  // Adds a sound ({ name, bytes, undo, redo, locks }) after the selected one (or at
  // index) and selects it, unless select is false.
  /** @param {Made} made @param {{ index?: number, select?: boolean, rendering?: Rendering }} [options] */
  function add(made, { index = indexOf(selected) + 1, select: selecting = true, rendering } = {}) {
    const sound = insert(made, index, takenNames(), rendering);
    refresh({ rebuild: true });
    if (selecting) select(sound);
    saveBank();
    return sound;
  }

  // The editor changed the selected sound (its bytes, name or steps): rendering is the
  // editor's rendering of its bytes.
  /** @param {{ bytes: Uint8Array, name: string, undo: Step[], redo: Step[], rendering: Rendering }} current */
  function changed(current) {
    if (!selected) return;
    const renamed = current.name !== selected.name;
    Object.assign(selected, { bytes: current.bytes, name: current.name, undo: current.undo, redo: current.redo });
    if (selected.starter && (current.undo.length || renamed)) delete selected.starter;
    summarise(selected, current.rendering);
    refresh();
    if (storage) storage.soundChanged(selected);
  }

  // ---- locks ----

  // Bytes New or Mutate made for the selected sound, with its locked fields put back;
  // said tells what was kept, for the notice.
  /** @param {Uint8Array} bytes */
  function keepLocked(bytes) {
    if (!selected) return { bytes, said: "" };
    const locks = selected.locks;
    const { bytes: kept, missing } = locking.apply(bytes, selected.bytes, locks);
    const held = locks.length - missing.length;
    const parts = [];
    if (held) parts.push(`${held} locked ${held === 1 ? "field" : "fields"} kept`);
    if (missing.length) parts.push(`locked but not in the new sound: ${missing.join(", ")}`);
    return { bytes: kept, said: parts.length ? `; ${parts.join("; ")}` : "" };
  }

  // The lock toggles on the editor's rows, for the selected sound.
  /** @param {HTMLElement} controls */
  function showLocks(controls) {
    if (!selected) return;
    const sound = selected;
    locking.decorate(controls, sound.locks, () => { if (storage) storage.soundChanged(sound); });
  }

  // ---- adding, deleting, moving, renaming ----

  /** @param {string} kind "plain", "copy", "mutation" or a category */
  function addMade(kind) {
    const current = selected;
    if (!current) return;
    try {
      if (kind === "plain") {
        add({ name: "sound.dsl", bytes: host.plain() });
      } else if (kind === "copy") {
        add({ name: current.name, bytes: current.bytes.slice(), locks: [...current.locks] });
      } else if (kind === "mutation") {
        const seed = host.nextSeed();
        const amount = host.amount();
        const { bytes, said } = keepLocked(dsl.mutate(current.bytes, seed, amount));
        add({ name: current.name, bytes, locks: [...current.locks] });
        host.notice(`a mutation of ${dslFileName(current.name)}: dsltool mutate --seed ${seed} --amount ${amount}${said}`, "info");
      } else {
        const seed = host.nextSeed();
        add({ name: `${kind}.dsl`, bytes: dsl.newSound(kind, seed) });
        host.notice(`dsltool new ${kind} --seed ${seed}`, "info");
      }
    } catch (error) {
      host.notice(reason(error), "error");
    }
  }

  function remove() {
    if (sounds.length <= 1 || !selected) return;
    const index = indexOf(selected);
    const sound = selected;
    deleted.push({ sound, index });
    sounds.splice(index, 1);
    if (storage) storage.soundRemoved(sound.id);
    selected = null;
    refresh({ rebuild: true });
    select(sounds[Math.min(index, sounds.length - 1)]);
  }

  function undoDelete() {
    const last = deleted.pop();
    if (!last) return;
    sounds.splice(Math.min(last.index, sounds.length), 0, last.sound);
    refresh({ rebuild: true });
    if (storage) storage.soundChanged(last.sound);
    select(last.sound);
    refresh();
  }

  /** @param {Sound | null} sound @param {number} to */
  function moveTo(sound, to) {
    const from = indexOf(sound);
    if (!sound || from < 0 || to < 0 || to >= sounds.length || to === from) return;
    sounds.splice(to, 0, ...sounds.splice(from, 1));
    refresh({ rebuild: true });
    items.get(sound.id)?.focus();
    saveBank();
  }

  /** @param {number} by */
  const move = (by) => moveTo(selected, indexOf(selected) + by);

  /** @param {Sound | null} sound */
  function startRename(sound) {
    if (!sound) return;
    if (sound !== selected) select(sound);
    const item = items.get(sound.id);
    if (!item || item.querySelector("input.rename")) return;
    const label = within(item, ".sound-name", HTMLElement);
    const input = element("input", { type: "text", class: "rename", value: sound.name, "aria-label": "new name", spellcheck: false });
    label.replaceChildren(input);
    input.focus();
    input.select();
    let done = false;
    /** @param {boolean} keep */
    const finish = (keep) => {
      if (done) return;
      done = true;
      const wanted = input.value.trim();
      label.replaceChildren();
      if (keep && wanted !== sound.name) rename(sound, wanted);
      refresh();
    };
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter") finish(true);
      else if (event.key === "Escape") finish(false);
    });
    input.addEventListener("click", (event) => event.stopPropagation());
    input.addEventListener("blur", () => finish(true));
  }

  // Renames the selected sound: NAME becomes NAME.dsl unless it ends in .dsl; a name
  // another sound's file has is refused.
  /** @param {Sound} sound @param {string} wanted */
  function rename(sound, wanted) {
    const name = /\.dsl$/i.test(wanted) ? wanted : `${wanted}.dsl`;
    const problem = nameProblem(wanted) || (freeName(name, sound) !== name ? `${dslFileName(name)} is another sound's name` : null);
    if (problem) {
      host.notice(`Not renamed: ${problem}.`, "error");
      return false;
    }
    host.setName(name);
    return true;
  }

  // ---- opening files, folders and archives ----

  /** @param {string} name */
  const isArchive = (name) => /\.zip$/i.test(name);

  /** @param {Uint8Array} a @param {Uint8Array} b */
  const sameBytes = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);
  // The sound of the bank with made's file name and bytes, if there is one.
  /** @param {Made} made */
  const holding = (made) => sounds.find((sound) => dslFileName(sound.name) === dslFileName(made.name) && sameBytes(sound.bytes, made.bytes));

  // The page's first sound while it is the only one and untouched, else null.
  const untouchedStarter = () => (sounds.length === 1 && sounds[0].starter && sounds[0].undo.length === 0 ? sounds[0] : null);

  // Removes the page's untouched first sound once something is opened in its place.
  function dropStarter() {
    const starter = untouchedStarter();
    if (!starter) return;
    sounds = [];
    if (storage) storage.soundRemoved(starter.id);
    selected = null;
  }

  // files: [{ path, bytes }] (a folder's, or an archive's). Every .dsl is added, and
  // every .txt that builds and has no .dsl of its name beside it; the rest is told.
  /** @param {{ path: string, bytes: Uint8Array }[]} files @param {"archive" | "files"} from @param {string[]} [skipped] */
  async function addAll(files, from, skipped = []) {
    const breathe = slicer();
    /** @type {Made[]} */
    const made = [];
    const dslNames = new Set(files.filter((each) => isDsl(each.path)).map((each) => each.path.replace(/\.dsl$/i, "").toLowerCase()));
    const sorted = from === "archive" ? files : [...files].sort((a, b) => byteOrder(a.path, b.path));
    for (const { path, bytes } of sorted) {
      await breathe();
      const name = path.slice(path.lastIndexOf("/") + 1);
      if (isDsl(name)) made.push({ name, bytes });
      else if (isText(name)) {
        if (dslNames.has(path.replace(/\.txt$/i, "").toLowerCase())) continue; // its .dsl is there
        const built = dsl.fromText(bytes, name);
        if (built.bytes) made.push({ name: `${baseName(name)}.dsl`, bytes: built.bytes });
        else skipped.push(`${name} (${built.errors.length} ${built.errors.length === 1 ? "error" : "errors"})`);
      } else if (!isWav(name)) skipped.push(name);
    }
    // What the bank holds already, by name and bytes (the bank's own .zip opened again), is
    // not added twice (found by file name, so that many files cost no more than once each).
    // (The untouched first sound gives way to them all, even to a copy of itself.)
    /** @type {Map<string, Sound[]>} */
    const byFile = new Map();
    for (const sound of sounds) {
      const file = dslFileName(sound.name);
      byFile.set(file, [...(byFile.get(file) || []), sound]);
    }
    const held = (/** @type {Made} */ each) => (byFile.get(dslFileName(each.name)) || []).some((sound) => sameBytes(sound.bytes, each.bytes));
    const fresh = untouchedStarter() ? made : made.filter((each) => !held(each));
    const heldCount = made.length - fresh.length;
    if (fresh.length) {
      dropStarter();
      const taken = takenNames();
      /** @type {Sound | null} */
      let last = null;
      for (const [n, each] of fresh.entries()) {
        if (n % 100 === 99) host.notice(`adding ${fresh.length} sounds to the bank: ${n + 1} added…`, "info");
        last = insert(each, sounds.length, taken);
        await breathe();
      }
      refresh({ rebuild: true });
      // The list laid out anew, and the selected sound shown, each in a turn of its own.
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (last && sounds.includes(last)) select(last);
      saveBank();
    }
    let said = `${fresh.length} ${fresh.length === 1 ? "sound" : "sounds"} added to the bank`;
    if (heldCount) said += `; ${heldCount} ${heldCount === 1 ? "was" : "were"} there already`;
    // An archive of many other files is told by its first few, so that the notice stays a line.
    const told = skipped.length > SKIPPED_TOLD + 1 ? [...skipped.slice(0, SKIPPED_TOLD), `${skipped.length - SKIPPED_TOLD} more`] : skipped;
    if (skipped.length) said += `; not added: ${told.join(", ")}`;
    host.notice(said, fresh.length || heldCount ? "info" : "warning");
    return fresh.length;
  }

  // files: File objects, each perhaps with the path it has in a dropped folder.
  /** @param {(File & { folderPath?: string })[]} files */
  async function open(files) {
    if (files.length === 1 && !isArchive(files[0].name) && !files[0].folderPath) {
      await host.openOne(files[0]);
      return;
    }
    /** @type {{ path: string, bytes: Uint8Array }[]} */
    const read = [];
    /** @type {string[]} */
    const refused = [];
    for (const file of files) {
      const path = file.folderPath || file.webkitRelativePath || file.name;
      if (isArchive(file.name)) {
        if (file.size > ZIP_LIMITS.archiveBytes) refused.push(`${file.name} (not opened: larger than the ${ZIP_LIMITS.archiveBytes >> 20} MiB a bank opens)`);
        else {
          try {
            const { files: inside, skipped } = await unpack(file);
            read.push(...inside);
            refused.push(...skipped.filter(({ path: name }) => !isFinderCopy(name) && !isWav(name))
              .map(({ path: name, reason: why }) => `${name} in ${file.name}${why ? ` (${why})` : ""}`));
          } catch (error) {
            refused.push(`${file.name} (${reason(error)})`);
          }
        }
        continue;
      }
      if (!isDsl(file.name) && !isText(file.name)) {
        if (!isWav(file.name)) refused.push(file.name);
        continue;
      }
      if (file.size > MAX_FILE_SIZE) {
        refused.push(`${file.name} (${file.size} bytes, far larger than any description)`);
        continue;
      }
      try {
        read.push({ path, bytes: new Uint8Array(await file.arrayBuffer()) });
      } catch (error) {
        refused.push(`${file.name} (could not be read: ${reason(error)})`);
      }
    }
    const fromArchive = files.length === 1 && isArchive(files[0].name);
    await addAll(read, fromArchive ? "archive" : "files", refused);
  }

  // ---- saving ----

  // The files of the bank's folder: every sound's .dsl, with its .txt (the text dsltool
  // dump prints) and the .wav dslrender writes for it when asked. Where several sounds
  // write one WAV file, it is the rendering of the last in byte order, as dslrender's.
  /** @param {{ text?: boolean, wav?: boolean }} [options] */
  function folderFiles({ text = false, wav = false } = {}) {
    /** @type {{ name: string, bytes: Uint8Array }[]} */
    const files = [];
    /** @type {Map<string, Sound>} */
    const winners = new Map();
    for (const sound of sounds) {
      const file = dslFileName(sound.name);
      files.push({ name: file, bytes: sound.bytes });
      if (text) files.push({ name: textFileName(sound.name), bytes: utf8.encode(dsl.toText(sound.bytes, file)) });
      const output = wavFileName(sound.name);
      const before = winners.get(output);
      if (!before || byteOrder(dslFileName(before.name), file) < 0) winners.set(output, sound);
    }
    if (wav) {
      for (const [output, sound] of winners) files.push({ name: output, bytes: dsl.render(sound.bytes).wav });
    }
    return files;
  }

  function saveAll() {
    const zip = pack(folderFiles({ text: inputById("bank-with-text").checked, wav: inputById("bank-with-wav").checked }));
    host.download(zip, "sounds.zip", "application/zip");
  }

  // ---- start ----

  // Restores the kept bank (or starts one with first()), and adds the linked sound.
  /** @param {{ linked: Made | null, first: () => Made }} options */
  async function start({ linked, first }) {
    storage = await openStorage(host.storageProblem);
    const kept = storage.saved.sounds || [];
    // Each sound is rendered for its picture and peak: a large bank is restored in slices.
    const breathe = slicer();
    for (const each of kept) {
      const sound = { id: each.id, name: each.name, bytes: each.bytes, undo: each.undo || [], redo: each.redo || [], locks: each.locks || [] };
      sounds.push(sound);
      summarise(sound);
      await breathe();
    }
    nextId = Math.max(0, ...sounds.map((sound) => sound.id)) + 1;
    refresh({ rebuild: true });
    if (!sounds.length && !linked) {
      /** @type {Sound} */ (add(first(), { select: false })).starter = true;
    }
    if (sounds.length) select(soundById(storage.saved.selected) || sounds[0]);
    if (linked) addLinked(linked);
  }

  // A linked sound joins the bank (or, when the bank holds it already, is selected).
  /** @param {Made} linked */
  function addLinked(linked) {
    const same = holding(linked);
    if (same) select(same);
    else {
      dropStarter();
      add(linked);
    }
  }

  const bankAdd = byId("bank-add", HTMLSelectElement);
  bankAdd.addEventListener("change", () => {
    const kind = bankAdd.value;
    bankAdd.value = "";
    if (kind) addMade(kind);
  });
  bankAdd.append(element("optgroup", { label: "New" },
    ...dsl.categories.map((category) => element("option", { value: category, textContent: `new ${category}` }))));
  byId("bank-rename").addEventListener("click", () => startRename(selected));
  byId("bank-delete").addEventListener("click", remove);
  byId("bank-undo-delete").addEventListener("click", undoDelete);
  byId("bank-up").addEventListener("click", () => move(-1));
  byId("bank-down").addEventListener("click", () => move(1));
  byId("bank-save").addEventListener("click", saveAll);

  return {
    start, changed, add, open, addLinked, keepLocked, showLocks,
    // A sound opened by hand: it takes the place of the page's untouched first sound.
    /** @param {Made} made */
    addOpened(made) {
      dropStarter();
      return add(made, { index: sounds.length });
    }, freeName: (/** @type {string} */ name) => freeName(name, selected), folderFiles,
    get sounds() { return sounds; },
    get selected() { return selected; },
    flush: () => (storage ? storage.flush() : Promise.resolve()),
  };
}

// The sound editor: one description at a time, shown as controls, as its text form and
// as pictures of its rendering, and heard on every change.
//
// The description's bytes are the one state; everything else is made from them by the
// module (dslsynth.js): the fields the controls show (inspect), the bytes a moved
// control gives (encode), the text (toText, fromText), the rendering (render), new
// sounds and mutations. Undo and redo step through earlier bytes.

import { createBank } from "./bank.js";
import { MAX_FILE_SIZE } from "./constants.js";
import examples from "./examples.js";
import { createMatch } from "./match.js";
import { loadRenderer } from "./module.js";
import { COLORS, createPlots, decibels, levels } from "./plots.js";

(async () => {
  const $ = (id) => document.getElementById(id);
  const RENDER_TIMES_KEPT = 50;
  const TEXT_DELAY_MS = 150;

  const dsl = await loadRenderer();
  const SAMPLE_RATE = dsl.sampleRate;
  const plots = createPlots(SAMPLE_RATE);
  // The field table (the module's): the editor's cards and rows are made from it.
  const group = Object.fromEntries(dsl.groups.map((each) => [each.key, each]));
  const effects = dsl.groups.filter((each) => each.on);
  const links = dsl.fields.filter((field) => field.unit === "envelope-link");
  // A record of a group as an editor adds it: each field at its initial value.
  const initialRecord = (of) => Object.fromEntries(of.fields.map((field) =>
    [field.js, field.unit === "envelope-link" && field.initial < 0 ? null : field.unit === "on-off" ? Boolean(field.initial) : field.initial]));
  const label = (field) => field.text.replace(/-/g, " ");
  document.querySelector("h1").title = `dslsynth ${dsl.version}, compiled to WebAssembly`;

  const state = {
    bytes: new Uint8Array(0),
    name: "sound.dsl",
    inspection: null, // dsl.inspect(bytes)
    rendering: null, // dsl.render(bytes)
    undo: [],
    redo: [],
    lastGesture: null, // the control being moved (or the text being typed): its changes make one undo step
    view: { start: 0, end: SAMPLE_RATE },
    selection: null,
    renderTimes: [],
    textErrors: [],
    // The settings each effect had when it was last switched off.
    effectMemory: {},
  };

  const audio = {
    context: null,
    source: null,
    startedAt: 0,
    unlocked: false, // the listener has started playback once, so the browser lets it sound
    playing: false,
    playhead() {
      if (!this.playing) return null;
      const elapsed = (this.context.currentTime - this.startedAt) * SAMPLE_RATE;
      return $("loop").checked ? elapsed % SAMPLE_RATE : Math.min(elapsed, SAMPLE_RATE);
    },
  };

  let abNext = "before"; // what A/B plays next

  // The bank of sounds beside the editor (bank.js): it shows one of them here at a time.
  const bank = createBank({
    dsl,
    element: (...args) => element(...args),
    notice: (text, kind) => notice(text, kind),
    show: (sound) => showSound(sound),
    setName: (name) => setSound(state.bytes, { name }),
    play: (samples) => play(samples),
    nextSeed: () => nextSeed(),
    amount: () => $("amount").value,
    openOne: (file) => openFile(file),
    // One envelope and one generator as the + buttons add them, the effects off.
    plain: () => dsl.encode(Object.fromEntries(dsl.groups.filter((each) => each.count > 1).map((each) => [each.key, [initialRecord(each)]]))),
    download: (bytes, name, type) => download(bytes, name, type),
    storageProblem(text) {
      const box = $("storage-status");
      box.hidden = !text;
      box.textContent = text || "";
    },
  });

  // The Match… dialog (match.js): the description nearest a recording becomes the
  // current sound, as one undo step.
  const matcher = createMatch({
    dsl,
    element: (...args) => element(...args),
    adopt: (bytes, name) => setSound(bytes, { name: bank.freeName(name) }),
  });
  matcher.attach($("match"));

  // ---- names ----

  const baseName = (name) => name.replace(/\.[^.]*$/, "") || "sound";
  const textName = () => `${baseName(state.name)}.txt`;
  // dslrender names the WAV file after the part of the input's name before its first dot.
  const wavName = () => `${state.name.split(".")[0] || "sound"}.wav`;

  // ---- notices ----

  function notice(text, kind = "info") {
    const box = $("notice");
    box.textContent = text;
    box.className = `notice ${kind}`;
    box.hidden = !text;
  }

  // ---- rendering and state ----

  function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  }

  function renderNow() {
    const started = performance.now();
    state.rendering = dsl.render(state.bytes);
    const took = performance.now() - started;
    state.renderTimes.push(took);
    if (state.renderTimes.length > RENDER_TIMES_KEPT) state.renderTimes.shift();
    $("render-time").textContent = `render ${took.toFixed(1)} ms · median ${median(state.renderTimes).toFixed(1)} ms`;

    const { samples, messages } = state.rendering;
    const { peak, clipped } = levels(samples);
    $("level").textContent = `peak ${peak} (${decibels(peak)} dBFS)`;
    const warning = $("clip-warning");
    warning.hidden = clipped === 0;
    warning.textContent = `${clipped} ${clipped === 1 ? "sample" : "samples"} at full scale: clipped`;
    const list = $("render-messages");
    list.replaceChildren(...(messages.length ? messages : ["no messages"]).map((text) => {
      const item = document.createElement("li");
      item.textContent = messages.length ? `Read it: ${text}` : text;
      item.className = messages.length ? "warning-text" : "quiet";
      return item;
    }));
  }

  // Makes bytes the current description. from: "controls", "text" or "outside" (the
  // last rebuilds the controls); record: false for undo and redo; gesture: what made the
  // change, when the changes it goes on making are to be one undo step.
  function setSound(bytes, { name = state.name, from = "outside", record = true, gesture = null } = {}) {
    const same = bytes.length === state.bytes.length && bytes.every((value, i) => value === state.bytes[i]) && name === state.name;
    if (record && !same) {
      if (gesture === null || gesture !== state.lastGesture) {
        state.undo.push({ bytes: state.bytes, name: state.name });
        state.redo = [];
      }
      state.lastGesture = gesture;
    }
    $("link-box").hidden = true;
    notice("");
    state.bytes = bytes;
    state.name = name;
    $("file-name").textContent = name;
    renderNow();
    if ($("play-on-change").checked && audio.unlocked) play();
    state.inspection = dsl.inspect(bytes);
    if (from !== "controls") {
      buildControls();
      bank.showLocks($("controls"));
    }
    if (from !== "text") showText(dsl.toText(bytes, name));
    $("undo").disabled = state.undo.length === 0;
    $("redo").disabled = state.redo.length === 0;
    $("ab").disabled = state.undo.length === 0;
    abNext = "before";
    scheduleDrawing();
    bank.changed({ bytes, name, undo: state.undo, redo: state.redo, rendering: state.rendering });
  }

  // Shows a sound of the bank, with its own undo and redo steps.
  function showSound(sound) {
    state.undo = sound.undo;
    state.redo = sound.redo;
    state.lastGesture = null;
    setSound(sound.bytes, { name: sound.name, record: false });
  }

  function step(from, to) {
    if (from.length === 0) return;
    to.push({ bytes: state.bytes, name: state.name });
    const { bytes, name } = from.pop();
    state.lastGesture = null;
    setSound(bytes, { name, record: false });
  }

  const undo = () => step(state.undo, state.redo);
  const redo = () => step(state.redo, state.undo);

  // The fields after a control changed them: encoded by the module and made current.
  function applyFields(from = "controls", gesture = null) {
    try {
      setSound(dsl.encode(state.inspection.fields), { from, gesture });
    } catch (error) {
      notice(error.message, "error");
    }
  }

  // ---- drawing ----

  let drawingScheduled = false;
  function scheduleDrawing() {
    if (drawingScheduled) return;
    drawingScheduled = true;
    requestAnimationFrame(() => {
      drawingScheduled = false;
      drawAll();
    });
  }

  function drawWaveform() {
    plots.drawWaveform($("waveform"), state.rendering.samples, state.view, { playhead: audio.playhead(), selection: state.selection });
    const { start, end } = state.view;
    $("zoom-label").textContent = start === 0 && end === SAMPLE_RATE
      ? "whole second"
      : `${((start / SAMPLE_RATE) * 1000).toFixed(1)}–${((end / SAMPLE_RATE) * 1000).toFixed(1)} ms`;
  }

  function legend(element, count, label) {
    element.replaceChildren(...Array.from({ length: count }, (_, i) => {
      const chip = document.createElement("span");
      chip.className = "chip";
      chip.style.setProperty("--chip", COLORS[i]);
      chip.textContent = `${label} ${i}`;
      return chip;
    }));
  }

  function drawAll() {
    if (!state.rendering) return;
    drawWaveform();
    const { fields, curves, pitch, level, pitchStride } = state.inspection;
    // A frequency envelope is drawn as it is heard, at half speed; one that drives an
    // amplitude too is drawn both ways.
    const speeds = fields.envelopes.map((_, e) => ({ stored: !users(e, "frequency").length || users(e, "amplitude").length > 0,
      heard: users(e, "frequency").length > 0 }));
    plots.drawCurves($("curves"), curves, speeds);
    legend($("envelope-legend"), fields.envelopes.length, "env");
    plots.drawPitch($("pitch"), pitch, level, pitchStride);
    legend($("pitch-legend"), fields.generators.length, "gen");
    plots.drawSpectrogram($("spectrogram"), state.rendering.samples);
  }

  // ---- hearing ----

  function stop() {
    if (audio.source) {
      audio.source.onended = null;
      audio.source.stop();
      audio.source = null;
    }
    audio.playing = false;
    $("play").textContent = "▶ Play";
    $("playback").textContent = "";
    scheduleDrawing();
  }

  // samples: the current sound's unless given; what: what the playback line calls them.
  function play(samples = state.rendering.samples, what = "") {
    try {
      if (!audio.context) audio.context = new AudioContext({ sampleRate: SAMPLE_RATE });
      if (audio.context.state === "suspended") audio.context.resume();
    } catch (error) {
      notice(`This browser gives no audio output (${error.message}).`, "error");
      return;
    }
    stop();
    const buffer = audio.context.createBuffer(1, samples.length, SAMPLE_RATE);
    const channel = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) channel[i] = samples[i] / 32768;
    const source = audio.context.createBufferSource();
    source.buffer = buffer;
    source.loop = $("loop").checked;
    source.connect(audio.context.destination);
    source.onended = () => stop();
    source.start();
    Object.assign(audio, { source, startedAt: audio.context.currentTime, unlocked: true, playing: true });
    window.dslEditor.lastPlayback = { length: buffer.length, sampleRate: buffer.sampleRate, contextRate: audio.context.sampleRate,
      first: Array.from(channel.subarray(0, 64)) };
    $("play").textContent = "■ Stop";
    $("playback").textContent = `playing ${what}${buffer.length} samples at ${buffer.sampleRate} Hz`;
    requestAnimationFrame(function follow() {
      if (!audio.playing) return;
      drawWaveform();
      requestAnimationFrame(follow);
    });
  }

  const togglePlay = () => (audio.playing ? stop() : play());

  // A/B: each press plays, in turn, the sound as it was before its last change and as it is.
  function playAB() {
    if (abNext === "before" && state.undo.length) {
      play(dsl.render(state.undo[state.undo.length - 1].bytes).samples, "A, before the last change: ");
      abNext = "now";
    } else {
      play(state.rendering.samples, "B, now: ");
      abNext = "before";
    }
  }

  // ---- controls ----

  function element(tag, attributes = {}, ...children) {
    const made = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (key === "class") made.className = value;
      else if (key in made) made[key] = value;
      else made.setAttribute(key, value);
    }
    made.append(...children);
    return made;
  }

  // A slider over a field's whole range for the units a person reads, the value in those
  // units, and the exact stored value, editable. Frequencies slide on a logarithmic scale.
  function fieldRow({ label, key, get, set, max, show, logarithmic = false }) {
    const positions = logarithmic ? 1000 : max;
    const toPosition = (value) => (logarithmic ? Math.round((Math.log1p(value) / Math.log1p(max)) * positions) : value);
    const fromPosition = (position) => (logarithmic ? Math.round(Math.expm1((position / positions) * Math.log1p(max))) : position);
    const slider = element("input", { type: "range", min: 0, max: positions, step: 1, "aria-label": label });
    const shown = element("span", { class: "value" });
    const exact = element("input", { type: "number", min: 0, max, step: 1, class: "exact", title: "the stored value", "aria-label": `${label}, stored value` });
    const row = element("div", { class: "row", "data-field": key }, element("label", {}, label), slider, shown, exact);
    const refresh = (except) => {
      const value = get();
      if (except !== slider) slider.value = toPosition(value);
      if (except !== exact) exact.value = value;
      shown.textContent = show(value);
    };
    const change = (value, source) => {
      set(value);
      refresh(source);
      applyFields("controls", row);
    };
    // A slider's drag, or the typing of a value, ends with its change event.
    const end = () => { state.lastGesture = null; };
    slider.addEventListener("input", () => change(fromPosition(Number(slider.value)), slider));
    slider.addEventListener("change", end);
    exact.addEventListener("input", () => {
      const value = Number(exact.value);
      const good = exact.value !== "" && Number.isInteger(value) && value >= 0 && value <= max;
      exact.classList.toggle("invalid", !good);
      if (!good) return;
      change(value, exact);
    });
    exact.addEventListener("change", () => { end(); refresh(); exact.classList.remove("invalid"); });
    refresh();
    return row;
  }

  function choiceRow({ label, key, value, options, onChange }) {
    const select = element("select", { "aria-label": label },
      ...options.map(([optionValue, text]) => element("option", { value: String(optionValue), textContent: text })));
    select.value = String(value);
    select.addEventListener("change", () => onChange(select.value));
    return element("div", { class: "row choice", "data-field": key }, element("label", {}, label), select);
  }

  function linkOptions(current) {
    const count = state.inspection.fields.envelopes.length;
    const options = [["none", "none"], ...Array.from({ length: count }, (_, e) => [e, `envelope ${e}`])];
    if (current !== null && current >= count) options.push([current, `${current} (not in the description: silent)`]);
    return options;
  }

  function card(title, note, onRemove, rows) {
    const head = element("div", { class: "card-head" }, element("strong", {}, title), element("span", { class: "quiet", title: note }, note));
    if (onRemove) {
      head.append(element("button", { class: "small remove", title: `Remove ${title.toLowerCase()}`, textContent: "remove", onclick: onRemove }));
    }
    return element("div", { class: "card" }, head, ...rows);
  }

  // The generators whose link that shapes this (an amplitude or a frequency) names envelope e.
  const users = (e, shapes) => state.inspection.fields.generators
    .map((generator, g) => (links.some((field) => field.shapes === shapes && generator[field.js] === e) ? g : -1))
    .filter((g) => g >= 0);

  // What an envelope drives, as the text form's comments say it.
  function drives(e) {
    const amplitude = users(e, "amplitude");
    const frequency = users(e, "frequency");
    const parts = [];
    if (amplitude.length) parts.push(`amplitude of gen ${amplitude.join(", ")}`);
    if (frequency.length) {
      parts.push(`frequency of gen ${frequency.join(", ")} (read at half speed: times as heard, ${amplitude.length ? "stored/heard" : "twice the stored"})`);
    }
    return parts.join("; ") || "drives nothing";
  }

  // A value as a person reads it; an envelope's durations as they are heard: twice as
  // long where it drives a frequency, stored/heard where it drives an amplitude too.
  function shown(field, value, envelope) {
    if (field.unit !== "duration" || envelope === undefined || !users(envelope, "frequency").length) return dsl.show(field, value);
    const heard = dsl.show(field, value, true);
    return users(envelope, "amplitude").length ? `${dsl.show(field, value).replace(" ms", "")}/${heard}` : heard;
  }

  // The rows of one envelope, generator or effect: a slider row for a number, a choice for
  // a waveform or a link; an effect's switch is its card's head.
  function rowsOf(of, record, index) {
    const rows = [];
    for (const field of of.fields) {
      const key = field.js;
      if (field.unit === "on-off") continue;
      if (field.unit === "waveform" || field.unit === "envelope-link") {
        const value = record()[key];
        const options = field.unit === "envelope-link" ? linkOptions(value)
          : Array.from({ length: field.max - field.min + 1 }, (_, i) => [field.min + i, dsl.show(field, field.min + i)])
            .filter(([number, name]) => number === value || name !== String(number))
            .map(([number, name]) => [number, name === String(number) ? `${number} (unknown: silent)` : name]);
        rows.push(choiceRow({ label: label(field), key, value: value === null ? "none" : value, options,
          onChange: (chosen) => { record()[key] = chosen === "none" ? null : Number(chosen); applyFields("outside"); } }));
        continue;
      }
      rows.push(fieldRow({ label: label(field), key, max: field.max, logarithmic: field.unit === "hertz",
        show: (value) => shown(field, value, of === group.envelopes ? index : undefined),
        get: () => record()[key], set: (value) => { record()[key] = value; } }));
    }
    return rows;
  }

  function removeEnvelope(e) {
    const { fields } = state.inspection;
    fields.envelopes.splice(e, 1);
    for (const generator of fields.generators) {
      for (const { js: key } of links) {
        const link = generator[key];
        if (link === e) generator[key] = null;
        else if (link !== null && link > e && link < group.envelopes.count) generator[key] = link - 1;
      }
    }
    applyFields("outside");
  }

  // The summary of an effect's settings, as the text form's comment gives it.
  const effectNote = (of, settings) => of.fields.filter((field) => field !== of.on)
    .map((field) => `${label(field)} ${dsl.show(field, settings[field.js])}`).join(", ");

  function buildControls() {
    const { fields } = state.inspection;
    const wave = group.generators.fields.find((field) => field.unit === "waveform");
    const repeated = (of, title, note, remove) => fields[of.key].map((_, i) => card(`${title} ${i}`, note(i),
      fields[of.key].length > 1 ? () => remove(i) : null, rowsOf(of, () => state.inspection.fields[of.key][i], i)));
    $("envelopes").replaceChildren(...repeated(group.envelopes, "Envelope", drives, removeEnvelope));
    $("add-envelope").disabled = fields.envelopes.length >= group.envelopes.count;
    const removeGenerator = (g) => { state.inspection.fields.generators.splice(g, 1); applyFields("outside"); };
    $("generators").replaceChildren(...repeated(group.generators, "Generator", (g) => {
      const name = dsl.show(wave, fields.generators[g][wave.js]);
      return name === String(fields.generators[g][wave.js]) ? "silent" : name;
    }, removeGenerator));
    $("add-generator").disabled = fields.generators.length >= group.generators.count;

    const effect = (of) => {
      const name = of.key;
      const settings = fields[name];
      const on = of.on.js;
      const toggle = element("input", { type: "checkbox", checked: settings[on], "aria-label": `${name} on` });
      toggle.addEventListener("change", () => {
        const current = state.inspection.fields[name];
        if (toggle.checked) Object.assign(current, state.effectMemory[name] || initialRecord(of), { [on]: true });
        else {
          state.effectMemory[name] = { ...current };
          current[on] = false;
        }
        applyFields("outside");
      });
      const title = name[0].toUpperCase() + name.slice(1);
      const head = element("div", { class: "card-head" }, element("label", { class: "switch" }, toggle, element("strong", {}, title)),
        element("span", { class: "quiet" }, settings[on] ? effectNote(of, settings) : "off"));
      return element("div", { class: `card effect ${settings[on] ? "" : "off"}`, "data-effect": name }, head,
        ...(settings[on] ? rowsOf(of, () => state.inspection.fields[name]) : []));
    };
    $("effects").replaceChildren(...effects.map(effect));
  }

  $("add-envelope").addEventListener("click", () => {
    state.inspection.fields.envelopes.push(initialRecord(group.envelopes));
    applyFields("outside");
  });
  $("add-generator").addEventListener("click", () => {
    state.inspection.fields.generators.push(initialRecord(group.generators));
    applyFields("outside");
  });

  // ---- the text form ----

  const textArea = $("text");
  const gutter = $("gutter");

  // The height each line takes once wrapped, measured line by line in a hidden text box
  // as wide as the text's, which wraps as it does.
  const rowsCopy = element("textarea", { id: "text-rows", tabIndex: -1, "aria-hidden": "true" });
  textArea.after(rowsCopy);

  function showGutter() {
    const lines = textArea.value.split("\n");
    const count = lines.length;
    // The width to the fraction of a pixel (clientWidth rounds it), less a scroll bar.
    rowsCopy.style.width = `${textArea.getBoundingClientRect().width - (textArea.offsetWidth - textArea.clientWidth)}px`;
    const padding = rowsCopy.offsetHeight; // its height is its padding alone
    const heights = lines.map((line) => {
      rowsCopy.value = line;
      return rowsCopy.scrollHeight - padding;
    });
    // An error outranks a warning on the same line.
    const marked = new Map();
    for (const each of state.textErrors) {
      if (marked.get(each.line) !== "error") marked.set(each.line, each.severity);
    }
    gutter.replaceChildren(...Array.from({ length: count }, (_, i) => {
      const line = element("span", { textContent: `${i + 1}` });
      line.style.height = `${heights[i]}px`;
      if (marked.has(i + 1)) line.className = marked.get(i + 1);
      return line;
    }));
    gutter.scrollTop = textArea.scrollTop;
  }

  // messages: fromText's, in the order dsltool build prints them.
  function showTextMessages(messages) {
    state.textErrors = messages;
    const errors = messages.filter((each) => each.severity === "error").length;
    $("text-messages").replaceChildren(...messages.map((each) => {
      const item = element("li", { class: `${each.severity}-text`, textContent: each.message });
      if (each.line > 0) {
        item.classList.add("jump");
        item.title = `go to line ${each.line}`;
        item.addEventListener("click", () => goToLine(each.line));
      }
      return item;
    }));
    $("text-status").textContent = errors
      ? `${errors} ${errors === 1 ? "error" : "errors"}: the last good sound keeps playing`
      : "builds";
    $("text-status").className = errors ? "error-text" : "quiet";
    showGutter();
  }

  function showText(text) {
    textArea.value = text;
    showTextMessages([]);
  }

  function goToLine(line) {
    const lines = textArea.value.split("\n");
    const start = lines.slice(0, line - 1).reduce((sum, each) => sum + each.length + 1, 0);
    textArea.focus();
    textArea.setSelectionRange(start, start + lines[line - 1].length);
  }

  function readText() {
    const { bytes, errors, messages } = dsl.fromText(textArea.value, textName());
    showTextMessages(messages);
    if (bytes) setSound(bytes, { from: "text", gesture: "text" });
    return errors.length === 0;
  }

  let textTimer = 0;
  textArea.addEventListener("input", () => {
    clearTimeout(textTimer);
    textTimer = setTimeout(readText, TEXT_DELAY_MS);
    showGutter();
  });
  textArea.addEventListener("blur", () => { state.lastGesture = null; });
  textArea.addEventListener("scroll", () => { gutter.scrollTop = textArea.scrollTop; });
  let textWidth = 0;
  new ResizeObserver(() => {
    const width = textArea.getBoundingClientRect().width;
    if (width !== textWidth) showGutter();
    textWidth = width;
  }).observe(textArea);

  // ---- inventing ----

  const seedBox = $("seed");
  function nextSeed() {
    if (!$("keep-seed").checked || seedBox.value.trim() === "") seedBox.value = dsl.randomSeed();
    return seedBox.value.trim();
  }

  $("categories").replaceChildren(...dsl.categories.map((category) => element("button", {
    textContent: category, "data-category": category, title: `dsltool new ${category}`,
    onclick: () => {
      const seed = nextSeed();
      try {
        const { bytes, said } = bank.keepLocked(dsl.newSound(category, seed));
        setSound(bytes, { name: bank.freeName(`${category}.dsl`) });
        notice(`dsltool new ${category} --seed ${seed}${said}`, "info");
      } catch (error) {
        notice(error.message, "error");
      }
    },
  })));

  const amount = $("amount");
  amount.addEventListener("input", () => { $("amount-value").textContent = Number(amount.value).toFixed(2); });
  $("mutate").addEventListener("click", () => {
    const seed = nextSeed();
    try {
      const { bytes, said } = bank.keepLocked(dsl.mutate(state.bytes, seed, amount.value));
      setSound(bytes);
      notice(`dsltool mutate --seed ${seed} --amount ${amount.value}${said}`, "info");
    } catch (error) {
      notice(error.message, "error");
    }
  });

  // ---- files and links ----

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = element("a", { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  $("save-dsl").addEventListener("click", () => download(state.bytes, `${baseName(state.name)}.dsl`, "application/octet-stream"));
  $("save-txt").addEventListener("click", () => {
    const text = state.textErrors.some((each) => each.severity === "error") ? dsl.toText(state.bytes, state.name) : textArea.value;
    download(new TextEncoder().encode(text), textName(), "text/plain");
  });
  $("save-wav").addEventListener("click", () => download(state.rendering.wav, wavName(), "audio/wav"));

  // A text form (a string or a file's bytes) as a file of that name gives it; with
  // errors, the text and its errors are shown and the current sound stays.
  function openText(text, name) {
    const { bytes, errors, messages } = dsl.fromText(text, name);
    const written = typeof text === "string" ? text : new TextDecoder().decode(text);
    if (!bytes) {
      textArea.value = written;
      showTextMessages(messages);
      notice(`${name} has ${errors.length} ${errors.length === 1 ? "error" : "errors"} (see the text): the last good sound keeps playing.`, "error");
      return;
    }
    bank.addOpened({ bytes, name: `${baseName(name)}.dsl` });
    // The text as it was written, its comments too, in place of the dump.
    textArea.value = written;
    showTextMessages(messages);
    notice(`opened ${name}`, "info");
  }

  const examplesMenu = $("examples");
  examplesMenu.append(...examples.map(([name]) => element("option", { value: name, textContent: name })));
  examplesMenu.addEventListener("change", () => {
    const chosen = examples.find(([name]) => name === examplesMenu.value);
    examplesMenu.value = "";
    if (chosen) openText(chosen[1], `${chosen[0]}.txt`);
  });

  async function openFile(file) {
    if (file.size > MAX_FILE_SIZE) {
      notice(`${file.name} is ${file.size} bytes, far larger than any description (at most ${MAX_FILE_SIZE} are read): the current sound stays.`, "error");
      return;
    }
    let contents;
    try {
      contents = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      notice(`${file.name} could not be read (${error.message || error.name}): the current sound stays.`, "error");
      return;
    }
    if (/\.txt$/i.test(file.name)) {
      openText(contents, file.name);
      return;
    }
    bank.addOpened({ bytes: contents, name: file.name });
    const { messages } = state.rendering;
    notice(messages.length ? `${file.name}: the renderer says: ${messages.join(" ")}` : `opened ${file.name}`, messages.length ? "warning" : "info");
  }

  const picker = $("file-picker");
  $("open").addEventListener("click", () => picker.click());
  picker.addEventListener("change", () => {
    if (picker.files.length) bank.open([...picker.files]);
    picker.value = "";
  });
  const folderPicker = $("folder-picker");
  $("open-folder").addEventListener("click", () => folderPicker.click());
  folderPicker.addEventListener("change", () => {
    if (folderPicker.files.length) bank.open([...folderPicker.files]);
    folderPicker.value = "";
  });

  const overlay = $("drop-overlay");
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
    if (event.dataTransfer) droppedFiles(event.dataTransfer).then((files) => { if (files.length) bank.open(files); });
  });

  // The files dropped, those inside dropped folders too (each with its path in folderPath).
  async function droppedFiles(transfer) {
    const entries = [...(transfer.items || [])].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (!entries.some((entry) => entry.isDirectory)) return [...transfer.files];
    const files = [];
    const visit = async (entry) => {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        files.push(Object.assign(file, { folderPath: entry.fullPath.replace(/^\//, "") }));
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (!batch.length) break;
          for (const each of batch) await visit(each);
        }
      }
    };
    try {
      for (const entry of entries) await visit(entry);
    } catch (error) {
      notice(`The dropped folder could not be read whole (${error.message || error.name}).`, "error");
    }
    return files;
  }

  // Links carry the description in their fragment: #name=NAME&dsl=BASE64URL.
  function toBase64Url(bytes) {
    let binary = "";
    bytes.forEach((value) => { binary += String.fromCharCode(value); });
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  function fromBase64Url(text) {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return Uint8Array.from(binary, (character) => character.charCodeAt(0));
  }

  function linkToSound() {
    const base = location.href.split("#")[0];
    return `${base}#name=${encodeURIComponent(state.name)}&dsl=${toBase64Url(state.bytes)}`;
  }

  // What a link's fragment carries: { sound } (null when it carries none) or { problem },
  // the notice to give once the page shows its sound.
  function soundFromLink() {
    const fields = new URLSearchParams(location.hash.slice(1));
    if (!fields.has("dsl")) return { sound: null };
    const text = fields.get("dsl");
    // Base64 carries 3 bytes in 4 characters: a longer text is refused before it is decoded.
    if (text.length > Math.ceil(MAX_FILE_SIZE / 3) * 4) {
      return { problem: `The link's description is longer than the ${MAX_FILE_SIZE} bytes a description can be: the current sound stays.` };
    }
    try {
      const bytes = fromBase64Url(text);
      if (bytes.length > MAX_FILE_SIZE) throw new Error("too large");
      const name = fields.get("name") || "sound.dsl";
      return { sound: { bytes, name: /^[^/]+$/.test(name) && name !== "." && name !== ".." ? name : "sound.dsl" } };
    } catch (error) {
      return { problem: "The link's description could not be read (it is not base64url): the current sound stays." };
    }
  }

  $("copy-link").addEventListener("click", async () => {
    const link = linkToSound();
    const box = $("link");
    box.value = link;
    $("link-box").hidden = false;
    box.select();
    try {
      await navigator.clipboard.writeText(link);
      notice("The link is copied: it carries this sound.", "info");
    } catch (error) {
      notice("Copy the link from the box below: it carries this sound.", "info");
    }
  });

  // A linked sound joins the bank; the fragment then goes, so that a reload adds it no more.
  function forgetLink() {
    try {
      history.replaceState(null, "", location.href.split("#")[0]);
    } catch (error) {
      // some browsers refuse it for a page opened from disk; a reload finds the sound kept
    }
  }
  window.addEventListener("hashchange", () => {
    const { sound: linked, problem } = soundFromLink();
    if (linked) {
      bank.addLinked(linked);
      forgetLink();
    }
    if (problem) notice(problem, "error");
  });

  // ---- the waveform's zoom ----

  const waveform = $("waveform");
  const sampleAt = (event) => {
    const box = waveform.getBoundingClientRect();
    const { start, end } = state.view;
    return Math.round(start + ((event.clientX - box.left) / box.width) * (end - start));
  };
  waveform.addEventListener("pointerdown", (event) => {
    waveform.setPointerCapture(event.pointerId);
    state.selection = [sampleAt(event), sampleAt(event)];
  });
  waveform.addEventListener("pointermove", (event) => {
    if (!state.selection) return;
    state.selection[1] = sampleAt(event);
    drawWaveform();
  });
  waveform.addEventListener("pointerup", () => {
    const [a, b] = state.selection || [0, 0];
    state.selection = null;
    if (Math.abs(b - a) >= 16) state.view = { start: Math.max(0, Math.min(a, b)), end: Math.min(SAMPLE_RATE, Math.max(a, b)) };
    drawWaveform();
  });
  const zoom = (factor) => {
    const { start, end } = state.view;
    const middle = (start + end) / 2;
    const half = Math.min(SAMPLE_RATE / 2, Math.max(16, ((end - start) * factor) / 2));
    const from = Math.max(0, Math.min(SAMPLE_RATE - 2 * half, middle - half));
    state.view = { start: Math.round(from), end: Math.round(from + 2 * half) };
    drawWaveform();
  };
  $("zoom-in").addEventListener("click", () => zoom(0.5));
  $("zoom-out").addEventListener("click", () => zoom(2));
  $("zoom-all").addEventListener("click", () => { state.view = { start: 0, end: SAMPLE_RATE }; drawWaveform(); });
  waveform.addEventListener("dblclick", () => { state.view = { start: 0, end: SAMPLE_RATE }; drawWaveform(); });

  // ---- keys and buttons ----

  $("play").addEventListener("click", togglePlay);
  $("ab").addEventListener("click", playAB);
  $("loop").addEventListener("change", () => { if (audio.source) audio.source.loop = $("loop").checked; });
  $("undo").addEventListener("click", undo);
  $("redo").addEventListener("click", redo);
  const typing = (target) => target.tagName === "TEXTAREA" || target.tagName === "SELECT"
    || (target.tagName === "INPUT" && !["range", "checkbox", "button"].includes(target.type));
  document.addEventListener("keydown", (event) => {
    if (typing(event.target)) return;
    if (event.key === " ") {
      event.preventDefault();
      togglePlay();
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "z") {
      event.preventDefault();
      if (event.shiftKey) redo();
      else undo();
    } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "y") {
      event.preventDefault();
      redo();
    }
  });
  window.addEventListener("resize", scheduleDrawing);
  const head = $("head");
  new ResizeObserver(() => document.documentElement.style.setProperty("--head-height", `${head.offsetHeight}px`)).observe(head);

  // ---- start ----

  window.dslEditor = {
    dsl,
    get bytes() { return state.bytes; },
    get name() { return state.name; },
    get text() { return textArea.value; },
    get rendering() { return state.rendering; },
    get renderTimes() { return [...state.renderTimes]; },
    get undoSteps() { return state.undo.length; },
    bank,
    match: matcher,
    lastPlayback: null,
  };
  const { sound: linked, problem: linkProblem } = soundFromLink();
  seedBox.value = "1";
  await bank.start({ linked, first: () => ({ bytes: dsl.newSound("laser", "1"), name: "laser.dsl" }) });
  if (linked) forgetLink();
  if (linkProblem) notice(linkProblem, "error");
  document.body.dataset.ready = "true";
})().catch((error) => {
  const box = document.getElementById("notice");
  box.hidden = false;
  box.className = "notice error";
  box.textContent = `The editor could not start: ${error.message}`;
});

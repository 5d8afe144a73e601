// @ts-check
// The pictures of the current sound (plots.js draws them): the waveform with its zoom
// and playhead, the envelopes' curves, the pitch heard and the spectrogram, redrawn at
// most once a frame. Times are samples at the module's sample rate; the view is the
// stretch of the second the waveform shows.

import { users } from "./controls.js";
import { byId, canvasById } from "./dom.js";
import { formatFixed } from "./format.js";
import { COLORS, createPlots } from "./plots.js";

/**
 * @typedef {object} PicturesHost
 * @property {import("./module.js").Renderer} dsl
 * @property {() => { rendering: import("./module.js").Rendering, inspection: import("./module.js").Inspection } | null} current
 * @property {() => number | null} playhead
 */

/** @param {PicturesHost} host */
export function createPictures(host) {
  const { dsl } = host;
  const rate = dsl.sampleRate;
  const plots = createPlots(rate);
  const waveform = canvasById("waveform");
  let view = { start: 0, end: rate };
  /** @type {[number, number] | null} */
  let selection = null;
  let scheduled = false;

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      drawAll();
    });
  }

  function drawWaveform() {
    const current = host.current();
    if (!current) return;
    plots.drawWaveform(waveform, current.rendering.samples, view, { playhead: host.playhead(), selection });
    const { start, end } = view;
    /** @param {number} sample */
    const ms = (sample) => formatFixed((sample / rate) * 1000, 1);
    byId("zoom-label").textContent = start === 0 && end === rate ? "whole second" : `${ms(start)}–${ms(end)} ms`;
  }

  /** @param {HTMLElement} box @param {number} count @param {string} label */
  function legend(box, count, label) {
    box.replaceChildren(...Array.from({ length: count }, (_, i) => {
      const chip = document.createElement("span");
      chip.className = "chip";
      chip.style.setProperty("--chip", COLORS[i]);
      chip.textContent = `${label} ${i}`;
      return chip;
    }));
  }

  function drawAll() {
    const current = host.current();
    if (!current) return;
    drawWaveform();
    const { fields, curves, pitch, level, pitchStride } = current.inspection;
    /** @param {number} e @param {string} shapes */
    const driven = (e, shapes) => users(dsl, fields, e, shapes).length > 0;
    // A frequency envelope is drawn as it is heard, at half speed; one that drives an
    // amplitude too is drawn both ways.
    const speeds = fields.envelopes.map((_, e) => ({ stored: !driven(e, "frequency") || driven(e, "amplitude"), heard: driven(e, "frequency") }));
    plots.drawCurves(canvasById("curves"), curves, speeds);
    legend(byId("envelope-legend"), fields.envelopes.length, "env");
    plots.drawPitch(canvasById("pitch"), pitch, level, pitchStride);
    legend(byId("pitch-legend"), fields.generators.length, "gen");
    plots.drawSpectrogram(canvasById("spectrogram"), current.rendering.samples);
  }

  // ---- the waveform's zoom ----

  /** @param {PointerEvent | MouseEvent} event */
  const sampleAt = (event) => {
    const box = waveform.getBoundingClientRect();
    const { start, end } = view;
    return Math.round(start + ((event.clientX - box.left) / box.width) * (end - start));
  };
  waveform.addEventListener("pointerdown", (event) => {
    waveform.setPointerCapture(event.pointerId);
    selection = [sampleAt(event), sampleAt(event)];
  });
  waveform.addEventListener("pointermove", (event) => {
    if (!selection) return;
    selection[1] = sampleAt(event);
    drawWaveform();
  });
  waveform.addEventListener("pointerup", () => {
    const [a, b] = selection || [0, 0];
    selection = null;
    if (Math.abs(b - a) >= 16) view = { start: Math.max(0, Math.min(a, b)), end: Math.min(rate, Math.max(a, b)) };
    drawWaveform();
  });
  /** @param {number} factor */
  const zoom = (factor) => {
    const { start, end } = view;
    const middle = (start + end) / 2;
    const half = Math.min(rate / 2, Math.max(16, ((end - start) * factor) / 2));
    const from = Math.max(0, Math.min(rate - 2 * half, middle - half));
    view = { start: Math.round(from), end: Math.round(from + 2 * half) };
    drawWaveform();
  };
  const whole = () => { view = { start: 0, end: rate }; drawWaveform(); };
  byId("zoom-in").addEventListener("click", () => zoom(0.5));
  byId("zoom-out").addEventListener("click", () => zoom(2));
  byId("zoom-all").addEventListener("click", whole);
  waveform.addEventListener("dblclick", whole);
  window.addEventListener("resize", schedule);

  return { schedule, drawWaveform };
}

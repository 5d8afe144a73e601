// @ts-check
// The editor's pictures of a rendered second: the waveform, the envelope curves, the
// pitch each generator is heard at, and a spectrogram. They draw what the module
// computed (samples, curves, pitch points) and compute nothing of the sound themselves,
// except the spectrogram's Fourier transform of the samples. Times are in samples at the
// module's sample rate; samples are 16-bit (FULL_SCALE).

import { FULL_SCALE } from "./constants.js";
import { formatFixed } from "./format.js";

/** One colour for each envelope or generator, by its number. */
export const COLORS = ["#3b6ea8", "#c0653a", "#4f8f5b", "#8a5fa8", "#b08a2e", "#2f9297", "#a84f6e", "#6b6b6b"];

// Sizes the canvas's pixels to its width on the screen and returns its context, in CSS pixels.
/** @param {HTMLCanvasElement} canvas */
function prepare(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(50, Math.round(canvas.clientWidth));
  const height = Math.max(30, Math.round(canvas.clientHeight));
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext("2d");
  if (!context) throw new Error("this browser draws no 2D canvas");
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  context.font = "11px system-ui, sans-serif";
  return { context, width, height };
}

// The share of a track's sounding points that the pitch scale may leave out at either
// end, so that a momentary spike does not stretch it.
const PITCH_OUTLIERS = 0.01;
const SOUNDING = 0.001; // a generator's level above which it is heard

/**
 * The pitches (Hz) the pitch picture's scale spans: those of the points where a generator
 * sounds (of all points when none sounds), less the highest and lowest PITCH_OUTLIERS of
 * them, and no higher than ceiling (half the sample rate: a pitch above it is not heard
 * as itself). Null when no generator has a pitch.
 * @param {ArrayLike<number>[]} pitch
 * @param {ArrayLike<number>[]} level
 * @param {number} ceiling
 * @returns {{ low: number, high: number } | null}
 */
export function pitchRange(pitch, level, ceiling) {
  /** @param {boolean} soundingOnly */
  const points = (soundingOnly) => {
    /** @type {number[]} */
    const found = [];
    pitch.forEach((track, g) => {
      for (let k = 0; k < track.length; ++k) {
        const hertz = track[k];
        if (Number.isFinite(hertz) && hertz > 0 && (!soundingOnly || level[g][k] > SOUNDING)) found.push(Math.min(hertz, ceiling));
      }
    });
    return found;
  };
  let found = points(true);
  if (!found.length) found = points(false);
  if (!found.length) return null;
  found.sort((a, b) => a - b);
  const cut = Math.floor(found.length * PITCH_OUTLIERS);
  return { low: found[cut], high: found[found.length - 1 - cut] };
}

/** The pictures for renderings at sampleRate (Hz), one second long. @param {number} sampleRate */
export function createPlots(sampleRate) {
  const SAMPLE_RATE = sampleRate;
  const INK = "#2b2b2b";
  const GRID = "#e4e1da";
  const FAINT = "#9a968d";

  /** @param {number} sample */
  function timeLabel(sample) {
    return `${Math.round((sample / SAMPLE_RATE) * 1000)} ms`;
  }

  // Vertical lines at round times between start and end (samples), labelled along the bottom.
  /** @param {CanvasRenderingContext2D} context @param {number} width @param {number} height @param {number} start @param {number} end */
  function timeGrid(context, width, height, start, end) {
    const span = (end - start) / SAMPLE_RATE;
    const steps = [0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5];
    const step = steps.find((each) => span / each <= 8) || 0.5;
    context.strokeStyle = GRID;
    context.fillStyle = FAINT;
    context.lineWidth = 1;
    for (let t = Math.ceil(start / SAMPLE_RATE / step) * step; t * SAMPLE_RATE <= end; t += step) {
      const x = Math.round(((t * SAMPLE_RATE - start) / (end - start)) * width) + 0.5;
      context.beginPath();
      context.moveTo(x, 0);
      context.lineTo(x, height);
      context.stroke();
      context.fillText(step < 0.001 ? `${formatFixed(t * 1000, 1)} ms` : timeLabel(t * SAMPLE_RATE), x + 3, height - 3);
    }
  }

  // The samples from start to end as one min-max bar per pixel column (or a line when
  // zoomed in past one sample a pixel), full scale marked, full-scale samples in red.
  /** @param {HTMLCanvasElement} canvas @param {Int16Array} samples @param {{ start: number, end: number }} view @param {{ playhead: number | null, selection: [number, number] | null }} marks */
  function drawWaveform(canvas, samples, view, marks) {
    const { context, width, height } = prepare(canvas);
    const { start, end } = view;
    timeGrid(context, width, height, start, end);
    const middle = height / 2;
    const scale = (height / 2 - 6) / FULL_SCALE;
    context.strokeStyle = GRID;
    context.setLineDash([4, 4]);
    for (const y of [middle - FULL_SCALE * scale, middle + FULL_SCALE * scale]) {
      context.beginPath();
      context.moveTo(0, Math.round(y) + 0.5);
      context.lineTo(width, Math.round(y) + 0.5);
      context.stroke();
    }
    context.setLineDash([]);
    if (marks.selection) {
      const [a, b] = marks.selection;
      context.fillStyle = "rgba(59, 110, 168, 0.12)";
      context.fillRect(((Math.min(a, b) - start) / (end - start)) * width, 0, (Math.abs(b - a) / (end - start)) * width, height);
    }
    const perPixel = (end - start) / width;
    context.fillStyle = COLORS[0];
    context.strokeStyle = COLORS[0];
    if (perPixel >= 1) {
      for (let x = 0; x < width; ++x) {
        const from = Math.floor(start + x * perPixel);
        const to = Math.min(end, Math.max(from + 1, Math.floor(start + (x + 1) * perPixel)));
        let low = FULL_SCALE;
        let high = -FULL_SCALE;
        let clipped = false;
        for (let i = from; i < to; ++i) {
          const value = samples[i];
          if (value < low) low = value;
          if (value > high) high = value;
          clipped = clipped || value >= FULL_SCALE || value <= -FULL_SCALE;
        }
        context.fillStyle = clipped ? "#c0392b" : COLORS[0];
        const top = middle - high * scale;
        context.fillRect(x, top, 1, Math.max(1, middle - low * scale - top));
      }
    } else {
      context.beginPath();
      for (let i = Math.floor(start); i <= Math.min(end, SAMPLE_RATE - 1); ++i) {
        const x = ((i - start) / (end - start)) * width;
        const y = middle - samples[i] * scale;
        if (i === Math.floor(start)) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      context.stroke();
    }
    if (marks.playhead !== null && marks.playhead >= start && marks.playhead <= end) {
      const x = Math.round(((marks.playhead - start) / (end - start)) * width) + 0.5;
      context.strokeStyle = INK;
      context.beginPath();
      context.moveTo(x, 0);
      context.lineTo(x, height);
      context.stroke();
    }
  }

  // Each envelope's curve (0..1) over the second, in its colour.
  // speeds: for each envelope the description holds, { stored, heard }: drawn as stored
  // (an amplitude envelope), and as heard at half speed (a frequency envelope), dashed
  // when it is drawn both ways.
  /** @param {HTMLCanvasElement} canvas @param {Float32Array[]} curves @param {{ stored: boolean, heard: boolean }[]} speeds */
  function drawCurves(canvas, curves, speeds) {
    const { context, width, height } = prepare(canvas);
    timeGrid(context, width, height, 0, SAMPLE_RATE);
    const top = 6;
    const span = height - 20;
    /** @param {Float32Array} curve @param {number} slowdown @param {boolean} dashed */
    const line = (curve, slowdown, dashed) => {
      context.setLineDash(dashed ? [5, 4] : []);
      context.beginPath();
      for (let x = 0; x < width; ++x) {
        const sample = Math.min(SAMPLE_RATE - 1, Math.floor((x / width) * SAMPLE_RATE));
        const value = curve[Math.floor(sample / slowdown)];
        const y = top + (1 - value) * span;
        if (x === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      context.stroke();
    };
    for (let e = speeds.length - 1; e >= 0; --e) {
      context.strokeStyle = COLORS[e];
      context.lineWidth = 1.5;
      if (speeds[e].stored) line(curves[e], 1, false);
      if (speeds[e].heard) line(curves[e], 2, speeds[e].stored);
    }
    context.setLineDash([]);
    context.lineWidth = 1;
  }

  // The pitch each generator is heard at, on a logarithmic scale fitted to what is there;
  // faint where the generator is silent.
  /** @param {HTMLCanvasElement} canvas @param {Float32Array[]} pitch @param {Float32Array[]} level @param {number} stride */
  function drawPitch(canvas, pitch, level, stride) {
    const { context, width, height } = prepare(canvas);
    timeGrid(context, width, height, 0, SAMPLE_RATE);
    const range = pitchRange(pitch, level, SAMPLE_RATE / 2);
    if (!range) {
      context.fillStyle = FAINT;
      context.fillText("no pitched generator", 8, 16);
      return;
    }
    // At most three decades: a pitch that sweeps through 0 Hz would stretch the scale
    // without end, so lower values sit on its floor.
    const high = Math.max(range.high * 1.25, range.low * 4);
    const low = Math.max(1, range.low / 1.25, high / 1000);
    const top = 6;
    const span = height - 22;
    /** @param {number} hertz */
    const yOf = (hertz) => top + (1 - Math.log(Math.min(high, Math.max(hertz, low)) / low) / Math.log(high / low)) * span;
    const factors = high / low > 100 ? [1] : [1, 2, 5];
    context.fillStyle = FAINT;
    context.strokeStyle = GRID;
    for (let decade = Math.pow(10, Math.floor(Math.log10(low))); decade <= high; decade *= 10) {
      for (const factor of factors) {
        const hertz = decade * factor;
        if (hertz < low || hertz > high) continue;
        const y = Math.round(yOf(hertz)) + 0.5;
        context.beginPath();
        context.moveTo(0, y);
        context.lineTo(width, y);
        context.stroke();
        context.fillText(hertz >= 1000 ? `${hertz / 1000} kHz` : `${hertz} Hz`, 3, y - 2);
      }
    }
    pitch.forEach((track, g) => {
      context.strokeStyle = COLORS[g];
      for (let k = 1; k < track.length; ++k) {
        const a = track[k - 1];
        const b = track[k];
        if (!(Number.isFinite(a) && Number.isFinite(b) && a > 0 && b > 0)) continue;
        const sounding = level[g][k] > SOUNDING;
        context.globalAlpha = sounding ? 1 : 0.18;
        context.lineWidth = sounding ? 2 : 1;
        context.beginPath();
        context.moveTo(((k - 1) * stride / SAMPLE_RATE) * width, yOf(a));
        context.lineTo((k * stride / SAMPLE_RATE) * width, yOf(b));
        context.stroke();
      }
    });
    context.globalAlpha = 1;
    context.lineWidth = 1;
  }

  // In-place radix-2 Fourier transform of re + i im (lengths a power of two).
  /** @param {Float64Array} re @param {Float64Array} im */
  function fourier(re, im) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; ++i) {
      let bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        [re[i], re[j]] = [re[j], re[i]];
        [im[i], im[j]] = [im[j], im[i]];
      }
    }
    for (let size = 2; size <= n; size <<= 1) {
      const angle = (-2 * Math.PI) / size;
      for (let start = 0; start < n; start += size) {
        for (let k = 0; k < size / 2; ++k) {
          const cos = Math.cos(angle * k);
          const sin = Math.sin(angle * k);
          const a = start + k;
          const b = a + size / 2;
          const tre = re[b] * cos - im[b] * sin;
          const tim = re[b] * sin + im[b] * cos;
          re[b] = re[a] - tre;
          im[b] = im[a] - tim;
          re[a] += tre;
          im[a] += tim;
        }
      }
    }
  }

  const WINDOW = 1024;
  const HOP = 256;
  const FLOOR_DB = -96;

  // Short-time spectra of the first length samples (Hann window), darker for louder,
  // frequency on a logarithmic axis from 40 Hz to half the sample rate.
  /** @param {HTMLCanvasElement} canvas @param {ArrayLike<number>} samples @param {number} [length] */
  function drawSpectrogram(canvas, samples, length = SAMPLE_RATE) {
    const { context, width, height } = prepare(canvas);
    const frames = Math.floor((Math.max(WINDOW, Math.min(length, samples.length)) - WINDOW) / HOP) + 1;
    const bins = WINDOW / 2;
    const spectra = new Float32Array(frames * bins);
    const re = new Float64Array(WINDOW);
    const im = new Float64Array(WINDOW);
    for (let f = 0; f < frames; ++f) {
      for (let i = 0; i < WINDOW; ++i) {
        const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (WINDOW - 1));
        re[i] = (samples[f * HOP + i] / FULL_SCALE) * hann;
        im[i] = 0;
      }
      fourier(re, im);
      for (let b = 0; b < bins; ++b) {
        const power = (re[b] * re[b] + im[b] * im[b]) / ((WINDOW / 4) * (WINDOW / 4));
        spectra[f * bins + b] = Math.max(FLOOR_DB, 10 * Math.log10(power + 1e-20));
      }
    }
    const low = 40;
    const high = SAMPLE_RATE / 2;
    const ratio = window.devicePixelRatio || 1;
    const image = context.createImageData(Math.round(width * ratio), Math.round(height * ratio));
    const pixels = image.data;
    for (let y = 0; y < image.height; ++y) {
      const hertz = low * Math.pow(high / low, 1 - y / (image.height - 1));
      const bin = Math.min(bins - 1, Math.round((hertz / SAMPLE_RATE) * WINDOW));
      for (let x = 0; x < image.width; ++x) {
        const frame = Math.min(frames - 1, Math.floor((x / image.width) * frames));
        const strength = 1 - spectra[frame * bins + bin] / FLOOR_DB; // 0 silent .. 1 full scale
        const at = (y * image.width + x) * 4;
        pixels[at] = 250 - 215 * strength;
        pixels[at + 1] = 248 - 190 * strength;
        pixels[at + 2] = 243 - 120 * strength;
        pixels[at + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
    for (const hertz of [100, 1000, 10000]) {
      const y = (1 - Math.log(hertz / low) / Math.log(high / low)) * height;
      const label = hertz >= 1000 ? `${hertz / 1000} kHz` : `${hertz} Hz`;
      context.fillStyle = "rgba(253, 252, 250, 0.8)";
      context.fillRect(1, y - 13, context.measureText(label).width + 5, 13);
      context.fillStyle = INK;
      context.fillText(label, 3, y - 3);
    }
  }


  return { drawWaveform, drawCurves, drawPitch, drawSpectrogram };
}

// The largest sample magnitude and the number of samples at full scale.
/** @param {Int16Array} samples */
export function levels(samples) {
  let peak = 0;
  let clipped = 0;
  for (let i = 0; i < samples.length; ++i) {
    const magnitude = Math.abs(samples[i]);
    if (magnitude > peak) peak = magnitude;
    if (magnitude >= FULL_SCALE) ++clipped;
  }
  return { peak, clipped };
}

/** @param {number} peak */
export const decibels = (peak) => (peak > 0 ? formatFixed(20 * Math.log10(peak / FULL_SCALE), 1) : "−∞");

// The whole second as a small min-max picture, for the bank's list.
/** @param {HTMLCanvasElement} canvas @param {Int16Array} samples */
export function drawThumbnail(canvas, samples) {
  const { context, width, height } = prepare(canvas);
  const middle = height / 2;
  const scale = (height / 2 - 1) / FULL_SCALE;
  const perPixel = samples.length / width;
  for (let x = 0; x < width; ++x) {
    const from = Math.floor(x * perPixel);
    const to = Math.max(from + 1, Math.floor((x + 1) * perPixel));
    let low = 0;
    let high = 0;
    for (let i = from; i < to; ++i) {
      if (samples[i] < low) low = samples[i];
      if (samples[i] > high) high = samples[i];
    }
    context.fillStyle = high >= FULL_SCALE || low <= -FULL_SCALE ? "#c0392b" : COLORS[0];
    const top = middle - high * scale;
    context.fillRect(x, top, 1, Math.max(1, middle - low * scale - top));
  }
}

// The samples of the target up to its last audible one (one that is not silent in 16
// bits), at least a tenth of a second, so that a spectrogram spans the sound and not the
// silence after it.
/** @param {Float32Array} target @param {number} sampleRate */
export function audibleLength(target, sampleRate) {
  let last = target.length;
  while (last > 0 && Math.abs(target[last - 1]) * FULL_SCALE < 0.5) --last;
  return Math.min(target.length, Math.max(Math.round(sampleRate / 10), last));
}

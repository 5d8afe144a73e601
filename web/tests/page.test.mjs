// The page's own computations that need no browser, run in Node.js on the page's
// modules: numbers printed as dsltool's printf prints them, the pitch picture's scale,
// and the span of Match's spectrograms.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";

import { formatFixed } from "../page/format.js";
import { audibleLength, pitchRange } from "../page/plots.js";

// A double as C's hexadecimal floating form, which printf(1) reads exactly.
function hexFloat(value) {
  const bits = new DataView(new ArrayBuffer(8));
  bits.setFloat64(0, value);
  const word = bits.getBigUint64(0);
  const sign = word >> 63n ? "-" : "";
  const biased = Number((word >> 52n) & 0x7ffn);
  const fraction = (word & ((1n << 52n) - 1n)).toString(16).padStart(13, "0");
  return biased === 0 ? `${sign}0x0.${fraction}p-1022` : `${sign}0x1.${fraction}p${biased - 1023}`;
}

test("formatFixed gives printf's %.Nf, ties to even, for exact ties, distances and random doubles", () => {
  // Exact ties (multiples of 1/32 and 1/2), where toFixed rounds up and printf to even.
  const ties = [0.03125, 0.09375, 0.15625, 0.21875, 0.34375, 0.40625, 0.65625, 2.5, 0.5, 1.5, -0.03125];
  const values = [...ties, 0, -0, 1e-5, 0.36715, 0.9999, 0.99995, 123.456789, 1e21, 5e-324];
  let state = 12345;
  for (let i = 0; i < 300; ++i) {
    state = (state * 1103515245 + 12345) % 2147483648;
    values.push((state / 2147483648) * (i % 3 === 0 ? 1 : 100));
  }
  for (const digits of [0, 1, 4]) {
    const printed = execFileSync("printf", [`%.${digits}f\\n`, ...values.map(hexFloat)], { encoding: "utf8" }).trimEnd().split("\n");
    assert.deepEqual(values.map((value) => formatFixed(value, digits)), printed, `%.${digits}f`);
  }
  assert.equal(formatFixed(0.03125, 4), "0.0312");
  assert.notEqual((0.03125).toFixed(4), "0.0312", "toFixed rounds the tie the other way");
});

test("the pitch scale leaves out a momentary spike and stops at half the sample rate", () => {
  const points = 200;
  const steady = new Float32Array(points).fill(440);
  const spiked = steady.slice();
  spiked[100] = 50000; // one point of a frequency envelope's jump
  const sounding = [new Float32Array(points).fill(1)];
  assert.deepEqual(pitchRange([spiked], sounding, 22050), { low: 440, high: 440 });
  // Silent points do not set the scale while some sound; where none sounds, all do.
  const quiet = new Float32Array(points);
  quiet.fill(1, 0, 100);
  const rising = Float32Array.from({ length: points }, (_, k) => 100 + k * 10);
  assert.equal(pitchRange([rising], [quiet], 22050).high, 100 + 98 * 10);
  assert.equal(pitchRange([rising], [new Float32Array(points)], 22050).high, 100 + 197 * 10);
  const high = new Float32Array(points).fill(40000);
  assert.equal(pitchRange([high], sounding, 22050).high, 22050);
  assert.equal(pitchRange([new Float32Array(points)], sounding, 22050), null);
});

test("Match's spectrograms span the target's audible length, at least a tenth of a second", () => {
  const rate = 44100;
  const target = new Float32Array(rate);
  for (let i = 0; i < 6174; ++i) target[i] = 0.5 * Math.sin(i / 10); // 140 ms
  target[6173] = 0.5;
  assert.equal(audibleLength(target, rate), 6174);
  target.fill(1e-6, 6174); // below half a 16-bit step: silent
  assert.equal(audibleLength(target, rate), 6174);
  assert.equal(audibleLength(new Float32Array(rate), rate), rate / 10);
  assert.equal(audibleLength(new Float32Array(rate).fill(0.1), rate), rate);
});

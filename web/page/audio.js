// @ts-check
// Hearing: the transport's Play and Stop, loop, and A/B, through one AudioContext at the
// module's sample rate (the browser then plays the samples as they are, unresampled).
// Samples are 16-bit as rendered, played at -1..1.

import { SAMPLE_SCALE } from "./constants.js";
import { byId, inputById, reason } from "./dom.js";

/**
 * @typedef {object} AudioHost
 * @property {number} sampleRate
 * @property {() => Int16Array | null} current      the current sound's samples
 * @property {() => Int16Array | null} before       the samples before its last change, for A/B
 * @property {() => void} redraw                    redraws the waveform (its playhead)
 * @property {(text: string, kind?: string) => void} notice
 * @property {(buffer: AudioBuffer, context: BaseAudioContext) => void} [played] told of every playback (for the tests)
 */

/** @param {AudioHost} host */
export function createAudio(host) {
  const rate = host.sampleRate;
  const loop = inputById("loop");
  const playButton = byId("play");
  const line = byId("playback");
  /** @type {AudioContext | null} */
  let context = null;
  /** @type {AudioBufferSourceNode | null} */
  let source = null;
  let startedAt = 0;
  let unlocked = false; // the listener has started playback once, so the browser lets it sound
  let playing = false;
  let abNext = "before"; // what A/B plays next

  function stop() {
    if (source) {
      source.onended = null;
      source.stop();
      source = null;
    }
    playing = false;
    playButton.textContent = "▶ Play";
    line.textContent = "";
    host.redraw();
  }

  /**
   * Plays samples (the current sound's unless given); what: what the playback line calls them.
   * @param {Int16Array | null} [samples] @param {string} [what]
   */
  function play(samples = host.current(), what = "") {
    if (!samples) return;
    try {
      if (!context) context = new AudioContext({ sampleRate: rate });
      // Resuming is asked for, not awaited: the source below starts as the context runs.
      if (context.state === "suspended") {
        context.resume().catch((/** @type {unknown} */ error) => host.notice(`This browser gives no audio output (${reason(error)}).`, "error"));
      }
    } catch (error) {
      host.notice(`This browser gives no audio output (${reason(error)}).`, "error");
      return;
    }
    stop();
    const buffer = context.createBuffer(1, samples.length, rate);
    const channel = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) channel[i] = samples[i] / SAMPLE_SCALE;
    const started = context.createBufferSource();
    started.buffer = buffer;
    started.loop = loop.checked;
    started.connect(context.destination);
    started.onended = () => stop();
    started.start();
    source = started;
    startedAt = context.currentTime;
    unlocked = true;
    playing = true;
    if (host.played) host.played(buffer, context);
    playButton.textContent = "■ Stop";
    line.textContent = `playing ${what}${buffer.length} samples at ${buffer.sampleRate} Hz`;
    requestAnimationFrame(function follow() {
      if (!playing) return;
      host.redraw();
      requestAnimationFrame(follow);
    });
  }

  // A/B: each press plays, in turn, the sound as it was before its last change and as it is.
  function playAB() {
    const before = abNext === "before" ? host.before() : null;
    if (before) {
      play(before, "A, before the last change: ");
      abNext = "now";
    } else {
      play(host.current(), "B, now: ");
      abNext = "before";
    }
  }

  playButton.addEventListener("click", () => togglePlay());
  byId("ab").addEventListener("click", playAB);
  loop.addEventListener("change", () => { if (source) source.loop = loop.checked; });
  const togglePlay = () => (playing ? stop() : play());

  return {
    play,
    togglePlay,
    /** Whether the listener has played something, so that the page may play on change. */
    get unlocked() { return unlocked; },
    /** The sound changed: A/B starts again with the sound before it. */
    changed() { abNext = "before"; },
    /** Where playback is in the second (samples), or null when nothing plays. */
    playhead() {
      if (!playing || !context) return null;
      const elapsed = (context.currentTime - startedAt) * rate;
      return loop.checked ? elapsed % rate : Math.min(elapsed, rate);
    },
  };
}

// The matcher's Web Worker. The build places this after the compiled matcher module
// (web/match_module.cpp, which defines createDslMatch) inside one function, which the
// page starts as a worker from a Blob (a page opened from disk may start no worker from
// a file).
//
// The page posts { channels: [Float32Array at 44100 Hz, ...], sourceSeconds, seed
// (decimal string), renders (0: search on time), seconds }. The worker answers with
//   { type: "target", samples, warning }                      the second it matches
//   { type: "progress", renders, distance, seconds, bytes }   after every generation
//   { type: "done", bytes, distance, renders, seconds, ending }
//   { type: "refused", problem }                              no sound, or silence
// The search runs on this worker's one thread, deterministic for a seed and a number of
// renders; the page stops it by ending the worker and keeps the last progress's best.

const ENDINGS = ["renders spent", "time is up", "stopped"];
const MATCH_LENGTH = 44100;

const ready = createDslMatch({
  onMatchProgress(renders, distance, seconds, bytes) {
    postMessage({ type: "progress", renders, distance, seconds, bytes });
  },
});

function interleave(core, channels) {
  const frames = channels[0].length;
  const pointer = core._malloc(Math.max(1, frames * channels.length * 4));
  const heap = core.HEAPF32.subarray(pointer >> 2, (pointer >> 2) + frames * channels.length);
  channels.forEach((channel, c) => {
    for (let i = 0; i < frames; ++i) heap[i * channels.length + c] = channel[i];
  });
  return { pointer, frames };
}

onmessage = async ({ data }) => {
  const core = await ready;
  const { pointer, frames } = interleave(core, data.channels);
  const good = core._dslmatchweb_prepare(pointer, frames, data.channels.length, data.sourceSeconds);
  core._free(pointer);
  if (!good) {
    postMessage({ type: "refused", problem: core.UTF8ToString(core._dslmatchweb_problem()) });
    return;
  }
  const at = core._dslmatchweb_target() >> 2;
  postMessage({ type: "target", samples: core.HEAPF32.slice(at, at + MATCH_LENGTH), warning: core.UTF8ToString(core._dslmatchweb_warning()) });
  const seed = BigInt.asUintN(64, BigInt(data.seed));
  core._dslmatchweb_match(Number(seed >> 32n), Number(seed & 0xFFFFFFFFn), data.renders, data.seconds);
  const bytesAt = core._dslmatchweb_bytes();
  postMessage({
    type: "done",
    bytes: core.HEAPU8.slice(bytesAt, bytesAt + core._dslmatchweb_bytes_size()),
    distance: core._dslmatchweb_distance(),
    renders: core._dslmatchweb_renders(),
    seconds: core._dslmatchweb_seconds(),
    ending: ENDINGS[core._dslmatchweb_ending()],
  });
};

// The matcher's Web Workers. The build places this after the compiled matcher module
// (web/match_module.cpp, which defines createDslMatch) inside one function, which the
// page starts as every worker of a match from one Blob (a page opened from disk may start
// no worker from a file). The first message gives a worker its part:
//
//   { role: "search", channels: [Float32Array at 44100 Hz, ...], sourceSeconds,
//     startSeconds (where in the sound the channels begin, for the cut's warning), seed
//     (decimal string), renders (0: search on time), seconds, ports: [MessagePort, ...] }
//     runs the search: it draws each generation and hands it out to the scorers at the
//     ends of the ports, a few candidates at a time to whichever scorer is free (their
//     renders take from a few milliseconds to several times that). It answers with
//       { type: "target", samples, warning }                      the second it matches
//       { type: "progress", renders, distance, seconds, bytes }   after every generation
//       { type: "done", bytes, distance, renders, seconds, ending }
//       { type: "refused", problem }                              no sound, or silence
//       { type: "failed", problem }
//   { role: "scorer", channels, sourceSeconds, startSeconds, port } renders the candidates that come
//     through port ({ bytes, offsets }) and answers there with their distances
//     (Float64Array), or posts { type: "failed", problem } to the page.
//
// The search is deterministic for a seed and a number of renders however the scorers
// share it out: its next generation depends only on the distances, taken in the order
// drawn. The page stops it by ending every worker and keeps the last progress's best.

const ENDINGS = ["renders spent", "time is up", "stopped"];
const MATCH_LENGTH = 44100;
// Pieces of a generation per scorer: enough that a slow piece leaves the others little
// to wait for, few enough that the messages cost nothing beside the renders.
const PIECES_PER_SCORER = 4;

const ready = createDslMatch({
  onMatchProgress(renders, distance, seconds, bytes) {
    postMessage({ type: "progress", renders, distance, seconds, bytes });
  },
});

function fail(error) {
  postMessage({ type: "failed", problem: error.message || String(error) });
}

// Hands the channels to the module as its target; true when it is sound to match.
function prepare(core, channels, sourceSeconds, startSeconds) {
  const frames = channels[0].length;
  const pointer = core._malloc(Math.max(1, frames * channels.length * 4));
  const heap = core.HEAPF32.subarray(pointer >> 2, (pointer >> 2) + frames * channels.length);
  channels.forEach((channel, c) => {
    for (let i = 0; i < frames; ++i) heap[i * channels.length + c] = channel[i];
  });
  const good = core._dslmatchweb_prepare(pointer, frames, channels.length, sourceSeconds, startSeconds);
  core._free(pointer);
  return good === 1;
}

// Sends candidates from up to to (not included) of the last generation drawn to the
// scorer at port; resolves to their distances. One question at a time per port.
function askScorer(core, port, from, to) {
  const offsetsAt = core._dslmatchweb_candidate_offsets() >> 2;
  const offsets = core.HEAPU32.slice(offsetsAt + from, offsetsAt + to + 1);
  const bytesAt = core._dslmatchweb_candidates();
  const bytes = core.HEAPU8.slice(bytesAt + offsets[0], bytesAt + offsets[to - from]);
  const first = offsets[0];
  for (let i = 0; i < offsets.length; ++i) offsets[i] -= first;
  const answer = new Promise((resolve) => { port.onmessage = ({ data }) => resolve(data); });
  port.postMessage({ bytes, offsets }, [bytes.buffer, offsets.buffer]);
  return answer;
}

// The distances of the count candidates of the last generation drawn, in their order.
async function renderGeneration(core, ports, count) {
  const piece = Math.max(1, Math.ceil(count / (PIECES_PER_SCORER * ports.length)));
  const distances = new Float64Array(count);
  let unasked = 0;
  await Promise.all(ports.map(async (port) => {
    while (unasked < count) {
      const from = unasked;
      unasked = Math.min(count, from + piece);
      distances.set(await askScorer(core, port, from, unasked), from);
    }
  }));
  return distances;
}

async function search(core, { seed, renders, seconds, ports }) {
  const at = core._dslmatchweb_target() >> 2;
  postMessage({ type: "target", samples: core.HEAPF32.slice(at, at + MATCH_LENGTH), warning: core.UTF8ToString(core._dslmatchweb_warning()) });
  const seedBits = BigInt.asUintN(64, BigInt(seed));
  core._dslmatchweb_begin(Number(seedBits >> 32n), Number(seedBits & 0xFFFFFFFFn), renders, seconds);
  for (let finished = false; !finished;) {
    const count = core._dslmatchweb_next();
    const distances = await renderGeneration(core, ports, count);
    core.HEAPF64.set(distances, core._dslmatchweb_distances(count) >> 3);
    finished = core._dslmatchweb_take(count) === 1;
  }
  const bytesAt = core._dslmatchweb_bytes();
  postMessage({
    type: "done",
    bytes: core.HEAPU8.slice(bytesAt, bytesAt + core._dslmatchweb_bytes_size()),
    distance: core._dslmatchweb_distance(),
    renders: core._dslmatchweb_renders(),
    seconds: core._dslmatchweb_seconds(),
    ending: ENDINGS[core._dslmatchweb_ending()],
  });
}

// The scorer has its own module and target.
function serve(core, port) {
  port.onmessage = ({ data: { bytes, offsets } }) => {
    try {
      const count = offsets.length - 1;
      const bytesAt = core._malloc(Math.max(1, bytes.length));
      const offsetsAt = core._malloc(offsets.length * 4);
      const distancesAt = core._malloc(Math.max(1, count) * 8);
      core.HEAPU8.set(bytes, bytesAt);
      core.HEAPU32.set(offsets, offsetsAt >> 2);
      if (!core._dslmatchweb_score(bytesAt, offsetsAt, count, distancesAt)) throw new Error("the matcher could not make its renderer");
      const distances = core.HEAPF64.slice(distancesAt >> 3, (distancesAt >> 3) + count);
      [bytesAt, offsetsAt, distancesAt].forEach((pointer) => core._free(pointer));
      port.postMessage(distances, [distances.buffer]);
    } catch (error) {
      fail(error);
    }
  };
}

onmessage = async ({ data }) => {
  try {
    const core = await ready;
    const good = prepare(core, data.channels, data.sourceSeconds, data.startSeconds || 0);
    if (data.role === "scorer") {
      // A target the search refuses is refused to the page by the search.
      if (good) serve(core, data.port);
    } else if (!good) {
      postMessage({ type: "refused", problem: core.UTF8ToString(core._dslmatchweb_problem()) });
    } else {
      await search(core, data);
    }
  } catch (error) {
    fail(error);
  }
};

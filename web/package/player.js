// dslsynth/player: the renderer alone, for a game that plays descriptions.
//
//   import { loadPlayer } from "dslsynth/player";
//   const player = await loadPlayer();
//   const { wav, samples, messages } = player.render(bytes); // what dslrender writes for them
//   source.buffer = player.toAudioBuffer(bytes, audioContext);
//
// The WebAssembly (web/player.cpp) is inside this file, as base64: the build puts it at
// DSL_PLAYER_WASM. It imports nothing of emscripten's and nothing a browser lacks.

const DSL_SAMPLE_RATE = 44100;
const DSL_WAV_SIZE = 88244;
const DSL_WAV_HEADER_SIZE = DSL_WAV_SIZE - 2 * DSL_SAMPLE_RATE;

function asBytes(value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value);
  throw new TypeError("a description must be a Uint8Array, an ArrayBuffer or an array of bytes");
}

async function loadPlayer() {
  const code = Uint8Array.from(atob(DSL_PLAYER_WASM), (c) => c.charCodeAt(0));
  const imports = {
    // Memory grows only inside a call, and every view below is taken after it.
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: { proc_exit(status) { throw new Error(`the player stopped (status ${status})`); } },
  };
  const { instance } = await WebAssembly.instantiate(code, imports);
  const core = instance.exports;
  if (core._initialize) core._initialize();
  const memory = () => core.memory.buffer;
  const utf8 = new TextDecoder();

  // Exactly what dslrender writes for a file of those bytes: the WAV file, its samples and
  // the renderer's messages (each the text after "Read it: ").
  function render(bytes) {
    const data = asBytes(bytes);
    let good = 0;
    try {
      const input = core.dslplayer_input(data.length);
      if (input === 0 && data.length > 0) throw new RangeError("out of memory for the description");
      new Uint8Array(memory(), input, data.length).set(data);
      good = core.dslplayer_render(data.length);
    } catch (error) {
      if (error instanceof WebAssembly.RuntimeError) throw new Error("out of memory for a renderer");
      throw error;
    }
    if (good !== 1) throw new Error("out of memory for a renderer");
    const at = core.dslplayer_wav();
    const wav = new Uint8Array(memory(), at, DSL_WAV_SIZE).slice();
    // A copy of its own, as the full entry gives (a WebAssembly memory is little-endian).
    const samples = new Int16Array(memory(), at + DSL_WAV_HEADER_SIZE, DSL_SAMPLE_RATE).slice();
    const text = utf8.decode(new Uint8Array(memory(), core.dslplayer_messages(), core.dslplayer_messages_size()));
    return { wav, samples, messages: text.split("\n").filter((line) => line !== "") };
  }

  return Object.freeze({
    render,
    toAudioBuffer: (bytes, context) => samplesToAudioBuffer(render(bytes).samples, context),
    sampleRate: DSL_SAMPLE_RATE,
  });
}

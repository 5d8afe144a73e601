// The player entry of dslsynth: the renderer alone, for a game that plays descriptions.

/** A description's bytes: a Uint8Array, an ArrayBuffer, another typed array or an array of numbers 0..255. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView | readonly number[];

/** What toAudioBuffer needs of Web Audio's AudioBuffer, so that no DOM types are needed. */
export interface AudioBufferLike {
  copyToChannel(source: Float32Array, channelNumber: number): void;
}

/** What toAudioBuffer needs of Web Audio's BaseAudioContext. */
export interface AudioContextLike<Made extends AudioBufferLike> {
  createBuffer(numberOfChannels: number, length: number, sampleRate: number): Made;
}

/** One rendering: exactly the file dslrender writes for the bytes. */
export interface Rendering {
  /** The WAV file, 88244 bytes: a 44-byte header and one second of 16-bit mono at 44100 Hz. */
  wav: Uint8Array;
  /** Its 44100 samples. */
  samples: Int16Array;
  /** The renderer's problems with the description, each the text after "Read it: ". */
  messages: string[];
}

export interface Player {
  /** Exactly what dslrender writes for a file of those bytes (it reads at most the first 1000). */
  render(bytes: Bytes): Rendering;
  /** The rendering as a one-channel AudioBuffer at 44100 Hz, made by the context (an AudioContext or OfflineAudioContext). */
  toAudioBuffer<Made extends AudioBufferLike>(bytes: Bytes, context: AudioContextLike<Made>): Made;
  /** 44100. */
  readonly sampleRate: number;
}

/** Loads the player (its WebAssembly is inside it). */
export function loadPlayer(): Promise<Player>;

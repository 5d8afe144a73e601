// The full entry of dslsynth: the renderer, the text form, new and mutate, the field table.

/** A description's bytes: a Uint8Array, an ArrayBuffer, another typed array or an array of numbers 0..255. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView | readonly number[];

/** A seed as dsltool reads it: 0 to 2^64 - 1 as a decimal string, a BigInt or a safe whole number. */
export type Seed = string | bigint | number;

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

/** A message of the text form, with build's line (0 for the text as a whole). */
export interface TextMessage {
  line: number;
  message: string;
}

export interface BuildResult {
  /** The bytes `dsltool build` writes, or null when the text has errors. */
  bytes: Uint8Array | null;
  errors: TextMessage[];
  warnings: TextMessage[];
  /** All of them in build's order. */
  messages: (TextMessage & { severity: "error" | "warning" })[];
}

export type Unit = "duration" | "level" | "hertz" | "percent" | "waveform" | "on-off" | "envelope-link";

/** A field of the field table. */
export interface Field {
  /** Its name, as "echo.delay". */
  readonly name: string;
  /** Its group: "envelope", "generator" or an effect. */
  readonly group: string;
  /** Its name in the text form. */
  readonly text: string;
  /** Its name in the fields object of inspect and encode. */
  readonly js: string;
  /** How many of its group a description holds. */
  readonly count: number;
  readonly min: number;
  readonly max: number;
  readonly initial: number;
  readonly unit: Unit;
  /** What 100% is, for a percent. */
  readonly percentScale: number;
  /** For a link: what the envelope shapes. */
  readonly shapes: string;
  /** Its number in the table. */
  readonly index: number;
}

export interface Group {
  readonly name: string;
  /** Its key in the fields object: the name, or the plural for a group held several times ("envelopes"). */
  readonly key: string;
  readonly count: number;
  readonly fields: readonly Field[];
  /** The field that switches it on and off, for an effect. */
  readonly on: Field | null;
}

/** One envelope's, generator's or effect's values by Field.js: a link to no envelope is null, a switch a boolean. */
export type FieldRecord = Record<string, number | boolean | null>;

/** A description's fields: a record array for each repeated group, a record for each effect ({ envelopes: [...], generators: [...], echo: {...}, ... }). */
export interface Fields {
  envelopes: FieldRecord[];
  generators: FieldRecord[];
  /** The description's version, as inspect reads it. */
  version?: number;
  [key: string]: FieldRecord[] | FieldRecord | number | undefined;
}

export interface Inspection {
  fields: Fields & { version: number };
  /** Each of the eight envelope curves, 44100 values. */
  curves: Float32Array[];
  /** Per generator, the pitch heard every pitchStride samples (NaN where none is heard). */
  pitch: Float32Array[];
  /** Per generator, the level reached every pitchStride samples. */
  level: Float32Array[];
  pitchStride: number;
}

export interface Renderer {
  /** Exactly what dslrender writes for a file of those bytes (it reads at most the first 1000). */
  render(bytes: Bytes): Rendering;
  /** The rendering as a one-channel AudioBuffer at 44100 Hz, made by the context (an AudioContext or OfflineAudioContext). */
  toAudioBuffer<Made extends AudioBufferLike>(bytes: Bytes, context: AudioContextLike<Made>): Made;
  /** The text `dsltool dump NAME` prints for a file NAME holding the bytes. */
  toText(bytes: Bytes, name?: string): string;
  /** The same with the warnings dump prints on standard error. */
  dump(bytes: Bytes, name?: string): { text: string; warnings: string[] };
  /** The bytes `dsltool build NAME` writes for the text (a string, or a file's bytes). */
  fromText(text: string | Bytes, name?: string): BuildResult;
  /** The bytes `dsltool new CATEGORY --seed SEED` writes. Throws RangeError for an unknown category. */
  newSound(category: string, seed: Seed): Uint8Array;
  /** The bytes `dsltool mutate --seed SEED --amount AMOUNT` writes (amount 0 to 1, at most three decimals; 0.1 by default). */
  mutate(bytes: Bytes | string, seed: Seed, amount?: number | string): Uint8Array;
  /** The fields, envelope curves and pitch curves of a description, read as the renderer reads it. */
  inspect(bytes: Bytes): Inspection;
  /** The bytes the project's writer writes for such fields (version 2). */
  encode(fields: Fields): Uint8Array;
  /** A value of the field as a person reads it ("117.6 ms", "47.1%", "sine"); heard: a duration as a frequency envelope is heard. */
  show(field: Field, value: number, heard?: boolean): string;
  readonly fields: readonly Field[];
  readonly groups: readonly Group[];
  /** The categories of newSound, in the order dsltool lists them. */
  readonly categories: readonly string[];
  randomSeed(): string;
  /** 44100. */
  readonly sampleRate: number;
  /** The library's version. */
  readonly version: string;
}

/** Loads the module (its WebAssembly is inside it); the options go to the compiled module. */
export function loadRenderer(options?: object): Promise<Renderer>;

/** A fresh 64-bit seed as a decimal string. */
export function randomSeed(): string;

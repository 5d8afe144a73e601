// @ts-check
// The renderer's module (dslsynth.js, the project's C++ compiled to WebAssembly), as the
// page uses it, with the types of its API. dslsynth.js is emscripten's glue with the
// WebAssembly inside, loaded by its own classic script tag before the page's bundle: it
// is the one name the page takes from the global scope, here.

/**
 * One field of a description, as the module's field table gives it.
 * @typedef {object} Field
 * @property {string} name        the C name ("decay")
 * @property {string} group       "envelope", "generator" or an effect's name
 * @property {string} text        its name in the text form
 * @property {string} js          its name in a fields record
 * @property {number} count       how many of its group a description holds
 * @property {number} min         the smallest stored value
 * @property {number} max         the largest stored value
 * @property {number} initial     the value a new record takes (below 0: no link)
 * @property {"duration" | "level" | "hertz" | "percent" | "waveform" | "on-off" | "envelope-link"} unit
 * @property {number} percentScale
 * @property {string} shapes      what a link shapes: "amplitude", "frequency" or ""
 * @property {number} index       its place in the table
 */

/**
 * A group of fields: the envelopes, the generators, or one effect.
 * @typedef {object} Group
 * @property {string} name
 * @property {string} key          its name in a fields object ("envelopes" for a repeated group)
 * @property {number} count        how many a description holds at most
 * @property {readonly Field[]} fields
 * @property {Field | null} on     an effect's switch
 */

/** One envelope's, generator's or effect's values, by field.js: a link to no envelope is null, a switch a boolean. @typedef {Record<string, number | boolean | null>} FieldRecord */

/**
 * A description's fields: a record array for each repeated group, a record for each effect.
 * @typedef {{ envelopes: FieldRecord[], generators: FieldRecord[], version?: number, [key: string]: FieldRecord[] | FieldRecord | number | undefined }} Fields
 */

/** @typedef {{ wav: Uint8Array, samples: Int16Array, messages: string[] }} Rendering */
/** @typedef {{ line: number, severity: "error" | "warning", message: string }} TextMessage */
/** @typedef {{ bytes: Uint8Array | null, errors: { line: number, message: string }[], warnings: { line: number, message: string }[], messages: TextMessage[] }} Built */

/**
 * What the renderer reads of a description: its fields, each envelope's curve over the
 * second, and each generator's pitch (Hz) and level every pitchStride samples.
 * @typedef {object} Inspection
 * @property {Fields} fields
 * @property {Float32Array[]} curves
 * @property {Float32Array[]} pitch
 * @property {Float32Array[]} level
 * @property {number} pitchStride
 */

/**
 * The renderer and dsltool, as the module's loadRenderer() gives them.
 * @typedef {object} Renderer
 * @property {(bytes: Uint8Array) => Rendering} render
 * @property {(bytes: Uint8Array, name?: string) => string} toText
 * @property {(text: string | Uint8Array, name?: string) => Built} fromText
 * @property {(category: string, seed: string) => Uint8Array} newSound
 * @property {(bytes: Uint8Array, seed: string, amount?: string | number) => Uint8Array} mutate
 * @property {(bytes: Uint8Array) => Inspection} inspect
 * @property {(fields: Fields) => Uint8Array} encode
 * @property {(field: Field, value: number, heard?: boolean) => string} show
 * @property {readonly Field[]} fields
 * @property {readonly Group[]} groups
 * @property {() => string} randomSeed
 * @property {readonly string[]} categories
 * @property {number} sampleRate   samples a second; a rendering is one second long
 * @property {string} version
 */

/** @returns {Promise<Renderer>} */
export function loadRenderer() {
  if (typeof dslsynth === "undefined") return Promise.reject(new Error("dslsynth.js, the renderer's module, is not loaded"));
  return dslsynth.loadRenderer();
}

/**
 * The records of a repeated group, or the one record of an effect, in fields.
 * @param {Fields} fields
 * @param {Group} group
 * @returns {FieldRecord[]}
 */
export function recordsOf(fields, group) {
  const held = fields[group.key];
  if (held === undefined || typeof held === "number") return [];
  return Array.isArray(held) ? held : [held];
}

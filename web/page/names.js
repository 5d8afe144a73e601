// @ts-check
// File names as dslrender reads and writes them: a folder's NAME.dsl files are rendered,
// each into the WAV file named by the part of its name before its first dot.

/** The name without its last extension ("sound" when nothing is left). @param {string} name */
export const baseName = (name) => name.replace(/\.[^.]*$/, "") || "sound";
/** The file a sound is saved as: its name with .dsl for its last extension. @param {string} name */
export const dslFileName = (name) => `${baseName(name)}.dsl`;
/** The part before the first dot, which names the WAV file dslrender writes. @param {string} name */
export const stem = (name) => name.split(".")[0];
/** @param {string} name */
export const wavFileName = (name) => `${stem(dslFileName(name)) || "sound"}.wav`;
/** @param {string} name */
export const textFileName = (name) => `${baseName(name)}.txt`;

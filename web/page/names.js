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

// The control characters (U+0000 to U+001F and U+007F) that no name of a sound holds.
// eslint-disable-next-line no-control-regex -- these characters are what it finds
const CONTROL = /[\x00-\x1f\x7f]/g;

/** Whether name holds a control character. @param {string} name */
export const hasControl = (name) => name.search(CONTROL) >= 0;

/** name with each control character replaced as by(character) says. @param {string} name @param {(character: string) => string} by */
export const replaceControl = (name, by) => name.replace(CONTROL, by);

// @ts-check
// The rules for a bank sound's name and for the files of a folder or an archive that the
// bank takes. A name is a plain file name that dslrender can render and that shows as it
// is: no slashes, no control characters, and none of the invisible characters that can
// show one name as another (the bidirectional overrides, embeddings, isolates and marks,
// and the zero-width characters).

import { hasControl, replaceControl, stem } from "./names.js";

// The bidirectional controls U+061C, U+200E..U+200F, U+202A..U+202E and U+2066..U+2069,
// and the zero-width U+200B..U+200D, U+2060 and U+FEFF.
const INVISIBLE = /[\u061c\u200b-\u200f\u202a-\u202e\u2060\u2066-\u2069\ufeff]/g;

/**
 * Why a name cannot be a sound's, or null when it can.
 * @param {string} name
 */
export function nameProblem(name) {
  if (name === "" || /[/\\]/.test(name)) return "a name is a plain file name: no slashes";
  if (hasControl(name)) return "a name holds no control characters";
  if (name.search(INVISIBLE) >= 0) return "a name holds no invisible characters (direction marks, overrides or zero-width characters)";
  if (stem(name) === "") return "a name needs something before its first dot, which names the .wav file";
  return null;
}

/**
 * A name the bank can take for a file's name or a link's: its last path part, with each
 * refused character as "_", and "sound" before a first dot.
 * @param {unknown} name
 */
export function fitName(name) {
  const plain = replaceControl(String(name || "").split(/[/\\]/).pop() || "", () => "_").replace(INVISIBLE, "_");
  if (plain === "" || plain === "." || plain === "..") return "sound.dsl";
  return stem(plain) === "" ? `sound${plain}` : plain;
}

/** @param {string} name */
export const isDsl = (name) => /\.dsl$/i.test(name);
/** @param {string} name */
export const isText = (name) => /\.txt$/i.test(name);
/** @param {string} name */
export const isWav = (name) => /\.wav$/i.test(name);

/**
 * What macOS adds to an archive it makes (__MACOSX/, ._NAME), which is no sound.
 * @param {string} path
 */
export const isFinderCopy = (path) => /(^|\/)(__MACOSX\/|\._)/.test(path);

/**
 * Whether the bank reads this file of an archive: its descriptions and their texts.
 * @param {string} path
 */
export const wantedInArchive = (path) => !isFinderCopy(path) && (isDsl(path) || isText(path));

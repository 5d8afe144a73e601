// @ts-check
// The current sound and its undo and redo steps. The description's bytes are the
// editor's one state; everything else is made from them. A gesture (the control being
// moved, the text being typed) makes one undo step of all the changes it goes on making.

/** @typedef {{ bytes: Uint8Array, name: string }} Step */

/** Whether two descriptions are the same bytes. @param {Uint8Array} a @param {Uint8Array} b */
export const sameBytes = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);

export class History {
  constructor() {
    /** @type {Uint8Array} */
    this.bytes = new Uint8Array(0);
    this.name = "sound.dsl";
    /** @type {Step[]} */
    this.undo = [];
    /** @type {Step[]} */
    this.redo = [];
    /** The gesture whose changes make the last undo step, or null. @type {unknown} */
    this.gesture = null;
  }

  /**
   * Makes bytes and name current; record: false for undo and redo themselves.
   * @param {Uint8Array} bytes @param {string} name @param {{ record?: boolean, gesture?: unknown }} [options]
   */
  set(bytes, name, { record = true, gesture = null } = {}) {
    const same = sameBytes(bytes, this.bytes) && name === this.name;
    if (record && !same) {
      if (gesture === null || gesture !== this.gesture) {
        this.undo.push({ bytes: this.bytes, name: this.name });
        this.redo = [];
      }
      this.gesture = gesture;
    }
    this.bytes = bytes;
    this.name = name;
  }

  /** Takes the steps of a sound of the bank as this one's. @param {Step[]} undo @param {Step[]} redo */
  adopt(undo, redo) {
    this.undo = undo;
    this.redo = redo;
    this.gesture = null;
  }

  /** The step to go to for undo (back) or redo, moving the current one to the other list; null when there is none. @param {boolean} back */
  step(back) {
    const [from, to] = back ? [this.undo, this.redo] : [this.redo, this.undo];
    const next = from.pop();
    if (!next) return null;
    to.push({ bytes: this.bytes, name: this.name });
    this.gesture = null;
    return next;
  }

  /** The gesture under way ends (a slider let go, the text left). */
  endGesture() {
    this.gesture = null;
  }
}

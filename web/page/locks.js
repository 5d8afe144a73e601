// @ts-check
// Locked fields: a sound's fields that New and Mutate leave as they are. The fields are
// the module's field table (dsl.groups, dsl.fields); a lock is named by the field's place
// in the module's fields object: "envelopes.0.decay" in a group a description holds
// several of, "echo.gain" in one it holds once, and "echo" for the whole of a group with
// a switch (on or off, and its settings). New and Mutate make their bytes as dsltool
// does; the locked fields are then set back to the sound's values, so every unlocked
// field is dsltool's.

import { recordsOf } from "./module.js";

/** @typedef {import("./module.js").Group} Group */
/** @typedef {import("./module.js").Field} Field */
/** @typedef {import("./module.js").Fields} Fields */
/** @typedef {import("./module.js").FieldRecord} FieldRecord */
/** Where a lock's field is: its group, the record's index in a repeated group, and the field (null: the whole group). @typedef {{ group: Group, index: number | null, field: Field | null }} Place */

/** @param {import("./module.js").Renderer} dsl */
export function createLocks(dsl) {
  // Each lock's group and field (none for a whole group), by its name.
  /** @type {Map<string, Place>} */
  const lockable = new Map();
  for (const group of dsl.groups) {
    const settings = group.fields.filter((field) => field !== group.on);
    if (group.count > 1) {
      for (let index = 0; index < group.count; ++index) {
        for (const field of settings) lockable.set(`${group.key}.${index}.${field.js}`, { group, index, field });
      }
    } else {
      if (group.on) lockable.set(group.key, { group, index: null, field: null });
      for (const field of settings) lockable.set(`${group.key}.${field.js}`, { group, index: null, field });
    }
  }

  // The record holding a lock's field in fields, or null where fields have none (an
  // envelope past the last, a setting of an effect that is off).
  /** @param {Fields} fields @param {Place} place @returns {FieldRecord | null} */
  function recordOf(fields, { group, index, field }) {
    const record = recordsOf(fields, group)[index === null ? 0 : index];
    if (!record) return null;
    if (field && group.on && !record[group.on.js]) return null;
    return record;
  }

  // bytes (dsltool's new or mutated description) with the locked fields of from put
  // back; missing lists the locks one of the two has no field for, which stay as bytes
  // has them.
  /** @param {Uint8Array} bytes @param {Uint8Array} from @param {string[]} locks */
  function apply(bytes, from, locks) {
    const known = locks.filter((lock) => lockable.has(lock));
    if (!known.length) return { bytes, missing: [] };
    const made = dsl.inspect(bytes).fields;
    const kept = dsl.inspect(from).fields;
    /** @type {string[]} */
    const missing = [];
    // Whole groups first, so that their settings are there for a locked setting.
    /** @type {[string, Place][]} */
    const ordered = known.map((lock) => [lock, /** @type {Place} */ (lockable.get(lock))]);
    ordered.sort(([, a], [, b]) => Number(a.field !== null) - Number(b.field !== null));
    for (const [lock, place] of ordered) {
      if (!place.field) {
        made[place.group.key] = { ...recordsOf(kept, place.group)[0] };
        continue;
      }
      const target = recordOf(made, place);
      const source = recordOf(kept, place);
      if (!target || !source) missing.push(lock);
      else target[place.field.js] = source[place.field.js];
    }
    return { bytes: dsl.encode(made), missing };
  }

  // The lock of each field row of the editor's cards (and of each group with a switch,
  // on its card's head): a toggle that adds its name to locks or takes it out, then
  // calls changed(). Rows are found by their field's JavaScript name (data-field).
  /** @param {HTMLElement} root @param {string[]} locks @param {() => void} changed */
  function decorate(root, locks, changed) {
    /** @param {string} lock @param {string} label */
    const toggle = (lock, label) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "lock";
      button.dataset.lock = lock;
      const show = () => {
        const on = locks.includes(lock);
        button.setAttribute("aria-pressed", String(on));
        button.setAttribute("aria-label", `lock ${label}`);
        button.title = on ? `${label} is locked: New and Mutate leave it as it is` : `Lock ${label} against New and Mutate`;
      };
      button.addEventListener("click", (event) => {
        event.preventDefault();
        const at = locks.indexOf(lock);
        if (at >= 0) locks.splice(at, 1);
        else locks.push(lock);
        show();
        changed();
      });
      show();
      return button;
    };
    // A repeated group's cards stand in the element named by its key (#envelopes), the
    // others' in #effects, each named by data-effect.
    /** @type {Map<string, NodeListOf<HTMLElement>>} */
    const cardsOf = new Map();
    /** @param {Group} group @param {number | null} index @returns {HTMLElement | null | undefined} */
    const cardOf = (group, index) => {
      if (index === null) return root.querySelector(`#effects > .card[data-effect="${group.key}"]`);
      if (!cardsOf.has(group.key)) cardsOf.set(group.key, root.querySelectorAll(`#${group.key} > .card`));
      return cardsOf.get(group.key)?.[index];
    };
    for (const [lock, { group, index, field }] of lockable) {
      const card = cardOf(group, index);
      if (!card) continue;
      const where = index === null ? group.key : `${group.name} ${index}`;
      if (!field) {
        const head = card.querySelector(".card-head");
        if (head && !head.querySelector(".lock")) head.prepend(toggle(lock, `the ${where}`));
        continue;
      }
      const row = card.querySelector(`.row[data-field="${field.js}"]`);
      if (!row || row.querySelector(".lock")) continue;
      row.prepend(toggle(lock, `${where}, ${field.text}`));
      row.classList.add("lockable");
    }
  }

  return { apply, decorate };
}

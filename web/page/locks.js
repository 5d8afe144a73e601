// Locked fields: a sound's fields that New and Mutate leave as they are. A lock is named
// by where its field stands in the module's fields (inspect): "envelopes.0.decay",
// "generators.1.wave", "echo.gain", or "echo" for the whole effect (on or off, and its
// settings). New and Mutate make their bytes as dsltool does; the locked fields are then
// set back to the sound's values, so every unlocked field is dsltool's.
"use strict";

const dslLocks = (() => {
  const path = (lock) => lock.split(".").map((part) => (/^\d+$/.test(part) ? Number(part) : part));

  // The place of a lock in fields: the object holding it and its key, or null when fields
  // have no such field (an envelope past the last, a setting of an effect that is off).
  function place(fields, lock) {
    const parts = path(lock);
    let holder = fields;
    for (const part of parts.slice(0, -1)) {
      holder = holder[part];
      if (holder === undefined || holder === null) return null;
      if (holder.on === false) return null;
    }
    const key = parts[parts.length - 1];
    return key in holder ? { holder, key } : null;
  }

  // bytes (dsltool's new or mutated description) with the locked fields of from put back;
  // missing lists the locks one of the two has no field for, which stay as bytes has them.
  function apply(dsl, bytes, from, locks) {
    if (!locks.length) return { bytes, missing: [] };
    const made = dsl.inspect(bytes).fields;
    const kept = dsl.inspect(from).fields;
    const missing = [];
    // Whole effects first, so that a locked setting of a locked effect is not missed.
    for (const lock of [...locks].sort((a, b) => a.split(".").length - b.split(".").length)) {
      const target = place(made, lock);
      const source = place(kept, lock);
      if (!target || !source) missing.push(lock);
      else {
        const value = source.holder[source.key];
        target.holder[target.key] = typeof value === "object" && value !== null ? { ...value } : value;
      }
    }
    return { bytes: dsl.encode(made), missing };
  }

  // The lock of each field row of the editor's cards (and of each effect as a whole): a
  // toggle that adds its name to locks or takes it out, then calls changed().
  function decorate(root, locks, changed) {
    const toggle = (lock, label) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "lock";
      button.dataset.lock = lock;
      const show = () => {
        const on = locks.includes(lock);
        button.setAttribute("aria-pressed", String(on));
        button.title = on ? `${label} is locked: New and Mutate leave it as it is` : `Lock ${label} against New and Mutate`;
        button.setAttribute("aria-label", `lock ${label}`);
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
    const rows = (card, prefix, title) => card.querySelectorAll(".row[data-field]").forEach((row) => {
      if (row.querySelector(".lock")) return;
      const label = row.querySelector("label");
      row.prepend(toggle(`${prefix}.${row.dataset.field}`, `${title}, ${label ? label.textContent : row.dataset.field}`));
      row.classList.add("lockable");
    });
    root.querySelectorAll("#envelopes > .card").forEach((card, e) => rows(card, `envelopes.${e}`, `envelope ${e}`));
    root.querySelectorAll("#generators > .card").forEach((card, g) => rows(card, `generators.${g}`, `generator ${g}`));
    root.querySelectorAll("#effects > .card[data-effect]").forEach((card) => {
      const name = card.dataset.effect;
      const head = card.querySelector(".card-head");
      if (!head.querySelector(".lock")) head.prepend(toggle(name, `the ${name}`));
      rows(card, name, `the ${name}`);
    });
  }

  return { apply, decorate };
})();

// @ts-check
// The controls, made from the module's field table: a card for each envelope and
// generator the description holds and for each effect, and in each a row for each field
// (a slider over its whole range in the units a person reads, and its stored value), or
// a choice for a waveform or a link. A moved control changes the inspected fields, which
// the host encodes into the new bytes.

import { byId, element } from "./dom.js";
import { recordsOf } from "./module.js";

/** @typedef {import("./module.js").Field} Field */
/** @typedef {import("./module.js").Group} Group */
/** @typedef {import("./module.js").FieldRecord} FieldRecord */
/** @typedef {import("./module.js").Inspection} Inspection */
/** @typedef {"controls" | "outside"} From where a change comes from: a row (which keeps its controls) or elsewhere (they are made again) */

/**
 * A record of a group as an editor adds it: each field at its initial value.
 * @param {Group} of
 * @returns {FieldRecord}
 */
export const initialRecord = (of) => Object.fromEntries(of.fields.map((field) =>
  [field.js, field.unit === "envelope-link" && field.initial < 0 ? null : field.unit === "on-off" ? Boolean(field.initial) : field.initial]));

/**
 * The generators whose link that shapes this (an amplitude or a frequency) names envelope e.
 * @param {import("./module.js").Renderer} dsl
 * @param {import("./module.js").Fields} fields
 * @param {number} e
 * @param {string} shapes
 */
export const users = (dsl, fields, e, shapes) => fields.generators
  .map((generator, g) => (dsl.fields.some((field) => field.unit === "envelope-link" && field.shapes === shapes && generator[field.js] === e) ? g : -1))
  .filter((g) => g >= 0);

/**
 * @typedef {object} ControlsHost
 * @property {import("./module.js").Renderer} dsl
 * @property {() => Inspection} inspection            the current sound's
 * @property {(from: From, gesture?: unknown) => void} apply  encodes the changed fields
 * @property {() => void} endGesture
 */

/** @param {ControlsHost} host */
export function createControls(host) {
  const { dsl } = host;
  const group = Object.fromEntries(dsl.groups.map((each) => [each.key, each]));
  const effects = dsl.groups.filter(/** @returns {each is Group & { on: Field }} */ (each) => each.on !== null);
  const links = dsl.fields.filter((field) => field.unit === "envelope-link");
  /** @param {Field} field */
  const label = (field) => field.text.replace(/-/g, " ");
  // The settings each effect had when it was last switched off.
  /** @type {Record<string, FieldRecord>} */
  const effectMemory = {};


  // A slider over a field's whole range for the units a person reads, the value in those
  // units, and the exact stored value, editable. Frequencies slide on a logarithmic scale.
  /** @param {{ label: string, key: string, get: () => number, set: (value: number) => void, max: number, show: (value: number) => string, logarithmic?: boolean }} row */
  function fieldRow({ label, key, get, set, max, show, logarithmic = false }) {
    const positions = logarithmic ? 1000 : max;
    /** @param {number} value */
    const toPosition = (value) => (logarithmic ? Math.round((Math.log1p(value) / Math.log1p(max)) * positions) : value);
    /** @param {number} position */
    const fromPosition = (position) => (logarithmic ? Math.round(Math.expm1((position / positions) * Math.log1p(max))) : position);
    const slider = element("input", { type: "range", min: 0, max: positions, step: 1, "aria-label": label });
    const shown = element("span", { class: "value" });
    const exact = element("input", { type: "number", min: 0, max, step: 1, class: "exact", title: "the stored value", "aria-label": `${label}, stored value` });
    const row = element("div", { class: "row", "data-field": key }, element("label", {}, label), slider, shown, exact);
    /** @param {HTMLElement} [except] the control that set the value, which keeps its own */
    const refresh = (except) => {
      const value = get();
      if (except !== slider) slider.value = String(toPosition(value));
      if (except !== exact) exact.value = String(value);
      // Each part up to a slash unbroken, a line break allowed after the slash.
      const parts = show(value).split(/(?<=\/)/);
      shown.replaceChildren(...parts.flatMap((part, i) => [...(i ? [element("wbr")] : []), element("span", { textContent: part })]));
    };
    /** @param {number} value @param {HTMLElement} source */
    const change = (value, source) => {
      set(value);
      refresh(source);
      host.apply("controls", row);
    };
    // A slider's drag, or the typing of a value, ends with its change event.
    const end = () => { host.endGesture(); };
    slider.addEventListener("input", () => change(fromPosition(Number(slider.value)), slider));
    slider.addEventListener("change", end);
    exact.addEventListener("input", () => {
      const value = Number(exact.value);
      const good = exact.value !== "" && Number.isInteger(value) && value >= 0 && value <= max;
      exact.classList.toggle("invalid", !good);
      if (!good) return;
      change(value, exact);
    });
    exact.addEventListener("change", () => { end(); refresh(); exact.classList.remove("invalid"); });
    refresh();
    return row;
  }

  /** @param {{ label: string, key: string, value: number | string, options: [number | string, string][], onChange: (chosen: string) => void }} row */
  function choiceRow({ label, key, value, options, onChange }) {
    const select = element("select", { "aria-label": label },
      ...options.map(([optionValue, text]) => element("option", { value: String(optionValue), textContent: text })));
    select.value = String(value);
    select.addEventListener("change", () => onChange(select.value));
    return element("div", { class: "row choice", "data-field": key }, element("label", {}, label), select);
  }

  /** @param {number | null} current @returns {[number | string, string][]} */
  function linkOptions(current) {
    const count = host.inspection().fields.envelopes.length;
    /** @type {[number | string, string][]} */
    const options = [["none", "none"], ...Array.from({ length: count }, (_, e) => /** @type {[number, string]} */ ([e, `envelope ${e}`]))];
    if (current !== null && current >= count) options.push([current, `${current} (not in the description: silent)`]);
    return options;
  }

  /** @param {string} title @param {string} note @param {(() => void) | null} onRemove @param {HTMLElement[]} rows */
  function card(title, note, onRemove, rows) {
    const head = element("div", { class: "card-head" }, element("strong", {}, title), element("span", { class: "quiet", title: note }, note));
    if (onRemove) {
      head.append(element("button", { class: "small remove", title: `Remove ${title.toLowerCase()}`, textContent: "remove", onclick: onRemove }));
    }
    return element("div", { class: "card" }, head, ...rows);
  }

  /** @param {number} e @param {string} shapes */
  const usersOf = (e, shapes) => users(dsl, host.inspection().fields, e, shapes);

  // What an envelope drives, as the text form's comments say it.
  /** @param {number} e */
  function drives(e) {
    const amplitude = usersOf(e, "amplitude");
    const frequency = usersOf(e, "frequency");
    const parts = [];
    if (amplitude.length) parts.push(`amplitude of gen ${amplitude.join(", ")}`);
    if (frequency.length) {
      parts.push(`frequency of gen ${frequency.join(", ")} (read at half speed: times as heard, ${amplitude.length ? "stored/heard" : "twice the stored"})`);
    }
    return parts.join("; ") || "drives nothing";
  }

  // A value as a person reads it; an envelope's durations as they are heard: twice as
  // long where it drives a frequency, stored/heard where it drives an amplitude too.
  /** @param {Field} field @param {number} value @param {number | undefined} envelope */
  function shown(field, value, envelope) {
    if (field.unit !== "duration" || envelope === undefined || !usersOf(envelope, "frequency").length) return dsl.show(field, value);
    const heard = dsl.show(field, value, true);
    return usersOf(envelope, "amplitude").length ? `${dsl.show(field, value).replace(" ms", "")}/${heard}` : heard;
  }

  // The rows of one envelope, generator or effect: a slider row for a number, a choice for
  // a waveform or a link; an effect's switch is its card's head.
  /** @param {Group} of @param {() => FieldRecord} record the record, found afresh (the fields are inspected again on each change) @param {number} [index] */
  function rowsOf(of, record, index) {
    /** @type {HTMLElement[]} */
    const rows = [];
    for (const field of of.fields) {
      const key = field.js;
      if (field.unit === "on-off") continue;
      if (field.unit === "waveform" || field.unit === "envelope-link") {
        const held = record()[key];
        const value = typeof held === "number" ? held : null;
        /** @type {[number | string, string][]} */
        const options = field.unit === "envelope-link" ? linkOptions(value)
          : Array.from({ length: field.max - field.min + 1 }, (_, i) => field.min + i)
            .map((number) => /** @type {[number, string]} */ ([number, dsl.show(field, number)]))
            .filter(([number, name]) => number === value || name !== String(number))
            .map(([number, name]) => [number, name === String(number) ? `${number} (unknown: silent)` : name]);
        rows.push(choiceRow({ label: label(field), key, value: value === null ? "none" : value, options,
          onChange: (chosen) => { record()[key] = chosen === "none" ? null : Number(chosen); host.apply("outside"); } }));
        continue;
      }
      rows.push(fieldRow({ label: label(field), key, max: field.max, logarithmic: field.unit === "hertz",
        show: (value) => shown(field, value, of === group.envelopes ? index : undefined),
        get: () => Number(record()[key]), set: (value) => { record()[key] = value; } }));
    }
    return rows;
  }

  /** @param {number} e */
  function removeEnvelope(e) {
    const { fields } = host.inspection();
    fields.envelopes.splice(e, 1);
    for (const generator of fields.generators) {
      for (const { js: key } of links) {
        const link = generator[key];
        if (typeof link !== "number") continue;
        if (link === e) generator[key] = null;
        else if (link > e && link < group.envelopes.count) generator[key] = link - 1;
      }
    }
    host.apply("outside");
  }

  // The summary of an effect's settings, as the text form's comment gives it.
  /** @param {Group} of @param {FieldRecord} settings */
  const effectNote = (of, settings) => of.fields.filter((field) => field !== of.on)
    .map((field) => `${label(field)} ${dsl.show(field, Number(settings[field.js]))}`).join(", ");

  function buildControls() {
    const { fields } = host.inspection();
    const wave = group.generators.fields.find((field) => field.unit === "waveform");
    /** @param {Group} of @param {string} title @param {(i: number) => string} note @param {(i: number) => void} remove */
    const repeated = (of, title, note, remove) => recordsOf(fields, of).map((_, i, all) => card(`${title} ${i}`, note(i),
      all.length > 1 ? () => remove(i) : null, rowsOf(of, () => recordsOf(host.inspection().fields, of)[i], i)));
    byId("envelopes").replaceChildren(...repeated(group.envelopes, "Envelope", drives, removeEnvelope));
    byId("add-envelope", HTMLButtonElement).disabled = fields.envelopes.length >= group.envelopes.count;
    /** @param {number} g */
    const removeGenerator = (g) => { host.inspection().fields.generators.splice(g, 1); host.apply("outside"); };
    byId("generators").replaceChildren(...repeated(group.generators, "Generator", (g) => {
      const number = wave ? Number(fields.generators[g][wave.js]) : 0;
      const name = wave ? dsl.show(wave, number) : "";
      return name === String(number) ? "silent" : name;
    }, removeGenerator));
    byId("add-generator", HTMLButtonElement).disabled = fields.generators.length >= group.generators.count;

    /** @param {Group & { on: Field }} of */
    const effect = (of) => {
      const name = of.key;
      const settings = recordsOf(fields, of)[0];
      const on = of.on.js;
      const toggle = element("input", { type: "checkbox", checked: settings[on], "aria-label": `${name} on` });
      toggle.addEventListener("change", () => {
        const current = recordsOf(host.inspection().fields, of)[0];
        if (toggle.checked) Object.assign(current, effectMemory[name] || initialRecord(of), { [on]: true });
        else {
          effectMemory[name] = { ...current };
          current[on] = false;
        }
        host.apply("outside");
      });
      const title = name[0].toUpperCase() + name.slice(1);
      const head = element("div", { class: "card-head" }, element("label", { class: "switch" }, toggle, element("strong", {}, title)),
        element("span", { class: "quiet" }, settings[on] ? effectNote(of, settings) : "off"));
      return element("div", { class: `card effect ${settings[on] ? "" : "off"}`, "data-effect": name }, head,
        ...(settings[on] ? rowsOf(of, () => recordsOf(host.inspection().fields, of)[0]) : []));
    };
    byId("effects").replaceChildren(...effects.map(effect));
  }

  byId("add-envelope").addEventListener("click", () => {
    host.inspection().fields.envelopes.push(initialRecord(group.envelopes));
    host.apply("outside");
  });
  byId("add-generator").addEventListener("click", () => {
    host.inspection().fields.generators.push(initialRecord(group.generators));
    host.apply("outside");
  });

  return { build: buildControls };
}

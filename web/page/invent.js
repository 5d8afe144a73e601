// @ts-check
// Inventing: New (a sound of a category, dsltool new) and Mutate (dsltool mutate) from
// the seed box, each keeping the sound's locked fields (locks.js, through the bank).

import { byId, element, inputById, reason } from "./dom.js";
import { formatFixed } from "./format.js";

/**
 * @typedef {object} InventHost
 * @property {import("./module.js").Renderer} dsl
 * @property {() => Uint8Array} bytes                          the current sound's
 * @property {(bytes: Uint8Array, name?: string) => void} set  makes a new sound current
 * @property {(bytes: Uint8Array) => { bytes: Uint8Array, said: string }} keepLocked
 * @property {(name: string) => string} freeName
 * @property {(text: string, kind?: string) => void} notice
 */

/** @param {InventHost} host */
export function createInvent(host) {
  const { dsl } = host;
  const seedBox = inputById("seed");
  const keepSeed = inputById("keep-seed");
  const amount = inputById("amount");

  /** The seed for the next New or Mutate: the box's, or a fresh one unless kept. */
  function nextSeed() {
    if (!keepSeed.checked || seedBox.value.trim() === "") seedBox.value = dsl.randomSeed();
    return seedBox.value.trim();
  }

  /** @param {() => Uint8Array} make @param {string} name @param {string} said */
  function invent(make, name, said) {
    try {
      const kept = host.keepLocked(make());
      host.set(kept.bytes, name);
      host.notice(`${said}${kept.said}`, "info");
    } catch (error) {
      host.notice(reason(error), "error");
    }
  }

  byId("categories").replaceChildren(...dsl.categories.map((category) => element("button", {
    textContent: category, "data-category": category, title: `dsltool new ${category}`,
    onclick: () => {
      const seed = nextSeed();
      invent(() => dsl.newSound(category, seed), host.freeName(`${category}.dsl`), `dsltool new ${category} --seed ${seed}`);
    },
  })));

  amount.addEventListener("input", () => { byId("amount-value").textContent = formatAmount(amount.value); });
  byId("mutate").addEventListener("click", () => {
    const seed = nextSeed();
    invent(() => dsl.mutate(host.bytes(), seed, amount.value), "", `dsltool mutate --seed ${seed} --amount ${amount.value}`);
  });

  return {
    nextSeed,
    get amount() { return amount.value; },
    /** @param {string} seed */
    setSeed(seed) { seedBox.value = seed; },
  };
}

/** The slider's amount as its label shows it. @param {string} value */
const formatAmount = (value) => formatFixed(Number(value), 2);

// @ts-check
// Links that carry a sound: #name=NAME&dsl=BASE64URL after the page's address. A linked
// sound joins the bank; the fragment then goes, so that a reload adds it no more.

import { byId, inputById } from "./dom.js";
import { MAX_FILE_SIZE } from "./constants.js";

/**
 * @typedef {object} LinksHost
 * @property {() => Uint8Array} bytes
 * @property {() => string} name
 * @property {(sound: { bytes: Uint8Array, name: string }) => void} linked  a sound a link carries
 * @property {(text: string, kind?: string) => void} notice
 */

/** @param {LinksHost} host */
export function createLinks(host) {
  // Links carry the description in their fragment: #name=NAME&dsl=BASE64URL.
  /** @param {Uint8Array} bytes */
  function toBase64Url(bytes) {
    let binary = "";
    bytes.forEach((/** @type {number} */ value) => { binary += String.fromCharCode(value); });
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  /** @param {string} text */
  function fromBase64Url(text) {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return Uint8Array.from(binary, (character) => character.charCodeAt(0));
  }

  function linkToSound() {
    const base = location.href.split("#")[0];
    return `${base}#name=${encodeURIComponent(host.name())}&dsl=${toBase64Url(host.bytes())}`;
  }

  /**
   * What a link's fragment carries: its sound (null when it carries none), or the problem
   * to tell once the page shows its sound.
   * @returns {{ sound: { bytes: Uint8Array, name: string } | null, problem?: string }}
   */
  function soundFromLink() {
    const fields = new URLSearchParams(location.hash.slice(1));
    if (!fields.has("dsl")) return { sound: null };
    const text = fields.get("dsl") || "";
    // Base64 carries 3 bytes in 4 characters: a longer text is refused before it is decoded.
    if (text.length > Math.ceil(MAX_FILE_SIZE / 3) * 4) {
      return { sound: null, problem: `The link's description is longer than the ${MAX_FILE_SIZE} bytes a description can be: the current sound stays.` };
    }
    try {
      const bytes = fromBase64Url(text);
      if (bytes.length > MAX_FILE_SIZE) throw new Error("too large");
      const name = fields.get("name") || "sound.dsl";
      return { sound: { bytes, name: /^[^/]+$/.test(name) && name !== "." && name !== ".." ? name : "sound.dsl" } };
    } catch {
      return { sound: null, problem: "The link's description could not be read (it is not base64url): the current sound stays." };
    }
  }

  byId("copy-link").addEventListener("click", async () => {
    const link = linkToSound();
    const box = inputById("link");
    box.value = link;
    byId("link-box").hidden = false;
    box.select();
    try {
      await navigator.clipboard.writeText(link);
      host.notice("The link is copied: it carries this sound.", "info");
    } catch {
      host.notice("Copy the link from the box below: it carries this sound.", "info");
    }
  });

  // Takes the fragment away once its sound is in the bank.
  function forgetLink() {
    try {
      history.replaceState(null, "", location.href.split("#")[0]);
    } catch {
      // some browsers refuse it for a page opened from disk; a reload finds the sound kept
    }
  }
  window.addEventListener("hashchange", () => {
    const { sound: linked, problem } = soundFromLink();
    if (linked) {
      host.linked(linked);
      forgetLink();
    }
    if (problem) host.notice(problem, "error");
  });

  return { soundFromLink, forgetLink };
}

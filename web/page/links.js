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

  // The sound a link's fragment carries, or null (with a notice) when it carries none or a broken one.
  function soundFromLink() {
    const fields = new URLSearchParams(location.hash.slice(1));
    if (!fields.has("dsl")) return null;
    try {
      const bytes = fromBase64Url(fields.get("dsl") || "");
      if (bytes.length > MAX_FILE_SIZE) throw new Error("too large");
      const name = fields.get("name") || "sound.dsl";
      return { bytes, name: /^[^/]+$/.test(name) && name !== "." && name !== ".." ? name : "sound.dsl" };
    } catch {
      host.notice("The link's description could not be read: the current sound stays.", "error");
      return null;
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
    const linked = soundFromLink();
    if (linked) {
      host.linked(linked);
      forgetLink();
    }
  });

  return { soundFromLink, forgetLink };
}

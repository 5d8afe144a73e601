// @ts-check
// What the page's tests reach it by: window.dslEditor, made only when the page is opened
// with the test flag (window.dslEditorTesting = true before its scripts, which the
// browser tests set). Nothing of the page's own works through it.

/** Whether the tests asked for the hooks. */
export const testing = () => /** @type {{ dslEditorTesting?: unknown }} */ (globalThis).dslEditorTesting === true;

/**
 * Publishes hooks as window.dslEditor when testing; returns them, or null.
 * @template {object} T
 * @param {T} hooks
 * @returns {T | null}
 */
export function publish(hooks) {
  if (!testing()) return null;
  /** @type {{ dslEditor?: T }} */ (/** @type {unknown} */ (window)).dslEditor = hooks;
  return hooks;
}

// @ts-check
// The text pane: the description's text form (what dsltool dump prints), editable. Typed
// text is built (dsltool build) a moment after the last key; with errors, they are
// listed and marked at their lines in the gutter while the last good sound stays.

import { byId, element } from "./dom.js";

const TEXT_DELAY_MS = 150;

/** @typedef {import("./module.js").TextMessage} TextMessage */

/**
 * @typedef {object} TextHost
 * @property {import("./module.js").Renderer} dsl
 * @property {() => string} name            the text's file name, for the messages
 * @property {(bytes: Uint8Array) => void} built  the text built: its bytes become current (one undo step while typing)
 * @property {() => void} endGesture
 */

/** @param {TextHost} host */
export function createTextPane(host) {
  const textArea = byId("text", HTMLTextAreaElement);
  const gutter = byId("gutter");
  /** @type {TextMessage[]} */
  let shownMessages = [];

  // The height each line takes once wrapped, measured line by line in a hidden text box
  // as wide as the text's, which wraps as it does.
  const rowsCopy = element("textarea", { id: "text-rows", tabIndex: -1, "aria-hidden": "true" });
  textArea.after(rowsCopy);

  function showGutter() {
    const lines = textArea.value.split("\n");
    // The width to the fraction of a pixel (clientWidth rounds it), less a scroll bar.
    rowsCopy.style.width = `${textArea.getBoundingClientRect().width - (textArea.offsetWidth - textArea.clientWidth)}px`;
    const padding = rowsCopy.offsetHeight; // its height is its padding alone
    const heights = lines.map((line) => {
      rowsCopy.value = line;
      return rowsCopy.scrollHeight - padding;
    });
    // An error outranks a warning on the same line.
    /** @type {Map<number, string>} */
    const marked = new Map();
    for (const each of shownMessages) {
      if (marked.get(each.line) !== "error") marked.set(each.line, each.severity);
    }
    gutter.replaceChildren(...lines.map((_, i) => {
      const line = element("span", { textContent: `${i + 1}` });
      line.style.height = `${heights[i]}px`;
      line.className = marked.get(i + 1) || "";
      return line;
    }));
    gutter.scrollTop = textArea.scrollTop;
  }

  /** messages: fromText's, in the order dsltool build prints them. @param {TextMessage[]} messages */
  function showMessages(messages) {
    shownMessages = messages;
    const errors = messages.filter((each) => each.severity === "error").length;
    byId("text-messages").replaceChildren(...messages.map((each) => {
      const item = element("li", { class: `${each.severity}-text`, textContent: each.message });
      if (each.line > 0) {
        item.classList.add("jump");
        item.title = `go to line ${each.line}`;
        item.addEventListener("click", () => goToLine(each.line));
      }
      return item;
    }));
    const status = byId("text-status");
    status.textContent = errors ? `${errors} ${errors === 1 ? "error" : "errors"}: the last good sound keeps playing` : "builds";
    status.className = errors ? "error-text" : "quiet";
    showGutter();
  }

  /** @param {number} line */
  function goToLine(line) {
    const lines = textArea.value.split("\n");
    const start = lines.slice(0, line - 1).reduce((sum, each) => sum + each.length + 1, 0);
    textArea.focus();
    textArea.setSelectionRange(start, start + lines[line - 1].length);
  }

  function readText() {
    const { bytes, messages } = host.dsl.fromText(textArea.value, host.name());
    showMessages(messages);
    if (bytes) host.built(bytes);
  }

  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let textTimer;
  textArea.addEventListener("input", () => {
    clearTimeout(textTimer);
    textTimer = setTimeout(readText, TEXT_DELAY_MS);
    showGutter();
  });
  textArea.addEventListener("blur", () => host.endGesture());
  textArea.addEventListener("scroll", () => { gutter.scrollTop = textArea.scrollTop; });
  let textWidth = 0;
  new ResizeObserver(() => {
    const width = textArea.getBoundingClientRect().width;
    if (width !== textWidth) showGutter();
    textWidth = width;
  }).observe(textArea);

  return {
    /** Shows text and messages (none: a text that builds as it is). @param {string} text @param {TextMessage[]} [messages] */
    show(text, messages = []) {
      textArea.value = text;
      showMessages(messages);
    },
    get text() { return textArea.value; },
    /** Whether the text shown has errors (then it is not the current sound's). */
    get hasErrors() { return shownMessages.some((each) => each.severity === "error"); },
  };
}

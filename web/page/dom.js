// @ts-check
// The page's small DOM helpers: its elements by id, of the kind the page's HTML gives
// them (a missing or different one is a fault of the page, thrown at once), and new
// elements made in one call.

/**
 * The element with this id, checked to be of the given kind (HTMLElement by default).
 * @template {HTMLElement} T
 * @param {string} id
 * @param {{ new (): T, prototype: T }} [kind]
 * @returns {T}
 */
export function byId(id, kind) {
  const found = document.getElementById(id);
  const wanted = kind || HTMLElement;
  if (!(found instanceof wanted)) throw new Error(`the page has no ${wanted.name} #${id}`);
  return /** @type {T} */ (found);
}

/** @param {string} id */
export const inputById = (id) => byId(id, HTMLInputElement);

/**
 * A new element: attributes that are properties of it (textContent, onclick, disabled...)
 * are set as properties, "class" as its class, the others as attributes.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {Record<string, unknown>} [attributes]
 * @param {...(Node | string)} children
 * @returns {HTMLElementTagNameMap[K]}
 */
export function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") made.className = String(value);
    else if (key in made) /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (made))[key] = value;
    else made.setAttribute(key, String(value));
  }
  made.append(...children);
  return made;
}

/**
 * What an error thrown or rejected says, whatever was thrown.
 * @param {unknown} error
 */
export const reason = (error) => (error instanceof Error ? error.message || error.name : String(error));

/** @param {string} id */
export const canvasById = (id) => byId(id, HTMLCanvasElement);

/**
 * The first element under root that selector finds, checked to be of the given kind.
 * @template {Element} T
 * @param {ParentNode} root
 * @param {string} selector
 * @param {{ new (): T, prototype: T }} kind
 * @returns {T}
 */
export function within(root, selector, kind) {
  const found = root.querySelector(selector);
  if (!(found instanceof kind)) throw new Error(`no ${kind.name} ${selector} where the page puts one`);
  return found;
}

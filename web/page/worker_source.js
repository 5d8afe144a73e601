// @ts-check
// A Web Worker's code as a Blob URL: a page opened from disk may start no worker from a
// file, so the worker's script is loaded as a classic script beside the page, which
// defines the worker's function, and the function's text becomes the worker. Loaded on
// first use only, and again after a failure.

/**
 * @param {string} script the worker's script, beside the page
 * @param {() => unknown} workerFunction the function the script defines, once it is loaded
 * @param {string} failure the message when the script cannot be loaded
 * @returns {() => Promise<string>} the Blob URL to start workers from
 */
export function workerSourceLoader(script, workerFunction, failure) {
  /** @type {Promise<string> | null} */
  let source = null;
  return () => {
    if (source) return source;
    source = new Promise((resolve, reject) => {
      const element = document.createElement("script");
      element.src = script;
      element.onload = () => resolve(URL.createObjectURL(new Blob([`(${workerFunction()})();`], { type: "text/javascript" })));
      element.onerror = () => {
        source = null;
        reject(new Error(failure));
      };
      document.head.append(element);
    });
    return source;
  };
}

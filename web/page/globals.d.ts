// The name a classic script of the page defines in the global scope: the matcher's worker
// (dslmatch.js, loaded on the first match).
declare var dslMatchWorker: (() => void) | undefined;

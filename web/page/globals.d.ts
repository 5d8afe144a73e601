// The names the page's classic scripts define in the global scope: the renderer's module
// (dslsynth.js), the matcher's worker (dslmatch.js, loaded on the first match) and the
// bank's zip reader's worker (dslzip.js, loaded on the first archive opened).
declare var dslsynth: { loadRenderer(): Promise<import("./module.js").Renderer>; randomSeed(): string };
declare var dslMatchWorker: (() => void) | undefined;
declare var dslZipWorker: (() => void) | undefined;

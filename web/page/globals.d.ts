// The names the page's classic scripts define in the global scope: the renderer's module
// (dslsynth.js) and the matcher's worker (dslmatch.js, loaded on the first match).
declare var dslsynth: { loadRenderer(): Promise<import("./module.js").Renderer>; randomSeed(): string };
declare var dslMatchWorker: (() => void) | undefined;

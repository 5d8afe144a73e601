// @ts-check
// The page's own constants: those of the files it reads and writes. The renderer's own
// (its sample rate, the length of a rendering) come from the module (dsl.sampleRate).

// The largest file dsltool reads; far more than any description.
export const MAX_FILE_SIZE = 1 << 20;
// The largest sample magnitude of the 16-bit WAV files dslrender writes.
export const FULL_SCALE = 32767;
// A 16-bit sample divided by this is the -1..1 value Web Audio plays.
export const SAMPLE_SCALE = 32768;

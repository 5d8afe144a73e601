// An AudioBuffer of a rendering: one channel of 44100 samples at 44100 Hz, each 16-bit
// sample divided by 32768, so that -32768..32767 becomes -1..1 as Web Audio reads it.
// context: an AudioContext or OfflineAudioContext (anything with createBuffer).
function samplesToAudioBuffer(samples, context) {
  if (!context || typeof context.createBuffer !== "function") {
    throw new TypeError("an AudioBuffer is made by an AudioContext or an OfflineAudioContext");
  }
  const buffer = context.createBuffer(1, samples.length, DSL_SAMPLE_RATE);
  const channel = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; ++i) channel[i] = samples[i] / 32768;
  buffer.copyToChannel(channel, 0);
  return buffer;
}

// examples.js is made by the build from examples/*.txt: each example's name and text.
declare const examples: [name: string, text: string][];
export default examples;

// Writes the npm package's folder (dslsynth): package.json with the project's version, the
// full entry (dslsynth.mjs, built beside it), the player entry (player.mjs: web/package/
// audio.js and player.js around the player's WebAssembly as base64), their declarations
// and the README; and prints the player's size as shipped and gzipped, with its parts.
//
//   node assemble_package.mjs SOURCE_DIR FULL_ENTRY PLAYER_WASM VERSION OUTPUT_DIR
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const [sourceDir, fullEntry, playerWasm, version, outputDir] = process.argv.slice(2);
const source = (name) => fs.readFileSync(path.join(sourceDir, name), "utf8");
fs.mkdirSync(outputDir, { recursive: true });
const write = (name, text) => fs.writeFileSync(path.join(outputDir, name), text);

const manifest = JSON.parse(source("package.json"));
manifest.version = version;
write("package.json", `${JSON.stringify(manifest, null, 2)}\n`);
for (const name of ["dslsynth.d.ts", "player.d.ts", "README.md"]) write(name, source(name));
fs.copyFileSync(fullEntry, path.join(outputDir, "dslsynth.mjs"));

const wasm = fs.readFileSync(playerWasm);
const glue = `${source("audio.js")}\n${source("player.js")}\nexport { loadPlayer };\n`;
const player = `const DSL_PLAYER_WASM = "${wasm.toString("base64")}";\n${glue}`;
write("player.mjs", player);

const gzipped = (bytes) => zlib.gzipSync(bytes, { level: 9 }).length;
const kB = (size) => `${(size / 1000).toFixed(1)} kB`;
console.log(`dslsynth/player: ${kB(Buffer.byteLength(player))} shipped, ${kB(gzipped(Buffer.from(player)))} gzipped `
  + `(its WebAssembly ${kB(wasm.length)}, ${kB(gzipped(wasm))} gzipped alone; the JavaScript around it `
  + `${kB(Buffer.byteLength(glue))}, ${kB(gzipped(Buffer.from(glue)))} gzipped alone)`);

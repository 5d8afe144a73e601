// What the browser tests share: the system's Chromium driven by playwright-core, the
// editor page opened from disk in a fresh context, and the ways a user hands it files
// and takes files from it. Every error a page throws is collected, and finish() fails
// the run on any.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { webDir } from "./support.mjs";

let playwright = null;
try {
  playwright = await import("playwright-core");
} catch (error) {
  if (process.env.DSL_REQUIRE_WEB === "ON") throw error;
  console.log("web tests skipped: playwright-core is not installed (cd web && npm ci)");
}

export const skip = playwright === null;
const CHROMIUM = process.env.DSL_CHROMIUM || "/usr/bin/chromium";
export const PAGE_URL = pathToFileURL(path.join(webDir(), "index.html")).href;
export const SCREENSHOTS = path.join(webDir(), "screenshots");

let browser;
const pageErrors = [];

export async function launch() {
  if (skip) return;
  browser = await playwright.chromium.launch({ executablePath: CHROMIUM, args: ["--autoplay-policy=no-user-gesture-required"] });
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
}

export async function finish() {
  if (browser) await browser.close();
  assert.deepEqual(pageErrors, [], "errors thrown in the page");
}

// A fresh context (its own storage) with the page ready in it. before(page), when given,
// runs in the page before its own scripts. Its pages publish their test hooks
// (window.dslEditor), which the page makes only when asked, unless hooks is false.
export async function openEditor(url = PAGE_URL, viewport = { width: 1280, height: 800 }, { before, hooks = true } = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  if (hooks) await context.addInitScript(() => { window.dslEditorTesting = true; });
  return openIn(context, url, { before });
}

// A further page in the same context (same storage), as a second tab or a reload is.
export async function openIn(context, url = PAGE_URL, { before } = {}) {
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  if (before) await page.addInitScript(before);
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

export const bytesOf = async (page) => Buffer.from(await page.evaluate(() => Array.from(window.dslEditor.bytes)));
export const nameOf = (page) => page.evaluate(() => window.dslEditor.name);
export const textOf = (page) => page.evaluate(() => window.dslEditor.text);

// What a save button downloads. Chromium now and then drops a download that follows
// another within moments (its guard against pages that start many); nobody clicks that
// fast, so such a click is made again.
export async function saved(page, button) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const [download] = await Promise.all([page.waitForEvent("download", { timeout: 2000 }), page.click(button)]);
      return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
    } catch (error) {
      if (attempt === 3 || error.name !== "TimeoutError") throw error;
    }
  }
}

// Drops files ([{ name, bytes }]) on the page as a user drags them from the desktop.
export function dropFiles(page, files) {
  return page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(({ name, bytes }) => ({ name, bytes: Array.from(bytes) })));
}

export const dropFile = (page, name, bytes) => dropFiles(page, [{ name, bytes }]);

// The peak memory (VmHWM, MB) of the browser's renderer processes, the page's and its workers'.
export async function rendererPeakMB(page) {
  const session = await page.context().browser().newBrowserCDPSession();
  const { processInfo } = await session.send("SystemInfo.getProcessInfo");
  await session.detach();
  let peak = 0;
  for (const { id, type } of processInfo) {
    const status = type === "renderer" && fs.readFileSync(`/proc/${id}/status`, "utf8").match(/VmHWM:\s+(\d+) kB/);
    if (status) peak = Math.max(peak, Number(status[1]) / 1024);
  }
  return peak;
}

// The extension as the browser loads it: the files the manifest names, the
// logic file as a classic script, the receiver's address, the fixed id.
const test = require("node:test");
const assert = require("node:assert");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const root = path.join(__dirname, "..");
const read = (name) => fs.readFileSync(path.join(root, name), "utf8");
const manifest = JSON.parse(read("manifest.json"));

// Chromium's extension id: the first 128 bits of the SHA-256 of the public
// key (DER), written with the letters a-p for the hex digits 0-f.
function extension_id(key_base64) {
  const hex = crypto.createHash("sha256").update(Buffer.from(key_base64, "base64")).digest("hex").slice(0, 32);
  return [...hex].map((d) => String.fromCharCode(97 + parseInt(d, 16))).join("");
}

test("every script and page the manifest names exists", () => {
  const named = [
    manifest.background.service_worker,
    ...manifest.background.scripts,
    ...manifest.content_scripts.flatMap((c) => c.js),
    manifest.action.default_popup,
    manifest.options_ui.page,
  ];
  for (const name of named) assert.ok(fs.existsSync(path.join(root, name)), name);
});

test("the logic and page-reading files work as content scripts, which cannot be modules", () => {
  // No module, no require: what a content script or importScripts() sees.
  const sandbox = {};
  vm.createContext(sandbox);
  vm.runInContext(read("connector_logic.js"), sandbox);
  vm.runInContext(read("extract.js"), sandbox);
  assert.strictEqual(typeof sandbox.KestrovaConnector.page_selected, "function");
  assert.strictEqual(typeof sandbox.KestrovaConnector.snapshot_body, "function");
  assert.strictEqual(typeof sandbox.KestrovaExtract.read_frame, "function");
});

test("the content script runs in every frame, including frames without an address of their own", () => {
  // A record inside an iframe or a frameset, or written into an about:blank
  // frame by its parent, is read like the top page.
  for (const c of manifest.content_scripts) {
    assert.strictEqual(c.all_frames, true);
    assert.strictEqual(c.match_origin_as_fallback, true);
    assert.ok(c.matches.every((m) => m.endsWith("/*")), "origin fallback needs patterns with the path /*");
  }
  assert.ok(manifest.permissions.includes("webNavigation"));
});

test("the worker may give its page reader to every tab the reader is declared for", () => {
  // Tabs open before the extension started get the content script from the
  // worker (scripting), which needs host access to the same pages; without
  // it they would stay unread until reloaded.
  assert.ok(manifest.permissions.includes("scripting"));
  for (const c of manifest.content_scripts)
    for (const m of c.matches) assert.ok(manifest.host_permissions.includes(m), m);
});

test("the receiver address is the program's fixed port on loopback", () => {
  // A test port left in this file would send every page nowhere.
  const sandbox = {};
  vm.createContext(sandbox);
  vm.runInContext(read("config.js"), sandbox);
  assert.strictEqual(sandbox.KESTROVA_RECEIVER, "http://127.0.0.1:8471");
  assert.ok(manifest.host_permissions.includes("http://127.0.0.1/*"));
});

test("the installation guide gives the id that the manifest key fixes", () => {
  const id = extension_id(manifest.key);
  const guide = fs.readFileSync(path.join(root, "..", "INSTALL_EXTENSION.txt"), "utf8");
  const ids = new Set(guide.match(/\b[a-p]{32}\b/g) || []);
  assert.deepStrictEqual([...ids], [id]);
});

// The packed extension (.xpi) as Firefox installs it:
//
//   node tests/extension/xpi_check.js XPI EXTENSION_DIR [GUIDE...]
//
// The zip holds manifest.json at its root and exactly the files the manifest
// needs (what it names, and what the pages it names load), each as it is in
// the extension folder; nothing of the tests or the repository. Its manifest
// has the Firefox id the guides give to IT for the install policy.
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The entries of a zip file: name -> contents, each checked against its CRC.
function read_zip(buf) {
  let end = -1;
  for (let i = buf.length - 22; i >= Math.max(0, buf.length - 22 - 65535); i--) {
    if (buf.readUInt32LE(i) === 0x06054b50) { end = i; break; }
  }
  if (end < 0) throw new Error("not a zip file: no end of central directory");
  const count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  const entries = new Map();
  for (let n = 0; n < count; n++) {
    if (buf.readUInt32LE(at) !== 0x02014b50) throw new Error(`damaged central directory at entry ${n}`);
    const method = buf.readUInt16LE(at + 10);
    const crc = buf.readUInt32LE(at + 16);
    const packed_size = buf.readUInt32LE(at + 20);
    const name_len = buf.readUInt16LE(at + 28);
    const skip = name_len + buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
    const local = buf.readUInt32LE(at + 42);
    const name = buf.toString("utf8", at + 46, at + 46 + name_len);
    at += 46 + skip;
    if (buf.readUInt32LE(local) !== 0x04034b50) throw new Error(`${name}: damaged local header`);
    const data_at = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
    const raw = buf.subarray(data_at, data_at + packed_size);
    if (name.endsWith("/")) { entries.set(name, null); continue; }
    let data;
    if (method === 0) data = raw;
    else if (method === 8) data = zlib.inflateRawSync(raw);
    else throw new Error(`${name}: compression method ${method}, which Firefox does not read`);
    if (crc32(data) !== crc) throw new Error(`${name}: CRC mismatch, the file is damaged`);
    entries.set(name, data);
  }
  return entries;
}

// The files an extension with this manifest needs: manifest.json, every file
// the manifest names, and the scripts and style sheets its pages load.
// read(name) gives a packed page's text, to follow what it loads.
function needed_files(manifest, read) {
  const named = new Set(["manifest.json"]);
  const add = (v) => {
    if (typeof v === "string") named.add(v.replace(/^\//, ""));
    else if (Array.isArray(v)) v.forEach(add);
    else if (v && typeof v === "object") Object.values(v).forEach(add);
  };
  const bg = manifest.background || {};
  add([bg.service_worker, bg.scripts, bg.page]);
  for (const c of manifest.content_scripts || []) add([c.js, c.css]);
  for (const key of ["action", "browser_action", "page_action"]) {
    const a = manifest[key] || {};
    add([a.default_popup, a.default_icon]);
  }
  add([(manifest.options_ui || {}).page, manifest.options_page, manifest.icons]);
  for (const w of manifest.web_accessible_resources || []) add(typeof w === "string" ? w : w.resources);
  for (const page of [...named].filter((f) => /\.html?$/.test(f))) {
    const html = read(page);
    if (html === undefined) continue;
    for (const m of html.matchAll(/<(?:script|link)\b[^>]*?\b(?:src|href)\s*=\s*["']([^"']+)["']/gi)) {
      if (!/^[a-z][a-z0-9+.-]*:|^\/\//i.test(m[1])) named.add(path.posix.join(path.posix.dirname(page), m[1]));
    }
  }
  named.delete(undefined);
  return named;
}

// What is wrong with a package of these entries (name -> contents) made from
// the folder dir: an empty list when nothing is.
function xpi_problems(entries, dir) {
  const problems = [];
  const names = [...entries.keys()].filter((n) => entries.get(n) !== null);
  for (const n of names) {
    if (n.startsWith("/") || n.split("/").includes("..") || n.includes("\\")) problems.push(`unsafe entry name: ${n}`);
  }
  if (!entries.get("manifest.json")) return [...problems, "no manifest.json at the root of the package"];
  let manifest;
  try {
    manifest = JSON.parse(entries.get("manifest.json").toString("utf8"));
  } catch (e) {
    return [...problems, `manifest.json is not JSON: ${e.message}`];
  }
  const needed = needed_files(manifest, (n) => entries.get(n)?.toString("utf8"));
  for (const n of [...needed].sort()) if (!entries.get(n)) problems.push(`missing: ${n}`);
  for (const n of names.sort()) if (!needed.has(n)) problems.push(`not needed by the manifest: ${n}`);
  for (const n of names) {
    const source = path.join(dir, n);
    if (!fs.existsSync(source)) problems.push(`not in the extension folder: ${n}`);
    else if (!fs.readFileSync(source).equals(entries.get(n))) problems.push(`differs from the extension folder: ${n}`);
  }
  const gecko = manifest.browser_specific_settings?.gecko || {};
  if (!gecko.id) problems.push("the manifest has no Firefox id (browser_specific_settings.gecko.id)");
  return problems;
}

module.exports = { read_zip, needed_files, xpi_problems };

if (require.main === module) {
  const [xpi, dir, ...guides] = process.argv.slice(2);
  if (!xpi || !dir) {
    console.error("usage: node xpi_check.js XPI EXTENSION_DIR [GUIDE...]");
    process.exit(2);
  }
  const entries = read_zip(fs.readFileSync(xpi));
  const manifest = JSON.parse(entries.get("manifest.json")?.toString("utf8") || "{}");
  const id = manifest.browser_specific_settings?.gecko?.id;

  test("the package holds exactly the files the manifest needs, as in the extension folder", () => {
    assert.deepStrictEqual(xpi_problems(entries, dir), []);
  });

  test("the package's Firefox id is the one in the folder's manifest", () => {
    const source = JSON.parse(fs.readFileSync(path.join(dir, "manifest.json"), "utf8"));
    assert.ok(id, "no gecko id");
    assert.strictEqual(id, source.browser_specific_settings?.gecko?.id);
  });

  for (const guide of guides) {
    test(`${path.basename(guide)} gives IT the package's Firefox id`, () => {
      const text = fs.readFileSync(guide, "utf8");
      assert.ok(text.includes(id), `${guide} does not name ${id}`);
    });
  }

  test("a package with the tests in it, or a page's script left out, is refused", () => {
    // The checks above pass on a good package; this one shows they would not on a bad one.
    const bad = new Map(entries);
    bad.set("test/body.test.js", Buffer.from("// a test"));
    const page_script = [...needed_files(manifest, (n) => entries.get(n)?.toString("utf8"))]
      .find((n) => n.endsWith(".js") && !JSON.stringify(manifest).includes(`"${n}"`));
    assert.ok(page_script, "no script loaded only by a page: the fixture needs one");
    bad.delete(page_script);
    const problems = xpi_problems(bad, dir);
    assert.ok(problems.includes("not needed by the manifest: test/body.test.js"), problems.join("; "));
    assert.ok(problems.includes(`missing: ${page_script}`), problems.join("; "));
  });
}

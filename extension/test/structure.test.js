// What shows each piece of the tab's text: the pieces each frame's reader
// found, put at their places in the tab's text, and the protocol's member.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

const frame = (id, parent, segments, pieces, extra) =>
  ({ id, parent, part: Object.assign({ segments, pieces, origin: "https://pms.test", href: "https://pms.test/p" }, extra) });

test("pieces keep their text across segments and frames", () => {
  const top = frame(0, -1, ["Helix\nSMITH, John", { frame: 0, id: null, origin: "https://pms.test" }, "Send Reminder"], [
    { seg: 0, at: 6, len: 11, kind: "tab", selected: false },
    { seg: 2, at: 0, len: 13, kind: "button" },
    { seg: 2, at: 5, len: 99, kind: "link" }, // past its segment: left out
  ]);
  const inner = frame(4, 0, ["Patient: CITIZEN, Jane"], [{ seg: 0, at: 9, len: 13, kind: "heading" }], { index: 0 });
  const { text, pieces } = K.assemble_tab_text([top, inner], {});
  const seen = pieces.map((p) => [p.kind, text.slice(p.at, p.at + p.len)]);
  assert.deepStrictEqual(seen, [
    ["tab", "SMITH, John"],
    ["heading", "CITIZEN, Jane"],
    ["button", "Send Reminder"],
  ]);
});

test("the structure member: in text order, flags only where true, within a quarter of the body", () => {
  const page = {
    text: "a".repeat(100),
    tab: 1,
    structure: [
      { at: 10, len: 5, kind: "row" },
      { at: 0, len: 50, kind: "main" },
      { at: 0, len: 4, kind: "tab", selected: true, disabled: false },
      { at: 2, len: 1, kind: "carousel" },
    ],
  };
  const body = JSON.parse(K.snapshot_body(page));
  assert.deepStrictEqual(body.structure, [
    { at: 0, len: 50, kind: "main" },
    { at: 0, len: 4, kind: "tab", selected: true },
    { at: 10, len: 5, kind: "row" },
  ]);
  const many = { text: "x", structure: Array.from({ length: 20000 }, (_, i) => ({ at: i, len: 1, kind: "cell" })) };
  const big = K.snapshot_body(many);
  const kept = JSON.parse(big).structure.length;
  assert.ok(kept > 0 && kept < 20000 && JSON.stringify(JSON.parse(big).structure).length <= 50000, String(kept));
  // The text still goes whole.
  assert.strictEqual(JSON.parse(big).text, "x");
});

test("the stand-ins carry nothing of the page's structure", () => {
  const ids = { tab: 1, window: 1, instance: "i" };
  for (const p of [K.withheld_page(true, ids), K.changing_page(true, ids)])
    assert.strictEqual("structure" in JSON.parse(K.snapshot_body(p)), false);
});

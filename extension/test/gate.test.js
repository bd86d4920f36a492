// The "is this clinical" gate on screens written to look like the record
// screens of several made-up practice systems, and on ordinary pages that
// are not records. A record screen withheld gives the user nothing to check
// (they type the label); another page shared sends text that is none of
// the program's business.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

const records = require("./screens/records.json");
const others = require("./screens/others.json");

test("ordinary record screens are shared", () => {
  const withheld = records.filter((r) => !K.looks_clinical(r.text, 2026)).map((r) => r.name);
  console.log(`gate: ${withheld.length} of ${records.length} record screens withheld`);
  assert.deepStrictEqual(withheld, []);
});

test("pages that are not records stay withheld", () => {
  const shared = others.filter((r) => K.looks_clinical(r.text, 2026)).map((r) => r.name);
  console.log(`gate: ${shared.length} of ${others.length} other pages shared`);
  assert.deepStrictEqual(shared, []);
});

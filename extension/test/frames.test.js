// One text for a tab from its frames' parts: each frame's text where its
// element stands in the parent, under a line naming the frame's origin, or a
// "not readable" line where the frame gave nothing.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

const A = "https://pms.test";
const B = "https://viewer.other.test";
const part = (segments, index, origin, href) => ({ segments, index, origin: origin || A, href: href || (origin || A) + "/x" });
const slot = (frame, origin) => ({ frame, origin: origin === undefined ? A : origin });
const top = (...segments) => ({ id: 0, parent: -1, part: part(segments, null) });
const text = (frames, lists) => K.assemble_tab_text(frames, lists).text;

test("assemble_tab_text", async (t) => {
  const cases = [
    ["a page without frames is its own text", [top("Patient: Jane Citizen\nDOB 04/07/1961")], "Patient: Jane Citizen\nDOB 04/07/1961"],
    [
      "a frame's text stands where its element does, under its origin",
      [top("Header", slot(0, B), "Footer"), { id: 5, parent: 0, part: part(["Patient: Jane Citizen"], 0, B) }],
      `Header\n[frame ${B}]\nPatient: Jane Citizen\nFooter`,
    ],
    [
      // The list frame was created after the record frame (a higher id) but
      // stands first on the page.
      "sibling frames come in document order, not the order they were created",
      [
        top(slot(0), slot(1, B)),
        { id: 4, parent: 0, part: part(["Record"], 1, B) },
        { id: 9, parent: 0, part: part(["Clinic list"], 0) },
      ],
      `[frame ${A}]\nClinic list\n[frame ${B}]\nRecord`,
    ],
    [
      "frames in frames",
      [top("Top", slot(0, B)), { id: 3, parent: 0, part: part(["Middle", slot(0)], 0, B) }, { id: 8, parent: 3, part: part(["Inner"], 0) }],
      `Top\n[frame ${B}]\nMiddle\n[frame ${A}]\nInner`,
    ],
    [
      "a frame that gave nothing is named as not readable, in its place",
      [top("Header", slot(0, B), "Footer"), { id: 5, parent: 0, part: null }],
      `Header\n[frame ${B} not readable]\nFooter`,
    ],
    ["a frame the browser did not even list", [top("Header", slot(0, B))], `Header\n[frame ${B} not readable]`],
    ["a frame of unknown origin", [top(slot(0, null), slot(1, "null"))], "[frame not readable]\n[frame not readable]"],
    [
      "a frame its parent left no place for is hidden, and left out",
      [top("Header"), { id: 5, parent: 0, part: part(["Patient: Old RECORD"], 0, B) }],
      "Header",
    ],
    [
      "a frame inside a parent that could not be read is left out with it",
      [top(slot(0, B)), { id: 3, parent: 0, part: null }, { id: 8, parent: 3, part: part(["Inner"], 0) }],
      `[frame ${B} not readable]`,
    ],
    [
      // Frames inside shadow trees are not among window.frames: unindexed,
      // they fill the unindexed places in the order they were created.
      "frames without an index fill the places without one, oldest first",
      [top(slot(0), slot(null), slot(null, B)), { id: 7, parent: 0, part: part(["Second"], null, B) }, { id: 4, parent: 0, part: part(["First"], null) }, { id: 2, parent: 0, part: part(["Indexed"], 0) }],
      `[frame ${A}]\nIndexed\n[frame ${A}]\nFirst\n[frame ${B}]\nSecond`,
    ],
    [
      // Where the browser tells a frame element's id (Firefox), the place is exact.
      "frames named by their id go where their elements stand",
      [top(slot(null), { frame: null, id: 4, origin: A }), { id: 7, parent: 0, part: part(["Second"], null, B) }, { id: 4, parent: 0, part: part(["First"], null) }],
      `[frame ${B}]\nSecond\n[frame ${A}]\nFirst`,
    ],
    ["a readable frame of an opaque origin", [top(slot(0, null)), { id: 2, parent: 0, part: part(["data frame"], 0, "null") }], "[frame null]\ndata frame"],
    ["an empty frame is its line alone", [top("a", slot(0), "b"), { id: 2, parent: 0, part: part([], 0) }], `a\n[frame ${A}]\nb`],
    ["no top frame, no text", [{ id: 2, parent: 0, part: part(["x"], 0) }], ""],
  ];
  for (const [name, frames, expected] of cases) {
    await t.test(name, () => assert.strictEqual(text(frames), expected));
  }
});

test("a deny-listed frame is not read, and its origin is not given", () => {
  const frames = [top("Patient: Jane Citizen", slot(0, B)), { id: 5, parent: 0, part: part(["Inbox (3)"], 0, B, B + "/mail") }];
  const out = K.assemble_tab_text(frames, { allow: [], deny: ["viewer.other.test"] });
  assert.strictEqual(out.text, "Patient: Jane Citizen\n[frame not readable]");
});

test("the frames read into the text are listed, hidden ones not", () => {
  const frames = [top(slot(0), slot(1)), { id: 4, parent: 0, part: part(["a"], 0) }, { id: 6, parent: 0, part: null }, { id: 9, parent: 0, part: part(["hidden"], 5) }];
  assert.deepStrictEqual(K.assemble_tab_text(frames).frames, [0, 4]);
});

test("parts that are not what a content script sends are ignored", () => {
  const frames = [top("a", { frame: 0 }, null, 42, { other: 1 }), { id: 2, parent: 0, part: { segments: "not a list", index: 0 } }];
  assert.strictEqual(text(frames), "a\n[frame not readable]");
});

// The service worker's choice among withheld posts. They all have the same
// empty address, so the receiver keeps only the last one: an unfocused one
// from another tab must not replace the focused tab's.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

// Runs `steps` in order: [ms, tab, "withheld", focused] or [ms, tab, "page"].
// Returns, for each withheld step, whether it was posted.
function run(steps) {
  const holder = K.new_withheld_holder();
  const posted = [];
  for (const [ms, tab, what, focused] of steps) {
    if (what === "page") K.page_posted(holder, tab);
    else posted.push(K.withheld_wanted(holder, tab, focused, ms));
  }
  return posted;
}

test("withheld posts", async (t) => {
  const cases = [
    ["a lone tab posts every time", [[0, 1, "withheld", true], [10000, 1, "withheld", true], [12000, 1, "withheld", false]], [true, true, true]],
    ["unfocused with no focused one held", [[0, 1, "withheld", false], [500, 2, "withheld", false]], [true, true]],
    ["a background tab loading beside the focused one", [[0, 1, "withheld", true], [2000, 2, "withheld", false]], [true, false]],
    [
      "switching tabs: the left tab's focus-lost post arrives after the new tab's focused one",
      [[0, 1, "withheld", true], [5000, 2, "withheld", true], [5010, 1, "withheld", false]],
      [true, true, false],
    ],
    [
      "the focused tab's own focus-lost post goes, and frees the place",
      [[0, 1, "withheld", true], [4000, 1, "withheld", false], [4500, 2, "withheld", false]],
      [true, true, true],
    ],
    [
      "the focused tab moved on to a page it shares",
      [[0, 1, "withheld", true], [3000, 1, "page"], [3500, 2, "withheld", false]],
      [true, true],
    ],
    ["another tab's page does not free the place", [[0, 1, "withheld", true], [3000, 2, "page"], [3500, 2, "withheld", false]], [true, false]],
    [
      "a focused snapshot no longer in use (its tab went without a word) frees the place",
      [[0, 1, "withheld", true], [30001, 2, "withheld", false]],
      [true, true],
    ],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, () => assert.deepStrictEqual(run(steps), expected));
  }
});

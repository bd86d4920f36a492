// The service worker's rule that the receiver never holds a page the tab has
// left: a "changing" stand-in the moment the tab starts moving, nothing read
// from the page being left after that, and the page just left held back for
// a moment should it still be what the tab shows.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

const N = K.NAVIGATION;
const A = "Patient: Ruth BRANNOCK\nDate of birth: 04/09/1941";
const B = "Patient: Tomas OKAFOR\nDate of birth: 17/03/1988";

// Runs `steps` as the worker does and returns what it posts:
//   [ms, "read", kind, text, opts]  a read of the tab (opts: focused, frames, url)
//   [ms, "start", frame] [ms, "commit", frame, url] [ms, "fail", frame]
//   [ms, "in-page", url] [ms, "left"]
// Posts come back as "changing" / "changing unfocused", the text posted,
// "held" or "dropped" for a read not posted, and "asked again" when the
// worker asks the page for a fresh read (a failed navigation, a commit).
function run(steps) {
  const t = K.new_tab_state();
  const out = [];
  const changing = (d) => d.post && out.push(d.focused ? "changing" : "changing unfocused");
  for (const [ms, what, a, b, c] of steps) {
    if (what === "read") {
      const opts = Object.assign({ focused: true, frames: [0], url: "https://pms.test/p/1" }, c);
      const d = K.text_decision(t, ms, a, b, opts.focused);
      if (d === "drop") out.push("dropped");
      if (d === "hold") out.push("held");
      if (d === "post") {
        K.text_posted(t, a, b, opts.frames, opts.url);
        out.push(a === "withheld" ? "withheld" : b);
      }
    } else if (what === "start") changing(K.navigation_started(t, ms, a));
    else if (what === "commit") {
      const d = K.navigation_committed(t, ms, a, b);
      changing(d);
      if (d.ask) out.push("asked again");
    }
    else if (what === "fail") K.navigation_failed(t, a) && out.push("asked again");
    else if (what === "in-page") changing(K.moved_in_page(t, ms, a));
    else if (what === "left") changing(K.left(t, ms));
  }
  return out;
}

test("the tab moves on", async (t) => {
  const cases = [
    [
      "a link to another page: the stand-in at once, the old page's last reads dropped",
      [[0, "read", "page", A], [5000, "start", 0], [5100, "read", "page", A], [5300, "commit", 0, "https://pms.test/p/2"], [5500, "read", "page", B]],
      [A, "changing", "dropped", "asked again", B],
    ],
    [
      "the new page reads itself before the browser tells of its commit: that read is dropped, and the page asked again",
      [[0, "read", "page", A], [5000, "start", 0], [5200, "read", "page", B], [5250, "commit", 0, "https://pms.test/p/2"], [5300, "read", "page", B]],
      [A, "changing", "dropped", "asked again", B],
    ],
    [
      "a move within the page (history API, fragment)",
      [[0, "read", "page", A], [5000, "in-page", "https://pms.test/p/2"], [5200, "read", "page", B]],
      [A, "changing", B],
    ],
    [
      "the page just left, still on screen, is held back, then posted once the hold ends",
      [[0, "read", "page", A], [5000, "in-page", "https://pms.test/p/2"], [5200, "read", "page", A], [5000 + N.HOLD_MS, "read", "page", A]],
      [A, "changing", "held", A],
    ],
    [
      "a loading state between two records is posted as what it is",
      [[0, "read", "page", A], [5000, "in-page", "https://pms.test/p/2"], [5150, "read", "withheld", "Loading..."], [5500, "read", "page", B]],
      [A, "changing", "withheld", B],
    ],
    [
      "a page not shared, moving to another such page, is not held back",
      [[0, "read", "withheld", "Inbox"], [5000, "in-page", "https://mail.test/2"], [5150, "read", "withheld", "Inbox"]],
      ["withheld", "changing", "withheld"],
    ],
    [
      "a move to the same address (replaceState with no change) is no move",
      [[0, "read", "page", A], [5000, "in-page", "https://pms.test/p/1"], [5200, "read", "page", A]],
      [A, A],
    ],
    [
      "two moves before the new page is read: one stand-in",
      [[0, "read", "page", A], [5000, "in-page", "https://pms.test/p/2"], [5050, "in-page", "https://pms.test/p/3"], [5300, "read", "page", B]],
      [A, "changing", B],
    ],
    [
      "a navigation that fails (a download) brings the old page back at once",
      [[0, "read", "page", A], [5000, "start", 0], [5200, "fail", 0], [5210, "read", "page", A]],
      [A, "changing", "asked again", A],
    ],
    [
      "a link clicked twice: the first navigation gives way, the old page is not back",
      [[0, "read", "page", A], [5000, "start", 0], [5050, "start", 0], [5060, "fail", 0], [5100, "read", "page", A], [5400, "commit", 0, "https://pms.test/p/2"], [5500, "read", "page", B]],
      [A, "changing", "dropped", "asked again", B],
    ],
    [
      "a navigation the browser never finishes stops holding the old page back",
      [[0, "read", "page", A], [5000, "start", 0], [5000 + N.PENDING_MAX_MS - 1, "read", "page", A], [5000 + N.PENDING_MAX_MS, "read", "page", A]],
      [A, "changing", "dropped", A],
    ],
    [
      "a failure of a navigation never started asks for nothing",
      [[0, "read", "page", A], [5000, "fail", 0], [5100, "read", "page", A]],
      [A, A],
    ],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, () => assert.deepStrictEqual(run(steps), expected));
  }
});

test("the tab's focus", async (t) => {
  const cases = [
    ["a tab not yet read: the stand-in says focused", [[0, "start", 0]], ["changing"]],
    [
      "a background tab's stand-in is unfocused",
      [[0, "read", "page", A, { focused: false }], [5000, "in-page", "https://pms.test/p/2"]],
      [A, "changing unfocused"],
    ],
    [
      "a closed tab, or a page going away: the stand-in, unfocused",
      [[0, "read", "page", A], [5000, "left"]],
      [A, "changing unfocused"],
    ],
    [
      "the page left by a navigation: the navigation's stand-in stands",
      [[0, "read", "page", A], [5000, "start", 0], [5100, "commit", 0, "https://pms.test/p/2"], [5150, "left"]],
      [A, "changing", "asked again"],
    ],
    [
      "a read dropped does not speak for the tab's focus",
      [[0, "read", "page", A], [5000, "start", 0], [5100, "read", "page", A, { focused: false }], [5200, "commit", 0, "https://pms.test/p/2"], [5250, "in-page", "https://pms.test/p/3"]],
      [A, "changing", "dropped", "asked again"],
    ],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, () => assert.deepStrictEqual(run(steps), expected));
  }
});

test("frames other than the top", async (t) => {
  const cases = [
    [
      "a frame whose text was posted: its navigation is a move",
      [[0, "read", "page", A, { frames: [0, 5] }], [5000, "start", 5], [5100, "read", "page", A], [5300, "commit", 5], [5400, "read", "page", B]],
      [A, "changing", "dropped", "asked again", B],
    ],
    [
      "a frame that was not in the text (an advert, a hidden frame): its loads are not moves",
      [[0, "read", "page", A, { frames: [0, 5] }], [5000, "start", 7], [5100, "commit", 7], [5200, "read", "page", A]],
      [A, A],
    ],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, () => assert.deepStrictEqual(run(steps), expected));
  }
});

test("the hold ends when the first move's hold ends", () => {
  const t = K.new_tab_state();
  K.text_posted(t, "page", A, [0], "https://pms.test/p/1");
  assert.strictEqual(K.hold_ends(t), null);
  K.moved_in_page(t, 5000, "https://pms.test/p/2");
  assert.strictEqual(K.hold_ends(t), 5000 + N.HOLD_MS);
  assert.strictEqual(K.text_decision(t, 5000 + N.HOLD_MS - 1, "page", A), "hold");
});

test("top_part_current: the top frame's part comes from the page on screen", async (t) => {
  const frame0 = { documentId: "D1", url: "https://pms.test/p/2?q=a%20b#notes" };
  const cases = [
    ["same document, same address", "https://pms.test/p/2?q=a%20b#notes", "D1", frame0, true],
    ["a document the tab has left", "https://pms.test/p/2?q=a%20b#notes", "D0", frame0, false],
    ["read before a move within the page", "https://pms.test/p/1", "D1", frame0, false],
    ["the same address written differently", "https://PMS.test:443/p/2?q=a%20b#notes", "D1", frame0, true],
    ["no document id from the browser: the address decides", "https://pms.test/p/2?q=a%20b#notes", undefined, frame0, true],
    ["the browser could not say", "https://pms.test/p/1", "D1", null, true],
  ];
  for (const [name, href, doc, frame, expected] of cases) {
    await t.test(name, () => assert.strictEqual(K.top_part_current(href, doc, frame), expected));
  }
});

// When a tab posts. The schedule is driven here by a simulated clock: events
// at given milliseconds, and take_due() called whenever next_wake() asks.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

const T = K.TIMING;

// Runs `events` ([ms, name, arg]) until `until` ms and returns the times of
// the posts made, calling take_due exactly when the schedule asks to wake.
function posts(events, until) {
  const s = K.new_schedule();
  const made = [];
  const queue = events.slice().sort((a, b) => a[0] - b[0]);
  let now = 0;
  for (;;) {
    // A wake already past (a move to another address shortened the gap) is
    // taken at once, as the content script's timer does.
    const wake = K.next_wake(s);
    const next_event = queue.length ? queue[0][0] : Infinity;
    const next = Math.max(now, Math.min(wake === null ? Infinity : wake, next_event));
    if (next > until) break;
    now = next;
    if (next_event === now) {
      const [, name, arg] = queue.shift();
      if (name === "load") K.on_load(s, now, arg);
      else if (name === "change") K.on_change(s, now);
      else if (name === "focus") K.on_focus(s, now, arg);
      else if (name === "navigate") K.on_navigate(s, now);
      else if (name === "request") K.on_request(s, now);
      continue;
    }
    assert.ok(K.take_due(s, now), `take_due at the wake time ${now}`);
    made.push(now);
  }
  return made;
}

const every = (from, to, step) => {
  const out = [];
  for (let t = from; t < to; t += step) out.push(t);
  return out;
};

test("schedule", async (t) => {
  const cases = [
    ["load posts at once, then a heartbeat while active", [[0, "load", true]], 25000, [0, 10000, 20000]],
    ["no heartbeat for a background tab", [[0, "load", false]], 25000, [0]],
    ["a burst of changes posts once after it settles", [[0, "load", false], [3000, "change"], [3100, "change"], [3200, "change"]], 9000, [0, 3200 + T.DEBOUNCE_MS]],
    [
      "a page that never stops changing still posts, capped, at most once a second",
      [[0, "load", false], ...every(2000, 6000, 50).map((ms) => [ms, "change"])],
      6000,
      // The first change after the post at 3500 comes at 3550.
      [0, 2000 + T.MAX_DEFER_MS, 3550 + T.MAX_DEFER_MS],
    ],
    ["a change right after a post waits for the one-second gap", [[0, "load", false], [100, "change"]], 5000, [0, T.MIN_GAP_MS]],
    ["losing focus posts once and ends the heartbeat", [[0, "load", true], [4000, "focus", false]], 30000, [0, 4000]],
    ["regaining focus posts at once and restarts the heartbeat", [[0, "load", false], [5000, "focus", true]], 16000, [0, 5000, 15000]],
    [
      "a focus flicker: the loss is posted at once, the return waits for the gap",
      [[0, "load", true], [200, "focus", false], [300, "focus", true]],
      1500,
      [0, 200, 200 + T.MIN_GAP_MS],
    ],
    ["a loss of focus right after a post waits only the short gap", [[0, "load", true], [50, "focus", false]], 1500, [0, T.NAV_GAP_MS]],
    ["an unchanged focus state does not post", [[0, "load", true], [3000, "focus", true]], 9000, [0]],
    ["a change resets the heartbeat's count", [[0, "load", true], [5000, "change"]], 16000, [0, 5000 + T.DEBOUNCE_MS, 15000 + T.DEBOUNCE_MS]],
  ];
  for (const [name, events, until, expected] of cases) {
    await t.test(name, () => assert.deepStrictEqual(posts(events, until), expected));
  }
});

test("schedule after the tab moves to another address", async (t) => {
  const cases = [
    [
      "the new page is posted once it settles, without waiting out the gap",
      [[0, "load", true], [300, "navigate"], [300, "change"]],
      2000,
      [0, 300 + T.NAV_DEBOUNCE_MS],
    ],
    ["a move that changes nothing on the page still posts", [[0, "load", false], [5000, "navigate"]], 9000, [0, 5000 + T.NAV_DEBOUNCE_MS]],
    [
      "a loading state, then the record: each posted as it settles",
      [[0, "load", false], [2000, "navigate"], [2000, "change"], [2400, "change"]],
      6000,
      [0, 2000 + T.NAV_DEBOUNCE_MS, 2400 + T.NAV_DEBOUNCE_MS],
    ],
    [
      "a page that keeps changing after a move posts at the short cap",
      [[0, "load", false], [1000, "navigate"], ...every(1000, 2200, 50).map((ms) => [ms, "change"])],
      3000,
      [0, 1000 + T.NAV_MAX_DEFER_MS, 1550 + T.NAV_MAX_DEFER_MS, 2150 + T.NAV_DEBOUNCE_MS],
    ],
    [
      "after the quick spell, changes are back to the usual rhythm",
      [[0, "load", false], [1000, "navigate"], [1000 + T.NAV_WINDOW_MS + 500, "change"], [1000 + T.NAV_WINDOW_MS + 600, "change"]],
      9000,
      [0, 1000 + T.NAV_DEBOUNCE_MS, 1000 + T.NAV_WINDOW_MS + 600 + T.DEBOUNCE_MS],
    ],
    ["the service worker's request is posted at once", [[0, "load", true], [400, "request"]], 2000, [0, 400]],
  ];
  for (const [name, events, until, expected] of cases) {
    await t.test(name, () => assert.deepStrictEqual(posts(events, until), expected));
  }
});

test("the heartbeat keeps an active tab's snapshot inside the receiver's 30 s", () => {
  const made = posts([[0, "load", true]], 120000);
  for (let i = 1; i < made.length; i++) assert.ok(made[i] - made[i - 1] < 30000);
  assert.ok(made[made.length - 1] > 120000 - 30000);
});

test("posts keep their gaps, whatever the events", () => {
  // Random event streams. Never closer than the short gap; a second apart
  // except shortly after a move to another address or a loss of focus.
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let round = 0; round < 200; round++) {
    const events = [[0, "load", rand() < 0.5]];
    for (let ms = 0; ms < 20000; ms += Math.floor(rand() * 400)) {
      const r = rand();
      events.push(r < 0.65 ? [ms, "change"] : r < 0.95 ? [ms, "focus", rand() < 0.5] : [ms, "navigate"]);
    }
    const made = posts(events, 25000);
    const quick = (at) =>
      events.some(
        ([ms, name, arg]) =>
          // A post due inside the quick spell may go out one short gap later.
          (name === "navigate" && at >= ms && at <= ms + T.NAV_WINDOW_MS + T.NAV_GAP_MS) ||
          (name === "focus" && arg === false && at >= ms && at <= ms + T.NAV_GAP_MS)
      );
    for (let i = 1; i < made.length; i++) {
      const gap = made[i] - made[i - 1];
      assert.ok(gap >= T.NAV_GAP_MS, `round ${round}: ${made}`);
      if (!quick(made[i])) assert.ok(gap >= T.MIN_GAP_MS, `round ${round}: ${made[i - 1]} then ${made[i]}`);
    }
  }
});

test("take_due before the wake time posts nothing", () => {
  const s = K.new_schedule();
  K.on_load(s, 0, false);
  assert.ok(K.take_due(s, 0));
  K.on_change(s, 100);
  assert.strictEqual(K.take_due(s, 999), false);
  assert.strictEqual(K.take_due(s, 1000), true);
  assert.strictEqual(K.next_wake(s), null);
});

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
    const wake = K.next_wake(s);
    const next_event = queue.length ? queue[0][0] : Infinity;
    const next = Math.min(wake === null ? Infinity : wake, next_event);
    if (next > until) break;
    assert.ok(next >= now, "time runs forward");
    now = next;
    if (next_event === now) {
      const [, name, arg] = queue.shift();
      if (name === "load") K.on_load(s, now, arg);
      else if (name === "change") K.on_change(s, now);
      else if (name === "focus") K.on_focus(s, now, arg);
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
    ["a focus flicker within a second is held to the gap", [[0, "load", true], [200, "focus", false], [300, "focus", true]], 1500, [0, T.MIN_GAP_MS]],
    ["an unchanged focus state does not post", [[0, "load", true], [3000, "focus", true]], 9000, [0]],
    ["a change resets the heartbeat's count", [[0, "load", true], [5000, "change"]], 16000, [0, 5000 + T.DEBOUNCE_MS, 15000 + T.DEBOUNCE_MS]],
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

test("posts are never closer than a second, whatever the events", () => {
  // Random event streams: the rate limit must hold for all of them.
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let round = 0; round < 200; round++) {
    const events = [[0, "load", rand() < 0.5]];
    for (let ms = 0; ms < 20000; ms += Math.floor(rand() * 400)) {
      events.push(rand() < 0.7 ? [ms, "change"] : [ms, "focus", rand() < 0.5]);
    }
    const made = posts(events, 25000);
    for (let i = 1; i < made.length; i++) assert.ok(made[i] - made[i - 1] >= T.MIN_GAP_MS, `round ${round}: ${made}`);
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

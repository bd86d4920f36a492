// The channel to the program: what the worker takes as the program's read
// request, how its reads are numbered, and what a fresh read answers.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

test("only the program's read requests are taken as such", () => {
  const cases = [
    ['{"kind":"kestrova-read","read":7}', 7],
    ['{"kind":"kestrova-read","read":7.5}', null],
    ['{"kind":"kestrova-read","read":"7"}', null],
    ['{"kind":"kestrova-read","read":1e300}', null],
    ['{"kind":"kestrova-read"}', null],
    ['{"kind":"something newer","read":7}', null],
    ["[1]", null],
    ["null", null],
    ["not json", null],
    ['{"kind":"kestrova-read","read":7,"pad":"' + "x".repeat(2000) + '"}', null],
    [new ArrayBuffer(8), null],
  ];
  for (const [data, expected] of cases) assert.strictEqual(K.read_request(data), expected, String(data).slice(0, 60));
});

test("reads are numbered upwards, across a restarted worker and a clock set back", () => {
  const c = K.new_read_counter();
  const a = K.next_read(c, 1_700_000_000_000);
  const b = K.next_read(c, 1_700_000_000_000); // the same millisecond
  const back = K.next_read(c, 1_600_000_000_000); // the clock set back
  assert.ok(a < b && b < back, [a, b, back].join(" "));
  // A worker started again numbers from the clock: above its last run's reads.
  const restarted = K.new_read_counter();
  assert.ok(K.next_read(restarted, 1_700_000_000_500) > a);
});

test("a fresh read answers what the tab shows, with the request's number and its own", async (t) => {
  const ids = { tab: 3, window: 1, instance: "i" };
  const page = { text: "Patient: OKAFOR, Tomas", url: "https://pms.test/app", title: "Brightside", focused: true };
  const cases = [
    ["the page read now", "post", "page", { text: page.text, title: "Brightside", changing: false }],
    ["a page not shared: the stand-in, nothing of the page", "post", "withheld",
      { text: K.WITHHELD_TEXT, title: "", changing: false }],
    ["a navigation under way: changing", "drop", "page", { text: K.CHANGING_TEXT, title: "", changing: true }],
    ["the page just left, still drawn: changing", "hold", "page", { text: K.CHANGING_TEXT, title: "", changing: true }],
  ];
  for (const [name, decision, kind, expected] of cases) {
    await t.test(name, () => {
      const body = JSON.parse(K.snapshot_body(K.fresh_page(decision, kind, page, ids, 41, 900)));
      assert.strictEqual(body.kind, "kestrova-snapshot");
      assert.strictEqual(body.read, 41);
      assert.strictEqual(body.seq, 900);
      assert.strictEqual(body.tab, 3);
      for (const [key, value] of Object.entries(expected)) assert.strictEqual(body[key], value, key);
    });
  }
});

test("a post carries its read's number; one with no tab carries none", () => {
  const numbered = JSON.parse(K.snapshot_body({ text: "x", tab: 1, window: 2, instance: "i", seq: 5 }));
  assert.strictEqual(numbered.seq, 5);
  assert.strictEqual("read" in numbered, false);
  const old_style = JSON.parse(K.snapshot_body({ text: "x", seq: 5 }));
  assert.strictEqual("seq" in old_style, false);
});

test("the channel's address, its waits and its messages", () => {
  assert.strictEqual(K.channel_url("http://127.0.0.1:8471"), "ws://127.0.0.1:8471/channel");
  assert.deepStrictEqual([0, 1, 2, 3, 4, 50].map(K.retry_delay), [500, 1000, 2000, 5000, 5000, 5000]);
  // The receiver closes a channel silent for 60 s; a Chromium worker stops after 30 s without traffic.
  assert.ok(K.CHANNEL.ALIVE_MS < 30000);
  assert.deepStrictEqual(JSON.parse(K.changed_message({ tab: 3, window: 1, instance: "i" }, 77)), {
    kind: "kestrova-changed", tab: 3, window: 1, instance: "i", after: 77,
  });
  assert.deepStrictEqual(JSON.parse(K.no_read_message(9)), { kind: "kestrova-no-read", read: 9 });
});

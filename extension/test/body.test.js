// The request body: the receiver refuses (413) any body over 200,000 bytes by
// its Content-Length, i.e. UTF-8 bytes after JSON escaping, and refuses (400)
// a body that is not valid UTF-8.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

const bytes = (s) => Buffer.byteLength(s, "utf8");
const page = (text, extra) => Object.assign({ text, url: "https://pms.test/p/1", title: "CITIZEN, Jane", focused: true }, extra);

test("a short page is sent whole, with the protocol's members", () => {
  const body = JSON.parse(K.snapshot_body(page("Patient: Jane\u00a0Citizen\nDOB 04/07/1961")));
  assert.deepStrictEqual(body, {
    kind: "kestrova-snapshot",
    text: "Patient: Jane\u00a0Citizen\nDOB 04/07/1961",
    url: "https://pms.test/p/1",
    title: "CITIZEN, Jane",
    focused: true,
  });
});

test("a tab's post names its tab, window and browser instance", async (t) => {
  const ids = { tab: 412, window: 7, instance: "6f1c2d4e-0b7a-4c55-9e0f-3a1b2c3d4e5f" };
  const cases = [
    ["its own page", Object.assign(page("Patient: Jane Citizen"), ids), { text: "Patient: Jane Citizen", url: "https://pms.test/p/1", title: "CITIZEN, Jane", focused: true, changing: false }],
    ["the withheld stand-in", K.withheld_page(false, ids), { text: "page not shared by the extension", url: "", title: "", focused: false, changing: false }],
    ["the stand-in of a tab that is changing pages", K.changing_page(true, ids), { text: "page is changing", url: "", title: "", focused: true, changing: true }],
  ];
  for (const [name, p, expected] of cases) {
    await t.test(name, () => {
      assert.deepStrictEqual(JSON.parse(K.snapshot_body(p)), Object.assign({ kind: "kestrova-snapshot" }, expected, ids));
    });
  }
});

test("tab members are JSON integers, a string and a boolean whatever they were given", () => {
  const sent = JSON.parse(K.snapshot_body(page("x", { tab: 3, window: undefined, instance: 12, changing: 1 })));
  assert.strictEqual(sent.window, -1);
  assert.strictEqual(sent.instance, "12");
  assert.strictEqual(sent.changing, true);
  // Not a tab number: the post is keyed by its address, as from an older connector.
  assert.ok(!("tab" in JSON.parse(K.snapshot_body(page("x", { tab: "3" })))));
});

test("a long page is cut to fit exactly, whatever its characters cost", async (t) => {
  // Each unit is [text, UTF-8 bytes it takes once JSON-escaped].
  const units = [
    ["ascii", "a", 1],
    ["two-byte letters", "\u00e9", 2],
    ["three-byte letters", "\u6f22", 3],
    ["four-byte pairs", "\u{1F600}", 4],
    ["quotes and backslashes", '"\\', 4],
    ["line breaks and tabs", "\n\t", 4],
    ["other control characters", "\u0001", 6],
    ["line separators, not escaped by JSON", "\u2028", 3],
  ];
  for (const [name, unit, cost] of units) {
    await t.test(name, () => {
      const text = "Patient banner\n" + unit.repeat(Math.ceil(250000 / cost));
      const body = K.snapshot_body(page(text, { tab: 12, window: 3, instance: "a".repeat(36), changing: false }), 200000);
      assert.ok(bytes(body) <= 200000, `${bytes(body)} bytes`);
      // Fitting, not merely small: less than one more unit would have fitted.
      assert.ok(bytes(body) > 200000 - cost, `${bytes(body)} bytes`);
      const sent = JSON.parse(body);
      assert.ok(text.startsWith(sent.text));
      assert.ok(sent.text.startsWith("Patient banner\n"));
      assert.strictEqual(sent.title, "CITIZEN, Jane");
      assert.strictEqual(sent.url, "https://pms.test/p/1");
      assert.strictEqual(sent.focused, true);
    });
  }
});

test("the cut never splits a surrogate pair", () => {
  // Limits one byte either side of a pair's end: the pair goes whole or not at all.
  const text = "ab\u{1F600}cd";
  const overhead = bytes(K.snapshot_body(page("")));
  for (let limit = overhead; limit < overhead + 10; limit++) {
    const sent = JSON.parse(K.snapshot_body(page(text), limit)).text;
    assert.ok(text.startsWith(sent), `limit ${limit}: ${JSON.stringify(sent)}`);
    assert.ok(!/[\ud800-\udbff]$/.test(sent), `limit ${limit}: ends in half a pair`);
    assert.ok(bytes(K.snapshot_body(page(text), limit)) <= limit);
  }
});

test("lone surrogates become U+FFFD so the body is valid UTF-8", () => {
  const body = K.snapshot_body(page("Patient\ud800 Jane \udc00Citizen\ud83d", { title: "x\udfff" }));
  const sent = JSON.parse(body);
  assert.strictEqual(sent.text, "Patient\ufffd Jane \ufffdCitizen\ufffd");
  assert.strictEqual(sent.title, "x\ufffd");
  // No \ud8xx escape, which the receiver's JSON reader would refuse.
  assert.doesNotMatch(body, /\\u[dD][89a-fA-F]/);
  assert.strictEqual(Buffer.from(body, "utf8").toString("utf8"), body);
});

test("address and title are cut as the receiver cuts them, by characters", () => {
  const sent = JSON.parse(
    K.snapshot_body(page("Patient", { url: "https://pms.test/" + "\u{1F600}".repeat(600), title: "\u00e9".repeat(400) }))
  );
  assert.strictEqual([...sent.url].length, 500);
  assert.strictEqual([...sent.title].length, 300);
  assert.strictEqual(sent.text, "Patient");
});

test("focused is always a JSON boolean", () => {
  assert.strictEqual(JSON.parse(K.snapshot_body(page("x", { focused: undefined }))).focused, false);
  assert.strictEqual(JSON.parse(K.snapshot_body(page("x", { focused: 1 }))).focused, true);
});

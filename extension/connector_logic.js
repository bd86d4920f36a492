// The connector's decisions, as plain functions with no browser calls: which
// pages may be sent and what the others send instead, how a page becomes a
// request body the receiver accepts, and when a tab posts. The content script
// and the service worker load this file as a classic script (content scripts
// cannot be ES modules); Node's tests load it through require().
(function (root) {
  "use strict";

  // The receiver refuses a body longer than this many bytes (by its
  // Content-Length), and a refused page leaves the previous page's snapshot
  // as the freshest one.
  const MAX_BODY_BYTES = 200000;
  // The receiver keeps at most this many characters of the address and title.
  const MAX_URL_CHARS = 500;
  const MAX_TITLE_CHARS = 300;
  const SNAPSHOT_KIND = "kestrova-snapshot";

  // ---------------------------------------------------------------- pages

  const DOB_LABEL = /(?<![\p{L}\p{N}])(?:d\.\s?o\.\s?b\.?|dob|date\s+of\s+birth|birth\s?date|born)(?![\p{L}\p{N}])/iu;
  const PERSON_WORD = /(?<![\p{L}\p{N}])(?:patient|resident|client)s?(?![\p{L}\p{N}])/giu;
  const MONTH = "(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\\.?";
  const YEAR = "(?:1[89]|20)\\d{2}";
  const DATE = new RegExp(
    [
      "(?<!\\d|\\d\\.)\\d{1,2}[/.\\-]\\d{1,2}[/.\\-](?:" + YEAR + "|\\d{2})(?!\\d|\\.\\d)",
      "(?<!\\d)" + YEAR + "-\\d{1,2}-\\d{1,2}(?!\\d)",
      "(?<!\\d)\\d{1,2}(?:st|nd|rd|th)?[\\s-]+" + MONTH + "[\\s,-]+" + YEAR + "(?!\\d)",
      "(?<![a-z])" + MONTH + "\\s+\\d{1,2}(?:st|nd|rd|th)?,?\\s+" + YEAR + "(?!\\d)",
    ].join("|"),
    "i"
  );
  // How far from the word patient/resident/client a date still belongs to
  // it: on the same line, a few words away ("Patient: CITIZEN, Jane
  // (04/07/1961)", a table row). A date on another line is another matter:
  // "please be patient" above a statement date is webmail.
  const NEAR_CHARS = 40;
  // A page with thousands of "client" mentions (a CRM list) is decided by
  // its first few hundred; the rest add time, not certainty.
  const MAX_PERSON_WORDS = 200;

  function line_around(text, from, to) {
    const start = Math.max(0, from - NEAR_CHARS);
    const end = Math.min(text.length, to + NEAR_CHARS);
    let piece = text.slice(start, end);
    const before = piece.slice(0, from - start).search(/[\r\n][^\r\n]*$/);
    const after = piece.slice(to - start).search(/[\r\n]/);
    if (after >= 0) piece = piece.slice(0, to - start + after);
    if (before >= 0) piece = piece.slice(before + 1);
    return piece;
  }

  // True when the text reads like a clinical record: a date-of-birth label,
  // or the word patient/resident/client with a date beside it on its line.
  function looks_clinical(text) {
    if (typeof text !== "string" || text === "") return false;
    if (DOB_LABEL.test(text)) return true;
    PERSON_WORD.lastIndex = 0;
    let seen = 0;
    for (let m = PERSON_WORD.exec(text); m !== null && seen < MAX_PERSON_WORDS; m = PERSON_WORD.exec(text)) {
      seen += 1;
      if (DATE.test(line_around(text, m.index, m.index + m[0].length))) return true;
    }
    return false;
  }

  // One allow- or deny-list entry, as the user typed it: "pms.example.com",
  // "*.example.com", "example.com:8443", "https://example.com/clinic/".
  // A host entry also covers its subdomains; a path limits it to addresses
  // under that path. Returns null for a line that names no host.
  function parse_site(entry) {
    let s = String(entry).trim().toLowerCase();
    if (s === "" || s.startsWith("#")) return null;
    s = s.replace(/^[a-z][a-z0-9+.-]*:\/\//, "").replace(/^\*\./, "");
    const slash = s.indexOf("/");
    const authority = slash < 0 ? s : s.slice(0, slash);
    const path = slash < 0 ? "" : s.slice(slash);
    const at = authority.lastIndexOf("@");
    const host_port = at < 0 ? authority : authority.slice(at + 1);
    const m = /^([^:]+)(?::(\d+))?$/.exec(host_port);
    if (!m || m[1] === "") return null;
    return { host: m[1].replace(/\.$/, ""), port: m[2] || "", path: path === "/" ? "" : path };
  }

  function site_matches(site, url) {
    const host = url.hostname.toLowerCase().replace(/\.$/, "");
    if (host !== site.host && !host.endsWith("." + site.host)) return false;
    if (site.port !== "") {
      const port = url.port || (url.protocol === "https:" ? "443" : url.protocol === "http:" ? "80" : "");
      if (port !== site.port) return false;
    }
    return site.path === "" || url.pathname.toLowerCase().startsWith(site.path);
  }

  function on_list(list, url) {
    return (list || []).some((entry) => {
      const site = parse_site(entry);
      return site !== null && site_matches(site, url);
    });
  }

  // Whether this page may be sent: never when its site is on the deny-list;
  // otherwise when the site is on the allow-list or the text looks clinical.
  function page_selected(text, href, lists) {
    let url;
    try {
      url = new URL(href);
    } catch (e) {
      return false;
    }
    if (url.protocol !== "http:" && url.protocol !== "https:") return false;
    const { allow = [], deny = [] } = lists || {};
    if (on_list(deny, url)) return false;
    return on_list(allow, url) || looks_clinical(text);
  }

  // What a page that is not shared posts instead of itself: none of its text,
  // address or title, only the fact that such a page is open. Without it the
  // previous page's snapshot stays the freshest one, and the patient shown
  // before would be offered while the inbox or webmail is on screen. The
  // receiver refuses blank text; this sentence has no capitalised word and no
  // date, so the recogniser reads no name from it.
  const WITHHELD_TEXT = "page not shared by the extension";

  // What a page posts: "page" (its own text), "withheld" (the stand-in
  // above), or "nothing" for an address that is not a web page. A page with
  // no text has nothing to share, but it still replaces the page before.
  function post_kind(text, href, lists) {
    let url;
    try {
      url = new URL(href);
    } catch (e) {
      return "nothing";
    }
    if (url.protocol !== "http:" && url.protocol !== "https:") return "nothing";
    if (typeof text !== "string" || text.trim() === "") return "withheld";
    return page_selected(text, href, lists) ? "page" : "withheld";
  }

  function withheld_page(focused) {
    return { text: WITHHELD_TEXT, url: "", title: "", focused: Boolean(focused) };
  }

  // The receiver keeps one snapshot per address, and every withheld snapshot
  // has the same empty one: each withheld post replaces the last, whichever
  // tab made it. An unfocused one from another tab (a page loading in the
  // background, or the late focus-lost post of the tab just left) would turn
  // the focused tab's withheld snapshot into an unfocused one, and a patient
  // page's focused snapshot from a few seconds ago would rank first again.
  // So the service worker remembers which tab's focused withheld snapshot the
  // receiver holds, and drops other tabs' unfocused withheld posts while that
  // one is still in use (the receiver's 30 seconds).
  const WITHHELD_HELD_MS = 30000;

  function new_withheld_holder() {
    return { tab: null, at: 0 };
  }

  // Whether tab `tab` may post its withheld snapshot now; counts it as posted.
  function withheld_wanted(holder, tab, focused, now) {
    if (focused) {
      holder.tab = tab;
      holder.at = now;
      return true;
    }
    if (holder.tab !== null && holder.tab !== tab && now - holder.at <= WITHHELD_HELD_MS) return false;
    holder.tab = null;
    return true;
  }

  // Tab `tab` posted a page of its own: its withheld snapshot no longer
  // stands for what it shows.
  function page_posted(holder, tab) {
    if (holder.tab === tab) holder.tab = null;
  }

  // Splits the options page's text box into list entries.
  function parse_site_list(text) {
    return String(text || "")
      .split(/[\r\n,]+/)
      .map((line) => line.trim())
      .filter((line) => parse_site(line) !== null);
  }

  // ----------------------------------------------------------------- body

  function is_high(u) {
    return u >= 0xd800 && u <= 0xdbff;
  }
  function is_low(u) {
    return u >= 0xdc00 && u <= 0xdfff;
  }

  // A lone surrogate has no UTF-8 form: the receiver would refuse the whole
  // body, so it becomes U+FFFD like any other undecodable character.
  function well_formed(s) {
    let out = "";
    let start = 0;
    for (let i = 0; i < s.length; i++) {
      const u = s.charCodeAt(i);
      if (is_high(u) && i + 1 < s.length && is_low(s.charCodeAt(i + 1))) {
        i++;
      } else if (is_high(u) || is_low(u)) {
        out += s.slice(start, i) + "\ufffd";
        start = i + 1;
      }
    }
    return start === 0 ? s : out + s.slice(start);
  }

  // Bytes that UTF-16 code unit `u` takes in JSON.stringify's output, encoded
  // as UTF-8 (a surrogate pair counts 2 + 2 = its 4 bytes). Only valid for
  // well-formed text.
  function json_utf8_bytes(u) {
    if (u === 0x22 || u === 0x5c) return 2; // \" \\
    if (u < 0x20) return u === 0x08 || u === 0x09 || u === 0x0a || u === 0x0c || u === 0x0d ? 2 : 6;
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    if (is_high(u) || is_low(u)) return 2;
    return 3;
  }

  function utf8_length(s) {
    let n = 0;
    for (let i = 0; i < s.length; i++) {
      const u = s.charCodeAt(i);
      n += u < 0x80 ? 1 : u < 0x800 ? 2 : is_high(u) || is_low(u) ? 2 : 3;
    }
    return n;
  }

  // The longest start of `text` whose JSON-escaped UTF-8 form takes at most
  // `budget` bytes, never ending between the two halves of a surrogate pair.
  function cut_to_json_bytes(text, budget) {
    let used = 0;
    let i = 0;
    while (i < text.length) {
      const u = text.charCodeAt(i);
      const pair = is_high(u) && i + 1 < text.length && is_low(text.charCodeAt(i + 1));
      const cost = pair ? 4 : json_utf8_bytes(u);
      if (used + cost > budget) break;
      used += cost;
      i += pair ? 2 : 1;
    }
    return i === text.length ? text : text.slice(0, i);
  }

  // The first `n` characters (code points) of `s`, as the receiver cuts.
  function cut_chars(s, n) {
    let units = 0;
    for (let count = 0; count < n && units < s.length; count++) {
      units += is_high(s.charCodeAt(units)) && units + 1 < s.length ? 2 : 1;
    }
    return s.slice(0, units);
  }

  // The JSON request body for one page, within `max_bytes` UTF-8 bytes. Only
  // the text is shortened; the address and title are cut as the receiver
  // would cut them anyway, so what it stores is the same.
  function snapshot_body(page, max_bytes) {
    const limit = max_bytes === undefined ? MAX_BODY_BYTES : max_bytes;
    const text = well_formed(String(page.text || ""));
    const rest = {
      kind: SNAPSHOT_KIND,
      url: cut_chars(well_formed(String(page.url || "")), MAX_URL_CHARS),
      title: cut_chars(well_formed(String(page.title || "")), MAX_TITLE_CHARS),
      focused: Boolean(page.focused),
    };
    const body = (t) => JSON.stringify({ kind: rest.kind, text: t, url: rest.url, title: rest.title, focused: rest.focused });
    const overhead = utf8_length(body(""));
    return body(cut_to_json_bytes(text, Math.max(0, limit - overhead)));
  }

  // ------------------------------------------------------------- schedule

  const TIMING = {
    // Quiet time after the last page change before posting it ...
    DEBOUNCE_MS: 400,
    // ... but a page that never stops changing still posts this long after
    // its first unposted change.
    MAX_DEFER_MS: 1500,
    // At most one post per second per tab.
    MIN_GAP_MS: 1000,
    // While the tab is visible and focused; the receiver stops using a
    // snapshot after 30 seconds.
    HEARTBEAT_MS: 10000,
  };

  // One tab's posting state. Times are milliseconds on any monotonic clock;
  // the caller feeds events in and calls take_due() when next_wake() comes.
  function new_schedule(timing) {
    return {
      t: Object.assign({}, TIMING, timing || {}),
      urgent: null, // a load or focus change wants a post from this time
      settle: null, // the debounced post of page changes
      first_change: null, // first page change not yet posted
      last_post: null,
      active: false, // visible and focused
    };
  }

  function want_now(s, now) {
    s.urgent = s.urgent === null ? now : Math.min(s.urgent, now);
  }

  // The page has loaded (or come back from the back/forward cache).
  function on_load(s, now, active) {
    s.active = Boolean(active);
    want_now(s, now);
  }

  // The page's content changed. Each change pushes the post back, but never
  // past MAX_DEFER_MS after the first change it will carry.
  function on_change(s, now) {
    if (s.first_change === null) s.first_change = now;
    s.settle = Math.min(now + s.t.DEBOUNCE_MS, s.first_change + s.t.MAX_DEFER_MS);
  }

  // Focus or visibility changed; `active` is the new visible-and-focused
  // state. Gaining it posts at once; losing it posts once more, unfocused,
  // and ends the heartbeat.
  function on_focus(s, now, active) {
    active = Boolean(active);
    if (active === s.active) return;
    s.active = active;
    want_now(s, now);
  }

  // When take_due() should next be called, or null when nothing is planned.
  function next_wake(s) {
    const wanted = [s.urgent, s.settle].filter((t) => t !== null);
    let at = null;
    if (wanted.length > 0) {
      const due = Math.min(...wanted);
      at = s.last_post === null ? due : Math.max(due, s.last_post + s.t.MIN_GAP_MS);
    }
    if (s.active && s.last_post !== null) {
      const beat = s.last_post + s.t.HEARTBEAT_MS;
      at = at === null ? beat : Math.min(at, beat);
    }
    return at;
  }

  // True when a post should be made now; the schedule then counts it as
  // made. The post reads the page afresh, so it carries every change so far.
  function take_due(s, now) {
    const at = next_wake(s);
    if (at === null || now < at) return false;
    s.last_post = now;
    s.urgent = null;
    s.settle = null;
    s.first_change = null;
    return true;
  }

  const api = {
    MAX_BODY_BYTES,
    MAX_URL_CHARS,
    MAX_TITLE_CHARS,
    SNAPSHOT_KIND,
    TIMING,
    looks_clinical,
    parse_site,
    parse_site_list,
    page_selected,
    WITHHELD_TEXT,
    post_kind,
    withheld_page,
    new_withheld_holder,
    withheld_wanted,
    page_posted,
    well_formed,
    utf8_length,
    cut_to_json_bytes,
    snapshot_body,
    new_schedule,
    on_load,
    on_change,
    on_focus,
    next_wake,
    take_due,
  };
  root.KestrovaConnector = api;
  if (typeof module === "object" && module && module.exports) module.exports = api;
})(typeof globalThis !== "undefined" ? globalThis : this);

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

  // A health identifier's label with a value after it: "NHI ZSF3390",
  // "NHS No 943 476 5919", "MRN 00456123", "Medicare 1EG4-...",
  // "Health number: 8745 221 093". Record banners show one beside the name
  // where they show no date-of-birth label at all.
  const HEALTH_ID_WORDS = new RegExp(
    "(?<![\\p{L}\\p{N}])(?:NHS\\s*(?:No\\.?|number)|Medicare|(?:health|hospital|UR|chart)\\s*(?:number|no\\.?|card|#))" +
      "(?![\\p{L}])[\\s:#.]*[A-Za-z0-9]",
    "iu"
  );
  // The short capitalised labels, also where a style sheet drew the space
  // before them and the text runs on ("FemaleNHI ABC1234").
  const HEALTH_ID_CAPS = /(?<![A-Z0-9])(?:NHI|MRN|IHI|CHI)(?![A-Za-z])[\s:#.]*[A-Z0-9]/u;
  // An age as banners write it after the date of birth: "(37y)", "(64)",
  // "84 yrs", "69 y.o.", "52 years".
  const AGE = /^[\s·|,;:\-–—]*\(?(\d{1,3})\s?(y\.?o\.?|yrs?|years?|y)?\)?(?![\p{L}\p{N}])/iu;
  const DATE_ALL = new RegExp(DATE.source, "gi");
  // The age follows its date on the line, or on the next line where the
  // labels are drawn by the page's style sheet.
  const AGE_NEAR_CHARS = 24;
  // Like PERSON_WORD: the first few hundred dates decide.
  const MAX_DATES = 200;

  // Whether a date is followed by the age of someone born on it: the age
  // must agree with the year, so that "3 years" or "(12)" after any other
  // date does not make a page a record.
  function age_follows(text, date, end, year_now) {
    const year = /(?:1[89]|20)\d{2}/.exec(date);
    if (!year) return false;
    const after = text.slice(end, end + AGE_NEAR_CHARS).replace(/^[^\S\r\n]*\r?\n/, " ");
    const m = AGE.exec(after);
    if (!m) return false;
    // A bare number is an age only in brackets or with its unit.
    if (m[2] === undefined && !m[0].includes("(")) return false;
    return Math.abs(year_now - Number(year[0]) - Number(m[1])) <= 1;
  }

  // True when the text reads like a clinical record: a date-of-birth label;
  // the word patient/resident/client with a date beside it on its line; a
  // health identifier with its value; or a date with the age of someone born
  // on it after it. `year_now` is this year (the clock's, when not given).
  function looks_clinical(text, year_now) {
    if (typeof text !== "string" || text === "") return false;
    if (DOB_LABEL.test(text)) return true;
    PERSON_WORD.lastIndex = 0;
    let seen = 0;
    for (let m = PERSON_WORD.exec(text); m !== null && seen < MAX_PERSON_WORDS; m = PERSON_WORD.exec(text)) {
      seen += 1;
      if (DATE.test(line_around(text, m.index, m.index + m[0].length))) return true;
    }
    if (HEALTH_ID_WORDS.test(text) || HEALTH_ID_CAPS.test(text)) return true;
    DATE_ALL.lastIndex = 0;
    seen = 0;
    for (let m = DATE_ALL.exec(text); m !== null && seen < MAX_DATES; m = DATE_ALL.exec(text)) {
      seen += 1;
      const year = Number.isInteger(year_now) ? year_now : new Date().getFullYear();
      if (age_follows(text, m[0], m.index + m[0].length, year)) return true;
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

  // What a tab posts the moment it starts showing another page, before the
  // new page's text is read: the receiver then holds this in place of the
  // page being left. Like the withheld text, it names nobody.
  const CHANGING_TEXT = "page is changing";

  // `ids`: the tab's { tab, window, instance }, which every post carries so
  // that the receiver keeps one entry per tab.
  function withheld_page(focused, ids) {
    return Object.assign({ text: WITHHELD_TEXT, url: "", title: "", focused: Boolean(focused) }, ids);
  }

  function changing_page(focused, ids) {
    return Object.assign({ text: CHANGING_TEXT, url: "", title: "", focused: Boolean(focused), changing: true }, ids);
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
  // would cut them anyway, so what it stores is the same. A page with a `tab`
  // also carries its window, the browser's instance and whether it is the
  // stand-in of a tab that is changing pages.
  function snapshot_body(page, max_bytes) {
    const limit = max_bytes === undefined ? MAX_BODY_BYTES : max_bytes;
    const text = well_formed(String(page.text || ""));
    const members = {
      kind: SNAPSHOT_KIND,
      text: "",
      url: cut_chars(well_formed(String(page.url || "")), MAX_URL_CHARS),
      title: cut_chars(well_formed(String(page.title || "")), MAX_TITLE_CHARS),
      focused: Boolean(page.focused),
    };
    if (Number.isInteger(page.tab)) {
      members.tab = page.tab;
      members.window = Number.isInteger(page.window) ? page.window : -1;
      members.instance = well_formed(String(page.instance || ""));
      members.changing = Boolean(page.changing);
      // Which read of the tab this is (a later read, a larger number), so
      // that the receiver never takes an older one for a newer.
      if (Number.isInteger(page.seq)) members.seq = page.seq;
    }
    // The program's request this read answers, over the channel.
    if (Number.isInteger(page.read)) members.read = page.read;
    const structure = structure_member(page.structure, limit);
    if (structure.length > 0) members.structure = structure;
    const overhead = utf8_length(JSON.stringify(members));
    members.text = cut_to_json_bytes(text, Math.max(0, limit - overhead));
    return JSON.stringify(members);
  }

  // The pieces of structure as the protocol's `structure` member: what shows
  // each piece of the text ({ at, len, kind } in UTF-16 units of the text,
  // and selected, disabled, behind_modal where true). They take at most a
  // quarter of the body, the first in the text first: the text comes first.
  const PIECE_KINDS = new Set([
    "heading", "banner", "navigation", "aside", "main", "button", "link", "tab", "listitem", "row", "cell",
    "dialog", "tooltip", "overlay",
  ]);
  function structure_member(pieces, limit) {
    const out = [];
    if (!Array.isArray(pieces)) return out;
    let budget = Math.floor(limit / 4);
    // In the text's order; a piece before the pieces inside it.
    const ordered = pieces.filter((p) => p && Number.isInteger(p.at)).sort((a, b) => a.at - b.at || b.len - a.len);
    for (const p of ordered) {
      if (!p || !PIECE_KINDS.has(p.kind) || !Number.isInteger(p.at) || !Number.isInteger(p.len)) continue;
      const piece = { at: p.at, len: p.len, kind: p.kind };
      if (p.selected) piece.selected = true;
      if (p.disabled) piece.disabled = true;
      if (p.behind_modal) piece.behind_modal = true;
      budget -= JSON.stringify(piece).length + 1;
      if (budget < 0) break;
      out.push(piece);
    }
    return out;
  }

  // --------------------------------------------------------------- frames

  // The line that stands for a frame in the tab's text, before the frame's
  // own text, or alone where the frame could not be read. The program tells
  // the user about the latter: the record may be in that part of the page.
  function frame_line(origin, readable) {
    const known = typeof origin === "string" && origin !== "" && origin !== "null";
    if (readable) return "[frame " + (typeof origin === "string" && origin !== "" ? origin : "null") + "]";
    return known ? "[frame " + origin + " not readable]" : "[frame not readable]";
  }

  function is_placeholder(seg) {
    return seg !== null && typeof seg === "object" && "frame" in seg;
  }

  // One text for a whole tab, from its frames' parts, in document order.
  // `frames`: [{ id, parent, part }], the top frame with id 0, each other
  // frame with its parent's id and `part` null when it could not be read
  // (no answer from it). A part is { segments, index, origin, href }: its
  // text, with a placeholder { frame: i, origin } where each visible frame
  // element stands; the child whose index among its parent's frames is i
  // goes there, or the frame with the placeholder's `id` where the browser
  // told it. Frames inside shadow trees are not among those indexed (index
  // null): without an id they take the unindexed placeholders in the order
  // the frames were created (their ids). A frame whose parent left no
  // placeholder for it is not visible and is left out; a deny-listed frame
  // is not read. Returns { text, frames: ids of the frames read into it }.
  function assemble_tab_text(frames, lists) {
    const by_parent = new Map();
    let top = null;
    for (const f of frames) {
      if (f.id === 0) top = f;
      else {
        if (!by_parent.has(f.parent)) by_parent.set(f.parent, []);
        by_parent.get(f.parent).push(f);
      }
    }
    const used = [];
    if (top === null || !top.part) return { text: "", frames: used };
    const denied = (part) => {
      try {
        return on_list((lists || {}).deny, new URL(part.href));
      } catch (e) {
        return false;
      }
    };
    // The pieces of structure, at their places in the tab's text.
    const pieces = [];
    // `base`: where the frame's text starts in the tab's text.
    const render = (f, depth, base) => {
      used.push(f.id);
      const own_pieces = new Map();
      for (const p of Array.isArray(f.part.pieces) ? f.part.pieces : []) {
        if (!p || !Number.isInteger(p.seg)) continue;
        if (!own_pieces.has(p.seg)) own_pieces.set(p.seg, []);
        own_pieces.get(p.seg).push(p);
      }
      const all_kids = by_parent.get(f.id) || [];
      const kids = all_kids.filter((k) => k.part && Array.isArray(k.part.segments));
      const indexed = new Map();
      const unindexed = [];
      for (const k of kids) {
        if (Number.isInteger(k.part.index)) indexed.set(k.part.index, k);
        else unindexed.push(k);
      }
      unindexed.sort((a, b) => a.id - b.id);
      // Frames named by id are not left for the placeholders without one.
      const named = new Set();
      for (const seg of f.part.segments) if (is_placeholder(seg) && Number.isInteger(seg.id)) named.add(seg.id);
      const next_unindexed = () => {
        while (unindexed.length > 0) {
          const k = unindexed.shift();
          if (!named.has(k.id)) return k;
        }
        return undefined;
      };
      const out = [];
      let length = 0; // of out joined with line breaks
      const add = (text) => {
        const at = out.length === 0 ? 0 : length + 1;
        out.push(text);
        length = at + text.length;
        return at;
      };
      const next_at = () => (out.length === 0 ? 0 : length + 1);
      for (let i = 0; i < f.part.segments.length; i++) {
        const seg = f.part.segments[i];
        if (typeof seg === "string") {
          if (seg === "") continue;
          const at = base + add(seg);
          for (const p of own_pieces.get(i) || []) {
            if (!Number.isInteger(p.at) || !Number.isInteger(p.len) || p.at + p.len > seg.length) continue;
            pieces.push(Object.assign({}, p, { at: at + p.at, seg: undefined }));
          }
          continue;
        }
        if (!is_placeholder(seg)) continue;
        let kid;
        if (Number.isInteger(seg.id)) {
          kid = all_kids.find((k) => k.id === seg.id);
          if (kid !== undefined && !(kid.part && Array.isArray(kid.part.segments))) kid = undefined;
        } else {
          kid = Number.isInteger(seg.frame) ? indexed.get(seg.frame) : next_unindexed();
        }
        if (kid === undefined || depth >= MAX_FRAME_DEPTH) {
          add(frame_line(seg.origin, false));
        } else if (denied(kid.part)) {
          used.push(kid.id);
          add(frame_line(null, false));
        } else {
          add(frame_line(kid.part.origin, true));
          const inner = render(kid, depth + 1, base + next_at());
          if (inner !== "") add(inner);
        }
      }
      return out.join("\n");
    };
    const text = render(top, 0, 0);
    return { text, frames: used, pieces };
  }
  // Frames nest no deeper than this in any page a person reads.
  const MAX_FRAME_DEPTH = 10;

  // ------------------------------------------------------------- schedule

  const TIMING = {
    // Quiet time after the last page change before posting it ...
    DEBOUNCE_MS: 400,
    // ... but a page that never stops changing still posts this long after
    // its first unposted change.
    MAX_DEFER_MS: 1500,
    // At most one post per second per tab ...
    MIN_GAP_MS: 1000,
    // ... except for a while after the tab moves to another address (a link,
    // a history entry, a new fragment): the new page's text is then posted as
    // soon as it settles, and again as it fills in (a "Loading..." state
    // first, the record after it), never closer than NAV_GAP_MS. Losing the
    // focus is posted at once too, as is a post the service worker asks for.
    NAV_WINDOW_MS: 3000,
    NAV_DEBOUNCE_MS: 150,
    NAV_MAX_DEFER_MS: 500,
    NAV_GAP_MS: 200,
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
      at_once: false, // ... without waiting out the gap
      settle: null, // the debounced post of page changes
      first_change: null, // first page change not yet posted
      last_post: null,
      nav_until: null, // end of the quick posting after a navigation
      active: false, // visible and focused
    };
  }

  function want_now(s, now) {
    s.urgent = s.urgent === null ? now : Math.min(s.urgent, now);
  }

  function navigating(s, at) {
    return s.nav_until !== null && at < s.nav_until;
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
    const nav = navigating(s, now);
    const debounce = nav ? s.t.NAV_DEBOUNCE_MS : s.t.DEBOUNCE_MS;
    const cap = nav ? s.t.NAV_MAX_DEFER_MS : s.t.MAX_DEFER_MS;
    s.settle = Math.min(now + debounce, s.first_change + cap);
  }

  // The tab moved to another address without loading a page (history API,
  // fragment): what it shows now is posted once it has been still for
  // NAV_DEBOUNCE_MS, and its changes quickly for a while.
  function on_navigate(s, now) {
    s.nav_until = now + s.t.NAV_WINDOW_MS;
    s.first_change = now;
    s.settle = now + s.t.NAV_DEBOUNCE_MS;
  }

  // Focus or visibility changed; `active` is the new visible-and-focused
  // state. Gaining it posts within the gap; losing it posts at once, the
  // page then shown unfocused, and ends the heartbeat.
  function on_focus(s, now, active) {
    active = Boolean(active);
    if (active === s.active) return;
    s.active = active;
    want_now(s, now);
    if (!active) s.at_once = true;
  }

  // The service worker asks for the page (a navigation that did not happen,
  // a post it held back): at once.
  function on_request(s, now) {
    want_now(s, now);
    s.at_once = true;
  }

  // When take_due() should next be called, or null when nothing is planned.
  function next_wake(s) {
    const wanted = [s.urgent, s.settle].filter((t) => t !== null);
    let at = null;
    if (wanted.length > 0) {
      const due = Math.min(...wanted);
      const gap = s.at_once || navigating(s, due) ? s.t.NAV_GAP_MS : s.t.MIN_GAP_MS;
      at = s.last_post === null ? due : Math.max(due, s.last_post + gap);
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
    s.at_once = false;
    s.settle = null;
    s.first_change = null;
    return true;
  }

  // ------------------------------------------------------------ navigation

  // The service worker's view of one tab, for the rule that the receiver
  // never holds a page the tab has left. When the tab starts moving to
  // another page, the "changing" stand-in is posted at once; text read from
  // the page being left is dropped from then on (a read that was under way,
  // the old document's last posts while the new one loads); and for a while
  // text identical to the page left is held back, since the new page has not
  // drawn yet (an application that keeps the old record up until the new
  // one arrives).
  const NAVIGATION = {
    // How long text identical to the page left is held back after a move.
    HOLD_MS: 1500,
    // A navigation that neither commits nor fails (no word from the browser)
    // stops holding the old page's posts back after this long.
    PENDING_MAX_MS: 10000,
  };

  function new_tab_state() {
    return {
      epoch: 0, // counts moves: a read started before one is stale
      focused: null, // the tab's last known focus, null when unknown
      url: null, // the top frame's address as last seen
      changing: null, // the focus of the stand-in the receiver holds, or null
      pending: new Map(), // frame id -> { since, count } of navigations under way
      moved_at: null, // when the tab last moved, until a text is posted
      left_text: null, // the page text posted before that move
      page_text: null, // the last page text posted
      frames: [], // ids of the frames read into it
    };
  }

  // The tab started moving: returns whether the stand-in is to be posted
  // now (counted as posted), and with which focus.
  function moved(t, now) {
    t.epoch += 1;
    if (t.moved_at === null) t.left_text = t.page_text;
    t.moved_at = now;
    const focused = t.focused === null ? true : t.focused;
    const post = t.changing !== focused;
    if (post) t.changing = focused;
    return { post, focused };
  }

  const NO_MOVE = { post: false, focused: true };

  // A frame starts loading another document (webNavigation.onBeforeNavigate):
  // the top frame always; another frame when its text was in the last post.
  function navigation_started(t, now, frame_id) {
    if (frame_id !== 0 && !t.frames.includes(frame_id)) return NO_MOVE;
    const under_way = t.pending.get(frame_id);
    t.pending.set(frame_id, { since: now, count: under_way ? under_way.count + 1 : 1 });
    return moved(t, now);
  }

  // The new document is there (onCommitted); `url` for the top frame. The
  // browser may tell of the commit after the new document has read itself:
  // that read was dropped (the navigation still under way) or cut short (the
  // move began while it was being read), so the page is to be asked for a
  // fresh one (`ask`). Otherwise the stand-in would stand until the next
  // heartbeat.
  function navigation_committed(t, now, frame_id, url) {
    const was_pending = t.pending.delete(frame_id);
    if (frame_id === 0) t.url = url;
    else if (!was_pending && !t.frames.includes(frame_id)) return NO_MOVE;
    return Object.assign(moved(t, now), { ask: true });
  }

  // A navigation failed, became a download, or gave way to another one (a
  // link clicked twice): once none is under way, the old page stays, and is
  // to be posted again, as it is (true when that is wanted).
  function navigation_failed(t, frame_id) {
    const under_way = t.pending.get(frame_id);
    if (!under_way) return false;
    if (under_way.count > 1) {
      under_way.count -= 1;
      return false;
    }
    t.pending.delete(frame_id);
    if (t.pending.size === 0) {
      t.moved_at = null;
      t.left_text = null;
    }
    return true;
  }

  // The top frame's address changed without a new document (history API,
  // fragment, the Navigation API): a move, unless the address is the same.
  function moved_in_page(t, now, url) {
    if (typeof url === "string" && url !== "" && url === t.url) return NO_MOVE;
    if (typeof url === "string" && url !== "") t.url = url;
    return moved(t, now);
  }

  // The top frame's page is going away (pagehide) or the tab was closed: it
  // shows nothing any more. The stand-in goes unfocused, unless the tab is
  // moving to another page already, whose own stand-in stands.
  function left(t, now) {
    if (pending(t, now) || t.moved_at !== null) return NO_MOVE;
    t.focused = false;
    return moved(t, now);
  }

  function pending(t, now) {
    for (const [id, under_way] of t.pending) {
      if (now - under_way.since < NAVIGATION.PENDING_MAX_MS) return true;
      t.pending.delete(id);
    }
    return false;
  }

  // What to do with a text read from the tab (kind "page" or "withheld"):
  // "post"; "drop" while a navigation is under way; or "hold" when it is the
  // page just left, shortly after the move (post it when the hold ends,
  // hold_ends(), should it still be the same). A read not dropped tells the
  // tab's focus, which the next stand-in takes.
  function text_decision(t, now, kind, text, focused) {
    if (pending(t, now)) return "drop";
    t.focused = Boolean(focused);
    const held = t.moved_at !== null && now - t.moved_at < NAVIGATION.HOLD_MS;
    if (kind === "page" && held && text === t.left_text) return "hold";
    return "post";
  }

  function hold_ends(t) {
    return t.moved_at === null ? null : t.moved_at + NAVIGATION.HOLD_MS;
  }

  // A text was posted for the tab.
  function text_posted(t, kind, text, frames, url) {
    t.changing = null;
    t.moved_at = null;
    t.left_text = null;
    t.page_text = kind === "page" ? text : null;
    t.frames = kind === "page" ? frames.slice() : [];
    if (typeof url === "string" && url !== "") t.url = url;
  }

  function changing_posted(t, focused) {
    t.changing = Boolean(focused);
  }

  // Whether the top frame's part was read from the page the tab shows now:
  // from the document the browser has in the top frame, at its address.
  // An address the browser writes differently is not taken for another.
  function top_part_current(part_href, sender_document, frame0) {
    if (!frame0) return true;
    if (sender_document && frame0.documentId && sender_document !== frame0.documentId) return false;
    if (typeof frame0.url !== "string" || typeof part_href !== "string") return true;
    return same_address(frame0.url, part_href);
  }

  function same_address(a, b) {
    if (a === b) return true;
    try {
      return new URL(a).href === new URL(b).href;
    } catch (e) {
      return false;
    }
  }

  // ------------------------------------------------------------- channel

  // The worker keeps a WebSocket open to the program while it runs: the
  // program asks over it, at the hotkey, for a fresh read of the tab in
  // front, and hears when a tab's text changes after its last read.
  const CHANNEL = {
    PATH: "/channel",
    // The worker speaks this often while the channel is open: a Chromium
    // worker with WebSocket traffic is kept running (Chromium 116 and later),
    // and the receiver closes a channel silent for 60 s.
    ALIVE_MS: 20000,
    // Waits before trying to open it again after it closed or failed,
    // doubling up to the last, and starting again once it opens.
    RETRY_MS: [500, 1000, 2000, 5000],
    // How long the top frame may take to read itself for the program.
    READ_TIMEOUT_MS: 400,
  };

  // The channel's address for the receiver's ("http://127.0.0.1:8471").
  function channel_url(receiver) {
    return String(receiver).replace(/^http(s?):/, "ws$1:") + CHANNEL.PATH;
  }

  function retry_delay(failures) {
    const steps = CHANNEL.RETRY_MS;
    return steps[Math.min(Math.max(0, failures), steps.length - 1)];
  }

  // A message from the program: the number of the read it asks for, or null
  // for anything else (which is let be).
  function read_request(data) {
    if (typeof data !== "string" || data.length > 1000) return null;
    let m;
    try {
      m = JSON.parse(data);
    } catch (e) {
      return null;
    }
    if (m === null || typeof m !== "object" || m.kind !== "kestrova-read" || !Number.isSafeInteger(m.read)) return null;
    return m.read;
  }

  // Numbers for the reads of all tabs, in the order the worker takes them:
  // wall-clock milliseconds, so that a worker started again goes on above
  // the numbers of its last run, and never the same number twice.
  function new_read_counter() {
    return { last: 0 };
  }

  function next_read(counter, now_ms) {
    counter.last = Math.max(counter.last + 1, Math.floor(now_ms));
    return counter.last;
  }

  // What the worker tells the program when a tab's text changed after its
  // reads so far: every read numbered up to `after` is out of date.
  function changed_message(ids, after) {
    return JSON.stringify({
      kind: "kestrova-changed",
      tab: ids.tab,
      window: ids.window,
      instance: ids.instance,
      after,
    });
  }

  // The answer to the program's read `read` when no tab can be read for it.
  function no_read_message(read) {
    return JSON.stringify({ kind: "kestrova-no-read", read });
  }

  // What a fresh read of a tab answers, from what the tab's state makes of
  // the text read now (text_decision): the page itself, or while the tab is
  // moving to another page (a navigation under way, the page just left still
  // drawn) the stand-in of a changing tab, which names nobody.
  function fresh_page(decision, kind, page, ids, read, seq) {
    let out;
    if (decision !== "post") out = changing_page(page.focused, ids);
    else if (kind === "withheld") out = withheld_page(page.focused, ids);
    else out = Object.assign({}, page, ids);
    return Object.assign(out, { read, seq });
  }

  const api = {
    MAX_BODY_BYTES,
    MAX_URL_CHARS,
    MAX_TITLE_CHARS,
    SNAPSHOT_KIND,
    TIMING,
    NAVIGATION,
    looks_clinical,
    parse_site,
    parse_site_list,
    page_selected,
    WITHHELD_TEXT,
    CHANGING_TEXT,
    post_kind,
    withheld_page,
    changing_page,
    well_formed,
    utf8_length,
    cut_to_json_bytes,
    snapshot_body,
    frame_line,
    assemble_tab_text,
    new_schedule,
    on_load,
    on_change,
    on_navigate,
    on_focus,
    on_request,
    next_wake,
    take_due,
    new_tab_state,
    navigation_started,
    navigation_committed,
    navigation_failed,
    moved_in_page,
    left,
    text_decision,
    hold_ends,
    text_posted,
    changing_posted,
    top_part_current,
    CHANNEL,
    channel_url,
    retry_delay,
    read_request,
    new_read_counter,
    next_read,
    changed_message,
    no_read_message,
    fresh_page,
  };
  root.KestrovaConnector = api;
  if (typeof module === "object" && module && module.exports) module.exports = api;
})(typeof globalThis !== "undefined" ? globalThis : this);

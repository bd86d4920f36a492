// Reads what one frame shows the user: its text in reading order, laid out in
// lines much as innerText lays them out (blocks on lines of their own, table
// cells side by side, <br> and <pre> as written), plus what innerText leaves
// out although it is on screen: shadow trees, the values of form fields with
// their labels, and the names of images and canvases that show no text.
// Left out: display:none, visibility:hidden, opacity 0 and aria-hidden="true"
// parts, and boxes the user cannot bring into view (entirely left of or above
// the page, or cut away by an overflow:hidden box, such as one of height 0).
//
// A frame's text comes back as segments: strings, and in between them one
// placeholder { frame, id, origin } for each visible iframe, frame or object
// showing a document, at its place. `frame` is the child's index among this
// window's frames (window[i]), which the child can find for itself; null for
// a frame that is not among them (one inside a shadow tree). `id` is the
// frame's id where the browser tells it (runtime.getFrameId: Firefox, not
// Chromium), else null. The service worker fills each placeholder with that
// frame's own segments.
//
// Speed (bench/extension_extract.sh): each style property read or box
// measured costs about a microsecond, so the walk does them only where they
// can matter. It walks the containers (div, section, table...) and whatever
// is read by hand (frames, fields, named images, shadow hosts) with their
// ancestors; a subtree with neither inside is read whole by the browser's
// own innerText. Boxes are measured only where they can be out of sight:
// out of the flow, moved, or inside a box that cuts its content. A long run
// of alike siblings (a table or list drawn with <div>s) is read like its
// first row: if that row reads plainly, the others are only asked whether
// they show at all.
//
// A content script; the extractor benchmark loads it into a plain page.
(function (root) {
  "use strict";

  // Never rendered as text, or handled without looking inside.
  const SKIP = new Set([
    "script", "style", "template", "head", "title", "meta", "link", "noscript", "datalist", "option", "optgroup",
  ]);
  const FRAMES = new Set(["iframe", "frame", "object"]);
  const FIELDS = new Set(["input", "textarea", "select"]);
  // Input types whose value is not text the user typed or reads as a value.
  const NO_VALUE = new Set([
    "password", "hidden", "checkbox", "radio", "file", "submit", "button", "reset", "image", "range", "color",
  ]);
  const BLOCK = new Set(["block", "list-item", "table", "flex", "grid", "flow-root", "table-caption", "-webkit-box"]);
  const WS = /[ \t\n\r\f]+/g;

  // -------------------------------------------------------------- writer

  // Builds the text as innerText would: collapsible white space becomes one
  // space, dropped at line starts and ends; required line breaks between
  // blocks merge (the largest count wins) and vanish at either end.
  class Writer {
    constructor() {
      this.segments = [];
      this.buf = [];
      this.len = 0; // UTF-16 units in the current segment
      this.opening = []; // pieces that start with the next text
      this.pieces = [];
      this.reset();
    }
    // A piece of structure starts with the next text written ...
    open_piece(piece) {
      this.opening.push(piece);
    }
    // ... and ends here. One that got no text, or whose text went on past a
    // frame, is left out.
    close_piece(piece) {
      const i = this.opening.indexOf(piece);
      if (i >= 0) {
        this.opening.splice(i, 1);
        return;
      }
      if (piece.seg !== this.segments.length) return;
      piece.len = this.len - piece.at;
      if (piece.len > 0) this.pieces.push(piece);
    }
    push(s) {
      this.buf.push(s);
      this.len += s.length;
    }
    reset() {
      this.started = false; // content in the current segment
      this.breaks = 0; // pending required line breaks
      this.space = false; // pending collapsible space
      this.line_start = true;
      this.tabs = 0; // pending cell separators
    }
    put(s) {
      if (this.breaks > 0) {
        if (this.started) this.push("\n".repeat(this.breaks));
        this.breaks = 0;
        this.space = false;
        this.line_start = true;
      }
      if (this.tabs > 0) {
        if (this.started) this.push("\t".repeat(this.tabs));
        this.tabs = 0;
        this.space = false;
        this.line_start = true;
      }
      if (this.space && !this.line_start) this.push(" ");
      this.space = false;
      if (this.opening.length > 0) {
        for (const piece of this.opening) {
          piece.seg = this.segments.length;
          piece.at = this.len;
        }
        this.opening = [];
      }
      this.push(s);
      this.started = true;
      this.line_start = s.charCodeAt(s.length - 1) === 10;
    }
    // Text whose white space collapses.
    collapsed(s) {
      const body = s.replace(WS, " ");
      if (body === " " || body === "") {
        if (body === " ") this.space = true;
        return;
      }
      const lead = body.charCodeAt(0) === 32;
      const trail = body.charCodeAt(body.length - 1) === 32;
      if (lead) this.space = true;
      this.put(body.slice(lead ? 1 : 0, trail ? body.length - 1 : body.length));
      if (trail) this.space = true;
    }
    // Text shown as written (pre, pre-wrap).
    kept(s) {
      if (s !== "") this.put(s);
    }
    // What innerText gave for a subtree: laid out already; only the spaces
    // at its ends may merge with the text around it.
    rendered(s, collapsible) {
      let a = 0;
      let b = s.length;
      if (collapsible) {
        while (a < b && s.charCodeAt(a) === 32) a++;
        while (b > a && s.charCodeAt(b - 1) === 32) b--;
      }
      if (a > 0) this.space = true;
      if (b > a) this.put(s.slice(a, b));
      if (b < s.length && b > a) this.space = true;
    }
    // pre-line: white space collapses, line breaks stay.
    lines(s) {
      const parts = s.split("\n");
      for (let i = 0; i < parts.length; i++) {
        if (i > 0) this.line_break();
        this.collapsed(parts[i]);
      }
    }
    line_break() {
      this.space = false;
      this.put("\n");
    }
    required(n) {
      if (n > this.breaks) this.breaks = n;
      this.space = false;
    }
    cell_end() {
      this.tabs += 1;
      this.space = false;
    }
    row_end() {
      this.tabs = 0;
      this.required(1);
    }
    frame(placeholder) {
      this.end_segment();
      this.segments.push(placeholder);
    }
    end_segment() {
      const s = this.buf.join("");
      if (s !== "") this.segments.push(s);
      this.buf = [];
      this.len = 0;
      this.reset();
    }
    finish() {
      this.end_segment();
      return this.segments;
    }
  }

  // ------------------------------------------------------------ geometry

  function empty(c) {
    return c.r <= c.l || c.b <= c.t;
  }

  function outside(r, c) {
    if (empty(c)) return true;
    const off_x = r.width > 0 ? r.right <= c.l || r.left >= c.r : r.left < c.l || r.left > c.r;
    const off_y = r.height > 0 ? r.bottom <= c.t || r.top >= c.b : r.top < c.t || r.top > c.b;
    return off_x || off_y;
  }

  function intersect(a, b) {
    return { l: Math.max(a.l, b.l), t: Math.max(a.t, b.t), r: Math.min(a.r, b.r), b: Math.min(a.b, b.b) };
  }

  // Where an element with overflow other than visible lets its content show,
  // in viewport coordinates: its padding box where it clips (hidden, clip),
  // everything it can scroll to where it scrolls (auto, scroll).
  function overflow_box(el, r, ox, oy) {
    const box = { l: -Infinity, t: -Infinity, r: Infinity, b: Infinity };
    const left = r.left + el.clientLeft;
    const top = r.top + el.clientTop;
    if (ox === "hidden" || ox === "clip") {
      box.l = left;
      box.r = left + el.clientWidth;
    } else if (ox !== "visible") {
      box.l = left - el.scrollLeft;
      box.r = box.l + Math.max(el.scrollWidth, el.clientWidth);
    }
    if (oy === "hidden" || oy === "clip") {
      box.t = top;
      box.b = top + el.clientHeight;
    } else if (oy !== "visible") {
      box.t = top - el.scrollTop;
      box.b = box.t + Math.max(el.scrollHeight, el.clientHeight);
    }
    return box;
  }

  // ---------------------------------------------------------------- text

  function collapse(s) {
    return s.replace(WS, " ").trim();
  }

  function transform(s, how) {
    if (how === "uppercase") return s.toUpperCase();
    if (how === "lowercase") return s.toLowerCase();
    if (how === "capitalize") return s.replace(/(^|[^\p{L}\p{N}'’])(\p{L})/gu, (m, a, b) => a + b.toUpperCase());
    return s;
  }

  // An element's text for a label: its words, without those of any form
  // field inside it (a label that wraps its input).
  function plain_text(el) {
    const out = [];
    const walk = (n) => {
      for (let c = n.firstChild; c !== null; c = c.nextSibling) {
        if (c.nodeType === 3) out.push(c.data);
        else if (c.nodeType === 1 && !FIELDS.has(c.localName) && !SKIP.has(c.localName) && c.localName !== "button") {
          walk(c);
        }
      }
    };
    walk(el);
    return collapse(out.join(" "));
  }

  function tidy_label(s) {
    return collapse(s).replace(/[\s:*]+$/u, "");
  }

  function by_id(el, id) {
    const scope = el.getRootNode();
    const found = typeof scope.getElementById === "function" ? scope.getElementById(id) : null;
    return found || el.ownerDocument.getElementById(id);
  }

  function labelled_by(el) {
    const ids = el.getAttribute("aria-labelledby");
    if (!ids) return [];
    return ids
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => by_id(el, id))
      .filter((e) => e !== null);
  }

  // What a form field holds, as the user reads it; "" for none.
  function field_value(f) {
    const tag = f.localName;
    if (tag === "select") {
      const picked = [];
      for (const o of f.selectedOptions) {
        const t = collapse(o.label || o.text || "");
        if (t) picked.push(t);
      }
      return picked.join(", ");
    }
    if (tag === "textarea") return f.value.trim();
    if (NO_VALUE.has(f.type)) return "";
    return String(f.value || "").trim();
  }

  function field_label(f) {
    const by = labelled_by(f).map(plain_text).filter(Boolean).join(" ");
    if (by) return tidy_label(by);
    const aria = f.getAttribute("aria-label");
    if (aria && aria.trim()) return tidy_label(aria);
    if (f.labels && f.labels.length > 0) {
      const t = Array.from(f.labels, plain_text).filter(Boolean).join(" ");
      if (t) return tidy_label(t);
    }
    return tidy_label(f.getAttribute("title") || f.getAttribute("placeholder") || "");
  }

  // The name of an image, canvas or role="img" element, which shows no text.
  function image_name(el, tag) {
    const role = el.getAttribute("role");
    if (role === "presentation" || role === "none") return "";
    const by = labelled_by(el).map(plain_text).filter(Boolean).join(" ");
    if (by) return by;
    const aria = el.getAttribute("aria-label");
    if (aria && aria.trim()) return collapse(aria);
    if (tag === "img") {
      const alt = el.getAttribute("alt");
      if (alt && alt.trim()) return collapse(alt);
    }
    if (tag === "svg") {
      const title = el.querySelector("title");
      if (title && title.textContent.trim()) return collapse(title.textContent);
      const words = [];
      for (const t of el.querySelectorAll("text")) words.push(t.textContent);
      return collapse(words.join(" "));
    }
    return collapse(el.getAttribute("title") || "");
  }

  // ----------------------------------------------------- generated text

  // Text a style sheet puts before or after an element (::before, ::after)
  // is on screen like any other: a separator " · " between two values, a
  // label drawn by the style sheet ("DOB "). innerText leaves it out, so the
  // elements that may carry it are found from the style sheets' rules (the
  // sheets another origin serves cannot be read, and their text is lost) and
  // read by hand.
  const PSEUDO = /::?(?:before|after)\b/i;
  const PSEUDO_ALL = /::?(?:before|after)\b/gi;
  // Per style sheet, the selectors of the elements its rules give text to,
  // while the sheet keeps its number of rules.
  const sheet_selectors = new WeakMap();
  const MAX_RULE_DEPTH = 8;

  function valid_selector(doc, sel) {
    try {
      doc.createDocumentFragment().querySelector(sel);
      return true;
    } catch (e) {
      return false;
    }
  }

  function selectors_of(doc, sheet) {
    let rules;
    try {
      rules = sheet.cssRules;
    } catch (e) {
      return [];
    }
    if (!rules) return [];
    const cached = sheet_selectors.get(sheet);
    if (cached && cached.count === rules.length) return cached.selectors;
    const out = [];
    const walk = (list, depth) => {
      for (const rule of list) {
        const sel = rule.selectorText;
        if (typeof sel !== "string") {
          if (rule.cssRules && depth < MAX_RULE_DEPTH) walk(rule.cssRules, depth + 1);
          continue;
        }
        if (!PSEUDO.test(sel)) continue;
        const content = rule.style ? rule.style.getPropertyValue("content").trim() : "";
        if (content === "" || content === "none" || content === "normal" || content === '""' || content === "''")
          continue;
        for (const part of sel.split(",")) {
          if (!PSEUDO.test(part)) continue;
          const base = part.replace(PSEUDO_ALL, "").trim() || "*";
          if (valid_selector(doc, base)) out.push(base);
        }
      }
    };
    walk(rules, 0);
    sheet_selectors.set(sheet, { count: rules.length, selectors: out });
    return out;
  }

  // The elements of `scope` (a document or a shadow root) that a style
  // sheet may give text before or after.
  function generated_hosts(doc, scope) {
    const selectors = [];
    for (const sheet of scope.styleSheets || []) selectors.push(...selectors_of(doc, sheet));
    if (selectors.length === 0) return [];
    try {
      return scope.querySelectorAll(Array.from(new Set(selectors)).join(","));
    } catch (e) {
      return [];
    }
  }

  // Characters of the private use area: icon fonts draw pictures with them.
  const ICON_CHARS = /[\uE000-\uF8FF]/g;

  // The text of a computed `content` value: its strings and attr() values.
  function content_text(value, el) {
    let out = "";
    const parts = /"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|attr\(\s*([\w-]+)\s*\)/g;
    for (let m = parts.exec(value); m !== null; m = parts.exec(value)) {
      if (m[3] !== undefined) out += el.getAttribute(m[3]) || "";
      else out += unescape_css(m[1] !== undefined ? m[1] : m[2]);
    }
    return out.replace(ICON_CHARS, "");
  }

  function unescape_css(s) {
    return s.replace(/\\([0-9a-fA-F]{1,6})\s?|\\(.)/g, (m, hex, ch) => {
      if (hex === undefined) return ch;
      const code = parseInt(hex, 16);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "";
    });
  }

  // ----------------------------------------------------------- structure

  // What kind of thing shows a piece of text, for the program's recogniser:
  // a name in a button, a link, an inactive tab, a list row, a dialog or a
  // card drawn over the page is not the open record's banner.
  const ROLE_KINDS = {
    heading: "heading", banner: "banner", navigation: "navigation", complementary: "aside", main: "main",
    button: "button", link: "link", tab: "tab", listitem: "listitem", row: "row", cell: "cell",
    gridcell: "cell", columnheader: "cell", rowheader: "cell", dialog: "dialog", alertdialog: "dialog",
    tooltip: "tooltip",
  };
  const TAG_KINDS = {
    h1: "heading", h2: "heading", h3: "heading", h4: "heading", h5: "heading", h6: "heading",
    nav: "navigation", aside: "aside", main: "main", button: "button", li: "listitem", tr: "row",
    td: "cell", th: "cell", dialog: "dialog",
  };
  // The elements whose pieces are always told, wherever they stand: walked
  // rather than read whole with what holds them. They are few on any page.
  // Headings, landmarks, links, list items, rows and cells are told where
  // the walk meets them: forcing the walk to each would cost a long record
  // page several milliseconds.
  const STRUCTURAL =
    "button,dialog,[role=button],[role=tab],[role=dialog],[role=alertdialog],[role=tooltip],[role=banner]";

  function kind_of(el, tag) {
    const role = el.getAttribute("role");
    if (role && ROLE_KINDS[role]) return ROLE_KINDS[role];
    if (tag === "a" && el.hasAttribute("href")) return "link";
    // A header is the page's banner unless it heads a section of its own.
    if (tag === "header") return el.closest("article,aside,main,nav,section") ? null : "banner";
    return TAG_KINDS[tag] || null;
  }

  // --------------------------------------------------------------- frame

  // What may hide a parked record: a subtree with none of these inside (and
  // nothing read by hand) is read by the browser's own innerText.
  const CONTAINER_TAGS = [
    "div", "section", "article", "aside", "nav", "main", "header", "footer", "form", "fieldset", "details", "dialog",
    "figure", "ul", "ol", "dl", "table", "blockquote", "address", "center", "menu", "search", "slot",
  ];
  const STYLED = "[style]";
  // A run of at least this many alike siblings is read like its first.
  const RUN = 6;
  // Candidates for reading by hand; is_special() decides. Looked up by tag
  // name where possible: the browser keeps those lists ready.
  const SPECIAL_TAGS = [
    "iframe", "frame", "object", "input", "textarea", "select", "label", "img", "canvas", "svg", "video", "slot",
  ];
  const SPECIAL_ATTRIBUTES = "[role=img],[aria-hidden=true]";

  // options:
  //   shadow_root(el): el's shadow root, open or closed, or null (a content
  //     script passes chrome.dom.openOrClosedShadowRoot); without it only
  //     open roots are read
  //   on_shadow_root(root): called for each shadow root read (to watch it)
  //   frame_id(el): the browser's id for the frame shown by el, where the
  //     browser tells it
  function read_frame(win, options) {
    const opts = options || {};
    const doc = win.document;
    const html = doc.documentElement;
    const body = doc.body || html;
    let w = new Writer();
    if (!body) return w.finish();
    const closed_root = typeof opts.shadow_root === "function" ? opts.shadow_root : null;
    const seen_root = typeof opts.on_shadow_root === "function" ? opts.on_shadow_root : null;
    const frame_id = (el) => {
      if (typeof opts.frame_id !== "function") return null;
      try {
        const id = opts.frame_id(el);
        return Number.isInteger(id) && id >= 0 ? id : null;
      } catch (e) {
        return null;
      }
    };

    // Elements read by hand, the shadow roots of hosts, and the "spine": the
    // ancestors of those elements, which are walked rather than read whole.
    const special = new Set();
    const spine = new Set();
    // Elements with a container (or an element with a style of its own)
    // somewhere inside: walked rather than read whole. `styled`: those with
    // an element with a style of its own inside.
    const nests = new Set();
    const styled = new Set();
    const roots = new Map();
    // Elements whose text is printed with a form field (its label) and so is
    // not printed again where it stands.
    const eaten = new Set();
    // Elements a style sheet may give text before or after.
    const generated = new Set();

    const rendered = (el) => el.getClientRects().length > 0;
    const label_eaten = (label) => {
      const c = label.control;
      return Boolean(c) && field_value(c) !== "" && rendered(c);
    };

    function is_special(el) {
      const tag = el.localName;
      if (el.getAttribute("aria-hidden") === "true") return true;
      if (tag === "iframe" || tag === "frame" || tag === "slot") return true;
      if (tag === "object") return true;
      if (FIELDS.has(tag)) {
        if (field_value(el) === "") return false;
        for (const e of labelled_by(el)) eaten.add(e);
        return true;
      }
      if (tag === "label") return label_eaten(el);
      return image_name(el, tag) !== "";
    }

    function mark(el, scope) {
      special.add(el);
      for (let p = el.parentNode; p !== null && p !== scope && !spine.has(p); p = p.parentNode) spine.add(p);
    }

    // Finds what needs reading by hand in a document or shadow root.
    function survey(scope) {
      const check = (el) => {
        if (is_special(el)) mark(el, scope);
      };
      if (typeof scope.getElementsByTagName === "function") {
        for (const tag of SPECIAL_TAGS) {
          const list = scope.getElementsByTagName(tag);
          for (let i = 0; i < list.length; i++) check(list[i]);
        }
      } else {
        scope.querySelectorAll(SPECIAL_TAGS.join(",")).forEach(check);
      }
      scope.querySelectorAll(SPECIAL_ATTRIBUTES).forEach(check);
      for (const el of eaten) if (!special.has(el) && el.getRootNode() === scope) mark(el, scope);
      scope.querySelectorAll(STRUCTURAL).forEach((el) => {
        for (let p = el.parentNode; p !== null && p !== scope && !spine.has(p); p = p.parentNode) spine.add(p);
      });
      for (const el of generated_hosts(doc, scope)) {
        generated.add(el);
        for (let p = el.parentNode; p !== null && p !== scope && !spine.has(p); p = p.parentNode) spine.add(p);
      }
      const nested = (el) => {
        for (let p = el.parentNode; p !== null && p !== scope && !nests.has(p); p = p.parentNode) nests.add(p);
      };
      if (typeof scope.getElementsByTagName === "function") {
        for (const tag of CONTAINER_TAGS) {
          const list = scope.getElementsByTagName(tag);
          for (let i = 0; i < list.length; i++) nested(list[i]);
        }
      } else {
        scope.querySelectorAll(CONTAINER_TAGS.join(",")).forEach(nested);
      }
      scope.querySelectorAll(STYLED).forEach((el) => {
        nested(el);
        for (let p = el.parentNode; p !== null && p !== scope && !styled.has(p); p = p.parentNode) styled.add(p);
      });
      const walker = doc.createTreeWalker(scope, 1 /* elements */);
      for (let el = walker.nextNode(); el !== null; el = walker.nextNode()) {
        let sr = el.shadowRoot;
        // Looking for a closed root costs a call into the extension for each
        // element: custom elements here, and empty boxes when walked.
        if (sr === null && closed_root !== null && el.localName.includes("-")) sr = closed(el);
        if (sr) {
          roots.set(el, sr);
          mark(el, scope);
        }
      }
    }

    function closed(el) {
      try {
        return closed_root(el) || null;
      } catch (e) {
        return null;
      }
    }

    function enter_root(sr) {
      if (seen_root !== null) seen_root(sr);
      survey(sr);
    }

    // Content left of or above the page's origin can never be scrolled to;
    // what lies right or below can.
    const page = { l: -win.scrollX, t: -win.scrollY, r: Infinity, b: Infinity };
    const viewport = { l: 0, t: 0, r: win.innerWidth, b: win.innerHeight };

    function frame_index(el) {
      let cw = null;
      try {
        cw = el.contentWindow;
      } catch (e) {
        cw = null;
      }
      if (!cw) return undefined; // not a frame (an <object> showing an image)
      for (let i = 0; i < win.length; i++) if (win[i] === cw) return i;
      return null;
    }

    function frame_origin(el) {
      try {
        const o = el.contentWindow.location.origin;
        if (o && o !== "null") return o;
      } catch (e) {
        // Another origin's document: its address is not ours to read.
      }
      if (el.hasAttribute("srcdoc")) return win.location.origin;
      const src = el.localName === "object" ? el.data : el.src;
      if (!src || src === "about:blank") return win.location.origin;
      try {
        const o = new URL(src, doc.baseURI).origin;
        return o === "null" ? null : o;
      } catch (e) {
        return null;
      }
    }

    // How an element's own text treats white space: "collapse", "lines"
    // (pre-line) or "keep" (pre, pre-wrap).
    function ws_mode(s) {
      const mode = s.whiteSpaceCollapse;
      const ws = mode !== undefined && mode !== "" ? mode : s.whiteSpace;
      if (ws === "collapse" || ws === "normal" || ws === "nowrap") return "collapse";
      return ws === "preserve-breaks" || ws === "pre-line" ? "lines" : "keep";
    }

    // Counts what the walk did not read as plain: anything skipped, cut,
    // moved, read by hand or left to a shadow tree. A first row whose visit
    // leaves it unchanged stands for the rows alike after it.
    let irregular = 0;

    // Runs of alike siblings (same tag and class, no style of their own):
    // the rows of a table or list drawn with <div>s.
    function run_keys(list) {
      const keys = new Array(list.length).fill(null);
      const lengths = new Array(list.length).fill(0);
      let last = -1;
      for (let i = list.length - 1; i >= 0; i--) {
        const c = list[i];
        if (c.nodeType !== 1 || c.hasAttribute("style")) {
          if (c.nodeType === 1) last = -1;
          continue;
        }
        keys[i] = c.localName + " " + (c.getAttribute("class") || "");
        lengths[i] = last >= 0 && keys[last] === keys[i] ? lengths[last] + 1 : 1;
        last = i;
      }
      return { keys, lengths };
    }

    // A row alike the first of its run, with nothing read by hand inside:
    // read whole, as the first was found to read.
    function alike(c) {
      return !special.has(c) && !spine.has(c) && !styled.has(c) && !roots.has(c) && !generated.has(c);
    }

    function children(el, s, ctx) {
      let list = el.childNodes;
      const sr = roots.get(el);
      if (sr !== undefined) list = sr.childNodes;
      if (el.localName === "details" && !el.open) {
        // Closed: only its summary shows.
        const summary = Array.prototype.find.call(el.children, (c) => c.localName === "summary");
        list = summary ? [summary] : [];
      } else if (el.localName === "slot" && typeof el.assignedNodes === "function") {
        const assigned = el.assignedNodes({ flatten: true });
        if (assigned.length > 0) list = assigned;
      }
      const runs = list.length >= RUN ? run_keys(list) : null;
      if (runs !== null && !ctx.tight && read_whole_run(el, s, list, runs, ctx)) return;
      let template = null;
      let template_key = null;
      let visible = null;
      let ws = "";
      let tt = "";
      for (let i = 0; i < list.length; i++) {
        const n = list[i];
        if (n.nodeType === 3) {
          if (visible === null) {
            visible = s.visibility === "visible" && !ctx.eaten && !empty(ctx.clip);
            ws = ws_mode(s);
            tt = s.textTransform;
          }
          if (!visible) continue;
          const text = tt === "none" ? n.data : transform(n.data, tt);
          if (ws === "collapse") w.collapsed(text);
          else if (ws === "lines") w.lines(text);
          else w.kept(text);
        } else if (n.nodeType === 1) {
          if (template !== null && runs.keys[i] === template_key && alike(n) && !ctx.tight) {
            // innerText of an element not rendered is its whole text: each
            // row is asked whether it shows (display, opacity) first.
            if (n.checkVisibility({ opacityProperty: true })) {
              const kind = kind_of(n, n.localName);
              const piece = kind === null ? null : new_piece(n, kind);
              if (piece !== null) w.open_piece(piece);
              plain(n, template);
              if (piece !== null) w.close_piece(piece);
            }
            continue;
          }
          template = null;
          const before = irregular;
          const read = visit(n, ctx);
          if (runs !== null && runs.lengths[i] >= RUN && read !== null && irregular === before && alike(n)) {
            template = read;
            template_key = runs.keys[i];
          }
        }
      }
    }

    // An element whose children are all one run of alike rows, with nothing
    // but white space between them (a table or list drawn with <div>s): when
    // the first row reads plainly and every other row shows, the browser
    // reads the element whole. The first row is tried on a scratch writer.
    function read_whole_run(el, s, list, runs, ctx) {
      let first = -1;
      let count = 0;
      for (let i = 0; i < list.length; i++) {
        const n = list[i];
        if (n.nodeType === 1) {
          if (first < 0) first = i;
          count += 1;
        } else if (n.nodeType === 3 && /[^ \t\n\r\f]/.test(n.data)) {
          return false;
        }
      }
      if (first < 0 || runs.lengths[first] !== count || count < RUN || !alike(list[first])) return false;
      for (let i = first + 1; i < list.length; i++) if (list[i].nodeType === 1 && !alike(list[i])) return false;
      const main = w;
      w = new Writer();
      const before = irregular;
      let how;
      try {
        how = visit(list[first], ctx);
      } finally {
        w = main;
      }
      if (how === null || irregular !== before) return false;
      for (let i = first + 1; i < list.length; i++) {
        const n = list[i];
        if (n.nodeType === 1 && !n.checkVisibility({ opacityProperty: true })) return false;
      }
      w.rendered(el.innerText, ws_mode(s) === "collapse");
      return true;
    }

    // An element read whole by innerText, within its own line breaks.
    function plain(el, how) {
      if (how.breaks > 0) w.required(how.breaks);
      w.rendered(el.innerText, how.collapse);
      if (how.display === "table-cell") w.cell_end();
      else if (how.display === "table-row") w.row_end();
      if (how.breaks > 0) w.required(how.breaks);
    }

    // An open modal dialog: everything outside it is behind it.
    let modal = null;
    try {
      modal = doc.querySelector("dialog:modal, [aria-modal=true]");
      if (modal !== null && !modal.checkVisibility()) modal = null;
    } catch (e) {
      modal = null;
    }

    function new_piece(el, kind) {
      const piece = { kind };
      if (kind === "tab") piece.selected = el.getAttribute("aria-selected") === "true";
      if (el.disabled === true || el.getAttribute("aria-disabled") === "true") piece.disabled = true;
      if (modal !== null && !modal.contains(el) && !el.contains(modal)) piece.behind_modal = true;
      return piece;
    }

    // The text a style sheet puts before or after `el`, as the user sees it.
    function pseudo(el, which) {
      const ps = win.getComputedStyle(el, which);
      const value = ps.content;
      if (!value || value === "none" || value === "normal") return;
      if (ps.display === "none" || ps.visibility !== "visible" || ps.opacity === "0") return;
      const text = transform(content_text(value, el), ps.textTransform);
      if (text === "") return;
      const block = BLOCK.has(ps.display);
      if (block) w.required(1);
      if (ws_mode(ps) === "collapse") w.collapsed(text);
      else w.kept(text);
      if (block) w.required(1);
    }

    // Reads one element into the writer. Returns how it was read when it was
    // read plainly ({ display, breaks, collapse }), else null.
    function visit(el, ctx) {
      const tag = el.localName;
      if (SKIP.has(tag)) return null;
      const by_hand = special.has(el);
      if (by_hand) irregular++;
      if (by_hand && el.getAttribute("aria-hidden") === "true") return null;
      const s = win.getComputedStyle(el);
      const display = s.display;
      if (display === "none") {
        irregular++;
        return null;
      }
      if (display === "contents") {
        // No box of its own: its children stand in its place.
        irregular++;
        const eats = !ctx.eaten && eaten.has(el);
        children(el, s, eats ? Object.assign({}, ctx, { eaten: true }) : ctx);
        return null;
      }
      if (s.opacity === "0") {
        irregular++;
        return null;
      }
      const pos = s.position;
      // Each style read costs about a microsecond: only what can matter here.
      // A transform moves a box out of sight where something cuts it off
      // (a carousel's slide), or takes it out of the page when the box is
      // out of the flow (an off-canvas panel).
      const moved = (pos !== "static" || ctx.tight) && s.transform !== "none";
      const overflow = s.overflow;
      let ox = "visible";
      let oy = "visible";
      if (overflow !== "visible") {
        const both = overflow.split(" ");
        ox = both[0];
        oy = both.length > 1 ? both[1] : both[0];
      }
      const clips = overflow !== "visible" && el !== body && el !== html;
      const floating = pos === "absolute" || pos === "fixed";
      const clip = pos === "fixed" ? viewport : pos === "absolute" ? ctx.abs_clip : ctx.clip;
      // Where the element is matters only where it could be out of sight:
      // taken out of the flow, moved, inside a box that cuts its content, or
      // itself cutting its content.
      let r = null;
      const shifted = pos === "relative" && (s.left.charCodeAt(0) === 45 || s.top.charCodeAt(0) === 45);
      if (floating || moved || shifted || clips) irregular++;
      if (floating || moved || shifted || clips || ctx.tight || by_hand || el.firstChild === null) {
        r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0 && !rendered(el)) {
          irregular++;
          return null;
        }
        if (outside(r, clip)) {
          irregular++;
          return null;
        }
      }
      const shown = s.visibility === "visible";
      if (!shown) irregular++;

      if (by_hand) {
        if (FRAMES.has(tag)) {
          const index = frame_index(el);
          if (index !== undefined) {
            if (shown && r.width > 0 && r.height > 0) {
              w.frame({ frame: index, id: frame_id(el), origin: frame_origin(el) });
            }
            return null;
          }
        }
        if (FIELDS.has(tag)) {
          if (!shown) return null;
          const value = field_value(el);
          const label = field_label(el);
          w.required(1);
          w.kept(label ? label + ": " + value : value);
          w.required(1);
          return null;
        }
        if (tag !== "label" && tag !== "slot" && !roots.has(el) && !eaten.has(el)) {
          // An image, canvas or role="img" element: its name.
          if (shown) {
            const name = image_name(el, tag);
            if (name !== "") w.collapsed(" " + name + " ");
          }
          return null;
        }
      }
      if (tag === "br") {
        if (shown) w.line_break();
        return null;
      }
      const empty_box = el.firstChild === null && r !== null && r.width > 0 && r.height > 0;
      if (empty_box && closed_root !== null && !roots.has(el)) {
        // An empty box that takes room may show a closed shadow tree.
        const sr = closed(el);
        if (sr !== null) roots.set(el, sr);
      }
      const sr = roots.get(el);
      if (sr !== undefined) {
        irregular++;
        enter_root(sr);
      }

      // The context for the children: the clip rectangles that apply to
      // them, and whether their text is a label already printed.
      let next = ctx;
      const eats = !ctx.eaten && (tag === "label" ? by_hand : eaten.has(el));
      if (eats) irregular++;
      const positioned = pos !== "static" || moved;
      if (eats || clips || positioned || clip !== ctx.clip) {
        const inner = clips ? intersect(clip, overflow_box(el, r, ox, oy)) : clip;
        next = {
          clip: inner,
          abs_clip: positioned ? inner : ctx.abs_clip,
          // Inside a box that hides what overflows it, every box is measured.
          tight: ctx.tight || (clips && (ox === "hidden" || ox === "clip" || oy === "hidden" || oy === "clip")),
          eaten: ctx.eaten || eats,
        };
      }

      const block = BLOCK.has(display) || display.startsWith("block ");
      const how = { display, breaks: tag === "p" ? 2 : block ? 1 : 0, collapse: ws_mode(s) === "collapse" };
      let kind = kind_of(el, tag);
      // A card or pop-over drawn over the page (a hover card after the grid).
      if (kind === null && floating && el !== body && s.zIndex !== "auto" && Number(s.zIndex) > 0) kind = "overlay";
      const piece = kind === null ? null : new_piece(el, kind);
      if (piece !== null) w.open_piece(piece);
      try {
        return visit_content(el, s, tag, how, sr, shown, next, ctx);
      } finally {
        if (piece !== null) w.close_piece(piece);
      }
    }

    function visit_content(el, s, tag, how, sr, shown, next, ctx) {
      const display = how.display;
      const gen = generated.has(el) && shown && !next.eaten;
      if (gen) irregular++;
      if (!gen && sr === undefined && !spine.has(el) && !nests.has(el) && !next.eaten && !empty(next.clip)) {
        // Nothing inside needs more than the browser's own reading.
        plain(el, how);
        return how;
      }
      if (how.breaks > 0) w.required(how.breaks);
      if (gen) pseudo(el, "::before");
      children(el, s, next);
      if (gen) pseudo(el, "::after");
      if (display === "table-cell") w.cell_end();
      else if (display === "table-row") w.row_end();
      if (how.breaks > 0) w.required(how.breaks);
      return how;
    }

    survey(doc);
    const ctx = { clip: page, abs_clip: page, tight: false, eaten: false };
    if (body === html) children(html, win.getComputedStyle(html), ctx);
    else visit(body, ctx);
    const segments = w.finish();
    if (typeof opts.on_pieces === "function") opts.on_pieces(w.pieces);
    return segments;
  }

  // This frame's index among its parent's frames (window.parent[i]), which
  // the parent's placeholder for it carries; null when it is not among them.
  function own_index(win) {
    try {
      const parent = win.parent;
      if (parent === win) return null;
      for (let i = 0; i < parent.length; i++) if (parent[i] === win) return i;
    } catch (e) {
      // Never thrown for window.parent[i]; kept for safety.
    }
    return null;
  }

  root.KestrovaExtract = { read_frame, own_index };
})(typeof globalThis !== "undefined" ? globalThis : this);

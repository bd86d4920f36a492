// The service worker: the only part of the extension that talks to Kestrova
// Cloud. Its requests carry the extension's own origin, which the receiver
// accepts; a content script's would carry the web page's origin and be
// refused.
//
// It puts each tab's frames together into one text, decides whether the
// page may be sent, and keeps the rule that the receiver never holds a page
// the tab has left: the moment a tab starts moving to another page it posts
// the "changing" stand-in for that tab, and drops what is read from the page
// being left. Every post names its tab, window and this browser's instance,
// and the receiver keeps one entry per tab, replaced by the tab's next post.
if (typeof importScripts === "function" && typeof globalThis.KestrovaConnector === "undefined") {
  // Chromium runs this file as a service worker; Firefox loads the three
  // files listed under background.scripts itself.
  importScripts("config.js", "connector_logic.js");
}

const K = globalThis.KestrovaConnector;
const RECEIVER = globalThis.KESTROVA_RECEIVER;
// A receiver that accepts the connection but never answers must not hold
// posts (one per second per tab) open indefinitely.
const POST_TIMEOUT_MS = 5000;
// A frame that does not answer within this time is "not readable".
const FRAME_READ_TIMEOUT_MS = 300;
// What the popup shows. Session storage where the browser has it: the time of
// the last post means nothing after the browser restarts.
const status_area = chrome.storage.session || chrome.storage.local;

// ------------------------------------------------------------ instance

// A random name for this run of the browser, so that the receiver can tell
// its tab numbers from another browser's (or from this one's last run). In
// session storage, which outlives a restart of this worker but not of the
// browser.
let instance_promise = null;

function new_instance() {
  return typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
}

function instance() {
  if (instance_promise === null) {
    instance_promise = (async () => {
      const area = chrome.storage.session;
      if (!area) return new_instance();
      const stored = await area.get("instance");
      if (typeof stored.instance === "string" && stored.instance !== "") return stored.instance;
      const id = new_instance();
      await area.set({ instance: id });
      return id;
    })().catch(() => new_instance());
  }
  return instance_promise;
}

// --------------------------------------------------------------- lists

let lists_promise = null;

function lists() {
  if (lists_promise === null) {
    lists_promise = chrome.storage.local
      .get(["allow_sites", "deny_sites"])
      .then((stored) => ({ allow: stored.allow_sites || [], deny: stored.deny_sites || [] }))
      .catch(() => ({ allow: [], deny: [] }));
  }
  return lists_promise;
}

chrome.storage.onChanged.addListener((changes, area) => {
  if (area === "local" && (changes.allow_sites || changes.deny_sites)) lists_promise = null;
});

// ---------------------------------------------------------------- tabs

// Lost when the browser stops this worker, which it does only after a quiet
// spell; a tab's next event starts its state afresh.
const tabs = new Map();

function tab_state(id) {
  let t = tabs.get(id);
  if (t === undefined) {
    t = Object.assign(K.new_tab_state(), {
      window: null,
      queue: { busy: false, items: [] },
      work: Promise.resolve(),
      hold_timer: null,
    });
    tabs.set(id, t);
  }
  return t;
}

async function ids(tab_id) {
  const t = tab_state(tab_id);
  if (t.window === null) {
    try {
      t.window = (await chrome.tabs.get(tab_id)).windowId;
    } catch (e) {
      // The tab has gone.
    }
  }
  return { tab: tab_id, window: t.window === null ? -1 : t.window, instance: await instance() };
}

// The tab's focus when its page has not told us: its window focused and the
// tab the one shown in it; true when even that cannot be found out.
async function browser_focus(tab_id) {
  try {
    const tab = await chrome.tabs.get(tab_id);
    const win = await chrome.windows.get(tab.windowId);
    return Boolean(tab.active && win.focused);
  } catch (e) {
    return true;
  }
}

// ---------------------------------------------------------------- posts

async function send(page, kind) {
  // A post is a sign of life of the program's side too: the channel is
  // tried again if it is down.
  open_channel();
  const body = K.snapshot_body(page);
  const at = Date.now();
  let result;
  try {
    const reply = await fetch(RECEIVER + "/snapshot", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body,
      cache: "no-store",
      credentials: "omit",
      signal: AbortSignal.timeout ? AbortSignal.timeout(POST_TIMEOUT_MS) : undefined,
    });
    result = reply.ok ? "ok" : "refused (" + reply.status + ")";
  } catch (e) {
    // Kestrova Cloud is not running: nothing to report, the schedule posts
    // again in due course.
    result = "not running";
  }
  try {
    await status_area.set({
      last_post: {
        at,
        result,
        title: String(page.title || "").slice(0, 120),
        focused: Boolean(page.focused),
        withheld: kind === "withheld",
        changing: kind === "changing",
      },
    });
  } catch (e) {
    // The popup's status line only.
  }
}

// A tab's posts go out one after another, in the order they were decided,
// so the receiver never takes an older one after a newer one. A post's page
// may still be in the making (a promise) when its place in the line is
// taken. While one post is on its way, the newest ready one waiting stands
// for all before it.
function queue_post(t, page, kind) {
  const entry = { page: null, kind, wait: null };
  entry.wait = Promise.resolve(page).then(
    (p) => (entry.page = p || null),
    () => (entry.page = null)
  );
  t.queue.items.push(entry);
  if (t.queue.busy) return;
  t.queue.busy = true;
  (async () => {
    const items = t.queue.items;
    while (items.length > 0) {
      await items[0].wait;
      let newest = 0;
      for (let i = 1; i < items.length; i++) if (items[i].page !== null) newest = i;
      const e = items[newest];
      items.splice(0, newest + 1);
      if (e.page !== null) await send(e.page, e.kind);
    }
    t.queue.busy = false;
  })();
}

// The tab starts showing another page: the stand-in, at once. Its place
// among the tab's posts is taken now.
function post_changing(tab_id, decision) {
  if (!decision.post) return;
  const t = tab_state(tab_id);
  const page = (async () => {
    let focused = decision.focused;
    if (t.focused === null && focused) {
      focused = await browser_focus(tab_id);
      if (t.changing !== null) K.changing_posted(t, focused);
    }
    return K.changing_page(focused, await ids(tab_id));
  })();
  queue_post(t, page, "changing");
}

function nudge(tab_id, what) {
  try {
    chrome.tabs.sendMessage(tab_id, { type: "kestrova-nudge", what }, { frameId: 0 }).catch(() => {});
  } catch (e) {
    // No page to ask.
  }
}

// ---------------------------------------------------------------- reads

function with_timeout(promise, ms) {
  return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve(undefined), ms))]);
}

async function all_frames(tab_id) {
  try {
    return (await chrome.webNavigation.getAllFrames({ tabId: tab_id })) || null;
  } catch (e) {
    return null;
  }
}

function valid_part(part) {
  return part !== null && typeof part === "object" && Array.isArray(part.segments);
}

// The other frames' parts, asked for now so that they are as fresh as the
// top frame's: [{ id, parent, part }], part null for a frame that did
// not answer (no content script there, or too busy).
async function read_frames(tab_id, frames) {
  const others = (frames || []).filter(
    (f) => f.frameId !== 0 && (f.documentLifecycle === undefined || f.documentLifecycle === "active")
  );
  return Promise.all(
    others.map(async (f) => {
      const options = { frameId: f.frameId };
      if (f.documentId) options.documentId = f.documentId;
      let part;
      try {
        const asked = chrome.tabs.sendMessage(tab_id, { type: "kestrova-read" }, options);
        part = await with_timeout(asked, FRAME_READ_TIMEOUT_MS);
      } catch (e) {
        part = undefined;
      }
      return { id: f.frameId, parent: f.parentFrameId, part: valid_part(part) ? part : null };
    })
  );
}

// The top frame's part arrived: the rest of the tab is read, and what the
// tab shows decided: null when the part is from a page the tab has left or
// the tab moved meanwhile, else { kind, text, used, href, decision }.
async function read_tab(tab_id, part, document_id, focused) {
  const t = tab_state(tab_id);
  const epoch = t.epoch;
  const frames = await all_frames(tab_id);
  const frame0 = frames ? frames.find((f) => f.frameId === 0) : null;
  // Read from a document or an address the tab has since left.
  if (!K.top_part_current(part.href, document_id, frame0)) return null;
  const others = await read_frames(tab_id, frames);
  const site_lists = await lists();
  if (t.epoch !== epoch) return null; // the tab moved while it was being read
  const top = { id: 0, parent: -1, part };
  const { text, frames: used, pieces } = K.assemble_tab_text([top, ...others], site_lists);
  const href = part.href;
  const kind = K.post_kind(text, href, site_lists);
  if (kind === "nothing") return null;
  const decision = K.text_decision(t, performance.now(), kind, text, focused);
  return { kind, text, used, href, decision, pieces };
}

// The top frame posted its part (its schedule): decide and post.
async function page_read(tab_id, message, sender, seq) {
  const t = tab_state(tab_id);
  const read = await read_tab(tab_id, message.part, sender.documentId, message.focused);
  const page_ids = await ids(tab_id);
  if (read === null) return;
  const { kind, text, used, href, decision, pieces } = read;
  if (decision === "drop") return;
  if (decision === "hold") {
    // The page just left, still on screen: looked at again when the hold ends.
    if (t.hold_timer === null) {
      const wait = Math.max(0, K.hold_ends(t) - performance.now()) + 10;
      t.hold_timer = setTimeout(() => {
        t.hold_timer = null;
        nudge(tab_id, "post");
      }, wait);
    }
    return;
  }
  K.text_posted(t, kind, text, used, href);
  const focused = Boolean(message.focused);
  if (kind === "withheld") {
    // Built here from the fixed text: nothing of the page goes with it.
    queue_post(t, Object.assign(K.withheld_page(focused, page_ids), { seq }), "withheld");
  } else {
    queue_post(
      t,
      Object.assign({ text, url: href, title: String(message.title || ""), focused, seq, structure: pieces }, page_ids),
      "page"
    );
  }
}

chrome.runtime.onMessage.addListener((message, sender) => {
  // Only our own content scripts, in tabs, send these.
  if (!message || typeof message.type !== "string" || !sender.tab || !Number.isInteger(sender.tab.id)) return;
  const tab_id = sender.tab.id;
  const t = tab_state(tab_id);
  if (Number.isInteger(sender.tab.windowId)) t.window = sender.tab.windowId;
  if (sender.frameId !== 0) {
    // Another frame changed: the top frame's schedule posts the tab.
    if (message.type === "kestrova-frame-changed") nudge(tab_id, "change");
    else if (message.type === "kestrova-dirty") tell_changed(tab_id);
    return;
  }
  if (message.type === "kestrova-page" && message.part && valid_part(message.part)) {
    // Numbered as it arrives: a change the page tells of after this was
    // seen after this read.
    const seq = K.next_read(reads, Date.now());
    // One read of a tab at a time, in the order they came.
    t.work = t.work.then(() => page_read(tab_id, message, sender, seq)).catch(() => {});
  } else if (message.type === "kestrova-dirty") {
    tell_changed(tab_id);
  } else if (message.type === "kestrova-moving") {
    post_changing(tab_id, K.moved_in_page(t, performance.now(), message.url));
  } else if (message.type === "kestrova-leaving") {
    current_document(tab_id, sender.documentId).then((current) => {
      if (current) post_changing(tab_id, K.left(t, performance.now()));
    });
  }
});

// Whether `document_id` is still the tab's top document (true when unknown).
async function current_document(tab_id, document_id) {
  if (!document_id) return true;
  try {
    const frame = await chrome.webNavigation.getFrame({ tabId: tab_id, frameId: 0 });
    return !frame || !frame.documentId || frame.documentId === document_id;
  } catch (e) {
    return true;
  }
}

// ---------------------------------------------------------- navigation

// Every way a tab or one of its frames moves to another page. The top
// frame's page is told too, so that it posts its new text as soon as it
// settles.
chrome.webNavigation.onBeforeNavigate.addListener((d) => {
  const t = tab_state(d.tabId);
  post_changing(d.tabId, K.navigation_started(t, performance.now(), d.frameId));
});

chrome.webNavigation.onCommitted.addListener((d) => {
  const t = tab_state(d.tabId);
  const decision = K.navigation_committed(t, performance.now(), d.frameId, d.url);
  post_changing(d.tabId, decision);
  if (decision.ask) nudge(d.tabId, "navigate");
});

chrome.webNavigation.onErrorOccurred.addListener((d) => {
  const t = tab_state(d.tabId);
  if (K.navigation_failed(t, d.frameId)) nudge(d.tabId, "post");
});

function moved_in_page(d) {
  const t = tab_state(d.tabId);
  if (d.frameId === 0) {
    post_changing(d.tabId, K.moved_in_page(t, performance.now(), d.url));
    nudge(d.tabId, "navigate");
  } else if (t.frames.includes(d.frameId)) {
    post_changing(d.tabId, K.navigation_committed(t, performance.now(), d.frameId, d.url));
    nudge(d.tabId, "navigate");
  }
}
chrome.webNavigation.onHistoryStateUpdated.addListener(moved_in_page);
chrome.webNavigation.onReferenceFragmentUpdated.addListener(moved_in_page);

// ------------------------------------------------------------- channel

// The program's line to this worker: a WebSocket to the receiver, opened
// when the worker starts and again after it closes (the program started
// later, or restarted). The program asks over it for a fresh read of the tab
// in front at each hotkey press; the worker tells it when a tab's text
// changed after its last read. While it is open the worker says something
// every 20 s, which is what keeps a Chromium worker with a WebSocket running,
// and Firefox's event page too (it stops one idle for 30 s); when the browser
// stops the worker anyway, the next event starts it and the
// channel opens again. Without it the program uses the posts, as before.
const CHANNEL_URL = K.channel_url(RECEIVER);
const reads = K.new_read_counter();
let channel = null; // the WebSocket, open or opening
let channel_open = false;
let channel_failures = 0;
let channel_retry = null;
let channel_alive = null;
// Changes not told yet (the channel still opening): tab -> the last read
// number then, which is what they make out of date.
const untold = new Map();

function open_channel() {
  if (channel !== null || channel_retry !== null || typeof WebSocket !== "function") return;
  let ws;
  try {
    ws = new WebSocket(CHANNEL_URL);
  } catch (e) {
    channel_later();
    return;
  }
  channel = ws;
  ws.onopen = () => {
    channel_open = true;
    channel_failures = 0;
    channel_alive = setInterval(() => say(JSON.stringify({ kind: "kestrova-alive" })), K.CHANNEL.ALIVE_MS);
    for (const [tab_id, after] of untold) tell_changed(tab_id, after);
    untold.clear();
  };
  ws.onmessage = (event) => {
    const read = K.read_request(event.data);
    if (read !== null) fresh_read(read).then(say, () => say(K.no_read_message(read)));
  };
  ws.onclose = () => {
    if (channel !== ws) return;
    channel = null;
    channel_open = false;
    if (channel_alive !== null) clearInterval(channel_alive);
    channel_alive = null;
    channel_failures += 1;
    channel_later();
  };
  // An error is followed by close.
  ws.onerror = () => {};
}

function channel_later() {
  if (channel_retry !== null) return;
  channel_retry = setTimeout(() => {
    channel_retry = null;
    open_channel();
  }, K.retry_delay(channel_failures));
}

function say(text) {
  if (!channel_open || channel === null) return;
  try {
    channel.send(text);
  } catch (e) {
    // Closing: its close event follows.
  }
}

// The tab's text changed after the reads numbered so far (`after`, when
// told late, the last number at the change).
async function tell_changed(tab_id, after = reads.last) {
  if (!channel_open) {
    untold.set(tab_id, Math.max(after, untold.get(tab_id) || 0));
    open_channel();
    return;
  }
  say(K.changed_message(await ids(tab_id), after));
}

// The program's read `read`: the tab in front of the browser's last focused
// window, read now, as the answer's text.
async function fresh_read(read) {
  let tab;
  try {
    [tab] = await chrome.tabs.query({ active: true, lastFocusedWindow: true });
  } catch (e) {
    tab = undefined;
  }
  if (!tab || !Number.isInteger(tab.id) || !/^https?:/.test(tab.url || "")) return K.no_read_message(read);
  const tab_id = tab.id;
  const t = tab_state(tab_id);
  let answer;
  try {
    const asked = chrome.tabs.sendMessage(tab_id, { type: "kestrova-read-now" }, { frameId: 0 });
    answer = await with_timeout(asked, K.CHANNEL.READ_TIMEOUT_MS);
  } catch (e) {
    answer = undefined;
  }
  if (!answer || !valid_part(answer.part)) return K.no_read_message(read);
  const seq = K.next_read(reads, Date.now());
  // In line with the tab's other reads, so that the tab's state sees them in order.
  const work = t.work.then(() => read_tab(tab_id, answer.part, null, answer.focused));
  t.work = work.catch(() => {});
  const result = await work;
  const page_ids = await ids(tab_id);
  const focused = Boolean(answer.focused);
  if (result === null) {
    // The tab moved while it was read: it is changing.
    return K.snapshot_body(K.fresh_page("drop", "page", { focused }, page_ids, read, seq));
  }
  const { kind, text, used, href, decision, pieces } = result;
  if (decision === "post") K.text_posted(t, kind, text, used, href);
  const page = { text, url: href, title: String(answer.title || ""), focused, structure: pieces };
  return K.snapshot_body(K.fresh_page(decision, kind, page, page_ids, read, seq));
}

open_channel();

// ---------------------------------------------------- tabs opened before

// A browser runs the manifest's content scripts only in pages that load after
// the extension is ready. The tabs already open when it is installed,
// updated, enabled or when the browser starts (a tab restored before the
// extension was) get them here; the content script keeps one copy per frame.
const CONTENT_FILES = chrome.runtime.getManifest().content_scripts[0].js;

async function inject(tab_id) {
  try {
    await chrome.scripting.executeScript({ target: { tabId: tab_id, allFrames: true }, files: CONTENT_FILES });
  } catch (e) {
    // A page the extension may not read (the browser's own pages, the web
    // store), a tab discarded to save memory (it loads afresh when shown), or
    // a tab that has gone.
  }
}

// Once for each start of this extension: session storage is emptied when the
// browser starts and when the extension is installed, updated, reloaded or
// enabled, and outlives the worker's own restarts after a quiet spell.
let reaching = null;

function reach_open_tabs() {
  if (reaching === null) {
    reaching = (async () => {
      const area = chrome.storage.session;
      try {
        if (area && (await area.get("reached_open_tabs")).reached_open_tabs) return;
        const open = await chrome.tabs.query({ url: ["http://*/*", "https://*/*"] });
        await Promise.all(open.map((tab) => inject(tab.id)));
        if (area) await area.set({ reached_open_tabs: true });
      } catch (e) {
        // A browser without these calls: its tabs are read from their next load.
      }
    })();
  }
  return reaching;
}

// A page whose load completed before its frame had the content script (the
// extension started while the tab was loading) is given it now.
chrome.webNavigation.onCompleted.addListener(async (d) => {
  if (d.frameId !== 0 || !/^https?:/.test(d.url || "")) return;
  try {
    if ((await chrome.tabs.sendMessage(d.tabId, { type: "kestrova-ping" }, { frameId: 0 })) === true) return;
  } catch (e) {
    // No content script answers in the page.
  }
  await inject(d.tabId);
});

// The browser starts this worker for the events it listens to: these two
// bring it up at an install or update and at the browser's start, when no tab
// may do anything for a long while. Any other start of the worker (after the
// extension is enabled, say) reaches the open tabs as well.
chrome.runtime.onInstalled.addListener(reach_open_tabs);
chrome.runtime.onStartup.addListener(reach_open_tabs);
reach_open_tabs();

chrome.tabs.onRemoved.addListener((tab_id) => {
  const t = tabs.get(tab_id);
  if (t === undefined) return;
  post_changing(tab_id, K.left(t, performance.now()));
  // The state goes once the last post has left.
  setTimeout(() => tabs.delete(tab_id), POST_TIMEOUT_MS + 1000);
});

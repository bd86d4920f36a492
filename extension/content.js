// Runs in every frame of every http and https page. Each frame reads what it
// shows (extract.js); the service worker puts a tab's frames together into
// one text and decides what, if anything, is posted.
//
// The top frame keeps the tab's schedule (connector_logic.js): on load, on
// changes, on focus changes and after the tab moves to another address it
// reads itself and hands its part to the worker, which then asks the other
// frames for theirs. Other frames only say when they change and answer when
// asked. A page being left says so at once (pagehide, hidden), so that the
// receiver never holds it as the page on screen.
//
// The same frame may be given this script twice: declared in the manifest
// and injected by the worker into the tabs that were open before it started
// (install, update, enable, browser start). The first that runs keeps the
// frame. A copy left behind by an update or a reload has lost its extension:
// it stops, quietly, at the next change or timer it meets, and the new copy
// reads the frame. Nothing of this is visible to the page.
(function () {
  "use strict";
  const K = globalThis.KestrovaConnector;
  const X = globalThis.KestrovaExtract;
  if (!K || !X) return;
  // Whether this copy's extension is still there (an orphan's runtime has no id).
  const connected = () => {
    try {
      return Boolean(chrome.runtime && chrome.runtime.id);
    } catch (e) {
      return false;
    }
  };
  const running = globalThis.__kestrova_connector;
  if (running && running.alive()) return;
  if (running) running.stop();

  const is_top = window.top === window;
  // A frame tells the worker of its changes at most this often.
  const CHANGE_NOTICE_MS = 250;

  let stopped = false;
  const now = () => performance.now();
  const active = () => document.visibilityState === "visible" && document.hasFocus();

  function send(message) {
    if (stopped) return;
    try {
      chrome.runtime.sendMessage(message).catch(() => {});
    } catch (e) {
      // The extension was updated or removed under this page.
      stop();
    }
  }

  // ------------------------------------------------------------ reading

  const observer = new MutationObserver(changed);
  const watched = new WeakSet();
  const observe_options = {
    childList: true,
    subtree: true,
    characterData: true,
    // Records that show and hide parts of the page by class or style.
    attributes: true,
    attributeFilter: ["class", "style", "hidden", "open", "aria-hidden", "aria-label", "alt", "value"],
  };

  function watch(root) {
    if (watched.has(root)) return;
    watched.add(root);
    observer.observe(root, observe_options);
  }

  function shadow_root(el) {
    const dom = chrome.dom;
    if (dom && typeof dom.openOrClosedShadowRoot === "function") return dom.openOrClosedShadowRoot(el);
    // Firefox gives content scripts a property of every element instead.
    if ("openOrClosedShadowRoot" in el) return el.openOrClosedShadowRoot;
    return el.shadowRoot;
  }

  // Where the browser tells which frame an element shows (Firefox).
  const frame_id = typeof chrome.runtime.getFrameId === "function" ? (el) => chrome.runtime.getFrameId(el) : undefined;

  // Whether what the frame shows may have changed since its last read: the
  // worker is told at the first change after each read, so that the program
  // never takes that read for what the tab shows now.
  let dirty = false;

  function mark_dirty() {
    if (dirty) return;
    dirty = true;
    send({ type: "kestrova-dirty" });
  }

  // This frame's part of the tab's text; `for_worker` false for a look of
  // the frame's own, which the worker never sees.
  function read_part(for_worker) {
    if (for_worker !== false) dirty = false;
    let pieces = [];
    let segments = X.read_frame(window, {
      shadow_root,
      on_shadow_root: watch,
      frame_id,
      on_pieces: (p) => (pieces = p),
    });
    // Every character takes at least one byte of the body, so text beyond
    // MAX_BODY_BYTES can never be sent: it is not copied to the worker.
    let room = K.MAX_BODY_BYTES;
    segments = segments.map((seg) => {
      if (typeof seg !== "string") return seg;
      const kept = seg.length > room ? seg.slice(0, room) : seg;
      room = Math.max(0, room - kept.length);
      return kept;
    });
    return {
      segments,
      pieces,
      index: is_top ? null : X.own_index(window),
      origin: location.origin,
      href: location.href,
    };
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    observer.disconnect();
    if (timer !== null) clearTimeout(timer);
    if (notice_timer !== null) clearTimeout(notice_timer);
  }

  // True once this copy has stopped, stopping it first if its extension has gone.
  function orphaned() {
    if (!stopped && !connected()) stop();
    return stopped;
  }

  // ------------------------------------------------------- other frames

  let notice_timer = null;
  let notice_pending = false;
  let last_notice = -Infinity;
  let last_text = null;

  // Only a change of what the frame shows is worth a word: an advert that
  // animates all the time is not.
  function notice() {
    notice_timer = null;
    if (!notice_pending || stopped) return;
    notice_pending = false;
    last_notice = now();
    const text = JSON.stringify(read_part(false));
    if (text === last_text) return;
    last_text = text;
    send({ type: "kestrova-frame-changed" });
  }

  function frame_changed() {
    notice_pending = true;
    if (notice_timer !== null) return;
    notice_timer = setTimeout(notice, Math.max(0, last_notice + CHANGE_NOTICE_MS - now()));
  }

  // ---------------------------------------------------------- top frame

  const schedule = K.new_schedule();
  let timer = null;

  function post() {
    send({ type: "kestrova-page", part: read_part(), title: document.title || "", focused: active() });
  }

  function tick() {
    timer = null;
    if (orphaned()) return;
    if (K.take_due(schedule, now())) post();
    arm();
  }

  function arm() {
    if (stopped) return;
    const at = K.next_wake(schedule);
    if (timer !== null) clearTimeout(timer);
    timer = at === null ? null : setTimeout(tick, Math.max(0, at - now()));
  }

  function top_changed() {
    K.on_change(schedule, now());
    arm();
  }

  function changed() {
    if (orphaned()) return;
    mark_dirty();
    if (is_top) top_changed();
    else frame_changed();
  }

  function focus_changed() {
    if (orphaned()) return;
    K.on_focus(schedule, now(), active());
    // A hidden page's timers run late: a post due now is made now.
    tick();
  }

  // The tab moves to `url` without a new document; `done` when it has
  // already (the fallbacks for browsers without the Navigation API).
  function navigated(url, done) {
    if (typeof url !== "string") url = "";
    if (!done && url === location.href) return;
    send({ type: "kestrova-moving", url });
    K.on_navigate(schedule, now());
    arm();
  }

  chrome.runtime.onMessage.addListener((message, sender, reply) => {
    if (!message || stopped) return;
    if (message.type === "kestrova-ping") {
      reply(true);
    } else if (message.type === "kestrova-read" && !is_top) {
      reply(read_part());
    } else if (message.type === "kestrova-read-now" && is_top) {
      // The program asks, at its hotkey, for what the tab shows this moment.
      reply({ part: read_part(), title: document.title || "", focused: active() });
    } else if (message.type === "kestrova-nudge" && is_top) {
      if (message.what === "change") K.on_change(schedule, now());
      else if (message.what === "navigate") K.on_navigate(schedule, now());
      else if (message.what === "post") K.on_request(schedule, now());
      arm();
    }
  });

  // This copy takes the frame; any orphan still in it stops.
  globalThis.__kestrova_connector = { alive: () => !orphaned(), stop };

  observer.observe(document, observe_options);
  // Typing into a field changes no node.
  document.addEventListener("input", changed, true);
  document.addEventListener("change", changed, true);

  if (!is_top) {
    // A frame that has just loaded: the tab's text is to include it.
    frame_changed();
    return;
  }

  window.addEventListener("focus", focus_changed);
  window.addEventListener("blur", focus_changed);
  document.addEventListener("visibilitychange", focus_changed);
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) {
      K.on_load(schedule, now(), active());
      arm();
    }
  });
  window.addEventListener("pagehide", () => send({ type: "kestrova-leaving" }));
  if (typeof navigation !== "undefined" && navigation && typeof navigation.addEventListener === "function") {
    navigation.addEventListener("navigate", (event) => {
      if (event.downloadRequest) return;
      navigated(event.destination && event.destination.url);
    });
  } else {
    window.addEventListener("popstate", () => navigated(location.href, true));
    window.addEventListener("hashchange", () => navigated(location.href, true));
  }

  K.on_load(schedule, now(), active());
  arm();
})();

// Runs in every http and https page: reads the page's visible text, address,
// title and focus, and hands them to the service worker on the schedule of
// connector_logic.js. Sending is decided here, so text of pages that are not
// clinical never leaves the page: such a page hands over only its focus, for
// the withheld snapshot that takes the place of the page shown before.
(function () {
  "use strict";
  const K = globalThis.KestrovaConnector;
  if (!K || window.top !== window || globalThis.__kestrova_connector_running) return;
  globalThis.__kestrova_connector_running = true;

  const schedule = K.new_schedule();
  let lists = { allow: [], deny: [] };
  let lists_ready = false;
  let timer = null;
  let stopped = false;

  const now = () => performance.now();
  const active = () => document.visibilityState === "visible" && document.hasFocus();

  function read_page() {
    const body = document.body;
    // innerText is what the user sees, with line breaks between blocks and
    // no-break spaces as the page has them.
    const text = body ? body.innerText || "" : "";
    return { text, url: location.href, title: document.title || "", focused: active() };
  }

  function send() {
    const page = read_page();
    const kind = K.post_kind(page.text, page.url, lists);
    if (kind === "nothing") return;
    let message;
    if (kind === "withheld") {
      message = { type: "kestrova-page", withheld: true, focused: page.focused };
    } else {
      // Every character takes at least one byte of the body, so text beyond
      // MAX_BODY_BYTES can never be sent: it is not copied to the worker.
      if (page.text.length > K.MAX_BODY_BYTES) page.text = K.cut_to_json_bytes(page.text, K.MAX_BODY_BYTES);
      message = Object.assign({ type: "kestrova-page" }, page);
    }
    try {
      chrome.runtime.sendMessage(message).catch(() => {});
    } catch (e) {
      // The extension was updated or removed under this page.
      stop();
    }
  }

  function tick() {
    timer = null;
    if (stopped) return;
    if (lists_ready && K.take_due(schedule, now())) send();
    arm();
  }

  function arm() {
    if (stopped || !lists_ready) return;
    const at = K.next_wake(schedule);
    if (timer !== null) clearTimeout(timer);
    timer = at === null ? null : setTimeout(tick, Math.max(0, at - now()));
  }

  const observer = new MutationObserver(() => {
    K.on_change(schedule, now());
    arm();
  });

  function focus_changed() {
    K.on_focus(schedule, now(), active());
    arm();
  }

  function stop() {
    stopped = true;
    observer.disconnect();
    if (timer !== null) clearTimeout(timer);
  }

  function set_lists(stored) {
    lists = { allow: stored.allow_sites || [], deny: stored.deny_sites || [] };
  }

  observer.observe(document.documentElement, {
    childList: true,
    subtree: true,
    characterData: true,
    // Records that show and hide parts of the page by class or style.
    attributes: true,
    attributeFilter: ["class", "style", "hidden"],
  });
  window.addEventListener("focus", focus_changed);
  window.addEventListener("blur", focus_changed);
  document.addEventListener("visibilitychange", focus_changed);
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) {
      K.on_load(schedule, now(), active());
      arm();
    }
  });

  chrome.storage.onChanged.addListener((changes, area) => {
    if (area !== "local" || !(changes.allow_sites || changes.deny_sites)) return;
    chrome.storage.local.get(["allow_sites", "deny_sites"]).then(set_lists, () => {});
  });

  K.on_load(schedule, now(), active());
  chrome.storage.local
    .get(["allow_sites", "deny_sites"])
    .then(set_lists, () => {})
    .finally(() => {
      lists_ready = true;
      arm();
    });
})();

// The service worker: the only part of the extension that talks to Kestrova
// Cloud. Its requests carry the extension's own origin, which the receiver
// accepts; a content script's would carry the web page's origin and be
// refused.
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
// What the popup shows. Session storage where the browser has it: the time of
// the last post means nothing after the browser restarts.
const status_area = chrome.storage.session || chrome.storage.local;

// Which tab's focused withheld snapshot the receiver holds (see
// withheld_wanted). Lost when the browser stops this worker, which it does
// only after a quiet spell longer than that snapshot is used for.
const withheld_holder = K.new_withheld_holder();

async function post_snapshot(page, withheld) {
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
        withheld: Boolean(withheld),
      },
    });
  } catch (e) {
    // The popup's status line only.
  }
}

chrome.runtime.onMessage.addListener((message, sender) => {
  // Only our own content scripts, in a tab's top frame, send pages.
  if (!message || message.type !== "kestrova-page" || !sender.tab || sender.frameId !== 0) return;
  const tab = sender.tab.id;
  if (message.withheld === true) {
    // Built here from the fixed text: nothing of the page goes with it.
    if (!K.withheld_wanted(withheld_holder, tab, message.focused, performance.now())) return;
    post_snapshot(K.withheld_page(message.focused), true);
    return;
  }
  K.page_posted(withheld_holder, tab);
  post_snapshot({
    text: message.text,
    url: message.url,
    title: message.title,
    focused: message.focused,
  });
});

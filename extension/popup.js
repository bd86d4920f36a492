// Whether Kestrova Cloud answers on this computer, and when the last page was
// sent to it.
const PING_TIMEOUT_MS = 1500;

function show(id, text, kind) {
  const el = document.getElementById(id);
  el.textContent = text;
  el.className = kind || "";
}

async function check_program() {
  try {
    const reply = await fetch(globalThis.KESTROVA_RECEIVER + "/ping", {
      cache: "no-store",
      credentials: "omit",
      signal: AbortSignal.timeout ? AbortSignal.timeout(PING_TIMEOUT_MS) : undefined,
    });
    const body = reply.ok ? await reply.text() : "";
    if (body === "kestrova") show("program", "running", "good");
    else show("program", "something else answers on its port", "bad");
  } catch (e) {
    show("program", "not running", "bad");
  }
}

function ago(ms) {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return s + " s ago";
  if (s < 3600) return Math.round(s / 60) + " min ago";
  return new Date(Date.now() - ms).toLocaleString();
}

async function show_last_post() {
  const area = chrome.storage.session || chrome.storage.local;
  const { last_post } = await area.get("last_post");
  if (!last_post) return;
  show("last", ago(Date.now() - last_post.at), last_post.result === "ok" ? "good" : "bad");
  const detail = last_post.result === "ok" ? "" : last_post.result + ": ";
  const page = last_post.changing
    ? "a tab moving to another page (its new page follows)"
    : last_post.withheld
      ? "a page not shared: it does not look like a patient record, or its site is on the \"never send\" list"
      : last_post.title || "(untitled page)";
  show("last_detail", detail + page + (last_post.focused ? "" : " (tab not focused)"), "muted");
}

document.getElementById("options").addEventListener("click", () => chrome.runtime.openOptionsPage());
check_program();
show_last_post().catch(() => {});

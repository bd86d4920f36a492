// The allow- and deny-lists, kept in the browser's local extension storage
// (not synced: the list of a clinic's sites stays on the computer).
const K = globalThis.KestrovaConnector;
const allow = document.getElementById("allow");
const deny = document.getElementById("deny");
const status = document.getElementById("status");

async function load() {
  const stored = await chrome.storage.local.get(["allow_sites", "deny_sites"]);
  allow.value = (stored.allow_sites || []).join("\n");
  deny.value = (stored.deny_sites || []).join("\n");
}

async function save() {
  const allow_sites = K.parse_site_list(allow.value);
  const deny_sites = K.parse_site_list(deny.value);
  await chrome.storage.local.set({ allow_sites, deny_sites });
  allow.value = allow_sites.join("\n");
  deny.value = deny_sites.join("\n");
  status.textContent = "Saved.";
  setTimeout(() => (status.textContent = ""), 2000);
}

document.getElementById("save").addEventListener("click", () => {
  save().catch((e) => (status.textContent = "Could not save: " + e.message));
});
load().catch(() => {});

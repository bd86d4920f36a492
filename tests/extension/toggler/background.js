// A second extension for the browser tests: when the test opens the page
// server's gate "toggle", it switches the connector off and on again, as a
// user, IT or an update does while the practice system's tab stays open. The
// test writes the page server's address over PAGE_SERVER in its copy.
const PAGE_SERVER = "http://127.0.0.1:0";
const CONNECTOR_ID = "jbagcjekhlgjniofcgllfhklfpcpcklp";

async function wait_for_gate() {
  try {
    const reply = await fetch(PAGE_SERVER + "/gate/toggle", { cache: "no-store" });
    if (reply.status === 204) {
      await chrome.management.setEnabled(CONNECTOR_ID, false);
      await chrome.management.setEnabled(CONNECTOR_ID, true);
      await fetch(PAGE_SERVER + "/mark/toggled?at=" + Date.now(), { cache: "no-store" });
      return;
    }
  } catch (e) {
    // The page server is not up yet.
  }
  setTimeout(wait_for_gate, 100);
}
wait_for_gate();

// Where Kestrova Cloud listens on this computer. The program's port is fixed;
// the end-to-end test rewrites this one line in a copy of the extension.
globalThis.KESTROVA_RECEIVER = "http://127.0.0.1:8471";

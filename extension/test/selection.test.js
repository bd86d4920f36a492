// Which pages may be sent: clinical-looking text, the allow-list, and the
// deny-list that wins over both; the others send a withheld stand-in.
const test = require("node:test");
const assert = require("node:assert");
const K = require("../connector_logic.js");

test("looks_clinical", async (t) => {
  const cases = [
    // date-of-birth labels
    ["DOB label", "CITIZEN, Jane (Mrs)\nDOB: 04/07/1961", true],
    ["D.O.B. with dots", "Jane Citizen  D.O.B. 04/07/1961", true],
    ["D.O.B without the last dot", "D.O.B 4 July 1961", true],
    ["date of birth, any case", "Name: Jane Citizen\nDATE OF BIRTH\n04/07/1961", true],
    ["birth date", "Birth date: 1961-07-04", true],
    ["birthdate in one word", "Birthdate 4/7/61", true],
    ["born", "Jane Citizen, born 4 July 1961", true],
    ["label without a value still counts", "Date of birth:", true],
    // the person words next to a date
    ["patient before a date", "Patient: Jane Citizen (04/07/1961)", true],
    ["date ending a sentence", "Our patient was seen on 4.7.2024.", true],
    ["resident after a date", "Admitted 12.03.2024 - resident of Room 4", true],
    ["clients with a month name", "Clients seen on 3 March 2024", true],
    ["month first date", "Patient visit Mar 3, 2024", true],
    ["ISO date", "patient 2024-03-03", true],
    // not clinical
    ["patient word with no date", "Be patient, your order is on its way", false],
    ["patient in a table row", "Patient\tCITIZEN, Jane\t04/07/1961\tF", true],
    ["date far along the line", "Client portal " + "x".repeat(60) + " statement 04/07/2024", false],
    ["date on the next line", "Lunch Friday? Please be patient.\nStatement 04/07/2024", false],
    ["date on the line before", "Statement 04/07/2024\nClient services", false],
    ["date on the line before, Windows line breaks", "Statement 04/07/2024\r\nClient services", false],
    ["date with no person word", "Statement date 04/07/2024  Balance $120.00", false],
    ["DOB inside a longer word", "Dobson and Reborn Ltd, Dobbin Street", false],
    ["patients in a word", "outpatientservices 04/07/2024", false],
    ["a phone number is not a date", "Patient enquiries 0800 123 456", false],
    ["version numbers are not dates", "client 1.2.3456, client 10.1.12.2", false],
    ["empty", "", false],
  ];
  for (const [name, text, expected] of cases) {
    await t.test(name, () => assert.strictEqual(K.looks_clinical(text), expected, JSON.stringify(text)));
  }
});

test("a date near the hundredth person word is still found", () => {
  // A long list of mentions must not hide a banner further down the page.
  const filler = "client ".repeat(150);
  assert.strictEqual(K.looks_clinical(filler + "x".repeat(100) + " client 04/07/1961"), true);
});

test("page_selected", async (t) => {
  const webmail = "Inbox (3)\nMeeting notes\nLunch on Friday?";
  const record = "Patient: Jane Citizen\nDOB: 04/07/1961";
  const lists = {
    allow: ["pms.example.com", "*.clinic.test", "https://intranet.test/records/", "localhost:8443"],
    deny: ["mail.example.com", "bank.test", "pms.example.com/admin"],
  };
  const cases = [
    ["clinical text on an unlisted site", record, "https://portal.other.test/p/1", true],
    ["plain text on an unlisted site", webmail, "https://portal.other.test/", false],
    ["allow-listed host, plain text", webmail, "https://pms.example.com/home", true],
    ["allow-list covers subdomains", webmail, "https://a.b.pms.example.com/", true],
    ["allow-list wildcard entry", webmail, "http://sydney.clinic.test/x", true],
    ["allow-list is not a suffix match on names", webmail, "https://evilpms.example.com/", false],
    ["allow-list path prefix", webmail, "https://intranet.test/records/42", true],
    ["outside the allow-list path", webmail, "https://intranet.test/news", false],
    ["allow-list port", webmail, "http://localhost:8443/", true],
    ["other port than allow-listed", webmail, "http://localhost:8080/", false],
    ["deny-list wins over clinical text", record, "https://mail.example.com/inbox", false],
    ["deny-list wins over the allow-list", record, "https://pms.example.com/admin/users", false],
    ["deny-list host covers subdomains", record, "https://www.bank.test/", false],
    ["not http or https", record, "file:///C:/notes.html", false],
    ["not an address", record, "not a url", false],
  ];
  for (const [name, text, href, expected] of cases) {
    await t.test(name, () => assert.strictEqual(K.page_selected(text, href, lists), expected, href));
  }
});

test("post_kind: the page itself, the withheld stand-in, or nothing", async (t) => {
  const webmail = "Inbox (3)\nMeeting notes\nLunch on Friday?";
  const record = "Patient: Jane Citizen\nDOB: 04/07/1961";
  // A record page without its date-of-birth label reads like any other page.
  const unlabelled_record = "CITIZEN, Jane (Mrs)\nAllergies: none known";
  const lists = { allow: ["pms.example.com"], deny: ["mail.example.com"] };
  const cases = [
    ["clinical text", record, "https://portal.other.test/p/1", "page"],
    ["allow-listed site", webmail, "https://pms.example.com/inbox", "page"],
    ["plain text", webmail, "https://portal.other.test/inbox", "withheld"],
    ["a record without a date-of-birth label", unlabelled_record, "https://portal.other.test/p/2", "withheld"],
    ["deny-listed site with clinical text", record, "https://mail.example.com/m/7", "withheld"],
    ["a page with no text yet", " \n\u00a0", "https://pms.example.com/p/1", "withheld"],
    ["not a web page", record, "file:///C:/notes.html", "nothing"],
    ["a browser page", webmail, "chrome://newtab/", "nothing"],
    ["not an address", record, "not a url", "nothing"],
  ];
  for (const [name, text, href, expected] of cases) {
    await t.test(name, () => assert.strictEqual(K.post_kind(text, href, lists), expected, href));
  }
});

test("parse_site_list keeps entries that name a host", () => {
  assert.deepStrictEqual(
    K.parse_site_list(" pms.example.com \n\n# clinic sites\nhttps://a.test/x/, b.test\n://\n"),
    ["pms.example.com", "https://a.test/x/", "b.test"]
  );
});

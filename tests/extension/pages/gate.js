// gate(NAME, then): runs `then` once the test opens the gate NAME (the page
// server's /gate/NAME answers 204), so that a page moves on only after the
// test has seen what it must see first, on any machine.
function gate(name, then) {
  const ask = () =>
    fetch("/gate/" + name, { cache: "no-store" }).then(
      (r) => (r.status === 204 ? then() : setTimeout(ask, 100)),
      () => setTimeout(ask, 100)
    );
  ask();
}
